// product.cpp - the product's directories under one product home.

#include "tbs/product.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string tbs__home() {
  const char* h = std::getenv("TOLVANE_HOME");
  std::string home = (h && h[0] == '/') ? h : TBS_PRODUCT_HOME_DEFAULT;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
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

int tbs__path(const char* sub, const char* name, char* buf, size_t size) {
  if (!buf || size == 0) return 1;
  buf[0] = '\0';
  std::string path = tbs__home();
  if (sub) {
    if (path != "/") path += '/';
    path += sub;
  }
  if (name && *name) {
    if (!tbs__name_ok(name)) return 1;
    path += '/';
    path += name;
  }
  if (path.size() + 1 > size) return 1;
  std::memcpy(buf, path.c_str(), path.size() + 1);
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
