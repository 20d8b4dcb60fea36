// The outside programs the integration tools start (the login dialog
// tolvdlg, the graphical describe tolvdescribe, the view chooser
// tvsumovint_select_view), as recording stand-ins for tests:
//   TOLVANE_STUB_LOG     a file each run appends its argument vector to:
//                        every element (argv[0] first) followed by a NUL,
//                        then a newline ends the run
//   TOLVANE_STUB_STATUS  the exit status (0 when unset)
//   TOLVANE_STUB_VIEW    tvsumovint_select_view only: the view tag it
//                        writes into the file after "-out" (nothing
//                        written when unset, as when the user chose none)
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#ifndef STUB_NAME
#error STUB_NAME names the program
#endif

namespace {

bool write_all(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("TOLVANE_STUB_LOG")) {
    std::string record;
    for (int i = 0; i < argc; ++i) record.append(argv[i]).push_back('\0');
    record.push_back('\n');
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || !write_all(fd, record)) return 125;
    close(fd);
  }
  if (std::strcmp(STUB_NAME, "tvsumovint_select_view") == 0) {
    const char* view = std::getenv("TOLVANE_STUB_VIEW");
    for (int i = 1; view && i + 1 < argc; ++i) {
      if (std::strcmp(argv[i], "-out") != 0) continue;
      int fd = open(argv[i + 1], O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0 || !write_all(fd, std::string(view) + "\n")) return 125;
      close(fd);
      break;
    }
  }
  const char* status = std::getenv("TOLVANE_STUB_STATUS");
  return status ? std::atoi(status) : 0;
}
