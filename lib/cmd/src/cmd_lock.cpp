// cmd_lock.cpp - lock, unlock and lslock: one line per operand, every
// operand on its own (a failing one is reported and the next follows).
//
// lock and unlock resolve an operand to the object they change: a type that
// the current repository only sees through its administration hierarchy is
// taken from there, a version stands for its element unless -version was
// given, and a branch or version is named by its extended pathname.  The
// lock and unlock triggers of the object (an element's, or a type's) fire
// around the change: a refusing one leaves the object as it was.
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_access_int.h"
#include "cmd_comment_int.h"
#include "cmd_frame_int.h"
#include "cmd_trig_int.h"
#include "cmd_utl_int.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

enum {
  MSG_CANNOT_PERFORM = 260,
  MSG_LOCKED = 290,
  MSG_LOCK_FAILED = 291,
  MSG_UNLOCKED = 292,
  MSG_UNLOCK_FAILED = 293,
  MSG_RECOVERING = 634,
  MSG_MUST_RECOVER = 635,
  MSG_NOT_A_VERSION = 1607,
  MSG_NO_PNAME = 1610
};

constexpr int kFailed = 1001;
constexpr size_t kName = 1024, kTag = 256;

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

// One resolved operand of lock or unlock.
struct lock_target {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t obj = 0;
  vob_mtype_t kind = 0;
  char name[kName] = "";
  char tag[kTag] = "";
};

bool is_version(vob_mtype_t k) {
  return k == 3 || k == 6 || k == 8;
}

// The kinds that take a lock: not a timeline (40), not a replica (24).
bool lockable(vob_mtype_t k) {
  return k == 1 || k == 2 || k == 3 || k == 5 || k == 6 || k == 8 || (k >= 11 && k <= 18) ||
         k == 20 || (k >= 27 && k <= 39) || (k >= 41 && k <= 44);
}

void copy_to(char* dst, size_t size, const char* src) {
  snprintf(dst, size, "%s", src ? src : "");
}

// Resolves one operand of lock or unlock; 0, or its failure after a message.
int lock_resolve_operand(const char* given, int pname, int version, lock_target* t) {
  std::string full = cmd__qualified_selector(given);
  const char* op = full.c_str();
  char gname[kName] = "", repo[kName] = "";
  vob_mtype_t gkind = 0;
  vob_vob_h_t_struct* gvob = nullptr;
  uint32_t gtype = 0;
  int found = 0;
  int st = cmd_utl_find_global_alternate(op, sizeof gname, gname, &gkind, sizeof repo, repo, &gvob,
                                         &gtype, &found);
  if (st != 0) return st;
  cmd_catobj_t rec;
  memset(&rec, 0, sizeof rec);
  st = cmd_resolve_catobj(op, pname, found, 0, 0, &rec);
  if (st != 0) {
    if (!found) return st;
    t->vob = gvob;
    t->obj = gtype;
    t->kind = gkind;
    copy_to(t->name, sizeof t->name, gname[0] ? gname : op);
    if (!repo[0] || cmd_utl_get_view_tag(repo, 1, sizeof t->tag, t->tag) != 0) t->tag[0] = '\0';
  } else {
    t->vob = rec.vob;
    t->obj = rec.kind ? rec.identity.db.dbid : 0;
    t->kind = rec.kind;
    copy_to(t->name, sizeof t->name, rec.name[0] ? rec.name : op);
    copy_to(t->tag, sizeof t->tag, rec.view_tag);
  }
  // A named object given by its selector is shown by its name.
  vob_objsel_kind_t sk = 0;
  char sel_name[kName], sel_vob[kName];
  if (t->obj && (t->kind >= 12 && t->kind != 19 && t->kind != 22 && t->kind != 26) &&
      vob_utl_parse_objsel(op, 0, &sk, sel_name, sizeof sel_name, sel_vob, sizeof sel_vob) == 0 &&
      sk != 0) {
    char own[kName] = "";
    if (vob_obj_get_name(t->vob, t->obj, sizeof own, own) == 0 && own[0])
      copy_to(t->name, sizeof t->name, own);
  }
  if (version && !is_version(t->kind)) {
    cmd__msgk(IMSG_ERROR, MSG_NOT_A_VERSION, t->name);
    return kFailed;
  }
  char ext[kName] = "", joined[kName] = "";
  if (t->kind == 11) {
    if (vob_branch_get_pname(t->vob, t->obj, sizeof ext, ext) == 0 &&
        tbs_version_ext_pname(joined, sizeof joined, t->name, ext) == 0)
      copy_to(t->name, sizeof t->name, joined);
  } else if (is_version(t->kind)) {
    if (version) {
      // The display name may already carry the version: name the bare path.
      std::string base(t->name);
      size_t at = base.find(TBS_VER_EXT_MARK);
      if (at != std::string::npos) base.resize(at);
      if (vob_ver_get_idstr(t->vob, t->obj, sizeof ext, ext) == 0 &&
          tbs_version_ext_pname(joined, sizeof joined, base.c_str(), ext) == 0)
        copy_to(t->name, sizeof t->name, joined);
    } else {
      uint32_t elem = 0;
      if ((st = vob_ver_get_elem(t->vob, t->obj, &elem)) != 0 ||
          (st = vob_obj_get_mtype(t->vob, elem, &t->kind)) != 0)
        return st;
      t->obj = elem;
      std::string base(t->name);
      size_t at = base.find(TBS_VER_EXT_MARK);
      if (at != std::string::npos) {
        base.resize(at);
        copy_to(t->name, sizeof t->name, base.c_str());
      }
    }
  }
  if (!lockable(t->kind)) {
    cmd__msgk(IMSG_ERROR, MSG_CANNOT_PERFORM, vob_utl_mtype_to_str(t->kind), op);
    return kFailed;
  }
  return 0;
}

// The word that names the operand's kind in the result line: a method
// object named by its selector takes the selector's word.
std::string kind_word(const char* op, const lock_target& t) {
  vob_objsel_kind_t sk = 0;
  char name[kName], repo[kName];
  if (vob_utl_parse_objsel(op, 0, &sk, name, sizeof name, repo, sizeof repo) == 0) {
    vob_mtype_t m = vob_utl_objsel_kind_to_mtype(sk);
    if (m >= 27 && m <= 42) {
      const char* w = vob_utl_objsel_kind_to_str(sk);
      if (w) return std::string(w).substr(0, kName - 1);
    }
  }
  const char* w = vob_utl_mtype_to_str(t.kind);
  return w ? w : "object";
}

// The comment of one operand; false when the prompt was aborted.
bool comment_of(cmd__comment* c, const char* name, const char** text) {
  char each[kName + 128];
  if (imsg_sprintf(each, sizeof each, tbs_cat(), TBS_MSG_COMMENT_EACH, name) < 0) each[0] = '\0';
  vob_ob_end_reads();
  return cmd__comment_for(c, each, text) == 0;
}

vob_event_info_t make_event(vob_vob_h_t_struct* vob, const char* comment) {
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  ev.comment = const_cast<char*>(comment);
  return ev;
}

enum class lock_op { lock, unlock };

// The settings of one lock or unlock command.
struct lock_call {
  lock_op what;
  int pname, version, obsolete, replace;
  std::vector<const char*> users;
};

// What became of one operand (cmd_utl_int.h).
using one_result = cmd__one_result;

// The repository whose change a batch holds open; null outside a batch.
struct lock_batch {
  vob_vob_h_t_struct* vob = nullptr;
};

// Trigger actions run tools that write the repository: never inside a
// change that holds its write lock.
bool batch_can_open(const lock_call& c, vob_vob_h_t_struct* vob) {
  int watched = 1;
  if (vob_trig_watched(vob, c.what == lock_op::lock ? 8 : 9, &watched) != 0 || watched)
    return false;
  return vob_change_begin(vob) == 0;
}

one_result lock_one(const lock_call& c, const char* op, cmd__comment* cmt, lock_batch* b) {
  lock_target t;
  if (lock_resolve_operand(op, c.pname, c.version, &t) != 0) return one_result::failed;
  if (b) {
    if (b->vob && b->vob != t.vob) return one_result::not_in_batch;
    if (!b->vob) {
      if (!batch_can_open(c, t.vob)) return one_result::not_in_batch;
      b->vob = t.vob;
    }
  }
  std::string word = kind_word(op, t);
  const char* text = nullptr;
  if (!comment_of(cmt, t.name, &text)) return one_result::aborted;
  vob_event_info_t ev = make_event(t.vob, text);
  int st = 0;
  // A batch is opened only when no trigger watches the operation, so only
  // an operand on its own has triggers to fire (never inside an open change).
  std::unique_ptr<cmd__op_triggers> trig;
  if (!b)
    trig = std::make_unique<cmd__op_triggers>(
        t.vob, t.obj, c.what == lock_op::lock ? VOB_TRIG_OP_LOCK : VOB_TRIG_OP_UNLOCK, t.name);
  if (c.what == lock_op::lock) {
    st = !trig || trig->allowed()
             ? vob_obj_lock_ext(t.vob, t.obj, c.obsolete, c.replace,
                                static_cast<int>(c.users.size()), c.users.data(), t.tag, &ev)
             : kFailed;
    if (st == 0) {
      cmd__msgk(IMSG_OUTPUT, MSG_LOCKED, word.c_str(), t.name);
      if (trig) trig->after();
    } else {
      cmd__msgk(IMSG_ERROR, MSG_LOCK_FAILED, word.c_str(), t.name);
    }
  } else {
    if (t.kind == 1) {
      int awaiting = 0;
      uint32_t replica = 0;
      st = vob_ob_get_wk_obj(t.vob, VOB_WKOBJ_THIS_REPLICA, &replica);
      if (st == 0) st = vob_replica_is_awaiting_recovery(t.vob, &awaiting);
      if (st == 0 && awaiting) {
        cmd__msgk(IMSG_ERROR, MSG_RECOVERING, word.c_str(), t.name);
        cmd__msgk(IMSG_ERROR, MSG_MUST_RECOVER, word.c_str());
        return one_result::failed;
      }
      if (st != 0) {
        cmd__msgk(IMSG_ERROR, MSG_UNLOCK_FAILED, word.c_str(), t.name);
        return one_result::failed;
      }
    }
    st = !trig || trig->allowed() ? vob_obj_unlock(t.vob, t.obj, &ev) : kFailed;
    if (st == 0) {
      cmd__msgk(IMSG_OUTPUT, MSG_UNLOCKED, word.c_str(), t.name);
      if (trig) trig->after();
    } else {
      cmd__msgk(IMSG_ERROR, MSG_UNLOCK_FAILED, word.c_str(), t.name);
    }
  }
  return st == 0 ? one_result::ok : b ? one_result::change_failed : one_result::failed;
}

// Operands locked or unlocked in one change of their repository, at most
// this many: one write and sync instead of one each.
constexpr int kBatch = 1000;

int lock_or_unlock(const lock_call& c, const cmd_str_vec_t& operands, const cmd_comment_t* comment,
                   const void* entry) {
  cmd__comment cmt;
  if (cmd__comment_begin(comment, entry, &cmt) != 0) return kFailed;
  // Many operands: the registry's and view's files are looked at once, and
  // the lines go out together (errors and prompts still flush before them).
  cmd__listing_hold listing;
  bool failed = false;
  lock_batch b;
  cmd__batch_steps steps;
  // A prompt for each operand is never asked while a change is open.
  steps.may_batch = [&] {
    return cmt.mode != CMD_COMMENT_QEACH && (cmt.mode != CMD_COMMENT_QUERY || cmt.asked);
  };
  steps.begin = [&] { b = lock_batch{}; };
  steps.one = [&](int k, bool in_batch) {
    return lock_one(c, operands.vec[k], &cmt, in_batch ? &b : nullptr);
  };
  steps.end = [&](bool keep) { return cmd__end_batch_change(b.vob, keep); };
  if (!cmd__run_batches(operands.count, kBatch, steps, &failed)) return kFailed;
  return failed ? kFailed : 0;
}

// ---- lslock ----

bool is_fs_kind(vob_mtype_t k) {
  return k == 2 || k == 3 || k == 5 || k == 6 || k == 7 || k == 8 || k == 9 || k == 11 || k == 26;
}

bool is_named_kind(vob_mtype_t k) {
  return (k >= 12 && k <= 18) || k == 20 || (k >= 24 && k <= 44);
}

// Prints one object's lock; name null: the object's own name.  0 also when
// the object has no lock or only an obsolete one that is not asked for.
int lslock_print_lock(vob_vob_h_t_struct* vob, uint32_t obj, vob_mtype_t kind,
                      const cmd_lslock_args_t* a, const char* name, bool named,
                      const char* view_tag) {
  vob_lock_info_t li{};
  int st = vob_obj_get_lock(vob, obj, a->local, 0, &li);
  if (st == VOB_ST_NOT_FOUND) return 0;
  if (st != 0) return st;
  bool obsolete = li.obsolete != 0;
  vob_ob_free_lock_info(vob, &li);
  if (obsolete && !a->obsolete && !named) return 0;
  stg_area_t area = stg_create_area(0);
  vob_event_t stored{};
  st = vob_obj_find_event(vob, obj, VOB_EVKIND_LOCK, area, &stored);
  if (st != 0) {
    vob_vob_h_t_struct* gvob = nullptr;
    uint32_t gtype = 0;
    if (a->local || vob_type_find_gtype(vob, obj, &gvob, &gtype) != 0 ||
        vob_obj_find_event(gvob, gtype, VOB_EVKIND_LOCK, area, &stored) != 0) {
      stg_free_area(area);
      return st;
    }
    vob = gvob;
    obj = gtype;
    st = 0;
  }
  char buf[kName] = "";
  if (name) {
    copy_to(buf, sizeof buf, name);
  } else if (kind == 1) {
    st = vob_ob_get_mount_dir_pname(vob, sizeof buf, buf);
  } else if (is_fs_kind(kind)) {
    if (vob_obj_to_pname(vob, obj, view_tag, sizeof buf, buf) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_NO_PNAME, static_cast<int>(obj));
      st = kFailed;
    }
  } else if (is_named_kind(kind)) {
    st = vob_obj_get_name(vob, obj, sizeof buf, buf);
  } else {
    tbs_log_int_error("cmd", "unexpected kind of a locked object", "cmd_protect", __LINE__);
    st = kFailed;
  }
  if (st == 0) {
    cmd_event_rec_t ev{};
    cmd_event_from_stored(&stored, area, &ev);
    // The name is whole: a version's already carries its extension.
    st = cmd_utl_print_event(vob, obj, kind, a->local, buf, 1, nullptr, 0, &ev, a->format.form,
                             a->format.fmt, 0, nullptr);
  }
  stg_free_area(area);
  if (st == 0 && kind == 1) {
    int locked = 0;
    st = vob_ob_is_locked(vob, obj, &locked);
  }
  return st;
}

// Every lock of one repository; admin: it is an administration repository
// of the one asked about, whose ordinary types are not listed.
int lslock_walk(vob_vob_h_t_struct* vob, const cmd_lslock_args_t* a, bool admin,
                const char* view_tag) {
  bool failed = false, saw_vob = false;
  vob_cursor_h_t_struct* cursor = nullptr;
  for (;;) {
    uint32_t objs[16];
    int n = 0;
    int st = vob_ob_next_locked_objs(vob, &cursor, 16, objs, &n);
    if (st != 0) {
      vob_ob_cursor_close(vob, &cursor);
      return st;
    }
    for (int i = 0; i < n; i++) {
      vob_mtype_t kind = 0;
      if (vob_obj_get_mtype(vob, objs[i], &kind) != 0) {
        failed = true;
        continue;
      }
      if (kind == 1) saw_vob = true;
      if (admin && (kind == 13 || kind == 14 || kind == 15 || kind == 16 || kind == 20)) {
        int global = 0;
        if (vob_type_get_globalness(vob, objs[i], &global) != 0 || global != 1) continue;
      }
      if (lslock_print_lock(vob, objs[i], kind, a, nullptr, false, view_tag) != 0) failed = true;
    }
    if (n == 0 || !cursor) break;
  }
  if (!saw_vob) {
    uint32_t self = 0;
    int locked = 0;
    if (vob_ob_get_wk_obj(vob, VOB_WKOBJ_VOB, &self) != 0 ||
        vob_ob_is_locked(vob, self, &locked) != 0)
      failed = true;
  }
  return failed ? kFailed : 0;
}

// A repository named by its selector or tag, or by a pathname in it.
int resolve_repository(const char* op, vob_vob_h_t_struct** vob) {
  vob_objsel_kind_t sk = 0;
  char name[kName] = "", repo[kName] = "";
  if (vob_utl_parse_objsel(op, 0, &sk, name, sizeof name, repo, sizeof repo) == 0 &&
      sk == VOB_OBJSEL_VOB)
    return vob_resolve_vob(name, 0, vob);
  uint32_t dbid = 0, elem = 0;
  vob_mtype_t kind = 0;
  char pn[kName], tag[kTag];
  int st =
      cmd_resolve_general(op, 0, 0, 0, vob, &dbid, &elem, &kind, sizeof pn, pn, sizeof tag, tag);
  if (st == 0 && !*vob) st = kFailed;
  return st;
}

int lslock(cmd_lslock_args_t* a) {
  static char dot[] = ".";
  static char* dot_vec[] = {dot};
  cmd_str_vec_t ops = a->operands;
  int all = a->all;
  if (ops.count == 0) {
    ops.vec = dot_vec;
    ops.count = 1;
    all = 1;
  }
  // Objects are named by their pathnames in the current directory's view.
  char view_tag[kTag] = "";
  if (cmd_utl_get_view_tag(".", 1, sizeof view_tag, view_tag) != 0) view_tag[0] = '\0';
  bool failed = false;
  for (int i = 0; i < ops.count; i++) {
    std::string full = cmd__qualified_selector(ops.vec[i]);
    const char* op = full.c_str();
    if (all) {
      vob_vob_h_t_struct* vob = nullptr;
      if (resolve_repository(op, &vob) != 0) {
        failed = true;
        continue;
      }
      std::vector<vob_vob_h_t_struct*> walk{vob};
      if (!a->local) {
        int count = 0;
        vob_vob_h_t_struct** admins = nullptr;
        if (vob_ob_get_admin_vobs(vob, 1, 0, &count, &admins) != 0) {
          failed = true;
        } else {
          for (int k = 0; k < count; k++) walk.push_back(admins[k]);
          free(admins);
        }
      }
      for (size_t k = 0; k < walk.size(); k++)
        if (lslock_walk(walk[k], a, k > 0, view_tag) != 0) failed = true;
      continue;
    }
    char gname[kName] = "", repo[kName] = "";
    vob_mtype_t gkind = 0;
    vob_vob_h_t_struct* gvob = nullptr;
    uint32_t gtype = 0;
    int found = 0;
    if (!a->local) {
      int st = cmd_utl_find_global_alternate(op, sizeof gname, gname, &gkind, sizeof repo, repo,
                                             &gvob, &gtype, &found);
      if (st != 0) return st;
    }
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pn[kName] = "", tag[kTag] = "";
    int flags = (a->pname ? CMD_RESOLVE_PNAMES : 0) | (found ? CMD_RESOLVE_QUIET : 0);
    if (cmd_resolve_general(op, 0, flags, 0, &vob, &dbid, &elem, &kind, sizeof pn, pn, sizeof tag,
                            tag) != 0) {
      if (!found) {
        failed = true;
        continue;
      }
      vob = gvob;
      dbid = gtype;
      kind = gkind;
      copy_to(pn, sizeof pn, gname[0] ? gname : op);
    }
    const char* shown = pn[0] ? pn : op;
    if (is_version(kind)) {
      char ext[kName] = "", joined[kName] = "";
      std::string base(shown);
      size_t at = base.find(TBS_VER_EXT_MARK);
      if (at != std::string::npos) base.resize(at);
      if (vob_ver_get_idstr(vob, dbid, sizeof ext, ext) != 0 ||
          tbs_version_ext_pname(joined, sizeof joined, base.c_str(), ext) != 0)
        copy_to(joined, sizeof joined, shown);
      if (lslock_print_lock(vob, dbid, kind, a, joined, true, view_tag) != 0) failed = true;
      uint32_t e = elem;
      vob_mtype_t ek = 0;
      if ((!e && vob_ver_get_elem(vob, dbid, &e) != 0) || vob_obj_get_mtype(vob, e, &ek) != 0 ||
          lslock_print_lock(vob, e, ek, a, base.c_str(), true, view_tag) != 0)
        failed = true;
    } else if (lslock_print_lock(vob, dbid, kind, a, shown, true, view_tag) != 0) {
      failed = true;
    }
  }
  return failed ? kFailed : 0;
}

}  // namespace

std::string cmd__qualified_selector(const char* op) {
  vob_objsel_kind_t sk = 0;
  char name[kName] = "", repo[kName] = "";
  if (vob_utl_parse_objsel(op, 0, &sk, name, sizeof name, repo, sizeof repo) != 0 || sk == 0 ||
      sk == VOB_OBJSEL_VOB || repo[0] || strchr(op, '@'))
    return op;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0, elem = 0;
  vob_mtype_t kind = 0;
  char pn[kName], tag[kTag], vtag[kName] = "";
  if (cmd_resolve_general(".", 0, CMD_RESOLVE_QUIET, 0, &vob, &dbid, &elem, &kind, sizeof pn, pn,
                          sizeof tag, tag) != 0 ||
      !vob || vob_ob_get_tag(vob, 0, sizeof vtag, vtag) != 0 || !vtag[0])
    return op;
  return std::string(op) + "@" + vtag;
}

extern "C" {

int cmd_lock(cmd_lock_args_t* a) {
  return cmd__frame("lock", cmd__frame_end::end_reads, [&] {
    if (a->operands.count < 1) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
      return kFailed;
    }
    if (a->obsolete && a->nusers.count > 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_BAD_COMBINATION);
      return kFailed;
    }
    lock_call c{lock_op::lock, a->pname, a->version, a->obsolete, a->replace, {}};
    for (int i = 0; i < a->nusers.count; i++)
      if (a->nusers.vec[i] && *a->nusers.vec[i]) c.users.push_back(a->nusers.vec[i]);
    return lock_or_unlock(c, a->operands, &a->comment, reinterpret_cast<const void*>(&cmd_lock));
  });
}

int cmd_unlock(cmd_unlock_args_t* a) {
  return cmd__frame("unlock", cmd__frame_end::end_reads, [&] {
    if (a->operands.count < 1) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
      return kFailed;
    }
    lock_call c{lock_op::unlock, a->pname, a->version, 0, 0, {}};
    return lock_or_unlock(c, a->operands, &a->comment, reinterpret_cast<const void*>(&cmd_unlock));
  });
}

int cmd_lslock(cmd_lslock_args_t* a) {
  return cmd__frame("lslock", cmd__frame_end::end_reads, [&] {
    cmd__listing_hold hold;
    int rc = lslock(a);
    a->operands.vec = nullptr;
    a->operands.count = 0;
    return rc;
  });
}

}  // extern "C"
