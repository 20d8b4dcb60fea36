// sum_ov_entity.h - SUM_OVEntityID, the identity of a record of the
// change-request tracking product that a method object is bound to, and
// SUM_OVEntityIDList.  Identity ignores case and leaves out the headline,
// owner and state field names and the connection.
#pragma once

#include <cstddef>

#include "sum/sum_lists.h"
#include "sum/sum_string.h"

class SUM_OVEntityID {
 public:
  SUM_OVEntityID() { set_null(); }
  SUM_OVEntityID(const SUM_String& user_db, const SUM_String& entitydef, const SUM_String& display);
  SUM_OVEntityID(const SUM_String& user_db, const SUM_String& entitydef, const SUM_String& display,
                 const SUM_String& connection);
  SUM_OVEntityID(const SUM_String& user_db, const SUM_String& entitydef, const SUM_String& display,
                 const SUM_String& connection, const SUM_String& entitydef_dbid,
                 const SUM_String& entity_dbid, const SUM_String& wkf_vob_object_uuid);
  SUM_OVEntityID(const SUM_OVEntityID&) = default;
  SUM_OVEntityID& operator=(const SUM_OVEntityID&) = default;
  virtual ~SUM_OVEntityID() = default;

#define SUM_OV_FIELD(get, set, member) \
  void get(SUM_String& out) const {    \
    out = member;                      \
  }                                    \
  void set(const SUM_String& v) {      \
    member = v;                        \
  }
  SUM_OV_FIELD(user_database_name, set_user_database_name, m_user_db)
  SUM_OV_FIELD(entitydef_name, set_entitydef_name, m_entitydef)
  SUM_OV_FIELD(display_name, set_display_name, m_display)
  SUM_OV_FIELD(headline_field, set_headline_field, m_headline_field)
  SUM_OV_FIELD(owner_field, set_owner_field, m_owner_field)
  SUM_OV_FIELD(state_field, set_state_field, m_state_field)
  SUM_OV_FIELD(entitydef_dbid, set_entitydef_dbid, m_entitydef_dbid)
  SUM_OV_FIELD(entity_dbid, set_entity_dbid, m_entity_dbid)
  SUM_OV_FIELD(wkf_vob_object_uuid, set_wkf_vob_object_uuid, m_object_uuid)
#undef SUM_OV_FIELD
  void set_connection_name(const SUM_String& v) {
    m_connection = v;
  }
  // The stored connection, else the one the tracking-integration core
  // gives for the user database, else empty.
  void connection_name(SUM_String& out) const;

  int operator==(const SUM_OVEntityID& o) const;
  int operator!=(const SUM_OVEntityID& o) const {
    return operator==(o) ? 0 : 1;
  }
  // No user database, entity definition nor display name.
  int is_null() const;
  // Empties every field but the three field names.
  void set_null();

  // Whether a text the tracking product gave for a record name (an entity
  // definition or a display name) can be one: 1 to 255 bytes, no control
  // character, no line break.  A text read back that fails this is
  // reported as an inconsistency, never used.
  static int is_valid_name_text(const char* text, size_t length);

 private:
  SUM_String m_user_db, m_entitydef, m_display, m_headline_field, m_owner_field, m_state_field,
      m_connection, m_entitydef_dbid, m_entity_dbid, m_object_uuid;
};
