// Wildcard expansion of command lines and file names: pattern items are
// replaced by the sorted names they match, everything else is kept byte for
// byte; "%" patterns and lexical absolute paths.
#include "ks/wild.h"
#include "ks/stg.h"

#include <glob.h>
#include <string_view>
#include <cerrno>
#include <unistd.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One item of the line: its span in the line, its text with quotes
// removed, and whether it holds an unquoted wildcard.
struct wild_item {
  size_t begin, end;
  std::string text;  // quotes removed; wildcard characters that were quoted are escaped
  bool pattern = false;
};

bool wild__split(const char* line, std::vector<wild_item>& out) {
  const char* p = line;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (;;) {
    while (blank(*p)) ++p;
    if (!*p) return true;
    wild_item it;
    it.begin = static_cast<size_t>(p - line);
    while (*p && !blank(*p)) {
      if (*p == '"' || *p == '\'') {
        char q = *p++;
        while (*p && *p != q) {
          if (q == '"' && *p == '\\' && p[1]) ++p;
          if (std::strchr("*?[]\\", *p)) it.text += '\\';
          it.text += *p++;
        }
        if (*p != q) return false;
        ++p;
      } else if (*p == '\\' && p[1]) {
        it.text += '\\';
        it.text += p[1];
        p += 2;
      } else {
        if (*p == '*' || *p == '?' || *p == '[') it.pattern = true;
        it.text += *p++;
      }
    }
    it.end = static_cast<size_t>(p - line);
    out.push_back(std::move(it));
  }
}

std::string wild__quote(const std::string& name) {
  if (name.find_first_of(" \t\n\r'\"\\") == std::string::npos && !name.empty()) return name;
  if (name.find('\'') == std::string::npos) return "'" + name + "'";
  std::string q = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

}  // namespace

extern "C" {

int wild_has_wildcard(const char* text) {
  if (!text) return 0;
  std::vector<wild_item> items;
  if (!wild__split(text, items)) return 0;
  for (const auto& it : items)
    if (it.pattern) return 1;
  return 0;
}

int wild_glob(const char* line, const char* dir, char** out) {
  if (out) *out = nullptr;
  if (!line || !out) return WILD_ERROR;
  std::vector<wild_item> items;
  if (!wild__split(line, items)) return WILD_ERROR;
  bool any = false;
  for (const auto& it : items) any = any || it.pattern;
  if (!any) return WILD_OK;

  std::string prefix;
  if (dir && *dir && std::strcmp(dir, ".") != 0) {
    prefix = dir;
    if (prefix.back() != '/') prefix += '/';
  }
  std::string result;
  size_t at = 0;
  for (const auto& it : items) {
    result.append(line + at, it.begin - at);
    at = it.end;
    if (!it.pattern) {
      result.append(line + it.begin, it.end - it.begin);
      continue;
    }
    // A relative pattern is matched under dir; the names keep the form typed.
    std::string pat = (it.text[0] == '/' || prefix.empty()) ? it.text : prefix + it.text;
    glob_t g;
    std::memset(&g, 0, sizeof g);
    int rc = glob(pat.c_str(), 0, nullptr, &g);
    if (rc == GLOB_NOMATCH) {
      globfree(&g);
      return WILD_NO_MATCH;
    }
    if (rc != 0) {
      globfree(&g);
      return WILD_ERROR;
    }
    for (size_t k = 0; k < g.gl_pathc; ++k) {
      std::string name = g.gl_pathv[k];
      if (!prefix.empty() && it.text[0] != '/' && name.compare(0, prefix.size(), prefix) == 0)
        name.erase(0, prefix.size());
      if (k) result += ' ';
      result += wild__quote(name);
    }
    globfree(&g);
  }
  result.append(line + at);
  char* copy = stg_strdup(result.c_str());
  if (!copy) return WILD_ERROR;
  *out = copy;
  return WILD_OK;
}

int fileutl_patt_match(const char* pattern, const char* name) {
  const char* pct = std::strchr(pattern, '%');
  if (!pct) return std::strcmp(pattern, name) == 0;
  size_t pre = static_cast<size_t>(pct - pattern), suf = std::strlen(pct + 1),
         n = std::strlen(name);
  if (n < pre + suf) return 0;
  return std::strncmp(name, pattern, pre) == 0 && std::strcmp(name + n - suf, pct + 1) == 0;
}

const char* fileutl_patt_list_matched_cell(list_handle_t patterns, const char* name) {
  for (size_t i = 0; i < list_count(patterns); ++i) {
    const char* p = static_cast<const char*>(list_nth(patterns, i));
    if (p && fileutl_patt_match(p, name)) return p;
  }
  return nullptr;
}

int fileutl_patt_list_match(list_handle_t patterns, const char* name) {
  return fileutl_patt_list_matched_cell(patterns, name) != nullptr;
}

int fileutl_abspn(const char* path, char* buf, size_t size) {
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  std::string full;
  if (path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return -1;
    full = cwd;
    full += '/';
  }
  full += path;
  // Components are folded in place: "." dropped, ".." removes the last.
  std::string out;
  size_t i = 0;
  while (i < full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string_view c(full.data() + i, j - i);
    if (c == "..") {
      size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos ? 0 : cut);
    } else if (!c.empty() && c != ".") {
      out.push_back('/');
      out.append(c.data(), c.size());
    }
    i = j + 1;
  }
  if (out.empty()) out.push_back('/');
  if (out.size() + 1 > size) {
    errno = ERANGE;
    return -1;
  }
  std::memcpy(buf, out.c_str(), out.size() + 1);
  return 0;
}

}  // extern "C"
