// dbk_lmc.cpp - the lock-manager client: finding the manager, the connection
// and greeting, registration of a database's files with their recovery
// duties, the lock request with its special replies, and every one-way
// message of the commit and recovery sequences.
//
// The manager publishes its listening address in the shared-memory object
// "lockmgr_<name>" (layout in lockmgr/lm_net.h); the client trusts it only
// when it belongs to root or to the client's own user.  One TCP connection
// per task, TCP_NODELAY, sends with MSG_NOSIGNAL so that a broken connection
// is an error status (-917), never a signal.
//
// Request frame (client to manager; all integers little-endian):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     u32 length: bytes after this field (frame size - 4)
//   4       4     u32 reserved, 0
//   8       4     u32 type: 1 OPEN, 2 CLOSE, 3 LOCK, 4 FREE, 5 TRCOMMIT,
//                 6 TREND, 7 SETTIME, 8 RECDONE, 9 HELLO, 11 RECFAIL,
//                 13 CHECKPOINT
//   12      4     u32 slot of the task (HELLO: the process id)
//   16      ...   body:
//     HELLO     +16 user id, 80 bytes NUL-padded; +96 u32 activity-file id
//               word 0; +100 word 1; +104 u32 activity-file creation time
//     OPEN      +16 i16 n new files; +18 i16 mode letter; +20 n x 8-byte file
//               ids, then room up to all files of the task
//     CLOSE     +16 i16 n; +18 n x i16 manager file ids
//     LOCK      +16 i16 n; +18 n x {i16 file id, i16 letter}; 2 spare
//     FREE      +16 i16 n; +18 n x i16 file ids
//     TRCOMMIT  +16 log path, 1025 bytes NUL-padded; 3 spare (1044 in all)
//     SETTIME   +16 i16 seconds (0..32767, 32767 = no limit); 2 spare
//
// Replies (offsets from the length field):
//   HELLO  +4 u32 type 9; +8 i16 status; +10 i16 slot
//   OPEN   +4 u32 type 1; +8 i16 status; +10 recovery log path (status -5);
//          +1036 i16 duty (0 first-open recovery, 1 activity-file check);
//          +1040 n x i16 manager file id of each announced file
//   LOCK   +4 u32 type 3; +8 i16 status; +12 u32 manager clock; +16 i16 m;
//          +20 m x {i16 file id, 2 spare, u32 last change time}; status -5:
//          the log path at +20
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "dbk_durable.h"
#include "dbk_lock.h"
#include "lockmgr/lm_net.h"

namespace {

constexpr int LMC_GREET_ATTEMPTS = 10;
constexpr int LMC_CONNECT_TRIES = 10;
constexpr int LMC_ADDR_IN_USE_TRIES = 1024;
constexpr int LMC_GREET_WAIT_MS = 10000;

// The active task uses a lock manager and is connected to it: 1; without a
// lock manager: 0 (every send succeeds at once); connection lost: -917.
int lmc__usable(dbk__lk** out) {
  dbk_task_t* t = dbk__cur;
  if (!t->use_lockmgr) return 0;
  dbk__lk* lk = t->lk.get();
  if (!lk || lk->fd < 0) return DBK_ERR_NETERR;
  *out = lk;
  return 1;
}

void lmc__close_socket(dbk__lk* lk) {
  if (lk->fd >= 0) close(lk->fd);
  lk->fd = -1;
}

// Sends a frame the codec built (length already filled).
int lmc__send(dbk__lk* lk, std::vector<uint8_t>& frame) {
  return dbk_lm_send(lk->slot, (int)frame.size(), frame.data());
}

// Receives one reply frame of at most max_body bytes after its length field.
// The manager answers one request with one frame and sends nothing unasked,
// so the frame is read with as few calls as it arrives in; bytes beyond it
// would break the protocol.  A failure leaves the stream out of step, so the
// socket is closed.  Until spin_until (a monotonic time in nanoseconds, 0
// for none) the first bytes are polled for without sleeping.
int lmc__recv_frame(int fd, std::vector<uint8_t>& frame, size_t max_body, int64_t spin_until = 0) {
  frame.resize(4 + max_body);
  size_t have = 0, want = 4;
  while (have < want) {
    int flags = spin_until && have == 0 ? MSG_DONTWAIT : 0;
    ssize_t n = recv(fd, frame.data() + have, frame.size() - have, flags);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && flags && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (lm_now_ns() >= spin_until) spin_until = 0;
      continue;
    }
    if (n < 0) return LM_E_IO;
    if (n == 0) return LM_E_CLOSED;
    have += (size_t)n;
    if (have >= 4 && want == 4) {
      uint32_t body = lm_get_u32(frame.data());
      if (body > max_body) return LM_E_TOO_LONG;
      want = 4 + (size_t)body;
    }
    if (have > want) return LM_E_TOO_LONG;
  }
  frame.resize(want);
  return LM_OK;
}

int lmc__recv(dbk__lk* lk, size_t max_body, std::vector<uint8_t>& frame, int64_t spin_until = 0) {
  int rc = lmc__recv_frame(lk->fd, frame, max_body, spin_until);
  if (rc == LM_OK) return 0;
  if (rc == LM_E_TOO_LONG)
    dbk_log_line(547, 0, "*** tvdbk error %d from recv(): reply longer than %zu bytes", EMSGSIZE,
                 max_body);
  else
    dbk_log_line(547, 0, "*** tvdbk error %d from recv()", rc == LM_E_CLOSED ? 0 : errno);
  lmc__close_socket(lk);
  return dbk__ret(DBK_ERR_NETERR);
}

// A one-way message: 0 without a lock manager, else the send's status.
// In shared mode the end of a commit (LM_TREND) waits for the lock
// bookkeeping that follows it at once, so that both reach the manager in one
// send; the commit is complete on disk before either is sent.  An open's
// LM_RECDONE waits likewise when the task holds it (dbk_set_lm_hold): the
// recovery it reports is complete on disk.
int lmc__simple(uint32_t type) {
  dbk__lk* lk = nullptr;
  int u = lmc__usable(&lk);
  if (u <= 0) return dbk__ret(u);
  lm_encode_simple(type, (uint32_t)lk->slot, lk->frame);
  if ((type == LM_TREND && dbk__cur->open_mode == 1 && lk->tables) ||
      (type == LM_RECDONE && dbk__cur->lm_hold_recdone)) {
    lk->outq.insert(lk->outq.end(), lk->frame.begin(), lk->frame.end());
    return 0;
  }
  return lmc__send(lk, lk->frame);
}

// Network failures come up unreported from the framing; report them here.
int lmc__net(int rc, int msgno) {
  return rc == DBK_ERR_NETERR ? dbk__err(rc, msgno) : dbk__ret(rc);
}

int lmc__reply_type(const std::vector<uint8_t>& frame) {
  return frame.size() >= 8 ? (int)lm_get_u32(frame.data() + 4) : -1;
}

}  // namespace

dbk__lk* dbk__lk_get() {
  dbk_task_t* t = dbk__cur;
  if (!t->lk) {
    try {
      t->lk = std::make_shared<dbk__lk>();
    } catch (...) {
      return nullptr;
    }
  }
  return t->lk.get();
}

// ---- framing ----

int dbk_lm_send(int slot, int length, void* message) {
  dbk__lk* lk = nullptr;
  int u = lmc__usable(&lk);
  if (u <= 0) return dbk__ret(u);
  if (length < (int)LM_HEADER_SIZE || !message) return dbk__err(DBK_ERR_SYSERR, 542);
  uint8_t* m = (uint8_t*)message;
  lm_put_u32(m, (uint32_t)(length - 4));
  lm_put_u32(m + 12, (uint32_t)slot);
  if (!lk->outq.empty()) {
    lk->outq.insert(lk->outq.end(), m, m + length);
    m = lk->outq.data();
    length = (int)lk->outq.size();
  }
  int rc = lm_send_all(lk->fd, m, (size_t)length);
  lk->outq.clear();
  if (rc != LM_OK) {
    dbk_log_line(544, 0, "*** tvdbk error %d from send()", errno);
    return dbk__ret(DBK_ERR_NETERR);
  }
  return 0;
}

int dbk_lm_receive(void* reply, int size) {
  dbk__lk* lk = nullptr;
  int u = lmc__usable(&lk);
  if (u <= 0) return dbk__ret(u ? u : DBK_ERR_NETERR);
  if (!reply || size < 4) return dbk__err(DBK_ERR_SYSERR, 545);
  int rc = lmc__recv(lk, (size_t)size - 4, lk->frame);
  if (rc) return rc;
  memcpy(reply, lk->frame.data(), lk->frame.size());
  return 0;
}

// ---- connection ----

int dbk_lm_connect(const char* lockmgr_name, const char* user_id, int* slot) {
  dbk_task_t* t = dbk__cur;
  if (!t->use_lockmgr) return 0;
  dbk__lk* lk = dbk__lk_get();
  if (!lk) return dbk__err(DBK_ERR_NOMEMORY, 536);
  std::string name = lockmgr_name ? lockmgr_name : "";
  std::string user = user_id ? user_id : "";
  // The greeting's user field holds 79 characters and its NUL; a longer id
  // is refused rather than cut, so that two ids never collide.
  if (user.empty() || user.size() >= LM_USER_ID_SIZE)
    return dbk_report_error(DBK_ERR_USERID, 536, "user id of %zu characters (1 to %zu allowed)",
                            user.size(), LM_USER_ID_SIZE - 1);
  uint8_t addr[LM_ADDR_SIZE];
  int rc = lm_shm_lookup(name, addr);
  if (rc != LM_OK) {
    const char* why = rc == LM_E_NOENT       ? "no such object"
                      : rc == LM_E_UNTRUSTED ? "object belongs to another user"
                      : rc == LM_E_TRUNCATED ? "object shorter than an address"
                      : rc == LM_E_NAME      ? "unusable lock-manager name"
                                             : strerror(errno);
    int code = rc == LM_E_NOENT       ? ENOENT
               : rc == LM_E_UNTRUSTED ? EPERM
               : rc == LM_E_IO        ? errno
                                      : EINVAL;
    dbk_log_line(540, 0, "*** tvdbk error %d from OpenFileMapping() of lockmgr_%s", code,
                 name.c_str());
    return dbk_report_error(DBK_ERR_NOLOCKMGR, 540, "lockmgr_%s: %s", name.c_str(), why);
  }
  uint16_t family = lm_get_u16(addr);
  if (family != LM_FAMILY_IPV4 && family != LM_FAMILY_IPV6) {
    dbk_log_line(671, 0, "Error determining socket family\n");
    return dbk__err(DBK_ERR_NOLOCKMGR, 671);
  }
  // The greeting names the activity file the task opened (zero before that).
  if (t->dur) {
    lk->taf_id[0] = t->dur->taf_ident[0];
    lk->taf_id[1] = t->dur->taf_ident[1];
    lk->taf_time = t->dur->taf_time;
  }
  const char* ipv = getenv("TVANE_IP_VERSION");
  std::vector<uint8_t> hello;
  rc = lm_encode_hello((uint32_t)getpid(), user, lk->taf_id[0], lk->taf_id[1], lk->taf_time, hello);
  if (rc != LM_OK) return dbk__err(DBK_ERR_USERID, 536);

  for (int attempt = 0; attempt < LMC_GREET_ATTEMPTS; attempt++) {
    int fd = -1, tries = 0, in_use = 0;
    while (tries < LMC_CONNECT_TRIES) {
      fd = lm_connect(addr, ipv);
      if (fd >= 0) break;
      if (fd == LM_E_FAMILY) {
        dbk_log_line(670, 0, "Unable to open socket on any interface\n");
        return dbk__err(DBK_ERR_NOLOCKMGR, 670);
      }
      if (errno == EADDRINUSE && in_use++ < LMC_ADDR_IN_USE_TRIES) continue;
      dbk_log_line(543, 0, "*** tvdbk error %d from connect()", errno);
      if (++tries < LMC_CONNECT_TRIES) sleep(1);
    }
    if (fd < 0) return dbk__err(DBK_ERR_NOLOCKMGR, 543);
    lk->fd = fd;
    lk->slot = 0;
    if (lm_send_all(fd, hello.data(), hello.size()) != LM_OK) {
      dbk_log_line(544, 0, "*** tvdbk error %d from send()", errno);
      lmc__close_socket(lk);
      return dbk__err(DBK_ERR_NETERR, 544);
    }
    rc = lm_recv_frame(fd, lk->frame, 8, LMC_GREET_WAIT_MS);
    if (rc == LM_E_TIMEOUT) {
      dbk_log_line(546, 1, "warning: lmsgrcv select timed out.");
      lmc__close_socket(lk);
      continue;
    }
    lm_hello_reply hr;
    if (rc != LM_OK || lk->frame.size() != LM_HELLO_REPLY_SIZE ||
        lmc__reply_type(lk->frame) != (int)LM_HELLO ||
        lm_decode_hello_reply(lk->frame.data(), lk->frame.size(), hr) != LM_OK) {
      if (rc != LM_OK)
        dbk_log_line(547, 0, "*** tvdbk error %d from recv()", rc == LM_E_CLOSED ? 0 : errno);
      lmc__close_socket(lk);
      return dbk__err(DBK_ERR_NETERR, 547);
    }
    if (hr.status == 0) {
      lk->slot = hr.slot;
      if (slot) *slot = hr.slot;
      t->lm_t2 = 10;
      return 0;
    }
    lmc__close_socket(lk);
    if (hr.status == LM_ST_USER_IN_USE) return dbk__err(DBK_ERR_DUPUSERID, 388);
    if (hr.status == LM_ST_REFUSED) return dbk__err(DBK_ERR_LMBUSY, 388);
    return dbk_report_error(DBK_ERR_SYSERR, 388, "greeting refused with status %d", hr.status);
  }
  return dbk__err(DBK_ERR_NETERR, 546);
}

int dbk__lm_flush(void) {
  dbk__lk* lk = nullptr;
  if (lmc__usable(&lk) <= 0 || lk->outq.empty()) return 0;
  int rc = lm_send_all(lk->fd, lk->outq.data(), lk->outq.size());
  lk->outq.clear();
  if (rc != LM_OK) {
    dbk_log_line(544, 0, "*** tvdbk error %d from send()", errno);
    return dbk__ret(DBK_ERR_NETERR);
  }
  return 0;
}

int dbk_lm_disconnect(void) {
  dbk_task_t* t = dbk__cur;
  if (t->use_lockmgr && t->lk) {
    dbk__lm_flush();
    lmc__close_socket(t->lk.get());
  }
  return 0;
}

// ---- messages without a reply ----

int dbk_lm_free(void) {
  dbk__lk* lk = nullptr;
  int u = lmc__usable(&lk);
  if (u <= 0) return dbk__ret(u);
  if (lk->freereq.empty()) return 0;
  lm_encode_free((uint32_t)lk->slot, lk->freereq.data(), (int)lk->freereq.size(), lk->frame);
  return lmc__send(lk, lk->frame);
}

int dbk_lm_close_files(void) {
  dbk__lk* lk = nullptr;
  int u = lmc__usable(&lk);
  if (u <= 0) return dbk__ret(u);
  std::vector<int16_t> ids;
  for (int f = lk->close_first; f < lk->close_end && f < (int)lk->files.size(); f++)
    if (lk->files[f].lmid != 0) ids.push_back(lk->files[f].lmid);
  if (ids.empty()) return 0;
  lm_encode_close((uint32_t)lk->slot, ids.data(), (int)ids.size(), lk->frame);
  return lmc__send(lk, lk->frame);
}

int dbk_lm_trans_commit(const char* log_path) {
  dbk__lk* lk = nullptr;
  int u = lmc__usable(&lk);
  if (u <= 0) return dbk__ret(u);
  if (lm_encode_trcommit((uint32_t)lk->slot, log_path ? log_path : "", lk->frame) != LM_OK)
    return dbk_report_error(DBK_ERR_NAMELEN, 513, "log path longer than %zu", LM_LOG_NAME_SIZE - 1);
  return lmc__send(lk, lk->frame);
}

int dbk_lm_trans_end(void) {
  return lmc__simple(LM_TREND);
}
int dbk_lm_recovery_done(void) {
  return lmc__simple(LM_RECDONE);
}
int dbk_lm_recovery_failed(void) {
  return lmc__simple(LM_RECFAIL);
}
int dbk_lm_checkpoint(void) {
  return lmc__simple(LM_CHECKPOINT);
}

// The 16-bit field takes 0..32767; the manager reads 32767 as no limit, so
// a longer time-out (a year means "forever" to the callers) never wraps
// into a short one.
int dbk_lm_set_timeout(int seconds) {
  dbk__lk* lk = nullptr;
  int u = lmc__usable(&lk);
  if (u <= 0) return dbk__ret(u);
  lm_encode_settime((uint32_t)lk->slot, seconds, lk->frame);
  // The limit matters only to a lock request, so it waits for the next
  // message and reaches the manager in the same send, ahead of it.
  lk->outq.insert(lk->outq.end(), lk->frame.begin(), lk->frame.end());
  return 0;
}

// ---- registration ----

int dbk_lm_open_files(void) {
  dbk_task_t* t = dbk__cur;
  dbk__lk* lk = nullptr;
  int u = lmc__usable(&lk);
  if (u <= 0) return dbk__ret(u ? u : DBK_ERR_NETERR);
  int total = (int)t->files.size();
  int n = total - lk->open_first;
  if (n < 0 || total > LM_MAX_COUNT) return dbk__err(DBK_ERR_SYSERR, 389);
  std::vector<uint64_t> idents;
  try {
    idents.reserve((size_t)n);
  } catch (...) {
    return dbk__err(DBK_ERR_NOMEMORY, 390);
  }
  for (int f = lk->open_first; f < total; f++) {
    uint32_t id[2];
    if (dio_file_id(f, id)) return dbk_report_error(DBK_ERR_NOFILE, 391, "%s", t->files[f].name);
    idents.push_back((uint64_t)id[0] | ((uint64_t)id[1] << 32));
  }
  char mode = t->mode_letter == 'x' ? 'x' : 's';
  lm_encode_open((uint32_t)lk->slot, mode, idents.data(), n, total, lk->frame);
  int rc = lmc__send(lk, lk->frame);
  if (rc) return rc;
  if ((rc = lmc__recv(lk, LM_OPEN_REPLY_FIXED - 2 + 2 * (size_t)total, lk->frame))) return rc;
  if (lmc__reply_type(lk->frame) != (int)LM_OPEN ||
      lm_decode_open_reply(lk->frame.data(), lk->frame.size(), lk->oreply) != LM_OK)
    return dbk__err(DBK_ERR_SYNC, 392);
  return 0;
}

int dbk_lm_lock(void) {
  dbk_task_t* t = dbk__cur;
  dbk__lk* lk = nullptr;
  int u = lmc__usable(&lk);
  if (u <= 0) return dbk__ret(u ? u : DBK_ERR_NETERR);
  lm_encode_lock((uint32_t)lk->slot, lk->req.data(), (int)lk->req.size(), lk->frame);
  // The reply is waited for awake while the last one came within the spin
  // time: an uncontended grant does, one queued behind a holder does not.
  int64_t sent = lm_now_ns();
  int rc = lmc__send(lk, lk->frame);
  if (rc) return rc;
  size_t max_body = LM_LOCK_REPLY_FIXED - 4 + 8 * t->files.size();
  if (max_body < LM_LOCK_REPLY_FIXED - 4 + LM_REPLY_PATH_SIZE + 2)
    max_body = LM_LOCK_REPLY_FIXED - 4 + LM_REPLY_PATH_SIZE + 2;
  rc = lmc__recv(lk, max_body, lk->frame, lk->spin && lm_may_spin() ? sent + LM_SPIN_NS : 0);
  if (rc) return rc;
  lk->spin = lm_now_ns() - sent <= LM_SPIN_NS;
  if (lmc__reply_type(lk->frame) != (int)LM_LOCK ||
      lm_decode_lock_reply(lk->frame.data(), lk->frame.size(), lk->reply) != LM_OK)
    return dbk__err(DBK_ERR_SYNC, 393);
  return 0;
}

// Undoes a registration that failed: the first one drops the connection,
// which releases everything the manager gave this task; a later one releases
// the newly announced files.
static void lmc__register_failed(dbk__lk* lk, bool first) {
  if (first) {
    dbk_lm_disconnect();
    return;
  }
  lk->close_first = lk->open_first;
  lk->close_end = (int)lk->files.size();
  int saved = dbk__cur->status;
  dbk_lm_close_files();
  dbk__cur->status = saved;
}

int dbk_lm_register(int dbn) {
  dbk_task_t* t = dbk__cur;
  if (!t->use_lockmgr) return 0;
  if (dbn < 0 || dbn >= (int)t->dbs.size()) return dbk__err(DBK_ERR_DBN, 394);
  dbk__lk* lk = dbk__lk_get();
  if (!lk) return dbk__err(DBK_ERR_NOMEMORY, 395);
  bool first = !lk->registered;
  int rc;
  if (first) {
    int slot = 0;
    if ((rc = dbk_lm_connect(t->lockmgr_name.c_str(), t->user_id.c_str(), &slot))) return rc;
    t->lm_t2 = 10;
  }
  try {
    lk->files.resize(t->files.size());
  } catch (...) {
    lmc__register_failed(lk, first);
    return dbk__err(DBK_ERR_NOMEMORY, 395);
  }
  lk->open_first = t->dbs[dbn].files.start;
  int n = (int)t->files.size() - lk->open_first;
  for (;;) {
    if ((rc = dbk_lm_open_files())) {
      lmc__register_failed(lk, first);
      return lmc__net(rc, 400);
    }
    const lm_open_reply& r = lk->oreply;
    if (r.status == LM_ST_RECOVER) {
      // A commit died half way: finish it before anyone opens the files.
      // (Recovery ends the process when it cannot finish.)
      std::string path = r.recover_path;
      if ((rc = dbk_recover_named_log(path.c_str())) || (rc = dbk_lm_recovery_done())) {
        lmc__register_failed(lk, first);
        return lmc__net(rc, 501);
      }
      continue;
    }
    if (r.status != 0) {
      lmc__register_failed(lk, first);
      return dbk__ret(DBK_UNAVAILABLE);
    }
    if ((int)r.ids.size() < n) {
      lmc__register_failed(lk, first);
      return dbk_report_error(DBK_ERR_SYNC, 396, "%zu file ids for %d files", r.ids.size(), n);
    }
    break;
  }
  std::vector<int16_t> ids(lk->oreply.ids.begin(), lk->oreply.ids.begin() + n);
  int duty = lk->oreply.duty;
  rc = 0;
  if (duty == LM_DUTY_FIRST_OPEN)
    rc = dbk_recovery_first_open();
  else if (duty == LM_DUTY_CHECK_TAF)
    rc = dbk_recovery_check_taf();
  if (rc) {
    lmc__register_failed(lk, first);
    return dbk__ret(rc);
  }
  for (int i = 0; i < n; i++) {
    bool twice = ids[i] <= 0;
    for (int f = 0; f < lk->open_first && !twice; f++) twice = lk->files[f].lmid == ids[i];
    for (int j = 0; j < i && !twice; j++) twice = ids[j] == ids[i];
    if (twice) {
      lmc__register_failed(lk, first);
      return dbk_report_error(DBK_ERR_DBNOTCLOSED, 397, "%s", t->files[lk->open_first + i].name);
    }
  }
  for (int i = 0; i < n; i++) lk->files[lk->open_first + i].lmid = ids[i];
  lk->registered = true;
  return 0;
}

int dbk_lm_deregister(int dbn) {
  dbk_task_t* t = dbk__cur;
  dbk__lk* lk = t->lk.get();
  if (!lk || !lk->registered) return 0;
  if (dbn >= 0 && dbn < (int)t->dbs.size()) {
    lk->close_first = t->dbs[dbn].files.start;
    lk->close_end = lk->close_first + t->dbs[dbn].files.count;
  } else {
    lk->close_first = 0;
    lk->close_end = (int)lk->files.size();
  }
  int rc = dbk_lm_close_files();
  for (int f = lk->close_first; f < lk->close_end && f < (int)lk->files.size(); f++)
    lk->files[f].lmid = 0;
  if (dbn < 0) {
    dbk_lm_disconnect();
    lk->registered = false;
  }
  return rc;
}

// ---- lock requests ----

int dbk_lock_send_request(void) {
  dbk_task_t* t = dbk__cur;
  dbk__lk* lk = t->lk.get();
  if (!lk || lk->req.empty()) return 0;
  if (lk->req.size() > t->files.size()) return dbk__err(DBK_ERR_SYSERR, 398);
  for (;;) {
    int rc = dbk_lm_lock();
    if (rc) return lmc__net(rc, 399);
    switch (lk->reply.status) {
      case LM_ST_CHECKPOINT:
        if ((rc = dbk_checkpoint_perform())) {
          dbk_lm_recovery_failed();
          return dbk__ret(rc);
        }
        if ((rc = dbk_lm_recovery_done())) return lmc__net(rc, 502);
        continue;
      case LM_ST_RECOVER: {
        std::string path = lk->reply.recover_path;
        if ((rc = dbk_recover_named_log(path.c_str()))) return dbk__ret(rc);
        if ((rc = dbk_lm_recovery_done())) return lmc__net(rc, 501);
        continue;
      }
      case LM_ST_WAIT:
        sleep((unsigned)(t->lm_t1 > 0 ? t->lm_t1 : 1));
        continue;
      default:
        return 0;
    }
  }
}

// ---- public entries ----

int dbk_set_lm_hold(int on, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  task->lm_hold_recdone = on != 0;
  return 0;
}

int dbk_lock_flush(dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  task->lm_hold_recdone = false;
  if (task->dbs.empty() || !task->use_lockmgr) return 0;
  if ((rc = dbk__lm_flush())) return lmc__net(rc, 544);
  return 0;
}

int dbk_lock_set_timeout(int seconds, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (task->dbs.empty()) return dbk__err(DBK_ERR_DBOPEN, 90);
  if (task->open_mode != 1) return 0;
  if ((rc = dbk_lm_set_timeout(seconds))) return lmc__net(rc, 499);
  task->lm_t2 = seconds;
  return 0;
}
