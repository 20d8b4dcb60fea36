// cmd_ms_master.cpp - lsmaster and chmaster: the objects that replicas
// master, in the local copy of a repository or in other replicas' copies,
// and the hand-over of mastership of single objects, of streams (through
// the method commands) and of everything a replica masters.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_ms.h"
#include "cmd/cmd_utl.h"
#include "cmd_comment_int.h"
#include "cmd_frame_int.h"
#include "cmd_sumcmd.h"
#include "cmd_utl_int.h"
#include "tbs/log.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"

namespace {

enum {
  MS_FORMAT = 0,
  MS_NOT_ALL_LISTED = 1,
  MS_UNKNOWN_KIND = 2,
  MS_NO_METATYPE = 3,
  MS_NO_MASTERSHIP = 4,
  MS_DELETED_UNKNOWN = 5,
  MS_SKIPPING = 6,
  MS_IN_REPLICA = 7,
  MS_NO_MASTER_OID = 8,
  MS_NO_MASTER_DBID = 9,
  MS_NO_ID = 10,
  MS_NOT_IN_CONTEXT = 11,
  MS_SHORT_LINE = 12,
  MS_NO_EVENT = 13,
  MS_UNKNOWN = 14,
  MS_OID_NAME = 15,
  MS_DBID_NAME = 16,
  MS_NOT_REPLICATED = 17,
  MS_CHANGED = 18,
  MS_STREAM_ONLY_1 = 19,
  MS_STREAM_ONLY_2 = 20,
  MS_STREAM_ONLY_3 = 21,
  MS_NOT_ALL_CHANGED = 22,
  MS_USE_EXTENDED_1 = 23,
  MS_USE_EXTENDED_2 = 24,
  MS_NO_MASTERSHIP_INFO = 25,
  MS_NEEDS_VIEW = 26,
  MS_OBSOLETE_Q1 = 27,
  MS_OBSOLETE_Q2 = 28,
  MS_OBSOLETE_Q3 = 29,
  MS_MODMASTER = 30,
  MS_CKOUT_CHANGED = 31,
  MS_OBJ_CHANGED = 32,
  MS_DBID_ONLY = 33,
  MS_ALL_CHANGED = 34,
  MS_RMREPLICA_1 = 35,
  MS_RMREPLICA_2 = 36,
  MS_RMREPLICA_3 = 37,
  MS_DEFAULT = 38,
  MS_ALL_OBJECTS = 39
};

constexpr int kFailed = 1001;
constexpr size_t kName = 1024, kTag = 256;
constexpr int kBatch = 100;

const imsg_catalog_t* ms() {
  return _cmd_ms_master_cmd_msg_table_adr();
}

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

bool mastered(vob_mtype_t m) {
  return m == 1 || m == 2 || m == 5 || m == 7 || m == 10 || m == 11 || m == 13 || m == 14 ||
         m == 15 || m == 16 || m == 18 || m == 20 || m == 24 || (m >= 27 && m <= 44);
}

std::string text_of(const imsg_catalog_t* cat, int index) {
  const char* t = imsg_get_text(cat, index);
  return t ? t : "";
}

// The selector kind a -kind word names (0: none).
vob_objsel_kind_t kind_of_word(const char* word) {
  for (vob_objsel_kind_t k = 1; k < 64; k++)
    if (strcmp(vob_utl_objsel_kind_to_str(k), word) == 0) return k;
  return 0;
}

// ---- lsmaster ----

struct ls_operand {
  const char* text;
  uint32_t replica = 0;  // in the copy being listed
};

struct ls_state {
  cmd_lsmaster_args_t* a;
  vob_vob_h_t_struct* local = nullptr;
  std::vector<ls_operand> ops;
  std::vector<vob_mtype_t> mtypes;
  std::vector<vob_objsel_kind_t> sel_kinds;  // of metatype 28, when kinds were named
  std::string format;
  char view_tag[kTag] = "";
  int failures = 0;
};

// One object of the copy vob (context: the local repository when vob is
// another replica's copy).
void ls_print(ls_state& s, vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t m,
              const char* replica, vob_vob_h_t_struct* context) {
  char oid_text[64] = "";
  if (context) {
    tbs_oid_t oid;
    int st = vob_obj_get_oid(vob, dbid, &oid);
    if (st != 0) {
      imsg_print(IMSG_ERROR, ms(), MS_NO_ID, static_cast<unsigned long>(dbid), tbs_strerror(st));
      s.failures++;
      return;
    }
    uint32_t here = 0;
    if (vob_obj_oid_to_dbid(context, &oid, &here) != 0 || !here) {
      tbs_oid_to_str(&oid, oid_text, sizeof oid_text);
      imsg_print(IMSG_WARNING, ms(), MS_NOT_IN_CONTEXT);
      imsg_print(IMSG_OUTPUT, ms(), MS_SHORT_LINE, replica, vob_utl_mtype_to_str(m), oid_text);
      return;
    }
    vob = context;
    dbid = here;
  }
  stg_area_t area = stg_create_area(4096);
  if (!area) throw std::bad_alloc();
  vob_event_t stored{};
  cmd_event_rec_t ev{};
  int st = vob_obj_find_event(vob, dbid, VOB_EVKIND_CREATE, area, &stored);
  std::string unknown = text_of(ms(), MS_UNKNOWN), no_event = text_of(ms(), MS_NO_EVENT);
  if (st == 0) {
    cmd_event_from_stored(&stored, area, &ev);
  } else {
    ev.kind = VOB_EVKIND_CREATE;
    ev.user = ev.group = ev.host = const_cast<char*>(unknown.c_str());
    ev.comment = const_cast<char*>(no_event.c_str());
  }
  char name[kName] = "";
  if (vob_obj_get_any_name(vob, dbid, s.view_tag[0] ? s.view_tag : nullptr, 0, sizeof name, name) !=
          0 ||
      strcmp(name, "?") == 0) {
    tbs_oid_t oid;
    if (vob_obj_get_oid(vob, dbid, &oid) == 0) {
      tbs_oid_to_str(&oid, oid_text, sizeof oid_text);
      imsg_sprintf(name, sizeof name, ms(), MS_OID_NAME, oid_text);
    } else {
      imsg_sprintf(name, sizeof name, ms(), MS_DBID_NAME, std::to_string(dbid).c_str());
    }
  }
  static const vob_mtype_t own_names[] = {2, 3, 5, 6, 7, 8, 9, 11, 26};
  bool own = false;
  for (vob_mtype_t o : own_names) own = own || o == m;
  char shown[kName] = "", ext[kName] = "";
  if (!own) {
    cmd_event_get_names(vob, dbid, m, name, nullptr, sizeof shown, shown, sizeof ext, ext);
    if (!shown[0]) snprintf(shown, sizeof shown, "%s", name);
  } else {
    snprintf(shown, sizeof shown, "%s", name);
  }
  if (cmd_utl_print_event(vob, dbid, m, 0, shown, 1, nullptr, 0, &ev, CMD_FORMAT_FMT,
                          s.format.c_str(), 0, nullptr) != 0)
    s.failures++;
  stg_free_area(area);
}

// Every mastered object of the selected metatypes in the copy vob.
void ls_walk(ls_state& s, vob_vob_h_t_struct* vob, vob_vob_h_t_struct* context) {
  int fl = 0;
  if (vob_ob_get_feature_level(vob, &fl) != 0) {
    s.failures++;
    return;
  }
  vob_vob_type_t vtype{};
  vob_ob_get_vob_type(vob, &vtype);
  for (vob_mtype_t m : s.mtypes) {
    if ((m >= 35 && m <= 42 && fl < 7) || ((m == 28 || m == 33) && fl >= 7)) continue;
    vob_cursor_h_t_struct* cursor = nullptr;
    uint32_t batch[kBatch];
    int n = 0;
    do {
      if (vob_ob_next_objs(vob, m, &cursor, kBatch, batch, &n) != 0) {
        if (cursor) vob_ob_cursor_close(vob, &cursor);
        s.failures++;
        break;
      }
      for (int i = 0; i < n; i++) {
        uint32_t master = 0;
        if (vob_obj_get_master(vob, batch[i], 0, &master) != 0) {
          vob_ob_cursor_close(vob, &cursor);
          s.failures++;
          n = 0;
          break;
        }
        if (m == 28 && static_cast<int>(vtype) == 2 && !s.sel_kinds.empty()) {
          vob_objsel_kind_t k = 0;
          vob_obj_get_selector_kind(vob, batch[i], &k);
          bool wanted = false;
          for (vob_objsel_kind_t w : s.sel_kinds) wanted = wanted || w == k;
          if (!wanted) continue;
        }
        for (const ls_operand& op : s.ops)
          if (op.replica == master) ls_print(s, vob, batch[i], m, op.text, context);
      }
    } while (cursor);
  }
}

// The copies of other replicas (-inreplicas).
int ls_remote(ls_state& s) {
  cmd_lsmaster_args_t* a = s.a;
  std::vector<std::pair<uint32_t, std::string>> replicas;
  if (a->all_replicas) {
    uint32_t* objs = nullptr;
    char** names = nullptr;
    int count = 0;
    int st = cmd_utl_get_replicas(a->area, s.local, &objs, &names, &count);
    if (st != 0) return st;
    for (int i = 0; i < count; i++) {
      int deleted = 0;
      if (vob_replica_is_deleted(s.local, objs[i], &deleted) != 0) {
        imsg_print(IMSG_WARNING, ms(), MS_DELETED_UNKNOWN);
        continue;
      }
      if (!deleted) replicas.emplace_back(objs[i], names[i]);
    }
  } else {
    for (int i = 0; i < a->contact.count; i++) {
      uint32_t r = 0;
      int st = vob_resolve_replica(s.local, a->contact.vec[i], &r);
      if (st != 0) {
        imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED_ON,
                          "vob_resolve_replica", a->contact.vec[i], tbs_strerror(st));
        s.failures++;
        continue;
      }
      replicas.emplace_back(r, a->contact.vec[i]);
    }
  }
  // The operands' replicas as the local repository knows them.
  std::vector<uint32_t> local_ids;
  for (const ls_operand& op : s.ops) local_ids.push_back(op.replica);
  for (const auto& [replica, name] : replicas) {
    vob_vob_h_t_struct* copy = nullptr;
    if (cmd_ms_utl_get_remote_vobh_from_local_replica(s.local, a->area, replica, name.c_str(),
                                                      nullptr, &copy) != 0) {
      imsg_print(IMSG_WARNING, ms(), MS_SKIPPING, name.c_str());
      continue;
    }
    imsg_print(IMSG_OUTPUT, ms(), MS_IN_REPLICA, name.c_str());
    bool mapped = true;
    for (size_t i = 0; i < s.ops.size() && mapped; i++) {
      tbs_oid_t oid;
      int st = vob_obj_get_oid(s.local, local_ids[i], &oid);
      if (st != 0) {
        imsg_print(IMSG_ERROR, ms(), MS_NO_MASTER_OID, s.ops[i].text, tbs_strerror(st));
        mapped = false;
      } else if ((st = vob_obj_oid_to_dbid(copy, &oid, &s.ops[i].replica)) != 0) {
        imsg_print(IMSG_ERROR, ms(), MS_NO_MASTER_DBID, s.ops[i].text, tbs_strerror(st));
        mapped = false;
      }
    }
    if (!mapped) {
      s.failures++;
      continue;
    }
    ls_walk(s, copy, s.local);
  }
  for (size_t i = 0; i < s.ops.size(); i++) s.ops[i].replica = local_ids[i];
  return 0;
}

int lsmaster(cmd_lsmaster_args_t* a) {
  ls_state s;
  s.a = a;
  // An operand that names no replica lists that object with its master.
  struct named {
    vob_vob_h_t_struct* vob;
    uint32_t dbid;
    vob_mtype_t kind;
  };
  std::vector<named> objects;
  for (int i = 0; i < a->replicas.count; i++) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pn[kName] = "", tag[kTag] = "";
    // A selector of another kind names an object rather than a replica.
    vob_objsel_kind_t given = 0;
    char sname[kName] = "", srepo[kName] = "";
    if (vob_utl_parse_objsel(a->replicas.vec[i], 0, &given, sname, sizeof sname, srepo,
                             sizeof srepo) != 0)
      given = 0;
    int st = cmd_resolve_general(a->replicas.vec[i],
                                 given && given != VOB_OBJSEL_REPLICA ? 0 : VOB_OBJSEL_REPLICA, 0,
                                 0, &vob, &dbid, &elem, &kind, sizeof pn, pn, sizeof tag, tag);
    if (st != 0) return st;
    if (!s.local) s.local = vob;
    if (kind == 24)
      s.ops.push_back({a->replicas.vec[i], dbid});
    else
      objects.push_back({vob, dbid, kind});
  }
  if (!s.local) return kFailed;
  if (!a->view || !*a->view) {
    if (cmd_utl_get_view_tag(".", 1, sizeof s.view_tag, s.view_tag) != 0) s.view_tag[0] = 0;
  } else {
    char stg[kName] = "";
    view_handle* view = nullptr;
    int st =
        cmd_utl_view_tag_to_handle(a->view, sizeof s.view_tag, s.view_tag, sizeof stg, stg, &view);
    if (st != 0) return st;
  }
  if (a->kinds.count == 0) {
    int n = 0;
    if (vob_ob_get_num_mtypes(s.local, &n) != 0) {
      imsg_print(IMSG_WARNING, ms(), MS_NOT_ALL_LISTED);
      return kFailed;
    }
    for (vob_mtype_t m = 1; m <= n; m++)
      if (mastered(m)) s.mtypes.push_back(m);
  } else {
    for (int i = 0; i < a->kinds.count; i++) {
      const char* word = a->kinds.vec[i];
      vob_objsel_kind_t k = kind_of_word(word);
      if (!k) {
        imsg_print(IMSG_ERROR, ms(), MS_UNKNOWN_KIND, word);
        return kFailed;
      }
      vob_mtype_t m = vob_utl_objsel_kind_to_mtype(k);
      if (!m) {
        imsg_print(IMSG_ERROR, ms(), MS_NO_METATYPE, word);
        return kFailed;
      }
      if (!mastered(m)) {
        imsg_print(IMSG_WARNING, ms(), MS_NO_MASTERSHIP, word);
        continue;
      }
      if (m == 28) s.sel_kinds.push_back(k);
      bool have = false;
      for (vob_mtype_t o : s.mtypes) have = have || o == m;
      if (!have) s.mtypes.push_back(m);
    }
  }
  if (a->format.form == CMD_FORMAT_FMT && a->format.fmt) {
    s.format = a->format.fmt;
  } else {
    char fmt[256];
    imsg_sprintf(fmt, sizeof fmt, ms(), MS_FORMAT);
    s.format = fmt;
  }
  for (const named& o : objects) {
    if (!mastered(o.kind)) {
      imsg_print(IMSG_ERROR, ms(), MS_NO_MASTERSHIP_INFO);
      s.failures++;
      continue;
    }
    char name[kName] = "";
    uint32_t master = 0;
    if (vob_obj_get_master(o.vob, o.dbid, 0, &master) != 0 ||
        vob_obj_get_name(o.vob, master, sizeof name, name) != 0) {
      s.failures++;
      continue;
    }
    ls_print(s, o.vob, o.dbid, o.kind, name, nullptr);
  }
  if (s.ops.empty()) {
    // Only named objects: nothing to walk.
  } else if (a->contact.count > 0 || a->all_replicas) {
    int st = ls_remote(s);
    if (st != 0) return st;
  } else {
    ls_walk(s, s.local, nullptr);
  }
  if (s.failures) {
    imsg_print(IMSG_WARNING, ms(), MS_NOT_ALL_LISTED);
    return kFailed;
  }
  return 0;
}

// ---- chmaster ----

// Asks for the comment of one object (mode -cqe) or of all of them (-cq);
// false when the prompt was aborted.
bool ch_comment(cmd__comment* c, const char* what, const char** text, int32_t* asked) {
  char each[kName + 128];
  if (imsg_sprintf(each, sizeof each, tbs_cat(), TBS_MSG_COMMENT_EACH, what) < 0) each[0] = 0;
  vob_ob_end_reads();
  int st = cmd__comment_for(c, each, text);
  if (c->mode == CMD_COMMENT_QUERY) *asked = 1;
  return st == 0;
}

vob_event_info_t ch_event(vob_vob_h_t_struct* vob, const char* comment) {
  vob_event_info_t ev{};
  vob_event_info_get_def_or_curr(vob, nullptr, &ev);
  ev.comment = const_cast<char*>(comment);
  return ev;
}

// Hands one object to master; 0, or the failure after its message.
int ch_one(vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t m, uint32_t master, int obsolete,
           int use_default, const char* view_tag, const char* comment, bool allow_versions,
           bool proc) {
  if (vob_utl_mtype_is_version(m) && !allow_versions) {
    imsg_print(IMSG_ERROR, ms(), MS_USE_EXTENDED_1);
    imsg_print(IMSG_ERROR, ms(), MS_USE_EXTENDED_2);
    return kFailed;
  }
  if (!vob_utl_mtype_is_version(m) && !mastered(m)) {
    imsg_print(IMSG_ERROR, ms(), MS_NO_MASTERSHIP_INFO);
    return kFailed;
  }
  vob_event_info_t ev = ch_event(vob, comment);
  // The repository library fires the chmaster triggers around a change.
  int st =
      proc ? vob_obj_set_master(vob, dbid, master, obsolete, use_default, view_tag, &ev)
           : vob_obj_set_master_no_proc(vob, dbid, master, obsolete, use_default, view_tag, &ev);
  if (st != 0)
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, "vob_obj_set_master",
                      tbs_strerror(st));
  return st;
}

int chmaster_objects(cmd_chmaster_args_t* a, cmd__comment& cmt) {
  int failures = 0;
  for (int i = 0; i < a->objects.count; i++) {
    const char* op = a->objects.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t m = 0;
    char pn[kName] = "", tag[kTag] = "";
    if (cmd_resolve_general(op, 0, a->pname ? CMD_RESOLVE_PNAMES : 0, 0, &vob, &dbid, &elem, &m,
                            sizeof pn, pn, sizeof tag, tag) != 0) {
      failures++;
      continue;
    }
    const char* shown = pn[0] ? pn : op;
    uint32_t master = 0;
    int st = a->use_default ? vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &master)
                            : vob_resolve_replica(vob, a->master, &master);
    if (st != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED_ON, "vob_resolve_replica",
                        a->master ? a->master : "", tbs_strerror(st));
      failures++;
      continue;
    }
    int replicated = 0;
    if (vob_ob_is_replicated(vob, &replicated) != 0) {
      failures++;
      continue;
    }
    if (!replicated) imsg_print(IMSG_WARNING, ms(), MS_NOT_REPLICATED);
    const char* comment = nullptr;
    if (!ch_comment(&cmt, shown, &comment, &a->comment_asked)) return kFailed;
    if (ch_one(vob, dbid, m, master, 0, a->use_default, tag, comment, false, true) != 0) {
      failures++;
      continue;
    }
    if (comment) cmd__comment_remember(comment);
    char name[kName] = "", sname[kName] = "", repo[kName] = "";
    if (vob_obj_get_any_name(vob, dbid, tag[0] ? tag : nullptr, 0, sizeof name, name) != 0)
      snprintf(name, sizeof name, "%s", shown);
    vob_objsel_kind_t sk = 0;
    const char* kind_text = vob_utl_mtype_to_str(m);
    if (m >= 27 && m <= 42 &&
        vob_utl_parse_objsel(op, 0, &sk, sname, sizeof sname, repo, sizeof repo) == 0 && sk != 0)
      kind_text = vob_utl_objsel_kind_to_str(sk);
    std::string shown_master = a->use_default ? text_of(ms(), MS_DEFAULT) : a->master;
    imsg_print(IMSG_OUTPUT, ms(), MS_CHANGED, kind_text, name, shown_master.c_str());
    if (sk == VOB_OBJSEL_STREAM) {
      imsg_print(IMSG_WARNING, ms(), MS_STREAM_ONLY_1);
      imsg_print(IMSG_FOLLOWUP, ms(), MS_STREAM_ONLY_2);
      imsg_print(IMSG_FOLLOWUP, ms(), MS_STREAM_ONLY_3);
    }
  }
  if (failures == 0) return 0;
  if (a->objects.count > 1) imsg_print(IMSG_WARNING, ms(), MS_NOT_ALL_CHANGED);
  return kFailed;
}

// TVANE_ACL_RECOVERY_MODE is quiet while the whole-replica walk runs and
// is given its old value back on every way out.
class acl_recovery_quiet {
 public:
  acl_recovery_quiet() = default;
  void engage() {
    const char* old = getenv("TVANE_ACL_RECOVERY_MODE");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TVANE_ACL_RECOVERY_MODE", "QUIET", 1);
    engaged_ = true;
  }
  ~acl_recovery_quiet() {
    if (!engaged_) return;
    if (had_)
      setenv("TVANE_ACL_RECOVERY_MODE", old_.c_str(), 1);
    else
      unsetenv("TVANE_ACL_RECOVERY_MODE");
  }
  acl_recovery_quiet(const acl_recovery_quiet&) = delete;
  acl_recovery_quiet& operator=(const acl_recovery_quiet&) = delete;

 private:
  bool engaged_ = false, had_ = false;
  std::string old_;
};

int chmaster_all(cmd_chmaster_args_t* a, cmd__comment& cmt) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t master = 0, elem = 0;
  vob_mtype_t kind = 0;
  char pn[kName] = "", found_tag[kTag] = "";
  int st = cmd_resolve_general(a->master, VOB_OBJSEL_REPLICA, 0, 0, &vob, &master, &elem, &kind,
                               sizeof pn, pn, sizeof found_tag, found_tag);
  if (st != 0) return st;
  std::string view_tag = a->view && *a->view ? a->view : found_tag;
  acl_recovery_quiet quiet;
  int privileged = 0;
  if (vob_ob_is_privileged(vob, &privileged) == 0 && privileged) quiet.engage();
  {
    char tag[kTag] = "", stg[kName] = "";
    view_handle* view = nullptr;
    if (!view_tag.empty()) {
      if ((st = cmd_utl_view_tag_to_handle(view_tag.c_str(), sizeof tag, tag, sizeof stg, stg,
                                           &view)) != 0)
        return st;
    } else if ((st = cmd_utl_get_view_tag(".", 1, sizeof tag, tag)) != 0 || !tag[0]) {
      imsg_print(IMSG_ERROR, ms(), MS_NEEDS_VIEW);
      return st ? st : kFailed;
    } else {
      view_tag = tag;
    }
  }
  int replicated = 0;
  if ((st = vob_ob_is_replicated(vob, &replicated)) != 0) return st;
  if (!replicated) imsg_print(IMSG_WARNING, ms(), MS_NOT_REPLICATED);
  uint32_t local = 0;
  if ((st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &local)) != 0) return st;
  const char* comment = nullptr;
  std::string all = text_of(ms(), MS_ALL_OBJECTS);
  if (!ch_comment(&cmt, all.c_str(), &comment, &a->comment_asked)) return kFailed;
  uint32_t source = local;
  if (a->obsolete_given) {
    const char* obs = a->obsolete ? a->obsolete : "";
    std::string q = text_of(ms(), MS_OBSOLETE_Q1);
    char part[kName * 2];
    imsg_sprintf(part, sizeof part, ms(), MS_OBSOLETE_Q2, obs, a->master);
    q += part;
    imsg_sprintf(part, sizeof part, ms(), MS_OBSOLETE_Q3, obs);
    q += part;
    vob_ob_end_reads();
    if (imsg_prompt_yes_no(0, q.c_str(), IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) !=
        IMSG_ANSWER_YES)
      return kFailed;
    if ((st = vob_resolve_replica(vob, obs, &source)) != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED_ON, "vob_resolve_replica",
                        obs, tbs_strerror(st));
      return st;
    }
    int modmaster = 0;
    if (vob_ob_is_mod_master_enabled(vob, &modmaster) == 0 && modmaster) {
      uint32_t vob_obj = 0, vob_master = 0;
      if (vob_ob_get_wk_obj(vob, VOB_WKOBJ_VOB, &vob_obj) != 0 ||
          vob_obj_get_master(vob, vob_obj, 0, &vob_master) != 0 || vob_master != local) {
        imsg_print(IMSG_ERROR, ms(), MS_MODMASTER);
        return kFailed;
      }
    }
    vob_event_info_t ev = ch_event(vob, comment);
    st = vob_replica_mark_for_delete(vob, source, &ev);
    if (st != 0 && st != 1033) return st;
  }
  int failures = 0;
  for (vob_mtype_t m = 1; m <= VOB_MT_MAX; m++) {
    if (!mastered(m)) continue;
    vob_cursor_h_t_struct* cursor = nullptr;
    uint32_t batch[kBatch];
    int n = 0;
    do {
      if (vob_ob_next_objs(vob, m, &cursor, kBatch, batch, &n) != 0) {
        if (cursor) vob_ob_cursor_close(vob, &cursor);
        failures++;
        break;
      }
      for (int i = 0; i < n; i++) {
        uint32_t cur = 0;
        // The replica objects keep their own masters.
        if (m == 24 || vob_obj_get_master(vob, batch[i], 0, &cur) != 0 || cur != source) continue;
        if (ch_one(vob, batch[i], m, master, a->obsolete_given, 0, view_tag.c_str(), comment, false,
                   false) != 0) {
          failures++;
          continue;
        }
        if (a->format.form == CMD_FORMAT_LONG) {
          char name[kName] = "";
          if (vob_obj_get_any_name(vob, batch[i], view_tag.c_str(), 0, sizeof name, name) != 0)
            imsg_sprintf(name, sizeof name, ms(), MS_DBID_ONLY,
                         static_cast<unsigned long>(batch[i]));
          imsg_print(IMSG_OUTPUT, ms(), MS_OBJ_CHANGED, vob_utl_mtype_to_str(m), name);
        }
      }
    } while (cursor);
  }
  if (failures) {
    imsg_print(IMSG_WARNING, ms(), MS_NOT_ALL_CHANGED);
    return kFailed;
  }
  imsg_print(IMSG_OUTPUT, ms(), MS_ALL_CHANGED);
  if (a->obsolete_given) {
    const char* obs = a->obsolete ? a->obsolete : "";
    imsg_print(IMSG_OUTPUT, ms(), MS_RMREPLICA_1, obs);
    imsg_print(IMSG_OUTPUT, ms(), MS_RMREPLICA_2, obs);
    imsg_print(IMSG_OUTPUT, ms(), MS_RMREPLICA_3, obs);
  }
  return 0;
}

int chmaster(cmd_chmaster_args_t* a) {
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_chmaster), &cmt) != 0)
    return kFailed;
  if (a->all) return chmaster_all(a, cmt);
  if (a->stream) return cmd__sumcmd_chmaster_stream(a);
  return chmaster_objects(a, cmt);
}

}  // namespace

extern "C" {

int cmd_lsmaster(cmd_lsmaster_args_t* a) {
  return cmd__frame("lsmaster", cmd__frame_end::end_reads, [&] {
    if (!a) return CMD_INT_ERROR("cmd_lsmaster", "lib/cmd/cmd_ms_master");
    return lsmaster(a);
  });
}

int cmd_chmaster(cmd_chmaster_args_t* a) {
  return cmd__frame("chmaster", cmd__frame_end::end_reads, [&] {
    if (!a) return CMD_INT_ERROR("cmd_chmaster", "lib/cmd/cmd_ms_master");
    return chmaster(a);
  });
}

}  // extern "C"
