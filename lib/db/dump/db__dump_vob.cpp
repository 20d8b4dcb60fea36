// db__dump_vob.cpp - the repository-wide records of formats 38 and 39: the
// VOB information (0x44, pass 1: access-control enforcement, minimum client
// feature level, owner identities, twin checks) and the project-VOB
// information of the change method (0x4c, pass 2).
#include <cstring>

#include "db__dump.h"
#include "ks/credutl.h"

namespace {

// An owner identity is a counted SID; one never set is written as no text.
void put_identity(db__dump_state_t* st, const uint8_t* sid) {
  char text[188];
  if (!credutl_sid_valid(sid, DB_IDENTITY_BYTES) ||
      credutl_sid_to_str(sid, text, sizeof text) != 0 || !*text)
    db__dump_put_s(st, nullptr);
  else
    db__dump_put_s(st, text);
}

void read_identity(db__load_state_t* st, uint64_t index, uint8_t* out) {
  memset(out, 0, DB_IDENTITY_BYTES);
  if (index == 0) return;
  credutl_sid_t sid;
  if (credutl_str_to_sid(db__load_get_str(st, index), &sid) != 0)
    db__load_decode_error(st, __LINE__);
  static_assert(sizeof sid.bytes == DB_IDENTITY_BYTES);
  memcpy(out, sid.bytes, DB_IDENTITY_BYTES);
}

}  // namespace

void db__dump_vob_info(db__dump_state_t* st) {
  if (st->format < DB_DUMP_FMT_38) db__dump_internal(st, __LINE__);
  db_handle_t* h = st->h;
  int32_t enforcement = 1, min_fl = 0;
  if (st->format >= DB_DUMP_FMT_39) DD_CHECK(st, db_vob_get_acl_enforcement(h, &enforcement));
  DD_CHECK(st, db_vob_get_min_client_fl(h, &min_fl));
  vob_owner_info_t owner;
  memset(&owner, 0, sizeof owner);
  DD_CHECK(st, db_vob_get_vob_owner(h, &owner));
  vob_evil_twin_info_t twin{};
  DD_CHECK(st, db_vob_evil_twin_get_info(h, &twin));
  if (owner.ngroups < 0 || owner.ngroups > DB_VOB_MAX_GROUPS) db__dump_internal(st, __LINE__);
  db__dump_begin(st, DB_REC_VOB_INFO);
  db__dump_put_w(st, (uint32_t)enforcement);
  db__dump_put_w(st, (uint32_t)min_fl);
  put_identity(st, owner.owner);
  put_identity(st, owner.group);
  db__dump_put_w(st, (uint32_t)owner.ngroups);
  for (int32_t i = 0; i < owner.ngroups; i++) put_identity(st, owner.groups[i]);
  db__dump_put_w(st, (uint32_t)twin.mode);
  db__dump_put_w(st, (uint32_t)twin.flag);
  db__dump_end(st);
}

void db__load_vob_info(db__load_state_t* st) {
  if (st->target_schema < 80) db__load_decode_error(st, __LINE__);
  int32_t enforcement = (int32_t)DL_W(st), min_fl = (int32_t)DL_W(st);
  uint64_t owner_ix = DL_S(st), group_ix = DL_S(st);
  uint32_t n = DL_N(st);
  // The owner record has room for 32 further groups, and no more.
  if (n > DB_VOB_MAX_GROUPS) db__load_decode_error(st, __LINE__);
  vob_owner_info_t owner;
  memset(&owner, 0, sizeof owner);
  read_identity(st, owner_ix, owner.owner);
  read_identity(st, group_ix, owner.group);
  owner.ngroups = (int32_t)n;
  for (uint32_t i = 0; i < n; i++) read_identity(st, DL_S(st), owner.groups[i]);
  vob_evil_twin_info_t twin{};
  twin.mode = (int32_t)DL_W(st);
  twin.flag = (int32_t)DL_W(st);
  // A format-38 dump wrote a fixed enforcement: the target keeps its own.
  if (st->format > DB_DUMP_FMT_38) DL_CHECK(st, db_vob_set_acl_enforcement(st->h, enforcement));
  DL_CHECK(st, db_vob_set_min_client_fl(st->h, min_fl));
  DL_CHECK(st, db_vob_set_vob_owner(st->h, &owner));
  DL_CHECK(st, db_vob_evil_twin_set_info(st->h, &twin));
}

void db__dump_pvob_info(db__dump_state_t* st) {
  if (st->format < DB_DUMP_FMT_38) db__dump_internal(st, __LINE__);
  pvob_info_t info;
  memset(&info, 0, sizeof info);
  // 2: the repository has no project-VOB information.
  if (DD_CHECK_OK(st, db_vob_get_wkf_pvob_info(st->h, &info), DB_ST_NOTHING) == DB_ST_NOTHING)
    return;
  db__dump_begin(st, DB_REC_PVOB_INFO, 2);
  db__dump_put_oid(st, info.root_activity);
  db__dump_put_oid(st, info.component_folder);
  for (const tbs_uuid_t& u : info.kind_uuids) db__dump_put_u(st, &u);
  db__dump_end(st);
}

void db__load_pvob_info(db__load_state_t* st) {
  if (st->target_schema < 80) db__load_decode_error(st, __LINE__);
  pvob_info_t info;
  memset(&info, 0, sizeof info);
  info.root_activity = DL_O(st);
  info.component_folder = DL_O(st);
  for (tbs_uuid_t& u : info.kind_uuids) DL_U(st, reinterpret_cast<tbs_oid_t*>(&u));
  DL_CHECK(st, db_vob_set_wkf_pvob_info(st->h, &info));
}
