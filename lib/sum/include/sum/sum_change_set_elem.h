// sum_change_set_elem.h - SUM_ChangeSetElement, the versions of one element
// in one activity's change set, in the order they were added, with the
// earliest and the latest of them.
#pragma once

#include "sum/sum_iter.h"
#include "sum/sum_lists.h"
#include "sum/sum_version.h"

class SUM_ChangeSetElement {
 public:
  SUM_ChangeSetElement() = default;
  SUM_ChangeSetElement(const SUM_Vob& vob, unsigned dbid) : m_element(vob, dbid) {}
  explicit SUM_ChangeSetElement(const SUM_Element& element) : m_element(element) {}
  // A copy starts with the element only; assignment copies the versions too.
  SUM_ChangeSetElement(const SUM_ChangeSetElement& other) : m_element(other.m_element) {}
  SUM_ChangeSetElement& operator=(const SUM_ChangeSetElement& other);
  virtual ~SUM_ChangeSetElement();

  int is_null() const { return m_element.is_null(); }
  int operator==(const SUM_ChangeSetElement& o) const;
  int operator!=(const SUM_ChangeSetElement& o) const { return operator==(o) ? 0 : 1; }

  int element(SUM_Element& out) const {
    out = m_element;
    return 0;
  }
  int add_version(const SUM_Version& version);
  int remove_version(const SUM_Version& version);
  // The number of versions (1072 for a null object).
  int number_of_versions_in_change_set() const;
  int change_set_version_at(int index, SUM_Version& version) const;
  int has_checkouts(int& flag) const;
  int earliest_version(SUM_Version& version) const;
  int latest_version(SUM_Version& version) const;

 protected:
  // -1, 0 or 1: a checkout orders by its predecessor's number and after a
  // checked-in version of that number.
  static int compare_order(const SUM_Version& a, const SUM_Version& b, int& order);

 private:
  int extreme(int wanted, SUM_Version& version) const;

  SUM_Element m_element;
  SUM_VersionList m_versions;
};
