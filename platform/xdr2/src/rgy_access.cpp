// rgy_access.cpp - who may change the registry, the tag-registry password,
// and the host's registry settings.
//
// Changes are decided from an identity only: the process's effective user,
// or in the registry service the peer's, as the socket gives it.  Allowed:
// root, the owner of the store directory, or, for view and repository
// entries and tags, the owner of the storage the entry points at (its host
// path, else its global path); and, in the service, any tag of a
// registered view or repository for a connection that passed the
// tag-password check.  No text a caller passes names the identity.
//
// Password file "passwd" (mode 0600): one line, the crypt(3) text of the
// password under a fresh salt with the system's preferred slow method.
//
// Host settings, $TOLVANE_HOME/etc/rgy_host.conf, lines "<name>=<value>":
//   registry host   the registry server's host (default: this host)
//   cur region      this host's default region (default: "default")
#include <crypt.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "rgy_file.h"
#include "rgy_service.h"
#include "rgy_store.h"
#include "tbs/product.h"

namespace rgy {

static const char kPasswdFile[] = "passwd";
static const char kServerTypeFile[] = "server_type";
static const char kDefaultRegion[] = "default";

// Owner of the store: of the nearest existing directory on the way from
// the store to the product home.  false when none exists yet.
static bool registry_owner(uid_t* uid) {
  std::string dir;
  if (store_dir(&dir) != 0) return false;
  while (!dir.empty() && dir != "/") {
    struct stat sb;
    if (stat(dir.c_str(), &sb) == 0) {
      *uid = sb.st_uid;
      return true;
    }
    dir = dir.substr(0, dir.rfind('/'));
  }
  return false;
}

// The password hashing of libcrypt, loaded when a password is first checked
// or set: the processes that only read or change entries (nearly all) do
// not map it.  Null members, with the loader's reason, when it cannot be.
struct CryptCalls {
  decltype(&::crypt_r) hash = nullptr;
  decltype(&::crypt_gensalt_rn) gensalt = nullptr;
  std::string why;
};

static const CryptCalls& crypt_calls() {
  static const CryptCalls calls = [] {
    CryptCalls c;
    void* h = dlopen("libcrypt.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (h) {
      c.hash = reinterpret_cast<decltype(&::crypt_r)>(dlsym(h, "crypt_r"));
      c.gensalt = reinterpret_cast<decltype(&::crypt_gensalt_rn)>(dlsym(h, "crypt_gensalt_rn"));
    }
    if (!c.hash || !c.gensalt) {
      const char* e = dlerror();
      c.why = std::string("cannot load the password library: ") + (e ? e : "libcrypt.so.1");
      c.hash = nullptr;
      c.gensalt = nullptr;
    }
    return c;
  }();
  return calls;
}

static thread_local const Caller* t_caller = nullptr;

void set_caller(const Caller* c) {
  t_caller = c;
}

static bool privileged_uid(uid_t uid) {
  uid_t owner;
  return uid == 0 || !registry_owner(&owner) || owner == uid;
}

bool process_privileged() {
  return privileged_uid(geteuid());
}

static uid_t acting_uid() {
  return t_caller ? t_caller->uid : geteuid();
}

static bool owns_storage(const rgy_entry_s& e, uid_t uid) {
  const int32_t field = e.has(RGY_F_HPATH) ? RGY_F_HPATH : RGY_F_GPATH;
  struct stat sb;
  return e.has(field) && stat(e.f[field].c_str(), &sb) == 0 && sb.st_uid == uid;
}

int32_t check_change(int32_t cls, const std::vector<const rgy_entry_s*>& touched) {
  const uid_t uid = acting_uid();
  if (privileged_uid(uid)) return 0;
  const bool storage_class = cls == RGY_CLASS_VIEW_OBJECT || cls == RGY_CLASS_VOB_OBJECT ||
                             cls == RGY_CLASS_VIEW_TAG || cls == RGY_CLASS_VOB_TAG;
  const bool tag_class = cls == RGY_CLASS_VIEW_TAG || cls == RGY_CLASS_VOB_TAG;
  bool allowed = storage_class && !touched.empty();
  for (const rgy_entry_s* e : touched)
    allowed = allowed && (owns_storage(*e, uid) || (tag_class && t_caller && t_caller->tag_priv &&
                                                    tag_object_registered_locked(*e)));
  if (allowed) return 0;
  set_error(storage_class
                ? "only the registry's owner, root or the storage's owner may change this entry"
                : "only the registry's owner or root may change the registry");
  return RGY_ST_DENIED;
}

std::string host_setting_in(const std::string& text, const char* name) {
  const std::string want = std::string(name) + "=";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line.rfind(want, 0) == 0) {
      std::string v = line.substr(want.size());
      while (!v.empty() && (v.back() == ' ' || v.back() == '\r')) v.pop_back();
      return v;
    }
  }
  return "";
}

// Host settings, read at each call: they are small and rarely read.
static std::string host_setting(const char* name) {
  char path[4096];
  if (tbs_product_host_config_dir("rgy_host.conf", path, sizeof path) != 0) return "";
  std::string text;
  struct stat sb;
  bool exists = false;
  if (read_file(path, &text, &sb, &exists) != 0 || !exists) return "";
  return host_setting_in(text, name);
}

static std::mutex g_host_mu;
static std::string g_process_region;  // set by rgy_set_process_default_region
static thread_local std::string t_region, t_server;

}  // namespace rgy

using namespace rgy;

extern "C" int32_t rgy_get_default_region(const char** region) {
  if (!region) return RGY_ST_BAD_ARG;
  {
    std::lock_guard<std::mutex> g(g_host_mu);
    t_region = g_process_region;
  }
  if (t_region.empty()) t_region = host_setting("cur region");
  if (t_region.empty()) t_region = kDefaultRegion;
  *region = t_region.c_str();
  return 0;
}

extern "C" int32_t rgy_set_process_default_region(const char* region) {
  std::string why;
  rgy_entry_s probe;
  probe.cls = RGY_CLASS_VOB_TAG;
  if (!region || entry_set(&probe, RGY_F_REGION, region, &why) != 0 ||
      rgy_validate_string(region) != 0) {
    set_error("not a region name");
    return RGY_ST_BAD_ARG;
  }
  std::lock_guard<std::mutex> g(g_host_mu);
  g_process_region = region;
  return 0;
}

extern "C" int32_t rgy_get_server_host(int32_t, const void*, const char** host) {
  if (!host) return RGY_ST_BAD_ARG;
  t_server = host_setting("registry host");
  if (t_server.empty()) {
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0) return RGY_ST_IO;
    t_server = name;
  }
  *host = t_server.c_str();
  return 0;
}

extern "C" int32_t rgy_is_eltv_region(const char*, int32_t* is_eltv) {
  if (!is_eltv) return RGY_ST_BAD_ARG;
  *is_eltv = 0;
  return 0;
}

extern "C" int32_t rgy_chk_access(int32_t, const void*, const char*) {
  if (privileged_uid(acting_uid())) return 0;
  set_error("only the registry's owner or root may change the registry");
  return RGY_ST_DENIED;
}

// Equal lengths and bytes, taking the same time wherever they differ.
static bool equal_const_time(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

extern "C" int32_t rgy_chk_tag_priv(int32_t kind, const char* password) {
  // The hash is readable by the owner only: others ask the service.
  if (use_service()) return svc_chk_tag_priv(kind, password);
  std::string dir;
  int32_t st = store_dir(&dir);
  if (st) return st;
  std::string stored;
  struct stat sb;
  bool exists = false;
  st = read_file(dir + "/" + kPasswdFile, &stored, &sb, &exists);
  if (st == RGY_ST_DENIED) return RGY_ST_DENIED;
  if (st) return st;
  while (!stored.empty() && (stored.back() == '\n' || stored.back() == '\r')) stored.pop_back();
  if (!exists || stored.empty()) {
    set_error("no registry password has been set (tvrgy passwd)");
    return RGY_ST_NO_PASSWORD;
  }
  const CryptCalls& crypt = crypt_calls();
  if (!crypt.hash) {
    set_error(crypt.why);
    return RGY_ST_IO;
  }
  struct crypt_data data;
  memset(&data, 0, sizeof data);
  const char* hash = crypt.hash(password ? password : "", stored.c_str(), &data);
  const bool ok = hash && hash[0] != '*' && equal_const_time(hash, stored);
  explicit_bzero(&data, sizeof data);
  if (!ok) {
    set_error("the registry password does not match");
    return RGY_ST_DENIED;
  }
  return 0;
}

extern "C" int32_t rgy_set_tag_password(const char* password) {
  if (!password) return RGY_ST_BAD_ARG;
  if (use_service()) return svc_set_tag_password(password);
  if (rgy_chk_access(0, nullptr, nullptr) != 0) return RGY_ST_DENIED;
  const CryptCalls& crypt = crypt_calls();
  if (!crypt.gensalt) {
    set_error(crypt.why);
    return RGY_ST_IO;
  }
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt.gensalt(nullptr, 0, nullptr, 0, salt, sizeof salt)) {
    set_error(std::string("cannot make a password salt: ") + strerror(errno));
    return RGY_ST_IO;
  }
  struct crypt_data data;
  memset(&data, 0, sizeof data);
  const char* hash = crypt.hash(password, salt, &data);
  if (!hash || hash[0] == '*') {
    explicit_bzero(&data, sizeof data);
    set_error("cannot hash the password");
    return RGY_ST_IO;
  }
  std::string text = std::string(hash) + "\n";
  explicit_bzero(&data, sizeof data);
  std::string dir;
  int32_t st = store_dir(&dir);
  if (st) return st;
  Lock lock;
  if ((st = lock.take(dir, kPasswdFile))) return st;
  return replace_file(dir, kPasswdFile, text, 0600, nullptr);
}

extern "C" int32_t rgy_change_server_type(int32_t type) {
  if (type < 1 || type > 4) return RGY_ST_BAD_ARG;
  if (use_service()) return svc_change_server_type(type);
  if (rgy_chk_access(0, nullptr, nullptr) != 0) return RGY_ST_DENIED;
  std::string dir;
  int32_t st = store_dir(&dir);
  if (st) return st;
  Lock lock;
  if ((st = lock.take(dir, kServerTypeFile))) return st;
  return replace_file(dir, kServerTypeFile, std::to_string(type) + "\n", 0644, nullptr);
}
