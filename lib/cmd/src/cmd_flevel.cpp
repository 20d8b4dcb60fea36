// cmd_flevel.cpp - chflevel: raising the feature level of a repository
// family, of one replica, or of every unreplicated repository of this host.
// A raise is not reversible, so each mode warns and asks first.
#include <string.h>

#include <climits>
#include <string>
#include <vector>

#include "adm/adm.h"
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_flevel_int.h"
#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "tbs/oid.h"
#include "vob/vob_check.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"
#include "xdr2/rgy.h"

namespace {

enum {
  MSG_OVERRIDE_NOT_NEEDED = 1263,
  MSG_CANT_TELL_DELETED = 1264,
  MSG_CANT_GET_LEVEL = 1265,
  MSG_BELOW_HEAD = 1266,
  MSG_BELOW_LINE = 1267,
  MSG_BELOW_UNKNOWN = 1268,
  MSG_OVERRIDE_NOTE = 1269,
  MSG_Q_OVERRIDE = 1270,
  MSG_FAMILY_NOT_RAISED = 1271,
  MSG_FAMILY_WARN = 1272,
  MSG_PROJECT_WARN = 1273,
  MSG_ACL_WARN = 1274,
  MSG_Q_FAMILY = 1275,
  MSG_FAMILY_RAISED = 1276,
  MSG_FAMILY_FAILED = 1277,
  MSG_NO_RELEASE = 1278,
  MSG_NO_HIGHEST = 1279,
  MSG_NOT_SUPPORTED = 1280,
  MSG_SUPPORTS_UP_TO = 1281,
  MSG_NO_REPLICA_OID = 1282,
  MSG_NO_RGY_ENTRY = 1283,
  MSG_NO_RGY_HOST = 1284,
  MSG_HOSTS_DIFFER = 1285,
  MSG_REPLICA_WARN = 1286,
  MSG_Q_REPLICA = 1287,
  MSG_REPLICA_RAISED = 1288,
  MSG_REPLICA_FAILED = 1289,
  MSG_REPLICA_NOT_RAISED = 1290,
  MSG_SCANNING = 1291,
  MSG_ENTRIES_FOUND = 1292,
  MSG_NO_LOCAL = 1293,
  MSG_CANT_ACCESS = 1294,
  MSG_NOT_CONTACTED = 1295,
  MSG_VOB_LINE = 1296,
  MSG_UPDATE_RGY = 1298,
  MSG_ALREADY_SET = 1299,
  MSG_UNREPLICATED = 1300,
  MSG_Q_AUTO = 1301,
  MSG_RAISING = 1302,
  MSG_ERR_REPLICA = 1303,
  MSG_ERR_FAMILY = 1304,
  MSG_NOTHING_NEEDED = 1305,
  MSG_REPLICATED = 1306,
  MSG_REPLICATED_NOTE = 1307,
  MSG_NO_TAG = 1308,
};

constexpr int kFailed = 1001;
constexpr int kProjectVob = 2;  // the method's project repository

bool yes(int index, int arg = 0) {
  char q[2048];
  imsg_snprintf(q, sizeof q, cmd__cat(), index, arg);
  vob_ob_end_reads();
  return imsg_prompt_yes_no(0, q, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) ==
         IMSG_ANSWER_YES;
}

std::string local_host() {
  char me[256] = "";
  adm_local_host_name(me, sizeof me);
  return me;
}

vob_event_info_t event_of(vob_vob_h_t_struct* vob) {
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  return ev;
}

// The override check: 0 to go on, 1001 when the user declined or a
// replica could not be read.
int check_siblings(vob_vob_h_t_struct* vob, int level) {
  uint32_t* objs = nullptr;
  char** names = nullptr;
  int count = 0;
  stg_area_t area = stg_create_area(0);
  int st = cmd_utl_get_replicas(area, vob, &objs, &names, &count);
  if (st != 0) {
    stg_free_area(area);
    return st;
  }
  uint32_t me = 0;
  vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &me);
  int below = 0, rc = 0;
  for (int i = 0; i < count && rc == 0; i++) {
    if (objs[i] == me) continue;
    int deleted = 0;
    if ((st = vob_replica_is_deleted(vob, objs[i], &deleted)) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_CANT_TELL_DELETED, names[i], tbs_strerror(st));
      rc = kFailed;
      break;
    }
    if (deleted) continue;
    int32_t fl = 0;
    if ((st = vob_replica_get_feature_level(vob, objs[i], &fl)) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_CANT_GET_LEVEL, names[i], tbs_strerror(st));
      rc = kFailed;
      break;
    }
    if (fl >= level) continue;
    if (below++ == 0) cmd__msgk(IMSG_WARNING, MSG_BELOW_HEAD);
    if (fl == -1)
      cmd__msgk(IMSG_NOTE, MSG_BELOW_UNKNOWN, names[i]);
    else
      cmd__msgk(IMSG_NOTE, MSG_BELOW_LINE, names[i], (int)fl);
  }
  stg_free_area(area);
  if (rc != 0) return rc;
  if (below == 0) {
    cmd__msgk(IMSG_WARNING, MSG_OVERRIDE_NOT_NEEDED, level);
    return 0;
  }
  char note[2048];
  imsg_snprintf(note, sizeof note, cmd__cat(), MSG_OVERRIDE_NOTE, level, below);
  imsg_print(IMSG_NOTE, nullptr, -1, "%s", note);
  if (yes(MSG_Q_OVERRIDE)) return 0;
  cmd__msgk(IMSG_ERROR, MSG_FAMILY_NOT_RAISED);
  return kFailed;
}

int family(cmd_chflevel_args_t* a) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0;
  int st = vob_resolve_general(a->selector, VOB_OBJSEL_VOB, nullptr, 0, &vob, &dbid, 0, 0);
  vob_vob_type_t type = 0;
  int now = 0;
  uint32_t replica = 0;
  vob_replica_info_t info{};
  if (st == 0) st = vob_ob_get_vob_type(vob, &type);
  if (st == 0) st = vob_ob_get_feature_level(vob, &now);
  if (st == 0) st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &replica);
  if (st == 0) st = vob_replica_get_info(vob, replica, &info);
  if (st != 0) {
    cmd__msgk(IMSG_ERROR, 234, a->selector ? a->selector : "");
    return st;
  }
  vob_replica_free_info(&info);
  if (!a->force) {
    if (a->override_) {
      if ((st = check_siblings(vob, a->level)) != 0) return st;
    } else {
      cmd__msgk(IMSG_WARNING, MSG_FAMILY_WARN);
      if (type == kProjectVob && now < 3 && a->level > 2) {
        imsg_print(IMSG_OUTPUT, nullptr, -1, "\n");
        cmd__msgk(IMSG_WARNING, MSG_PROJECT_WARN);
      }
      // A repository here keeps one full copy of every object: fully
      // preserving, so the warning about diverging ACL objects never applies.
      if (!yes(MSG_Q_FAMILY)) {
        cmd__msgk(IMSG_ERROR, MSG_FAMILY_NOT_RAISED);
        return 0;
      }
    }
  }
  vob_event_info_t ev = event_of(vob);
  st = vob_ob_raise_feature_level(vob, a->level, a->override_, &ev);
  if (st != 0) {
    cmd__msgk(IMSG_ERROR, MSG_FAMILY_FAILED, tbs_strerror(st));
    return st;
  }
  cmd__msg(MSG_FAMILY_RAISED, a->level == INT_MAX ? VOB_FL_HIGHEST : a->level);
  return 0;
}

// Resolves a replica selector ("replica:name@vob", or a repository for its
// own replica).
int find_replica(const char* sel, vob_vob_h_t_struct** vob, uint32_t* replica) {
  int st = vob_resolve_general(sel, VOB_OBJSEL_REPLICA, nullptr, 0, vob, replica, 0, 0);
  if (st == 0) {
    vob_mtype_t m = 0;
    if (vob_obj_get_mtype(*vob, *replica, &m) == 0 && m == CMD_MT_REPLICA) return 0;
    if (m == CMD_MT_VOB) return vob_ob_get_wk_obj(*vob, VOB_WKOBJ_THIS_REPLICA, replica);
    return VOB_ST_INVALID;
  }
  return st;
}

int replica_mode(cmd_chflevel_args_t* a) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t replica = 0;
  vob_replica_info_t info{};
  int st = find_replica(a->selector, &vob, &replica);
  if (st == 0) st = vob_replica_get_info(vob, replica, &info);
  if (st != 0) {
    cmd__msgk(IMSG_ERROR, 727, a->selector ? a->selector : "");
    return st;
  }
  char name[256] = "";
  vob_obj_get_name(vob, replica, sizeof name, name);
  const std::string host = info.host;
  vob_replica_free_info(&info);
  auto not_raised = [] {
    cmd__msgk(IMSG_ERROR, MSG_REPLICA_NOT_RAISED);
    return kFailed;
  };
  if (!host.empty() && host != local_host()) {
    adm_hostinfo_rec_t rec{};
    bool confirm = false;
    if (cmd_utl_hostinfo(host.c_str(), IMSG_ERROR, &rec) != 0) {
      cmd__msgk(IMSG_WARNING, MSG_NO_RELEASE, host.c_str());
      cmd__msgk(IMSG_WARNING, MSG_NO_HIGHEST, name);
      confirm = true;
    } else {
      // The host's record carries its release as a number: "<n>." is its text.
      const int highest = cmd__flevel_for_release((std::to_string(rec.version) + ".").c_str());
      if (a->level > highest) {
        cmd__msgk(IMSG_ERROR, MSG_NOT_SUPPORTED);
        cmd__msgk(IMSG_FOLLOWUP, MSG_SUPPORTS_UP_TO, highest);
        return not_raised();
      }
      // The registry's word on where the replica lives.
      tbs_oid_t oid{};
      if (vob_obj_get_oid(vob, replica, &oid) != 0) {
        cmd__msgk(IMSG_ERROR, MSG_NO_REPLICA_OID, name, (int)replica);
        return not_raised();
      }
      tbs_uuid_t uuid;
      tbs_oid_to_uuid(&oid, &uuid);
      char rgy_host[256] = "";
      int32_t r = rgy_getstring_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID,
                                        &uuid, RGY_F_HOST, sizeof rgy_host, rgy_host, nullptr);
      if (r != 0) {
        cmd__msgk(IMSG_ERROR, MSG_NO_RGY_ENTRY, name, rgy_status_text(r));
        confirm = true;
      } else if (!*rgy_host) {
        cmd__msgk(IMSG_ERROR, MSG_NO_RGY_HOST);
        confirm = true;
      } else if (host != rgy_host) {
        cmd__msgk(IMSG_ERROR, MSG_HOSTS_DIFFER, host.c_str(), rgy_host);
        return not_raised();
      }
    }
    if (confirm) {
      char note[2048];
      imsg_snprintf(note, sizeof note, cmd__cat(), MSG_REPLICA_WARN, a->level);
      imsg_print(IMSG_WARNING, nullptr, -1, "%s", note);
      if (!yes(MSG_Q_REPLICA)) return not_raised();
    }
  }
  vob_event_info_t ev = event_of(vob);
  st = vob_replica_raise_feature_level(vob, replica, a->level, a->master, &ev);
  if (st != 0) {
    cmd__msgk(IMSG_ERROR, MSG_REPLICA_FAILED, tbs_strerror(st));
    return st;
  }
  cmd__msg(MSG_REPLICA_RAISED, a->level == INT_MAX ? VOB_FL_HIGHEST : a->level);
  return 0;
}

struct local_vob {
  std::string tag, storage;
  tbs_uuid_t family{}, replica{};
};

std::string entry_text(rgy_entry_t e, int32_t field) {
  char buf[1024] = "";
  rgy_getstring_from_entry(e, field, sizeof buf, buf);
  return buf;
}

// The tag of a family in the host's default region, or the catalog's
// "<No-tag-in-region>".
std::string tag_of(const tbs_uuid_t& family) {
  const char* region = nullptr;
  rgy_get_default_region(&region);
  rgy_cursor_t cursor = 0;
  std::string found;
  int32_t st;
  do {
    rgy_entry_t batch[30];
    int32_t n = 0;
    st = rgy_get_entry(RGY_CLASS_VOB_TAG, nullptr, region, &cursor, 30, batch, &n);
    for (int32_t i = 0; i < n; i++) {
      tbs_uuid_t u{};
      if (found.empty() && rgy_getuuid_from_entry(batch[i], RGY_F_FAMILY_UUID, &u) == 0 &&
          tbs_uuid_eq(&u, &family))
        found = entry_text(batch[i], RGY_F_NAME);
      rgy_delete_entry(&batch[i]);
    }
  } while (st == 0 && cursor != 0);
  if (cursor) rgy_close_cursor(&cursor);
  return found.empty() ? cmd__msg_text(MSG_NO_TAG) : found;
}

void list(int head, const std::vector<const local_vob*>& vobs, int kind = IMSG_OUTPUT) {
  if (head) cmd__msgk(kind, head, VOB_FL_HIGHEST);
  for (const local_vob* v : vobs)
    cmd__msgk(IMSG_OUTPUT, MSG_VOB_LINE, v->tag.c_str(), v->storage.c_str());
}

int auto_mode(cmd_chflevel_args_t* a) {
  cmd__msg(MSG_SCANNING);
  const std::string me = local_host();
  std::vector<local_vob> vobs;
  rgy_cursor_t cursor = 0;
  int32_t st;
  do {
    rgy_entry_t batch[30];
    int32_t n = 0;
    st = rgy_get_entry(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, &cursor, 30, batch, &n);
    for (int32_t i = 0; i < n; i++) {
      if (entry_text(batch[i], RGY_F_HOST) == me) {
        local_vob v;
        v.storage = entry_text(batch[i], RGY_F_HPATH);
        rgy_getuuid_from_entry(batch[i], RGY_F_FAMILY_UUID, &v.family);
        rgy_getuuid_from_entry(batch[i], RGY_F_REPLICA_UUID, &v.replica);
        vobs.push_back(v);
      }
      rgy_delete_entry(&batch[i]);
    }
  } while (st == 0 && cursor != 0);
  if (cursor) rgy_close_cursor(&cursor);
  cmd__msg(MSG_ENTRIES_FOUND, (int)vobs.size());
  if (vobs.empty()) {
    cmd__msg(MSG_NO_LOCAL);
    return 0;
  }
  bool failed = false;
  std::vector<const local_vob*> lost, done, raise, replicated;
  std::vector<vob_vob_h_t_struct*> handles;
  for (local_vob& v : vobs) {
    v.tag = tag_of(v.family);
    vob_vob_h_t_struct* h = nullptr;
    if (vob_ob_register_replica_long(&v.family, &v.replica, nullptr, v.storage.c_str(), nullptr, 0,
                                     &h) != 0) {
      lost.push_back(&v);
      continue;
    }
    int fl = 0, rep = 0;
    int s = vob_ob_get_feature_level(h, &fl);
    if (s == 0 && fl < VOB_FL_HIGHEST) s = vob_ob_is_replicated(h, &rep);
    if (s != 0) {
      cmd__msgk(IMSG_ERROR, MSG_CANT_ACCESS, v.tag.c_str(), tbs_strerror(s));
      failed = true;
      continue;
    }
    if (fl >= VOB_FL_HIGHEST) {
      done.push_back(&v);
    } else if (rep) {
      replicated.push_back(&v);
    } else {
      raise.push_back(&v);
      handles.push_back(h);
    }
  }
  if (!lost.empty()) {
    cmd__msgk(IMSG_WARNING, MSG_NOT_CONTACTED);
    list(0, lost);
    cmd__msgk(IMSG_WARNING, MSG_UPDATE_RGY);
    failed = true;
  }
  if (!done.empty()) list(MSG_ALREADY_SET, done);
  if (!raise.empty()) {
    list(MSG_UNREPLICATED, raise);
    bool go = a->force != 0;
    if (!go) {
      char q[1024];
      imsg_snprintf(q, sizeof q, cmd__cat(), MSG_Q_AUTO);
      vob_ob_end_reads();
      go = imsg_prompt_yes_no(0, q, IMSG_ANSWER_YES | IMSG_ANSWER_NO | IMSG_ANSWER_ABORT,
                              IMSG_ANSWER_YES) == IMSG_ANSWER_YES;
    }
    for (size_t i = 0; go && i < raise.size(); i++) {
      cmd__record_event(handles[i]);
      vob_event_info_t ev = event_of(handles[i]);
      cmd__msg(MSG_RAISING, raise[i]->tag.c_str());
      if (vob_replica_raise_feature_level(handles[i], 0, INT_MAX, 0, &ev) != 0) {
        cmd__msgk(IMSG_ERROR, MSG_ERR_REPLICA, raise[i]->tag.c_str());
        failed = true;
      } else if (vob_ob_raise_feature_level(handles[i], INT_MAX, 0, &ev) != 0) {
        cmd__msgk(IMSG_ERROR, MSG_ERR_FAMILY, raise[i]->tag.c_str());
        failed = true;
      }
    }
  } else {
    cmd__msg(MSG_NOTHING_NEEDED);
  }
  if (!replicated.empty()) {
    cmd__msgk(IMSG_WARNING, MSG_REPLICATED);
    list(0, replicated);
    cmd__msgk(IMSG_WARNING, MSG_REPLICATED_NOTE);
  }
  return failed ? kFailed : 0;
}

}  // namespace

int cmd__flevel_for_release(const char* release) {
  const std::string r = release ? release : "";
  auto starts = [&](const char* p) { return r.rfind(p, 0) == 0; };
  if (r.find("2003.06") != std::string::npos) return 4;
  if (starts("9.")) return 9;
  if (starts("8.0.0.")) return 7;
  if (starts("8.")) return 8;
  if (starts("7.0.") || starts("7.1.0.") || starts("7.1.1.") || starts("7.1.2.0") || r == "7.1.2.1")
    return 5;
  if (starts("7.")) return 6;
  return 1;
}

extern "C" int cmd_chflevel(cmd_chflevel_args_t* args) {
  return cmd__frame("chflevel", cmd__frame_end::end_reads, [&]() -> int {
    if (!args) return CMD_INT_ERROR("cmd_chflevel", __FILE__);
    switch (args->mode) {
      case 0:
        return family(args);
      case 1:
        return replica_mode(args);
      case 2:
        return auto_mode(args);
      default:
        return CMD_INT_ERROR("cmd_chflevel", __FILE__);
    }
  });
}
