// cmd_log.cpp - getlog: the server logs of a host, whole, their last
// lines, or a window of time; or the list of logs.
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_host_int.h"
#include "cmd_rgy_int.h"

#include "adm/adm.h"
#include "ks/date_fmt.h"
#include "ks/sysutl.h"
#include "tbs/edition.h"
#include "tbs/product.h"

#include <string.h>
#include <time.h>

#include <string>
#include <vector>

namespace {

using namespace cmd_rgy;
using cmd_host::status_text;

const std::string kRuleEq(77, '=');
const std::string kRuleDash(77, '-');

std::string when(int64_t t) {
  char buf[40] = "";
  date_fmt_token_date_time(t, sizeof buf, buf);
  return buf;
}

void fail6(const std::string& text) {
  imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", text.c_str());
}

// The host of a registry tag entry of the class whose name is tag, or
// (repositories) whose tag is a leading part of the pathname.
std::string tag_host(int32_t cls, const std::string& name, bool prefix) {
  entries found;
  for (;;) {
    rgy_entry_t batch[kBatch];
    int32_t n = 0;
    int32_t st = rgy_get_entry(cls, nullptr, nullptr, &found.cursor, kBatch, batch, &n);
    for (int32_t i = 0; i < n; ++i) found.list.push_back(batch[i]);
    if (st != 0 || n == 0 || found.cursor == 0) break;
  }
  for (rgy_entry_t e : found.list) {
    std::string tag = field(e, RGY_F_NAME), stg = field(e, RGY_F_HPATH);
    auto under = [&](const std::string& top) {
      return !top.empty() && (name == top || (prefix && name.rfind(top + "/", 0) == 0));
    };
    if (under(tag) || (prefix && under(stg))) return field(e, RGY_F_HOST);
  }
  return "";
}

int graphical(cmd_getlog_args_t* a, const std::string& host) {
  int eltv = 0;
  tbs_product_is_eltv(&eltv);
  char program[4096] = "", console[4096] = "";
  tbs_product_tool_dir("mmc.exe", program, sizeof program);
  tbs_product_tool_dir(eltv ? "tvadminconsole.msc" : "tvhostadmin.msc", console, sizeof console);
  std::vector<std::string> args{program, "/s", console, "/logs"};
  if (a->target_kind == 1 || a->target_kind == 2) args.push_back("view");
  if (a->target_kind == 4) args.push_back("vob");
  if (a->target_kind != 0) args.push_back("/host:" + host);
  std::vector<const char*> argv;
  for (auto& s : args) argv.push_back(s.c_str());
  argv.push_back(nullptr);
  int status = 0;
  if (sysutl_invokev_redirect(argv.data(), &status) != 0 || status != 0) {
    if (status == 0)
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, program,
                        imsg_strerror(errno));
    return kFailed;
  }
  return 0;
}

// The host the logs are read from; "" after the failure's message.
std::string target_host(cmd_getlog_args_t* a) {
  std::string target = str(a->target);
  switch (a->target_kind) {
    case 1: {
      char tag[1024] = "", host[256] = "", hpath[4096] = "", gpath[4096] = "";
      if (cmd_utl_get_view_info(".", 1, sizeof tag, tag, sizeof host, host, sizeof hpath, hpath,
                                sizeof gpath, gpath, nullptr) != 0 ||
          !*host) {
        fail6("Unable to find a current working view to get logs from.");
        return "";
      }
      return host;
    }
    case 2: {
      std::string host = tag_host(RGY_CLASS_VIEW_TAG, target, false);
      if (host.empty()) fail6("Unable to find location of view " + target + ".");
      return host;
    }
    case 3:
      return target;
    case 4: {
      std::string host = tag_host(RGY_CLASS_VOB_TAG, target, true);
      if (host.empty()) fail6("Unable to resolve VOB pname " + target + ".");
      return host;
    }
    default: {
      // The eltv edition keeps its logs on the edition's server host.
      int eltv = 0;
      if (tbs_product_is_eltv(&eltv) == 0 && eltv) {
        const char* server = nullptr;
        if (rgy_get_server_host(0, nullptr, &server) != 0 || !server || !*server ||
            strlen(server) >= 64) {
          fail6("Unable to find server.");
          return "";
        }
        return server;
      }
      char me[256] = "";
      adm_local_host_name(me, sizeof me);
      return me;
    }
  }
}

void print_entry(const adm_log_entry_t& e, bool unformatted) {
  if (unformatted) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", e.text);
    return;
  }
  std::string line = when(e.time) + " ";
  if (e.pid != 0) line += std::string(e.process) + "(" + std::to_string(e.pid) + "): ";
  if (e.severity == 4 || e.severity == 5) line += "Warning: ";
  if (e.severity == 6 || e.severity == 7) line += "Error: ";
  if (e.severity == 2 || e.severity == 3) line += "Box: ";
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s%s\n", line.c_str(), e.text);
}

int getlog(cmd_getlog_args_t* a) {
  // The window first: a bad date ends the command before any host is asked.
  std::string selection;
  int32_t batch = 100;
  int64_t at = 0, from = 0;
  const int32_t lines = a->number > 0 ? a->number : 10;
  if (!a->graphical) {
    if (a->time_mode == 0) {
      selection = "Last " + std::to_string(lines) + " lines of log displayed";
      batch = lines;
    } else if (a->time_mode == 1) {
      selection = "Entire log displayed";
    } else {
      if (date_str_to_time(str(a->date).c_str(), &at) != 0) {
        imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_BAD_DATE, str(a->date).c_str());
        date_usage_date_time(IMSG_ERROR);
        return kFailed;
      }
      if (a->time_mode == 2) {
        from = at;
        selection = "Lines since " + when(at) + " displayed";
      } else {
        from = at - a->number;
        selection = "Lines between " + when(from) + " and " + when(at + a->number) + " displayed";
      }
    }
  }
  std::string host = target_host(a);
  if (host.empty()) return kFailed;
  // The console is given a named host only once it answers.
  const bool reach = !a->graphical || a->target_kind == 3;
  adm_handle_t h = nullptr;
  int32_t st = reach ? adm_get_handle(host.c_str(), &h) : 0;
  struct Free {
    adm_handle_t* h;
    ~Free() { adm_free_handle(h); }
  } free_handle{&h};
  if (st != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to contact host \"%s\": %s.\n", host.c_str(),
               status_text(st));
    return kFailed;
  }
  if (a->graphical) return graphical(a, host);
  std::vector<std::string> names;
  if (a->selection == 0) {
    for (int32_t i = 0; i < a->logs.count; ++i) names.push_back(str(a->logs.vec[i]));
  } else {
    adm_log_info_t* list = nullptr;
    int32_t n = 0;
    st = adm_log_list(h, &list, &n);
    if (st != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, "adm_log_list",
                        status_text(st));
      return kFailed;
    }
    for (int32_t i = 0; i < n; ++i) {
      if (a->selection == 2)
        imsg_print(IMSG_OUTPUT, nullptr, -1,
                   list[i].unformatted ? "%20s %s (unformatted)\n" : "%20s %s\n", list[i].name,
                   list[i].description);
      names.push_back(list[i].name);
    }
    adm_log_free_list(&list);
    if (a->selection == 2) return 0;
  }
  bool any_header = false;
  for (const std::string& name : names) {
    adm_log_t log = nullptr;
    int32_t unformatted = 0;
    if (adm_log_open(h, name.c_str(), &log, &unformatted) != 0) {
      fail6("Unable to open log " + name + ".  Use the -inquire switch to list valid log names.");
      continue;
    }
    struct Close {
      adm_log_t* l;
      ~Close() { adm_log_close(l); }
    } close_log{&log};
    if (unformatted && a->time_mode >= 2) {
      fail6("Log \"" + name + "\" not formatted.  Unable to select entries based on time stamp.");
      continue;
    }
    char padded_log[64], padded_host[300];
    snprintf(padded_log, sizeof padded_log, "%-21s", name.c_str());
    snprintf(padded_host, sizeof padded_host, "%-10s", host.c_str());
    imsg_print(IMSG_OUTPUT, nullptr, -1,
               "%s\nLog Name: %s Hostname: %s Date: %s\nSelection: %s\n%s\n", kRuleEq.c_str(),
               padded_log, padded_host, when(time(nullptr)).c_str(), selection.c_str(),
               kRuleDash.c_str());
    any_header = true;
    int32_t forward = unformatted ? 1 : 0;
    if (unformatted)
      st = a->time_mode == 1 ? adm_log_position(log, ADM_LOG_POS_START, 0)
                             : adm_log_position(log, ADM_LOG_POS_END, lines);
    else
      st = a->time_mode == 3 ? adm_log_position(log, ADM_LOG_POS_TIME, at + a->number)
                             : adm_log_position(log, ADM_LOG_POS_END, 0);
    int32_t want = batch;
    bool done = st != 0;
    if (st != 0) fail6("Unable to read data from log " + name + ".");
    while (!done) {
      adm_log_entry_t* got = nullptr;
      int32_t n = 0;
      if (adm_log_get(log, want, forward, &got, &n) != 0) {
        fail6("Unable to read data from log " + name + ".");
        break;
      }
      if (n == 0) done = true;
      for (int32_t i = 0; i < n && !done; ++i) {
        if (!unformatted && a->time_mode >= 2 && got[i].time < from) {
          done = true;
          break;
        }
        print_entry(got[i], unformatted);
      }
      adm_log_dealloc_entries(&got, n);
      if (!unformatted && a->time_mode == 0) {
        want -= n;
        if (want <= 0) done = true;
      }
    }
  }
  if (any_header) imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", kRuleEq.c_str());
  return 0;
}

}  // namespace

extern "C" int cmd_getlog(cmd_getlog_args_t* a) {
  if (!a) return kBadArg;
  return named_command("getlog", [&] { return getlog(a); });
}
