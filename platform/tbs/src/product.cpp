// product.cpp - the product's directories under one product home.

#include "tbs/product.h"

#include <cstdlib>
#include <cstring>

namespace {

// The product home without its trailing slashes ("/" stays): its text
// and length.  Every product path starts here, so no string is built.
const char* tbs__home(size_t* len) {
  const char* h = std::getenv("TOLVANE_HOME");
  const char* home = (h && h[0] == '/') ? h : TBS_PRODUCT_HOME_DEFAULT;
  size_t n = std::strlen(home);
  while (n > 1 && home[n - 1] == '/') n--;
  *len = n;
  return home;
}

// A name is a relative path that stays below its directory.
bool tbs__name_ok(const char* name) {
  if (name[0] == '/') return false;
  const char* p = name;
  while (*p) {
    const char* slash = std::strchr(p, '/');
    size_t n = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!slash) break;
    p = slash + 1;
  }
  return true;
}

// Built in the caller's buffer: a listing asks for a path once for each
// command it lists.
int tbs__path(const char* sub, const char* name, char* buf, size_t size) {
  if (!buf || size == 0) return 1;
  buf[0] = '\0';
  size_t home_len = 0;
  const char* home = tbs__home(&home_len);
  const bool root = home_len == 1 && home[0] == '/';
  const size_t sub_len = sub ? std::strlen(sub) : 0;
  const bool named = name && *name;
  if (named && !tbs__name_ok(name)) return 1;
  const size_t name_len = named ? std::strlen(name) : 0;
  const size_t total = home_len + (sub ? (root ? 0 : 1) + sub_len : 0) + (named ? 1 + name_len : 0);
  if (total + 1 > size) return 1;
  char* p = buf;
  std::memcpy(p, home, home_len);
  p += home_len;
  if (sub) {
    if (!root) *p++ = '/';
    std::memcpy(p, sub, sub_len);
    p += sub_len;
  }
  if (named) {
    *p++ = '/';
    std::memcpy(p, name, name_len);
    p += name_len;
  }
  *p = '\0';
  return 0;
}

}  // namespace

extern "C" {

int tbs_product_home(char* buf, size_t size) {
  return tbs__path(nullptr, nullptr, buf, size);
}
int tbs_product_etc_dir(const char* name, char* buf, size_t size) {
  return tbs__path("etc", name, buf, size);
}
int tbs_product_config_dir(const char* name, char* buf, size_t size) {
  return tbs__path("etc", name, buf, size);
}
int tbs_product_host_config_dir(const char* name, char* buf, size_t size) {
  return tbs__path("etc", name, buf, size);
}
int tbs_product_lib_dir(const char* name, char* buf, size_t size) {
  return tbs__path("lib", name, buf, size);
}
int tbs_product_server_dir(const char* name, char* buf, size_t size) {
  return tbs__path("lib", name, buf, size);
}
int tbs_product_log_dir(const char* name, char* buf, size_t size) {
  return tbs__path("log", name, buf, size);
}
int tbs_product_var_dir(const char* name, char* buf, size_t size) {
  return tbs__path("var", name, buf, size);
}
int tbs_product_tool_dir(const char* name, char* buf, size_t size) {
  return tbs__path("bin", name, buf, size);
}

// The help pages live under the product directory; the common directory
// holds what several products share; scripts sit with the tools.
int tbs_product_dir(char* buf, size_t size) {
  return tbs__path(nullptr, nullptr, buf, size);
}
int tbs_product_common_dir(char* buf, size_t size) {
  return tbs__path("share", nullptr, buf, size);
}
int tbs_product_script_dir(const char* name, char* buf, size_t size) {
  return tbs__path("bin", name, buf, size);
}

}  // extern "C"
