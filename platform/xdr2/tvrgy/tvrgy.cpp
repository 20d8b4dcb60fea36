// tvrgy - shows and edits the registry store of this host.
//
//   tvrgy dump CLASS                  every entry of a class, field by field
//   tvrgy add CLASS FILE|-            adds the entries of a fixture: one entry
//                                     per line, tab-separated field=value pairs
//                                     as in the class files ("#" lines skipped)
//   tvrgy remove CLASS FIELD TEXT [REGION]
//                                     removes the entries whose field equals TEXT
//   tvrgy passwd                      sets the tag-registry password, read from
//                                     standard input (without echo on a terminal)
//   tvrgy serve                       starts the registry service, tvrgyd (from
//                                     this program's folder), in the background
//                                     as the calling user, and waits until it
//                                     answers
//   tvrgy status                      tells whether the service is up: its pid,
//                                     its socket (exit status 1 when it is not)
//
// CLASS is a number (0 1 2 3 4 7 8) or a file name of the store (view_object,
// view_tag, vob_object, vob_tag, region, site, stgloc).  Exit status 0 when
// everything succeeded, 1 when a registry call failed, 2 for a usage error.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "rgy_file.h"
#include "rgy_service.h"
#include "rgy_store.h"
#include "tbs/product.h"
#include "tvrgy_cmdline.h"
#include "xdr2/rgy.h"

namespace {

int fail(const char* what, int32_t st) {
  fprintf(stderr, "tvrgy: %s: %s", what, rgy_status_text(st));
  if (*rgy_last_error()) fprintf(stderr, " (%s)", rgy_last_error());
  fputc('\n', stderr);
  return 1;
}

int32_t print_field(int32_t field, const char* text, void*) {
  // The escaped form keeps one field on one line.
  rgy_entry_s e;
  std::string why;
  rgy::entry_set(&e, field, text, &why);
  std::string line = rgy::format_entry(e);
  printf("  %2d %-14s %s\n", field, rgy_field_name(field), line.substr(line.find('=') + 1).c_str());
  return 0;
}

int dump(int32_t cls) {
  rgy_cursor_t cursor = 0;
  rgy_entry_t batch[50];
  int32_t n = 0, number = 0;
  int32_t st;
  do {
    st = rgy_get_entry(cls, nullptr, nullptr, &cursor, 50, batch, &n);
    if (st) break;
    for (int32_t i = 0; i < n; i++) {
      printf("entry %d\n", ++number);
      rgy_entry_walk(batch[i], print_field, nullptr);
      rgy_delete_entry(&batch[i]);
    }
  } while (cursor != 0);
  rgy_close_cursor(&cursor);
  if (st) return fail("dump", st);
  printf("%d %s entr%s\n", number, rgy::class_info(cls)->file, number == 1 ? "y" : "ies");
  return 0;
}

int add(int32_t cls, const char* file) {
  std::stringstream text;
  if (strcmp(file, "-") == 0) {
    text << std::cin.rdbuf();
  } else {
    std::ifstream in(file);
    if (!in) {
      fprintf(stderr, "tvrgy: cannot read %s\n", file);
      return 1;
    }
    text << in.rdbuf();
  }
  uint64_t gen;
  std::vector<rgy_entry_s> entries;
  std::string why;
  if (rgy::parse_class(cls, "generation=0\n" + text.str(), &gen, &entries, &why) != 0) {
    // The fixture's lines are one after the added first line.
    size_t at = why.find("line ");
    if (at != std::string::npos) {
      long line = strtol(why.c_str() + at + 5, nullptr, 10) - 1;
      why = "line " + std::to_string(line) + why.substr(why.find(':'));
    }
    fprintf(stderr, "tvrgy: %s: %s\n", file, why.c_str());
    return 1;
  }
  int rc = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    int32_t st = rgy_add_entry(cls, &entries[i]);
    if (st) rc = fail(("entry " + std::to_string(i + 1)).c_str(), st);
  }
  if (rc == 0) printf("added %zu entr%s\n", entries.size(), entries.size() == 1 ? "y" : "ies");
  return rc;
}

int remove(int32_t cls, int32_t field, const char* text, const char* region) {
  int32_t st = rgy_remove_by_string(cls, nullptr, region, field, text);
  if (st) return fail("remove", st);
  printf("removed\n");
  return 0;
}

// One line of standard input, without echo when it is a terminal.
bool read_secret(const char* prompt, std::string* out) {
  const bool tty = isatty(STDIN_FILENO);
  struct termios old, quiet;
  if (tty) {
    fputs(prompt, stderr);
    tcgetattr(STDIN_FILENO, &old);
    quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  bool ok = static_cast<bool>(std::getline(std::cin, *out));
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    fputc('\n', stderr);
  }
  if (!out->empty() && out->back() == '\r') out->pop_back();
  return ok;
}

int passwd() {
  std::string first, again;
  if (!read_secret("New registry password: ", &first)) {
    fprintf(stderr, "tvrgy: no password given\n");
    return 1;
  }
  if (isatty(STDIN_FILENO)) {
    if (!read_secret("Again: ", &again) || again != first) {
      fprintf(stderr, "tvrgy: the passwords differ; nothing changed\n");
      return 1;
    }
  }
  int32_t st = rgy_set_tag_password(first.c_str());
  std::fill(first.begin(), first.end(), '\0');
  std::fill(again.begin(), again.end(), '\0');
  if (st) return fail("passwd", st);
  printf("registry password set\n");
  return 0;
}

int status() {
  rgy::ServiceStatus s;
  int32_t st = rgy::service_status(&s);
  if (st) {
    printf("tvrgyd is not running (%s)\n", rgy_last_error());
    return 1;
  }
  printf("tvrgyd is running: pid %d, user %d, socket %s, %d connection%s\n", s.pid, s.uid,
         s.socket.c_str(), s.connections, s.connections == 1 ? "" : "s");
  return 0;
}

// The folder of this program: tvrgyd is installed beside it.
std::string own_folder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

int serve() {
  rgy::ServiceStatus s;
  if (rgy::service_status(&s) == 0) {
    printf("tvrgyd is already running: pid %d, socket %s\n", s.pid, s.socket.c_str());
    return 0;
  }
  rgy::service_disconnect();
  const std::string daemon = own_folder() + "/tvrgyd";
  char log[4096];
  if (access(daemon.c_str(), X_OK) != 0 ||
      tbs_product_log_dir("tvrgyd.log", log, sizeof log) != 0) {
    fprintf(stderr, "tvrgy: cannot find %s\n", daemon.c_str());
    return 1;
  }
  std::string log_dir(log);
  log_dir.resize(log_dir.rfind('/'));
  rgy::make_dirs(log_dir);
  pid_t pid = fork();
  if (pid < 0) {
    perror("tvrgy: fork");
    return 1;
  }
  if (pid == 0) {
    // Its own session, out of this terminal's reach; its messages go to the log.
    setsid();
    int in = open("/dev/null", O_RDWR | O_CLOEXEC);
    int out = open(log, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (in < 0 || dup2(in, 0) < 0 || dup2(in, 1) < 0 || dup2(out < 0 ? in : out, 2) < 0) _exit(2);
    char* argv[] = {const_cast<char*>(daemon.c_str()), nullptr};
    execv(daemon.c_str(), argv);
    _exit(2);
  }
  // Up when it answers; given up when it ends first.
  for (int i = 0; i < 1000; i++) {
    int wst = 0;
    if (waitpid(pid, &wst, WNOHANG) == pid) {
      fprintf(stderr, "tvrgy: tvrgyd did not start (see %s)\n", log);
      return 1;
    }
    if (rgy::service_status(&s) == 0) {
      printf("tvrgyd started: pid %d, socket %s\n", s.pid, s.socket.c_str());
      rgy::service_disconnect();
      return 0;
    }
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  kill(pid, SIGTERM);
  fprintf(stderr, "tvrgy: tvrgyd did not answer within 10 s (see %s)\n", log);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tvrgy_command cmd;
  if (int rc = tvrgy_parse_command(argc, argv, &cmd)) return rc;
  switch (cmd.op) {
    case TVRGY_DUMP:
      return dump(cmd.cls);
    case TVRGY_ADD:
      return add(cmd.cls, cmd.file.c_str());
    case TVRGY_REMOVE:
      return remove(cmd.cls, cmd.field, cmd.text.c_str(),
                    cmd.has_region ? cmd.region.c_str() : nullptr);
    case TVRGY_PASSWD:
      return passwd();
    case TVRGY_SERVE:
      return serve();
    case TVRGY_STATUS:
      return status();
  }
  return 2;
}
