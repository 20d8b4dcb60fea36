// vob_protect.cpp - the owner, group and permission bits of an object and
// the role map that protects it.  Only root, the repository's owner or the
// object's own owner changes them, and only the first two give an object
// away to another owner.
#include <unistd.h>

#include <cstring>

#include "db/db_sec_api.h"
#include "ks/credutl.h"
#include "vob/vob_ver.h"
#include "vob_data.h"

namespace {

constexpr vob_mtype_t kLabelType = 20, kRolemap = 44;
constexpr uint32_t kModeBits = 0x3FFFF;

// 0 when the process may change the protection of an object owned by
// owner (to new_owner, null when the owner stays).
int may_protect(vob_vob_h_t_struct* h, const uint8_t* owner, const uint8_t* new_owner) {
  int privileged = 0;
  if (vob_ob_is_privileged(h, &privileged) == 0 && privileged) return 0;
  credutl_sid_t me;
  credutl_uid_to_sid(geteuid(), &me);
  if (credutl_sid_eq(owner, me.bytes) && (!new_owner || credutl_sid_eq(new_owner, me.bytes)))
    return 0;
  vob__say("Only the owner of the object or of the repository may change its protection.\n");
  return VOB_ST_FAIL;
}

}  // namespace

extern "C" {

int vob_obj_protect_sid_flags(vob_vob_h_t_struct* h, uint32_t obj, const uint8_t* owner,
                              const uint8_t* group, uint32_t mask, uint32_t value,
                              const char* view_tag, vob_event_info_t* event, int modmaster) {
  (void)view_tag;
  if (!vob__valid(h) || !obj || modmaster < 0 || modmaster > 2) return VOB_BAD_ARG();
  if ((owner && !credutl_sid_valid(owner, CREDUTL_SID_MAX)) ||
      (group && !credutl_sid_valid(group, CREDUTL_SID_MAX)))
    return VOB_BAD_ARG();
  // The stored status is read first: the owner check needs it.
  fstat_db_t st{};
  int r = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, obj, &m));
    if (s == 0 && modmaster && m != kLabelType) s = VOB_ST_INVALID;
    if (s == 0) {
      int32_t g = db_obj_get_fstat_db(d, obj, &st);
      if (g == DB_ST_NOTHING) {
        // No status stored yet: the repository's owner holds it.
        vob_owner_info_t o{};
        memset(&st, 0, sizeof st);
        st.w[1] = vob_utl_mtype_is_elem(m) && m != VOB_MTYPE_FILE_ELEM ? 0775 : 0444;
        if ((s = vob__st(db_vob_get_vob_owner(d, &o))) == 0) {
          memcpy(st.owner, o.owner, sizeof st.owner);
          memcpy(st.group, o.group, sizeof st.group);
        }
      } else {
        s = vob__st(g);
      }
    }
    return s;
  });
  if (r != 0) return r;
  if ((r = may_protect(h, st.owner, owner)) != 0) return r;
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__check_locks(d, {obj}, "object");
    if (s != 0) return s;
    if (owner) memcpy(st.owner, owner, sizeof st.owner);
    if (group) memcpy(st.group, group, sizeof st.group);
    if (mask != 0xFFFFFFFFu) {
      uint32_t bits = static_cast<uint32_t>(st.w[1]);
      bits = (bits & ~(mask & kModeBits)) | (value & mask & kModeBits);
      st.w[1] = static_cast<int32_t>(bits);
    }
    if (st.w[0] == -1) st.w[0] = 0;
    if ((s = vob__st(db_obj_set_fstat_db(d, obj, &st))) != 0) return s;
    return vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_obj_set_rolemap(vob_vob_h_t_struct* h, uint32_t obj, uint32_t rolemap, const char* view_tag,
                        vob_event_info_t* event) {
  (void)view_tag;
  if (!vob__valid(h) || !obj || !rolemap) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, rolemap, &m));
    if (s == 0 && m != kRolemap) s = VOB_ST_INVALID;
    if (s == 0) s = vob__check_locks(d, {obj}, "object");
    if (s == 0) s = vob__st(db_obj_assoc_rolemap(d, obj, rolemap));
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_rolemap_warn_if_protecting_vob_acl(vob_vob_h_t_struct* h, uint32_t obj, uint32_t rolemap) {
  if (!vob__valid(h) || !obj || !rolemap) return VOB_BAD_ARG();
  return 0;
}

}  // extern "C"
