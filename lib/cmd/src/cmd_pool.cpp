// cmd_pool.cpp - mkpool, chpool, rmpool and lspool: storage pools of a
// repository, made, changed, removed and listed one operand at a time.
#include <string.h>

#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_comment_int.h"
#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "tbs/log.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = 1001;
constexpr size_t kName = 1024, kPoolName = 256, kTag = 256;
constexpr vob_mtype_t kPool = 12, kDirElem = 2;

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

void say(int kind, const char* fmt, const char* a, const char* b = nullptr) {
  imsg_print(kind, nullptr, -1, fmt, a, b);
}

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

// The repository a selector's "@..." part names, else the one of the
// current directory.
int selector_vob(const char* vob_part, vob_vob_h_t_struct** vob) {
  if (vob_part && *vob_part) return vob_resolve_vob(vob_part, 0, vob);
  uint32_t dbid = 0, elem = 0;
  vob_mtype_t kind = 0;
  char pn[kName], tag[kTag];
  int st =
      cmd_resolve_general(".", 0, 0, 0, vob, &dbid, &elem, &kind, sizeof pn, pn, sizeof tag, tag);
  if (st == 0 && !*vob) st = kFailed;
  return st;
}

// A pool operand: its repository and name, and the pool when it exists
// (1002 when it does not; other failures after a message).
struct pool_operand {
  vob_vob_h_t_struct* vob = nullptr;
  char name[kPoolName] = "";
  uint32_t pool = 0;
  char tag[kTag] = "";
};

int resolve_pool(const char* op, bool must_exist, pool_operand* p) {
  vob_objsel_kind_t kind = 0;
  char name[kName] = "", vob_part[kName] = "";
  if (vob_utl_parse_objsel(op, 0, &kind, name, sizeof name, vob_part, sizeof vob_part) != 0 ||
      (kind != 0 && kind != VOB_OBJSEL_POOL) || !name[0] || strlen(name) >= kPoolName) {
    imsg_print(IMSG_ERROR, cmd__cat(), 234, op);
    return kFailed;
  }
  int st = selector_vob(vob_part, &p->vob);
  if (st != 0) return st;
  memcpy(p->name, name, strlen(name) + 1);  // its length was checked above
  if (cmd_utl_get_view_tag(".", 1, sizeof p->tag, p->tag) != 0) p->tag[0] = '\0';
  st = vob_resolve_type(p->vob, kPool, name, 0, 0, &p->pool);
  if (st != 0 && must_exist) imsg_print(IMSG_ERROR, cmd__cat(), 234, op);
  return st;
}

int mkpool(cmd_mkpool_args_t* a) {
  bool update = a->update_mask != 0;
  if (a->pools.count < 1 || (!a->kind && !update)) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  bool ln = a->ln && *a->ln, mount = a->mount && *a->mount;
  if (ln && mount) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_BAD_COMBINATION);
    return kFailed;
  }
  if ((ln || mount) && a->pools.count > 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_EXTRA_FIELDS);
    return kFailed;
  }
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mkpool), &cmt) != 0)
    return kFailed;
  // Changing settings asks no comment unless one was asked for.
  if (update && a->comment.mode == CMD_COMMENT_DEFAULT && cmt.mode == CMD_COMMENT_QEACH)
    cmt.mode = CMD_COMMENT_NONE;
  bool failed = false;
  for (int i = 0; i < a->pools.count; i++) {
    const char* op = a->pools.vec[i];
    pool_operand p;
    int st = resolve_pool(op, update, &p);
    if (!p.vob || (update && st != 0)) {
      failed = true;
      continue;
    }
    const char* text = nullptr;
    if (!comment_of(&cmt, p.name, &text)) return kFailed;
    vob_event_info_t ev = make_event(p.vob, text);
    if (!update) {
      uint32_t made = 0;
      st = p.pool ? static_cast<int>(VOB_ST_EXISTS)
                  : vob_pool_create(p.vob, p.name, a->kind, a->ln, a->mount, a->max_kbytes,
                                    a->reclaim_kbytes, a->age_hours, a->alert, p.tag, &ev, &made);
      if (st == VOB_ST_EXISTS && p.pool)
        imsg_print(IMSG_ERROR, nullptr, -1, "Pool \"%s\" already exists.\n", p.name);
      if (st == 0)
        say(IMSG_OUTPUT, "Created pool \"%s\".\n", p.name);
      else
        say(IMSG_ERROR, "Unable to create pool \"%s\".\n", p.name);
    } else {
      int32_t kind = 0, max = 0, reclaim = 0, age = 0;
      char alert[kName] = "";
      st = vob_pool_get_info(p.vob, p.pool, &kind, &max, &reclaim, &age, sizeof alert, alert);
      if (st == 0) {
        if (a->update_mask & CMD_POOL_UPDATE_SIZE) {
          max = a->max_kbytes;
          reclaim = a->reclaim_kbytes;
        }
        if (a->update_mask & CMD_POOL_UPDATE_AGE) age = a->age_hours;
        const char* al = (a->update_mask & CMD_POOL_UPDATE_ALERT) ? a->alert : alert;
        st = vob_pool_update(p.vob, p.pool, max, reclaim, age, al, p.tag, &ev);
        if (st == 0)
          say(IMSG_OUTPUT, "Updated pool \"%s\".\n", p.name);
        else
          say(IMSG_ERROR, "Unable to update pool \"%s\".\n", p.name);
      }
    }
    if (st != 0) failed = true;
  }
  return failed ? kFailed : 0;
}

int chpool(cmd_chpool_args_t* a) {
  if (!a->pool || !*a->pool || a->pnames.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_chpool), &cmt) != 0)
    return kFailed;
  bool failed = false, all = a->force != 0;
  for (int i = 0; i < a->pnames.count; i++) {
    const char* pn = a->pnames.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t kind = 0;
    char shown[kName] = "";
    if (cmd_resolve_obj_long(pn, 0, 1, &vob, &dbid, &elem, &kind, sizeof shown, shown) != 0) {
      failed = true;
      continue;
    }
    if (kind == 9 && vob_resolve_elem(pn, 0, &vob, &elem) == 0)
      snprintf(shown, sizeof shown, "%s", pn);
    if (!shown[0]) snprintf(shown, sizeof shown, "%s", pn);
    if (!elem) {
      imsg_print(IMSG_ERROR, cmd__cat(), 232, shown);
      failed = true;
      continue;
    }
    vob_vob_h_t_struct* pvob = nullptr;
    uint32_t pool = 0;
    char pool_name[kPoolName] = "";
    if (vob_resolve_general(a->pool, VOB_OBJSEL_POOL, vob, 4, &pvob, &pool, 0, 0) != 0 ||
        pvob != vob || vob_obj_get_name(vob, pool, sizeof pool_name, pool_name) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), 234, a->pool);
      failed = true;
      continue;
    }
    if (!a->force) {
      int32_t pkind = 0;
      vob_mtype_t ekind = 0;
      if (vob_pool_get_poolkind(vob, pool, &pkind) != 0 ||
          vob_obj_get_mtype(vob, elem, &ekind) != 0) {
        failed = true;
        continue;
      }
      if (pkind == 1 && ekind != kDirElem) {
        char q[kName + 64];
        snprintf(q, sizeof q, "Move all versions of element \"%s\"? ", shown);
        vob_ob_end_reads();
        int ans = imsg_prompt_yes_no(0, q, IMSG_ANSWER_YES | IMSG_ANSWER_NO | IMSG_ANSWER_ABORT,
                                     IMSG_ANSWER_NO);
        if (ans == IMSG_ANSWER_ABORT) {
          imsg_print(IMSG_ERROR, cmd__cat(), 224);
          return kFailed;
        }
        if (ans != IMSG_ANSWER_YES) continue;
        all = true;
      }
    }
    const char* text = nullptr;
    if (!comment_of(&cmt, shown, &text)) return kFailed;
    char tag[kTag] = "";
    if (cmd_utl_get_view_tag(pn, 1, sizeof tag, tag) != 0) tag[0] = '\0';
    vob_event_info_t ev = make_event(vob, text);
    int st = vob_elem_change_pool(vob, elem, pool, all ? 1 : 0, tag, &ev);
    if (st == 0) {
      say(IMSG_OUTPUT, "Changed pool for \"%s\" to \"%s\".\n", shown, pool_name);
    } else {
      say(IMSG_ERROR, "Unable to change pool for \"%s\" to \"%s\".\n", shown, pool_name);
      failed = true;
    }
  }
  return failed ? kFailed : 0;
}

int rmpool(cmd_rmpool_args_t* a) {
  if (a->pools.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_rmpool), &cmt) != 0)
    return kFailed;
  bool failed = false;
  for (int i = 0; i < a->pools.count; i++) {
    pool_operand p;
    if (resolve_pool(a->pools.vec[i], true, &p) != 0 || vob_pool_check_used(p.vob, p.pool) != 0) {
      failed = true;
      continue;
    }
    const char* text = nullptr;
    if (!comment_of(&cmt, p.name, &text)) return kFailed;
    vob_event_info_t ev = make_event(p.vob, text);
    if (vob_pool_delete(p.vob, p.pool, p.tag, &ev) == 0) {
      say(IMSG_OUTPUT, "Removed pool \"%s\".\n", p.name);
    } else {
      say(IMSG_ERROR, "Unable to remove pool \"%s\".\n", p.name);
      failed = true;
    }
  }
  return failed ? kFailed : 0;
}

int lspool(cmd_lspool_args_t* a) {
  struct entry {
    vob_vob_h_t_struct* vob;
    uint32_t pool;
    std::string name;
  };
  std::vector<entry> pools;
  bool named = a->pools.count > 0, failed = false;
  stg_area_t area = stg_create_area(0);
  if (!area) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_NO_MEMORY);
    return kFailed;
  }
  if (!named) {
    vob_vob_h_t_struct* vob = nullptr;
    int st = a->invob && *a->invob ? vob_resolve_vob(a->invob, 0, &vob) : selector_vob("", &vob);
    if (st != 0) {
      if (a->invob && *a->invob) imsg_print(IMSG_ERROR, cmd__cat(), 716, a->invob);
      stg_free_area(area);
      return st;
    }
    uint32_t* objs = nullptr;
    char** names = nullptr;
    int count = 0;
    if ((st = cmd_utl_get_pools(area, vob, &objs, &names, &count)) != 0) {
      stg_free_area(area);
      return st;
    }
    for (int i = 0; i < count; i++) pools.push_back({vob, objs[i], names[i] ? names[i] : ""});
  }
  int form = a->format.form;
  for (int i = 0; named ? i < a->pools.count : i < static_cast<int>(pools.size()); i++) {
    entry e{};
    if (named) {
      pool_operand p;
      if (resolve_pool(a->pools.vec[i], true, &p) != 0) {
        failed = true;
        continue;
      }
      e = {p.vob, p.pool, p.name};
    } else {
      e = pools[static_cast<size_t>(i)];
    }
    int obsolete = 0;
    if (vob_obj_get_obsolete(e.vob, e.pool, &obsolete) != 0) {
      failed = true;
      continue;
    }
    if (obsolete && !a->obsolete && !named) continue;
    vob_event_t stored{};
    if (vob_obj_find_event(e.vob, e.pool, VOB_EVKIND_CREATE, area, &stored) != 0) {
      failed = true;
      continue;
    }
    cmd_event_rec_t ev{};
    cmd_event_from_stored(&stored, area, &ev);
    int out_form = form == CMD_FORMAT_LONG ? 3 : form;
    int flags = form == CMD_FORMAT_SHORT ? 0x400 : 1;
    if (cmd_utl_print_event(e.vob, e.pool, kPool, 0, e.name.c_str(), 0, nullptr, 0, &ev, out_form,
                            a->format.fmt, flags, nullptr) != 0)
      failed = true;
    if (form == CMD_FORMAT_LONG &&
        cmd_print_obj_info(e.name.c_str(), nullptr, e.vob, e.pool, 0, kPool, form, area) != 0)
      failed = true;
    int st = vob_pool_check_fs_acls(e.vob, e.name.c_str());
    if (st != 0) {
      stg_free_area(area);
      return st;
    }
  }
  stg_free_area(area);
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" {

int cmd_mkpool(cmd_mkpool_args_t* a) {
  return cmd__frame("mkpool", cmd__frame_end::end_reads, [&] { return mkpool(a); });
}

int cmd_chpool(cmd_chpool_args_t* a) {
  return cmd__frame("chpool", cmd__frame_end::end_reads, [&] { return chpool(a); });
}

int cmd_rmpool(cmd_rmpool_args_t* a) {
  return cmd__frame("rmpool", cmd__frame_end::end_reads, [&] { return rmpool(a); });
}

int cmd_lspool(cmd_lspool_args_t* a) {
  return cmd__frame("lspool", cmd__frame_end::end_reads, [&] { return lspool(a); });
}

}  // extern "C"
