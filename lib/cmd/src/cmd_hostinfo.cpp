// cmd_hostinfo.cpp - lsclients and hostinfo: the hosts that used a
// registry lately, and what a host runs.
#include "cmd/cmd_admin_args.h"
#include "cmd_host_int.h"
#include "cmd_rgy_int.h"

#include "adm/adm.h"
#include "ks/date_fmt.h"

#include <stdlib.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using namespace cmd_rgy;
using cmd_host::status_text;

constexpr int64_t kClientWindow = 2592000;  // 30 days

void out(const std::string& line) {
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", line.c_str());
}

// "  Other:" and the option list of a record's further properties: an
// option starts a line, each value after it joins that line.
void print_other(const char* props) {
  if (!props || !*props) return;
  out("  Other:");
  std::string line;
  const std::string text = props;
  size_t at = 0;
  while (at < text.size()) {
    size_t b = text.find_first_not_of(" \t", at);
    if (b == std::string::npos) break;
    size_t e = text.find_first_of(" \t", b);
    if (e == std::string::npos) e = text.size();
    std::string word = text.substr(b, e - b);
    at = e;
    if (word[0] == '-') {
      if (!line.empty()) out(line);
      line = "    " + word;
    } else {
      line += (line.empty() ? "    " : " ") + word;
    }
  }
  if (!line.empty()) out(line);
}

struct Shown {
  const char *name, *product, *product_version, *os, *os_version, *hardware, *rgy_host, *rgy_region,
      *properties;
};

std::string summary(const Shown& s) {
  return std::string(s.name) + ": " + s.product + " " + s.product_version + " (" + s.os + " " +
         s.os_version + " " + s.hardware + ")";
}

void long_lines(const Shown& s) {
  if (*s.product) out(std::string("  Product: ") + s.product + " " + s.product_version);
  if (*s.os) out(std::string("  Operating system: ") + s.os + " " + s.os_version);
  if (*s.hardware) out(std::string("  Hardware type: ") + s.hardware);
  if (*s.rgy_host) out(std::string("  Registry host: ") + s.rgy_host);
  if (*s.rgy_region) out(std::string("  Registry region: ") + s.rgy_region);
}

std::string when(int64_t t) {
  char buf[40] = "";
  date_fmt_token_date_time(t, sizeof buf, buf);
  return buf;
}

int lsclients(cmd_lsclients_args_t* a) {
  bool registry_only = false;
  if (a->client_kind && *a->client_kind) {
    if (strcasecmp(a->client_kind, "registry") == 0) {
      registry_only = true;
    } else if (strcasecmp(a->client_kind, "all") != 0) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Client type \"%s\" unknown.\n", a->client_kind);
      return kFailed;
    }
  }
  char me[256] = "";
  adm_local_host_name(me, sizeof me);
  const std::string host = a->host && *a->host ? a->host : me;
  adm_client_t* list = nullptr;
  int32_t n = 0;
  int32_t st = adm_clnt_list_get(host.c_str(), &list, &n);
  if (st != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, "adm_clnt_list_get",
                      status_text(st));
    return st;
  }
  if (n == 0)
    out("Host \"" + host + "\" has no " + (registry_only ? "registry " : "") + "clients.");
  const int64_t now = time(nullptr);
  for (int32_t i = 0; i < n; ++i) {
    const adm_client_t& c = list[i];
    if (c.last_access == 0 || c.last_access > now || now - c.last_access >= kClientWindow) continue;
    Shown s{*c.host ? c.host : c.address,
            c.product,
            c.product_version,
            c.os,
            c.os_version,
            c.hardware,
            c.rgy_host,
            c.rgy_region,
            c.properties};
    if (a->format.form == 1) {
      out(s.name);
    } else if (a->format.form == 2) {
      out(std::string("Client: ") + s.name);
      long_lines(s);
      out("  Last registry access: " + (c.last_access ? when(c.last_access) : "never"));
      print_other(c.properties);
      out("");
    } else {
      out(*c.product ? summary(s) : s.name);
    }
  }
  adm_clnt_list_free(&list, n);
  return 0;
}

// The driver tuning block of a host's properties.
void print_tuning(const adm_host_props_t& p) {
  static const char* const kNames[16] = {"    Free mnodes: %d",
                                         "    Free mnodes for cleartext: %d",
                                         "    File names: %d",
                                         "    Directory names: %d",
                                         "    Names not found: %d",
                                         "    RPC handles: %d",
                                         "    Initial mnode table size: %d",
                                         "    Blocks per directory: %d",
                                         "    Minimum free mnodes: %d",
                                         "    Minimum free mnodes for cleartext: %d",
                                         "Cleartext idle lifetime: %d",
                                         "VOB hash table size: %d",
                                         "Cleartext hash table size: %d",
                                         "DNC hash table size: %d",
                                         "Thread hash table size: %d",
                                         "Process hash table size: %d"};
  if (p.kfs_scale)
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  Scaling factor to initialize KFS cache sizes: %d\n",
               p.kfs_scale);
  bool any = false;
  for (int32_t v : p.kfs_cache) any = any || v != 0;
  if (!any) return;
  out("  KFS cache sizes:");
  for (int i = 0; i < 16; ++i)
    if (p.kfs_cache[i]) {
      imsg_print(IMSG_OUTPUT, nullptr, -1, kNames[i], p.kfs_cache[i]);
      out("");
    }
}

std::vector<std::string> split(const char* text, char sep) {
  std::vector<std::string> v;
  char** items = nullptr;
  int32_t n = 0;
  if (adm_prop_split(text, sep, &items, &n) != 0) return v;
  for (int32_t i = 0; i < n; ++i) v.push_back(items[i]);
  adm_prop_free_split(items, n);
  return v;
}

void print_components(const char* components) {
  using Comp = std::array<std::string, 4>;  // time, release area, install model, name
  std::vector<Comp> list;
  for (const std::string& entry : split(components, ';')) {
    if (list.size() == 64) break;
    std::vector<std::string> f = split(entry.c_str(), '|');
    f.resize(4);
    list.push_back({f[1], f[2], f[3], f[0]});
  }
  std::sort(list.begin(), list.end());
  const Comp* prev = nullptr;
  for (const Comp& c : list) {
    int empty = 0;
    for (auto& f : c) empty += f.empty();
    if (empty > 0 && empty < 4) {
      out("  Installation information: " + c[3] + " " + c[0] + " " + c[1] + " " + c[2]);
      prev = nullptr;
      continue;
    }
    if (empty == 4) continue;
    static const char* const kLabel[4] = {"  Installation time: ", "    Release area: ",
                                          "      Install model: ", "        Component name: "};
    bool printing = false;
    for (int i = 0; i < 4; ++i) {
      printing = printing || !prev || (*prev)[i] != c[i];
      if (!printing) continue;
      std::string value = c[i];
      if (i == 0 && value.find_first_not_of("0123456789") == std::string::npos)
        value = when(atoll(value.c_str()));
      out(kLabel[i] + value);
    }
    prev = &c;
  }
}

int print_properties(const char* host, bool full) {
  adm_host_props_t* p = nullptr;
  int32_t st = adm_prop_get_properties(host, &p);
  if (st != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, "adm_prop_get_properties",
                      status_text(st));
    return st;
  }
  if (p->backup_rgy_host) out(std::string("  Backup registry host: ") + p->backup_rgy_host);
  if (p->interop_region)
    out(std::string("  Registry interoperability region: ") + p->interop_region);
  print_tuning(*p);
  if (p->automount_prefix) out(std::string("  Automount prefix: ") + p->automount_prefix);
  for (auto& name : split(p->alternate_hostnames, ',')) out("  Alternate hostname: " + name);
  for (auto& product : split(p->products, ';')) {
    std::vector<std::string> parts = split(product.c_str(), '|');
    std::string line = "  Installed product: " + parts[0];
    for (size_t i = 1; i < parts.size(); ++i) line += " (" + parts[i] + ")";
    out(line);
  }
  if (full) print_components(p->components);
  adm_prop_free_properties(&p);
  return 0;
}

int hostinfo(cmd_hostinfo_args_t* a) {
  std::vector<std::string> hosts;
  for (int32_t i = 0; i < a->hosts.count; ++i) hosts.push_back(str(a->hosts.vec[i]));
  if (hosts.empty()) {
    char me[256] = "";
    adm_local_host_name(me, sizeof me);
    hosts.push_back(me);
  }
  int32_t last = 0;
  for (const std::string& host : hosts) {
    adm_host_record_t r;
    last = adm_host_record_get(host.c_str(), &r);
    if (last != 0) {
      const char* why =
          last == ADM_ST_NOT_FOUND     ? "Unable to find host, please check hostname"
          : last == ADM_ST_NOT_RUNNING ? "Tolvane not running on host (maybe Pemmit' client)"
          : last == ADM_ST_OLD ? "Running an old version of Tolvane, unable to get host info."
                               : "Unable to get host info, reason unknown";
      out(host + ": " + why);
      continue;
    }
    Shown s{r.host,     r.product,  r.product_version, r.os,        r.os_version,
            r.hardware, r.rgy_host, r.rgy_region,      r.properties};
    if (!a->is_long) {
      out(summary(s));
    } else {
      if (*r.host) out(std::string("Client: ") + r.host);
      long_lines(s);
      print_other(r.properties);
    }
    if (a->properties) print_properties(host.c_str(), a->full != 0);
    adm_host_record_free(&r);
  }
  return last;
}

}  // namespace

extern "C" int cmd_lsclients(cmd_lsclients_args_t* a) {
  if (!a) return kBadArg;
  return named_command("lsclients", [&] { return lsclients(a); });
}

extern "C" int cmd_hostinfo(cmd_hostinfo_args_t* a) {
  if (!a) return kBadArg;
  return named_command("hostinfo", [&] { return hostinfo(a); });
}
