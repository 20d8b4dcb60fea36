// cmd_cache.cpp - getcache and setcache: default view cache sizes, the
// file-system driver's values now and persistently.
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_host_int.h"
#include "cmd_rgy_int.h"
#include "cmd_utl_int.h"

#include "adm/adm.h"
#include "kfs/kfs.h"
#include "view/view.h"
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

// The switch lines of the states in the listing's order; the heading, when
// given, before the first line.  True when a line was printed.
bool print_switches(const int32_t* states, const char* heading) {
  bool printed = false;
  for (int i : kSwitchOrder) {
    int32_t s = states[i];
    if (s != 1 && s != 2) continue;
    if (!printed && heading) out(heading);
    printed = true;
    out(std::string(kSwitchLines[i]) + (s == 1 ? "enabled" : "disabled"));
  }
  return printed;
}

// Blanks to column 40 after a label, at least one tab.
std::string to_column(const std::string& label) {
  size_t width = label.size();
  std::string t;
  do {
    t += '\t';
    width = (width / 8 + 1) * 8;
  } while (width < 40);
  return t;
}

double share(uint32_t part, uint32_t whole) {
  return whole ? part * 100.0 / whole : 0.0;
}

// The driver's usage: in use over maximum, as a line.
void usage_line(const char* label, uint32_t used, uint32_t max) {
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s%u/%u (%5.3f%%)\n", label, used, max, share(used, max));
}

// The tuning advice; the ratios say when a cache is under pressure.
void print_advice(const kfs_statistics_t& st) {
  const uint32_t* c = st.counters;
  bool told = false;
  auto advise = [&](const char* lines) {
    if (!told)
      out("\nThese recommendations assume that you have performed typical Tolvane\n"
          "activities recently on this machine. To adjust view cache size, use\n"
          "\"tolvtool setcache -view\".  To adjust KFS parameters temporarily,\n"
          "use \"tolvtool setcache -kfs\" with the options given below; to adjust\n"
          "them permanently, see the documentation for administering Tolvane.\n");
    told = true;
    out(lines);
  };
  auto below = [](uint32_t hits, uint32_t lookups, double ratio) {
    return lookups > 0 && hits < ratio * lookups;
  };
  auto full = [](uint32_t used, uint32_t max, double ratio) {
    return max > 0 && used >= ratio * max;
  };
  if (below(c[KFS_STAT_CLTXT_HITS], c[KFS_STAT_CLTXT_LOOKUPS], 0.5))
    advise("Cleartext cache may be too small--increase kfs_cvpmax with -cvpfree <cnt>");
  if (full(c[KFS_STAT_MNODE_FREE], c[KFS_STAT_MNODE_FREE_MAX], 0.88) &&
      below(c[KFS_STAT_MNODE_FREE_HITS], c[KFS_STAT_MNODE_LOOKUPS], 0.8))
    advise("Mnode free list may be too small--increase kfs_vobfreemax with -vobfree <cnt>");
  if (c[KFS_STAT_RPC_WAITS] > 0)
    advise(
        "Simultaneous number of RPC handles may be too low--\n"
        "\tincrease kfs_client_cache_size with -rpchandles <cnt>");
  if (c[KFS_STAT_VOB_EVENTS] > 0 &&
      c[KFS_STAT_VOB_EVENTS_UNEXPECTED] > 0.05 * c[KFS_STAT_VOB_EVENTS])
    advise("Unexpected VOB modified events are high.");
  // A view whose lookups miss its cache more than half the time.
  auto view_pressed = [](uint32_t misses, uint32_t lookups) {
    return lookups > 0 && misses > 0.5 * lookups;
  };
  if (view_pressed(c[KFS_STAT_VIEW_LOOKUP_MISSES], c[KFS_STAT_VIEW_LOOKUPS])) {
    advise(
        "One or more view caches may be undersized for this client's working set;\n"
        "\texamine the view servers' cache utilizations and adjust\n"
        "\tif necessary.");
    int cursor = 0;
    char tag[1024];
    while (view_kfs_scan_registered_views(&cursor, tag, sizeof tag) == 0) {
      kfs_view_statistics_t vs{};
      if (view_kfs_get_view_statistics(tag, &vs) == 0 && view_pressed(vs.misses, vs.lookups))
        imsg_print(IMSG_OUTPUT, nullptr, -1, "Check the cache statistics for view \"%s\".\n", tag);
    }
  }
  auto dnc = [&](int used, int max, int hits, int lookups, const char* lines) {
    if (full(c[used], c[max], 0.9) && below(c[hits], c[lookups], 0.9)) advise(lines);
  };
  dnc(KFS_STAT_DNC_NOENT, KFS_STAT_DNC_NOENT_MAX, KFS_STAT_DNC_NOENT_HITS,
      KFS_STAT_DNC_NOENT_LOOKUPS,
      "DNC ENOENT cache may be too small--increase\n"
      "\tkfs_dncnoentmax with -noentdnc <cnt>");
  dnc(KFS_STAT_DNC_DIRS, KFS_STAT_DNC_DIRS_MAX, KFS_STAT_DNC_DIR_HITS, KFS_STAT_DNC_DIR_LOOKUPS,
      "DNC directory cache may be too small--increase\n"
      "\tkfs_dncdirmax with -dirdnc <cnt>");
  dnc(KFS_STAT_DNC_FILES, KFS_STAT_DNC_FILES_MAX, KFS_STAT_DNC_FILE_HITS, KFS_STAT_DNC_FILE_LOOKUPS,
      "DNC regular file cache may be too small--increase\n"
      "\tkfs_regdirmax with -regdnc <cnt>");

  static const struct {
    const char* label;
    int counter;
  } kCauses[] = {{"Close-to-open (view pvt) misses:", KFS_STAT_ATTR_MISS_CTO},
                 {"Generation (parallel build) misses:", KFS_STAT_ATTR_MISS_GEN},
                 {"Cache timeout misses:", KFS_STAT_ATTR_MISS_TIMEOUT},
                 {"Cache fill (new file) misses:", KFS_STAT_ATTR_MISS_FILL},
                 {"Event time (vob/view mod) misses:", KFS_STAT_ATTR_MISS_EVENT}};
  unsigned long long total = 0;
  for (const auto& k : kCauses) total += c[k.counter];
  out("\nAttribute cache miss summary (for tuning suggestions, see the\n"
      "documentation for administering Tolvane):");
  const std::string total_label = "Attribute cache total misses:";
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s%s%8llu\t(100.00%%)\n", total_label.c_str(),
             to_column(total_label).c_str(), total);
  for (const auto& k : kCauses) {
    const unsigned long long n = c[k.counter];
    imsg_print(IMSG_OUTPUT, nullptr, -1, "%s%s%8llu\t(%6.2f%%)\n", k.label,
               to_column(k.label).c_str(), n, total ? n * 100.0 / total : 0.0);
  }
}

int show_kfs(cmd_getcache_args_t* a) {
  const bool reset = a->operation == CMD_GETCACHE_KFS_RESET;
  kfs_statistics_t stats{};
  stats.reset = reset ? 1 : 0;
  int32_t st = view_mfs_get_statistics(&stats);
  if (st != 0) {
    call_failed_(reset ? "view_mfs_get_statistics(reset)" : "view_mfs_get_statistics", st);
    return st;
  }
  kfs_cache_states_t states{};
  if ((st = view_mfs_get_cache_states(&states)) != 0) {
    call_failed_("view_mfs_get_cache_states", st);
    return st;
  }
  kfs_cache_sizes_t sizes{};
  if ((st = view_mfs_get_cache_sizes(&sizes)) != 0) {
    call_failed_("view_mfs_get_cache_sizes", st);
    return st;
  }
  const uint32_t* c = stats.counters;
  usage_line("Mnodes: (active/max)\t", c[KFS_STAT_MNODES], c[KFS_STAT_MNODES_MAX]);
  usage_line("Mnode freelist:\t\t", c[KFS_STAT_MNODE_FREE], c[KFS_STAT_MNODE_FREE_MAX]);
  usage_line("Cltxt freelist:\t\t", c[KFS_STAT_CLTXT_FREE], c[KFS_STAT_CLTXT_FREE_MAX]);
  out("");
  usage_line("DNC:\tFiles:\t\t", c[KFS_STAT_DNC_FILES], c[KFS_STAT_DNC_FILES_MAX]);
  usage_line("\tDirectories:\t", c[KFS_STAT_DNC_DIRS], c[KFS_STAT_DNC_DIRS_MAX]);
  usage_line("\tENOENT:\t\t", c[KFS_STAT_DNC_NOENT], c[KFS_STAT_DNC_NOENT_MAX]);
  out("");
  usage_line("RPC handles:\t\t", c[KFS_STAT_RPC_HANDLES], c[KFS_STAT_RPC_HANDLES_MAX]);
  out("");
  out("Current KFS cache enable settings:");
  print_switches(states.states, nullptr);
  imsg_print(IMSG_OUTPUT, nullptr, -1,
             "VOB freelist low-water mark:\t\t%d\nCleartext freelist low-water mark:\t%d\n"
             "Readdir block cache size:\t\t%d\nKFS scaling factor:\t\t\t%d\n",
             sizes.values[CMD_KFS_VOBFREEMIN], sizes.values[CMD_KFS_CVPFREEMIN],
             sizes.values[CMD_KFS_READDIR_BLOCKS], sizes.values[CMD_KFS_SCALEFACTOR]);
  if (!a->is_short) print_advice(stats);
  return 0;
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
    imsg_print(IMSG_OUTPUT, nullptr, -1, "%s:%s%d\n", name.c_str(), to_column(name + ":").c_str(),
               sizes.values[i]);
  };
  value(ADM_KFS_VALUES - 1);  // the scaling factor first
  for (int i = 0; i < ADM_KFS_VALUES - 1; ++i) value(i);
  if (print_switches(states.states, "\nPersistent KFS cache enable settings:")) any = true;
  if (!any) out("No persistent KFS tunable values are set on this host.");
  return 0;
}

enum { MSG_VIEW_TAG_NOT_FOUND = 229 };

// The handle of the view named by tag, or of the current view without one:
// 0, or the status after its message.
int32_t named_view(const char* tag, view_handle_t** h) {
  *h = nullptr;
  char current[1024] = "";
  if (!tag || !*tag) {
    int st = cmd_utl_get_view_info(nullptr, 0, sizeof current, current, 0, nullptr, 0, nullptr, 0,
                                   nullptr, nullptr);
    if (st != 0) return st;
    tag = current;
  }
  int32_t st = view_get_handle_by_tag(tag, 0, h);
  if (st == VIEW_ST_NO_ENTRY)
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_VIEW_TAG_NOT_FOUND, tag);
  else if (st != 0)
    call_failed_("view_get_handle_by_tag", st);
  return st;
}

// A view's caches: the view is looked up, but no view here has a server
// keeping caches, so its statistics are never available.
int32_t view_caches(const char* tag) {
  view_handle_t* h = nullptr;
  int32_t st = named_view(tag, &h);
  if (h) view_free_handle(h);
  if (st != 0) return st;
  call_failed_("view_statistics", KFS_ST_NOT_AVAILABLE);
  return KFS_ST_NOT_AVAILABLE;
}

// setcache on a view: its server's limits, through the view library.
int32_t set_view_cache(const cmd_setcache_args_t* a) {
  view_handle_t* h = nullptr;
  int32_t st = named_view(a->tag, &h);
  if (st == 0) {
    view_cache_pair_t stats[16];
    int count = 0;
    st = view_set_values(h, static_cast<uint32_t>(a->use_default ? 0 : a->cache_size), 16, stats,
                         &count);
    if (st != 0) call_failed_("view_set_values", st);
  }
  if (h) view_free_handle(h);
  return st;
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
      return view_caches(a->tag);
    case CMD_GETCACHE_KFS:
    case CMD_GETCACHE_KFS_RESET:
      return show_kfs(a);
  }
  imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_INTERNAL, "cmd_getcache", __LINE__);
  return kFailed;
}

// The driver's current values; the driver may change a value it is given,
// so the sizes are read back and each change is told.
int32_t set_current(const adm_kfs_sizes_t& asked, const adm_kfs_states_t& switches) {
  kfs_cache_sizes_t req{};
  req.version = KFS_CACHE_REQUEST_VERSION;
  req.mask = asked.mask;
  for (int i = 0; i < KFS_CACHE_VALUES; ++i) req.values[i] = asked.values[i];
  int32_t st = view_mfs_set_cache_sizes(&req);
  if (st == 1062) {
    error("Unable to allocate sufficient memory to set caches to the requested sizes.");
    return st;
  }
  if (st == kBadArg) {
    error(
        "One or more requested parameters have invalid values.\n"
        "(Requested parameters must be => existing values.)");
    return st;
  }
  if (st == 1088) {
    error(
        "Unable to set some current KFS parameters to requested values\n"
        "because caches are in active use.");
    return st;
  }
  if (st != 0) {
    call_failed_("view_mfs_set_cache_sizes (current sizes)", st);
    return st;
  }
  kfs_cache_sizes_t got{};
  if ((st = view_mfs_get_cache_sizes(&got)) != 0) {
    call_failed_("view_mfs_get_cache_sizes (setcache)", st);
    return st;
  }
  auto changed = [&](int i) {
    return (req.mask & adm_kfs_value_bits[i]) && got.values[i] != req.values[i];
  };
  if (changed(CMD_KFS_VOBFREEMAX))
    imsg_print(IMSG_WARNING, nullptr, -1,
               "The requested value for the VOB freelist\nsize was changed to %d so that it is "
               "between the built-in system minimum\nand current maximum (sufficiently smaller "
               "than the current mnode table\nsize of %d).\n",
               got.values[CMD_KFS_VOBFREEMAX], got.values[CMD_KFS_MNMAX]);
  if (changed(CMD_KFS_CVPFREEMAX))
    imsg_print(IMSG_WARNING, nullptr, -1,
               "The requested value for the cleartext freelist\nsize was changed to %d so that "
               "it is between the\nbuilt-in system minimum and the smaller of the VOB freelist "
               "and\nsystem file table sizes.\n",
               got.values[CMD_KFS_CVPFREEMAX]);
  const struct {
    int low, high;
    const char* what;
  } marks[] = {{CMD_KFS_VOBFREEMIN, CMD_KFS_VOBFREEMAX, "VOB"},
               {CMD_KFS_CVPFREEMIN, CMD_KFS_CVPFREEMAX, "cleartext"}};
  for (const auto& m : marks)
    if (changed(m.low))
      imsg_print(IMSG_WARNING, nullptr, -1,
                 "Minimum value must be less than maximum value.\nThe requested %s freelist "
                 "low-water mark was reduced to %d,\nbelow the %s freelist size of %d.\n",
                 m.what, got.values[m.low], m.what, got.values[m.high]);
  kfs_cache_states_t states{};
  for (int i = 0; i < KFS_CACHE_SWITCHES; ++i) states.states[i] = switches.states[i];
  if ((st = view_mfs_set_cache_states(&states)) != 0)
    call_failed_("view_mfs_set_cache_states (current sizes)", st);
  return st;
}

int set_kfs(cmd_setcache_args_t* a) {
  static_assert(int{KFS_CACHE_VALUES} == int{ADM_KFS_VALUES} &&
                int{KFS_CACHE_SWITCHES} == int{ADM_KFS_SWITCHES});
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
    current = set_current(sizes, states);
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
      return set_view_cache(a);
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
