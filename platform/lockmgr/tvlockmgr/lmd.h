// lmd.h: the lock manager's tables (tasks, shared files, barriers) and the
// policy that answers each request. All of it is owned and changed by the one
// thread of the daemon's poll loop; the server feeds it decoded requests and
// sends whatever it appends to a task's output buffer.
//
// Barriers hold back other tasks from a set of files while one task works on
// them for everyone:
//   recovery    the first opener runs its recovery duty; other openers and
//               lockers of those files wait for its RECDONE or RECFAIL;
//   dead        a task died between TRCOMMIT and TREND: its write locks stay
//               (held by a ghost task) and the next opener or locker of those
//               files is told to recover its log, the others wait;
//   checkpoint  a task asked for a checkpoint: once no task holds a lock on
//               the database's files, the next locker that holds none itself
//               performs it; lockers that hold nothing wait until then.
#pragma once

#include "lockmgr/lm_proto.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

constexpr int LMD_DEFAULT_MAX_FILES = 1000;
constexpr int LMD_MAX_TASKS = 1000;
constexpr int16_t LMD_DEFAULT_TIMEOUT = 10;

struct lmd_file {
  uint64_t ident = 0;                // identifier from the file's page zero
  int16_t id = 0;                    // shared lock-manager file id (index + 1)
  uint32_t change = 0;               // last change on the manager's clock
  uint32_t changer = 0;              // task key of that change, 0 when unknown
  int refs = 0;                      // registrations, barrier and ghost references
  std::map<uint32_t, char> holders;  // task key -> lock letter held
  std::map<uint32_t, char> openers;  // task key -> open mode ('s' or 'x')
};

enum lmd_barrier_kind { LMD_BAR_RECOVERY, LMD_BAR_DEAD, LMD_BAR_CHECKPOINT };

struct lmd_barrier {
  lmd_barrier_kind kind;
  std::set<int16_t> files;  // file ids it covers (each holds a reference)
  uint32_t owner = 0;       // task key doing the work, 0 = none yet
  std::string log;          // dead: the transaction log to recover
  uint32_t ghost = 0;       // dead: key of the ghost holding the locks
};

struct lmd_task {
  uint32_t key = 0;  // unique for the daemon's life
  int16_t slot = 0;  // 0 until greeted, and for ghosts
  int fd = -1;       // -1 for a ghost
  bool greeted = false;
  std::string user;  // user id from the greeting
  uint32_t pid = 0;
  std::map<int16_t, char> opened;  // file id -> open mode
  std::map<int16_t, char> locks;   // file id -> lock letter held
  int16_t timeout = LMD_DEFAULT_TIMEOUT;
  bool in_commit = false;  // between TRCOMMIT and TREND
  std::string log;         // log path of the commit in progress
  // The request waiting for an answer (at most one: the client waits for it).
  bool pending = false;
  lm_request req;
  uint64_t seq = 0;          // arrival order of the pending request
  int64_t deadline_ms = -1;  // monotonic time-out, -1 without limit
  // Connection buffers, kept by the server.
  std::vector<uint8_t> in, out;
  bool closing = false;  // close once out is sent
  int64_t hello_deadline_ms = 0;
};

struct lmd_state {
  int max_files = LMD_DEFAULT_MAX_FILES;
  uint32_t clock = 1;
  uint32_t next_key = 1;
  uint64_t next_seq = 1;
  std::map<uint32_t, std::unique_ptr<lmd_task>> tasks;
  std::map<int16_t, uint32_t> slots;             // live slot -> task key
  std::vector<std::unique_ptr<lmd_file>> files;  // index = id - 1
  std::unordered_map<uint64_t, int16_t> by_ident;
  std::unordered_set<uint64_t> recovered;  // idents whose first-open recovery ran
  std::list<lmd_barrier> barriers;
};

int64_t lmd_now_ms();

// A new connection's task (not yet greeted).
lmd_task* lmd_task_new(lmd_state& st, int fd);
// Handles one decoded request of a task. Returns false when the task broke
// the protocol and its connection must be closed.
bool lmd_handle(lmd_state& st, lmd_task* t, const lm_request& req);
// The connection of a task ended (dropped, closed or refused).
void lmd_task_gone(lmd_state& st, lmd_task* t);
// Refuses pending lock requests whose time-out has passed.
void lmd_expire(lmd_state& st, int64_t now_ms);
// The earliest pending deadline, or -1.
int64_t lmd_next_deadline(const lmd_state& st);
