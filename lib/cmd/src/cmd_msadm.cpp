// cmd_msadm.cpp - reqmaster and the cmd_rfm_* entry points: requests for
// the mastership of branches and branch types, sent to the replicas that
// master them in batches of at most 20 objects, grouped by master replica
// in the order the replicas were first met; the request ACL of the local
// replica (print, replace from a file, edit); enabling and disabling
// requests at a replica; denying and allowing them per object or type.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_ms.h"
#include "cmd/cmd_utl.h"
#include "cmd_comment_int.h"
#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "ks/imsg.h"
#include "msadm/msadm.h"
#include "os/proc.h"
#include "tbs/acl_print.h"
#include "tbs/log.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"

namespace {

enum {
  M_NO_HANDLE = 21,
  M_NO_MASTER_HOST = 44,
  M_NO_MASTER_NAME = 45,
  M_NO_VOB_DBID = 46,
  M_NO_DEST_NAME = 47,
  M_NO_OBJ_OID = 50,
  M_OPNAME_FIRST = 51,  // 51..59: the operation names of states 1..9
  M_NO_RESOLVE = 60,
  M_ONLY_BRANCHES = 61,
  M_NO_MASTER_DBID = 62,
  M_NO_MASTER_OID = 63,
  M_NO_TARGET_DBID = 64,
  M_NO_TARGET_OID = 65,
  M_DBID_NAME = 66,
  M_ALREADY_MASTERED = 67,
  M_NO_MEMORY = 68,
  M_NO_DEST_HOST = 69,
  M_NO_VOB_OID = 70,
  M_TRIGGER = 71,
  M_NO_ERRORS = 72,
  M_SUCCESS = 73,
  M_IN_TRANSIT = 74,
  M_OBJECT_LINE = 75,
  M_BLOCKED = 76,
  M_WOULD_BLOCK = 77,
  M_WOULD_SUCCEED = 78,
  M_ERROR_LINE = 79,
  M_NULL_OBJECT = 80,
  M_NULL_REPLICA = 81,
  M_X_FL = 82,
  M_X_KIND = 83,
  M_X_NOT_MASTER = 84,  // .. 87
  M_X_NOT_FOUND = 88,   // .. 89
  M_X_IN_TRANSIT = 90,  // .. 91
  M_X_PERMISSION = 92,
  M_X_WKF = 93,
  M_X_OTHER = 94,
  M_X_LOCKS = 95,
  M_X_DISABLED = 96,
  M_X_BY_TYPE = 97,
  M_X_BY_OBJECT = 98,
  M_X_CHECKOUT = 99,
  M_PREVENTED = 100,
  M_WOULD_PREVENT = 101,
  M_STATUS = 102,
  M_STATUS_CODE = 103,
  M_LOCAL_PREVENTED = 104,
  M_NOT_VOB = 105,
  M_NO_REPLICA_DBID = 106,
  M_NO_CONVERT = 107,
  M_NO_ACL = 108,
  M_NO_EDIT_RIGHT = 109,
  M_NO_CHECK = 110,
  M_MULTIPLE = 111,
  M_NO_PERMS = 112,
  M_ACL_HEAD1 = 113,
  M_ACL_HEAD2 = 114,
  M_REPLACE_Q = 115,
  M_NO_SET = 116,
  M_NO_CREATE = 117,
  M_NO_TEMP = 118,
  M_EXEC_FAILED = 119,
  M_EXEC_STATUS = 120,
  M_EDIT_AGAIN = 121,
  M_NO_INSTANCES = 122,
  M_ENABLED = 123,
  M_DISABLED = 124,
  M_NOT_OWNER = 125,
  M_ALREADY_ENABLED = 126,
  M_ALREADY_DISABLED = 127,
  M_NEED_BRTYPE = 128,
  M_MUST_BE_BRTYPE = 129,
  M_MUST_BE_BRANCH = 130,
  M_DENIED_ALL = 131,
  M_DENIED_TYPE = 132,
  M_DENIED_BRANCH = 133,
  M_ALLOWED_ALL = 134,
  M_ALLOWED_TYPE = 135,
  M_ALLOWED_BRANCH = 136,
  M_NOT_MASTER_BRANCH = 137,
  M_NOT_MASTER_TYPE = 138,
  M_ALREADY_ALLOWED = 139,
  M_ALREADY_DENIED = 140
};

enum rfm_op {
  OP_NONE = 0,
  OP_REQUEST = 1,
  OP_GET_ACL = 2,
  OP_SET_ACL = 3,
  OP_EDIT_ACL = 4,
  OP_ENABLE = 5,
  OP_DISABLE = 6,
  OP_ALLOW = 7,
  OP_DENY = 8,
  OP_ACL = 9,
  OP_BLOCKING = 10,
  OP_STATUS_CB = 11
};

constexpr int kFailed = 1001;
constexpr size_t kText = 153600, kName = 1024, kSmall = 256;

const imsg_catalog_t* cat() {
  return _cmd_msadm_cmd_msg_table_adr();
}

std::string fmt(int index, ...) {
  std::string out(kText, '\0');
  va_list ap;
  va_start(ap, index);
  imsg_vsprintf(out.data(), out.size(), cat(), index, ap);
  va_end(ap);
  out.resize(strlen(out.c_str()));
  return out;
}

std::string text(int index) {
  const char* t = imsg_get_text(cat(), index);
  return t ? t : "";
}

// The rights the request ACL prints, by bit.
const char* const* right_names(uint32_t count, int* n) {
  static const char* names[19] = {"Request"};
  names[18] = "ChangeACL";
  *n = count < 19 ? static_cast<int>(count) : 19;
  return names;
}

// ---- module state: one command at a time ----

struct rfm_obj {
  std::string sel;
  uint32_t dbid = 0;
  tbs_oid_t oid{};
  bool triggers = false;  // a trigger session is open for it
};

struct rfm_batch {
  std::vector<rfm_obj> objs;
  msadm_rfm_request_t request{};
  msadm_rfm_reply_t reply{};
  int call_status = 0;  // the request's own status, when it failed
  int held = 0;         // the status that kept the batch from being sent
};

struct rfm_group {
  int version = 0;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t master = 0;
  int status = 0;
  bool skipped = false;  // no connectivity: no per-object reports
  tbs_oid_t master_oid{}, local_oid{}, family{};
  std::string master_name, master_host, local_name, local_host;
  std::vector<rfm_batch> batches;
};

struct rfm_state {
  rfm_op op = OP_NONE;
  cmd_rfm_status_callback_t status_cb = nullptr;
  void* status_ctx = nullptr;
  cmd_rfm_blocking_callback_t block_cb = nullptr;
  void* block_ctx = nullptr;
  bool preview = false;
  std::string comment;
  bool has_comment = false;
  int failures = 0;
  std::map<std::string, rfm_group> groups;
  std::vector<std::string> keys;  // in the order the master replicas were met
  std::string opnames[12];
};

rfm_state& S() {
  static rfm_state s;
  return s;
}

std::string oid_key(const tbs_oid_t& oid) {
  return std::string(reinterpret_cast<const char*>(&oid), sizeof oid);
}

void put_oid(uint32_t* words, const tbs_oid_t& oid) {
  const auto* b = reinterpret_cast<const uint8_t*>(&oid);
  for (int w = 0; w < 4; ++w)
    words[w] = b[w * 4] | b[w * 4 + 1] << 8 | b[w * 4 + 2] << 16 |
               static_cast<uint32_t>(b[w * 4 + 3]) << 24;
}

const std::string& opname() {
  rfm_state& s = S();
  int i = s.op >= OP_REQUEST && s.op <= OP_STATUS_CB ? s.op : OP_ACL;
  if (s.opnames[i].empty()) {
    int index = i == OP_BLOCKING ? static_cast<int>(M_OPNAME_FIRST) + static_cast<int>(OP_ACL) - 1
                : i == OP_STATUS_CB ? M_OPNAME_FIRST
                                    : M_OPNAME_FIRST + i - 1;
    s.opnames[i] = text(index);
  }
  return s.opnames[i];
}

bool status_line_shown(int st, bool local_report) {
  if (st == 0 || st == 1033) return false;
  if (local_report || S().op != OP_STATUS_CB)
    return !(st == 1041 || st == 1051 || st == 1063 || st == 1072);
  return true;
}

// A failure of one object found before anything was sent.
void local_failure(const char* sel, int st, const std::string& detail) {
  rfm_state& s = S();
  s.failures++;
  cmd_rfm_object_t entry{nullptr, sel};
  cmd_rfm_outcome_t out{};
  out.status = st;
  const char* shown = sel ? sel : nullptr;
  std::string null_obj = text(M_NULL_OBJECT);
  if (!shown) shown = null_obj.c_str();
  if (s.op == OP_BLOCKING) {
    if (s.block_cb) s.block_cb(s.block_ctx, &entry, &out);
    return;
  }
  std::string line = fmt(s.preview ? M_WOULD_PREVENT : M_PREVENTED, opname().c_str());
  if (s.op == OP_STATUS_CB) {
    std::string t = fmt(M_ERROR_LINE, shown) + line + detail;
    if (st != 0 && st != 1033) t += fmt(M_STATUS, tbs_strerror(st));
    if (s.status_cb) s.status_cb(s.status_ctx, &entry, &out, t.c_str());
    return;
  }
  std::string t = fmt(M_OBJECT_LINE, shown) + line + detail;
  if (status_line_shown(st, false)) t += fmt(M_STATUS, tbs_strerror(st));
  imsg_print(IMSG_ERROR, nullptr, -1, "%s", t.c_str());
}

// A failure of an ACL operation, of enable, disable, deny or allow, or of a
// group's setup.
void local_report(const char* obj, int st, const std::string& detail) {
  std::string shown = obj ? obj : text(M_NULL_OBJECT);
  std::string t =
      fmt(M_OBJECT_LINE, shown.c_str()) + fmt(M_LOCAL_PREVENTED, opname().c_str()) + detail;
  if (status_line_shown(st, true)) t += fmt(M_STATUS_CODE, tbs_strerror(st));
  imsg_print(IMSG_ERROR, nullptr, -1, "%s", t.c_str());
}

// ---- comments ----

// The comment of a request, an enable or a deny; false after a message.
bool read_comment(const cmd_reqmaster_args_t* a) {
  rfm_state& s = S();
  s.has_comment = false;
  s.comment.clear();
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_reqmaster), &c) != 0)
    return false;
  if (c.mode == CMD_COMMENT_NONE) return true;
  const char* t = nullptr;
  char each[kName];
  imsg_sprintf(each, sizeof each, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH,
               a->objects.count > 0 ? a->objects.vec[0] : "");
  if (cmd__comment_for(&c, each, &t) != 0) return false;
  if (t) {
    s.comment = t;
    s.has_comment = true;
  }
  return true;
}

vob_event_info_t event_of(vob_vob_h_t_struct* vob) {
  vob_event_info_t ev{};
  vob_event_info_get_def_or_curr(vob, nullptr, &ev);
  ev.comment = S().has_comment ? const_cast<char*>(S().comment.c_str()) : nullptr;
  return ev;
}

struct resolved {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0;
  vob_mtype_t kind = 0;
};

int resolve(const char* sel, vob_objsel_kind_t def, resolved* r) {
  uint32_t elem = 0;
  char pn[kName] = "", tag[kSmall] = "";
  return cmd_resolve_general(sel, def, CMD_RESOLVE_QUIET | CMD_RESOLVE_PNAMES, 0, &r->vob, &r->dbid,
                             &elem, &r->kind, sizeof pn, pn, sizeof tag, tag);
}

int feature_level(vob_vob_h_t_struct* vob) {
  int fl = 0;
  if (vob_ob_get_feature_level(vob, &fl) != 0 || fl < 2) return 1043;
  return 0;
}

// ---- requests ----

// Sets up the group of a master replica met first with object sel.
int group_setup(rfm_group* g, const char* sel, vob_vob_h_t_struct* vob, uint32_t master,
                uint32_t local, const tbs_oid_t& master_oid, const tbs_oid_t& local_oid) {
  g->vob = vob;
  g->master = master;
  g->master_oid = master_oid;
  g->local_oid = local_oid;
  char host[kSmall] = "", path[kName] = "", name[kSmall] = "";
  int st = vob_ob_get_fsname(vob, sizeof host, host, sizeof path, path);
  if (st != 0) return local_report(sel, st, text(M_NO_DEST_HOST)), st;
  g->local_host = host;
  if ((st = vob_obj_get_name(vob, local, sizeof name, name)))
    return local_report(sel, st, text(M_NO_DEST_NAME)), st;
  g->local_name = name;
  vob_replica_info_t info{};
  if ((st = vob_replica_get_info(vob, master, &info)))
    return local_report(sel, st, text(M_NO_MASTER_HOST)), st;
  g->master_host = info.host;
  vob_replica_free_info(&info);
  if ((st = vob_obj_get_name(vob, master, sizeof name, name)))
    return local_report(sel, st, text(M_NO_MASTER_NAME)), st;
  g->master_name = name;
  uint32_t vob_obj = 0;
  if ((st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_VOB, &vob_obj)))
    return local_report(sel, st, text(M_NO_VOB_DBID)), st;
  if ((st = vob_obj_get_oid(vob, vob_obj, &g->family)))
    return local_report(sel, st, text(M_NO_VOB_OID)), st;
  g->batches.emplace_back();
  return 0;
}

// Collects one object into its master replica's group.  False when the
// command must end (memory ran out for a new group).
bool collect(const cmd_rfm_object_t& entry) {
  rfm_state& s = S();
  const char* sel = entry.selector ? entry.selector : "";
  resolved r;
  int st = resolve(sel, 0, &r);
  if (st != 0) return local_failure(sel, st, fmt(M_NO_RESOLVE, sel)), true;
  if ((st = feature_level(r.vob))) return local_failure(sel, st, ""), true;
  if (r.kind != 11 && r.kind != 14) return local_failure(sel, 1072, text(M_ONLY_BRANCHES)), true;
  tbs_oid_t oid, master_oid, local_oid;
  uint32_t master = 0, local = 0;
  if ((st = vob_obj_get_oid(r.vob, r.dbid, &oid)))
    return local_failure(sel, st, text(M_NO_OBJ_OID)), true;
  if ((st = vob_obj_get_master(r.vob, r.dbid, 0, &master)))
    return local_failure(sel, st, text(M_NO_MASTER_DBID)), true;
  if ((st = vob_obj_get_oid(r.vob, master, &master_oid)))
    return local_failure(sel, st, text(M_NO_MASTER_OID)), true;
  if ((st = vob_ob_get_wk_obj(r.vob, VOB_WKOBJ_THIS_REPLICA, &local)))
    return local_failure(sel, st, text(M_NO_TARGET_DBID)), true;
  if ((st = vob_obj_get_oid(r.vob, local, &local_oid)))
    return local_failure(sel, st, text(M_NO_TARGET_OID)), true;
  if (master == local) {
    char name[kSmall] = "";
    std::string shown;
    if (vob_obj_get_name(r.vob, local, sizeof name, name) == 0)
      shown = name;
    else
      shown = fmt(M_DBID_NAME, std::to_string(local).c_str());
    return local_failure(sel, 1033, fmt(M_ALREADY_MASTERED, shown.c_str())), true;
  }
  std::string key = oid_key(master_oid);
  auto it = s.groups.find(key);
  if (it == s.groups.end()) {
    rfm_group g;
    if (group_setup(&g, sel, r.vob, master, local, master_oid, local_oid) != 0) {
      s.failures++;
      return true;
    }
    it = s.groups.emplace(key, std::move(g)).first;
    s.keys.push_back(key);
  }
  rfm_group& g = it->second;
  if (g.batches.back().objs.size() >= MSADM_BATCH_MAX) g.batches.emplace_back();
  g.batches.back().objs.push_back({sel, r.dbid, oid, false});
  return true;
}

// The explanation of a failed outcome.
std::string explain(int st, const cmd_rfm_blockers_t& b) {
  auto blocker_lines = [&] {
    std::string t;
    if (!b.valid) return t;
    if (b.something_is_locked == 2) t += text(M_X_LOCKS);
    if (b.disabled_at_replica == 2) t += text(M_X_DISABLED);
    if (b.denied_by_type == 2) t += text(M_X_BY_TYPE);
    if (b.denied_by_object == 2) t += text(M_X_BY_OBJECT);
    if (b.checkedout == 2) t += text(M_X_CHECKOUT);
    return t;
  };
  switch (st) {
    case 1043:
      return text(M_X_FL);
    case 1072:
      return text(M_X_KIND);
    case 1041:
      return text(M_X_NOT_MASTER) + text(M_X_NOT_MASTER + 1) + text(M_X_NOT_MASTER + 2) +
             text(M_X_NOT_MASTER + 3);
    case 1002:
      return text(M_X_NOT_FOUND) + text(M_X_NOT_FOUND + 1);
    case 1047:
      return text(M_X_IN_TRANSIT) + text(M_X_IN_TRANSIT + 1);
    case 1063:
      return text(M_X_PERMISSION) + blocker_lines();
    case 1045:
      return text(M_X_WKF) + blocker_lines();
    case 1039:
    case 1040:
      return blocker_lines();
    default:
      break;
  }
  if (st == 1001 && b.valid == 1 &&
      (b.delete_in_prog == 2 || b.marked_removed == 2 || b.something_is_locked == 2 ||
       b.disabled_at_replica == 2 || b.denied_by_type == 2 || b.denied_by_object == 2 ||
       b.checkedout == 2))
    return blocker_lines();
  return std::string(tbs_strerror(st)) + "\n" + text(M_X_OTHER);
}

void blockers_of(const uint32_t* r, cmd_rfm_blockers_t* b) {
  auto v = [&](int i) { return static_cast<int32_t>(r[MSADM_RESULT_VALID + i]); };
  b->valid = v(0);
  b->is_not_mastered = v(1);
  b->delete_in_prog = v(2);
  b->marked_removed = v(3);
  b->something_is_locked = v(4);
  b->disabled_at_replica = v(5);
  b->denied_by_type = v(6);
  b->denied_by_object = v(7);
  b->checkedout = v(8);
  b->lock_count = static_cast<int32_t>(r[MSADM_RESULT_LOCK_COUNT]);
}

// Reports every object of a group after its requests.
void report_group(const rfm_group& g) {
  rfm_state& s = S();
  for (const rfm_batch& b : g.batches) {
    int batch_status = g.status ? g.status
                       : b.held ? b.held
                       : b.reply.words[MSADM_REPLY_REPLICA_STATUS]
                           ? static_cast<int>(b.reply.words[MSADM_REPLY_REPLICA_STATUS])
                           : b.call_status;
    for (size_t i = 0; i < b.objs.size(); i++) {
      const uint32_t* r = b.reply.words + MSADM_REPLY_RESULTS + MSADM_RESULT_WORDS * i;
      int own = static_cast<int>(r[MSADM_RESULT_STATUS]);
      int st = own == 1041 ? 1041 : batch_status ? batch_status : own;
      cmd_rfm_object_t entry{g.master_name.c_str(), b.objs[i].sel.c_str()};
      cmd_rfm_outcome_t out{};
      out.host = g.master_host.c_str();
      out.answered = 1;
      out.oplog = r[MSADM_RESULT_OPLOG];
      out.status = st;
      if (!batch_status) blockers_of(r, &out.blockers);
      const char* sel = b.objs[i].sel.c_str();
      const char* rep = g.master_name.c_str();
      if (s.op == OP_BLOCKING) {
        if (s.block_cb) s.block_cb(s.block_ctx, &entry, &out);
        continue;
      }
      std::string t;
      if (st == 0) {
        t = s.preview ? fmt(M_WOULD_SUCCEED, sel, rep)
                      : fmt(M_SUCCESS, sel, rep) + text(M_IN_TRANSIT);
      } else {
        t = fmt(s.preview ? M_WOULD_BLOCK : M_BLOCKED, opname().c_str(), rep) +
            explain(st, out.blockers);
      }
      if (s.op == OP_STATUS_CB) {
        if (st != 0) t = fmt(M_ERROR_LINE, sel) + t;
        if (s.status_cb) s.status_cb(s.status_ctx, &entry, &out, t.c_str());
        continue;
      }
      if (st == 0) {
        if (!s.preview) imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", t.c_str());
      } else {
        s.failures++;
        imsg_print(IMSG_ERROR, nullptr, -1, "%s", (fmt(M_OBJECT_LINE, sel) + t).c_str());
      }
    }
  }
}

void send_group(rfm_group& g) {
  rfm_state& s = S();
  int connected = 0;
  int st = vob_replica_is_connected(g.vob, g.master, &connected);
  if (st != 0 || !connected) {
    if (st == 0) {
      imsg_print_shared(IMSG_ERROR, "cmd_msadm", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_CONTACT,
                        g.local_name.c_str(), tbs_strerror(1044));
      st = 1044;
    }
    g.status = st;
    g.skipped = true;
    s.failures++;
    return;
  }
  void *h1 = nullptr, *h2 = nullptr;
  if ((st = msadm_vob_rfm_get_handle(g.master_host.c_str(), &h1, &h2)) != 0) {
    g.status = st;
    s.failures++;
  } else {
    g.version = msadm_get_server_version(h1);
  }
  for (size_t bi = 0; bi < g.batches.size(); bi++) {
    rfm_batch& b = g.batches[bi];
    uint32_t flags =
        (bi + 1 == g.batches.size() ? MSADM_RFM_LAST : 0) | (s.preview ? MSADM_RFM_PREVIEW : 0);
    if (g.status) continue;
    if (!s.preview) {
      cmd_event_rec_t ev{};
      stg_area_t area = stg_create_area(1024);
      st = area ? cmd_event_create(g.vob, s.has_comment ? s.comment.c_str() : nullptr, area, &ev)
                : 1062;
      if (area) stg_free_area(area);
      if (st != 0) {
        b.held = st;
        s.failures++;
        continue;
      }
      std::vector<rfm_obj> kept;
      for (rfm_obj& o : b.objs) {
        char tag[kSmall] = "";
        if (cmd_utl_get_view_tag(o.sel.c_str(), 1, sizeof tag, tag) != 0) tag[0] = 0;
        int t = vob_ms_trig_reqmaster(g.vob);
        if (t == 0) {
          o.triggers = true;
          t = vob_ms_trig_fire_pre_triggers(g.vob, o.dbid, 0);
        }
        if (t != 0) {
          if (o.triggers) vob_ms_trig_end_session();
          imsg_print(IMSG_ERROR, cat(), M_TRIGGER, o.sel.c_str());
          s.failures++;
          continue;
        }
        kept.push_back(o);
      }
      b.objs = std::move(kept);
      if (b.objs.empty()) continue;
    }
    uint32_t* w = b.request.words;
    w[MSADM_REQ_KIND] = flags;
    put_oid(w + MSADM_REQ_VOB_OID, g.family);
    put_oid(w + MSADM_REQ_MASTER_OID, g.master_oid);
    put_oid(w + MSADM_REQ_DEST_OID, g.local_oid);
    if (s.has_comment) {
      snprintf(b.request.comment, sizeof b.request.comment, "%s", s.comment.c_str());
      w[MSADM_REQ_COMMENT_LEN] = static_cast<uint32_t>(strlen(b.request.comment));
    }
    w[MSADM_REQ_ONE] = static_cast<uint32_t>(b.objs.size());
    for (size_t i = 0; i < b.objs.size(); i++)
      put_oid(w + MSADM_REQ_VER_OID + 4 * i, b.objs[i].oid);
    int call = msadm_vob_rfm_request_genl(h1, h2, b.request, &b.reply);
    if (call == 0 && !s.preview) {
      for (rfm_obj& o : b.objs)
        if (o.triggers) {
          vob_ms_trig_fire_post_triggers(g.vob, o.dbid, 0);
          vob_ms_trig_end_session();
          o.triggers = false;
        }
    }
    for (rfm_obj& o : b.objs)
      if (o.triggers) {
        vob_ms_trig_end_session();
        o.triggers = false;
      }
    if (call != 0) {
      s.failures++;
      // A request that failed without saying why at any level still
      // fails each of its objects.
      b.call_status = call == -1 ? 1001 : call;
      if (call == -1) g.status = 1001;
    }
  }
  msadm_free_handle(&h1);
}

// Steps 2 to 6 of a request over the entries.
int run_request(int count, const cmd_rfm_object_t* entries) {
  rfm_state& s = S();
  s.groups.clear();
  s.keys.clear();
  for (int i = 0; i < count; i++)
    if (!collect(entries[i])) return 1062;
  for (const std::string& k : s.keys) {
    rfm_group& g = s.groups[k];
    send_group(g);
    if (!g.skipped) report_group(g);
  }
  if ((s.op == OP_REQUEST) && s.preview && s.failures == 0)
    imsg_print(IMSG_OUTPUT, cat(), M_NO_ERRORS);
  s.groups.clear();
  s.keys.clear();
  return s.failures ? kFailed : 0;
}

// ---- the request ACL ----

// Application permissions: the "Full" mask and the right names.
struct app_perms {
  uint32_t full = 0, count = 0;
  uint8_t set[16] = {};
  const char* const* names = nullptr;
  int nnames = 0;
};

int get_app_perms(void* h1, void* h2, const char* sel, app_perms* p) {
  int st = msadm_rfm_get_app_perms(h1, h2, &p->full, &p->count, p->set);
  if (st != 0) {
    local_report(sel, st, text(M_NO_PERMS));
    return st;
  }
  p->names = right_names(p->count, &p->nnames);
  return 0;
}

// The server connection, the ACL and whether it may change, released on
// every way out.
struct acl_session {
  tbs_oid_t replica{};
  void *h1 = nullptr, *h2 = nullptr;
  tbs_sid_acl_t* acl = nullptr;
  int may_edit = 0;
  ~acl_session() {
    tbs_sid_acl_free(acl);
    msadm_free_handle(&h1);
  }
};

bool one_operand(const cmd_reqmaster_args_t* a) {
  if (a->objects.count > 1) {
    local_report(nullptr, 1072, text(M_MULTIPLE));
    return false;
  }
  return true;
}

int print_acl_to(FILE* f, const char* sel, const acl_session& ses, const app_perms& p) {
  if (!f) {
    imsg_print(IMSG_OUTPUT, cat(), M_ACL_HEAD1, sel);
    imsg_print(IMSG_OUTPUT, cat(), M_ACL_HEAD2);
    return tbs_sid_acl_utl_print(ses.acl, p.names, p.nnames, &p.full) ? kFailed : 0;
  }
  std::string head = fmt(M_ACL_HEAD1, sel) + text(M_ACL_HEAD2);
  if (fputs(head.c_str(), f) < 0) return kFailed;
  return tbs_sid_acl_utl_output(f, ses.acl, p.names, p.nnames, &p.full) ? kFailed : 0;
}

// Reads a request ACL file; the reason is told when it does not read.
int parse_acl(const char* pname, const app_perms& p, tbs_sid_acl_t** acl) {
  int line = 0;
  char why[64] = "";
  int st = tbs_sid_acl_utl_parse(pname, p.names, p.nnames, &p.full, acl, &line, why, sizeof why);
  if (st == 1002)
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_OPEN, pname,
                      strerror(errno ? errno : ENOENT));
  else if (st != 0)
    imsg_print(IMSG_ERROR, nullptr, -1, "\"%s\", line %d: %s.\n", pname, line, why);
  return st;
}

bool ask(const std::string& question) {
  vob_ob_end_reads();
  return imsg_prompt_yes_no(0, question.c_str(), IMSG_ANSWER_YES | IMSG_ANSWER_NO,
                            IMSG_ANSWER_NO) == IMSG_ANSWER_YES;
}

// The editor of the request ACL: the first of WINEDITOR, VISUAL and EDITOR
// that is set, else "vi".
std::string editor() {
  for (const char* v : {"WINEDITOR", "VISUAL", "EDITOR"})
    if (const char* e = getenv(v); e && *e) return e;
  return "vi";
}

// Runs the editor on the file: the user's editor setting is a command line
// of its own, and the file is handed to it as a separate argument, never
// pasted into that line.  0 and the exit status, or -1 when it did not start.
int run_editor(const std::string& ed, const std::string& file, int* status) {
  std::string line = ed + " \"$1\"";
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),         line.data(),
                  const_cast<char*>("sh"),      const_cast<char*>(file.c_str()), nullptr};
  return os_run("/bin/sh", argv, status) == 0 ? 0 : -1;
}

// The direct entry points (web back end, automation) let no exception out:
// memory running out is reported and answered 1062.
template <typename Fn>
int rfm_entry(Fn fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    return 1062;
  }
}

}  // namespace

extern "C" {

int cmd_rfm_acl_setup(const char* sel, tbs_oid_t* replica, void** handle1, void** handle2,
                      tbs_sid_acl_t** acl, int* may_edit) {
  return rfm_entry([&]() -> int {
    if (!sel || !replica || !handle1 || !handle2 || !acl || !may_edit)
      return CMD_INT_ERROR("cmd_rfm_acl_setup", "lib/cmd/cmd_msadm");
    rfm_state& s = S();
    if (s.op == OP_NONE) s.op = OP_ACL;
    *handle1 = *handle2 = nullptr;
    *acl = nullptr;
    *may_edit = 0;
    resolved r;
    int st = resolve(sel, VOB_OBJSEL_VOB, &r);
    if (st != 0) return local_report(sel, st, fmt(M_NO_RESOLVE, sel)), st;
    if ((st = feature_level(r.vob))) return local_report(sel, st, ""), st;
    if (r.kind != 1) return local_report(sel, 1072, text(M_NOT_VOB)), 1072;
    uint32_t local = 0;
    if ((st = vob_ob_get_wk_obj(r.vob, VOB_WKOBJ_THIS_REPLICA, &local)))
      return local_report(sel, st, text(M_NO_REPLICA_DBID)), st;
    if ((st = vob_obj_get_oid(r.vob, local, replica)))
      return local_report(sel, st, fmt(M_NO_CONVERT, "cmd_msadm.cpp", __LINE__)), st;
    vob_replica_info_t info{};
    if ((st = vob_replica_get_info(r.vob, local, &info)))
      return local_report(sel, st, text(M_NO_MASTER_HOST)), st;
    std::string host = info.host;
    vob_replica_free_info(&info);
    if ((st = msadm_vob_rfm_get_handle(host.c_str(), handle1, handle2)))
      return local_report(sel, st, text(M_NO_HANDLE)), st;
    if ((st = msadm_vob_rfm_get_acl(*handle1, *handle2, *replica, acl)))
      return local_report(sel, st, text(M_NO_ACL)), st;
    *may_edit = 1;
    st = msadm_vob_rfm_check_acc(*handle1, *handle2, MSADM_RFM_RIGHT_CHANGE_ACL, *replica);
    if (st == 1063) {
      *may_edit = 0;
      if (s.op != OP_ACL) local_report(sel, 1063, text(M_NO_EDIT_RIGHT));
    } else if (st != 0) {
      *may_edit = 0;
      local_report(sel, st, text(M_NO_CHECK));
    }
    return 0;
  });
}

int cmd_rfm_get_acl(cmd_reqmaster_args_t* a) {
  return rfm_entry([&]() -> int {
    S().failures = 0;
    rfm_state& s = S();
    s.op = OP_GET_ACL;
    if (!one_operand(a)) return 1072;
    const char* sel = a->objects.vec[0];
    acl_session ses;
    int st = cmd_rfm_acl_setup(sel, &ses.replica, &ses.h1, &ses.h2, &ses.acl, &ses.may_edit);
    if (st != 0) return st;
    app_perms p;
    if ((st = get_app_perms(ses.h1, ses.h2, sel, &p))) return st;
    if ((st = print_acl_to(nullptr, sel, ses, p))) return st;
    return s.failures ? kFailed : 0;
  });
}

int cmd_rfm_set_acl(cmd_reqmaster_args_t* a) {
  return rfm_entry([&]() -> int {
    S().failures = 0;
    S().op = OP_SET_ACL;
    if (!one_operand(a)) return 1072;
    const char* sel = a->objects.vec[0];
    acl_session ses;
    int st = cmd_rfm_acl_setup(sel, &ses.replica, &ses.h1, &ses.h2, &ses.acl, &ses.may_edit);
    if (st != 0) return st;
    if (!ses.may_edit) return 1063;
    app_perms p;
    if ((st = get_app_perms(ses.h1, ses.h2, sel, &p))) return st;
    tbs_sid_acl_t* fresh = nullptr;
    if ((st = parse_acl(a->acl_file ? a->acl_file : "", p, &fresh))) return st;
    struct holder {
      tbs_sid_acl_t* acl;
      ~holder() { tbs_sid_acl_free(acl); }
    } keep{fresh};
    st = msadm_vob_rfm_set_acl(ses.h1, ses.h2, ses.replica, 0, fresh);
    if (st == 1067) {
      if (!ask(text(M_REPLACE_Q))) return 0;
      if ((st = msadm_vob_rfm_set_acl(ses.h1, ses.h2, ses.replica, 1, fresh)))
        return local_report(sel, st, text(M_NO_SET)), st;
      return 0;
    }
    if (st != 0) return local_report(sel, st, text(M_NO_CREATE)), st;
    return 0;
  });
}

int cmd_rfm_edit_acl(cmd_reqmaster_args_t* a) {
  return rfm_entry([&]() -> int {
    S().failures = 0;
    S().op = OP_EDIT_ACL;
    if (!one_operand(a)) return 1072;
    const char* sel = a->objects.vec[0];
    acl_session ses;
    int st = cmd_rfm_acl_setup(sel, &ses.replica, &ses.h1, &ses.h2, &ses.acl, &ses.may_edit);
    if (st != 0) return st;
    if (!ses.may_edit) return 1063;
    app_perms p;
    if ((st = get_app_perms(ses.h1, ses.h2, sel, &p))) return st;
    const char* tmpdir = getenv("TMPDIR");
    std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/rfm_acl_XXXXXX";
    if (path.size() >= kName) path = "/tmp/rfm_acl_XXXXXX";
    // mkstemp makes the file 0600, so no one else reads or swaps it.
    int fd = mkstemp(path.data());
    if (fd < 0) {
      int err = errno;
      local_report(sel, tbs_errno2status(err), fmt(M_NO_TEMP, path.c_str()));
      return tbs_errno2status(err);
    }
    struct remover {
      std::string path;
      ~remover() { unlink(path.c_str()); }
    } gone{path};
    FILE* f = fdopen(fd, "w");
    if (!f) {
      close(fd);
      return kFailed;
    }
    st = print_acl_to(f, sel, ses, p);
    if (fclose(f) != 0 && st == 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_WRITE, path.c_str(),
                        strerror(errno));
      st = kFailed;
    }
    if (st != 0) return st;
    std::string ed = editor();
    std::string shown = ed + " " + path;
    for (;;) {
      int exit_status = 0;
      vob_ob_end_reads();
      if (run_editor(ed, path, &exit_status) != 0) {
        local_report(sel, kFailed, fmt(M_EXEC_FAILED, shown.c_str()));
        return kFailed;
      }
      if (exit_status != 0) {
        local_report(sel, kFailed, fmt(M_EXEC_STATUS, shown.c_str(), exit_status));
        st = kFailed;
      }
      if (!ask(text(M_REPLACE_Q))) return 0;
      tbs_sid_acl_t* fresh = nullptr;
      int pst = parse_acl(path.c_str(), p, &fresh);
      if (pst != 0) {
        if (ask(text(M_EDIT_AGAIN))) continue;
        return pst;
      }
      int sst = msadm_vob_rfm_set_acl(ses.h1, ses.h2, ses.replica, 1, fresh);
      tbs_sid_acl_free(fresh);
      if (sst != 0) {
        local_report(sel, sst, text(M_NO_SET));
        return sst;
      }
      return 0;
    }
  });
}

int cmd_rfm_enable(cmd_reqmaster_args_t* a) {
  return rfm_entry([&]() -> int {
    S().failures = 0;
    rfm_state& s = S();
    bool enable = a->operation == CMD_REQMASTER_ENABLE;
    s.op = enable ? OP_ENABLE : OP_DISABLE;
    if (!read_comment(a)) return kFailed;
    if (a->instances) {
      local_report(nullptr, 1072, text(M_NO_INSTANCES));
      return 1072;
    }
    for (int i = 0; i < a->objects.count; i++) {
      const char* sel = a->objects.vec[i];
      resolved r;
      int st = resolve(sel, 0, &r);
      if (st != 0) {
        local_report(sel, st, fmt(M_NO_RESOLVE, sel));
        s.failures++;
        continue;
      }
      if ((st = feature_level(r.vob))) {
        local_report(sel, st, "");
        return st;
      }
      if (r.kind != 1 && r.kind != 24) {
        local_report(sel, 1072, text(M_NOT_VOB));
        s.failures++;
        continue;
      }
      uint32_t local = 0;
      if ((st = vob_ob_get_wk_obj(r.vob, VOB_WKOBJ_THIS_REPLICA, &local))) {
        local_report(sel, st, text(M_NO_REPLICA_DBID));
        s.failures++;
        continue;
      }
      vob_event_info_t ev = event_of(r.vob);
      st = vob_obj_enable_reqmaster_replica(r.vob, local, enable ? 1 : 0, &ev);
      if (st == 0) {
        imsg_print(IMSG_OUTPUT, cat(), enable ? M_ENABLED : M_DISABLED, sel);
        continue;
      }
      s.failures++;
      if (st == 1051)
        local_report(sel, st, text(M_NOT_OWNER));
      else if (st == 1067)
        local_report(sel, 1033, text(enable ? M_ALREADY_ENABLED : M_ALREADY_DISABLED));
      else
        local_report(sel, st, "");
    }
    return s.failures ? kFailed : 0;
  });
}

int cmd_rfm_deny(cmd_reqmaster_args_t* a) {
  return rfm_entry([&]() -> int {
    S().failures = 0;
    rfm_state& s = S();
    bool deny = a->operation == CMD_REQMASTER_DENY;
    s.op = deny ? OP_DENY : OP_ALLOW;
    if (!read_comment(a)) return kFailed;
    for (int i = 0; i < a->objects.count; i++) {
      const char* sel = a->objects.vec[i];
      resolved r;
      int st = resolve(sel, 0, &r);
      if (st != 0) {
        local_report(sel, st, fmt(M_NO_RESOLVE, sel));
        s.failures++;
        continue;
      }
      if ((st = feature_level(r.vob))) {
        local_report(sel, st, "");
        return st;
      }
      int instances = 0;
      const int k = r.kind;
      if (k == 14) {
        instances = a->instances;
      } else if (k == 11) {
        if (a->instances) {
          local_report(sel, 1072, text(M_NEED_BRTYPE));
          s.failures++;
          continue;
        }
      } else {
        bool type_kind = k == 13 || k == 15 || k == 16 || k == 17 || k == 18 || k == 20 ||
                         k == 27 || k == 29 || k == 43 || k == 44;
        local_report(sel, 1072, text(type_kind ? M_MUST_BE_BRTYPE : M_MUST_BE_BRANCH));
        s.failures++;
        continue;
      }
      vob_event_info_t ev = event_of(r.vob);
      st = vob_obj_deny_reqmaster(r.vob, r.dbid, deny ? 1 : 0, instances, &ev);
      if (st == 0) {
        int msg = k == 11     ? (deny ? M_DENIED_BRANCH : M_ALLOWED_BRANCH)
                  : instances ? (deny ? M_DENIED_ALL : M_ALLOWED_ALL)
                              : (deny ? M_DENIED_TYPE : M_ALLOWED_TYPE);
        imsg_print(IMSG_OUTPUT, cat(), msg, sel);
        continue;
      }
      s.failures++;
      if (st == 1041)
        local_report(sel, st, text(k == 11 ? M_NOT_MASTER_BRANCH : M_NOT_MASTER_TYPE));
      else if (st == 1051)
        local_report(sel, st, text(M_NOT_OWNER));
      else if (st == 1067)
        local_report(sel, 1033, text(deny ? M_ALREADY_DENIED : M_ALREADY_ALLOWED));
      else
        local_report(sel, st, "");
    }
    return s.failures ? kFailed : 0;
  });
}

int cmd_rfm_request(cmd_reqmaster_args_t* a) {
  return rfm_entry([&]() -> int {
    S().failures = 0;
    rfm_state& s = S();
    if (s.op != OP_STATUS_CB) s.op = OP_REQUEST;
    // The status callback serves this request only.
    struct disarm {
      ~disarm() {
        rfm_state& st = S();
        if (st.op == OP_STATUS_CB) st.op = OP_NONE;
        st.status_cb = nullptr;
        st.status_ctx = nullptr;
      }
    } done;
    if (!read_comment(a)) return kFailed;
    s.preview = a->list != 0;
    std::vector<cmd_rfm_object_t> entries;
    for (int i = 0; i < a->objects.count; i++) entries.push_back({nullptr, a->objects.vec[i]});
    return run_request(static_cast<int>(entries.size()), entries.data());
  });
}

int cmd_rfm_get_blocking(void* ctx, cmd_rfm_blocking_callback_t callback, int count,
                         const cmd_rfm_object_t* objects) {
  return rfm_entry([&]() -> int {
    S().failures = 0;
    if (count <= 0 || !objects) return 1072;
    rfm_state& s = S();
    s.op = OP_BLOCKING;
    s.block_cb = callback;
    s.block_ctx = ctx;
    s.preview = true;
    s.failures = 0;
    s.has_comment = false;
    int st = run_request(count, objects);
    s.block_cb = nullptr;
    s.block_ctx = nullptr;
    s.op = OP_NONE;
    return st;
  });
}

void cmd_rfm_set_status_callback(void* ctx, cmd_rfm_status_callback_t callback) {
  rfm_state& s = S();
  s.op = OP_STATUS_CB;
  s.status_cb = callback;
  s.status_ctx = ctx;
}

int cmd_reqmaster(cmd_reqmaster_args_t* a) {
  if (!a) return CMD_INT_ERROR("cmd_reqmaster", "lib/cmd/cmd_msadm");
  return cmd__frame("reqmaster", cmd__frame_end::end_reads, [&] {
    rfm_state& s = S();
    for (std::string& n : s.opnames) n.clear();
    s.failures = 0;
    s.preview = false;
    s.has_comment = false;
    if (s.op != OP_STATUS_CB) s.op = OP_NONE;
    int st = 0;
    switch (a->operation) {
      case CMD_REQMASTER_DENY:
      case CMD_REQMASTER_ALLOW:
        st = cmd_rfm_deny(a);
        break;
      case CMD_REQMASTER_ENABLE:
      case CMD_REQMASTER_DISABLE:
        st = cmd_rfm_enable(a);
        break;
      case CMD_REQMASTER_ACL_GET:
      case CMD_REQMASTER_ACL_EDIT:
      case CMD_REQMASTER_ACL_SET:
        if (a->objects.count < 1) {
          imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_MISSING_OPERAND);
          st = 1072;
        } else if (a->operation == CMD_REQMASTER_ACL_GET) {
          st = cmd_rfm_get_acl(a);
        } else if (a->operation == CMD_REQMASTER_ACL_EDIT) {
          st = cmd_rfm_edit_acl(a);
        } else {
          st = cmd_rfm_set_acl(a);
        }
        break;
      case CMD_REQMASTER_REQUEST:
        st = cmd_rfm_request(a);
        break;
      default:
        st = 0;
        break;
    }
    return st;
  });
}

}  // extern "C"
