// fuzz_dir.h -- a private temporary directory per input, removed with
// everything in it; harnesses write nowhere else.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzdir {

struct private_dir {
  std::string path;  // with a final '/'
  private_dir() {
    const char* base = getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/tvfuzz_XXXXXX";
    if (!mkdtemp(t.data())) abort();
    path = t + "/";
  }
  ~private_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& leaf) const { return path + leaf; }
};

inline void put_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

}  // namespace fuzzdir
