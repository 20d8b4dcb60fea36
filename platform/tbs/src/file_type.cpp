// file_type.cpp - the file-typing rules (the rule files along MAGIC_PATH).
#include "tbs/file_type.h"
#include "tbs/product.h"

#include "ks/wild.h"
#include "os/file.h"
#include "os/watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kNotFound = 1002;
// A rule file larger than this is not read: rules are short texts.
constexpr off_t kMaxRuleFile = 1 << 20;
constexpr size_t kMaxTypes = 256;

// The words of a line, split at the classic locale's white space.  Split by
// hand: a string stream per line brought the stream and locale code of the
// standard library into every command that types a file.
std::vector<std::string> words_of(const std::string& line) {
  constexpr const char* kSpace = " \t\n\v\f\r";
  std::vector<std::string> words;
  size_t at = line.find_first_not_of(kSpace);
  while (at != std::string::npos) {
    size_t end = line.find_first_of(kSpace, at);
    words.push_back(line.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? end : line.find_first_not_of(kSpace, end);
  }
  return words;
}

// Does the rule's test list hold for the file?  False for a malformed list.
bool tests_hold(const std::vector<std::string>& tests, const char* leaf, char kind) {
  if (tests.empty()) return false;
  for (size_t i = 0; i < tests.size(); ++i) {
    const std::string& t = tests[i];
    if (t == "-name") {
      if (++i >= tests.size()) return false;
      char compiled[1024];
      if (wild_compile_pattern(tests[i].c_str(), compiled, sizeof compiled) < 0) return false;
      if (wild_match(compiled, leaf, 0) != 1) return false;
    } else if (t == "-dir") {
      if (kind != 'd') return false;
    } else if (t == "-file") {
      if (kind != 't' && kind != 'b') return false;
    } else if (t == "-text") {
      if (kind != 't') return false;
    } else if (t == "-binary") {
      if (kind != 'b') return false;
    } else if (t != "-any") {
      return false;
    }
  }
  return true;
}

int hand_out(const std::vector<std::string>& names, int max, char*** types, int* count) {
  size_t n = names.size();
  if (max >= 0) n = std::min(n, static_cast<size_t>(max));
  if (n == 0) return kNotFound;
  auto** vec = static_cast<char**>(calloc(n, sizeof(char*)));
  if (!vec) return kNotFound;
  for (size_t i = 0; i < n; ++i) {
    vec[i] = strdup(names[i].c_str());
    if (!vec[i]) {
      tbs_file_type_free(vec, static_cast<int>(i));
      return kNotFound;
    }
  }
  *types = vec;
  *count = static_cast<int>(n);
  return 0;
}

// The candidates of the first rule of `text` that applies: 0 with them, 1
// when none applies.
int first_rule(const std::string& text, const char* leaf, char kind,
               std::vector<std::string>* names) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::vector<std::string> types = words_of(line.substr(0, colon));
    std::vector<std::string> tests = words_of(line.substr(colon + 1));
    if (types.empty() || types.size() > kMaxTypes) continue;
    if (!tests_hold(tests, leaf, kind)) continue;
    *names = types;
    return 0;
  }
  return 1;
}

char kind_of(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return 'b';
  if (S_ISDIR(st.st_mode)) return 'd';
  if (!S_ISREG(st.st_mode)) return 'b';
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 'b';
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n < 0) return 'b';
  return memchr(buf, '\0', static_cast<size_t>(n)) ? 'b' : 't';
}

bool read_rules(const std::string& path, std::string* text) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxRuleFile)
    return false;
  int fd = os_open(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  // What was read stands even if a read fails part way, as it always has.
  text->clear();
  os_read_all(fd, *text);
  close(fd);
  return true;
}

// The rule files of one folder of the search path, in the order they are
// tried: the ones read, with their texts.
struct rule_dir {
  bool stamped = false;
  uint64_t stamp = 0;
  std::vector<std::string> texts;
};

// Watching a folder costs a process about 10 ms at its exit: one that types
// a few files reads the rules each time, one that types many watches.
constexpr unsigned kTypingsBeforeWatch = 64;

std::vector<std::string> read_rule_dir(const std::string& dir, bool* plain) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 6 && n.compare(n.size() - 6, 6, ".magic") == 0) {
        files.push_back(n);
        // A linked rule file may change where the folder's stamp does not see.
        if (e->d_type != DT_REG) *plain = false;
      }
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> texts;
  for (const std::string& f : files) {
    std::string text;
    if (read_rules(dir + "/" + f, &text)) texts.push_back(std::move(text));
  }
  return texts;
}

// The folder's rule texts, read again only when something in the folder
// changed since they were last read (where the folder has a change stamp).
std::vector<std::string> rules_of(const std::string& dir) {
  static std::mutex lock;
  static std::map<std::string, rule_dir> cache;
  static unsigned typings = 0;
  uint64_t stamp = 0;
  bool stamped = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    const bool watch = typings >= kTypingsBeforeWatch || ++typings >= kTypingsBeforeWatch;
    // Taken before the folder is read, so a change meanwhile moves it.
    stamped = watch && dir[0] == '/' && os_watch_stamp(dir.c_str(), &stamp) == 0;
    auto it = cache.find(dir);
    if (stamped && it != cache.end() && it->second.stamped && it->second.stamp == stamp)
      return it->second.texts;
  }
  bool plain = true;
  std::vector<std::string> texts = read_rule_dir(dir, &plain);
  if (stamped && plain) {
    std::lock_guard<std::mutex> hold(lock);
    cache[dir] = rule_dir{true, stamp, texts};
  }
  return texts;
}

}  // namespace

extern "C" {

int tbs_file_type_path(char* buf, size_t size) {
  if (!buf || size == 0) return 1;
  buf[0] = '\0';
  const char* env = getenv("MAGIC_PATH");
  if (env) {
    if (!*env || strlen(env) >= size) return 1;
    memcpy(buf, env, strlen(env) + 1);
    return 0;
  }
  return tbs_product_etc_dir("magic", buf, size);
}

int tbs_file_type_rules(const char* rules, size_t size, const char* leaf, char kind, int max,
                        char*** types, int* count) {
  if (!types || !count || !leaf) return kNotFound;
  *types = nullptr;
  *count = 0;
  std::vector<std::string> names;
  if (!rules || first_rule(std::string(rules, size), leaf, kind, &names) != 0) return kNotFound;
  return hand_out(names, max, types, count);
}

int tbs_file_type(const char* path, int max, char*** types, int* count) {
  if (!types || !count || !path) return kNotFound;
  *types = nullptr;
  *count = 0;
  char search[4096];
  if (tbs_file_type_path(search, sizeof search) != 0) return kNotFound;
  const char* slash = strrchr(path, '/');
  const char* leaf = slash ? slash + 1 : path;
  const char kind = kind_of(path);
  std::string dirs = search;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    for (const std::string& text : rules_of(dir)) {
      std::vector<std::string> names;
      if (first_rule(text, leaf, kind, &names) == 0) return hand_out(names, max, types, count);
    }
  }
  return kNotFound;
}

void tbs_file_type_free(char** types, int count) {
  if (!types) return;
  for (int i = 0; i < count; ++i) free(types[i]);
  free(types);
}

}  // extern "C"
