// vob_lockmgr.cpp - the lock manager behind shared opens.  A user never
// starts it by hand: when none answers under the name in force, the library
// starts the product's tvlockmgr for this user (its name derived from the
// user and the product home, its process id kept by the daemon itself under
// the product home's var/ folder) and waits until it answers.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "lockmgr/lm_net.h"
#include "lockmgr/lm_proto.h"
#include "ks/imsg.h"
#include "os/file.h"
#include "os/replace.h"
#include "tbs/product.h"
#include "vob_int.h"

extern char** environ;

namespace {

std::string home() {
  char buf[4096] = "";
  tbs_product_home(buf, sizeof buf);
  return buf;
}

// This user's lock manager name for this product home.
std::string own_name() {
  uint32_t hash = 2166136261u;
  for (unsigned char c : home()) hash = (hash ^ c) * 16777619u;
  char name[64];
  snprintf(name, sizeof name, "tvlm_%u_%08x", static_cast<unsigned>(geteuid()), hash);
  return name;
}

std::string pid_file(const std::string& name) {
  char buf[4096];
  if (tbs_product_var_dir(("lockmgr_" + name + ".pid").c_str(), buf, sizeof buf) != 0) return "";
  return buf;
}

bool answers(const std::string& name) {
  uint8_t addr[LM_ADDR_SIZE];
  if (lm_shm_lookup(name, addr) != LM_OK) return false;
  int fd = lm_connect(addr, std::getenv("TVANE_IP_VERSION"));
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The daemon beside the programs of this installation: bin/ next to the
// library's own lib/ folder, else the product's tool folder.
std::string program() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&answers), &info) && info.dli_fname) {
    std::string lib = info.dli_fname;
    size_t slash = lib.rfind('/');
    if (slash != std::string::npos) {
      std::string p = lib.substr(0, slash) + "/../bin/tvlockmgr";
      if (access(p.c_str(), X_OK) == 0) return p;
    }
  }
  char buf[4096];
  if (tbs_product_tool_dir("tvlockmgr", buf, sizeof buf) == 0 && access(buf, X_OK) == 0) return buf;
  return "";
}

// Reads the process id a pid file holds; 0 when there is none.
pid_t read_pid(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  return in >> pid && pid > 0 && pid <= INT32_MAX ? pid_t(pid) : 0;
}

// A process that has ended but not been reaped yet counts as gone.
bool alive(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  // Plain reads: a process that ends while its file is read makes the read
  // fail, which a stream would turn into an exception.
  std::string text;
  int fd = os_open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY, 0);
  if (fd < 0) return errno != ENOENT && errno != ESRCH;
  if (os_read_all(fd, text, 4096) != 0) text.clear();
  close(fd);
  size_t paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return !text.empty();
  return text[paren + 2] != 'Z' && text[paren + 2] != 'X';
}

// Starters of one name take turns on "<pid file>.lock", so that only one of
// them starts a daemon; the daemon writes its own pid file once the name is
// its own (one that loses the name to another never writes it).
class start_lock {
 public:
  explicit start_lock(const std::string& pidf)
      : fd_(os_lock_file((pidf + ".lock").c_str(), 0600, 1)) {}
  ~start_lock() {
    if (fd_ >= 0) close(fd_);
  }
  start_lock(const start_lock&) = delete;
  start_lock& operator=(const start_lock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Starts the daemon in its own session through an intermediate child, so
// that it is nobody's zombie, and waits until it answers with its pid file
// written.
bool start(const std::string& name) {
  std::string prog = program(), pidf = pid_file(name);
  if (prog.empty() || pidf.empty()) return false;
  std::string var = pidf.substr(0, pidf.rfind('/'));
  mkdir(var.c_str(), 0700);
  start_lock lock(pidf);
  if (!lock.held()) return false;
  // Another starter may have finished while this one waited for the lock.
  if (answers(name)) return true;
  unlink(pidf.c_str());
  pid_t mid = fork();
  if (mid < 0) return false;
  if (mid == 0) {
    setsid();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(prog.c_str()), const_cast<char*>("-name"),
                    const_cast<char*>(name.c_str()), const_cast<char*>("-pidfile"),
                    const_cast<char*>(pidf.c_str()), nullptr};
    pid_t daemon = 0;
    _exit(posix_spawn(&daemon, prog.c_str(), &fa, nullptr, argv, environ) == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(mid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  for (int i = 0; i < 500; i++) {
    if (answers(name) && read_pid(pidf) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return answers(name);
}

}  // namespace

int vob__ensure_lockmgr() {
  const char* set = std::getenv("LOCKMGR");
  // A name given by the environment (or set by an earlier call) is not ours
  // to start: the open's own connection to it tells whether it answers, so
  // no connection is made just to ask.
  if (set && *set) return 0;
  std::string name = own_name();
  if (answers(name)) {
    setenv("LOCKMGR", name.c_str(), 1);
    return 0;
  }
  if (!start(name)) {
    vob__log(("could not start the lock manager " + name).c_str());
    return VOB_ST_FAIL;
  }
  setenv("LOCKMGR", name.c_str(), 1);
  return 0;
}

extern "C" int vob_ob_stop_lockmgr(void) {
  std::string name = own_name(), pidf = pid_file(name);
  if (pidf.empty()) return VOB_ST_FAIL;
  // A start in progress finishes first, so its daemon is the one found.
  start_lock lock(pidf);
  if (!lock.held()) return VOB_ST_FAIL;
  pid_t pid = read_pid(pidf);
  // Only the process that holds the socket published under this user's name
  // is stopped; a pid file naming any other process is never acted on.
  if (pid <= 0 || lm_pid_serves(name, pid) != 1) {
    if (answers(name)) {
      if (pid > 0)
        imsg_print(
            IMSG_ERROR, nullptr, -1,
            "The lock manager \"%s\" is not process %d, which \"%s\" names; it was not stopped.\n",
            name.c_str(), static_cast<int>(pid), pidf.c_str());
      else
        imsg_print(IMSG_ERROR, nullptr, -1,
                   "The lock manager \"%s\" has no pid file \"%s\"; it was not stopped.\n",
                   name.c_str(), pidf.c_str());
      return VOB_ST_FAIL;
    }
    unlink(pidf.c_str());
    return VOB_ST_NOT_FOUND;
  }
  if (kill(pid, SIGTERM) != 0) return VOB_ST_FAIL;
  for (int i = 0; i < 1000 && alive(pid); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (alive(pid)) {
    imsg_print(IMSG_ERROR, nullptr, -1, "The lock manager \"%s\" (process %d) did not stop.\n",
               name.c_str(), static_cast<int>(pid));
    return VOB_ST_FAIL;
  }
  return 0;
}
