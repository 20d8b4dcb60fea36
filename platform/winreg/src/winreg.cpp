// winreg.cpp - the current-user registry file: parse, query, change, rewrite.

#include "winreg/winreg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "os/file.h"
#include "os/replace.h"

struct winreg__key {
  std::string path;  // key path below the root, parts joined by '\'
};

namespace {

const char kMagic[] = "TOLVANE-REGISTRY 1";

struct Value {
  std::string name;  // as first written
  DWORD type = REG_NONE;
  std::string data;
};

struct Key {
  std::string path;                     // as first created
  std::map<std::string, Value> values;  // by lower-case name
};

// Every key by lower-case path; "" is the root itself.
struct Store {
  std::map<std::string, Key> keys;
  bool damaged = false;  // the file exists but could not be read
  bool exists = false;
};

std::string lower(const std::string& s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Joins the non-empty parts of a backslash path, so "a\\b\" names "a\b".
std::string canonical(const std::string& base, const char* sub) {
  std::string out = base;
  std::string part;
  auto flush = [&] {
    if (part.empty()) return;
    if (!out.empty()) out += '\\';
    out += part;
    part.clear();
  };
  for (const char* p = sub ? sub : ""; *p; ++p) {
    if (*p == '\\')
      flush();
    else
      part += *p;
  }
  flush();
  return out;
}

std::string user_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/tolvane";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.config/tolvane";
  // Without HOME the account's home directory, never a shared folder.
  const struct passwd* pw = getpwuid(getuid());
  return std::string(pw && pw->pw_dir ? pw->pw_dir : "/nonexistent") + "/.config/tolvane";
}

const char kFileName[] = "user-registry";

std::string user_file() {
  return user_dir() + "/" + kFileName;
}

std::string escape(const std::string& s) {
  if (s.empty()) return "%";
  std::string out;
  char hex[4];
  for (unsigned char c : s) {
    if (c < 0x21 || c > 0x7e || c == '%') {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescape(const std::string& s, std::string& out) {
  out.clear();
  if (s == "%") return true;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    int hi = hexval(s[i + 1]), lo = hexval(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool unhex(const std::string& s, std::string& out) {
  out.clear();
  if (s == "-") return true;
  if (s.size() % 2) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = hexval(s[i]), lo = hexval(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  size_t i = 0;
  while (i < line.size()) {
    size_t j = line.find(' ', i);
    if (j == std::string::npos) j = line.size();
    f.push_back(line.substr(i, j - i));
    i = j + 1;
  }
  return f;
}

// Parses the whole text; false (and the store left empty) on any fault.
bool parse(const std::string& text, Store& st) {
  st.keys.clear();
  size_t pos = 0;
  bool first = true;
  Key* cur = nullptr;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return false;  // torn last line
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (first) {
      if (line != kMagic) return false;
      first = false;
      continue;
    }
    std::vector<std::string> f = fields(line);
    if (f.size() == 2 && f[0] == "K") {
      std::string path;
      if (!unescape(f[1], path)) return false;
      path = canonical("", path.c_str());
      Key& k = st.keys[lower(path)];
      if (k.path.empty()) k.path = path;
      cur = &k;
    } else if (f.size() == 4 && f[0] == "V" && cur) {
      Value v;
      char* end = nullptr;
      errno = 0;
      unsigned long t = std::strtoul(f[2].c_str(), &end, 10);
      if (f[2].empty() || *end || errno || t > 0xFFFFFFFFul) return false;
      if (!unescape(f[1], v.name) || !unhex(f[3], v.data)) return false;
      v.type = static_cast<DWORD>(t);
      cur->values[lower(v.name)] = v;
    } else {
      st.keys.clear();
      return false;
    }
  }
  if (first && !text.empty()) return false;
  return true;
}

std::string format(const Store& st) {
  std::string out = std::string(kMagic) + "\n";
  static const char digits[] = "0123456789abcdef";
  for (const auto& [lp, k] : st.keys) {
    out += "K " + escape(k.path) + "\n";
    for (const auto& [ln, v] : k.values) {
      out += "V " + escape(v.name) + " " + std::to_string(v.type) + " ";
      if (v.data.empty()) out += "-";
      for (unsigned char c : v.data) {
        out += digits[c >> 4];
        out += digits[c & 15];
      }
      out += "\n";
    }
  }
  return out;
}

void load(Store& st) {
  st = Store{};
  int fd = os_open(user_file().c_str(), O_RDONLY, 0);
  if (fd < 0) return;
  st.exists = true;
  std::string text;
  if (os_read_all(fd, text) != 0) st.damaged = true;
  close(fd);
  if (!st.damaged && !parse(text, st)) st.damaged = true;
  if (st.damaged) st.keys.clear();
}

bool save(const Store& st) {
  const std::string dir = user_dir();
  const std::string file = user_file();
  if (st.damaged) std::rename(file.c_str(), (file + ".damaged").c_str());
  const std::string text = format(st);
  return os_replace_file(dir.c_str(), kFileName, text.data(), text.size(), 0600, nullptr,
                         nullptr) == 0;
}

// Holds the exclusive lock of one read-change-write cycle.  Only a lock
// actually granted lets the cycle write; a signal merely restarts the wait.
class WriteLock {
 public:
  WriteLock() {
    const std::string dir = user_dir();
    if (os_make_dirs(dir.c_str(), 0700, nullptr, 0) != 0) return;
    const std::string path = user_file() + ".lock";
    do fd_ = os_lock_file(path.c_str(), 0600, 1);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0) os_remove_stale_tmp(dir.c_str(), kFileName);
  }
  ~WriteLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool base_path(HKEY key, std::string& path) {
  if (key == HKEY_CURRENT_USER) {
    path.clear();
    return true;
  }
  const uintptr_t v = reinterpret_cast<uintptr_t>(key);
  if (!key || (v >= 0x80000000u && v <= 0x800000FFu))
    return false;  // another predefined root: not kept here yet
  path = key->path;
  return true;
}

HKEY new_handle(const std::string& path) {
  auto* k = new (std::nothrow) winreg__key;
  if (k) k->path = path;
  return k;
}

}  // namespace

extern "C" {

const char* winreg_user_file(void) {
  static thread_local std::string s;
  s = user_file();
  return s.c_str();
}

LONG RegCreateKeyExA(HKEY root, const char* sub_key, DWORD, char*, DWORD, DWORD, void*,
                     HKEY* result, DWORD* disposition) {
  std::string base;
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!base_path(root, base)) return ERROR_INVALID_HANDLE;
  const std::string path = canonical(base, sub_key);
  WriteLock lock;
  if (!lock.ok()) return ERROR_ACCESS_DENIED;
  Store st;
  load(st);
  bool created = false;
  // Every missing ancestor becomes a key of its own.
  std::string partial;
  size_t i = 0;
  while (!path.empty() && i <= path.size()) {
    size_t j = path.find('\\', i);
    if (j == std::string::npos) j = path.size();
    partial = path.substr(0, j);
    Key& k = st.keys[lower(partial)];
    if (k.path.empty()) {
      k.path = partial;
      created = true;
    }
    i = j + 1;
  }
  if (created && !save(st)) return ERROR_ACCESS_DENIED;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = new_handle(path);
  return *result ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegOpenKeyExA(HKEY root, const char* sub_key, DWORD, DWORD, HKEY* result) {
  std::string base;
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!base_path(root, base)) return ERROR_INVALID_HANDLE;
  const std::string path = canonical(base, sub_key);
  if (!path.empty()) {
    Store st;
    load(st);
    if (!st.keys.count(lower(path))) return ERROR_FILE_NOT_FOUND;
  }
  *result = new_handle(path);
  return *result ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegCloseKey(HKEY key) {
  if (!key || key == HKEY_CURRENT_USER) return key ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const uint8_t* data,
                    DWORD size) {
  std::string path;
  if (!base_path(key, path)) return ERROR_INVALID_HANDLE;
  if (size && !data) return ERROR_INVALID_PARAMETER;
  WriteLock lock;
  if (!lock.ok()) return ERROR_ACCESS_DENIED;
  Store st;
  load(st);
  Key& k = st.keys[lower(path)];
  const bool new_key = k.path.empty();
  if (new_key) k.path = path;
  Value v;
  v.name = name ? name : "";
  v.type = type;
  v.data.assign(reinterpret_cast<const char*>(data), size);
  // Programs store every setting on each save: a value already held as
  // given leaves the file alone instead of rewriting and syncing it again.
  auto held = k.values.find(lower(v.name));
  if (!st.damaged && !new_key && held != k.values.end() && held->second.name == v.name &&
      held->second.type == v.type && held->second.data == v.data)
    return ERROR_SUCCESS;
  k.values[lower(v.name)] = v;
  return save(st) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, uint8_t* data, DWORD* size) {
  std::string path;
  if (!base_path(key, path)) return ERROR_INVALID_HANDLE;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Store st;
  load(st);
  auto k = st.keys.find(lower(path));
  if (k == st.keys.end()) return ERROR_FILE_NOT_FOUND;
  auto v = k->second.values.find(lower(name ? name : ""));
  if (v == k->second.values.end()) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->second.type;
  const DWORD need = static_cast<DWORD>(v->second.data.size());
  LONG rc = ERROR_SUCCESS;
  if (data) {
    if (*size < need)
      rc = ERROR_MORE_DATA;
    else
      std::memcpy(data, v->second.data.data(), need);
  }
  if (size) *size = need;
  return rc;
}

LONG RegDeleteValueA(HKEY key, const char* name) {
  std::string path;
  if (!base_path(key, path)) return ERROR_INVALID_HANDLE;
  WriteLock lock;
  if (!lock.ok()) return ERROR_ACCESS_DENIED;
  Store st;
  load(st);
  auto k = st.keys.find(lower(path));
  if (k == st.keys.end() || !k->second.values.erase(lower(name ? name : "")))
    return ERROR_FILE_NOT_FOUND;
  return save(st) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegDeleteKeyA(HKEY root, const char* sub_key) {
  std::string base;
  if (!base_path(root, base)) return ERROR_INVALID_HANDLE;
  const std::string path = lower(canonical(base, sub_key));
  if (path.empty()) return ERROR_ACCESS_DENIED;  // the root stays
  WriteLock lock;
  if (!lock.ok()) return ERROR_ACCESS_DENIED;
  Store st;
  load(st);
  if (!st.keys.erase(path)) return ERROR_FILE_NOT_FOUND;
  const std::string below = path + "\\";
  for (auto it = st.keys.lower_bound(below);
       it != st.keys.end() && it->first.compare(0, below.size(), below) == 0;)
    it = st.keys.erase(it);
  return save(st) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // extern "C"
