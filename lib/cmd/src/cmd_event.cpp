// cmd_event.cpp - object kinds, event records and object names for output.
//
// The event record is memory only: the repository library keeps the stored
// event, this record carries what a command prints.  Both time words are
// kept as they come; a time of 0 means unknown.
#include <string.h>
#include <unistd.h>

#include <string>

#include "cm/cr.h"
#include "cmd_utl_int.h"
#include "ks/strutl.h"
#include "ks/sysutl_user.h"
#include "tbs/log.h"
#include "tbs/vpath.h"

namespace {

std::string cmd__uid_name(uint32_t uid, bool group) {
  credutl_sid_t sid;
  char buf[256] = "";
  if (group) {
    credutl_gid_to_sid(static_cast<gid_t>(uid), &sid);
    sysutl_gsid_to_group(sid.bytes, 0, 0, buf, sizeof buf);
  } else {
    credutl_uid_to_sid(static_cast<uid_t>(uid), &sid);
    sysutl_usid_to_user(sid.bytes, 0, 0, buf, sizeof buf);
  }
  return buf;
}

}  // namespace

extern "C" {

int cmd_mtype_is_pathname_kind(vob_mtype_t m) {
  switch (m) {
    case 2:
    case 3:
    case 5:
    case 6:
    case 8:
    case 9:
    case 11:
    case 26:
      return 1;
    default:
      return 0;
  }
}

int cmd_mtype_is_named_kind(vob_mtype_t m) {
  return m == 1 || m == 10 || (m >= 12 && m <= 18) || m == 20 || m == 24 || (m >= 27 && m <= 44);
}

int cmd_mtype_is_version(vob_mtype_t m) {
  return m == 3 || m == 6 || m == 8;
}

const char* cmd_event_id_unknown_str(void) {
  static char text[64] = "";
  if (!text[0]) imsg_sprintf(text, sizeof text, cmd__cat(), 238);
  return text;
}

const char* cmd_event_name_unknown_str(void) {
  static char text[64] = "";
  if (!text[0]) imsg_sprintf(text, sizeof text, cmd__cat(), 237);
  return text;
}

int cmd_event_create(vob_vob_h_t_struct* vob, const char* comment, stg_area_t area,
                     cmd_event_rec_t* event) {
  if (!event) return CMD_INT_ERROR("cmd_event_create", "lib/cmd/cmd_event");
  memset(event, 0, sizeof *event);
  vob_event_info_t info;
  int st = vob_event_info_get_def_or_curr(vob, cmd__area(area), &info);
  if (st != 0) return st;
  stg_area_t a = cmd__area(area);
  event->area = area;
  event->kind = info.kind;
  event->time = info.time;
  event->time_hi = info.reserved[0];
  event->op = info.op;
  // A default identity other than the caller's stands only for a
  // privileged process; anyone else's events name themselves.
  uint32_t uid = static_cast<uint32_t>(info.uid), gid = static_cast<uint32_t>(info.gid);
  if (geteuid() != 0 && uid != static_cast<uint32_t>(getuid())) {
    uid = static_cast<uint32_t>(getuid());
    gid = static_cast<uint32_t>(getgid());
  }
  event->user = stg_area_strdup(a, cmd__uid_name(uid, false).c_str());
  event->group = stg_area_strdup(a, cmd__uid_name(gid, true).c_str());
  char host[256] = "";
  if (gethostname(host, sizeof host - 1) != 0) strutl_cpy_buf(host, sizeof host, "UnknownHost");
  event->host = stg_area_strdup(a, host);
  char full[256] = "";
  if (event->user && sysutl_user_to_fullname(event->user, full, sizeof full) == 0)
    event->fullname = stg_area_strdup(a, full);
  const char* c = comment ? comment : info.comment;
  if (c) event->comment = stg_area_strdup(a, c);
  vob_event_info_free(&info);
  if (!event->user || !event->group || !event->host || (c && !event->comment))
    return CMD_ST_NO_MEMORY;
  return 0;
}

void cmd_utl_make_do_null_create_event(cmd_event_rec_t* event) {
  if (!event) return;
  memset(event, 0, sizeof *event);
  event->kind = VOB_EVKIND_CREATE;
}

int cmd_utl_make_do_create_event(vob_vob_h_t_struct* vob, uint32_t dbid, const tbs_oid_t* oid,
                                 const tbs_uuid_t* view_uuid, const char* pname,
                                 const vob_fstat_db_t* st, stg_area_t area, int time_only,
                                 cmd_event_rec_t* event) {
  if (!area || !event) return CMD_INT_ERROR("cmd_utl_make_do_create_event", "lib/cmd/cmd_event");
  cmd_utl_make_do_null_create_event(event);
  event->area = area;
  vob_fstat_db_t status{};
  tbs_oid_t the_oid{};
  tbs_uuid_t the_view{};
  if (!vob || !dbid) {
    if (oid && view_uuid && st) {
      status = *st;
      the_oid = *oid;
      the_view = *view_uuid;
    } else {
      auto* rec = new cmd_catobj_t;
      int rst = cmd_resolve_catobj(pname ? pname : "", 1, 0, 2, 0, rec);
      if (rst == 0) {
        status = rec->do_fstat;
        the_oid = rec->oid;
        if (!rec->has_dbid) the_view = rec->identity.view_uuid;
      }
      delete rec;
      if (rst != 0) return rst;
    }
  } else if (st) {
    status = *st;
  } else {
    int rst = vob_obj_get_fstat_db(vob, dbid, 0, &status);
    if (rst != 0) return rst;
  }
  // Both words of the modification time are kept.
  event->time = static_cast<int32_t>(status.v64 & 0xffffffffu);
  event->time_hi = static_cast<int32_t>(status.v64 >> 32);
  if (time_only) return 0;
  if (vob && dbid) {
    int rst = vob_obj_get_oid(vob, dbid, &the_oid);
    if (rst != 0) return rst;
    the_view = tbs_uuid_null;
  }
  cm_cr_t* cr = nullptr;
  if (cm_cr_get_cr(&the_oid, &the_view, &cr) != 0 || !cr) return 0;
  const char *host = nullptr, *user = nullptr, *group = nullptr;
  if (cm_cr_get_builder(cr, &host, &user, &group) == 0) {
    if (host) event->host = stg_area_strdup(area, host);
    if (user) event->user = stg_area_strdup(area, user);
    if (group) event->group = stg_area_strdup(area, group);
  }
  cm_cr_free(cr);
  char full[256];
  if (event->user && sysutl_user_to_fullname(event->user, full, sizeof full) == 0)
    event->fullname = stg_area_strdup(area, full);
  return 0;
}

void cmd_event_get_names(vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t mtype,
                         const char* name, const void* view, size_t size1, char* name_out,
                         size_t size2, char* ext_out) {
  const char* unknown = cmd_event_name_unknown_str();
  auto both_unknown = [&] {
    cmd__put(unknown, size1, name_out);
    if (ext_out) cmd__put(unknown, size2, ext_out);
  };
  if (!name_out || size1 == 0) return;
  if (cmd_mtype_is_named_kind(mtype)) {
    if (name) {
      cmd__put(name, size1, name_out);
    } else if (!vob || vob_obj_get_any_name(vob, dbid, nullptr, 0, size1, name_out) != 0) {
      both_unknown();
      return;
    }
    if (ext_out && (!vob || vob_obj_get_selector(vob, dbid, size2, ext_out) != 0))
      cmd__put(unknown, size2, ext_out);
    return;
  }
  if (mtype == CMD_MT_SLINK) {
    if (!name) {
      both_unknown();
      return;
    }
    cmd__put(name, size1, name_out);
    if (ext_out) cmd__put(name, size2, ext_out);
    return;
  }
  if (cmd_mtype_is_pathname_kind(mtype)) {
    cmd__put(name ? name : unknown, size1, name_out);
    if (!ext_out) return;
    char ext[1024];
    if (name && vob && cr_utl_get_name_ext(vob, mtype, dbid, name, view, sizeof ext, ext) == 0 &&
        tbs_version_ext_pname(ext_out, size2, name, ext) == 0)
      return;
    cmd__put(cmd_event_id_unknown_str(), size2, ext_out);
    return;
  }
  both_unknown();
}

void cmd__record_event(vob_vob_h_t_struct* vob) {
  stg_area_t area = stg_create_area(0);
  cmd_event_rec_t rec{};
  cmd_event_create(vob, nullptr, area, &rec);
  stg_free_area(area);
}

int cmd_event_get_kind_str(vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t mtype,
                           const char** kind) {
  if (!kind) return CMD_INT_ERROR("cmd_event_get_kind_str", "lib/cmd/cmd_event");
  vob_vob_type_t vt = 0;
  int st = vob_ob_get_vob_type(vob, &vt);
  if (st != 0) return st;
  if (vt == VOB_TYPE_PROJECT) {
    vob_objsel_kind_t sk = -1;
    switch (mtype) {
      case 28:
        st = vob_obj_get_selector_kind(vob, dbid, &sk);
        if (st != 0) return st;
        break;
      // The method objects' kinds as the repository library numbers them.
      case 33:
        sk = VOB_OBJSEL_BASELINE;
        break;
      case 35:
      case 36:
      case 37:
      case 38:
      case 39:
      case 41:
        sk = vob_utl_mtype_to_objsel_kind(mtype);
        break;
      default:
        break;
    }
    if (sk >= 0) {
      *kind = vob_utl_objsel_kind_to_str(sk);
      return 0;
    }
  }
  *kind = vob_utl_mtype_to_str(mtype);
  return 0;
}

}  // extern "C"

int cmd__int_error(const char* function, const char* unit, int line) {
  std::string text = std::string("Internal error in ") + function;
  tbs_log_int_error("cmd", text.c_str(), unit, line);
  return CMD_ST_BAD_ARG;
}

int cmd__put(const std::string& text, size_t size, char* buf) {
  if (!buf || size == 0) return CMD_ST_TOO_SMALL;
  if (text.size() >= size) {
    buf[0] = '\0';
    return CMD_ST_TOO_SMALL;
  }
  memcpy(buf, text.c_str(), text.size() + 1);
  return 0;
}

bool cmd__strlist::add(const std::string& text) {
  stg_area_t a = cmd__area(area);
  if (!items || count == cap) {
    int ncap = items ? (cap * 2 > count + 1 ? cap * 2 : count + 1) : cap;
    char** n = static_cast<char**>(stg_alloc(a, static_cast<size_t>(ncap) * sizeof(char*)));
    if (!n) return false;
    if (items) memcpy(n, items, static_cast<size_t>(count) * sizeof(char*));
    if (items && !a) stg_free(items);
    items = n;
    cap = ncap;
  }
  char* copy = stg_area_strdup(a, text.c_str());
  if (!copy) return false;
  items[count++] = copy;
  return true;
}
