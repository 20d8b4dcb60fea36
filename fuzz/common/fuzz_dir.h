// fuzz_dir.h -- a private temporary directory, removed with everything in
// it when it goes (per input, or a static one at the process's exit);
// harnesses write nowhere else.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzdir {

struct private_dir {
  std::string path;  // with a final '/'
  explicit private_dir(const char* prefix = "tvfuzz_") {
    const char* base = getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    if (!mkdtemp(t.data())) abort();
    path = t + "/";
  }
  ~private_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  private_dir(const private_dir&) = delete;
  private_dir& operator=(const private_dir&) = delete;
  std::string file(const std::string& leaf) const { return path + leaf; }
  // The path without its final '/'.
  std::string dir() const { return path.substr(0, path.size() - 1); }
};

inline void put_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

}  // namespace fuzzdir
