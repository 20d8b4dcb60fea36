// db_call.cpp - a line-driven driver of the public entry points, for tests
// and for trying a database by hand ("tvdb call DIR").
//
// Input: one call a line, its name then decimal arguments; blank lines and
// lines starting with '#' are skipped.  Output: one line a call, the name,
// the status and the call's outputs as name=value:
//
//   create 80          ->  create 0
//   open               ->  open 0
//   start 2 1          ->  start 0
//   area_get_lock 1    ->  area_get_lock 0 flag=0
//
// Calls on objects take texts too (names; "-" for none), and a line
// "NAME = call ..." keeps the call's first output value for later lines as
// $NAME:
//
//   elem = obj_create 5 a.c        ->  obj_create 0 obj=7
//   obj_name $elem 16              ->  obj_name 0 name=a.c
//   ver_get_elems $v1,$v2          ->  ver_get_elems 0 count=2 elem=7 elem=7
//
// A call whose words do not fit its row prints why instead of a status.
// One handle at a time; the calls that need it fail with "no handle" when
// none is open.  At the end of the input an open handle is closed (its
// transaction abandoned first).  Adding a call is one row of the table:
// written by hand, or built from the entry point and its argument kinds
// (db_call_kinds.h), as most are.  While the driver runs, the kernel's own
// lines go to the product log.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "tbs/log.h"
#include "tvdb/call.h"
#include "db_call_kinds.h"
#include "db_call_rows.h"

namespace {

int32_t c_create(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_create_db_schema(0, c.dir, 0, a[0]);
}
int32_t c_open(db_call_ctx& c, const int32_t* a, std::string&) {
  if (c.h) return DB_ST_FAIL;
  return db_open_db_skip_host_check("tvdb call", c.dir, a[0], a[1], &c.h);
}
int32_t c_open_no_trans(db_call_ctx& c, const int32_t* a, std::string&) {
  if (c.h) return DB_ST_FAIL;
  return db_open_db_no_trans("tvdb call", c.dir, a[0], a[1], 0, &c.h);
}
int32_t c_open_db(db_call_ctx& c, const int32_t* a, std::string&) {
  if (c.h) return DB_ST_FAIL;
  return db_open_db("tvdb call", c.dir, a[0], a[1], &c.h);
}
int32_t c_close(db_call_ctx& c, const int32_t*, std::string&) {
  db_call_release_cursors(c);
  int32_t st = db_close_db(c.h);
  if (st == 0) c.h = nullptr;
  return st;
}
// The driver's handle is forgotten once the library closed it.
void forget_closed_handle(db_call_ctx& c) {
  for (int32_t i = 0; i < db_num_known_dbs; i++)
    if (db_known_dbs[i] && db_known_dbs[i] == c.h) return;
  c.h = nullptr;
}
int32_t c_shut_all(db_call_ctx& c, const int32_t*, std::string&) {
  db_call_release_cursors(c);
  int32_t st = db_shut_all_dbs();
  forget_closed_handle(c);
  return st;
}
int32_t c_detach(db_call_ctx& c, const int32_t*, std::string&) {
  // detach_from_vob STORAGE_DIR: closes the handles of the repository
  // stored there (the raw cursors go first, whichever handle closes)
  db_call_release_cursors(c);
  int32_t st = db_detach_from_vob(0, c.w[0].c_str());
  forget_closed_handle(c);
  return st;
}
int32_t c_start(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_start_trans(c.h, a[0], a[1]);
}
int32_t c_end(db_call_ctx& c, const int32_t*, std::string&) {
  return db_end_trans(c.h);
}
int32_t c_abort(db_call_ctx& c, const int32_t*, std::string&) {
  return db_abort_trans(c.h);
}
int32_t c_area_lock(db_call_ctx& c, const int32_t*, std::string&) {
  return db_area_lock(c.h);
}
int32_t c_area_unlock(db_call_ctx& c, const int32_t*, std::string&) {
  return db_area_unlock(c.h);
}
int32_t c_area_get_lock(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t flag = 0;
  int32_t st = db_area_get_lock(c.h, a[0], &flag);
  if (st == 0) put(o, "flag", flag);
  return st;
}
int32_t c_intent(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_set_intent(c.h, a[0]);
}
int32_t c_client_version(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_client_version(c.h, a[0]);
}
int32_t c_schema_version(db_call_ctx& c, const int32_t*, std::string& o) {
  int32_t v = 0, cur = 0;
  int32_t st = db_get_schema_version(0, c.dir, &v, &cur);
  put(o, "version", v);
  put(o, "current", cur);
  return st;
}
int32_t c_schema_versions(db_call_ctx&, const int32_t* a, std::string& o) {
  int32_t sup = 0, list[2] = {0, 0}, n = 0, total = 0;
  int32_t cap = a[1] < 0 ? 0 : (a[1] > 2 ? 2 : a[1]);
  int32_t st = db_get_schema_versions(0, a[0], &sup, cap, list, &n, &total);
  put(o, "supported", sup);
  for (int32_t i = 0; i < n && i < 2; i++) put(o, "v", list[i]);
  put(o, "total", total);
  return st;
}
int32_t c_get_acl(db_call_ctx& c, const int32_t*, std::string& o) {
  int32_t v = -1;
  int32_t st = db_vob_get_acl_enforcement(c.h, &v);
  if (st == 0) put(o, "level", v);
  return st;
}
int32_t c_set_acl(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_vob_set_acl_enforcement(c.h, a[0]);
}
int32_t c_get_min_fl(db_call_ctx& c, const int32_t*, std::string& o) {
  int32_t v = -1;
  int32_t st = db_vob_get_min_client_fl(c.h, &v);
  if (st == 0) put(o, "level", v);
  return st;
}
int32_t c_set_min_fl(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_vob_set_min_client_fl(c.h, a[0]);
}
int32_t c_get_twins(db_call_ctx& c, const int32_t*, std::string& o) {
  vob_evil_twin_info_t t = {-1, -1};
  int32_t st = db_vob_evil_twin_get_info(c.h, &t);
  if (st == 0) {
    put(o, "mode", t.mode);
    put(o, "case", t.flag);
  }
  return st;
}
int32_t c_set_twins(db_call_ctx& c, const int32_t* a, std::string&) {
  vob_evil_twin_info_t t = {a[0], a[1]};
  return db_vob_evil_twin_set_info(c.h, &t);
}
int32_t c_get_owner(db_call_ctx& c, const int32_t*, std::string& o) {
  vob_owner_info_t w;
  memset(&w, 0, sizeof w);
  int32_t st = db_vob_get_vob_owner(c.h, &w);
  if (st == 0) {
    put(o, "owner_len", w.owner[0]);
    put(o, "group_len", w.group[0]);
    put(o, "groups", w.ngroups);
  }
  return st;
}
int32_t c_delete_owner(db_call_ctx& c, const int32_t*, std::string&) {
  return db_vob_delete_vob_owner(c.h);
}
int32_t c_twins(db_call_ctx& c, const int32_t* a, std::string& o) {
  // twins SLOT ELEM KIND ANY: one step of the evil-twin scan in cursor slot
  if (a[0] < 0 || a[0] > 63) return DB_ST_FAIL;
  if ((size_t)a[0] >= c.cursors.size()) c.cursors.resize((size_t)a[0] + 1, 0);
  db_dbid_t e = 0, v1 = 0, v2 = 0, o1 = 0, o2 = 0;
  int32_t st = db_ns_find_evil_twins(c.h, (db_dbid_t)a[1], a[2], &c.cursors[(size_t)a[0]], a[3], &e,
                                     &v1, &v2, &o1, &o2);
  if (st == 0) {
    put(o, "cursor", c.cursors[(size_t)a[0]]);
    put(o, "elem", e);
    put(o, "obj1", o1);
    put(o, "obj2", o2);
  }
  return st;
}
int32_t c_cursor_close(db_call_ctx& c, const int32_t* a, std::string&) {
  if (a[0] < 0 || (size_t)a[0] >= c.cursors.size()) return DB_ST_FAIL;
  return db_cursor_close(c.h, &c.cursors[(size_t)a[0]]);
}
int32_t c_delete(db_call_ctx& c, const int32_t*, std::string&) {
  return db_delete_db(0, c.dir);
}

// Arguments beyond those given take these defaults, per position.
struct db_call_defaults {
  const char* name;
  int32_t v[DB_CALL_MAX_ARGS];
};
const db_call_defaults defaults[] = {
    {"create", {DB_SCHEMA_CURRENT_ARG}},
    {"open", {2, 10}},
    {"open_db", {2, 10}},
    {"open_no_trans", {2, 0}},
    {"schema_versions", {80, 2}},
};

const db_call_row rows[] = {
    {"create", "db_create_db_schema", 0, 1, false, c_create},
    {"delete", "db_delete_db", 0, 0, false, c_delete},
    {"open", "db_open_db_skip_host_check", 0, 2, false, c_open},
    {"open_no_trans", "db_open_db_no_trans", 0, 2, false, c_open_no_trans},
    {"close", "db_close_db", 0, 0, true, c_close},
    {"start", "db_start_trans", 2, 2, true, c_start},
    {"end", "db_end_trans", 0, 0, true, c_end},
    {"abort", "db_abort_trans", 0, 0, true, c_abort},
    {"intent", "db_set_intent", 1, 1, true, c_intent},
    {"client_version", "db_client_version", 1, 1, true, c_client_version},
    {"area_lock", "db_area_lock", 0, 0, true, c_area_lock},
    {"area_unlock", "db_area_unlock", 0, 0, true, c_area_unlock},
    {"area_get_lock", "db_area_get_lock", 1, 1, true, c_area_get_lock},
    {"schema_version", "db_get_schema_version", 0, 0, false, c_schema_version},
    {"schema_versions", "db_get_schema_versions", 0, 2, false, c_schema_versions},
    {"get_acl", "db_vob_get_acl_enforcement", 0, 0, true, c_get_acl},
    {"set_acl", "db_vob_set_acl_enforcement", 1, 1, true, c_set_acl},
    {"get_min_fl", "db_vob_get_min_client_fl", 0, 0, true, c_get_min_fl},
    {"set_min_fl", "db_vob_set_min_client_fl", 1, 1, true, c_set_min_fl},
    {"get_twins", "db_vob_evil_twin_get_info", 0, 0, true, c_get_twins},
    {"set_twins", "db_vob_evil_twin_set_info", 2, 2, true, c_set_twins},
    {"get_owner", "db_vob_get_vob_owner", 0, 0, true, c_get_owner},
    {"delete_owner", "db_vob_delete_vob_owner", 0, 0, true, c_delete_owner},
    {"twins", "db_ns_find_evil_twins", 4, 4, true, c_twins},
    {"cursor_close", "db_cursor_close", 1, 1, true, c_cursor_close},
    {"open_db", "db_open_db", 0, 2, false, c_open_db},
    {"shut_all_dbs", "db_shut_all_dbs", 0, 0, false, c_shut_all},
    {"detach_from_vob", "db_detach_from_vob", 1, 1, false, c_detach, true},
    DB_CALL_ROW(db_create_db, "0 D"),
    DB_CALL_ROW(db_delete_db_log, "0 D t"),
    DB_CALL_ROW(db_set_effective_ids_from_db_dir, "D"),
    DB_CALL_ROW(db_enable_dynamic_effective_ids_switch, ""),
    DB_CALL_ROW(db_enable_statistics, ""),
    DB_CALL_ROW(db_disable_statistics, ""),
    DB_CALL_ROW(db_start_trans_piggy, "i i"),
    DB_CALL_ROW(db_start_trans_get_info,
                "i i r >i:vob >i:flags >o:oid >i:mtype >i:type >i:family_fl"),
    DB_CALL_ROW(db_vob_get_wkf_pvob_info, ">r"),
    DB_CALL_ROW(db_vob_set_wkf_pvob_info, "r"),
    DB_CALL_ROW(db_vob_set_vob_owner, "r"),
};

bool parse_int(const char* t, int32_t* out) {
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(t, &end, 0);
  if (end == t || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *out = (int32_t)v;
  return true;
}

// The kernel's own lines (the first opener's recovery notices and the like)
// go to the product log, so that the output holds only the calls' answers.
void kernel_to_log(int, char, int, const char* line, void*) {
  tbs_log_engine_line("libvobdb_ldb", line);
}

struct kernel_output_to_log {
  kernel_output_to_log() { dbk_set_output_hook(kernel_to_log, nullptr); }
  ~kernel_output_to_log() { dbk_set_output_hook(nullptr, nullptr); }
};

}  // namespace

const db_call_row* db__call_session_rows(size_t* count) {
  *count = sizeof rows / sizeof rows[0];
  return rows;
}

int db_call_driver(const char* dir, FILE* in, FILE* out) {
  kernel_output_to_log hook;
  db_call_ctx c;
  std::map<std::string, std::string> vars;
  c.dir = dir;
  c.out = out;
  int rc = 0;
  char* line = nullptr;
  size_t cap = 0;
  long lineno = 0;
  while (getline(&line, &cap, in) > 0) {
    lineno++;
    std::vector<char*> words;
    for (char* w = strtok(line, " \t\r\n"); w; w = strtok(nullptr, " \t\r\n")) words.push_back(w);
    if (words.empty() || words[0][0] == '#') continue;
    // "NAME = call ..." keeps the call's first output value as $NAME.
    std::string var;
    if (words.size() > 2 && strcmp(words[1], "=") == 0) {
      var = words[0];
      words.erase(words.begin(), words.begin() + 2);
    }
    // $NAME stands for its value anywhere in a word (lists: "$v1,$v2"); a
    // word with an unknown name is refused.
    std::vector<std::string> subst;
    std::vector<bool> unknown;
    for (size_t i = 1; i < words.size(); i++) {
      unknown.push_back(false);
      std::string wd;
      for (const char* p = words[i]; *p;) {
        size_t len = 0;
        while (p[0] == '$' && (isalnum((unsigned char)p[1 + len]) || p[1 + len] == '_')) len++;
        if (!len) {
          wd += *p++;
          continue;
        }
        auto it = vars.find(std::string(p + 1, len));
        if (it == vars.end()) unknown.back() = true;
        wd += it == vars.end() ? "?" : it->second;
        p += 1 + len;
      }
      subst.push_back(wd);
    }
    const db_call_row* row = nullptr;
    for (const auto& r : rows)
      if (strcmp(r.name, words[0]) == 0) row = &r;
    // Each family's table in turn; a later match wins, as in the session rows.
    using rows_fn = const db_call_row* (*)(size_t*);
    for (rows_fn family : {db__call_obj_rows, db__call_do_rows, db__call_meta_rows,
                           db__call_wkf_rows, db__call_sec_rows, db__call_proc_rows}) {
      size_t n = 0;
      const db_call_row* more = family(&n);
      for (size_t i = 0; i < n; i++)
        if (strcmp(more[i].name, words[0]) == 0) row = &more[i];
    }
    int nargs = (int)words.size() - 1;
    if (!row) {
      fprintf(out, "%s: unknown call (line %ld)\n", words[0], lineno);
      rc = 1;
      continue;
    }
    if (nargs < row->min_args || nargs > row->max_args) {
      fprintf(out, "%s: takes %d to %d arguments (line %ld)\n", row->name, row->min_args,
              row->max_args, lineno);
      rc = 1;
      continue;
    }
    int32_t a[DB_CALL_MAX_ARGS] = {0};
    for (const auto& d : defaults)
      if (strcmp(d.name, row->name) == 0) memcpy(a, d.v, sizeof a);
    bool bad = false;
    for (int i = 0; i < nargs; i++)
      if (!parse_int(subst[(size_t)i].c_str(), &a[i]) && (!row->text || unknown[(size_t)i]))
        bad = true;
    c.w = subst;
    if (bad) {
      fprintf(out, "%s: arguments must be integers%s (line %ld)\n", row->name,
              row->text ? " or texts" : "", lineno);
      rc = 1;
      continue;
    }
    if (row->needs_handle && !c.h) {
      fprintf(out, "%s: no handle (line %ld)\n", row->name, lineno);
      rc = 1;
      continue;
    }
    std::string outs;
    c.bad.clear();
    int32_t st = row->fn(c, a, outs);
    if (!c.bad.empty()) {
      fprintf(out, "%s: %s (line %ld)\n", row->name, c.bad.c_str(), lineno);
      rc = 1;
      continue;
    }
    fprintf(out, "%s %d%s\n", row->name, st, outs.c_str());
    if (!var.empty()) {
      size_t eq = outs.find('=');
      vars[var] = eq == std::string::npos ? "0" : outs.substr(eq + 1, outs.find(' ', eq) - eq - 1);
    }
    fflush(out);
  }
  free(line);
  if (c.h) {
    db_call_release_cursors(c);
    db_abort_trans(c.h);
    db_close_db(c.h);
  }
  return rc;
}
