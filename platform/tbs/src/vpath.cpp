// vpath.cpp - view roots, version-extended pathnames, the file-system
// driver's presence and the comment profile (tbs/vpath.h).
#include "tbs/vpath.h"

#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "os/file.h"

#include "tbs/product.h"

namespace {

int vpath__put(const std::string& text, char* buf, size_t size) {
  if (!buf || text.size() >= size) {
    if (buf && size) buf[0] = '\0';
    return TBS_ST_TOO_SMALL;
  }
  memcpy(buf, text.c_str(), text.size() + 1);
  return 0;
}

// The words of one profile line, comments removed.
std::vector<std::string> vpath__words(std::string_view line) {
  std::vector<std::string> out;
  std::string w;
  for (char c : line) {
    if (c == '#') break;
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

}  // namespace

extern "C" {

int tbs_view_root(char* buf, size_t size, const char* tag) {
  std::string root;
  const char* env = getenv("TOLVANE_VIEW_ROOT");
  if (env && env[0] == '/') {
    root = env;
  } else {
    char home[4096];
    if (tbs_product_home(home, sizeof home) != 0)
      return vpath__put(std::string(size, 'x'), buf, size);
    root = std::string(home) + "/view";
  }
  if (tag && *tag) root += (tag[0] == '/' ? "" : "/") + std::string(tag);
  return vpath__put(root, buf, size);
}

int tbs_kfs_ws_flags(void) {
  return TBS_KFS_ABSENT;
}

int tbs_version_ext_pname(char* buf, size_t size, const char* pname, const char* ext) {
  if (!pname) return 1072;
  // A name already inside a version-extended namespace ("d@@/main/3/f.c",
  // "f.c@@") takes the branch path and version directly: a second mark
  // names nothing.
  const char* mark = strstr(pname, TBS_VER_EXT_MARK);
  const char after = mark ? mark[strlen(TBS_VER_EXT_MARK)] : '\0';
  if (mark && ext && ext[0] == '/' && (after == '/' || after == '\0'))
    return vpath__put(std::string(pname) + ext, buf, size);
  return vpath__put(std::string(pname) + TBS_VER_EXT_MARK + (ext ? ext : ""), buf, size);
}

char* tbs_strip_ver_ext_chars(char* path) {
  if (!path) return path;
  char* w = path;
  for (const char* r = path; *r;) {
    if (r[0] == '@' && r[1] == '@' && (r[2] == '/' || r[2] == '\0')) {
      r += 2;
      continue;
    }
    *w++ = *r++;
  }
  *w = '\0';
  return path;
}

int tbs_pname_contains_version_suffix(const char* pname) {
  return pname && strstr(pname, TBS_VER_EXT_MARK) != nullptr;
}

int tbs_profile_check_text(const char* text, size_t len, const char* command,
                           const char* const* words, int nwords, int* value) {
  if (!command || !words || !value || nwords < 0 || (!text && len)) return 1072;
  *value = -1;
  int own = -1, every = -1;
  bool own_seen = false;
  // Line by line, without the standard streams: a command asks this on
  // every run, and their locale costs it more than the read.
  for (std::string_view line : os_text_lines(std::string_view(text ? text : "", len))) {
    std::vector<std::string> w = vpath__words(line);
    if (w.size() < 2) continue;
    bool mine = w[0] == command;
    if (!mine && w[0] != "*") continue;
    int found = -1;
    for (size_t i = 1; i < w.size() && found < 0; i++)
      for (int k = 0; k < nwords; k++)
        if (words[k] && w[i] == words[k]) {
          found = k;
          break;
        }
    if (mine) {
      own_seen = true;
      if (own < 0) own = found;
    } else if (every < 0) {
      every = found;
    }
  }
  *value = own_seen ? own : every;
  return 0;
}

int tbs_multi_check_profile(const char* command, const char* const* words, int nwords, int* value) {
  if (!command || !words || !value) return 1072;
  *value = -1;
  std::string path;
  const char* env = getenv("TOLVANE_PROFILE");
  if (env && *env) {
    path = env;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) return 0;
    path = std::string(home) + "/.tolvane_profile";
  }
  // A profile that cannot be read is no profile.
  int fd = os_open(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return 0;
  std::string text;
  const bool read = os_read_all(fd, text) == 0;
  close(fd);
  if (!read) return 0;
  return tbs_profile_check_text(text.data(), text.size(), command, words, nwords, value);
}

}  // extern "C"
