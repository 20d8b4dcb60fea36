// lmd_state.cpp: how the lock manager answers its tasks (tables in lmd.h).
//
// File locks are granted all or nothing. Letters and what they admit beside
// them on the same file from other tasks:
//   r  read        admits r and i
//   i  intent      admits r (a second intent would deadlock at promotion)
//   w  write       admits nothing
//   x  exclusive   admits nothing
// A request that cannot be granted waits in arrival order until it can, or
// until its time-out (LM_SETTIME; 32767 = no limit) refuses it with -2. The
// manager never answers -4: a queued request costs the client no sleep.
// A request from a task that holds no lock also waits behind an earlier
// waiter it conflicts with, so that steady readers cannot starve a writer;
// such a task holds nothing anyone waits for, so this cannot deadlock.
//
// Change clock: every release or downgrade of an i, w or x lock (where the
// holder may have written) stamps the file with a new clock value; a lock
// reply lists each requested file with its stamp so that clients drop pages
// cached from before another task's change.  A file whose last change was
// the requester's own is listed with stamp 0: the requester's cache already
// holds what it wrote, and every earlier change reached it with the lock it
// wrote under.
#include "lmd.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

bool lmd__compatible(int a, int b) {
  return (a == 'r' && (b == 'r' || b == 'i')) || (a == 'i' && b == 'r');
}

bool lmd__writes(int letter) {
  return letter == 'i' || letter == 'w' || letter == 'x';
}

void lmd__send(lmd_task* t, const std::vector<uint8_t>& frame) {
  t->out.insert(t->out.end(), frame.begin(), frame.end());
}

lmd_file* lmd__file(lmd_state& st, int16_t id) {
  if (id < 1 || id > int(st.files.size())) return nullptr;
  return st.files[size_t(id - 1)].get();
}

lmd_task* lmd__task(lmd_state& st, uint32_t key) {
  auto it = st.tasks.find(key);
  return it == st.tasks.end() ? nullptr : it->second.get();
}

void lmd__bump(lmd_state& st, lmd_file* f, uint32_t changer = 0) {
  if (++st.clock == 0) st.clock = 1;
  f->change = st.clock;
  f->changer = changer;
}

void lmd__unref(lmd_state& st, lmd_file* f) {
  if (--f->refs > 0) return;
  st.by_ident.erase(f->ident);
  st.files[size_t(f->id - 1)].reset();
}

void lmd__release_lock(lmd_state& st, lmd_task* t, int16_t id) {
  auto it = t->locks.find(id);
  if (it == t->locks.end()) return;
  char letter = it->second;
  t->locks.erase(it);
  lmd_file* f = lmd__file(st, id);
  if (!f) return;
  f->holders.erase(t->key);
  if (lmd__writes(letter)) lmd__bump(st, f, t->key);
}

void lmd__unregister(lmd_state& st, lmd_task* t, int16_t id) {
  lmd__release_lock(st, t, id);
  if (t->opened.erase(id) == 0) return;
  lmd_file* f = lmd__file(st, id);
  if (!f) return;
  f->openers.erase(t->key);
  lmd__unref(st, f);
}

void lmd__barrier_add(lmd_state& st, lmd_barrier b) {
  for (int16_t id : b.files) lmd__file(st, id)->refs++;
  st.barriers.push_back(std::move(b));
}

void lmd__barrier_remove(lmd_state& st, std::list<lmd_barrier>::iterator it) {
  std::set<int16_t> files = std::move(it->files);
  st.barriers.erase(it);
  for (int16_t id : files)
    if (lmd_file* f = lmd__file(st, id)) lmd__unref(st, f);
}

bool lmd__intersects(const std::set<int16_t>& files, const std::map<int16_t, char>& ids) {
  for (auto& [id, v] : ids)
    if (files.count(id)) return true;
  return false;
}

// The ghost's locks go; the files were rewritten by the recovery.
void lmd__ghost_release(lmd_state& st, uint32_t key) {
  lmd_task* g = lmd__task(st, key);
  if (!g) return;
  for (auto& [id, letter] : g->locks) {
    lmd_file* f = lmd__file(st, id);
    if (!f) continue;
    f->holders.erase(key);
    lmd__bump(st, f);
    lmd__unref(st, f);
  }
  st.tasks.erase(key);
}

void lmd__reply_open_status(lmd_task* t, int16_t status, const std::string& path) {
  std::vector<uint8_t> out;
  lm_encode_open_reply(status, path, LM_DUTY_NONE, nullptr, 0, out);
  lmd__send(t, out);
}

void lmd__reply_lock_status(lmd_state& st, lmd_task* t, int16_t status) {
  std::vector<uint8_t> out;
  lm_encode_lock_reply(status, st.clock, nullptr, 0, out);
  lmd__send(t, out);
}

void lmd__reply_lock_recover(lmd_state& st, lmd_task* t, const std::string& path) {
  std::vector<uint8_t> out;
  lm_encode_lock_reply_recover(path, st.clock, out);
  lmd__send(t, out);
}

enum lmd_eval { LMD_ANSWERED, LMD_HELD };

lmd_eval lmd__eval_open(lmd_state& st, lmd_task* t) {
  const lm_request& req = t->req;
  // Files another task is already working on for everyone come first.
  bool held = false;
  for (uint64_t ident : req.file_idents) {
    auto fi = st.by_ident.find(ident);
    if (fi == st.by_ident.end()) continue;
    for (auto& b : st.barriers) {
      if (!b.files.count(fi->second)) continue;
      if (b.kind == LMD_BAR_DEAD && b.owner == 0) {
        b.owner = t->key;
        lmd__reply_open_status(t, LM_ST_RECOVER, b.log);
        return LMD_ANSWERED;
      }
      if (b.owner != 0 && b.owner != t->key && b.kind != LMD_BAR_CHECKPOINT) held = true;
    }
  }
  if (held) return LMD_HELD;

  bool others_open = false;
  size_t fresh = 0;
  std::set<uint64_t> seen;
  for (uint64_t ident : req.file_idents) {
    if (!seen.insert(ident).second) continue;
    auto fi = st.by_ident.find(ident);
    if (fi == st.by_ident.end()) {
      fresh++;
      continue;
    }
    lmd_file* f = lmd__file(st, fi->second);
    for (auto& [key, mode] : f->openers) {
      if (key == t->key) continue;
      others_open = true;
      if (mode == 'x' || req.mode == 'x') {
        lmd__reply_open_status(t, LM_ST_REFUSED, "");
        return LMD_ANSWERED;
      }
    }
    for (auto& [key, letter] : f->holders)
      if (key != t->key) others_open = true;
  }
  if (st.by_ident.size() + fresh > size_t(st.max_files)) {
    lmd__reply_open_status(t, LM_ST_NO_ROOM, "");
    return LMD_ANSWERED;
  }

  std::vector<int16_t> ids;
  bool unrecovered = false;
  for (uint64_t ident : req.file_idents) {
    lmd_file* f;
    auto fi = st.by_ident.find(ident);
    if (fi != st.by_ident.end()) {
      f = lmd__file(st, fi->second);
    } else {
      size_t slot = 0;
      while (slot < st.files.size() && st.files[slot]) slot++;
      if (slot == st.files.size()) st.files.emplace_back();
      st.files[slot] = std::make_unique<lmd_file>();
      f = st.files[slot].get();
      f->ident = ident;
      f->id = int16_t(slot + 1);
      f->change = st.clock;
      st.by_ident[ident] = f->id;
    }
    if (!f->openers.count(t->key)) {
      f->openers[t->key] = req.mode;
      t->opened[f->id] = req.mode;
      f->refs++;
      if (req.mode == 'x') {
        f->holders[t->key] = 'x';
        t->locks[f->id] = 'x';
      }
    }
    if (!st.recovered.count(ident)) unrecovered = true;
    ids.push_back(f->id);
  }

  int16_t duty = LM_DUTY_NONE;
  if (!others_open && !ids.empty()) {
    duty = unrecovered ? LM_DUTY_FIRST_OPEN : LM_DUTY_CHECK_TAF;
    lmd_barrier b{LMD_BAR_RECOVERY, std::set<int16_t>(ids.begin(), ids.end()), t->key, "", 0};
    lmd__barrier_add(st, std::move(b));
  }
  std::vector<uint8_t> out;
  lm_encode_open_reply(LM_ST_OK, "", duty, ids.data(), int(ids.size()), out);
  lmd__send(t, out);
  return LMD_ANSWERED;
}

// No task holds a lock on the database's files and nobody else works on them.
bool lmd__quiescent(lmd_state& st, const lmd_barrier& cp, const lmd_task* t) {
  for (int16_t id : cp.files) {
    lmd_file* f = lmd__file(st, id);
    for (auto& [key, letter] : f->holders)
      if (key != t->key) return false;
  }
  for (auto& b : st.barriers) {
    if (&b == &cp) continue;
    for (int16_t id : b.files)
      if (cp.files.count(id)) return false;
  }
  return true;
}

lmd_eval lmd__eval_lock(lmd_state& st, lmd_task* t, int64_t now) {
  const lm_request& req = t->req;
  bool held = false;
  for (auto& p : req.pairs) {
    for (auto& b : st.barriers) {
      if (!b.files.count(p.file_id)) continue;
      if (b.kind == LMD_BAR_DEAD && b.owner == 0) {
        b.owner = t->key;
        lmd__reply_lock_recover(st, t, b.log);
        return LMD_ANSWERED;
      }
      if (b.owner != 0 && b.owner != t->key) held = true;
    }
  }

  // A wanted checkpoint goes to a task that holds no lock, hence has no
  // journal entries of its own outstanding, once the database is idle.
  if (!held && t->locks.empty()) {
    for (auto& cp : st.barriers) {
      if (cp.kind != LMD_BAR_CHECKPOINT || cp.owner != 0 || !lmd__intersects(cp.files, t->opened))
        continue;
      if (lmd__quiescent(st, cp, t)) {
        cp.owner = t->key;
        lmd__reply_lock_status(st, t, LM_ST_CHECKPOINT);
        return LMD_ANSWERED;
      }
      // A dead commit in the way is recovered by this task if it can.
      for (auto& d : st.barriers) {
        if (d.kind != LMD_BAR_DEAD || d.owner != 0) continue;
        bool overlaps = false, all_open = true;
        for (int16_t id : d.files) {
          overlaps |= cp.files.count(id) > 0;
          all_open &= t->opened.count(id) > 0;
        }
        if (overlaps && all_open) {
          d.owner = t->key;
          lmd__reply_lock_recover(st, t, d.log);
          return LMD_ANSWERED;
        }
      }
      held = true;
    }
  }

  for (auto& p : req.pairs) {
    if (held) break;
    lmd_file* f = lmd__file(st, p.file_id);
    for (auto& [key, letter] : f->holders)
      if (key != t->key && !lmd__compatible(p.letter, letter)) held = true;
  }
  if (!held && t->locks.empty()) {
    for (auto& [key, u] : st.tasks) {
      if (held) break;
      if (u.get() == t || !u->pending || u->req.type != LM_LOCK || u->seq > t->seq) continue;
      for (auto& up : u->req.pairs)
        for (auto& p : req.pairs)
          if (up.file_id == p.file_id && !lmd__compatible(p.letter, up.letter)) held = true;
    }
  }
  if (held) {
    if (t->deadline_ms >= 0 && now >= t->deadline_ms) {
      lmd__reply_lock_status(st, t, LM_ST_REFUSED);
      return LMD_ANSWERED;
    }
    return LMD_HELD;
  }

  std::vector<lm_file_time> listed;
  for (auto& p : req.pairs) {
    lmd_file* f = lmd__file(st, p.file_id);
    auto old = t->locks.find(p.file_id);
    if (old != t->locks.end() && lmd__writes(old->second) && old->second != p.letter)
      lmd__bump(st, f, t->key);
    // An exclusive open keeps its files exclusive whatever it asks.
    char letter = t->opened[p.file_id] == 'x' ? 'x' : char(p.letter);
    t->locks[p.file_id] = letter;
    f->holders[t->key] = letter;
  }
  for (auto& p : req.pairs) {
    bool dup = false;
    for (auto& l : listed) dup |= l.file_id == p.file_id;
    if (dup) continue;
    lmd_file* f = lmd__file(st, p.file_id);
    listed.push_back({p.file_id, f->changer == t->key ? 0 : f->change});
  }
  std::vector<uint8_t> out;
  lm_encode_lock_reply(LM_ST_OK, st.clock, listed.data(), int(listed.size()), out);
  lmd__send(t, out);
  return LMD_ANSWERED;
}

lmd_eval lmd__eval(lmd_state& st, lmd_task* t, int64_t now) {
  return t->req.type == LM_OPEN ? lmd__eval_open(st, t) : lmd__eval_lock(st, t, now);
}

// A wanted checkpoint of a database nobody has open any more is dropped; the
// journal asks again when it next grows past its limit.
void lmd__prune(lmd_state& st) {
  for (auto it = st.barriers.begin(); it != st.barriers.end();) {
    auto cur = it++;
    if (cur->kind != LMD_BAR_CHECKPOINT || cur->owner != 0) continue;
    bool open = false;
    for (int16_t id : cur->files) open |= !lmd__file(st, id)->openers.empty();
    if (!open) lmd__barrier_remove(st, cur);
  }
}

// Gives every waiting request, oldest first, another look.
void lmd__retry(lmd_state& st) {
  lmd__prune(st);
  std::vector<std::pair<uint64_t, uint32_t>> order;
  for (auto& [key, t] : st.tasks)
    if (t->pending) order.emplace_back(t->seq, key);
  std::sort(order.begin(), order.end());
  int64_t now = lmd_now_ms();
  for (auto& [seq, key] : order) {
    lmd_task* t = lmd__task(st, key);
    if (t && t->pending && lmd__eval(st, t, now) == LMD_ANSWERED) t->pending = false;
  }
}

bool lmd__hello(lmd_state& st, lmd_task* t, const lm_request& req) {
  std::vector<uint8_t> out;
  for (auto& [slot, key] : st.slots) {
    if (lmd__task(st, key)->user == req.user_id) {
      lm_encode_hello_reply(LM_ST_USER_IN_USE, 0, out);
      lmd__send(t, out);
      t->closing = true;
      return true;
    }
  }
  int16_t slot = 0;
  for (int16_t s = 1; s <= LMD_MAX_TASKS; s++) {
    if (!st.slots.count(s)) {
      slot = s;
      break;
    }
  }
  if (slot == 0) {
    lm_encode_hello_reply(LM_ST_REFUSED, 0, out);
    lmd__send(t, out);
    t->closing = true;
    return true;
  }
  t->greeted = true;
  t->slot = slot;
  t->user = req.user_id;
  t->pid = req.slot;
  st.slots[slot] = t->key;
  lm_encode_hello_reply(LM_ST_OK, slot, out);
  lmd__send(t, out);
  return true;
}

void lmd__recovery_end(lmd_state& st, lmd_task* t, bool done) {
  for (auto it = st.barriers.begin(); it != st.barriers.end(); ++it) {
    if (it->owner != t->key) continue;
    switch (it->kind) {
      case LMD_BAR_RECOVERY:
        if (done) {
          // Recovery may have rewritten the files.
          for (int16_t id : it->files) {
            st.recovered.insert(lmd__file(st, id)->ident);
            lmd__bump(st, lmd__file(st, id));
          }
        } else {
          // The open failed: its files are not registered for this task.
          for (int16_t id : it->files) lmd__unregister(st, t, id);
        }
        lmd__barrier_remove(st, it);
        break;
      case LMD_BAR_DEAD:
        if (done) {
          uint32_t ghost = it->ghost;
          lmd__barrier_remove(st, it);
          lmd__ghost_release(st, ghost);
        } else {
          it->owner = 0;
        }
        break;
      case LMD_BAR_CHECKPOINT:
        lmd__barrier_remove(st, it);
        break;
    }
    break;  // a task works on one barrier at a time
  }
  lmd__retry(st);
}

}  // namespace

int64_t lmd_now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

lmd_task* lmd_task_new(lmd_state& st, int fd) {
  auto t = std::make_unique<lmd_task>();
  t->key = st.next_key++;
  t->fd = fd;
  lmd_task* raw = t.get();
  st.tasks[raw->key] = std::move(t);
  return raw;
}

bool lmd_handle(lmd_state& st, lmd_task* t, const lm_request& req) {
  if (!t->greeted) return req.type == LM_HELLO && lmd__hello(st, t, req);
  if (req.type == LM_HELLO || req.slot != uint32_t(uint16_t(t->slot)) || t->pending) return false;
  switch (req.type) {
    case LM_OPEN:
    case LM_LOCK: {
      if (req.type == LM_LOCK) {
        for (auto& p : req.pairs) {
          bool letter_ok = p.letter == 'r' || p.letter == 'i' || p.letter == 'w' || p.letter == 'x';
          if (!letter_ok || !t->opened.count(p.file_id)) {
            lmd__reply_lock_status(st, t, LM_ST_ERROR);
            return true;
          }
        }
      }
      int64_t now = lmd_now_ms();
      t->pending = true;
      t->req = req;
      t->seq = st.next_seq++;
      t->deadline_ms = (t->timeout < 0 || t->timeout == LM_TIMEOUT_FOREVER || req.type == LM_OPEN)
                           ? -1
                           : now + int64_t(t->timeout) * 1000;
      if (lmd__eval(st, t, now) == LMD_ANSWERED) t->pending = false;
      return true;
    }
    case LM_CLOSE:
      for (int16_t id : req.file_ids) lmd__unregister(st, t, id);
      lmd__retry(st);
      return true;
    case LM_FREE:
      for (int16_t id : req.file_ids) lmd__release_lock(st, t, id);
      lmd__retry(st);
      return true;
    case LM_TRCOMMIT:
      t->in_commit = true;
      t->log = req.log_name;
      return true;
    case LM_TREND:
      t->in_commit = false;
      t->log.clear();
      return true;
    case LM_SETTIME:
      t->timeout = req.timeout;
      return true;
    case LM_RECDONE:
      lmd__recovery_end(st, t, true);
      return true;
    case LM_RECFAIL:
      lmd__recovery_end(st, t, false);
      return true;
    case LM_CHECKPOINT: {
      if (t->opened.empty()) return true;
      for (auto& b : st.barriers)
        if (b.kind == LMD_BAR_CHECKPOINT && lmd__intersects(b.files, t->opened)) return true;
      lmd_barrier b{LMD_BAR_CHECKPOINT, {}, 0, "", 0};
      for (auto& [id, mode] : t->opened) b.files.insert(id);
      lmd__barrier_add(st, std::move(b));
      return true;
    }
    default:
      return false;
  }
}

void lmd_task_gone(lmd_state& st, lmd_task* t) {
  t->pending = false;
  for (auto it = st.barriers.begin(); it != st.barriers.end();) {
    auto cur = it++;
    if (cur->owner != t->key) continue;
    if (cur->kind == LMD_BAR_RECOVERY)
      lmd__barrier_remove(st, cur);
    else
      cur->owner = 0;
  }
  // A commit announced but never ended: its writes may be half done, so
  // its write locks outlive it until someone recovers its log.
  if (t->greeted && t->in_commit) {
    auto g = std::make_unique<lmd_task>();
    g->key = st.next_key++;
    lmd_barrier b{LMD_BAR_DEAD, {}, 0, t->log, g->key};
    for (auto it = t->locks.begin(); it != t->locks.end();) {
      auto cur = it++;
      if (!lmd__writes(cur->second)) continue;
      lmd_file* f = lmd__file(st, cur->first);
      f->holders.erase(t->key);
      f->holders[g->key] = cur->second;
      f->refs++;
      g->locks[cur->first] = cur->second;
      b.files.insert(cur->first);
      t->locks.erase(cur);
    }
    if (!b.files.empty()) {
      st.tasks[g->key] = std::move(g);
      lmd__barrier_add(st, std::move(b));
    }
  }
  std::vector<int16_t> ids;
  for (auto& [id, mode] : t->opened) ids.push_back(id);
  for (int16_t id : ids) lmd__unregister(st, t, id);
  std::vector<int16_t> rest;
  for (auto& [id, letter] : t->locks) rest.push_back(id);
  for (int16_t id : rest) lmd__release_lock(st, t, id);
  if (t->greeted) st.slots.erase(t->slot);
  st.tasks.erase(t->key);
  lmd__retry(st);
}

void lmd_expire(lmd_state& st, int64_t now) {
  bool any = false;
  for (auto& [key, t] : st.tasks) {
    if (!t->pending || t->deadline_ms < 0 || now < t->deadline_ms) continue;
    lmd__reply_lock_status(st, t.get(), LM_ST_REFUSED);
    t->pending = false;
    any = true;
  }
  if (any) lmd__retry(st);
}

int64_t lmd_next_deadline(const lmd_state& st) {
  int64_t best = -1;
  for (auto& [key, t] : st.tasks)
    if (t->pending && t->deadline_ms >= 0 && (best < 0 || t->deadline_ms < best))
      best = t->deadline_ms;
  return best;
}
