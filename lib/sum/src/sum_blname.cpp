// sum_blname.cpp - expansion of baseline naming templates and unique
// object names.
//
// The date and time texts live in two module buffers: each name fills them
// afresh, except inside a group (sum_blname_start_group), where the first
// name fills them and every later name of the group reuses them.
#include "sum/sum_blname.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "ks/date_fmt.h"
#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_names.h"
#include "sum/sum_oid.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum_int_error.h"
#include "sum_mtypes.h"
#include "vob/vob_wkf_bl.h"

namespace {

char g_date[32];
char g_time[32];
bool g_keep_date_time = false;

// "YYYYMMDD" of now.
void fill_date() {
  char all[32];
  if (date_fmt_token_numeric(static_cast<int64_t>(time(nullptr)), 1, sizeof all, all) != 0) {
    g_date[0] = 0;
    return;
  }
  std::snprintf(g_date, sizeof g_date, "%.8s", all);
}

// The time of day, "HHMMSS": a "YYMMDD.HHMMSS" form with its first seven
// characters (the date part) removed.
void fill_time() {
  char all[32];
  if (date_fmt_token_numeric(static_cast<int64_t>(time(nullptr)), 1, sizeof all, all) != 0) {
    g_time[0] = 0;
    return;
  }
  char form[32];
  std::snprintf(form, sizeof form, "%.6s.%.6s", all + 2, all + 8);
  std::snprintf(g_time, sizeof g_time, "%.9s", form + 7);
}

const char* host_name() {
  static char host[256];
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  return host;
}

}  // namespace

void sum_blname_split(const char* templ, SUM_StringList& tokens) {
  tokens.clear();
  const char* p = templ ? templ : "";
  for (;;) {
    const char* u = std::strchr(p, '_');
    if (!u) {
      tokens.append(SUM_String(p));
      return;
    }
    tokens.append(SUM_String(p, static_cast<int>(u - p)));
    p = u + 1;
  }
}

int sum_blname_expand(const SUM_StringList& tokens, const SUM_BlnameValues& v, SUM_String& title,
                      int& basename_only) {
  SUM_Trace t("sum_blname_expand");
  title = "";
  basename_only = 0;
  for (unsigned i = 0; i < tokens.length(); i++) {
    const SUM_String& tok = tokens[i];
    SUM_String value;
    if (tok == "basename") {
      value = v.basename ? v.basename : "";
      if (tokens.length() == 1) basename_only = 1;
    } else if (tok == "project") {
      value = v.project ? v.project : "";
    } else if (tok == "component") {
      if (v.component) {
        value = v.component;
      } else {
        value = "<";
        value += tok;
        value += ">";
      }
    } else if (tok == "stream") {
      value = v.stream ? v.stream : "";
    } else if (tok == "date") {
      if (!g_date[0] || !g_keep_date_time) fill_date();
      value = g_date;
    } else if (tok == "time") {
      if (!g_time[0] || !g_keep_date_time) fill_time();
      value = g_time;
    } else if (tok == "user") {
      SUM_OsUser user;
      char login[256];
      int st = SUM_OsUser::current_user(user);
      if (st == 0) st = user.login_name(login);
      if (st) return st;
      value = login;
    } else if (tok == "host") {
      value = host_name();
    } else {
      imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_BAD_TOKEN,
                 static_cast<const char*>(tok));
      return SUM_FAILED;
    }
    if (i > 0) title += "_";
    title += value;
  }
  return 0;
}

void sum_blname_truncate(SUM_String& title) {
  if (title.GetLength() <= SUM_BLNAME_TITLE_MAX) return;
  title = title.Left(SUM_BLNAME_TITLE_MAX);
  imsg_print(IMSG_WARNING, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_NAME_TRUNCATED);
}

void sum_blname_start_group() {
  g_keep_date_time = true;
  g_date[0] = g_time[0] = 0;
}

void sum_blname_end_group() {
  g_keep_date_time = false;
  g_date[0] = g_time[0] = 0;
}

int sum_utl_generate_unique_obj_name(const char* name, vob_mtype_t mtype, int suffix,
                                     const SUM_Vob& vob, SUM_String& out) {
  SUM_Trace t("sum_utl_generate_unique_obj_name");
  out = "";
  if (!name || vob.is_null()) return SUM_LOG_INT_ERROR();
  static unsigned running = 0;
  static std::mt19937 gen(static_cast<unsigned>(time(nullptr)) ^
                          (static_cast<unsigned>(getpid()) << 16));
  gen.seed(gen() ^ ++running);
  std::uniform_int_distribution<int> pick(1, 9999);
  vob_objsel_kind_t kind = vob_utl_mtype_to_objsel_kind(mtype);
  for (int attempt = 0; attempt < SUM_UNIQUE_NAME_TRIES; attempt++) {
    SUM_String candidate = name;
    if (suffix || attempt > 0) {
      char tail[16];
      std::snprintf(tail, sizeof tail, ".%d", pick(gen));
      candidate += tail;
    }
    if (candidate.GetLength() > SUM_OBJ_NAME_MAX) {
      imsg_print_shared(IMSG_ERROR, "sum", nullptr, -1, "Name too long (maximum %d): \"%s\".\n",
                        SUM_OBJ_NAME_MAX, static_cast<const char*>(candidate));
      return SUM_FAILED;
    }
    vob_vob_h_t_struct* h = nullptr;
    uint32_t id = 0;
    // Quietly: a name that names nothing is the answer, not an error.
    int st = (mtype == SUM_MT_BASELINE || mtype == SUM_MT_CHECKPOINT)
                 ? vob_wkf_baseline_lookup_name(vob.handle(), candidate, &id)
                 : vob_resolve_general(candidate, kind, vob.handle(), 1, &h, &id, 0, 0);
    if (st == 1002) {
      out = candidate;
      return 0;
    }
    if (st != 0) return st;
  }
  imsg_print_shared(IMSG_ERROR, "sum", nullptr, -1,
                    "Can't generate unique object name for \"%s\".\n", name);
  return SUM_FAILED;
}

// ---- renaming ----

namespace {

// Whether a name can name a method object; prints the reason when not.
int ok_name(const char* name) {
  const char* why = nullptr;
  size_t n = name ? std::strlen(name) : 0;
  bool digits = n > 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f || std::strchr("/\\@:\"'`<>|*?", c)) why = "illegal characters";
    if (c < '0' || c > '9') digits = false;
  }
  if (n == 0)
    why = "a name must not be empty";
  else if (n >= 256)
    why = "a name must have fewer than 256 characters";
  else if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || !std::strcmp(name, "..."))
    why = "\".\", \"..\" and \"...\" are not names";
  else if (digits || ((name[0] == '-' || name[0] == '+') && n > 1 &&
                      std::strspn(name + 1, "0123456789") == n - 1))
    why = "a name must not be an integer";
  if (!why) return 0;
  imsg_print_shared(IMSG_ERROR, "sum", nullptr, -1, "Invalid name \"%s\": %s.\n", name ? name : "",
                    why);
  return SUM_FAILED;
}

}  // namespace

int SUM_Baseline::set_name(const char* new_name, const char* comment) {
  SUM_Trace t("SUM_Baseline::set_name");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (ok_name(new_name)) return SUM_FAILED;
  uint32_t id = 0;
  int st = vob_wkf_baseline_lookup_name(vob().handle(), new_name, &id);
  if (st == 0) {
    imsg_print_shared(IMSG_ERROR, "sum", nullptr, -1, "The name is already in use.\n");
    return SUM_FAILED;
  }
  if (st != SUM_NOT_FOUND) {
    imsg_print_shared(IMSG_ERROR, "sum", nullptr, -1,
                      "Internal error while trying to resolve the name.\n");
    return SUM_FAILED;
  }
  SUM_TrigChBl trigger(*this, comment);
  if ((st = trigger.fire_preop()) != 0) {
    sum_trace_failure(t, __LINE__, st);
    return st;
  }
  // The rename and its event are one repository transaction.
  st = SUM_NamedObject::set_name(new_name, comment);
  if (st) {
    sum_trace_failure(t, __LINE__, st);
    return st;
  }
  trigger.fire_postop(SUM_Baseline());
  return 0;
}

extern "C" int sum_baseline_set_name(uint32_t object, vob_vob_h_t_struct* vob, const char* name,
                                     const char* comment) {
  SUM_Vob v;
  int st = SUM_Vob::construct_from_handle(vob, v);
  if (st) return st;
  return SUM_Baseline(v, object).set_name(name, comment);
}
