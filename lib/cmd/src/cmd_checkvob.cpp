// cmd_checkvob.cpp - checkvob: the dispatch of its seven checks, and the
// checks of hyperlinks with a missing end, global types and their local
// copies, evil twins and role-map protection.  The pathname and pool
// checks are in cmd_checkvob_pname.cpp; the method's metadata check is
// libsumcmd's.
#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_checkvob_int.h"
#include "cmd_frame_int.h"
#include "cmd_sumcmd.h"
#include "cmd_utl_int.h"
#include "ks/credutl.h"
#include "ks/strutl.h"
#include "ks/date_fmt.h"
#include "os/watch.h"
#include "tbs/vpath.h"
#include "vob/vob_check.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"

namespace {

enum {
  MSG_REMOVED_HLINK = 1215,
  MSG_CANT_REMOVE_HLINK = 1216,
  MSG_HLINK_SUSPECT = 1342,
  MSG_Q_DELETE = 1343,
  MSG_LOG_FILE_EXISTS = 1344,
  MSG_GT_NOT_FOUND = 1345,
  MSG_GT_BAD_ARG = 1346,
  MSG_LOG_FILE_IS = 1347,
  MSG_HIER_START = 1348,
  MSG_HIER_CANT_VERIFY = 1349,
  MSG_HIER_TOO_MANY = 1350,
  MSG_HIER_DONE = 1351,
  MSG_HIER_OK = 1067,
  MSG_HIER_PROBLEMS = 1068,
  MSG_HIER_FIX_FIRST = 1069,
  MSG_GT_START = 1070,
  MSG_GT_ECLIPSE_IS = 1071,
  MSG_GT_PROTECT_IS = 1072,
  MSG_GT_LOCKS_IS = 1073,
  MSG_GT_LOCKS_WILL = 1074,
  MSG_GT_CORRECT_IS = 1075,
  MSG_GT_DONE = 1076,
  MSG_GT_PROCESSED = 1077,
  MSG_GT_LEFT = 1078,
  MSG_GT_LEFT_LINE = 1079,
  MSG_Q_CORRECT = 1080,
  MSG_GT_ACQUIRABLE = 1081,
  MSG_GT_ACQUIRING = 1082,
  MSG_GT_ACQUIRED = 1083,
  MSG_GT_NO_SUPPORT = 1084,
  MSG_GT_NAMES = 1085,
  MSG_GT_NAME_LINE = 1086,
  MSG_GT_CORRECTING = 1087,
  MSG_GT_RELOCK_FAILED = 1088,
  MSG_GT_CORRECTED = 1089,
  MSG_GT_CORRECT_FAILED = 1090,
  MSG_GT_LOCKS = 1091,
  MSG_GT_VOB_LINE = 1092,
  MSG_Q_LEAVE_LOCKED = 1093,
  MSG_GT_CANT_PROTECT = 1094,
  MSG_GT_PROTECTIONS = 1156,
  MSG_ET_NOT_MOUNTED = 1157,
  MSG_BAD_VIEW = 1158,
  MSG_ET_NO_VIEW = 1159,
  MSG_ET_FOUND = 1160,
  MSG_ET_NAMES_DIFFER = 1161,
  MSG_RM_LOW_LEVEL = 1162,
  MSG_RM_NOT_MOUNTED = 1163,
  MSG_RM_NO_VIEW = 1164,
  MSG_RM_LONG = 1165,
  MSG_RM_FIXING = 1166,
  MSG_RM_FIX_FAILED = 1167,
  MSG_RM_CHECKING = 1168,
  MSG_RM_ALL_OK = 1169,
  MSG_RM_NO_PERM = 1170,
  MSG_RM_UNPROTECTED = 1171,
  MSG_RM_LINE = 1172,
  MSG_RM_DBID_LINE = 1173,
  MSG_VIEW_ROOT = 273,
};

constexpr int kFailed = 1001;
constexpr int kRolemapLevel = 8;
// Check word of the global-type check.
enum { GT_ECLIPSE = 2, GT_PROTECT = 4, GT_LOCKS = 8, GT_CORRECT = 0x10, GT_NO_ASK = 0x20 };

bool ask(int index, const char* arg = nullptr) {
  char q[2048];
  imsg_snprintf(q, sizeof q, cmd__cat(), index, arg);
  vob_ob_end_reads();
  return imsg_prompt_yes_no(0, q, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) ==
         IMSG_ANSWER_YES;
}

vob_event_info_t event_of(vob_vob_h_t_struct* vob) {
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  return ev;
}

std::string tag_of(vob_vob_h_t_struct* vob) {
  char tag[1024] = "";
  vob_ob_get_tag(vob, 0, sizeof tag, tag);
  return tag;
}

// ---- hyperlinks (mode 2) ----

int hlinks(cmd_checkvob_args_t* a) {
  bool failed = false;
  // Many objects of one repository: its page cache grows for the check (as
  // for a listing), so the index pages of their hyperlinks are read once.
  struct pages_scope {
    bool on = false;
    ~pages_scope() {
      if (on) vob_ob_listing_pages(0);
    }
  } pages;
  // The registry and view files as of the start for every name resolved,
  // not read again per name; let go while the user is asked.
  struct watch_scope {
    bool on = false;
    void hold() {
      if (!on) os_watch_hold();
      on = true;
    }
    void release() {
      if (on) os_watch_release();
      on = false;
    }
    ~watch_scope() { release(); }
  } watch;
  watch.hold();
  // Per repository, the hyperlinks found sound so far (one bit a dbid).
  std::map<vob_vob_h_t_struct*, std::vector<bool>> sound_of;
  for (int i = 0; i < a->selectors.count; i++) {
    const char* sel = a->selectors.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t obj = 0, elem = 0, hltype = 0;
    vob_mtype_t kind = 0;
    if (cmd_resolve_general(sel, a->pname ? 1 : 0, 0, 0, &vob, &obj, &elem, &kind, 0, nullptr, 0,
                            nullptr) != 0 ||
        !vob) {
      imsg_print(IMSG_ERROR, cmd__cat(), 234, sel);
      failed = true;
      continue;
    }
    // A plain pathname names the element, not the version the view selects.
    if (a->pname && vob_utl_mtype_is_version(kind) && !strstr(sel, TBS_VER_EXT_MARK)) obj = elem;
    if (!pages.on && a->selectors.count > 64) {
      vob_ob_listing_pages(1);
      pages.on = true;
    }
    if (a->hltype) {
      vob_vob_h_t_struct* tv = nullptr;
      if (vob_resolve_general(a->hltype, VOB_OBJSEL_HLTYPE, vob, 0, &tv, &hltype, 0, 0) != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), 234, a->hltype);
        failed = true;
        continue;
      }
    }
    // Direction 0 collects the hyperlinks arriving at the object, 1 those
    // leaving it.
    std::vector<uint32_t> found;
    int whole = 0;
    if (!a->from && !a->to) {
      uint32_t to[64], from[64];
      int nt = 0, nf = 0;
      if (vob_obj_both_hlinks(vob, obj, hltype, 64, to, &nt, from, &nf, &whole) != 0) whole = 0;
      if (whole) {
        found.assign(to, to + nt);
        found.insert(found.end(), from, from + nf);
      }
    }
    // One end at a time: one end asked for, or more than one read holds.
    for (int direction = 0; direction < 2 && !whole; direction++) {
      if ((direction == 0 && a->from) || (direction == 1 && a->to)) continue;
      vob_cursor_h_t_struct* cur = nullptr;
      do {
        uint32_t batch[16];
        int n = 0;
        if (vob_obj_next_hlinks(vob, obj, hltype, direction, &cur, 16, batch, &n) != 0) {
          vob_ob_cursor_close(vob, &cur);
          failed = true;
          break;
        }
        found.insert(found.end(), batch, batch + n);
      } while (cur);
    }
    std::vector<bool>& sound = sound_of[vob];
    // The ends of all of them read at once; one the repository's records
    // cannot tell about, and every one after a prompt or a removal, alone.
    std::vector<uint32_t> todo;
    std::vector<int> slot(found.size(), -1);
    for (size_t k = 0; k < found.size(); k++) {
      const uint32_t hl = found[k];
      if (hl < sound.size() && sound[hl]) continue;
      slot[k] = (int)todo.size();
      todo.push_back(hl);
    }
    std::vector<int32_t> told(3 * todo.size(), 0);
    std::vector<int> known(todo.size(), 0);
    if (!todo.empty() && vob_hlinks_get_end_status(vob, todo.data(), (int)todo.size(), told.data(),
                                                   known.data()) != 0)
      std::fill(known.begin(), known.end(), 0);
    bool fresh = true;
    for (size_t k = 0; k < found.size(); k++) {
      const uint32_t hl = found[k];
      // A hyperlink between two named objects is met from both ends.
      if (hl < sound.size() && sound[hl]) continue;
      int32_t ends[3] = {0, 0, 0};
      if (fresh && slot[k] >= 0 && known[(size_t)slot[k]]) {
        std::copy_n(&told[3 * (size_t)slot[k]], 3, ends);
      } else if (vob_hlink_get_end_status(vob, hl, ends) != 0) {
        failed = true;
        continue;
      }
      if (!ends[0] && !ends[1] && !ends[2]) {
        if (hl >= sound.size()) sound.resize(std::max<size_t>(hl + 1, sound.size() * 2));
        sound[hl] = true;
        continue;
      }
      vob_hlink_info_t info{};
      char* text = nullptr;
      std::string shown = "hlink@" + std::to_string(hl);
      if (ends[0] == 0 && vob_hlink_hlinkh_get_info(vob, hl, nullptr, &info) == 0 &&
          cmd_print_fmt_hlink(&info, 0, nullptr, 0, nullptr, &text) == 0 && text) {
        shown = text;
      }
      free(text);
      if (!a->force) {
        cmd__msg(MSG_HLINK_SUSPECT);
        imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", shown.c_str());
        if (a->hldisp) continue;
        fresh = false;
        watch.release();
        const bool yes = ask(MSG_Q_DELETE);
        watch.hold();
        if (!yes) continue;
      }
      fresh = false;
      cmd__record_event(vob);
      vob_event_info_t ev = event_of(vob);
      if (ends[0] == 0 && vob_hlink_hlinkh_delete(vob, hl, nullptr, &ev) == 0) {
        if (!a->force) cmd__msg(MSG_REMOVED_HLINK, shown.c_str());
      } else {
        cmd__msgk(IMSG_ERROR, MSG_CANT_REMOVE_HLINK, shown.c_str());
        failed = true;
      }
    }
  }
  return failed ? kFailed : 0;
}

// ---- global types (mode 3) ----

const char* kind_name(vob_mtype_t m) {
  switch (m) {
    case CMD_MT_ELEM_TYPE:
      return "element type";
    case CMD_MT_BRANCH_TYPE:
      return "branch type";
    case CMD_MT_ATTR_TYPE:
      return "attribute type";
    case CMD_MT_HLINK_TYPE:
      return "hyperlink type";
    case CMD_MT_LABEL_TYPE:
      return "label type";
    default:
      return "type";
  }
}

std::string my_login() {
  struct passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : std::to_string(geteuid());
}

struct gt_ctx {
  int word = 0;
  int lock_state = 0;
};

bool correct(const gt_ctx& c) {
  return (c.word & GT_NO_ASK) || ask(MSG_Q_CORRECT);
}

// Checks one global type; true when it has problems left.
bool check_type(vob_vob_h_t_struct* gvob, uint32_t gtype, const gt_ctx& c) {
  vob_mtype_t m = 0;
  char name[256] = "";
  vob_obj_get_mtype(gvob, gtype, &m);
  vob_obj_get_name(gvob, gtype, sizeof name, name);
  const char* kind = kind_name(m);
  const std::string gtag = tag_of(gvob);
  const bool fix = (c.word & GT_CORRECT) != 0;
  bool problem = false;
  // The local copies.
  vob_vob_h_t_struct* hv = nullptr;
  uint32_t ht = 0;
  int count = 0;
  vob_vob_h_t_struct** vobs = nullptr;
  uint32_t* copies = nullptr;
  if (vob_ob_get_global_hierarchy(gvob, gtype, &hv, &ht, &count, &vobs, &copies) != 0) count = 0;
  if (c.word & GT_ECLIPSE) {
    int n = 0;
    if (!fix) {
      if (vob_utl_check_type_eclipse(gvob, gtype, 60, &n) != 0 || n > 0) problem = true;
    } else if (m == CMD_MT_ELEM_TYPE || m == CMD_MT_BRANCH_TYPE || m == CMD_MT_LABEL_TYPE ||
               m == CMD_MT_ATTR_TYPE || m == CMD_MT_HLINK_TYPE) {
      if (vob_utl_check_type_eclipse_acquire(gvob, gtype, 60, &n) != 0) {
        problem = true;
      } else if (n > 0) {
        cmd__msgk(IMSG_ERROR, MSG_GT_ACQUIRABLE, kind, name, gtag.c_str());
        if (!correct(c)) {
          problem = true;
        } else {
          cmd__msgk(IMSG_FRAGMENT, MSG_GT_ACQUIRING);
          vob_event_info_t ev = event_of(gvob);
          if (vob_type_acquire_locals(gvob, gtype, &ev) == 0)
            cmd__msg(MSG_GT_ACQUIRED);
          else
            problem = true;
        }
      }
    } else {
      cmd__msgk(IMSG_ERROR, MSG_GT_NO_SUPPORT, kind);
      problem = true;
    }
  }
  // Names of the local copies (always).
  std::vector<int> renamed;
  for (int i = 0; i < count; i++) {
    char n[256] = "";
    if (vob_obj_get_name(vobs[i], copies[i], sizeof n, n) == 0 && strcmp(n, name) != 0) {
      if (renamed.empty()) cmd__msgk(IMSG_ERROR, MSG_GT_NAMES, kind, name, gtag.c_str());
      cmd__msgk(IMSG_FOLLOWUP, MSG_GT_NAME_LINE, n, tag_of(vobs[i]).c_str());
      renamed.push_back(i);
    }
  }
  if (!renamed.empty()) {
    if (!fix || !correct(c)) {
      problem = true;
    } else {
      cmd__msgk(IMSG_FRAGMENT, MSG_GT_CORRECTING);
      // A locked global type is relocked for this user for the renames,
      // then given back its own lock.
      vob_lock_info_t lock{};
      const bool locked = vob_obj_get_lock(gvob, gtype, 0, 0, &lock) == 0 && lock.locked;
      vob_event_info_t ev = event_of(gvob);
      const std::string me = my_login();
      const char* exempt[] = {me.c_str()};
      if (locked) {
        vob_obj_unlock(gvob, gtype, &ev);
        vob_obj_lock(gvob, gtype, 1, exempt, 0, &ev);
      }
      bool ok = true;
      for (int i : renamed) {
        vob_event_info_t cev = event_of(vobs[i]);
        ok = vob_obj_set_name_ordinary(vobs[i], copies[i], name, &cev) == 0 && ok;
      }
      if (locked) {
        vob_obj_unlock(gvob, gtype, &ev);
        if (vob_obj_lock(gvob, gtype, lock.nusers, lock.users, lock.obsolete, &ev) != 0)
          cmd__msgk(IMSG_WARNING, MSG_GT_RELOCK_FAILED, kind, name, gtag.c_str());
        vob_ob_free_lock_info(gvob, &lock);
      }
      cmd__msg(ok ? MSG_GT_CORRECTED : MSG_GT_CORRECT_FAILED);
      problem = problem || !ok;
    }
  }
  // Eclipsing local locks.
  if (c.word & GT_LOCKS) {
    std::vector<int> locked;
    for (int i = 0; i < count; i++) {
      vob_lock_info_t li{};
      if (vob_obj_get_lock(vobs[i], copies[i], 0, 0, &li) == 0 && li.locked) locked.push_back(i);
      vob_ob_free_lock_info(vobs[i], &li);
    }
    if (!locked.empty()) {
      cmd__msgk(IMSG_ERROR, MSG_GT_LOCKS, kind, name, gtag.c_str());
      for (int i : locked) cmd__msgk(IMSG_FOLLOWUP, MSG_GT_VOB_LINE, tag_of(vobs[i]).c_str());
      if (!fix || !correct(c)) {
        problem = true;
      } else {
        const bool promote = c.lock_state == 1 || (c.lock_state != 2 && ask(MSG_Q_LEAVE_LOCKED));
        cmd__msgk(IMSG_FRAGMENT, MSG_GT_CORRECTING);
        bool ok = true, global_done = false;
        for (int i : locked) {
          vob_event_info_t ev = event_of(gvob);
          vob_lock_info_t gl{};
          const bool g_locked = vob_obj_get_lock(gvob, gtype, 0, 0, &gl) == 0 && gl.locked;
          vob_ob_free_lock_info(gvob, &gl);
          if (!global_done && promote && !g_locked) {
            vob_lock_info_t cl{};
            if (vob_obj_get_lock(vobs[i], copies[i], 0, 0, &cl) == 0)
              ok = vob_obj_lock(gvob, gtype, cl.nusers, cl.users, cl.obsolete, &ev) == 0 && ok;
            vob_ob_free_lock_info(vobs[i], &cl);
            global_done = true;
          } else if (!global_done && !promote && g_locked) {
            ok = vob_obj_unlock(gvob, gtype, &ev) == 0 && ok;
            global_done = true;
          }
          vob_event_info_t cev = event_of(vobs[i]);
          ok = vob_obj_unlock_ordinary(vobs[i], copies[i], &cev) == 0 && ok;
        }
        cmd__msg(ok ? MSG_GT_CORRECTED : MSG_GT_CORRECT_FAILED);
        problem = problem || !ok;
      }
    }
  }
  // Protection mismatches.
  if (c.word & GT_PROTECT) {
    vob_fstat_db_t gst{};
    const int got = vob_obj_get_stored_fstat_db(gvob, gtype, &gst);
    if (got == VOB_ST_NOT_FOUND) {
      // A global type that stores no protection has none to hand down.
    } else if (got != 0) {
      cmd__msgk(IMSG_ERROR, MSG_GT_CANT_PROTECT, kind, name, gtag.c_str());
      problem = true;
    } else {
      std::vector<int> differ;
      for (int i = 0; i < count; i++) {
        vob_fstat_db_t lst{};
        if (vob_obj_get_stored_fstat_db(vobs[i], copies[i], &lst) != 0 ||
            !credutl_sid_eq(lst.owner, gst.owner) || !credutl_sid_eq(lst.group, gst.group))
          differ.push_back(i);
      }
      if (!differ.empty()) {
        cmd__msgk(IMSG_ERROR, MSG_GT_PROTECTIONS, kind, name, gtag.c_str());
        for (int i : differ) cmd__msgk(IMSG_FOLLOWUP, MSG_GT_VOB_LINE, tag_of(vobs[i]).c_str());
        if (!fix || !correct(c)) {
          problem = true;
        } else {
          cmd__msgk(IMSG_FRAGMENT, MSG_GT_CORRECTING);
          for (int i : differ) {
            vob_event_info_t ev = event_of(vobs[i]);
            const bool ok = vob_obj_set_fstat_db(vobs[i], copies[i], &gst, &ev) == 0;
            cmd__msg(ok ? MSG_GT_CORRECTED : MSG_GT_CORRECT_FAILED);
            problem = problem || !ok;
          }
        }
      }
    }
  }
  free(vobs);
  free(copies);
  return problem;
}

int global_types(cmd_checkvob_args_t* a) {
  std::string log = a->log ? a->log : "";
  if (log.empty()) log = cmd__checkvob_unique_log();
  if (log.empty()) return kFailed;
  if (access(log.c_str(), F_OK) == 0) {
    cmd__msgk(IMSG_ERROR, MSG_LOG_FILE_EXISTS, log.c_str());
    return kFailed;
  }
  const char* operand = a->global_selector ? a->global_selector : "";
  char name[1024] = "", vobpart[1024] = "";
  vob_objsel_kind_t sk = 0;
  vob_utl_parse_objsel(operand, 0, &sk, name, sizeof name, vobpart, sizeof vobpart);
  vob_vob_h_t_struct* start = nullptr;
  vob_vob_h_t_struct* gvob = nullptr;
  uint32_t gtype = 0;
  if (sk == VOB_OBJSEL_ELTYPE || sk == VOB_OBJSEL_BRTYPE || sk == VOB_OBJSEL_LBTYPE ||
      sk == VOB_OBJSEL_ATTYPE || sk == VOB_OBJSEL_HLTYPE) {
    uint32_t t = 0;
    int global = 0;
    vob_vob_h_t_struct* hv = nullptr;
    int n = 0;
    vob_vob_h_t_struct** vs = nullptr;
    uint32_t* cs = nullptr;
    int st = vob_resolve_general(operand, sk, nullptr, 0, &start, &t, 0, 0);
    if (st == 0) st = vob_type_get_globalness(start, t, &global);
    if (st == 0 && global == 0) st = VOB_ST_NOT_FOUND;
    if (st == 0) st = vob_ob_get_global_hierarchy(start, t, &hv, &gtype, &n, &vs, &cs);
    free(vs);
    free(cs);
    if (st != 0) {
      cmd__msgk(IMSG_ERROR, MSG_GT_NOT_FOUND, vob_utl_objsel_kind_to_str(sk), name);
      return kFailed;
    }
    gvob = hv;
  } else if (sk == VOB_OBJSEL_VOB) {
    uint32_t d = 0;
    if (vob_resolve_general(operand, VOB_OBJSEL_VOB, nullptr, 0, &start, &d, 0, 0) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), 234, operand);
      return kFailed;
    }
  } else {
    cmd__msgk(IMSG_ERROR, MSG_GT_BAD_ARG, operand);
    return kFailed;
  }
  FILE* f = fopen(log.c_str(), "wx");
  if (!f) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_OPEN, log.c_str(),
                      imsg_strerror(errno));
    return kFailed;
  }
  cmd__msg(MSG_LOG_FILE_IS, log.c_str());
  // While the check runs, every message also goes to its log file.
  struct closer {
    FILE* f;
    ~closer() { fclose(f); }
  } close_log{f};
  cmd__log_tee tee(&close_log.f);
  // The hierarchy: the starting repository, its administrative ones and
  // all their clients.
  cmd__msg(MSG_HIER_START);
  std::vector<vob_vob_h_t_struct*> table{start};
  auto add = [&](vob_vob_h_t_struct* v) {
    for (auto* t : table)
      if (t == v) return;
    table.push_back(v);
  };
  {
    int n = 0;
    vob_vob_h_t_struct** admins = nullptr;
    if (vob_ob_get_admin_vobs(start, 1, 0, &n, &admins) == 0)
      for (int i = 0; i < n; i++) add(admins[i]);
    free(admins);
    for (size_t i = 0; i < table.size(); i++) {
      vob_vob_h_t_struct** clients = nullptr;
      int c = 0;
      if (vob_ob_get_client_vobs(table[i], &c, &clients) == 0)
        for (int k = 0; k < c; k++) add(clients[k]);
      free(clients);
    }
  }
  int analyzed = 0, bad = 0;
  bool too_many = false;
  for (auto* v : table) {
    if (++analyzed % 10 == 0) imsg_print(IMSG_FRAGMENT, nullptr, -1, ".");
    const std::string tag = tag_of(v);
    uint32_t vobobj = 0, hltype = 0;
    int count = 0;
    int st = vob_ob_get_wk_obj(v, VOB_WKOBJ_VOB, &vobobj);
    if (st == 0) st = vob_ob_get_wk_obj(v, VOB_WKOBJ_HLTYPE_ADMIN_VOB, &hltype);
    if (st == 0) {
      vob_cursor_h_t_struct* cur = nullptr;
      do {
        uint32_t batch[2];
        int n = 0;
        st = vob_obj_next_hlinks(v, vobobj, hltype, 1, &cur, 2, batch, &n);
        count += n;
      } while (st == 0 && cur);
      vob_ob_cursor_close(v, &cur);
    } else if (st == VOB_ST_NOT_FOUND) {
      st = 0;
    }
    if (st != 0) {
      cmd__msgk(IMSG_ERROR, MSG_HIER_CANT_VERIFY, tag.c_str());
      bad++;
    } else if (count > 1) {
      cmd__msgk(IMSG_ERROR, MSG_HIER_TOO_MANY, tag.c_str());
      bad++;
      too_many = true;
    }
  }
  cmd__msg(MSG_HIER_DONE);
  if (!too_many) {
    cmd__msg(MSG_HIER_OK, analyzed);
  } else {
    cmd__msgk(IMSG_ERROR, MSG_HIER_PROBLEMS, analyzed, bad);
    cmd__msgk(IMSG_ERROR, MSG_HIER_FIX_FIRST);
    return kFailed;
  }
  gt_ctx c;
  c.lock_state = a->lock_state;
  if (a->acquire || a->protections || a->lock_state)
    c.word = (a->acquire ? GT_ECLIPSE : 0) | (a->protections ? GT_PROTECT : 0) |
             (a->lock_state ? GT_LOCKS : 0);
  else
    c.word = GT_ECLIPSE | GT_PROTECT | GT_LOCKS;
  if (a->fix) c.word |= GT_CORRECT;
  if (a->force) c.word |= GT_NO_ASK;
  auto on = [](bool b) { return b ? "ENABLED" : "DISABLED"; };
  cmd__msg(MSG_GT_START);
  cmd__msg(MSG_GT_ECLIPSE_IS, on(c.word & GT_ECLIPSE));
  cmd__msg(MSG_GT_PROTECT_IS, on(c.word & GT_PROTECT));
  cmd__msg(MSG_GT_LOCKS_IS, on(c.word & GT_LOCKS));
  if (a->lock_state && a->fix)
    cmd__msg(MSG_GT_LOCKS_WILL, a->lock_state == 1 ? "PROMOTED" : "REMOVED");
  cmd__msg(MSG_GT_CORRECT_IS, on(c.word & GT_CORRECT));
  struct left {
    vob_vob_h_t_struct* vob;
    uint32_t type;
  };
  std::vector<left> problems;
  int processed = 0;
  if (gvob) {
    processed = 1;
    if (check_type(gvob, gtype, c)) problems.push_back({gvob, gtype});
  } else {
    const vob_mtype_t kinds[] = {CMD_MT_ELEM_TYPE, CMD_MT_BRANCH_TYPE, CMD_MT_ATTR_TYPE,
                                 CMD_MT_HLINK_TYPE, CMD_MT_LABEL_TYPE};
    for (auto* v : table)
      for (vob_mtype_t m : kinds) {
        std::vector<uint32_t> types;
        vob_cursor_h_t_struct* cur = nullptr;
        do {
          uint32_t batch[64];
          int n = 0;
          if (vob_ob_next_objs(v, m, &cur, 64, batch, &n) != 0) break;
          types.insert(types.end(), batch, batch + n);
        } while (cur);
        vob_ob_cursor_close(v, &cur);
        for (uint32_t t : types) {
          int global = 0;
          if (vob_type_get_globalness(v, t, &global) != 0 || global != 1) continue;
          if (++processed % 10 == 0) imsg_print(IMSG_FRAGMENT, nullptr, -1, ".");
          if (check_type(v, t, c)) problems.push_back({v, t});
        }
      }
  }
  cmd__msg(MSG_GT_DONE);
  if (!gvob) {
    cmd__msg(MSG_GT_PROCESSED, processed, (int)table.size());
    if (!problems.empty()) {
      cmd__msg(MSG_GT_LEFT, (int)problems.size());
      for (const left& p : problems) {
        vob_mtype_t m = 0;
        char n[256] = "";
        vob_obj_get_mtype(p.vob, p.type, &m);
        vob_obj_get_name(p.vob, p.type, sizeof n, n);
        cmd__msg(MSG_GT_LEFT_LINE, kind_name(m), n, tag_of(p.vob).c_str());
      }
    }
  }
  return problems.empty() ? 0 : kFailed;
}

// ---- evil twins (mode 5) and role maps (mode 6) ----

// The repository of vob_tag, mounted; and the view's tag into view.
int vob_and_view(cmd_checkvob_args_t* a, int not_mounted, int no_view, vob_vob_h_t_struct** vob,
                 std::string* view) {
  const char* tag = a->vob_tag ? a->vob_tag : "";
  if (vob_resolve_vob_stg_or_pn(tag, vob) != 0) {
    cmd__msgk(IMSG_ERROR, not_mounted, tag);
    return kFailed;
  }
  const std::string vtag = tag_of(*vob);
  if (vtag.empty() || !vob_utl_is_mounted_vob_pname(vtag.c_str())) {
    cmd__msgk(IMSG_ERROR, not_mounted, tag);
    return kFailed;
  }
  char vt[256] = "";
  if (a->view && *a->view) {
    if (!cmd_utl_is_ok_view_tag(a->view) ||
        cmd_utl_view_tag_to_pname(a->view, sizeof vt, vt) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_BAD_VIEW, a->view);
      return kFailed;
    }
    *view = a->view;
  } else {
    if (cmd_utl_get_view_tag(nullptr, 1, sizeof vt, vt) != 0 || !vt[0]) {
      cmd__msgk(IMSG_ERROR, no_view);
      return kFailed;
    }
    *view = vt;
  }
  char root[1024];
  if (tbs_view_root(root, sizeof root, view->c_str()) != 0) {
    cmd__msgk(IMSG_ERROR, MSG_VIEW_ROOT, view->c_str());
    return kFailed;
  }
  return 0;
}

int evil_twins(cmd_checkvob_args_t* a) {
  vob_vob_h_t_struct* vob = nullptr;
  std::string view;
  if (vob_and_view(a, MSG_ET_NOT_MOUNTED, MSG_ET_NO_VIEW, &vob, &view) != 0) return kFailed;
  char vp[1024] = "";
  cmd_utl_view_tag_to_pname(view.c_str(), sizeof vp, vp);
  auto pname = [&](uint32_t dbid) {
    char p[1024] = "";
    if (cmd_utl_get_vob_ext_pname(vp, vob, dbid, 1, 0, sizeof p, p) != 0) p[0] = '\0';
    return std::string(p);
  };
  vob_cursor_h_t_struct* cur = nullptr;
  for (;;) {
    vob_evil_twin_found_t t{};
    int found = 0;
    if (vob_ob_find_evil_twins(vob, &cur, &t, &found) != 0) {
      vob_ob_cursor_close(vob, &cur);
      return kFailed;
    }
    if (!found) break;
    // A twin the view does not show is named through a directory version
    // that holds it.
    const std::string d = pname(t.dir);
    auto twin = [&](uint32_t elem, uint32_t dirver) {
      std::string p = pname(elem);
      char id[512] = "";
      if (p.empty() && !d.empty() && vob_ver_get_idstr(vob, dirver, sizeof id, id) == 0)
        p = d + TBS_VER_EXT_MARK + id + "/" + t.name;
      return p;
    };
    const std::string p1 = twin(t.twin1, t.dirver1), p2 = twin(t.twin2, t.dirver2);
    cmd__msg(MSG_ET_FOUND, d.c_str(), p1.c_str(), p2.c_str());
    auto leaf = [](const std::string& p) { return p.substr(p.find_last_of('/') + 1); };
    if (!p1.empty() && !p2.empty() && leaf(p1) != leaf(p2))
      cmd__msg(MSG_ET_NAMES_DIFFER, p1.c_str(), p2.c_str());
  }
  return 0;
}

int rolemaps(cmd_checkvob_args_t* a) {
  const char* tag = a->vob_tag ? a->vob_tag : "";
  vob_vob_h_t_struct* vob = nullptr;
  int fl = 0;
  if (vob_resolve_vob_stg_or_pn(tag, &vob) == 0 && vob_ob_get_feature_level(vob, &fl) == 0 &&
      fl < kRolemapLevel) {
    cmd__msgk(IMSG_ERROR, MSG_RM_LOW_LEVEL, kRolemapLevel);
    return VOB_ST_FL_TOO_LOW;
  }
  std::string view;
  if (vob_and_view(a, MSG_RM_NOT_MOUNTED, MSG_RM_NO_VIEW, &vob, &view) != 0) return kFailed;
  cmd__msg(MSG_RM_LONG);
  if (a->fix) {
    cmd__msgk(IMSG_FRAGMENT, MSG_RM_FIXING);
    vob_event_info_t ev = event_of(vob);
    const int st = vob_ob_verify_default_rolemap(vob, &ev);
    imsg_print(IMSG_OUTPUT, nullptr, -1, "\n");
    if (st == 0) return 0;
    cmd__msgk(IMSG_WARNING, MSG_RM_FIX_FAILED, tbs_strerror(st));
  }
  cmd__msg(MSG_RM_CHECKING);
  imsg_print(IMSG_OUTPUT, nullptr, -1, "\n");
  std::vector<std::pair<uint32_t, vob_mtype_t>> no_perm, unprotected;
  const vob_mtype_t kinds[] = {CMD_MT_VOB, CMD_MT_NSDIR_ELEM, CMD_MT_FILE_ELEM, CMD_MT_POLICY,
                               CMD_MT_ROLEMAP};
  for (vob_mtype_t m : kinds) {
    vob_cursor_h_t_struct* cur = nullptr;
    do {
      uint32_t batch[128];
      int n = 0;
      if (vob_ob_next_objs(vob, m, &cur, 128, batch, &n) != 0) break;
      for (int i = 0; i < n; i++) {
        uint32_t rm = 0;
        const int st = vob_obj_get_rolemap(vob, batch[i], &rm);
        if (st == 1063)
          no_perm.push_back({batch[i], m});
        else if (st != 0 || !rm)
          unprotected.push_back({batch[i], m});
      }
      vob_ob_end_reads();
    } while (cur);
    vob_ob_cursor_close(vob, &cur);
  }
  const std::string vtag = tag_of(vob);
  if (no_perm.empty() && unprotected.empty()) {
    cmd__msg(MSG_RM_ALL_OK, vtag.c_str());
    return 0;
  }
  char vp[1024] = "";
  cmd_utl_view_tag_to_pname(view.c_str(), sizeof vp, vp);
  auto line = [&](uint32_t dbid, vob_mtype_t m) {
    const char* kind = nullptr;
    cmd_event_get_kind_str(vob, dbid, m, &kind);
    std::string name;
    if (m == CMD_MT_VOB) {
      name = vtag;
    } else if (vob_utl_mtype_is_elem(m)) {
      char p[1024] = "";
      if (cmd_utl_get_vob_ext_pname(vp, vob, dbid, 1, 0, sizeof p, p) == 0) name = p;
    } else {
      char n[256] = "";
      if (vob_obj_get_name(vob, dbid, sizeof n, n) == 0) name = n;
    }
    if (name.empty() || !kind)
      cmd__msg(MSG_RM_DBID_LINE, (int)dbid);
    else
      cmd__msg(MSG_RM_LINE, kind, name.c_str());
  };
  if (!no_perm.empty()) {
    cmd__msg(MSG_RM_NO_PERM);
    for (auto& o : no_perm) line(o.first, o.second);
  }
  if (!unprotected.empty()) {
    cmd__msg(MSG_RM_UNPROTECTED);
    for (auto& o : unprotected) line(o.first, o.second);
  }
  return kFailed;
}

}  // namespace

std::string cmd__checkvob_unique_log() {
  const std::string stem = cmd__msg_text(CMD_CKV_MSG_LOG_NAME);
  char stamp[64] = "";
  date_fmt_token_numeric(time(nullptr), 1, sizeof stamp, stamp);
  const std::string base = stem + "." + stamp + "." + std::to_string(getpid());
  std::string name = base;
  for (int n = 1; access(name.c_str(), F_OK) == 0; n++) {
    if (n > 1000) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Unable to make a unique session log name from \"%s\".\n",
                 base.c_str());
      return "";
    }
    name = base + "." + std::to_string(n);
  }
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) return name;
  return std::string(cwd) + "/" + name;
}

extern "C" int cmd_checkvob(cmd_checkvob_args_t* args) {
  return cmd__frame("checkvob", cmd__frame_end::end_reads, [&]() -> int {
    if (!args) return CMD_INT_ERROR("cmd_checkvob", __FILE__);
    cmd_checkvob_args_t* a = args;
    switch (a->mode) {
      case CMD_CHECKVOB_PNAMES:
      case CMD_CHECKVOB_POOL: {
        if (cmd_checkvob_pool_check_args(a) != 0) return kFailed;
        std::string made;
        if (!a->log) {
          made = cmd__checkvob_unique_log();
          if (made.empty()) return kFailed;
          a->log = stg_area_strdup(a->area, made.c_str());
          if (!a->log) return kFailed;
        }
        const int st = a->mode == CMD_CHECKVOB_POOL ? cmd_checkvob_pool(a) : cmd_checkvob_pname(a);
        return st ? kFailed : 0;
      }
      case CMD_CHECKVOB_HLINKS:
        return hlinks(a);
      case CMD_CHECKVOB_GLOBAL:
        return global_types(a);
      case CMD_CHECKVOB_WKF:
        return cmd__sumcmd_checkvob_wkf(a);
      case CMD_CHECKVOB_EVIL_TWIN:
        return evil_twins(a);
      case CMD_CHECKVOB_ROLEMAP:
        return rolemaps(a);
      default:
        return cmd__int_error("cmd_checkvob", "lib/cmd/cmd_checkvob", __LINE__);
    }
  });
}
