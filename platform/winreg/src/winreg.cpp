// winreg.cpp - the registry files (current user, local machine): parse,
// query, change, rewrite.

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
#include "tbs/product.h"

// Which file a key lives in.
enum Hive { HIVE_USER = 0, HIVE_MACHINE = 1 };

struct winreg__key {
  int hive;          // HIVE_USER or HIVE_MACHINE
  std::string path;  // key path below the hive's root, parts joined by '\'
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
const char kMachineFileName[] = "registry";

std::string user_file() {
  return user_dir() + "/" + kFileName;
}

// The product home's etc folder, where the machine part lives.
std::string machine_dir() {
  char buf[4096];
  if (tbs_product_etc_dir(nullptr, buf, sizeof buf) != 0) return "";
  return buf;
}

std::string hive_dir(int hive) {
  return hive == HIVE_MACHINE ? machine_dir() : user_dir();
}

const char* hive_name(int hive) {
  return hive == HIVE_MACHINE ? kMachineFileName : kFileName;
}

std::string hive_file(int hive) {
  const std::string dir = hive_dir(hive);
  return dir.empty() ? "" : dir + "/" + hive_name(hive);
}

// The machine part names the libraries in-process classes load from, so
// only root or the product's owner (the owner of the home's etc folder)
// may write it, and it is read only when one of them owns it and nobody
// else can write it.
bool machine_owner(uid_t uid) {
  struct stat st;
  const std::string dir = machine_dir();
  if (uid == 0) return true;
  return !dir.empty() && ::stat(dir.c_str(), &st) == 0 && st.st_uid == uid;
}

bool trusted_machine_file(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
  return st.st_uid == 0 || machine_owner(st.st_uid);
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

void load(int hive, Store& st) {
  st = Store{};
  const std::string file = hive_file(hive);
  if (file.empty()) return;
  int fd = os_open(file.c_str(), O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return;
  if (hive == HIVE_MACHINE && !trusted_machine_file(fd)) {
    close(fd);
    return;  // reads as empty; never moved aside, it is not ours to touch
  }
  st.exists = true;
  std::string text;
  if (os_read_all(fd, text) != 0) st.damaged = true;
  close(fd);
  if (!st.damaged && !parse(text, st)) st.damaged = true;
  if (st.damaged) st.keys.clear();
}

bool save(int hive, const Store& st) {
  const std::string dir = hive_dir(hive);
  const std::string file = hive_file(hive);
  if (dir.empty()) return false;
  if (st.damaged) std::rename(file.c_str(), (file + ".damaged").c_str());
  const std::string text = format(st);
  // The machine part is read by every user, written only by its owner.
  const mode_t mode = hive == HIVE_MACHINE ? 0644 : 0600;
  return os_replace_file(dir.c_str(), hive_name(hive), text.data(), text.size(), mode, nullptr,
                         nullptr) == 0;
}

// Holds the exclusive lock of one read-change-write cycle.  Only a lock
// actually granted lets the cycle write; a signal merely restarts the wait.
class WriteLock {
 public:
  explicit WriteLock(int hive) {
    const std::string dir = hive_dir(hive);
    if (dir.empty()) return;
    if (hive == HIVE_MACHINE) {
      // Never made here: the product's installation owns the folder.
      if (!machine_owner(geteuid())) return;
    } else if (os_make_dirs(dir.c_str(), 0700, nullptr, 0) != 0) {
      return;
    }
    const std::string path = hive_file(hive) + ".lock";
    do fd_ = os_lock_file(path.c_str(), 0600, 1);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0) os_remove_stale_tmp(dir.c_str(), hive_name(hive));
  }
  ~WriteLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

const char kClassesPath[] = "Software\\Classes";

bool base_path(HKEY key, int& hive, std::string& path) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
    hive = key == HKEY_CURRENT_USER ? HIVE_USER : HIVE_MACHINE;
    path.clear();
    return true;
  }
  if (key == HKEY_CLASSES_ROOT) {
    hive = HIVE_MACHINE;
    path = kClassesPath;
    return true;
  }
  const uintptr_t v = reinterpret_cast<uintptr_t>(key);
  if (!key || (v >= 0x80000000u && v <= 0x800000FFu))
    return false;  // another predefined root: not kept here
  hive = key->hive;
  path = key->path;
  return true;
}

HKEY new_handle(int hive, const std::string& path) {
  auto* k = new (std::nothrow) winreg__key;
  if (k) {
    k->hive = hive;
    k->path = path;
  }
  return k;
}

bool predefined(HKEY key) {
  return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT;
}

// Makes the key and every missing ancestor; true when one was made.
bool make_key(Store& st, const std::string& path) {
  bool created = false;
  size_t i = 0;
  while (!path.empty() && i <= path.size()) {
    size_t j = path.find('\\', i);
    if (j == std::string::npos) j = path.size();
    const std::string partial = path.substr(0, j);
    Key& k = st.keys[lower(partial)];
    if (k.path.empty()) {
      k.path = partial;
      created = true;
    }
    i = j + 1;
  }
  return created;
}

// Sets the values on a loaded store's key; false when nothing changed.
bool put_values(Store& st, const std::string& path, DWORD count, const WINREG_VALUE* values) {
  Key& k = st.keys[lower(path)];
  bool changed = k.path.empty();
  if (changed) k.path = path;
  for (DWORD i = 0; i < count; ++i) {
    Value v;
    v.name = values[i].name ? values[i].name : "";
    v.type = values[i].type;
    v.data.assign(reinterpret_cast<const char*>(values[i].data), values[i].size);
    // Programs store every setting on each save: a value already held as
    // given leaves the file alone instead of rewriting and syncing it again.
    auto held = k.values.find(lower(v.name));
    if (held != k.values.end() && held->second.name == v.name && held->second.type == v.type &&
        held->second.data == v.data)
      continue;
    k.values[lower(v.name)] = v;
    changed = true;
  }
  return changed || st.damaged;
}

}  // namespace

extern "C" {

const char* winreg_user_file(void) {
  static thread_local std::string s;
  s = user_file();
  return s.c_str();
}

const char* winreg_machine_file(void) {
  static thread_local std::string s;
  s = hive_file(HIVE_MACHINE);
  return s.c_str();
}

LONG RegCreateKeyExA(HKEY root, const char* sub_key, DWORD, char*, DWORD, DWORD, void*,
                     HKEY* result, DWORD* disposition) {
  std::string base;
  int hive = HIVE_USER;
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!base_path(root, hive, base)) return ERROR_INVALID_HANDLE;
  const std::string path = canonical(base, sub_key);
  Store st;
  load(hive, st);
  bool created = !path.empty() && !st.keys.count(lower(path));
  if (created) {
    WriteLock lock(hive);
    if (!lock.ok()) return ERROR_ACCESS_DENIED;
    load(hive, st);
    created = make_key(st, path);
    if (created && !save(hive, st)) return ERROR_ACCESS_DENIED;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = new_handle(hive, path);
  return *result ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegOpenKeyExA(HKEY root, const char* sub_key, DWORD, DWORD, HKEY* result) {
  std::string base;
  int hive = HIVE_USER;
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!base_path(root, hive, base)) return ERROR_INVALID_HANDLE;
  const std::string path = canonical(base, sub_key);
  if (!path.empty()) {
    Store st;
    load(hive, st);
    if (!st.keys.count(lower(path))) return ERROR_FILE_NOT_FOUND;
  }
  *result = new_handle(hive, path);
  return *result ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegCloseKey(HKEY key) {
  if (!key) return ERROR_INVALID_HANDLE;
  if (predefined(key)) return ERROR_SUCCESS;
  delete key;
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const uint8_t* data,
                    DWORD size) {
  WINREG_VALUE v = {name, type, data, size};
  return winreg_set_values(key, nullptr, 1, &v);
}

LONG winreg_set_values(HKEY key, const char* sub_key, DWORD count, const WINREG_VALUE* values) {
  std::string base;
  int hive = HIVE_USER;
  if (!base_path(key, hive, base)) return ERROR_INVALID_HANDLE;
  if (count && !values) return ERROR_INVALID_PARAMETER;
  for (DWORD i = 0; i < count; ++i)
    if (values[i].size && !values[i].data) return ERROR_INVALID_PARAMETER;
  const std::string path = canonical(base, sub_key);
  WriteLock lock(hive);
  if (!lock.ok()) return ERROR_ACCESS_DENIED;
  Store st;
  load(hive, st);
  bool changed = make_key(st, path);
  changed = put_values(st, path, count, values) || changed;
  if (!changed) return ERROR_SUCCESS;
  return save(hive, st) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, uint8_t* data, DWORD* size) {
  std::string path;
  int hive = HIVE_USER;
  if (!base_path(key, hive, path)) return ERROR_INVALID_HANDLE;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Store st;
  load(hive, st);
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

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD*, char* cls,
                   DWORD* cls_size, void*) {
  std::string path;
  int hive = HIVE_USER;
  if (!base_path(key, hive, path)) return ERROR_INVALID_HANDLE;
  if (!name || !name_size) return ERROR_INVALID_PARAMETER;
  Store st;
  load(hive, st);
  const std::string lp = lower(path);
  if (!lp.empty() && !st.keys.count(lp)) return ERROR_FILE_NOT_FOUND;
  // Sub-keys in the order of their lower-case names: the map's own order.
  const std::string below = lp.empty() ? "" : lp + "\\";
  DWORD n = 0;
  for (auto it = st.keys.lower_bound(below); it != st.keys.end(); ++it) {
    if (it->first.compare(0, below.size(), below) != 0) break;
    const std::string rest = it->first.substr(below.size());
    if (rest.empty() || rest.find('\\') != std::string::npos) continue;
    if (n++ != index) continue;
    const std::string leaf = it->second.path.substr(it->second.path.size() - rest.size());
    if (*name_size <= leaf.size()) {
      *name_size = static_cast<DWORD>(leaf.size() + 1);
      return ERROR_MORE_DATA;
    }
    std::memcpy(name, leaf.c_str(), leaf.size() + 1);
    *name_size = static_cast<DWORD>(leaf.size());
    if (cls && cls_size && *cls_size) *cls = '\0';
    if (cls_size) *cls_size = 0;
    return ERROR_SUCCESS;
  }
  return ERROR_NO_MORE_ITEMS;
}

LONG RegDeleteValueA(HKEY key, const char* name) {
  std::string path;
  int hive = HIVE_USER;
  if (!base_path(key, hive, path)) return ERROR_INVALID_HANDLE;
  WriteLock lock(hive);
  if (!lock.ok()) return ERROR_ACCESS_DENIED;
  Store st;
  load(hive, st);
  auto k = st.keys.find(lower(path));
  if (k == st.keys.end() || !k->second.values.erase(lower(name ? name : "")))
    return ERROR_FILE_NOT_FOUND;
  return save(hive, st) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegDeleteKeyA(HKEY root, const char* sub_key) {
  std::string base;
  int hive = HIVE_USER;
  if (!base_path(root, hive, base)) return ERROR_INVALID_HANDLE;
  const std::string path = lower(canonical(base, sub_key));
  if (path.empty() || path == lower(base)) return ERROR_ACCESS_DENIED;  // a root stays
  WriteLock lock(hive);
  if (!lock.ok()) return ERROR_ACCESS_DENIED;
  Store st;
  load(hive, st);
  if (!st.keys.erase(path)) return ERROR_FILE_NOT_FOUND;
  const std::string below = path + "\\";
  for (auto it = st.keys.lower_bound(below);
       it != st.keys.end() && it->first.compare(0, below.size(), below) == 0;)
    it = st.keys.erase(it);
  return save(hive, st) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // extern "C"
