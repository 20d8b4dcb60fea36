// lm_test_client.h: drives a real tvlockmgr from tests: starts and stops the
// daemon, and speaks the protocol as a kernel task would.
#pragma once

#include "lockmgr/lm_proto.h"
#include "testing/support.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A daemon started from TOLVANE_BIN under a unique name, ready once its
// published address answers; stopped when the object goes.
class LmDaemon {
 public:
  // extra: further arguments, e.g. {"-f", "2"}.
  explicit LmDaemon(std::vector<std::string> extra = {}, std::string name = "");
  ~LmDaemon();
  bool started() const { return ready_; }
  const std::string& name() const { return name_; }
  pid_t pid() const { return proc_ ? proc_->pid() : -1; }
  // Sends the signal and waits; returns the exit status (128 + 9 when it had
  // to be killed, -1 when it was not running).
  int stop(int sig = 15 /* SIGTERM */);
  // Unique name for this process and call.
  static std::string unique_name(const char* tag);
  // Runs the daemon to its end with the given arguments; returns its exit status.
  static int run_to_end(const std::vector<std::string>& args, int timeout_ms);

 private:
  std::string name_;
  std::optional<tv_testing::Background> proc_;
  bool ready_ = false;
};

class LmClient {
 public:
  ~LmClient();
  // Connects to the named manager and greets it; returns the hello status
  // or a negative LM_E_* error.
  int hello(const std::string& lm_name, const std::string& user, uint32_t pid = 4242);
  int16_t slot() const { return slot_; }
  int fd() const { return fd_; }
  // Connects without greeting.
  int connect_only(const std::string& lm_name);

  int open(char mode, const std::vector<uint64_t>& idents, lm_open_reply& reply,
           int timeout_ms = 5000);
  // Waits for the reply of an OPEN whose wait timed out (the manager held it).
  int open_wait(lm_open_reply& reply, int timeout_ms);
  int lock(const std::vector<lm_lock_pair>& pairs, lm_lock_reply& reply, int timeout_ms = 5000);
  // Sends a LOCK and returns without waiting for the reply.
  int lock_send(const std::vector<lm_lock_pair>& pairs);
  int lock_wait(lm_lock_reply& reply, int timeout_ms);
  int free_files(const std::vector<int16_t>& ids);
  int close_files(const std::vector<int16_t>& ids);
  int trcommit(const std::string& log);
  int settime(long long seconds);
  int simple(uint32_t type);
  int send_raw(const std::vector<uint8_t>& bytes);
  int recv_frame(std::vector<uint8_t>& frame, int timeout_ms);
  // True when the manager closes the connection within the time.
  bool closed_by_peer(int timeout_ms);
  // Waits until the manager has read every byte sent so far: a request sent
  // without waiting for its reply is then queued or answered, and whatever
  // another connection sends next comes after it.
  bool wait_read_by_peer(int timeout_ms = 10000);
  void drop();
  // Drops the connection and waits until the manager has closed its end,
  // which it does as it lets the task go.
  bool drop_and_wait(int timeout_ms = 10000);

 private:
  bool ends(sockaddr_storage& local, sockaddr_storage& peer) const;

  int fd_ = -1;
  int16_t slot_ = 0;
};
