// adm_host.cpp - host records, host properties and the registry's client
// list (adm/adm.h).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "adm/adm.h"
#include "os/file.h"
#include "tbs/product.h"
#include "xdr2/brkd.h"
#include "xdr2/rgy.h"

#ifndef TOLVANE_PRODUCT_VERSION
#define TOLVANE_PRODUCT_VERSION "0"
#endif

namespace {

constexpr size_t kFileMax = 64 * 1024;
constexpr size_t kLineMax = 1024;
const char kProduct[] = "Tolvane";

void put(char* dst, size_t size, const std::string& s) {
  snprintf(dst, size, "%s", s.c_str());
}

bool is_local(const char* host) {
  if (!host || !*host || strcasecmp(host, "localhost") == 0) return true;
  char me[256];
  return adm_local_host_name(me, sizeof me) == 0 && strcasecmp(me, host) == 0;
}

// Who else answers: found through the broker, never contacted.
int32_t remote_status(const char* host) {
  brkd_hostinfo_t info;
  if (brkd_hostinfo(host, &info) != 0) return ADM_ST_NOT_FOUND;
  brkd_hostinfo_free(&info);
  return ADM_ST_REMOTE;
}

struct Props {
  std::string backup, interop, automount;
  bool has_backup = false, has_interop = false, has_automount = false;
  int32_t scale = 0;
  int32_t cache[16] = {};
  std::vector<std::string> alternates, products, components;
};

bool clean_text(const std::string& s) {
  for (char c : s)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

bool int_word(const std::string& w, int32_t* v) {
  if (w.empty() || w.size() > 9 || w.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *v = atoi(w.c_str());
  return true;
}

size_t count_parts(const std::string& s) {
  size_t n = 1;
  for (char c : s) n += c == '|';
  return n;
}

bool parse_props(const std::string& text, Props* p, std::string* why) {
  if (text.size() > kFileMax) return *why = "the file is longer than 64 KiB", false;
  int no = 0;
  for (std::string_view piece : os_text_lines(text)) {
    ++no;
    std::string line(piece);
    auto bad = [&](const std::string& what) {
      *why = "line " + std::to_string(no) + ": " + what;
      return false;
    };
    if (line.size() > kLineMax) return bad("longer than 1024 bytes");
    if (!clean_text(line)) return bad("a control character");
    if (line.empty() || line[0] == '#') continue;
    size_t sp = line.find(' ');
    if (sp == std::string::npos || sp + 1 >= line.size()) return bad("an item without its value");
    std::string key = line.substr(0, sp), value = line.substr(sp + 1);
    if (key == "backup_registry_host") {
      p->backup = value, p->has_backup = true;
    } else if (key == "interop_region") {
      p->interop = value, p->has_interop = true;
    } else if (key == "automount_prefix") {
      p->automount = value, p->has_automount = true;
    } else if (key == "alternate_hostname") {
      if (value.find(',') != std::string::npos) return bad("a host name with \",\"");
      p->alternates.push_back(value);
    } else if (key == "kfs_scale") {
      if (!int_word(value, &p->scale)) return bad("kfs_scale takes a number");
    } else if (key == "kfs_cache") {
      size_t from = 0;
      for (int i = 0; i < 16; ++i) {
        size_t end = value.find(' ', from);
        if ((end == std::string::npos) != (i == 15)) return bad("kfs_cache takes 16 numbers");
        if (!int_word(value.substr(from, end == std::string::npos ? end : end - from),
                      &p->cache[i]))
          return bad("kfs_cache takes 16 numbers");
        from = end + 1;
      }
    } else if (key == "product" || key == "component") {
      size_t parts = count_parts(value);
      if (value.find(';') != std::string::npos) return bad("a \";\" in an entry");
      if (key == "product" && (parts < 2 || parts > 4)) return bad("a product of 2 to 4 parts");
      if (key == "component" && parts != 4) return bad("a component of 4 parts");
      (key == "product" ? p->products : p->components).push_back(value);
    } else {
      return bad("unknown item \"" + key.substr(0, 64) + "\"");
    }
  }
  return true;
}

char* dup_or_null(bool has, const std::string& s) {
  return has ? strdup(s.c_str()) : nullptr;
}

char* joined(const std::vector<std::string>& v, char sep) {
  if (v.empty()) return nullptr;
  std::string t;
  for (auto& s : v) t += (t.empty() ? "" : std::string(1, sep)) + s;
  return strdup(t.c_str());
}

int32_t export_props(const Props& p, adm_host_props_t** out) {
  auto* r = static_cast<adm_host_props_t*>(calloc(1, sizeof(adm_host_props_t)));
  if (!r) return ADM_ST_IO;
  r->backup_rgy_host = dup_or_null(p.has_backup, p.backup);
  r->interop_region = dup_or_null(p.has_interop, p.interop);
  r->automount_prefix = dup_or_null(p.has_automount, p.automount);
  r->kfs_scale = p.scale;
  memcpy(r->kfs_cache, p.cache, sizeof p.cache);
  r->alternate_hostnames = joined(p.alternates, ',');
  r->products = joined(p.products, ';');
  r->components = joined(p.components, ';');
  *out = r;
  return 0;
}

}  // namespace

extern "C" {

int32_t adm_host_record_get(const char* host, adm_host_record_t* r) {
  if (!r) return ADM_ST_BAD;
  memset(r, 0, sizeof *r);
  if (!is_local(host)) return remote_status(host);
  char me[256] = "";
  adm_local_host_name(me, sizeof me);
  struct utsname u;
  if (uname(&u) != 0) memset(&u, 0, sizeof u);
  put(r->host, sizeof r->host, host && *host ? host : me);
  put(r->product, sizeof r->product, kProduct);
  put(r->product_version, sizeof r->product_version, TOLVANE_PRODUCT_VERSION);
  put(r->os, sizeof r->os, u.sysname);
  put(r->os_version, sizeof r->os_version, u.release);
  put(r->hardware, sizeof r->hardware, u.machine);
  // The registry is this host's own store.
  put(r->rgy_host, sizeof r->rgy_host, me);
  const char* region = nullptr;
  if (rgy_get_default_region(&region) == 0 && region)
    put(r->rgy_region, sizeof r->rgy_region, region);
  return 0;
}

void adm_host_record_free(adm_host_record_t* r) {
  if (!r) return;
  free(r->properties);
  r->properties = nullptr;
}

int32_t adm_prop_parse_text(const char* text, size_t size, adm_host_props_t** props, char* why,
                            size_t why_size) {
  if (!text || !props) return ADM_ST_BAD;
  *props = nullptr;
  Props p;
  std::string w;
  if (!parse_props(std::string(text, size), &p, &w)) {
    if (why && why_size) snprintf(why, why_size, "%s", w.c_str());
    return ADM_ST_BAD;
  }
  return export_props(p, props);
}

int32_t adm_prop_get_properties(const char* host, adm_host_props_t** props) {
  if (!props) return ADM_ST_BAD;
  *props = nullptr;
  if (!is_local(host)) return remote_status(host);
  char path[4096];
  if (tbs_product_etc_dir("host_props", path, sizeof path) != 0) return ADM_ST_IO;
  std::string text;
  int fd = os_open(path, O_RDONLY | O_NONBLOCK, 0);
  if (fd >= 0) {
    struct stat sb;
    int rc = fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) ? -1 : os_read_all(fd, text, kFileMax);
    close(fd);
    if (rc != 0) return ADM_ST_IO;
  } else if (errno != ENOENT) {
    return ADM_ST_IO;
  }
  Props p;
  std::string why;
  if (!parse_props(text, &p, &why)) return ADM_ST_BAD;
  // The product itself is installed wherever this library runs.
  p.products.insert(p.products.begin(), std::string(kProduct) + "|" + TOLVANE_PRODUCT_VERSION);
  return export_props(p, props);
}

void adm_prop_free_properties(adm_host_props_t** props) {
  if (!props || !*props) return;
  adm_host_props_t* p = *props;
  free(p->backup_rgy_host);
  free(p->interop_region);
  free(p->automount_prefix);
  free(p->alternate_hostnames);
  free(p->products);
  free(p->components);
  free(p);
  *props = nullptr;
}

int32_t adm_prop_split(const char* joined_text, char sep, char*** items, int32_t* count) {
  if (!items || !count) return ADM_ST_BAD;
  *items = nullptr;
  *count = 0;
  if (!joined_text) return 0;
  std::vector<std::string> v;
  std::string s = joined_text;
  size_t from = 0;
  for (;;) {
    size_t at = s.find(sep, from);
    v.push_back(s.substr(from, at == std::string::npos ? at : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  *items = static_cast<char**>(calloc(v.size(), sizeof(char*)));
  if (!*items) return ADM_ST_IO;
  for (auto& x : v) (*items)[(*count)++] = strdup(x.c_str());
  return 0;
}

void adm_prop_free_split(char** items, int32_t count) {
  if (!items) return;
  for (int32_t i = 0; i < count; ++i) free(items[i]);
  free(items);
}

int32_t adm_clnt_list_get(const char* host, adm_client_t** clients, int32_t* count) {
  if (!clients || !count) return ADM_ST_BAD;
  *clients = nullptr;
  *count = 0;
  if (!is_local(host)) return remote_status(host);
  rgy_client_t* list = nullptr;
  int32_t n = 0;
  int32_t st = rgy_clients_get(&list, &n);
  if (st) return st;
  *clients = static_cast<adm_client_t*>(calloc(n ? n : 1, sizeof(adm_client_t)));
  if (!*clients) {
    rgy_clients_free(&list, n);
    return ADM_ST_IO;
  }
  for (int32_t i = 0; i < n; ++i) {
    char** f = list[i].fields;
    adm_client_t& c = (*clients)[i];
    put(c.host, sizeof c.host, f[0]);
    put(c.address, sizeof c.address, f[1]);
    c.last_access = atoll(f[2]);
    put(c.product, sizeof c.product, f[3]);
    put(c.product_version, sizeof c.product_version, f[4]);
    put(c.os, sizeof c.os, f[5]);
    put(c.os_version, sizeof c.os_version, f[6]);
    put(c.hardware, sizeof c.hardware, f[7]);
    put(c.rgy_region, sizeof c.rgy_region, f[8]);
    // Every client of this registry reaches it on this host.
    adm_local_host_name(c.rgy_host, sizeof c.rgy_host);
  }
  *count = n;
  rgy_clients_free(&list, n);
  return 0;
}

void adm_clnt_list_free(adm_client_t** clients, int32_t count) {
  if (!clients || !*clients) return;
  for (int32_t i = 0; i < count; ++i) free((*clients)[i].properties);
  free(*clients);
  *clients = nullptr;
}

}  // extern "C"
