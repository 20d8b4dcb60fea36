// audit_bench - the drivers of bench/audit.sh, each printing its wall time
// in seconds on the last line.
//
//   audit_bench tva N     N copies of in.txt, each bracketed by
//                         tva_start_audit and tva_stop_audit (no records)
//   audit_bench plain N   the same copies unaudited (run under strace)
//   audit_bench aas N     N reset_variable_definitions round trips through
//                         the audit server; also its peak memory after a
//                         tenth and after all of them ("hwm KB KB")
//   audit_bench socat N   N request and reply messages echoed by socat
//                         over two pipes
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "aas/aarpc.h"
#include "mmake/tva.h"
#include "os/proc.h"
#include "view/view_audit.h"

extern char** environ;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool copy_step(int i) {
  std::string out = "out" + std::to_string(i) + ".txt";
  char* argv[] = {const_cast<char*>("cp"), const_cast<char*>("in.txt"), out.data(), nullptr};
  int st = 1;
  return os_run("/bin/cp", argv, &st) == 0 && st == 0;
}

int copies(int n, bool audited) {
  audit_record_t* a = TVA_AUDIT_HANDLE_NULL;
  if (audited && tva_initialize(&a) != 1) {
    std::fprintf(stderr, "audit_bench: not in a build view\n");
    return 1;
  }
  double t0 = now();
  for (int i = 0; i < n; ++i) {
    std::string name = "out" + std::to_string(i) + ".txt";
    char file[1024] = "";
    uint32_t flags = 0;
    if (audited) {
      if (tva_start_audit(a, name.c_str(), "cp in.txt", "") != 1) return 1;
      view_audit_get_state(nullptr, file, sizeof file, &flags);
    }
    if (!copy_step(i)) return 1;
    if (audited) {
      if (tva_stop_audit(a, 0, 0, "", nullptr, 0) != 1) return 1;
      // Without records the audit's files are the caller's.
      unlink(file);
      unlink((std::string(file) + ".raw").c_str());
    }
  }
  std::printf("%.3f\n", now() - t0);
  if (audited) tva_shutdown(&a);
  return 0;
}

// The peak memory of the audit server, this process's one child.
long server_hwm() {
  std::ifstream kids("/proc/self/task/" + std::to_string(getpid()) + "/children");
  long pid = 0;
  if (!(kids >> pid)) return -1;
  std::ifstream st("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(st, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

int aas(int n) {
  if (aarpc_aac_initialize("audit_bench") != 1) return 1;
  uintptr_t vsh = 0;
  const char* tag = nullptr;
  aarpc_aac_query_context(&vsh, &tag);
  long tenth = 0;
  double t0 = now();
  for (int i = 0; i < n; ++i) {
    if (aarpc_aac_reset_variable_definitions() != 1) return 1;
    if (i + 1 == n / 10) tenth = server_hwm();
  }
  double t = now() - t0;
  long all = server_hwm();
  aarpc_aac_finalize(vsh);
  std::printf("hwm %ld %ld\n%.3f\n", tenth, all, t);
  return 0;
}

int socat(int n) {
  int to[2], from[2];
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, to[0], 0);
  posix_spawn_file_actions_adddup2(&fa, from[1], 1);
  char* argv[] = {const_cast<char*>("socat"), const_cast<char*>("-u"), const_cast<char*>("STDIN"),
                  const_cast<char*>("STDOUT"), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "socat", &fa, nullptr, argv, environ) != 0) return 1;
  posix_spawn_file_actions_destroy(&fa);
  close(to[0]);
  close(from[1]);
  aarpc_reader_t* r = aarpc_reader_new(from[0]);
  char* text = nullptr;
  size_t size = 0;
  const char* req = "<reset_variable_definitions/>";
  double t0 = now();
  for (int i = 0; i < n; ++i) {
    if (!aarpc_write_message(to[1], req) || aarpc_read_message(r, &text, &size, 0, "echo") != 1 ||
        std::strcmp(text, req) != 0)
      return 1;
  }
  double t = now() - t0;
  close(to[1]);
  int st = 0;
  waitpid(pid, &st, 0);
  std::free(text);
  aarpc_reader_free(r);
  close(from[0]);
  std::printf("%.3f\n", t);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: audit_bench tva|plain|aas|socat N\n");
    return 2;
  }
  int n = std::atoi(argv[2]);
  std::string mode = argv[1];
  if (mode == "tva" || mode == "plain") return copies(n, mode == "tva");
  if (mode == "aas") return aas(n);
  if (mode == "socat") return socat(n);
  return 2;
}
