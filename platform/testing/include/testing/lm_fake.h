// lm_fake.h: a scripted stand-in for the lock manager, for wire tests of its
// clients. It listens on loopback, publishes itself under a lock-manager name
// like the real daemon, records the exact bytes of every frame a client
// sends, and answers each request that awaits a reply (LM_HELLO, LM_OPEN,
// LM_LOCK) with the next step of its script. Nothing is checked or decided:
// the test says what comes back.
#pragma once

#include <sys/socket.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LmFake {
 public:
  struct Received {
    int conn;                    // connection index, from 0 in accept order
    std::vector<uint8_t> bytes;  // the whole frame, length field included
  };

  // family: AF_INET6 or AF_INET; 0 follows TVANE_IP_VERSION like the daemon.
  explicit LmFake(std::string name, int family = 0);
  ~LmFake();
  LmFake(const LmFake&) = delete;
  LmFake& operator=(const LmFake&) = delete;

  // Listens and publishes; LM_OK or an LM_E_* error.
  int start();
  // Stops serving, closes every connection and removes the address object.
  void stop();

  // Script steps, taken in order by requests that await a reply. With the
  // script empty such a request closes its connection.
  void reply(std::vector<uint8_t> frame);
  // The frame's first `first` bytes, then after pause_ms the rest.
  void reply_split(std::vector<uint8_t> frame, size_t first, int pause_ms);
  void silence();           // send nothing: the client's wait runs out
  void close_connection();  // close the requesting connection

  std::vector<Received> received() const;
  // Waits until at least count frames have arrived.
  bool wait_for(size_t count, int timeout_ms) const;
  int connections() const;
  const std::string& name() const { return name_; }

 private:
  struct Step {
    enum Kind { Reply, Silence, Close } kind;
    std::vector<uint8_t> bytes;
    size_t first = 0;  // bytes sent before the pause
    int pause_ms = 0;
  };
  struct Conn {
    int fd;
    int index;
    std::vector<uint8_t> in;
  };
  void run();
  bool on_frame(Conn& c, std::vector<uint8_t> frame);

  std::string name_;
  int family_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  bool published_ = false;
  std::thread thread_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<Step> script_;
  std::vector<Received> received_;
  int conn_count_ = 0;
};
