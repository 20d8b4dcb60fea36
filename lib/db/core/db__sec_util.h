// db__sec_util.h - what the security storage modules share: principals by
// the value of an ACL entry or member, and their records read back.
#pragma once

#include <cstdint>

#include "db/db_sec.h"
#include "tbs/acl.h"

// The value a principal of this kind is stored under: the counted SID of
// kinds 1, 2, 5, 6; the empty value of kind 4; the name of kind 7.  Any
// other kind, or a malformed SID, is an internal error.
void db__security_entry_value(db_handle_t* h, uint32_t kind, const char* name, const uint8_t* sid,
                              const void** value, uint32_t* length);
// A reference on the principal of an entry (created on first use).
db_dbid_t db__security_principal_ref_entry_80(db_handle_t* h, uint32_t kind, const char* name,
                                              const uint8_t* sid);
// A principal read back as the front of an ACL entry: kind, word 0, a new
// name (stg_malloc; null for SID kinds) and the SID (don't-care for names).
void db__security_principal_read_80(db_handle_t* h, db_dbid_t id, uint32_t* kind, char** name,
                                    uint8_t* sid);
