// sum_vob_object.h - SUM_VobObject, the root of every repository-object
// wrapper (a repository and a dbid, no copy of repository data),
// SUM_NamedObject, which adds names, and SUM_Replica.
#pragma once

#include "sum/sum_iter.h"
#include "sum/sum_list.h"
#include "sum/sum_oid.h"
#include "sum/sum_string.h"
#include "sum/sum_vob.h"

class SUM_Replica;
class SUM_Hyperlink;

class SUM_VobObject {
 public:
  SUM_VobObject() = default;
  SUM_VobObject(const SUM_Vob& vob, unsigned dbid) : m_dbid(dbid), m_vob(vob) {}
  SUM_VobObject(const SUM_VobObject&) = default;
  SUM_VobObject& operator=(const SUM_VobObject&) = default;
  virtual ~SUM_VobObject() = default;

  unsigned dbid() const { return m_dbid; }
  const SUM_Vob& vob() const { return m_vob; }
  int is_null() const { return (m_dbid == 0 || m_vob.is_null()) ? 1 : 0; }
  int operator==(const SUM_VobObject& o) const {
    return (m_dbid == o.m_dbid && m_vob == o.m_vob) ? 1 : 0;
  }
  int operator!=(const SUM_VobObject& o) const { return (*this == o) ? 0 : 1; }

  int exists(int& found) const;
  int metatype(vob_mtype_t& m) const;
  int type(unsigned& type_dbid) const;
  int oid(tbs_oid_s& oid) const;
  int is_dir(int& answer) const;
  int is_obsolete(int& answer) const;
  int is_locked(int& answer) const;
  int owner(SUM_OsUser& user) const;
  int description(SUM_String& text) const;
  int creation_time(long long& t) const;
  int selector(SUM_String& sel) const;
  int selector(int without_kind, SUM_String& sel) const;
  // The selector into the caller's room, for a listing that prints it at once.
  int selector(char (&sel)[1024]) const;
  int univ_selector(SUM_String& sel) const;
  // Names that never fail; the 4 most recent of either stay valid.
  const char* any_name() const;
  const char* any_fullname() const;
  int master(SUM_Replica& replica) const;
  int has_local_mastership(int& answer, SUM_Replica& master, SUM_Replica& local) const;
  int has_local_mastership(int& answer) const;

  int set_description(const char* comment, const char* view_tag) const;
  int chmaster(const SUM_Replica& replica, const char* comment, int flag) const;

  // Hyperlinks; direction 1: leaving this object, 0: arriving at it.
  int has_hyperlink(vob_wkobj_t type, int direction, int& answer) const;
  int has_hyperlink_to(const SUM_VobObject& other, vob_wkobj_t type, int& answer) const;
  int create_hyperlink_to(const SUM_VobObject& to, vob_wkobj_t type, const char* from_view_tag,
                          const char* to_view_tag, const char* comment) const;
  int create_hyperlink_to(const SUM_VobObject& to, const char* type_name, const char* from_view_tag,
                          const char* to_view_tag, const char* comment) const;
  int create_hyperlink_to_new(unsigned* const dbids, vob_vob_h_t_struct** const repositories,
                              int count, vob_wkobj_t type, const char* from_view_tag,
                              const char* to_view_tag, const char* comment) const;
  int remove_hyperlink_to(const SUM_VobObject& to, vob_wkobj_t type, const char* view_tag,
                          const char* comment) const;
  int remove_hyperlink_to(const SUM_VobObject& to, const char* type_name, const char* view_tag,
                          const char* comment) const;
  // New iterators; the caller deletes them.
  SUM_HyperlinkIter* hyperlinks(vob_wkobj_t type, int direction) const;
  SUM_VobObjectIter* hyperlinked_objects(vob_wkobj_t type, int direction) const;
  int single_hyperlink(vob_wkobj_t type, SUM_Hyperlink& link, int direction) const;
  int single_hyperlinked_object(vob_wkobj_t type, SUM_VobObject& object, int direction) const;

  // The tag of the process's current view, or null while none is known.
  static const char* current_view_tag();

 private:
  int lock_flag(int obsolete, int& answer) const;
  int describing_kind(vob_evkind_t& kind) const;

  unsigned m_dbid = 0;  // 0: no object
  SUM_Vob m_vob;        // borrowed handle; may be null
};

class SUM_NamedObject : public SUM_VobObject {
 public:
  enum OVBehavior { OV_DEFAULT = 0 };

  SUM_NamedObject() = default;
  SUM_NamedObject(const SUM_Vob& vob, unsigned dbid) : SUM_VobObject(vob, dbid) {}
  SUM_NamedObject(const SUM_NamedObject&) = default;
  SUM_NamedObject& operator=(const SUM_NamedObject&) = default;
  ~SUM_NamedObject() override = default;

  int name(SUM_String& name) const;
  int name(char (&name)[256]) const;
  virtual int set_name(const char* new_name, const char* comment);
};

class SUM_Replica : public SUM_NamedObject {
 public:
  SUM_Replica() = default;
  SUM_Replica(const SUM_Vob& vob, unsigned dbid);
  SUM_Replica(const SUM_Replica& other);
  SUM_Replica& operator=(const SUM_Replica& other);
  ~SUM_Replica() override;

  static SUM_Replica convert(const SUM_VobObject& object);
  int ostrova_site_name(SUM_String& name) const;
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                     SUM_Replica& out);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                     SUM_Replica& out);
};

template <>
struct SUM_HashKey<SUM_VobObject> {
  static uint32_t hash(const SUM_VobObject& k) {
    return k.dbid() ^ SUM_HashKey<vob_vob_h_t_struct*>::hash(k.vob().handle());
  }
  static int equal(const SUM_VobObject& a, const SUM_VobObject& b) { return a == b; }
};

SUM_DECLARE_LIST(SUM_VobObjectList, SUM_VobObject);
SUM_DECLARE_LIST(SUM_NamedObjectList, SUM_NamedObject);
