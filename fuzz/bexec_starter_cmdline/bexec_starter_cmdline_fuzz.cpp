// Harness for bexec_starter's command line.  The input is the argument
// vector, the arguments separated by NUL bytes; hosts whose name starts
// with "l" count as this machine.  Whatever it holds, an accepted line runs
// either the named program itself or ssh with the host as an operand after
// "--" and a numeric forward, so no argument becomes an ssh option, and
// the remote shell splits its command line back into exactly the words
// given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bexec_starter_args.h"

namespace {

// The words a POSIX shell makes of a line of single-quoted words; false
// for anything else.
bool shell_words(const std::string& line, std::vector<std::string>* out) {
  size_t i = 0;
  while (i < line.size()) {
    std::string w;
    if (line[i] != '\'') return false;
    while (i < line.size() && line[i] != ' ') {
      if (line[i] == '\'') {
        size_t end = line.find('\'', i + 1);
        if (end == std::string::npos) return false;
        w += line.substr(i + 1, end - i - 1);
        i = end + 1;
      } else if (line[i] == '\\' && i + 1 < line.size()) {
        w += line[i + 1];
        i += 2;
      } else {
        return false;
      }
    }
    out->push_back(w);
    if (i < line.size()) ++i;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"bexec_starter"};
  std::string cur;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += char(data[i]);
    }
  }
  if (!cur.empty()) args.push_back(cur);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> cmd;
  std::string err;
  auto local = [](const char* h) { return h[0] == 'l'; };
  if (bexec_starter_command(int(args.size()), argv.data(), local, &cmd, &err) == 0) {
    if (cmd.empty() || cmd[0].empty()) std::abort();
    if (cmd[0] == "ssh") {
      if (cmd.size() != 8 || cmd[5] != "--" || cmd[6].empty() || cmd[6][0] == '-') std::abort();
      if (cmd[4].find_first_not_of("0123456789:.") != std::string::npos) std::abort();
      std::vector<std::string> words;
      if (!shell_words(cmd[7], &words)) std::abort();
      size_t first = args[2] == "-n" ? 3 : 2;
      if (words != std::vector<std::string>(args.begin() + first, args.end())) std::abort();
    }
  } else if (err.empty()) {
    std::abort();
  }
  return 0;
}
