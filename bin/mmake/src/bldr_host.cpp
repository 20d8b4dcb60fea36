// bldr_host.cpp - the build-host manager: the hosts a parallel build may
// use, what each host's build server last answered (permission, idle
// share, when to ask again), one channel per executor slot, the search for
// an idle executor or a host idle enough to start one on, the reservation
// that ties an availability answer to the following select, the status
// print, and shutting idle executors down.
//
// All of it runs on the builder's one thread.  Times are whole seconds of
// the manager's clock (a test may set it).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "bldr_int.h"
#include "ks/clp.h"
#include "ks/date_fmt.h"
#include "ks/fileutl.h"
#include "ks/strutl.h"
#include "mmake/bldr_host.h"
#include "mmake/bldsvc_srv.h"
#include "view/view.h"

namespace {

const char kProg[] = "bld/bldr_host";

const char* const kBldrHost[] = {
    /* 0 */ "Invalid attempt to re-initialize build host manager\n",
    "",
    "",
    "",
    "Unable to open build hosts file \"%s\" file - %s\n",
    /* 5 */ "Will use local host for rebuilds.\n",
    "No available build hosts listed in \"%s\"\n",
    "Attempt to select build host before initializing build host manager\n",
    "Attempt to release build host before initializing build host manager\n",
    "Attempt to mark build host in error before initializing build host manager\n",
    /* 10 */ "Unable to allocate host list\n",
    "Error: bldr_host: attempt to check for available hosts before initializing\n",
    "No acceptable build hosts available\n",
    "Spending too long searching for idle host\n",
    "Spending too long searching for host\n",
    /* 15 */ "bldr_host_next_available: chosen host is %s\n",
    "Start searching for host at idle level %d\n",
    "Open bexec's are biased at %d\n",
    "    Error on host %s during permission request.\n",
    "Host %s granted permission. Current idle level %d%%.",
    /* 20 */ "Host %s denied permission. \n",
    "Closing bexec connection on Host %s\n",
    "    Bexec(%d, \"%s\") is busy.\n",
    "Maximum idle level seen %d, client requested idle level %d\n",
    "Could not start bexec on %s\n",
    /* 25 */ "Started bexec on %s\n",
    "Host %s is acceptable\n",
    "Time now is %s\n",
    "Recheck after %s\n",
    "Started searching at %s\n",
    /* 30 */ "Line %s overflowed internal buffer\n",
    "",
    "The idle specification must be an integer between 0 and 100\n",
    "{ -random | -idle integer[%%] }\n",
    "Errors in build hosts file - cannot determine where to build.\n",
    /* 35 */ "Cannot find %s in hash table\n",
    "Best host seen : host %s at idle level %d\n",
    "There are more hosts, keep searching\n",
    "The best host seen so far (%s at %d%% idle) does not meet build hosts file request of "
    "%d%%.\n",
    "All hosts visited have not granted permission for remote build.\n",
    /* 40 */ "",
    "Searching for idle hosts\n",
    "Host with open bexec connection too busy\n",
    "Done searching for idle hosts\n",
    "bldr_host_next_available: No best host found.\n",
    /* 45 */ "",
    "Permission and idle valid\n",
    "bldr_host_is_available: status=%d\n",
    "Invalid host name %s, skipping it\n",
    "There are %d builds in progress on this host\n",
    /* 50 */ "Ignoring extraneous text %s \n",
    "Cannot find slot for randomizing entry\n",
    "Contents of include file : %s randomize :%s\n",
    "%s -idle %d \n",
    "#include %s  \n",
    /* 55 */ " recheck in %d secs at %s\n",
    "Build host status:\n",
    "    Host %s has no status information.\n",
    "    Host %s refused: ",
    "    Host %s unacceptable: ",
    /* 60 */ "can't get idle statistics.",
    "too busy (%d%% idle).",
    "only %d%% idle, build hosts file requests %d%% idle.",
    "permission denied.",
    "error found in host's bldserver.control file. See host's brkd_log.",
    /* 65 */ "    Host %s has an idle bexec connection.\n",
    "    Host %s was eliminated from the build host list due to an error.\n",
    "Number of hosts : %d\n",
    "    Host %s acceptable: ",
    "%d%% idle, build hosts file requests %d%% idle.",
    /* 70 */ "Unable to expand macro references in %s.",
    "\"%s\" variable is set but unsupported on this platform.\n",
    "Processing host file \"%s\"\n",
    "Ready-to-build target : %s\n",
    "The following list was derived from the .bldhost file:\n",
    /* 75 */ "The following list was derived from the %s variable:\n",
    "permission denied this user and/or group.",
    "permission denied at this time.",
    "See host's bldserver.control file for the restriction(s) that were applied.\n",
    "\x01\x01"
    "1BConsidering host %s (%s) with state %s...\x01\x01"
    "0B\n",
    /* 80 */ "Host %s cannot be used because it is not running an rstat daemon.\n",
    "(Rstat is used to determine idleness, needed for build load balancing.)\n",
};

#define HOST_CAT (_bldr_host_mmake_msg_table_adr())

constexpr int kStNoHost = 1002;
constexpr int kStNoIdleStats = 1004;

// What a host's build server last answered; (re)set when the host enters
// a host list.
struct host_status {
  int state = -100;     // permission answer (-100 none yet)
  int idle = 0;         // idle share in percent
  int64_t recheck = 0;  // not asked again before this
  int builds = 0;       // channels made busy and not yet released
  int errors = 0;       // consecutive failed permission requests
  int printed_gen = 0;  // status-print generation it was last shown in
  char srv_exec_path[1024] = "";
  char srv_path_sep[1024] = "";
};

// One executor slot on a host.
struct host_desc {
  std::string host_name;
  int state = HOST_CLOSED;
  bldsvc_bexec_handle_t handle = BLDSVC_BEXEC_HANDLE_NULL;
  bool printed = false;
  int required_idle = 0;  // -1 local without a file, 0 from TVANE_BLD_HOSTS
};

using host_list = std::vector<host_desc*>;

struct host_mgr {
  bool initialised = false;
  std::unordered_map<std::string, host_status> status;
  host_list* file_list = nullptr;
  host_list* var_list = nullptr;
  std::string var_value;
  host_desc* reservation = nullptr;
  int max_idle = 0;
  int print_gen = 0;
  bldr_host_clock_fn_t clock = nullptr;
  bldr_host_request_fn_t request = nullptr;
};

host_mgr g;

bool traced(int level) {
  return mf_trace_gate("bldr_host", level);
}
#define HMSG(kind, idx, ...) MF_MSG((kind), kProg, HOST_CAT, (idx), ##__VA_ARGS__)
#define HTRACE(level, idx, ...)                                \
  do {                                                         \
    if (traced(level)) HMSG(IMSG_TRACE, (idx), ##__VA_ARGS__); \
  } while (0)
#define HTEXT(level, ...)                                                              \
  do {                                                                                 \
    if (traced(level)) imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, __VA_ARGS__); \
  } while (0)

int64_t now() {
  return g.clock ? g.clock() : int64_t(time(nullptr));
}

// Seconds compared on their low 32 bits, unsigned, as the wire keeps them.
bool after(int64_t a, int64_t b) {
  return uint32_t(a) > uint32_t(b);
}

std::string long_date(int64_t t) {
  char buf[128] = "";
  date_fmt_long_date_time(t, sizeof buf, buf);
  return buf;
}

host_status* status_of(const std::string& host) {
  auto it = g.status.find(host);
  return it == g.status.end() ? nullptr : &it->second;
}

void init_status(const std::string& host) {
  host_status s;
  int64_t y = 0;
  s.recheck = date_str_to_time("yesterday", &y) == 0 ? y : 0;
  g.status[host] = s;
}

void no_status(host_desc* d) {
  MF_INT_ERROR(kProg, HOST_CAT, 35, d->host_name.c_str());
}

host_desc* add_channel(host_list* l, const std::string& host, int required) {
  auto* d = new host_desc;
  d->host_name = host;
  d->required_idle = required;
  l->push_back(d);
  init_status(host);
  return d;
}

// Shuts the channel's executor down; the channel is closed.
void close_channel(host_desc* d) {
  if (d->handle != BLDSVC_BEXEC_HANDLE_NULL) bldsvc_terminate_bexec(&d->handle);
  d->handle = BLDSVC_BEXEC_HANDLE_NULL;
  d->state = HOST_CLOSED;
  if (g.reservation == d) g.reservation = nullptr;
  HTRACE(3, 21, d->host_name.c_str());
}

void destroy_list(host_list** lp) {
  PFM_ASSERT(lp != nullptr);
  if (!*lp) return;
  for (host_desc* d : **lp) {
    if (d->state == HOST_IDLE || d->state == HOST_ERROR) {
      close_channel(d);
    } else if (d->state == HOST_BUSY) {
      HTEXT(3, "bldr_host_require_destroy_host_list: skipping busy bexec %s...\n",
            bldsvc_bexec_handle_name(d->handle));
    }
    if (g.reservation == d) g.reservation = nullptr;
    delete d;
  }
  delete *lp;
  *lp = nullptr;
}

// The host list of a target: its TVANE_BLD_HOSTS hosts, else the file's.
host_list* list_of(const char* tgt_name, list_handle_t mactabs) {
  (void)tgt_name;
  if (!mactabs || !bldr_macro_lookup(mactabs, "TVANE_BLD_HOSTS", nullptr)) return g.file_list;
  int v = bldr_command_handle ? bldr_command_handle->compat_variant : MF_COMPAT_VARIANT_GNU;
  char* value = nullptr;
  if (bldr_macro_expand_line_list(
          mactabs, bldr_macro_compat_to_macro_flavor(static_cast<mf_compat_variant_t>(v)),
          "$(TVANE_BLD_HOSTS)", 1, MF_AREA_HEAP, &value, nullptr, nullptr) != 0 ||
      !value) {
    std::free(value);
    return g.file_list;
  }
  std::string text = value;
  std::free(value);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return g.file_list;
  if (g.var_list && strutl_cmp_ignore_whitespace(text.c_str(), g.var_value.c_str()) == 0)
    return g.var_list->empty() ? g.file_list : g.var_list;
  g.var_value = text;
  destroy_list(&g.var_list);
  g.var_list = new host_list;
  clp_hdl_t* h = clp_create_hdl_using_string(text.c_str(), nullptr, nullptr);
  if (!h) {
    HMSG(IMSG_WARNING, 10);
    return g.file_list;
  }
  char* w = nullptr;
  while (clp_get_next_arg(h, &w) == CLP_OK && w) add_channel(g.var_list, w, 0);
  clp_destroy_hdl(&h);
  return g.var_list->empty() ? g.file_list : g.var_list;
}

// Asks the host's build server again; 0, or the failure.
int refresh(host_desc* d, int64_t t) {
  host_status* s = status_of(d->host_name);
  if (!s) {
    no_status(d);
    return MF_ST_ERROR;
  }
  int state = s->state, idle = s->idle;
  int64_t interval = 0;
  bldr_host_request_fn_t fn = g.request ? g.request : bldr_remote_host_request;
  int st = fn(d->host_name.c_str(), &state, &idle, &interval, sizeof s->srv_exec_path,
              s->srv_exec_path, sizeof s->srv_path_sep, s->srv_path_sep);
  if (st == kStNoIdleStats) {
    s->errors = 0;
    s->state = 3;
    s->recheck = t + 120;
    HTRACE(3, 18, d->host_name.c_str());
    return 0;
  }
  if (st != 0) {
    ++s->errors;
    s->state = -1;
    HTRACE(3, 18, d->host_name.c_str());
    if (s->errors < 2) {
      s->recheck = t + 120;
      return 0;
    }
    s->recheck = t + 300;
    return st;
  }
  if (state == 3 && mf_verbosity >= 2) {
    HMSG(IMSG_WARNING, 80, d->host_name.c_str());
    HMSG(IMSG_NOTE, 81);
  }
  s->errors = 0;
  s->recheck = t + interval;
  s->state = state;
  if (state == -1) return MF_ST_ERROR;
  if (state != 3) s->idle = idle;
  if (traced(3)) {
    if (state == 1) {
      HMSG(IMSG_TRACE, 19, d->host_name.c_str(), s->idle);
      HMSG(IMSG_KIND9, 55, int(interval), long_date(s->recheck).c_str());
    } else {
      HMSG(IMSG_TRACE, 20, d->host_name.c_str());
      HMSG(IMSG_TRACE, 28, long_date(s->recheck).c_str());
    }
  }
  return 0;
}

int start_level() {
  int m = g.max_idle;
  int level = m > 90 ? m : std::min(m + 40, 90);
  HTRACE(3, 16, level);
  return level;
}

// Starts an executor on the chosen channel's host: true with the channel
// reserved, false with the host rested.
bool start_on(host_desc* d) {
  host_status* s = status_of(d->host_name);
  if (!s) {
    no_status(d);
    return false;
  }
  bldsvc_bexec_handle_t h = BLDSVC_BEXEC_HANDLE_NULL;
  if (bldsvc_startup_bexec(d->host_name.c_str(), s->srv_exec_path, s->srv_path_sep, &h) == 0) {
    d->handle = h;
    d->state = HOST_IDLE;
    d->printed = false;
    HTRACE(3, 25, d->host_name.c_str());
    g.reservation = d;
    return true;
  }
  HTRACE(3, 24, d->host_name.c_str());
  s->state = 0;
  s->recheck = now() + 900;
  return false;
}

// Finds a channel for the target: an idle executor first, then a host that
// grants permission and is idle enough to start one on.
int next_available(const char* tgt_name, list_handle_t mactabs, bool use_reservation,
                   host_desc** out) {
  *out = nullptr;
  if (use_reservation && g.reservation) {
    HTRACE(3, 15, g.reservation->host_name.c_str());
    *out = g.reservation;
    g.reservation = nullptr;
    return 0;
  }
  int level = start_level();
  int64_t search_start = now();
  HTRACE(3, 29, long_date(search_start).c_str());
  host_list* l = list_of(tgt_name, mactabs);
  if (!l || l->empty()) return kStNoHost;
  // Idle executors.
  int bias = 40;
  HTRACE(3, 41);
  HTRACE(3, 17, bias);
  for (host_desc* d : *l) {
    if (d->state != HOST_IDLE) continue;
    host_status* s = status_of(d->host_name);
    if (!s) {
      no_status(d);
      continue;
    }
    int64_t t = now();
    HTRACE(3, 27, long_date(t).c_str());
    if (uint32_t(t) - uint32_t(search_start) > 5) {
      if (mf_verbosity >= 2) HMSG(IMSG_WARNING, 13);
      bias *= 2;
      HTRACE(3, 17, bias);
    }
    HTEXT(3, "%s Recheck after %s\n", d->host_name.c_str(), long_date(s->recheck).c_str());
    if (after(t, s->recheck)) {
      HTEXT(3, "Time to check this host...\n");
      if (refresh(d, t) != 0) {
        HTEXT(3, "Failed host permission check.\n");
        close_channel(d);
        continue;
      }
      if (s->state != 1) {
        HTEXT(3, "Host no longer grants permission.\n");
        close_channel(d);
        continue;
      }
    }
    if (s->state == 1 && s->idle >= d->required_idle - bias) {
      HTRACE(3, 26, d->host_name.c_str());
      *out = d;
      g.reservation = d;
      return 0;
    }
    HTRACE(3, 42);
    HTEXT(3, "Host has state %s, closing...\n", bldr_host_chan_state_name(d->state));
    close_channel(d);
  }
  HTRACE(3, 43);
  // New executors, in slices of at most 6 seconds.
  size_t pos = 0;
  int pass = 1;
  host_desc* best = nullptr;
  int best_idle = -1;
  for (;;) {
    best = nullptr;
    int64_t slice_start = now();
    host_desc* chosen = nullptr;
    bool out_of_time = false, give_up = false;
    while (!chosen && !out_of_time && !give_up) {
      if (pos >= l->size()) {
        --pass;
        pos = 0;
        if (best && best_idle >= best->required_idle) {
          chosen = best;
          best = nullptr;
          best_idle = -1;
          break;
        }
        if (pass < 0) {
          give_up = true;
          break;
        }
      }
      host_desc* d = (*l)[pos];
      int64_t t = now();
      HTRACE(3, 27, long_date(t).c_str());
      if (uint32_t(t) - uint32_t(slice_start) >= 6) {
        if (mf_verbosity >= 2) HMSG(IMSG_WARNING, 14);
        out_of_time = true;
        break;
      }
      ++pos;
      HTRACE(3, 79, d->host_name.c_str(),
             d->handle ? bldsvc_bexec_handle_name(d->handle) : "*unknown bexec*",
             bldr_host_chan_state_name(d->state));
      if (d->state == HOST_BUSY) {
        HTRACE(3, 22, d->handle, d->host_name.c_str());
        continue;
      }
      if (d->state != HOST_CLOSED) continue;
      host_status* s = status_of(d->host_name);
      if (!s) {
        no_status(d);
        d->state = HOST_ERROR;
        continue;
      }
      HTRACE(3, 28, long_date(s->recheck).c_str());
      HTRACE(3, 49, s->builds);
      if (pass >= 1 && s->builds > 0) continue;
      if (!after(t, s->recheck)) {
        HTRACE(3, 46);
      } else if (refresh(d, t) != 0) {
        continue;
      }
      if (s->state != 1) continue;
      if (s->idle >= level) {
        HTRACE(3, 26, d->host_name.c_str());
        chosen = d;
        break;
      }
      if (s->idle > best_idle) {
        best = d;
        best_idle = s->idle;
        HTRACE(3, 36, d->host_name.c_str(), best_idle);
      }
    }
    if (!chosen) {
      if (best)
        HTRACE(3, 23, best_idle, best->required_idle);
      else
        HTRACE(3, 44);
      if (best && best_idle >= best->required_idle) {
        HTRACE(3, 26, best->host_name.c_str());
        chosen = best;
        best = nullptr;
        best_idle = -1;
      } else if (pass < 0) {
        HTRACE(3, 12);
        return kStNoHost;
      } else {
        if (mf_verbosity >= 2) {
          if (best)
            HMSG(IMSG_OUTPUT, 38, best->host_name.c_str(), best_idle, best->required_idle);
          else
            HMSG(IMSG_OUTPUT, 39);
        }
        HTRACE(3, 37);
        continue;
      }
    }
    // Start an executor; on failure the best host of the slice is next.
    while (chosen) {
      if (!status_of(chosen->host_name)) {
        no_status(chosen);
        return MF_ST_ERROR;
      }
      if (start_on(chosen)) {
        *out = chosen;
        return 0;
      }
      int failed_required = chosen->required_idle;
      host_desc* next = best && best != chosen && best_idle >= failed_required ? best : nullptr;
      if (next) HTRACE(3, 26, next->host_name.c_str());
      best = nullptr;
      chosen = next;
    }
  }
}

// Channels of the executor in one list get the new state.
void change_channels(host_list* l, bldsvc_bexec_handle_t handle, int new_state,
                     bool startup_failed) {
  PFM_ASSERT(new_state == HOST_IDLE || new_state == HOST_ERROR || new_state == HOST_CLOSED);
  if (!l) return;
  std::string host;
  for (host_desc* d : *l) {
    if (!bldsvc_bexec_handle_eq(d->handle, handle) ||
        (d->state != HOST_BUSY && d->state != HOST_IDLE))
      continue;
    if (d->state == HOST_BUSY) {
      host_status* s = status_of(d->host_name);
      if (s && s->builds > 0) --s->builds;
    }
    d->state = new_state;
    if (new_state != HOST_IDLE) {
      d->handle = BLDSVC_BEXEC_HANDLE_NULL;
      if (g.reservation == d) g.reservation = nullptr;
    }
    host = d->host_name;
  }
  if (!startup_failed || host.empty()) return;
  HTEXT(3, "Counting started bexecs on host %s...\n", host.c_str());
  int started = 0;
  for (host_desc* d : *l) {
    bool counts = d->host_name == host && (d->state == HOST_BUSY || d->state == HOST_IDLE);
    HTEXT(3, counts ? "Counted host %s with state %s...\n" : "Skipping host %s with state %s...\n",
          d->host_name.c_str(), bldr_host_chan_state_name(d->state));
    started += counts;
  }
  HTEXT(3, "Counted started %d bexecs on host %s...\n", started, host.c_str());
  if (started == 0) {
    if (host_status* s = status_of(host)) {
      s->state = 0;
      s->recheck = now() + 900;
    }
    HTRACE(3, 24, host.c_str());
  }
}

void change_all(bldsvc_bexec_handle_t handle, int new_state, bool startup_failed) {
  change_channels(g.file_list, handle, new_state, startup_failed);
  change_channels(g.var_list, handle, new_state, startup_failed);
}

bool not_initialised(int idx) {
  if (g.initialised) return false;
  MF_INT_ERROR(kProg, HOST_CAT, idx);
  return true;
}

void add_from_file(void* ctx, const char* host, int idle) {
  add_channel(static_cast<host_list*>(ctx), host, idle);
}

int setup_service() {
  bldr_command_handle_t* o = bldr_command_handle;
  int is_default = 0;
  const char* shell = bldr_utl_shell_pname(&is_default);
  int v = o->compat_variant;
  bldsvc_init_args_t a{};
  a.no_exec = o->no_execute;
  a.is_sgipmake = o->sgipmake;
  a.is_gnu_like =
      v == MF_COMPAT_VARIANT_PGNU || v == MF_COMPAT_VARIANT_GNU || v == MF_COMPAT_VARIANT_ZARV;
  a.doing_config_recs = bldr_doing_config_recs;
  a.shell_pname = shell;
  a.shell_is_default = is_default;
  a.where_wd = bldr_where_wd;
  a.view_tag = bldr_view_tag_name;
  a.view_uuid_p = reinterpret_cast<const tbs_uuid_t*>(bldr_view_uid_p);
  // A build in a snapshot view's copy area runs in that view: its
  // executors are told so, with their own record caches.
  static tbs_uuid_t snap_uuid;
  static char snap_tag[256];
  if ((!a.view_uuid_p || tbs_uuid_is_null(a.view_uuid_p)) &&
      view_cdview_view_info(snap_tag, sizeof snap_tag, nullptr, 0, nullptr, 0, nullptr, 0,
                            &snap_uuid) == 0 &&
      !tbs_uuid_is_null(&snap_uuid)) {
    a.view_uuid_p = &snap_uuid;
    a.view_tag = snap_tag;
  }
  static bldsvc_timeval_t ref_time;
  ref_time = {int32_t(bldr_version_ref_time), 0};
  a.ref_time_p = &ref_time;
  a.view_bhandle_p = bldr_view_bhandle;
  // In a view, the repository that holds the working directory goes to
  // the executors with the directory's place in it.
  a.wd_replica_uuid_p = nullptr;
  a.wd_vob_rel_pname = nullptr;
  if (a.view_uuid_p && !tbs_uuid_is_null(a.view_uuid_p) && bldr_wd_replica_uuid_p) {
    a.wd_replica_uuid_p = bldr_wd_replica_uuid_p;
    a.wd_vob_rel_pname = bldr_wd_vob_rel_pname;
  }
  a.ndop_list = o->no_sib_do_patts;
  a.nsdocp_list = o->no_sib_do_contained_patts;
  a.irspl_list = o->incr_repository_sibs;
  a.max_bexecs = int(o->max_rbld_conc);
  a.makefiles_affect_reuse = o->makefiles_affect_reuse;
  a.makefiles_list = o->makefiles_read;
  return bldsvc_init(&a) == 0 ? 0 : -1;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _bldr_host_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c = {
      "mmake_bin", "bld/bldr_host",
      102,         static_cast<uint16_t>(sizeof kBldrHost / sizeof kBldrHost[0]),
      kBldrHost,   nullptr};
  return &c;
}

const char* bldr_host_chan_state_name(int state) {
  static const char* const names[] = {"HOST_CLOSED", "HOST_IDLE", "HOST_BUSY", "HOST_ERROR"};
  static char other[64];
  if (state >= 0 && state <= 3) return names[state];
  std::snprintf(other, sizeof other, "?? Unknown host channel state: %d ??", state);
  return other;
}

void bldr_host_set_clock(bldr_host_clock_fn_t fn) {
  g.clock = fn;
}
void bldr_host_set_request_fn(bldr_host_request_fn_t fn) {
  g.request = fn;
}

int bldr_host_init(void) {
  if (g.initialised) {
    MF_INT_ERROR(kProg, HOST_CAT, 0);
    return -1;
  }
  bldr_command_handle_t* o = bldr_command_handle;
  g.status.clear();
  g.file_list = new host_list;
  g.var_list = nullptr;
  g.var_value.clear();
  g.reservation = nullptr;
  g.max_idle = 0;
  bool single = !o || o->single_pass;
  bool use_local = single;
  if (!single && o->bldhost_file) {
    if (std::strlen(o->bldhost_file) >= 1024) {
      HMSG(IMSG_WARNING, 30, o->bldhost_file);
      return -1;
    }
    bldr_host_file_reset_max_idle();
    int idle = 50;
    bldr_host_file_ops_t ops{};
    ops.add = add_from_file;
    ops.ctx = g.file_list;
    if (bldr_host_file_read(o->bldhost_file, &idle, &ops) != 0) {
      HMSG(IMSG_ERROR, 34);
      destroy_list(&g.file_list);
      return -1;
    }
    if (g.file_list->empty()) {
      HMSG(IMSG_ERROR, 6, o->bldhost_file);
      destroy_list(&g.file_list);
      return -1;
    }
    g.max_idle = std::max(0, bldr_host_file_max_idle());
    if (o->max_rbld_conc > g.file_list->size()) o->max_rbld_conc = uint32_t(g.file_list->size());
    if (traced(3))
      for (host_desc* d : *g.file_list)
        imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1, "%s\n", d->host_name.c_str());
  } else if (!single) {
    // A host type is asked for by its value as the makefile expands it:
    // one that expands to nothing asks for none.
    list_handle_t tabs = bldr_ctl_get_expansion_list();
    const char* which = nullptr;
    if (tabs && bldr_macro_lookup(tabs, "TOLVANE_BLD_HOST_TYPE", nullptr))
      which = "TOLVANE_BLD_HOST_TYPE";
    else if (tabs && bldr_macro_lookup(tabs, "TVANE_HOST_TYPE", nullptr))
      which = "TVANE_HOST_TYPE";
    if (which) {
      int v = o->compat_variant;
      char* value = nullptr;
      std::string ref = std::string("$(") + which + ")";
      if (bldr_macro_expand_line_list(
              tabs, bldr_macro_compat_to_macro_flavor(static_cast<mf_compat_variant_t>(v)),
              ref.c_str(), 1, MF_AREA_HEAP, &value, nullptr, nullptr) != 0) {
        std::free(value);
        destroy_list(&g.file_list);
        return -1;
      }
      bool asked = value && std::string(value).find_first_not_of(" \t\r\n") != std::string::npos;
      std::free(value);
      if (asked) {
        HMSG(IMSG_WARNING, 71, "TVANE_HOST_TYPE");
        HMSG(IMSG_NOTE, 5);
      }
    }
    use_local = true;
  }
  if (use_local) {
    char me[256] = "";
    gethostname(me, sizeof me - 1);
    std::string canon = me;
    if (!me[0]) {
      HMSG(IMSG_WARNING, 48, me);
      destroy_list(&g.file_list);
      return -1;
    }
    uint32_t n = o && o->max_rbld_conc > 1 ? o->max_rbld_conc : 1;
    for (uint32_t i = 0; i < n; ++i) add_channel(g.file_list, canon, -1);
  }
  if (!single && setup_service() != 0) {
    destroy_list(&g.file_list);
    return -1;
  }
  g.initialised = true;
  return 0;
}

int bldr_host_initialised(void) {
  return g.initialised ? 1 : 0;
}

void bldr_host_term(void) {
  if (!g.initialised) return;
  if (bldr_command_handle && !bldr_command_handle->single_pass) bldsvc_term();
  destroy_list(&g.file_list);
  destroy_list(&g.var_list);
  g.status.clear();
  g.reservation = nullptr;
  g.initialised = false;
}

int bldr_host_is_available(const char* tgt_name, list_handle_t mactabs) {
  if (!g.initialised) {
    HMSG(IMSG_OUTPUT, 11);
    return -1;
  }
  host_desc* d = nullptr;
  int st = next_available(tgt_name, mactabs, false, &d);
  HTRACE(3, 47, st);
  return st == 0 ? 0 : st == kStNoHost ? 1 : -1;
}

int bldr_host_select(const char* tgt_name, list_handle_t mactabs, int* bexec_handle_p) {
  *bexec_handle_p = BLDSVC_BEXEC_HANDLE_NULL;
  if (not_initialised(7)) return MF_ST_ERROR;
  host_desc* d = nullptr;
  int st = next_available(tgt_name, mactabs, true, &d);
  if (st != 0) return st;
  host_status* s = status_of(d->host_name);
  if (!s) {
    no_status(d);
    return MF_ST_ERROR;
  }
  d->state = HOST_BUSY;
  *bexec_handle_p = d->handle;
  ++s->builds;
  return 0;
}

void bldr_host_release(int handle) {
  if (not_initialised(8)) return;
  change_all(handle, HOST_IDLE, false);
}

void bldr_host_mark_error(int handle) {
  if (not_initialised(9)) return;
  change_all(handle, HOST_ERROR, false);
}

void bldr_host_claim_bexec_startup_failed(int handle) {
  if (not_initialised(9)) return;
  change_all(handle, HOST_CLOSED, true);
}

void bldr_host_reaim_bexecs(int old_handle, int new_handle) {
  if (!g.initialised) return;
  bldr_host_release(old_handle);
  for (host_list* l : {g.file_list, g.var_list}) {
    if (!l) continue;
    for (host_desc* d : *l) {
      if (!bldsvc_bexec_handle_eq(d->handle, new_handle)) continue;
      host_status* s = status_of(d->host_name);
      if (!s) {
        no_status(d);
        return;
      }
      if (d->state != HOST_BUSY) ++s->builds;
      d->state = HOST_BUSY;
      return;
    }
  }
}

void bldr_host_reaim_dead_bexec(int old_handle, int new_handle) {
  bldr_host_reaim_bexecs(old_handle, new_handle);
  bldr_host_mark_error(old_handle);
}

int bldr_host_term_idle_hosts(void) {
  for (host_list* l : {g.file_list, g.var_list}) {
    if (!l) continue;
    for (host_desc* d : *l)
      if (d->state == HOST_IDLE) close_channel(d);
  }
  return 0;
}

int bldr_host_target_build_needs_specific_host(const char* tgt_name, list_handle_t mactabs) {
  (void)tgt_name;
  return mactabs && bldr_macro_lookup(mactabs, "TVANE_BLD_HOSTS", nullptr) ? 1 : 0;
}

void bldr_host_print_statistics(const char* tgt_name, list_handle_t mactabs, int refresh_now,
                                int print_all, int* count_p) {
  int count = 0;
  if (count_p) *count_p = 0;
  if (!g.initialised) return;
  HTRACE(1, 73, tgt_name ? tgt_name : "");
  host_list* l = list_of(tgt_name, mactabs);
  if (l == g.var_list && l)
    HTRACE(3, 75, "TVANE_BLD_HOSTS");
  else
    HTRACE(3, 74);
  int gen = ++g.print_gen;
  bool heading = false;
  auto head = [&] {
    if (!heading) HMSG(IMSG_OUTPUT, 56);
    heading = true;
  };
  for (host_desc* d : l ? *l : host_list{}) {
    const char* h = d->host_name.c_str();
    if (d->state == HOST_CLOSED) {
      ++count;
      if (!print_all && d->printed) continue;
      d->printed = true;
      host_status* s = status_of(d->host_name);
      if (!s) {
        no_status(d);
        d->state = HOST_ERROR;
        --count;
        continue;
      }
      // A host that keeps failing, or where no executor could start, is no
      // use to a build that has nothing running there: waiting for it
      // would never end.
      if (s->builds == 0 && (s->errors > 1 || s->state == 0)) --count;
      int64_t t = now();
      if (refresh_now && after(t, s->recheck) && refresh(d, t) != 0) continue;
      if (s->printed_gen == gen) continue;
      s->printed_gen = gen;
      head();
      switch (s->state) {
        case 1: {
          bool low = s->idle < d->required_idle;
          HMSG(IMSG_OUTPUT, low ? 59 : 68, h);
          HMSG(IMSG_FRAGMENT, low ? 62 : 69, s->idle, d->required_idle);
          imsg_print_shared(IMSG_FRAGMENT, kProg, nullptr, -1, "\n");
          break;
        }
        case 2:
        case 3:
        case 4:
        case 5:
        case 6: {
          static const int why[] = {61, 60, 64, 76, 77};
          HMSG(IMSG_OUTPUT, 58, h);
          HMSG(IMSG_FRAGMENT, why[s->state - 2], s->idle);
          imsg_print_shared(IMSG_FRAGMENT, kProg, nullptr, -1, "\n");
          if (s->state >= 5) HMSG(IMSG_FRAGMENT, 78);
          break;
        }
        case -100:
          HMSG(IMSG_OUTPUT, 57, h);
          break;
        case -1:
          HMSG(IMSG_OUTPUT, 18, h);
          break;
        default:
          HMSG(IMSG_OUTPUT, 58, h);
          HMSG(IMSG_FRAGMENT, 63);
          imsg_print_shared(IMSG_FRAGMENT, kProg, nullptr, -1, "\n");
          break;
      }
    } else if (d->state == HOST_IDLE) {
      if (print_all) {
        head();
        HMSG(IMSG_OUTPUT, 65, h);
      }
      ++count;
    } else if (d->state == HOST_BUSY) {
      if (print_all) {
        head();
        HMSG(IMSG_OUTPUT, 22, d->handle, h);
      }
      ++count;
    } else if (d->state == HOST_ERROR) {
      if (print_all || !d->printed) {
        d->printed = true;
        head();
        HMSG(IMSG_OUTPUT, 66, h);
      }
    }
  }
  HTRACE(3, 67, count);
  if (count_p) *count_p = count;
  if (imsg_should_trace("bldsvc", 4))
    bldsvc_dump_connected_bexecs(nullptr, "bldr_host_print_statistics");
}

int bldr_host_status_of(const char* host, int* state, int* idle, int64_t* recheck, int* builds,
                        int* errors) {
  host_status* s = host ? status_of(host) : nullptr;
  if (!s) return kStNoHost;
  if (state) *state = s->state;
  if (idle) *idle = s->idle;
  if (recheck) *recheck = s->recheck;
  if (builds) *builds = s->builds;
  if (errors) *errors = s->errors;
  return 0;
}

int bldr_host_file_channels(int max, const char** hosts, int* states, int* required) {
  if (!g.file_list) return 0;
  int n = 0;
  for (host_desc* d : *g.file_list) {
    if (n < max) {
      if (hosts) hosts[n] = d->host_name.c_str();
      if (states) states[n] = d->state;
      if (required) required[n] = d->required_idle;
    }
    ++n;
  }
  return n;
}

}  // extern "C"
