// An argument vector from a harness's input: items separated by NUL bytes,
// the first one the program's name.
#ifndef FUZZ_ARGV_H
#define FUZZ_ARGV_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct fuzz_argv {
  std::vector<std::string> args{1};
  std::vector<char*> argv;  // args' items, then a null

  fuzz_argv(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; i++) {
      if (data[i] == '\0')
        args.emplace_back();
      else
        args.back() += static_cast<char>(data[i]);
    }
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
  }
};

#endif  // FUZZ_ARGV_H
