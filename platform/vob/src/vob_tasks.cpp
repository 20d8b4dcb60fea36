// vob_tasks.cpp - adding to and removing from a version's own list of
// tracker task references (feature level 7 and above; read with
// vob_ver_get_tasks), and the resolution of universal selectors.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/db_wkf_api.h"
#include "tbs/oid.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob_data.h"
#include "vob_int.h"

namespace {

// The kind the method's activities give their task references too.
constexpr uint32_t kTaskKind = 0;

int check(vob_vob_h_t_struct* h, uint32_t ver, const char* task) {
  if (!vob__valid(h) || !ver || !task || !*task) return VOB_BAD_ARG();
  int level = 0;
  int st = vob_ob_get_feature_level(h, &level);
  if (st) return st;
  if (level < 7) return 1043;
  vob_mtype_t m = 0;
  st = vob_obj_get_mtype(h, ver, &m);
  if (st) return st;
  return vob_utl_mtype_is_version(m) ? 0 : VOB_BAD_ARG();
}

// "1122aabb.ccddeeff.00112233.44556677" (the dense text of an OID) as an
// OID, else false.
bool dense_oid(const std::string& s, tbs_oid_t* oid) {
  if (s.size() != 35) return false;
  int b = 0;
  for (size_t i = 0; i < s.size();) {
    if (i == 8 || i == 17 || i == 26) {
      if (s[i++] != '.') return false;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(s[i])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 1])))
      return false;
    oid->bytes[b++] = static_cast<uint8_t>(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16));
    i += 2;
  }
  return b == 16;
}

}  // namespace

extern "C" {

int vob_ver_add_task(vob_vob_h_t_struct* h, uint32_t ver, const char* task,
                     vob_event_info_t* event) {
  int st = check(h, ver, task);
  if (st) return st;
  task_info_t t{0, kTaskKind, const_cast<char*>(task)};
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__st(db_obj_tasks_associate(d, ver, 0, 1, &t));
    return s ? s : vob__write_event(d, ver, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_ver_rm_task(vob_vob_h_t_struct* h, uint32_t ver, const char* task,
                    vob_event_info_t* event) {
  int st = check(h, ver, task);
  if (st) return st;
  task_info_t t{0, kTaskKind, const_cast<char*>(task)};
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__st(db_obj_task_remove(d, ver, 0, &t));
    return s ? s : vob__write_event(d, ver, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_resolve_univ_selectors(const char* const* selectors, int flags, int count,
                               vob_vob_h_t_struct** vobs, uint32_t* dbids) {
  if (count < 0 || (count > 0 && (!selectors || !vobs || !dbids))) return VOB_BAD_ARG();
  for (int i = 0; i < count; i++) {
    const char* sel = selectors[i];
    if (!sel) return VOB_BAD_ARG();
    std::string s = sel;
    // The dense OID text is taken as well as the plain one.
    tbs_oid_t oid;
    size_t at = s.find('@');
    if (s.rfind("oid:", 0) == 0 && at != std::string::npos &&
        dense_oid(s.substr(4, at - 4), &oid)) {
      char text[TBS_OID_STR_SIZE];
      tbs_oid_to_str(&oid, text, sizeof text);
      s = std::string("oid:") + text + s.substr(at);
    }
    int st = vob_resolve_general(s.c_str(), VOB_OBJSEL_NONE, nullptr, flags & 1, &vobs[i],
                                 &dbids[i], 0, 0);
    if (st) return st;
  }
  return 0;
}

}  // extern "C"
