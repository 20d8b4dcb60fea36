// view_load_walk.cpp - the load: the config spec's load rules walked through
// the versions its element rules select (libvob), the copy area made to
// match, hijacks handled, the update log written (view/view_load.h).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "os/bytes.h"
#include "os/file.h"
#include "os/replace.h"
#include "view_load_int.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"
#include "xdr2/rgy.h"

namespace view {

LoadTable::~LoadTable() {
  if (disk_fd_ >= 0) close(disk_fd_);
}

void LoadTable::clear() {
  ents_.clear();
  nents_ = 0;
  live_ = 0;
  recs_.clear();
  nrecs_ = 0;
  names_.clear();
  name_used_ = kNameBlock;
  long_.clear();
  sorted_.clear();
  fresh_.clear();
  next_at_ = 0;
  replicas_.clear();
  replica_at_.clear();
  last_replica_ = 0;
  if (disk_fd_ >= 0) close(disk_fd_);
  disk_fd_ = -1;
  buf_.clear();
  failed_.clear();
}

void LoadTable::reserve(size_t n) {
  sorted_.reserve(n);
}

std::string_view LoadTable::name(const Ent& x) const {
  if (x.name_ref & kLongRef) return long_[x.name_ref & ~kLongRef];
  return std::string_view(names_[x.name_ref >> 16].get() + (x.name_ref & 0xFFFF), x.name_len);
}

uint32_t LoadTable::store_name(std::string_view name) {
  // A block holds 64 KiB and its place 16 bits: past 2^15 blocks (2 GiB of
  // names) or past kLongName a name is kept as a string of its own.
  bool full = name_used_ + name.size() >= kNameBlock;
  if (name.size() > kLongName || (full && names_.size() >= 0x8000)) {
    long_.emplace_back(name);
    return kLongRef | uint32_t(long_.size() - 1);
  }
  if (full) {
    names_.emplace_back(new char[kNameBlock]);
    name_used_ = 0;
  }
  uint32_t ref = uint32_t(names_.size() - 1) << 16 | uint32_t(name_used_);
  memcpy(names_.back().get() + name_used_, name.data(), name.size());
  name_used_ += name.size();
  return ref;
}

uint32_t LoadTable::intern(const tbs_uuid_t& u) {
  if (last_replica_ < replicas_.size() && memcmp(&replicas_[last_replica_], &u, 16) == 0)
    return last_replica_;
  std::string key(reinterpret_cast<const char*>(&u), 16);
  auto it = replica_at_.find(key);
  if (it == replica_at_.end()) {
    it = replica_at_.emplace(std::move(key), uint32_t(replicas_.size())).first;
    replicas_.push_back(u);
  }
  last_replica_ = it->second;
  return it->second;
}

std::vector<uint32_t>::iterator LoadTable::lower(std::vector<uint32_t>& v, std::string_view name) {
  return std::lower_bound(v.begin(), v.end(), name,
                          [&](uint32_t i, std::string_view n) { return this->name(ent(i)) < n; });
}

int32_t LoadTable::index_of(std::string_view name) {
  // A name is in one index at most: found where the guess points, it is
  // the one.
  if (next_at_ < sorted_.size() && this->name(ent(sorted_[next_at_])) == name)
    return int32_t(sorted_[next_at_++]);
  for (auto* v : {&sorted_, &fresh_}) {
    auto it = lower(*v, name);
    if (it != v->end() && this->name(ent(*it)) == name) {
      if (v == &sorted_) next_at_ = size_t(it - v->begin()) + 1;
      return int32_t(*it);
    }
  }
  return -1;
}

// The entry of name, made (not live) when there is none.
LoadTable::Ent& LoadTable::slot(std::string_view name) {
  // Names mostly come in order (a state read, a walk of sorted names):
  // those after the last indexed one are appended without a search.
  if (fresh_.empty() && (sorted_.empty() || this->name(ent(sorted_.back())) < name)) {
    sorted_.push_back(nents_);
  } else {
    for (auto* v : {&sorted_, &fresh_}) {
      auto it = lower(*v, name);
      if (it != v->end() && this->name(ent(*it)) == name) return ent(*it);
      if (v == &fresh_) fresh_.insert(it, nents_);
    }
  }
  if (nents_ % kBlock == 0) ents_.emplace_back(new Ent[kBlock]);
  Ent& x = ent(nents_++);
  x.name_ref = store_name(name);
  x.name_len = uint32_t(name.size());
  return x;
}

bool LoadTable::read_back(const Ent& x, Rec* r) {
  uint64_t off = x.where & ~kOnDisk;
  size_t want = load_record_size(x.name_len);
  // Read a window at a time: the walk and the writes go through the file
  // in its order, so most records are already at hand.
  if (off < win_off_ || off + want > win_off_ + buf_.size()) {
    buf_.resize(std::max(kWindow, want));
    size_t got = 0;
    while (disk_fd_ >= 0 && got < buf_.size()) {
      ssize_t n = pread(disk_fd_, &buf_[got], buf_.size() - got, off_t(off + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    buf_.resize(got);
    win_off_ = off;
  }
  size_t got = off + want <= win_off_ + buf_.size() ? want : 0;
  const char* at = buf_.data() + (off - win_off_);
  size_t rsize = 0;
  std::string_view nm = name(x);
  if (got != want || load_record_decode(at, got, &read_, &rsize) != 0 ||
      read_.name != nm.substr(0, std::min<size_t>(nm.size(), 0xFFFF))) {
    if (failed_.empty())
      failed_ = "the load state no longer holds the record of \"" + std::string(nm) + "\"";
    return false;
  }
  r->elem = read_.elem;
  r->ver = read_.ver;
  r->size = read_.size;
  r->mtime_ns = read_.mtime_ns;
  r->rule = read_.rule;
  r->mode = read_.mode;
  r->replica = intern(read_.replica);
  r->kind = read_.kind;
  r->flags = read_.flags;
  return true;
}

const LoadTable::Rec* LoadTable::record(const Ent& x) {
  if (!(x.where & kOnDisk)) return &rec(x.where);
  return read_back(x, &scratch_) ? &scratch_ : nullptr;
}

// x's record made whole (read back when the file holds it).
LoadTable::Rec* LoadTable::whole(Ent& x) {
  if (x.live && !(x.where & kOnDisk)) return &rec(x.where);
  Rec r;
  if (x.live && !read_back(x, &r)) return nullptr;
  if (nrecs_ % kBlock == 0) recs_.emplace_back(new Rec[kBlock]);
  x.where = nrecs_;
  rec(nrecs_++) = r;
  return &rec(x.where);
}

const LoadTable::Rec* LoadTable::find(std::string_view name) {
  int32_t i = index_of(name);
  if (i < 0 || !ent(uint32_t(i)).live) return nullptr;
  return record(ent(uint32_t(i)));
}

bool LoadTable::visit(std::string_view name) {
  int32_t i = index_of(name);
  if (i < 0 || !ent(uint32_t(i)).live) return false;
  ent(uint32_t(i)).visited = 1;
  return true;
}

const LoadTable::Rec* LoadTable::visit_find(std::string_view name) {
  int32_t i = index_of(name);
  if (i < 0 || !ent(uint32_t(i)).live) return nullptr;
  Ent& x = ent(uint32_t(i));
  x.visited = 1;
  return record(x);
}

void LoadTable::visit_prefixed(std::string_view prefix) {
  for (auto* v : {&sorted_, &fresh_}) {
    for (auto it = lower(*v, prefix); it != v->end(); ++it) {
      Ent& x = ent(*it);
      if (name(x).substr(0, prefix.size()) != prefix) break;
      if (x.live) x.visited = 1;
    }
  }
}

void LoadTable::put(std::string_view name, const LoadEntry& e, bool visited) {
  Ent& x = slot(name);
  if (!x.live) {
    x.live = 1;
    x.visited = 0;
    live_++;
    if (nrecs_ % kBlock == 0) recs_.emplace_back(new Rec[kBlock]);
    x.where = nrecs_++;
  } else if (x.where & kOnDisk) {
    if (nrecs_ % kBlock == 0) recs_.emplace_back(new Rec[kBlock]);
    x.where = nrecs_++;
  }
  if (visited) x.visited = 1;
  Rec& r = rec(x.where);
  r.replica = intern(e.replica);
  r.elem = e.elem;
  r.ver = e.ver;
  r.size = e.size;
  r.mtime_ns = e.mtime_ns;
  r.rule = e.rule;
  r.mode = e.mode;
  r.kind = e.kind;
  r.flags = e.flags;
  if (fresh_.size() >= kFreshMax) fold();
}

void LoadTable::put_at(std::string_view name, uint64_t offset) {
  Ent& x = slot(name);
  if (!x.live) {
    x.live = 1;
    x.visited = 0;
    live_++;
  }
  x.where = kOnDisk | offset;
  if (fresh_.size() >= kFreshMax) fold();
}

void LoadTable::erase(std::string_view name) {
  int32_t i = index_of(name);
  if (i < 0 || !ent(uint32_t(i)).live) return;
  ent(uint32_t(i)).live = 0;
  live_--;
}

void LoadTable::to_entry(std::string_view name, const Rec& r, LoadEntry* e) const {
  e->replica = replicas_[r.replica];
  e->elem = r.elem;
  e->ver = r.ver;
  e->size = r.size;
  e->mtime_ns = r.mtime_ns;
  e->rule = r.rule;
  e->mode = r.mode;
  e->kind = r.kind;
  e->flags = r.flags;
  e->name.assign(name.data(), name.size());
}

uint64_t LoadTable::bytes() {
  fold();
  uint64_t n = 0;
  for (uint32_t i : sorted_)
    if (ent(i).live) n += load_record_size(ent(i).name_len);
  return n;
}

void LoadTable::written(const std::string& path, uint64_t generation) {
  written(path, generation, bytes());
}

void LoadTable::written(const std::string& path, uint64_t generation, uint64_t bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat sb;
  uint8_t h[kLsHeaderSize];
  // The file as each() wrote it: its generation and size, or nothing is
  // read back from it.
  if (fd < 0 || fstat(fd, &sb) != 0 || uint64_t(sb.st_size) != kLsHeaderSize + bytes ||
      pread(fd, h, sizeof h, 0) != ssize_t(sizeof h) || memcmp(h, "TVLS", 4) != 0 ||
      os_le64(h + 16) != generation) {
    if (fd >= 0) close(fd);
    return;
  }
  if (disk_fd_ >= 0) close(disk_fd_);
  disk_fd_ = fd;
  buf_.clear();
  uint64_t off = kLsHeaderSize;
  for (uint32_t i : sorted_) {
    Ent& x = ent(i);
    if (!x.live) continue;
    x.where = kOnDisk | off;
    off += load_record_size(x.name_len);
  }
  recs_.clear();
  nrecs_ = 0;
}

bool LoadTable::backed_by(const std::string& path, const struct stat& read) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat sb;
  if (fd < 0 || fstat(fd, &sb) != 0 || sb.st_ino != read.st_ino || sb.st_dev != read.st_dev ||
      sb.st_size != read.st_size || sb.st_mtim.tv_sec != read.st_mtim.tv_sec ||
      sb.st_mtim.tv_nsec != read.st_mtim.tv_nsec) {
    if (fd >= 0) close(fd);
    return false;
  }
  if (disk_fd_ >= 0) close(disk_fd_);
  disk_fd_ = fd;
  buf_.clear();
  return true;
}

void LoadTable::fold() {
  if (fresh_.empty()) return;
  size_t n = sorted_.size();
  sorted_.resize(n + fresh_.size());
  // From the back, so the index needs no second copy.
  size_t i = n, j = fresh_.size(), k = sorted_.size();
  while (j > 0) {
    if (i > 0 && name(ent(sorted_[i - 1])) > name(ent(fresh_[j - 1])))
      sorted_[--k] = sorted_[--i];
    else
      sorted_[--k] = fresh_[--j];
  }
  fresh_.clear();
}

namespace {

constexpr vob_mtype_t kDirElem = 2, kFileElem = 5, kSymlink = 7, kLabelType = 20;
constexpr size_t kCheckpointEvery = 4096;
constexpr int kStopCheckEvery = 16;
constexpr size_t kLogSpillAt = 64 * 1024;

uint64_t mtime_ns(const struct stat& sb) {
  return uint64_t(sb.st_mtim.tv_sec) * 1000000000ull + uint64_t(sb.st_mtim.tv_nsec);
}

// Of a load state entry or the walk's own record of one.
template <class Entry>
bool stat_matches(const Entry& e, const struct stat& sb) {
  if (e.kind == 3) return S_ISLNK(sb.st_mode);
  return S_ISREG(sb.st_mode) && uint64_t(sb.st_size) == e.size && mtime_ns(sb) == e.mtime_ns &&
         (sb.st_mode & 07777) == e.mode;
}

std::vector<std::string> split(const std::string& p) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

bool under(const std::string& name, const std::string& scope) {
  return name == scope || (name.size() > scope.size() &&
                           name.compare(0, scope.size(), scope) == 0 && name[scope.size()] == '/');
}

struct Vob {
  vob_vob_h_t_struct* h = nullptr;
  std::string leaf;
  tbs_uuid_t family{}, replica{};
  uint32_t root = 0;
  std::unordered_map<std::string, uint32_t> lbtypes;  // 0: no such label type
  std::unordered_map<uint32_t, bool> chained;         // label types with a base map
};

// The selection's questions answered from the repository for one element.
class VobVersions : public CsVersions {
 public:
  Vob* vob = nullptr;
  uint32_t elem = 0;
  const char* view_tag = nullptr;
  // The identity view_tag named when the walk began (null: asked by the
  // tag for each element).
  const vob_view_ident_t* view_ident = nullptr;
  bool failed = false;

  int64_t answer(int st, uint32_t v) {
    if (st == VOB_ST_NOT_FOUND) return 0;
    if (st != 0) {
      failed = true;
      return -1;
    }
    return v;
  }
  int64_t checked_out(const CsElement&) override {
    // vob_elem_get_ckout answers "none" in this libvob: the element's
    // checkouts by this view are listed instead.
    vob_cursor_h_t_struct* cursor = nullptr;
    uint32_t vers[4];
    int n = 0;
    int st = view_ident
                 ? vob_elem_next_ckouts_of_view(vob->h, elem, view_ident, &cursor, 4, vers, &n)
                 : vob_elem_next_ckouts(vob->h, elem, view_tag, &cursor, 4, vers, &n);
    if (cursor) vob_ob_cursor_close(vob->h, &cursor);
    return answer(st, n > 0 ? vers[0] : 0);
  }
  int64_t created(uint32_t ver) {
    stg_area_t area = stg_create_area(512);
    vob_event_t ev{};
    int64_t t = -1;
    if (vob_obj_find_event(vob->h, ver, VOB_EVKIND_CHECKIN, area, &ev) == 0 ||
        vob_obj_find_event(vob->h, ver, VOB_EVKIND_CREATE, area, &ev) == 0)
      t = ev.time;
    stg_free_area(area);
    return t;
  }
  int64_t on_branch(const CsElement&, const std::vector<std::string>& branch, bool anywhere,
                    int64_t number, int64_t time) override {
    std::string name;
    if (anywhere) {
      name = branch.back();
    } else {
      for (const auto& b : branch) name += "/" + b;
    }
    uint32_t bra = 0, v = 0;
    int st = vob_elem_get_branch(vob->h, elem, name.c_str(), &bra);
    int64_t r = answer(st, bra);
    if (r <= 0) return r;
    if (number >= 0) {
      st = vob_branch_get_ver(vob->h, bra, int32_t(number), &v);
      return answer(st, v);
    }
    st = vob_branch_get_latest_ver(vob->h, bra, &v);
    r = answer(st, v);
    // A time rule: step back along the branch to the last version made
    // at or before it.
    while (r > 0 && time >= 0) {
      int64_t t = created(v);
      if (t >= 0 && t <= time) break;
      uint32_t pred = 0, pb = 0;
      if (vob_ver_get_pred_ver(vob->h, v, &pred) != 0 || !pred ||
          vob_ver_get_branch(vob->h, pred, &pb) != 0 || pb != bra)
        return 0;
      v = pred;
    }
    return r > 0 ? v : r;
  }
  int64_t labelled(const CsElement&, const std::string& label, int64_t time) override {
    auto it = vob->lbtypes.find(label);
    if (it == vob->lbtypes.end()) {
      uint32_t t = 0;
      int st = vob_type_lookup(vob->h, kLabelType, label.c_str(), &t);
      if (st != 0 && st != VOB_ST_NOT_FOUND) return answer(st, 0);
      it = vob->lbtypes.emplace(label, st == 0 ? t : 0).first;
    }
    if (!it->second) return 0;
    // An incremental version map (a baseline's) labels only what changed
    // since its base: the rest of its selection lies down the chain.
    auto c = vob->chained.find(it->second);
    if (c == vob->chained.end()) {
      int inc = 0;
      uint32_t base = 0;
      bool chain = vob_vermap_get_info(vob->h, it->second, &inc, &base) == 0 && base != 0;
      c = vob->chained.emplace(it->second, chain).first;
    }
    uint32_t v = 0;
    int st = c->second ? vob_vermap_lookup_ver(vob->h, it->second, elem, &v)
                       : vob_elem_get_label_ver(vob->h, elem, it->second, &v);
    int64_t r = answer(st, v);
    if (r > 0 && time >= 0) {
      int64_t t = created(v);
      if (t > time) return 0;
    }
    return r;
  }
};

class Walker {
 public:
  Walker(ws_handle_t* ws, const LoadRun& run) : ws_(ws), run_(run) {
    preview_ = (run.prefs & WS_PREF_PREVIEW) != 0;
    dump_ = (run.prefs & WS_PREF_DUMP) != 0;
    if ((run.prefs & WS_PREF_HIJACK_OVERWRITE) == WS_PREF_HIJACK_OVERWRITE)
      hijack_ = 2;
    else if (run.prefs & WS_PREF_HIJACK_RENAME)
      hijack_ = 1;
    area_ = stg_create_area(4096);
    mask_ = read_creation_mask();
  }
  ~Walker() {
    if (spill_fd_ >= 0) close(spill_fd_);
    if (jfd_ >= 0) close(jfd_);
    if (root_fd_ >= 0) close(root_fd_);
    stg_free_area(area_);
  }

  int run(const std::string& user, int64_t start);
  bool unsettled() const { return unsettled_; }

 private:
  ws_handle_t* ws_;
  const LoadRun& run_;
  bool preview_ = false, dump_ = false;
  int hijack_ = 0;  // 0 keep, 1 rename, 2 overwrite
  // The creation mask, read once a walk from the process's status, which
  // leaves the mask as it is for other threads (all bits when unknown:
  // each file is then given its mode after its creation).
  mode_t mask_ = 0777;
  mode_t creation_mask() const { return mask_; }
  static mode_t read_creation_mask() {
    mode_t mask = 0777;
    FILE* f = fopen("/proc/self/status", "re");
    if (!f) return mask;
    char line[256];
    unsigned m = 0;
    while (fgets(line, sizeof line, f))
      if (sscanf(line, "Umask: %o", &m) == 1) {
        mask = static_cast<mode_t>(m & 0777);
        break;
      }
    fclose(f);
    return mask;
  }
  ConfigSpec cs_;
  // What is loaded, by name, each marked once the walk met its name: what
  // it did not meet is unloaded at the end.
  using Slot = LoadTable::Rec;
  LoadTable cur_;
  std::map<std::string, Vob> vobs_;
  stg_area_t area_ = nullptr;
  int root_fd_ = -1, jfd_ = -1;
  size_t since_checkpoint_ = 0;
  // Checkpoints not written since the last one that was (see run).
  uint64_t skipped_generations_ = 0;
  int ops_ = 0;
  bool stop_ = false;
  int errors_ = 0;
  int n_loaded_ = 0, n_unloaded_ = 0, n_kept_ = 0, n_renamed_ = 0, n_same_ = 0;
  // The log's text: what is not yet spilled, and the unnamed file holding
  // the rest (-1: none yet) until the log is written at the end.
  std::string log_;
  int spill_fd_ = -1;
  bool spill_failed_ = false;

  void note(const std::string& line) {
    if (run_.logfile.empty()) return;  // nobody reads it
    log_ += line;
    log_ += '\n';
    if (log_.size() >= kLogSpillAt) spill();
  }
  // A load of many names keeps a few pages of its log, not all of it.
  void spill() {
    if (spill_failed_) return;
    if (spill_fd_ < 0) {
      spill_fd_ = os_open(ws_->stg.c_str(), O_RDWR | O_TMPFILE, 0600);
      if (spill_fd_ < 0) {
        spill_failed_ = true;  // kept in memory, as it comes
        return;
      }
    }
    if (os_write_full(spill_fd_, log_.data(), log_.size()) != 0) {
      spill_failed_ = true;
      return;
    }
    log_.clear();
  }
  int write_log(const std::string& dir, const std::string& leaf);
  // The view the tag names, asked of the view hooks once a walk as each
  // element's checkout lookup asked them; null when they do not answer
  // (each lookup then says what it says of the tag).
  int tag_view_state_ = 0;  // 0 not asked, 1 known, 2 asked per element
  vob_view_ident_t tag_view_{};
  const vob_view_ident_t* tag_view() {
    if (tag_view_state_ == 0) {
      tag_view_state_ = 2;
      const vob_view_hooks_t* hooks = vob_view_get_hooks();
      if (!ws_->ident.tag.empty() && hooks && hooks->view_by_tag &&
          hooks->view_by_tag(hooks->ctx, ws_->ident.tag.c_str(), &tag_view_) == 0)
        tag_view_state_ = 1;
    }
    return tag_view_state_ == 1 ? &tag_view_ : nullptr;
  }
  void error(const std::string& what) {
    errors_++;
    note("Error: " + what);
    observe("error", what, 1001);
  }
  // A request to stop is looked for every few objects, and after every
  // observer call (an observer may run for long).
  void tick() {
    if (++ops_ % kStopCheckEvery == 0 && stop_requested(ws_->stg)) stop_ = true;
  }
  void observe(const char* action, const std::string& name, int status) {
    if (!run_.observer || !run_.observer->obj_end) return;
    int stop = 0;
    run_.observer->obj_end(run_.observer->ctx, name.c_str(), action, status, &stop);
    if (stop || stop_requested(ws_->stg)) stop_ = true;
  }
  // What is loaded at and below name stays: a repository that could not
  // answer says nothing about what is gone.
  void keep_subtree(const std::string& name) {
    cur_.visit_prefixed(name + "/");
    visit(name);
  }
  // The walk met name; an entry it puts in place later is met too.
  void visit(const std::string& name) { cur_.visit(name); }
  void put(const std::string& name, const LoadEntry& e) { cur_.put(name, e, true); }
  bool in_scope(const std::string& name) const {
    if (run_.scopes.empty()) return true;
    for (const auto& s : run_.scopes)
      if (under(name, s)) return true;
    return false;
  }

  Vob* vob_for(const std::string& leaf);
  int checkpoint(bool last = false);
  bool unsettled_ = false;
  int open_journal();
  bool record(const LoadEntry& e);
  void process(const std::string& target);
  int select(Vob* v, uint32_t elem, const std::string& path, bool is_dir, CsSelection* sel,
             bool* failed);
  int ensure_dir(int pfd, const std::string& leaf, const std::string& name, Vob* v, uint32_t elem,
                 uint32_t ver, int rule, bool* ok);
  void load_dir(int dfd, const std::string& name, Vob* v, uint32_t dirver, const std::string& rel);
  // elem_oid: the element's OID when the folder's read gave it, else null.
  void load_file(int dfd, const std::string& leaf, const std::string& name, Vob* v, uint32_t elem,
                 const CsSelection& sel, const tbs_oid_t* elem_oid = nullptr);
  void load_link(int dfd, const std::string& leaf, const std::string& name, Vob* v, uint32_t obj);
  // absent: the name was not there when the load looked.
  // in: the data, open (closed here), ssb its status.
  bool write_file(int dfd, const std::string& leaf, const std::string& name, int in,
                  const struct stat& ssb, mode_t mode, int64_t when, bool absent, LoadEntry* e);
  bool set_aside(int dfd, const std::string& leaf, const std::string& name);
  void unload(const std::string& name);
  int open_dir_of(const std::string& name, std::string* leaf);
  bool fill_ids(Vob* v, uint32_t elem, uint32_t ver, const tbs_oid_t* elem_oid, LoadEntry* e);
  std::string ver_id(Vob* v, uint32_t ver) {
    char buf[1024] = "";
    if (vob_ver_get_idstr(v->h, ver, sizeof buf, buf) != 0) return "?";
    return buf;
  }
};

Vob* Walker::vob_for(const std::string& leaf) {
  auto it = vobs_.find(leaf);
  if (it != vobs_.end()) return it->second.h ? &it->second : nullptr;
  Vob& v = vobs_[leaf];
  v.leaf = leaf;
  // The repository whose tag is "/" and the load rule's first component;
  // failing that, one whose tag's last component is it ("/vobs/x" for x).
  std::string tag;
  bool exact = false;
  rgy_cursor_t cursor = 0;
  for (;;) {
    rgy_entry_t entries[16];
    int32_t n = 0;
    if (rgy_get_entry(RGY_CLASS_VOB_TAG, nullptr, nullptr, &cursor, 16, entries, &n) != 0 || n == 0)
      break;
    for (int32_t i = 0; i < n; i++) {
      const char* name = nullptr;
      if (!exact && rgy_getstring_from_entry_const(entries[i], RGY_F_NAME, &name) == 0 && name) {
        std::string t = name;
        size_t slash = t.find_last_of("/\\");
        if (t == "/" + leaf) {
          tag = t;
          exact = true;
        } else if (tag.empty() && (slash == std::string::npos ? t : t.substr(slash + 1)) == leaf) {
          tag = t;
        }
      }
      rgy_delete_entry(&entries[i]);
    }
    if (!cursor) break;
  }
  if (cursor) rgy_close_cursor(&cursor);
  if (tag.empty()) return nullptr;
  if (vob_resolve_vob(tag.c_str(), 0, &v.h) != 0 || vob_ob_get_root_nsdir_elem(v.h, &v.root) != 0) {
    v.h = nullptr;
    return nullptr;
  }
  tbs_oid_t o;
  vob_ob_get_vob_oid(v.h, &o);
  memcpy(&v.family, &o, 16);
  vob_ob_get_replica_oid(v.h, &o);
  memcpy(&v.replica, &o, 16);
  return &v;
}

int Walker::open_journal() {
  if (jfd_ >= 0 || preview_) return 0;
  std::string p = ws_->stg + "/load_journal";
  jfd_ = os_open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
  return jfd_ < 0 ? -1 : 0;
}

// Load state written whole, then the journal emptied: a kill between the
// two replays records the state already holds.  The last one leaves its
// name to the load record's folder sync and the emptying to load_settle.
int Walker::checkpoint(bool last) {
  if (preview_) return 0;
  // The next generation, from the header alone: the entries are ours.
  uint64_t generation = 0;
  if (load_state_generation(ws_->stg, &generation)) generation++;
  generation += skipped_generations_;
  std::string err;
  // Written straight from the walk's own entries: no second copy of them.
  // Sized from the names, so a record the file holds is read back once.
  bool read_back = true;
  const uint64_t bytes = cur_.bytes();
  if (load_state_write_each(
          ws_->stg, generation, cur_.size(),
          [&](const LoadEntryVisit& v) {
            LoadEntry named;
            read_back = read_back && cur_.each([&](std::string_view name, const Slot& s, bool) {
              cur_.to_entry(name, s, &named);
              v(named);
            });
          },
          &err, bytes, !last) != 0)
    return load_fail(1001, read_back ? err : cur_.failed());
  cur_.written(ws_->stg + "/load_state", generation, bytes);
  skipped_generations_ = 0;
  if (last) {
    unsettled_ = true;
    return 0;
  }
  // Not open yet (the opening checkpoint): a torn tail a killed write left
  // goes too, or the records appended after it would never replay.
  const std::string journal = ws_->stg + "/load_journal";
  int fd = jfd_ >= 0 ? jfd_ : os_open(journal.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  const bool emptied = fd >= 0 ? ftruncate(fd, 0) == 0 : errno == ENOENT;
  const int why = errno;
  if (fd >= 0 && fd != jfd_) close(fd);
  if (!emptied) return load_fail(1001, journal + ": " + strerror(why));
  since_checkpoint_ = 0;
  return 0;
}

bool Walker::record(const LoadEntry& e) {
  if (open_journal() != 0 || journal_append(jfd_, e) != 0) {
    error("cannot write \"" + ws_->stg + "/load_journal\": " + strerror(errno));
    return false;
  }
  return true;
}

int Walker::select(Vob* v, uint32_t elem, const std::string& path, bool is_dir, CsSelection* sel,
                   bool* failed) {
  VobVersions vv;
  vv.vob = v;
  vv.elem = elem;
  vv.view_tag = ws_->ident.tag.empty() ? nullptr : ws_->ident.tag.c_str();
  vv.view_ident = tag_view();
  CsElement e;
  e.vob_uuid = v->family;
  e.vob_tag = v->leaf;
  e.path = path;
  e.is_dir = is_dir;
  std::string err;
  int st = cspec_select(cs_, e, vv, sel, &err);
  *failed = vv.failed;
  if (st == 1001) error(v->leaf + (path.empty() ? "" : "/" + path) + ": " + err);
  return st;
}

bool Walker::fill_ids(Vob* v, uint32_t elem, uint32_t ver, const tbs_oid_t* elem_oid,
                      LoadEntry* e) {
  tbs_oid_t eo, vo;
  if (elem_oid)
    eo = *elem_oid;
  else if (vob_obj_get_oid(v->h, elem, &eo) != 0)
    return false;
  if (vob_obj_get_oid(v->h, ver, &vo) != 0) return false;
  e->replica = v->replica;
  e->elem = eo;
  e->ver = vo;
  return true;
}

// The directory's descriptor, made when missing; -1 when it cannot be (or,
// previewing, does not exist yet: *ok then stays true).
int Walker::ensure_dir(int pfd, const std::string& leaf, const std::string& name, Vob* v,
                       uint32_t elem, uint32_t ver, int rule, bool* ok) {
  *ok = false;
  const Slot* it = cur_.visit_find(name);
  struct stat sb;
  bool exists = pfd >= 0 && fstatat(pfd, leaf.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && !S_ISDIR(sb.st_mode)) {
    // A file loaded earlier under this name gives way; anything else is
    // the user's.
    if (it && it->kind != 2 && !(it->flags & 1) && stat_matches(*it, sb)) {
      if (!preview_ && unlinkat(pfd, leaf.c_str(), 0) != 0) {
        error("cannot remove \"" + name + "\": " + strerror(errno));
        return -1;
      }
      exists = false;
    } else {
      error("\"" + name + "\" is a view-private object where a directory is to be loaded");
      return -1;
    }
  }
  LoadEntry e;
  e.kind = 2;
  e.name = name;
  e.rule = rule < 0 ? 0xFFFFFFFFu : uint32_t(rule);
  e.mode = 0755;
  if (it && it->kind == 2) {
    cur_.to_entry(name, *it, &e);
    e.rule = rule < 0 ? 0xFFFFFFFFu : uint32_t(rule);
  }
  if (!fill_ids(v, elem, ver, nullptr, &e)) {
    error("cannot read the identity of \"" + name + "\"");
    return -1;
  }
  if (!exists) {
    if (preview_) {
      note("Loading directory \"" + name + "\".");
      *ok = true;
      return -1;
    }
    if (pfd < 0 || mkdirat(pfd, leaf.c_str(), 0755) != 0) {
      error("cannot make directory \"" + name + "\": " + strerror(errno));
      return -1;
    }
    if (dump_) note("Made directory \"" + name + "\".");
  }
  int fd = openat(pfd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error("cannot open directory \"" + name + "\": " + strerror(errno));
    return -1;
  }
  if (!preview_) {
    // A temporary file a killed load left here goes.
    unlinkat(fd, kLoadTemp, 0);
    put(name, e);
  }
  *ok = true;
  return fd;
}

void Walker::process(const std::string& target) {
  std::vector<std::string> comps = split(target);
  Vob* v = vob_for(comps[0]);
  if (!v) {
    error("load rule \"" + target + "\": no repository tagged \"" + comps[0] + "\" opens");
    keep_subtree(comps[0]);
    return;
  }
  if (!load_name_ok(comps[0])) {
    error("load rule \"" + target + "\": refused name \"" + comps[0] + "\"");
    return;
  }
  CsSelection sel;
  bool failed = false;
  if (select(v, v->root, "", true, &sel, &failed) != 0) {
    if (!failed) note("No version of \"" + comps[0] + "\" is selected.");
    if (failed) keep_subtree(comps[0]);
    return;
  }
  bool ok = false;
  int fd = ensure_dir(root_fd_, comps[0], comps[0], v, v->root, sel.ver, sel.rule, &ok);
  if (!ok) return;
  uint32_t dirver = sel.ver;
  std::string name = comps[0], rel;
  for (size_t i = 1; i < comps.size() && !stop_; i++) {
    const std::string& leaf = comps[i];
    uint32_t obj = 0;
    int st = vob_nsdir_lookup_obj(v->h, dirver, leaf.c_str(), &obj);
    std::string cname = name + "/" + leaf;
    if (st != 0) {
      if (st == VOB_ST_NOT_FOUND) {
        note("Load rule \"" + target + "\": \"" + cname + "\" not found.");
      } else {
        error("cannot look up \"" + cname + "\"");
        keep_subtree(target);
      }
      if (fd >= 0) close(fd);
      return;
    }
    vob_mtype_t mt = 0;
    if (vob_obj_get_mtype(v->h, obj, &mt) != 0 || !load_name_ok(leaf)) {
      error("cannot load \"" + cname + "\"");
      keep_subtree(target);
      if (fd >= 0) close(fd);
      return;
    }
    std::string crel = rel.empty() ? leaf : rel + "/" + leaf;
    bool last = i + 1 == comps.size();
    if (mt == kDirElem) {
      if (select(v, obj, crel, true, &sel, &failed) != 0) {
        if (failed) keep_subtree(cname);
        if (fd >= 0) close(fd);
        return;
      }
      int cfd = ensure_dir(fd, leaf, cname, v, obj, sel.ver, sel.rule, &ok);
      if (fd >= 0) close(fd);
      fd = cfd;
      if (!ok) return;
      dirver = sel.ver;
    } else if (last && mt == kFileElem) {
      if (select(v, obj, crel, false, &sel, &failed) == 0)
        load_file(fd, leaf, cname, v, obj, sel);
      else if (failed)
        keep_subtree(cname);
      if (fd >= 0) close(fd);
      return;
    } else if (last && mt == kSymlink) {
      load_link(fd, leaf, cname, v, obj);
      if (fd >= 0) close(fd);
      return;
    } else {
      note("Load rule \"" + target + "\": \"" + cname + "\" is not a directory.");
      if (fd >= 0) close(fd);
      return;
    }
    name = cname;
    rel = crel;
  }
  if (!stop_) load_dir(fd, name, v, dirver, rel);
  if (fd >= 0) close(fd);
}

void Walker::load_dir(int dfd, const std::string& name, Vob* v, uint32_t dirver,
                      const std::string& rel) {
  std::vector<std::pair<std::string, uint32_t>> ents;
  vob_cursor_h_t_struct* cursor = nullptr;
  for (;;) {
    char* names[256];
    uint32_t dbids[256];
    int n = 0;
    int st = vob_nsdir_next_entries(v->h, dirver, &cursor, 256, area_, names, dbids, &n);
    if (st != 0) {
      if (cursor) vob_ob_cursor_close(v->h, &cursor);
      error("cannot read directory \"" + name + "\"");
      keep_subtree(name);
      return;
    }
    if (n == 0) break;
    for (int i = 0; i < n; i++) ents.emplace_back(names[i], dbids[i]);
  }
  stg_free_area(area_);
  area_ = stg_create_area(4096);
  std::vector<uint32_t> ids;
  for (auto& e : ents) ids.push_back(e.second);
  std::vector<vob_mtype_t> mts(ids.size());
  std::vector<tbs_oid_t> oids(ids.size());
  if (!ids.empty() &&
      vob_obj_get_mtypes_oids(v->h, ids.data(), int(ids.size()), mts.data(), oids.data()) != 0) {
    error("cannot read the objects of directory \"" + name + "\"");
    keep_subtree(name);
    return;
  }
  // The child's names are built in the same two buffers for each entry.
  std::string cname, crel;
  for (size_t i = 0; i < ents.size() && !stop_; i++) {
    const std::string& leaf = ents[i].first;
    if (!load_name_ok(leaf)) {
      error("refused name \"" + leaf + "\" in \"" + name + "\"");
      continue;
    }
    cname.assign(name).append(1, '/').append(leaf);
    if (rel.empty())
      crel.assign(leaf);
    else
      crel.assign(rel).append(1, '/').append(leaf);
    uint32_t obj = ents[i].second;
    CsSelection sel;
    bool failed = false;
    if (mts[i] == kDirElem) {
      if (select(v, obj, crel, true, &sel, &failed) != 0) {
        if (failed) keep_subtree(cname);
        continue;
      }
      bool ok = false;
      int cfd = ensure_dir(dfd, leaf, cname, v, obj, sel.ver, sel.rule, &ok);
      if (ok) load_dir(cfd, cname, v, sel.ver, crel);
      if (cfd >= 0) close(cfd);
    } else if (mts[i] == kFileElem) {
      if (select(v, obj, crel, false, &sel, &failed) == 0)
        load_file(dfd, leaf, cname, v, obj, sel, &oids[i]);
      else if (failed)
        keep_subtree(cname);
    } else if (mts[i] == kSymlink) {
      load_link(dfd, leaf, cname, v, obj);
    }
  }
}

// Moves a hijacked file aside as NAME.hijacked (.1, .2, ... when taken).
bool Walker::set_aside(int dfd, const std::string& leaf, const std::string& name) {
  std::string to;
  for (int i = 0; i < 1000; i++) {
    std::string cand = leaf + kHijackSuffix + (i ? "." + std::to_string(i) : "");
    struct stat sb;
    if (cand.size() > 255) break;
    if (dfd < 0 || fstatat(dfd, cand.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) {
      to = cand;
      break;
    }
  }
  if (to.empty()) {
    error("no free name to set \"" + name + "\" aside");
    return false;
  }
  note("Renamed hijacked object \"" + name + "\" to \"" + to + "\".");
  n_renamed_++;
  observe("rename-hijacked", name, 0);
  if (preview_) return true;
  if (renameat(dfd, leaf.c_str(), dfd, to.c_str()) != 0) {
    error("cannot rename \"" + name + "\": " + strerror(errno));
    return false;
  }
  return true;
}

// The file is given mode, made executable when the data is.  A name absent
// when looked at gets an unnamed file of its directory, linked in once its
// record is written: no temporary name to make, look up and rename, and a
// kill before the link leaves nothing behind.  A name taken meanwhile, or
// a directory that makes no unnamed file, goes the temporary's way.
bool Walker::write_file(int dfd, const std::string& leaf, const std::string& name, int in,
                        const struct stat& ssb, mode_t mode, int64_t when, bool absent,
                        LoadEntry* e) {
  int64_t size = -1;
  if (ssb.st_mode & 0111) mode |= 0555;
  if (S_ISREG(ssb.st_mode)) size = ssb.st_size;
  // Made with its final mode when the creation mask leaves it whole; a
  // temporary left by a write cut short is removed and made again.
  const bool direct = (mode & ~creation_mask()) == mode;
  const mode_t made = direct ? mode : 0600;
  int out = absent ? os_open_unnamed_at(dfd, ".", O_WRONLY, made) : -1;
  const bool unnamed = out >= 0;
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  if (!unnamed) out = openat(dfd, kLoadTemp, flags, made);
  if (out < 0 && errno == EEXIST && unlinkat(dfd, kLoadTemp, 0) == 0)
    out = openat(dfd, kLoadTemp, flags, made);
  if (out < 0) {
    error("cannot write in the directory of \"" + name + "\": " + strerror(errno));
    close(in);
    return false;
  }
  bool good = true;
  int64_t copied = 0;
  for (;;) {
    // The data's size as its status gave it ends the copy without asking
    // for the end once more.
    if (size > 0 && copied >= size) break;
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) {
      copied += n;
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Not across these file systems: copy through a buffer from where
    // copy_file_range stopped.
    good = os_copy_fd(in, out, nullptr) == 0;
    break;
  }
  struct stat sb;
  if (good && !direct && fchmod(out, mode) != 0) good = false;
  if (good && when >= 0) {
    struct timespec ts[2] = {{when, 0}, {when, 0}};
    good = futimens(out, ts) == 0;
  }
  if (good) good = fstat(out, &sb) == 0;
  int werr = errno;
  close(in);
  if (!unnamed) close(out);
  if (!good) {
    if (unnamed)
      close(out);
    else
      unlinkat(dfd, kLoadTemp, 0);
    error("cannot write \"" + name + "\": " + strerror(werr));
    return false;
  }
  e->size = uint64_t(sb.st_size);
  e->mtime_ns = mtime_ns(sb);
  e->mode = sb.st_mode & 07777;
  if (!record(*e)) {
    if (unnamed)
      close(out);
    else
      unlinkat(dfd, kLoadTemp, 0);
    return false;
  }
  if (unnamed) {
    bool linked = os_link_unnamed_at(out, dfd, leaf.c_str()) == 0;
    werr = errno;
    // Taken since it was looked at: replaced as a loaded name is.
    if (!linked && werr == EEXIST) {
      unlinkat(dfd, kLoadTemp, 0);
      linked = os_link_unnamed_at(out, dfd, kLoadTemp) == 0 &&
               renameat(dfd, kLoadTemp, dfd, leaf.c_str()) == 0;
      werr = errno;
      if (!linked) unlinkat(dfd, kLoadTemp, 0);
    }
    close(out);
    if (!linked) {
      error("cannot put \"" + name + "\" in place: " + strerror(werr));
      return false;
    }
    return true;
  }
  if (renameat(dfd, kLoadTemp, dfd, leaf.c_str()) != 0) {
    werr = errno;
    unlinkat(dfd, kLoadTemp, 0);
    error("cannot put \"" + name + "\" in place: " + strerror(werr));
    return false;
  }
  return true;
}

void Walker::load_file(int dfd, const std::string& leaf, const std::string& name, Vob* v,
                       uint32_t elem, const CsSelection& sel, const tbs_oid_t* elem_oid) {
  const Slot* old = cur_.visit_find(name);
  tick();
  struct stat sb;
  bool exists = dfd >= 0 && fstatat(dfd, leaf.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0;
  bool is_co = cspec_select_is_checkout(cs_, sel);
  LoadEntry e;
  e.kind = 1;
  e.name = name;
  e.rule = sel.rule < 0 ? 0xFFFFFFFFu : uint32_t(sel.rule);
  if (!fill_ids(v, elem, sel.ver, elem_oid, &e)) {
    error("cannot read the identity of \"" + name + "\"");
    return;
  }
  if (exists && S_ISDIR(sb.st_mode)) {
    error("\"" + name + "\" is a view-private directory where a file is to be loaded");
    return;
  }
  if (is_co) {
    // The checkout's file is the user's: adopted as it is, or written
    // from the checked-out version's data when missing.
    if (exists) {
      if (!old || !(old->flags & 1) || memcmp(&old->ver, &e.ver, 16) != 0) {
        e.flags = 1;
        e.size = uint64_t(sb.st_size);
        e.mtime_ns = mtime_ns(sb);
        e.mode = sb.st_mode & 07777;
        if (!preview_) put(name, e);
        note("Loaded checked-out \"" + name + "\" as it is.");
      } else if (old && old->rule != e.rule && !preview_) {
        cur_.change(name, [&](Slot& r, LoadTable&) { r.rule = e.rule; });
      }
      n_same_++;
      return;
    }
  }
  bool hijacked = false;
  if (exists) {
    if (old && old->kind == 1 && !(old->flags & 1))
      hijacked = !stat_matches(*old, sb);
    else if (!old)
      hijacked = true;  // a view-private file where an element is loaded
    if (!hijacked && old && !(old->flags & 1) && memcmp(&old->ver, &e.ver, 16) == 0) {
      // The same version may now be had from another repository (it was
      // relocated under its OIDs): the record names where it is now.
      if (!preview_ && (old->rule != e.rule || memcmp(&old->elem, &e.elem, 16) != 0 ||
                        memcmp(&cur_.replica(*old), &e.replica, 16) != 0))
        cur_.change(name, [&](Slot& r, LoadTable& t) {
          r.rule = e.rule;
          r.replica = t.intern(e.replica);
          r.elem = e.elem;
        });
      if (dump_) note("Unchanged \"" + name + "\".");
      n_same_++;
      return;
    }
  }
  if (hijacked) {
    if (hijack_ == 0) {
      note("Keeping hijacked object \"" + name + "\"" +
           (old ? "" : " (a view-private file where an element is selected)") + ".");
      n_kept_++;
      observe("keep-hijacked", name, 0);
      return;
    }
    if (hijack_ == 1 && !set_aside(dfd, leaf, name)) return;
    if (hijack_ == 2) {
      note("Overwriting hijacked object \"" + name + "\".");
      observe("overwrite-hijacked", name, 0);
    }
  }
  std::string vid = ver_id(v, sel.ver);
  note("Loading \"" + name + "\" (" + vid + ").");
  n_loaded_++;
  observe("load", name, 0);
  if (preview_) return;
  mode_t mode = 0444;
  if (is_co) mode |= 0200;
  int64_t when = -1;
  if (run_.ptime) {
    VobVersions vv;
    vv.vob = v;
    when = vv.created(sel.ver);
  }
  if (is_co) e.flags = 1;
  // The cleartext comes open: its path is walked once.
  int in = -1;
  struct stat ssb;
  int st = vob_ver_open_data(v->h, sel.ver, &in, &ssb);
  if (st != 0 && is_co) {
    uint32_t pred = 0;
    if (vob_ver_get_pred_ver(v->h, sel.ver, &pred) == 0 && pred)
      st = vob_ver_open_data(v->h, pred, &in, &ssb);
  }
  if (st != 0) {
    error("cannot get the data of \"" + name + "\" (" + vid + ")");
    return;
  }
  if (!write_file(dfd, leaf, name, in, ssb, mode, when, !exists, &e)) return;
  put(name, e);
  if (++since_checkpoint_ >= kCheckpointEvery && checkpoint() != 0) error(load_last_error());
}

void Walker::load_link(int dfd, const std::string& leaf, const std::string& name, Vob* v,
                       uint32_t obj) {
  const Slot* it = cur_.visit_find(name);
  char text[4096] = "";
  if (vob_slink_get_text(v->h, obj, sizeof text, text) != 0) {
    error("cannot read the link \"" + name + "\"");
    return;
  }
  struct stat sb;
  bool exists = dfd >= 0 && fstatat(dfd, leaf.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISLNK(sb.st_mode)) {
    char have[4096];
    ssize_t n = readlinkat(dfd, leaf.c_str(), have, sizeof have - 1);
    if (n >= 0 && std::string(have, size_t(n)) == text && it) {
      if (!preview_ && memcmp(&cur_.replica(*it), &v->replica, 16) != 0)
        cur_.change(name, [&](Slot& r, LoadTable& t) { r.replica = t.intern(v->replica); });
      n_same_++;
      return;
    }
  }
  if (exists && !(it && it->kind == 3 && S_ISLNK(sb.st_mode))) {
    // A file loaded here gives way to the link that now has its name (a
    // relocation leaves one); a hijacked one goes as the hijack setting
    // says; anything else is the user's.
    bool loaded = it && it->kind == 1 && !(it->flags & 1) && S_ISREG(sb.st_mode);
    bool hijacked = loaded && !stat_matches(*it, sb);
    if (!loaded || (hijacked && hijack_ == 0)) {
      note("Keeping view-private object \"" + name + "\" where a link is selected.");
      n_kept_++;
      if (hijacked) observe("keep-hijacked", name, 0);
      return;
    }
    if (hijacked && hijack_ == 1 && !set_aside(dfd, leaf, name)) return;
    if (hijacked && hijack_ == 2) {
      note("Overwriting hijacked object \"" + name + "\".");
      observe("overwrite-hijacked", name, 0);
    }
  }
  note("Loading link \"" + name + "\" -> \"" + text + "\".");
  n_loaded_++;
  observe("load", name, 0);
  if (preview_) return;
  LoadEntry e;
  e.kind = 3;
  e.name = name;
  tbs_oid_t o;
  if (vob_obj_get_oid(v->h, obj, &o) == 0) e.elem = o, e.ver = o;
  e.replica = v->replica;
  unlinkat(dfd, kLoadTemp, 0);
  if (symlinkat(text, dfd, kLoadTemp) != 0 ||
      fstatat(dfd, kLoadTemp, &sb, AT_SYMLINK_NOFOLLOW) != 0) {
    error("cannot make the link \"" + name + "\": " + strerror(errno));
    unlinkat(dfd, kLoadTemp, 0);
    return;
  }
  e.size = uint64_t(sb.st_size);
  e.mtime_ns = mtime_ns(sb);
  e.mode = sb.st_mode & 07777;
  if (!record(e) || renameat(dfd, kLoadTemp, dfd, leaf.c_str()) != 0) {
    unlinkat(dfd, kLoadTemp, 0);
    error("cannot put the link \"" + name + "\" in place");
    return;
  }
  put(name, e);
}

// The descriptor of the directory holding name, opened component by
// component without following links.
int Walker::open_dir_of(const std::string& name, std::string* leaf) {
  std::vector<std::string> comps = split(name);
  *leaf = comps.back();
  int fd = dup(root_fd_);
  for (size_t i = 0; i + 1 < comps.size() && fd >= 0; i++) {
    int n = openat(fd, comps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = n;
  }
  return fd;
}

void Walker::unload(const std::string& name) {
  tick();
  const Slot* found = cur_.find(name);
  if (!found) {
    if (!cur_.failed().empty()) error(cur_.failed());
    return;
  }
  const Slot e = *found;
  std::string leaf;
  int dfd = open_dir_of(name, &leaf);
  struct stat sb;
  bool exists = dfd >= 0 && fstatat(dfd, leaf.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists) {
    if (!preview_) cur_.erase(name);
    if (dfd >= 0) close(dfd);
    return;
  }
  if (e.kind == 2) {
    if (!S_ISDIR(sb.st_mode)) {
      if (!preview_) cur_.erase(name);
    } else if (preview_) {
      note("Unloading directory \"" + name + "\".");
    } else if (unlinkat(dfd, leaf.c_str(), AT_REMOVEDIR) == 0) {
      note("Unloaded directory \"" + name + "\".");
      n_unloaded_++;
      observe("unload", name, 0);
      cur_.erase(name);
    } else {
      note("Directory \"" + name + "\" kept: it holds view-private objects.");
      cur_.erase(name);
    }
    close(dfd);
    return;
  }
  if (e.flags & 1) {
    note("Keeping checked-out \"" + name + "\".");
    close(dfd);
    return;
  }
  bool hijacked = !stat_matches(e, sb);
  if (hijacked && hijack_ == 0) {
    note("Keeping hijacked object \"" + name + "\" (now view-private).");
    n_kept_++;
    observe("keep-hijacked", name, 0);
    if (!preview_) cur_.erase(name);
    close(dfd);
    return;
  }
  if (hijacked && hijack_ == 1) {
    if (set_aside(dfd, leaf, name) && !preview_) cur_.erase(name);
    close(dfd);
    return;
  }
  note("Unloaded \"" + name + "\".");
  n_unloaded_++;
  observe("unload", name, 0);
  if (!preview_) {
    if (unlinkat(dfd, leaf.c_str(), 0) != 0)
      error("cannot remove \"" + name + "\": " + strerror(errno));
    else
      cur_.erase(name);
  }
  close(dfd);
}

// The log replaced whole beside its name: what was spilled, then the rest.
int Walker::write_log(const std::string& dir, const std::string& leaf) {
  if (spill_fd_ >= 0 && lseek(spill_fd_, 0, SEEK_SET) != 0) return -1;
  auto fill = [](int fd, void* ctx) {
    Walker* w = static_cast<Walker*>(ctx);
    if (w->spill_fd_ >= 0 && os_copy_fd(w->spill_fd_, fd, nullptr) != 0) return -1;
    return os_write_full(fd, w->log_.data(), w->log_.size());
  };
  return os_replace_file_fill(dir.c_str(), leaf.c_str(), 0644, nullptr, nullptr, fill, this);
}

int Walker::run(const std::string& user, int64_t start) {
  std::string err, spec_text;
  int st = load_spec(ws_, &cs_, &spec_text, &err);
  if (st != 0) return load_fail(st, err);
  // Read straight into the walk's table: the only copy of the state.
  bool as_stored = false, no_journal = false;
  st = ws_read_load_table(ws_, &cur_, &err, &as_stored, &no_journal);
  if (st != 0) return load_fail(st, err);
  root_fd_ = os_open(ws_->root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
  if (root_fd_ < 0) return load_fail(1001, "cannot open \"" + ws_->root + "\": " + strerror(errno));
  // Make the replayed journal the load state before anything moves.  A
  // state file that already is the table, with an empty journal, is not
  // written again, nor is one whose waiting changes are all the table adds:
  // those stay beside it (no other writer while the load lock is held), a
  // reader applies them before the journal as the table did, and they go
  // with the first state written.  The next checkpoint takes the generation
  // it would have had after this one.
  // Either way the storage folder is synced here, so the load's running
  // record is durable before anything in the copy area changes.
  if (!preview_ && (as_stored || no_journal)) {
    skipped_generations_ = 1;
    if (stg_sync_folder(ws_->stg, &err) != 0) return load_fail(1001, err);
  } else if (!preview_ && checkpoint() != 0) {
    return 1001;
  }

  char when[64];
  time_t t = time_t(start);
  struct tm tmv;
  localtime_r(&t, &tmv);
  strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S%z", &tmv);
  note(std::string(preview_ ? "Preview of the update" : "Update") + " of snapshot view \"" +
       ws_->root + "\" started " + when + " by " + user + " (process " + std::to_string(getpid()) +
       ").");
  for (const auto& s : run_.scopes) note("Scope \"" + s + "\".");
  if (run_.observer && run_.observer->begin_session) {
    int stop = 0;
    std::string sid = std::to_string(getpid()) + "." + std::to_string(start);
    st = run_.observer->begin_session(run_.observer->ctx, sid.c_str(), &stop);
    if (st != 0) return load_fail(st, "the observer refused the load");
    if (stop) stop_ = true;
  }

  // What to walk: the load rules, or the scopes they cover and the rules
  // inside the scopes.
  std::vector<std::string> loads = cs_.loads;
  std::sort(loads.begin(), loads.end());
  std::vector<std::string> targets;
  for (const auto& l : loads) {
    bool inner = false;
    for (const auto& o : loads)
      if (o != l && under(l, o)) inner = true;
    if (inner) continue;
    if (run_.scopes.empty()) {
      targets.push_back(l);
      continue;
    }
    for (const auto& s : run_.scopes) {
      if (under(s, l))
        targets.push_back(s);
      else if (under(l, s))
        targets.push_back(l);
    }
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  for (const auto& tg : targets) {
    if (stop_) break;
    process(tg);
  }
  if (!stop_) {
    std::vector<std::string> gone;
    if (!cur_.each([&](std::string_view n, const Slot&, bool visited) {
          if (visited) return;
          std::string name(n);
          if (in_scope(name)) gone.push_back(std::move(name));
        }))
      error(cur_.failed());
    for (auto it = gone.rbegin(); it != gone.rend() && !stop_; ++it) unload(*it);
  }
  int result = 0;
  if (checkpoint(true) != 0) {
    error(load_last_error());
  }
  if (stop_) {
    note("Update stopped.");
    result = load_fail(1067, "the load was stopped");
  } else if (errors_) {
    result = load_fail(1001, std::to_string(errors_) + " objects could not be loaded");
  }
  note(std::string(preview_ ? "Preview done" : "Done") + ": " + std::to_string(n_loaded_) +
       " loaded, " + std::to_string(n_unloaded_) + " unloaded, " + std::to_string(n_same_) +
       " unchanged, " + std::to_string(n_kept_) + " hijacked kept, " + std::to_string(n_renamed_) +
       " renamed, " + std::to_string(errors_) + " errors.");
  if (run_.observer && run_.observer->session_end) {
    int stop = 0;
    run_.observer->session_end(run_.observer->ctx, result, &stop);
  }
  if (!run_.logfile.empty()) {
    std::string p = run_.logfile;
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
    if (leaf.empty() || write_log(dir, leaf) != 0) {
      std::string why = "cannot write the log \"" + p + "\": " + strerror(errno);
      if (result == 0) result = load_fail(1001, why);
    }
  }
  return result;
}

}  // namespace

bool cspec_select_is_checkout(const ConfigSpec& cs, const CsSelection& sel) {
  return sel.rule >= 0 && size_t(sel.rule) < cs.rules.size() &&
         cs.rules[size_t(sel.rule)].sel == SelKind::CheckedOut;
}

int load_run(ws_handle_t* ws, const LoadRun& run, const std::string& user, int64_t start,
             bool* unsettled) {
  Walker w(ws, run);
  int st = w.run(user, start);
  *unsettled = w.unsettled();
  return st;
}

int load_settle(const std::string& stg, std::string* err) {
  const std::string journal = stg + "/load_journal";
  int fd = os_open(journal.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  const bool emptied = fd >= 0 ? ftruncate(fd, 0) == 0 : errno == ENOENT;
  const int why = errno;
  if (fd >= 0) close(fd);
  if (!emptied) {
    if (err) *err = journal + ": " + strerror(why);
    return 1001;
  }
  return load_changes_drop(stg, err);
}

}  // namespace view

// The view's selection for one element at a path, as a load would make it:
// the listing of a directory version asks it of names no load looks at.
extern "C" int view_spec_select_elem(view_handle_t* handle, vob_vob_h_t_struct* vob, uint32_t elem,
                                     const char* path, int is_dir, uint32_t* ver, uint32_t* rule) {
  using namespace view;
  if (ver) *ver = 0;
  if (rule) *rule = 0xFFFFFFFFu;
  if (!handle || !vob || !elem) return VIEW_ST_BAD_ARG;
  std::string text, err;
  int st = stg_read_text(handle->stg, "config_spec", &text, &err);
  if (st == 1002) return VIEW_ST_NO_ENTRY;
  if (st != 0) return st;
  ConfigSpec cs;
  if (cspec_compile(text, read_include, &cs, &err) != 0) return 1001;
  Vob v;
  v.h = vob;
  char tag[1024] = "";
  if (vob_ob_get_tag(vob, 0, sizeof tag, tag) == 0) {
    std::string t = tag;
    size_t slash = t.find_last_of("/\\");
    v.leaf = slash == std::string::npos ? t : t.substr(slash + 1);
  }
  tbs_oid_t o;
  if (vob_ob_get_vob_oid(vob, &o) == 0) memcpy(&v.family, &o, 16);
  VobVersions vv;
  vv.vob = &v;
  vv.elem = elem;
  vv.view_tag = handle->ident.tag.empty() ? nullptr : handle->ident.tag.c_str();
  CsElement e;
  e.vob_uuid = v.family;
  e.vob_tag = v.leaf;
  e.path = path ? path : "";
  e.is_dir = is_dir != 0;
  CsSelection sel;
  st = cspec_select(cs, e, vv, &sel, &err);
  if (st != 0) return st;
  if (ver) *ver = sel.ver;
  if (rule && sel.rule >= 0) *rule = static_cast<uint32_t>(sel.rule);
  return 0;
}
