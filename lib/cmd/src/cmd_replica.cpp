// cmd_replica.cpp - lsreplica: the replica objects of a repository as the
// local replica knows them, or (-inreplicas) as other replicas report them
// through their replica-administration servers.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_ms.h"
#include "cmd/cmd_utl.h"
#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "msadm/msadm.h"
#include "tbs/log.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"

namespace {

enum {
  MSG_NO_SIBLINGS = 1679,
  MSG_FOR_REPLICA = 1680,
  MSG_FOR_UUID = 1681,
  MSG_NO_HANDLE = 1682,
  MSG_OLD_RELEASE = 1683,
  MSG_PROPS_HEADING = 1684,
  MSG_PROPS_FAILED = 1685,
  MSG_PROP_FAILED = 1686,
  MSG_RENDER_FAILED = 1687,
  MSG_KIND_NAME = 1688,
  MSG_MASTER = 618,
  MSG_RFM_ENABLED = 1689,
  MSG_RFM_DISABLED = 1690,
  MSG_OWNER = 1691,
  MSG_GROUP = 1692
};

constexpr int kFailed = 1001;
constexpr size_t kName = 1024, kTag = 256;
constexpr uint32_t kPropertyMask = 0xf1ff;

struct replica_ref {
  vob_vob_h_t_struct* vob;
  uint32_t obj;
  std::string name;
};

// The event printer's form for the command's output form.
int event_form(const cmd_format_t& f) {
  switch (f.form) {
    case CMD_FORMAT_SHORT:
      return 1;
    case CMD_FORMAT_LONG:
      return 3;
    case CMD_FORMAT_FMT:
      return CMD_FORMAT_FMT;
    default:
      return 0;
  }
}

bool with_headers(const cmd_format_t& f) {
  return f.form == CMD_FORMAT_DEFAULT || f.form == CMD_FORMAT_LONG;
}

void print_header(vob_vob_h_t_struct* vob) {
  char tag[kName] = "";
  if (vob_ob_get_tag(vob, 0, sizeof tag, tag) == 0 && tag[0]) {
    imsg_print(IMSG_HEADING, cmd__cat(), MSG_FOR_REPLICA, tag);
    return;
  }
  tbs_oid_t oid;
  tbs_uuid_t uuid;
  char text[TBS_UUID_STR_SIZE] = "";
  if (vob_ob_get_replica_oid(vob, &oid) == 0) {
    tbs_oid_to_uuid(&oid, &uuid);
    tbs_uuid_to_str(&uuid, text, sizeof text);
  }
  imsg_print(IMSG_HEADING, cmd__cat(), MSG_FOR_UUID, text);
}

// One replica as this repository knows it: its creation event, and in the
// long form its description.
int print_replica(const cmd_lsreplica_args_t* a, const replica_ref& r) {
  stg_area_t area = stg_create_area(4096);
  if (!area) return 1062;
  vob_event_t stored{};
  cmd_event_rec_t ev{};
  int st = vob_obj_find_event(r.vob, r.obj, VOB_EVKIND_CREATE, area, &stored);
  if (st == 0) {
    cmd_event_from_stored(&stored, area, &ev);
    st = cmd_utl_print_event(r.vob, r.obj, 24, 0, r.name.c_str(), 1, nullptr, 0, &ev,
                             event_form(a->format), a->format.fmt, 0, nullptr);
  }
  if (st == 0 && a->format.form == CMD_FORMAT_LONG) {
    st = cmd_print_obj_info(r.name.c_str(), nullptr, r.vob, r.obj, 0, 24, 2, area);
    if (st == 1063) st = 0;
  }
  stg_free_area(area);
  return st;
}

// The replicas other replicas report (-inreplicas).
int remote_listing(const cmd_lsreplica_args_t* a, vob_vob_h_t_struct* vob,
                   const std::vector<replica_ref>& reported) {
  std::vector<replica_ref> contacts;
  if (a->all_replicas) {
    uint32_t* objs = nullptr;
    char** names = nullptr;
    int count = 0;
    int st = cmd_utl_get_replicas(a->area, vob, &objs, &names, &count);
    if (st != 0) return st;
    for (int i = 0; i < count; i++) contacts.push_back({vob, objs[i], names[i]});
  } else {
    for (int i = 0; i < a->contact.count; i++) {
      uint32_t r = 0;
      int st = vob_resolve_replica(vob, a->contact.vec[i], &r);
      if (st != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_HANDLE, a->contact.vec[i], tbs_strerror(st));
        return st;
      }
      contacts.push_back({vob, r, a->contact.vec[i]});
    }
  }
  std::vector<msadm_replica_sel_t> sels;
  for (const replica_ref& r : reported) {
    msadm_replica_sel_t s{};
    int st = vob_obj_get_oid(r.vob, r.obj, &s.replica);
    if (st == 0) st = vob_ob_get_vob_oid(r.vob, &s.vob);
    if (st != 0) return st;
    sels.push_back(s);
  }
  int status = 0;
  for (const replica_ref& c : contacts) {
    void *handle = nullptr, *identity = nullptr;
    // The server connection and identity go on every way out.
    struct release {
      void** handle;
      void** identity;
      ~release() {
        if (*identity) msadm_rmtadm_free_handle(*handle, *identity);
        msadm_free_handle(handle);
      }
    } guard{&handle, &identity};
    int st = cmd_ms_utl_get_remote_msadm_handle(vob, a->area, c.obj, c.name.c_str(), nullptr,
                                                &handle, &identity);
    if (st == MSADM_ST_NOT_AVAILABLE || (st == 0 && !handle)) {
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_OLD_RELEASE);
      return 0;
    }
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_HANDLE, c.name.c_str(), tbs_strerror(st));
      return st;
    }
    imsg_print(IMSG_HEADING, cmd__cat(), MSG_PROPS_HEADING, c.name.c_str());
    msadm_replica_props_t* answers = nullptr;
    int answered = 0;
    st = msadm_vob_rmtadm_get_replica_properties(handle, identity, kPropertyMask,
                                                 static_cast<int>(sels.size()), sels.data(),
                                                 &answers, &answered);
    if (st != 0 || answered != static_cast<int>(sels.size())) {
      free(answers);
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_PROPS_FAILED);
      status = kFailed;
      break;
    }
    for (int i = 0; i < answered; i++) {
      const msadm_replica_props_t& p = answers[i];
      if (p.status != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_PROP_FAILED, reported[i].name.c_str(),
                   tbs_strerror(p.status));
        status = kFailed;
        break;
      }
      if (p.deleted) continue;
      if (with_headers(a->format))
        imsg_print(IMSG_HEADING, cmd__cat(), MSG_FOR_REPLICA, reported[i].name.c_str());
      vob_vob_h_t_struct* copy = nullptr;
      if ((st = cmd_ms_utl_get_remote_vobh_from_local_replica(vob, a->area, c.obj, c.name.c_str(),
                                                              nullptr, &copy))) {
        free(answers);
        return st;
      }
      uint32_t there = 0;
      st = vob_obj_oid_to_dbid(copy, &p.oid, &there);
      if (st == 0) st = print_replica(a, {copy, there, reported[i].name});
      if (st != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_RENDER_FAILED, reported[i].name.c_str(),
                   tbs_strerror(st));
        free(answers);
        return st;
      }
      if (a->format.form == CMD_FORMAT_LONG) {
        // The details, each line indented by two blanks.
        auto line = [](int kind, int index, auto... args) {
          char buf[kName];
          imsg_sprintf(buf, sizeof buf, cmd__cat(), index, args...);
          imsg_print(kind, nullptr, -1, "  %s", buf);
        };
        line(IMSG_HEADING, MSG_KIND_NAME, vob_utl_mtype_to_str(24), reported[i].name.c_str());
        line(IMSG_HEADING, MSG_MASTER, p.master);
        // The request-for-mastership setting is the contacted replica's own.
        if (tbs_oid_eq(&p.oid, &sels[i].replica) && reported[i].obj == c.obj)
          line(IMSG_HEADING, p.rfm_enabled ? MSG_RFM_ENABLED : MSG_RFM_DISABLED);
        line(IMSG_OUTPUT, MSG_OWNER, p.owner);
        line(IMSG_OUTPUT, MSG_GROUP, p.group);
        cmd_replica_info_t info{p.host,      p.identity_mode, p.recovery1,
                                p.recovery2, p.feature_level, p.connected};
        cmd_print_replica_info(CMD_FORMAT_LONG, &info);
      }
    }
    free(answers);
    if (status) break;
  }
  return status;
}

int lsreplica(cmd_lsreplica_args_t* a) {
  bool remote = a->all_replicas || a->contact.count > 0;
  std::vector<replica_ref> listed;
  if (a->replicas.count > 0) {
    int count = 0;
    uint32_t* objs = nullptr;
    char** names = nullptr;
    cmd_utl_host_t* hosts = nullptr;
    vob_vob_h_t_struct** vobs = nullptr;
    uint32_t rptype = 0;
    int st = cmd_utl_replicas_to_dbids(a->area, a->replicas.count, a->replicas.vec, 0, 0, 0,
                                       nullptr, &count, &objs, &names, &hosts, &vobs, &rptype);
    if (st != 0) return st;
    for (int i = 0; i < count; i++) listed.push_back({vobs[i], objs[i], names[i]});
    if (listed.empty()) return kFailed;
    if (remote) return remote_listing(a, listed[0].vob, listed);
    int failed = 0;
    for (size_t i = 0; i < listed.size(); i++) {
      if (i > 0) imsg_print_shared(IMSG_OUTPUT, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_NEWLINE);
      if (with_headers(a->format)) print_header(listed[i].vob);
      if (print_replica(a, listed[i]) != 0) failed = 1;
    }
    return failed ? kFailed : 0;
  }
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0, elem = 0;
  vob_mtype_t kind = 0;
  char pn[kName] = "", tag[kTag] = "";
  // Without -invob, the repository of the current directory.
  const bool given = a->invob && *a->invob;
  int st = cmd_resolve_general(given ? a->invob : ".", given ? VOB_OBJSEL_VOB : 0,
                               given ? 0 : CMD_RESOLVE_PNAMES, 0, &vob, &dbid, &elem, &kind,
                               sizeof pn, pn, sizeof tag, tag);
  if (st != 0) return st;
  uint32_t* objs = nullptr;
  char** names = nullptr;
  int count = 0;
  if ((st = cmd_utl_get_replicas(a->area, vob, &objs, &names, &count)) != 0) return st;
  if (remote) {
    for (int i = 0; i < count; i++) listed.push_back({vob, objs[i], names[i]});
    return remote_listing(a, vob, listed);
  }
  uint32_t self = 0;
  if (a->siblings) {
    int replicated = 0;
    if ((st = vob_ob_is_replicated(vob, &replicated)) != 0) return st;
    if (!replicated) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_SIBLINGS);
      return kFailed;
    }
    if ((st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &self)) != 0) return st;
  }
  if (with_headers(a->format)) print_header(vob);
  int failed = 0;
  for (int i = 0; i < count; i++) {
    if (self && objs[i] == self) continue;
    if (!a->ghosts) {
      int deleted = 0;
      if (vob_replica_is_deleted(vob, objs[i], &deleted) == 0 && deleted) continue;
    }
    if (print_replica(a, {vob, objs[i], names[i]}) != 0) failed = 1;
  }
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" {

int cmd_lsreplica(cmd_lsreplica_args_t* a) {
  return cmd__frame("lsreplica", cmd__frame_end::end_reads, [&] {
    if (!a) return CMD_INT_ERROR("cmd_lsreplica", "lib/cmd/cmd_replica");
    return lsreplica(a);
  });
}

}  // extern "C"
