// The starter's command line.  The host name reaches ssh as an operand
// after "--" and must not begin with "-"; the forwarded port must be a
// port number, so nothing from the line can become an ssh option.
#include "bexec_starter_args.h"

#include <cstdlib>
#include <cstring>

namespace {

// ssh hands its command operands to the remote login shell as one line:
// each argument is single-quoted so that it arrives as one word, blanks
// and shell characters included.
std::string remote_word(const char* a) {
  std::string w = "'";
  for (const char* p = a; *p; ++p) {
    if (*p == '\'')
      w += "'\\''";
    else
      w += *p;
  }
  return w + "'";
}

}  // namespace

int bexec_starter_command(int argc, char** argv, bool (*is_local)(const char* host),
                          std::vector<std::string>* cmd, std::string* err) {
  cmd->clear();
  if (argc < 3 || !argv[1] || !argv[2]) {
    *err = "usage: bexec_starter <host> [-n] <bexec> [args...]";
    return 2;
  }
  const char* host = argv[1];
  if (host[0] == '-' || host[0] == 0) {
    *err = std::string("the host name \"") + host + "\" is refused.";
    return 2;
  }
  int i = 2;
  if (std::strcmp(argv[i], "-n") == 0) ++i;
  if (i >= argc || argv[i][0] == 0) {
    *err = "usage: bexec_starter <host> [-n] <bexec> [args...]";
    return 2;
  }
  if (!is_local(host)) {
    const char* port = nullptr;
    for (int k = i; k + 1 < argc; ++k)
      if (std::strcmp(argv[k], "-port") == 0) port = argv[k + 1];
    char* end = nullptr;
    long p = port ? std::strtol(port, &end, 10) : 0;
    if (!port || !*port || *end || p < 1 || p > 65535) {
      *err = "no usable -port to forward.";
      return 2;
    }
    std::string ps = std::to_string(p);
    *cmd = {"ssh", "-o", "BatchMode=yes", "-R", ps + ":127.0.0.1:" + ps, "--", host};
    std::string line;
    for (int k = i; k < argc; ++k) line += (k > i ? " " : "") + remote_word(argv[k]);
    cmd->push_back(line);
    return 0;
  }
  for (int k = i; k < argc; ++k) cmd->push_back(argv[k]);
  return 0;
}
