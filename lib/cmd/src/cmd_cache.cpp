// cmd_cache.cpp - getcache and setcache: default view cache sizes, the
// file-system driver's values now and persistently.
#include "cmd/cmd_admin_args.h"
#include "cmd_host_int.h"
#include "cmd_rgy_int.h"

#include "adm/adm.h"
#include "kfs/kfs.h"
#include "xdr2/brkd.h"

#include <stdlib.h>

#include <string>

namespace {

using namespace cmd_rgy;
using cmd_host::status_text;

constexpr uint32_t kPersistentOnly = 0x7f880;

// Display names of the driver values, in request order.
const char* const kValueNames[ADM_KFS_VALUES] = {"Initial KFS mnode table size",
                                                 "DNC directory cache size",
                                                 "DNC file cache size",
                                                 "DNC no-entry cache size",
                                                 "VOB freelist size",
                                                 "Cleartext freelist size",
                                                 "RPC handle cache size",
                                                 "Readdir block cache size",
                                                 "VOB freelist low-water mark",
                                                 "Cleartext freelist low-water mark",
                                                 "Cleartext age time",
                                                 "Cleartext atime refresh",
                                                 "VOB node hash table size",
                                                 "Cleartext hash table size",
                                                 "DNC hash table size",
                                                 "Thread hash table size",
                                                 "Process hash table size",
                                                 "KFS scaling factor"};
// The switch lines, in record order of the states.
const char* const kSwitchLines[ADM_KFS_SWITCHES] = {
    "Attribute cache:\t\t\t", "Close-to-open revalidation:\t\t", "Name cache:\t\t\t\t",
    "Rddir cache:\t\t\t\t",   "Readlink cache:\t\t\t\t",         "Root version cache:\t\t\t"};
// The order the switch lines are printed in.
const int kSwitchOrder[ADM_KFS_SWITCHES] = {0, 3, 1, 2, 4, 5};

void out(const std::string& line) {
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", line.c_str());
}
void error(const std::string& line) {
  imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", line.c_str());
}
void call_failed_(const char* call, int32_t st) {
  imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, call,
                    st == KFS_ST_NOT_AVAILABLE ? "not available on this host" : status_text(st));
}

// The knob of the default view cache size.
int32_t cache_knob() {
  int32_t id = 0;
  brkd_knob_id_by_name("ViewCacheSize", &id);
  return id;
}

int show_default(int32_t knoblet, const char* set_fmt, const char* unset_text) {
  char buf[64] = "";
  int32_t set = 0;
  int32_t st = brkd_knoblet_get_value_spelling(cache_knob(), knoblet, &set, sizeof buf, buf);
  if (st != 0) {
    call_failed_("brkd_knoblet_get_integer", st);
    return st;
  }
  if (set)
    imsg_print(IMSG_OUTPUT, nullptr, -1, set_fmt, atol(buf));
  else
    out(unset_text);
  return 0;
}

std::string tabs_after(const std::string& name) {
  // Values line up in one column, as the driver's own listing does.
  size_t width = name.size() + 1;
  std::string t;
  do {
    t += '\t';
    width = (width / 8 + 1) * 8;
  } while (width < 40);
  return t;
}

int show_persistent() {
  adm_kfs_sizes_t sizes{};
  adm_kfs_states_t states{};
  int32_t st = adm_kfs_get_persistent(&sizes, &states);
  if (st != 0) {
    call_failed_("adm_kfs_get_tunables", st);
    return st;
  }
  bool any = false;
  auto value = [&](int i) {
    if (!(sizes.mask & adm_kfs_value_bits[i])) return;
    if (!any) out("Persistent KFS tunable values:");
    any = true;
    std::string name = kValueNames[i];
    imsg_print(IMSG_OUTPUT, nullptr, -1, "%s:%s%d\n", name.c_str(), tabs_after(name).c_str(),
               sizes.values[i]);
  };
  value(ADM_KFS_VALUES - 1);  // the scaling factor first
  for (int i = 0; i < ADM_KFS_VALUES - 1; ++i) value(i);
  bool heading = false;
  for (int i : kSwitchOrder) {
    int32_t s = states.states[i];
    if (s != 1 && s != 2) continue;
    if (!heading) out("\nPersistent KFS cache enable settings:");
    heading = any = true;
    out(std::string(kSwitchLines[i]) + (s == 1 ? "enabled" : "disabled"));
  }
  if (!any) out("No persistent KFS tunable values are set on this host.");
  return 0;
}

int getcache(cmd_getcache_args_t* a) {
  switch (a->operation) {
    case CMD_GETCACHE_SITE:
      return show_default(BRKD_KNOBLET_SITE, "Site-wide default view cache size is %ld bytes.\n",
                          "No site-wide default view cache size is known.");
    case CMD_GETCACHE_HOST:
      return show_default(BRKD_KNOBLET_HOST, "Host default view cache size is %ld bytes.\n",
                          "No host default view cache size is known.");
    case CMD_GETCACHE_KFS_PERSISTENT:
      return show_persistent();
    case CMD_GETCACHE_VIEW:
    case CMD_GETCACHE_VIEW_RESET:
      // Snapshot views have no view server keeping caches.
      call_failed_("view_statistics", KFS_ST_NOT_AVAILABLE);
      return KFS_ST_NOT_AVAILABLE;
    case CMD_GETCACHE_KFS:
    case CMD_GETCACHE_KFS_RESET:
      call_failed_(a->operation == CMD_GETCACHE_KFS_RESET ? "view_mfs_get_statistics(reset)"
                                                          : "view_mfs_get_statistics",
                   KFS_ST_NOT_AVAILABLE);
      return KFS_ST_NOT_AVAILABLE;
  }
  imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_INTERNAL, "cmd_getcache", __LINE__);
  return kFailed;
}

int set_kfs(cmd_setcache_args_t* a) {
  const int32_t scale = a->kfs[CMD_KFS_SCALEFACTOR];
  if (scale > 5) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "The requested value for the KFS scaling factor (%u)\nis greater than the maximum "
               "allowed value (%u).\n",
               static_cast<unsigned>(scale), 5u);
    return kBadArg;
  }
  adm_kfs_sizes_t sizes{};
  sizes.version = ADM_KFS_REQUEST_VERSION;
  adm_kfs_states_t states{};
  const int32_t switches[ADM_KFS_SWITCHES] = {a->acache,   a->cto,     a->dncache,
                                              a->rdrcache, a->rlcache, a->rvcache};
  for (int i = 0; i < ADM_KFS_VALUES; ++i) {
    if (a->use_default) {
      sizes.mask |= adm_kfs_value_bits[i];
      sizes.values[i] = -1;
    } else if (a->kfs[i] != -1) {
      sizes.mask |= adm_kfs_value_bits[i];
      sizes.values[i] = a->kfs[i];
    }
  }
  for (int i = 0; i < ADM_KFS_SWITCHES; ++i)
    states.states[i] = a->use_default ? 0 : switches[i] ? switches[i] : 3;
  int32_t current = 0;
  if (!a->use_default && !a->persistent_only) {
    if (!a->persistent && (sizes.mask & kPersistentOnly)) {
      error("One or more requested KFS parameters can only be changed by a persistent setting.");
      return kBadArg;
    }
    if (sizes.mask & 0xf)
      imsg_print(IMSG_WARNING, nullptr, -1, "%s",
                 a->persistent ? "One or more requested parameters affect\nother cache values "
                                 "that cannot be changed until\nyou restart Tolvane.\n"
                               : "One or more requested parameters affect\nother cache values "
                                 "that cannot be changed until\nyou make the changes persistent "
                                 "and restart Tolvane.\n");
    // The driver's current values: this platform has no driver.
    current = KFS_ST_NOT_AVAILABLE;
    call_failed_("view_mfs_set_cache_sizes (current sizes)", current);
  }
  int32_t persistent = 0;
  if (a->persistent) {
    persistent = adm_kfs_set_tunables(&sizes, &states, a->zone);
    if (persistent != 0) {
      error(std::string("Unable to set persistent KFS parameters: ") + status_text(persistent) +
            ".");
    } else if (a->persistent_only) {
      imsg_print(IMSG_WARNING, nullptr, -1,
                 "Persistent KFS settings will not take effect until\nyou restart Tolvane.\n");
    } else if (sizes.mask & kPersistentOnly) {
      imsg_print(IMSG_WARNING, nullptr, -1,
                 "Some or all of the parameters you are setting will\nnot take effect until you "
                 "restart Tolvane.\n");
    }
  }
  return current != 0 ? current : persistent;
}

int set_default(cmd_setcache_args_t* a, int32_t knoblet) {
  const bool site = knoblet == BRKD_KNOBLET_SITE;
  int32_t st;
  if (a->use_default) {
    st = brkd_knoblet_unset_value(cache_knob(), knoblet, nullptr);
  } else {
    std::string v = std::to_string(a->cache_size);
    st = brkd_knoblet_set_value_from_spelling(cache_knob(), knoblet, v.c_str(), nullptr);
  }
  if (st == 1052 && !site && a->use_default) st = 0;  // nothing to unset
  if (st == 0) return 0;
  std::string why = rgy_why(st);
  if (site)
    error(std::string(a->use_default ? "Unable to set site-wide view cache size to default: "
                                     : "Unable to set site-wide view cache size: ") +
          why + ".");
  else
    error("Cannot set host default view cache size: " + why + ".");
  return st;
}

int setcache(cmd_setcache_args_t* a) {
  switch (a->target) {
    case 0:
      return set_kfs(a);
    case 1:
      call_failed_("view_set_values", KFS_ST_NOT_AVAILABLE);
      return KFS_ST_NOT_AVAILABLE;
    case 2:
      // The caller's identity decides; a password given is not needed.
      return set_default(a, BRKD_KNOBLET_SITE);
    case 3:
      return set_default(a, BRKD_KNOBLET_HOST);
  }
  imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_INTERNAL, "cmd_setcache", __LINE__);
  return kFailed;
}

}  // namespace

extern "C" int cmd_getcache(cmd_getcache_args_t* a) {
  if (!a) return kBadArg;
  return named_command("getcache", [&] { return getcache(a); });
}

extern "C" int cmd_setcache(cmd_setcache_args_t* a) {
  if (!a) return kBadArg;
  return named_command("setcache", [&] { return setcache(a); });
}
