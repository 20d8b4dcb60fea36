// sum_version.h - SUM_Element and SUM_Version, the version tree's objects as
// the method's classes read them: an element's OID and whether it is a
// component root, a version's element, activity, number and checkout state.
#pragma once

#include "sum/sum_vob_object.h"

class SUM_Activity;
class SUM_View;
struct cmd_findmerge_cb;

class SUM_Element : public SUM_VobObject {
 public:
  SUM_Element() = default;
  SUM_Element(const SUM_Vob& vob, unsigned dbid) : SUM_VobObject(vob, dbid) {}

  // The object as an element (directory, tree or file element), or null.
  static SUM_Element convert(const SUM_VobObject& object);
  // 1 when a ComponentRootDir hyperlink arrives here.
  int is_crde(int& answer) const;
  // Checks the element out in the view through the merge engine, telling
  // the callback record of it (kinds 0, 1, then 2 or 4); a stop answer sets
  // cancelled and gives 1001 (sum_integration_merge_co.cpp).
  int checkout(const SUM_View& view, cmd_findmerge_cb& cb, int& cancelled) const;
};

class SUM_Version : public SUM_VobObject {
 public:
  SUM_Version() = default;
  SUM_Version(const SUM_Vob& vob, unsigned dbid) : SUM_VobObject(vob, dbid) {}
  SUM_Version(const SUM_Vob& vob, unsigned dbid, const SUM_Element& element)
      : SUM_VobObject(vob, dbid), m_element(element) {}

  // Each gives 1072 for a null version, else the library's status.
  int element(SUM_Element& out) const;
  // The activity whose change set holds the version (a ChangeSet hyperlink
  // arriving here); 1002 when none does.
  int activity(SUM_Activity& out) const;
  int is_checked_out(int& answer) const;
  int version_number(unsigned& number) const;
  int pred_version_number(unsigned& number) const;
  // The element the version was made with, 0 when it is not known yet.
  unsigned known_element() const { return m_element.is_null() ? 0 : m_element.dbid(); }

 private:
  SUM_Element m_element;  // known element, or null until asked
};

// Versions as table keys: by repository and database id.
template <>
struct SUM_HashKey<SUM_Version> : SUM_HashKey<SUM_VobObject> {};
