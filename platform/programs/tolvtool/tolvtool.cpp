// tolvtool - the command-line tool: runs one command given as its
// arguments, or, started without one, reads command lines from standard
// input (a prompt when it is a terminal) until end of input or "quit".
//
// Exit status: 0 when the last command succeeded, 1 for status 1033
// ("not all" / "different"), 2 for any other failure.
#include "cmd/cmdsyn.h"

#include "ks/imsg.h"
#include "ks/stg.h"
#include "os/dl.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The repositories the commands opened are closed before the exit. The
// repository library is loaded with the first command that needs it, as a
// library the command libraries need; a run that loaded it not (help,
// usage, an unknown word) has none open. Its close is looked up through a
// command library's handle: the loader keeps that library's search list,
// where a handle of the repository library itself would have one built.
void tolvtool__close_repositories() {
  if (os_dl_loaded("libvob.so").empty()) return;
  for (const char* lib : {"libcmd.so", "libsumcmd.so"}) {
    for (const std::string& path : os_dl_loaded(lib)) {
      void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
      if (!h) continue;
      void* fn = dlsym(h, "vob_ob_close_all");
      if (fn) reinterpret_cast<void (*)()>(fn)();
      dlclose(h);
      if (fn) return;
    }
  }
  // Loaded some other way: through its own handle.
  void* vob = dlopen("libvob.so", RTLD_LAZY | RTLD_NOLOAD);
  if (!vob) return;
  if (void* fn = dlsym(vob, "vob_ob_close_all")) reinterpret_cast<void (*)()>(fn)();
  dlclose(vob);
}

int tolvtool__exit_status(int status) {
  if (status == 0) return 0;
  return status == 1033 ? 1 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  imsg_set_app_name("tolvtool");
  if (argc > 1) {
    stg_area_t area = stg_create_area(0);
    int rc = cmdsyn_execv(argc, argv, area);
    stg_free_area(area);
    std::fflush(nullptr);
    tolvtool__close_repositories();
    return tolvtool__exit_status(rc);
  }
  bool prompt = isatty(STDIN_FILENO) != 0;
  int rc = 0;
  // Lines are read through stdio, not the C++ streams: a program that never
  // names them does not build them (and their locale) at every start.
  char* line = nullptr;
  size_t cap = 0;
  for (;;) {
    if (prompt) {
      std::fputs("tolvtool> ", stdout);
      std::fflush(stdout);
    }
    ssize_t len = getline(&line, &cap, stdin);
    if (len < 0) break;
    if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
    stg_area_t area = stg_create_area(0);
    rc = cmdsyn_exec(line, area);
    stg_free_area(area);
    std::fflush(nullptr);
  }
  std::free(line);
  if (prompt) std::fputc('\n', stdout);
  tolvtool__close_repositories();
  return tolvtool__exit_status(rc);
}
