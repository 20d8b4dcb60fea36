// The running edition, from the environment or the product's settings.
#include "tbs/edition.h"
#include "tbs/log.h"
#include "tbs/product.h"

#include "edition_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace tbs {

std::string edition_word(const char* text, size_t n) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  size_t i = 0;
  while (i < n && space(text[i])) i++;
  std::string word;
  while (i < n && !space(text[i]) && word.size() < 63) word += text[i++];
  return word.substr(0, word.find('\0'));
}

}  // namespace tbs

namespace {

// The edition file's word, read again only when the file changed: a
// listing asks the edition once per command it lists.
struct edition_cache {
  std::mutex mu;
  bool valid = false;
  std::string path;
  struct stat st {};
  std::string word;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::string tbs__edition_word() {
  if (const char* env = std::getenv(TBS_EDITION_ENV)) return env;
  char path[4096];
  if (tbs_product_etc_dir(TBS_EDITION_FILE, path, sizeof path) != 0) return "";
  struct stat st {};
  if (stat(path, &st) != 0) return "";
  static edition_cache cache;
  std::lock_guard<std::mutex> lock(cache.mu);
  if (cache.valid && cache.path == path && same_file(cache.st, st)) return cache.word;
  FILE* f = std::fopen(path, "r");
  if (!f) return "";
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  cache.valid = true;
  cache.path = path;
  cache.st = st;
  cache.word = tbs::edition_word(text.data(), text.size());
  return cache.word;
}

}  // namespace

extern "C" int tbs_product_is_eltv(int* is_eltv) {
  std::string word = tbs__edition_word();
  if (word.empty() || word == "full") {
    if (is_eltv) *is_eltv = 0;
    return 0;
  }
  if (word == "eltv") {
    if (is_eltv) *is_eltv = 1;
    return 0;
  }
  imsg_print(IMSG_ERROR, nullptr, -1,
             "Unknown product edition \"%s\" (expected \"full\" or \"eltv\")\n", word.c_str());
  return TBS_ST_ERROR;
}

extern "C" int tbs_product_is_eltv_client(int* is_client) {
  int eltv = 0;
  if (int st = tbs_product_is_eltv(&eltv)) return st;
  if (is_client) *is_client = eltv;
  return 0;
}

extern "C" int tbs_product_comp_test(int component) {
  // Each component is known by the program that serves it.
  const char* program = nullptr;
  switch (component) {
    case TBS_COMP_LOCATION_BROKER:
      program = "tvbrkd";
      break;
    default:
      return 1;
  }
  char path[4096];
  if (tbs_product_tool_dir(program, path, sizeof path) != 0) return 1;
  return access(path, X_OK) == 0 ? 0 : 1;
}
