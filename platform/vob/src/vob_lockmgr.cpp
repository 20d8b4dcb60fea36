// vob_lockmgr.cpp - the lock manager behind shared opens.  A user never
// starts it by hand: when none answers under the name in force, the library
// starts the product's tvlockmgr for this user (its name derived from the
// user and the product home, its process id kept under the product home's
// var/ folder) and waits until it answers.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "lockmgr/lm_net.h"
#include "lockmgr/lm_proto.h"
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

// Starts the daemon in its own session through an intermediate child, so
// that it is nobody's zombie; its pid goes to the pid file.
bool start(const std::string& name) {
  std::string prog = program(), pidf = pid_file(name);
  if (prog.empty() || pidf.empty()) return false;
  std::string var = pidf.substr(0, pidf.rfind('/'));
  mkdir(var.c_str(), 0700);
  pid_t mid = fork();
  if (mid < 0) return false;
  if (mid == 0) {
    setsid();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(prog.c_str()), const_cast<char*>("-name"), const_cast<char*>(name.c_str()),
                    nullptr};
    pid_t daemon = 0;
    if (posix_spawn(&daemon, prog.c_str(), &fa, nullptr, argv, environ) != 0) _exit(1);
    std::string tmp = pidf + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (f) {
      fprintf(f, "%d\n", static_cast<int>(daemon));
      fclose(f);
      rename(tmp.c_str(), pidf.c_str());
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(mid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  for (int i = 0; i < 500; i++) {
    if (answers(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

int vob__ensure_lockmgr() {
  const char* set = std::getenv("LOCKMGR");
  std::string name = set && *set ? set : own_name();
  if (answers(name)) {
    if (!set || !*set) setenv("LOCKMGR", name.c_str(), 1);
    return 0;
  }
  // A name given by the environment that does not answer is not ours to start.
  if (set && *set) return VOB_ST_FAIL;
  if (!start(name)) {
    vob__log(("could not start the lock manager " + name).c_str());
    return VOB_ST_FAIL;
  }
  setenv("LOCKMGR", name.c_str(), 1);
  return 0;
}

extern "C" int vob_ob_stop_lockmgr(void) {
  std::string name = own_name(), pidf = pid_file(name);
  std::ifstream in(pidf);
  int pid = 0;
  if (!(in >> pid) || pid <= 0) return VOB_ST_NOT_FOUND;
  // Only the daemon this library started, still running under that name.
  std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
  std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
  if (line.find("tvlockmgr") == std::string::npos || line.find(name) == std::string::npos) {
    unlink(pidf.c_str());
    return VOB_ST_NOT_FOUND;
  }
  if (kill(pid, SIGTERM) != 0) return VOB_ST_FAIL;
  for (int i = 0; i < 500 && kill(pid, 0) == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  unlink(pidf.c_str());
  return 0;
}
