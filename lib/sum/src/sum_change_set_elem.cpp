// sum_change_set_elem.cpp - SUM_ChangeSetElement: the versions of one
// element in one change set and their order.

#include "sum/sum_change_set_elem.h"

#include "sum/sum_activity.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"

SUM_ChangeSetElement& SUM_ChangeSetElement::operator=(const SUM_ChangeSetElement& other) {
  if (this == &other) return *this;
  m_element = other.m_element;
  m_versions = other.m_versions;
  return *this;
}

SUM_ChangeSetElement::~SUM_ChangeSetElement() = default;

int SUM_ChangeSetElement::operator==(const SUM_ChangeSetElement& o) const {
  return (m_element == o.m_element && m_versions == o.m_versions) ? 1 : 0;
}

int SUM_ChangeSetElement::add_version(const SUM_Version& version) {
  SUM_Trace t("SUM_ChangeSetElement::add_version");
  if (is_null() || version.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Element e;
  int st = version.element(e);
  if (st) return st;
  if (e.dbid() != m_element.dbid()) return SUM_LOG_INT_ERROR();
  if (!m_versions.is_empty()) {
    SUM_Activity first, now;
    st = m_versions[0].activity(first);
    if (st == 0) st = version.activity(now);
    if (st) return st;
    if (first != now) return SUM_LOG_INT_ERROR();
  }
  m_versions.append(version);
  return 0;
}

int SUM_ChangeSetElement::remove_version(const SUM_Version& version) {
  SUM_Trace t("SUM_ChangeSetElement::remove_version");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int at = m_versions.find(version);
  if (at >= 0) m_versions.remove(static_cast<unsigned>(at));
  return 0;
}

int SUM_ChangeSetElement::number_of_versions_in_change_set() const {
  SUM_Trace t("SUM_ChangeSetElement::number_of_versions_in_change_set");
  if (is_null()) return SUM_LOG_INT_ERROR();
  return static_cast<int>(m_versions.length());
}

int SUM_ChangeSetElement::change_set_version_at(int index, SUM_Version& version) const {
  SUM_Trace t("SUM_ChangeSetElement::change_set_version_at");
  if (is_null() || index < 0 || index >= static_cast<int>(m_versions.length()))
    return SUM_LOG_INT_ERROR();
  version = m_versions[static_cast<unsigned>(index)];
  return 0;
}

int SUM_ChangeSetElement::has_checkouts(int& flag) const {
  SUM_Trace t("SUM_ChangeSetElement::has_checkouts");
  if (is_null()) return SUM_LOG_INT_ERROR();
  flag = 0;
  for (unsigned i = 0; i < m_versions.length(); i++) {
    int out = 0;
    int st = m_versions[i].is_checked_out(out);
    if (st) return st;
    if (out) {
      flag = 1;
      break;
    }
  }
  return 0;
}

int SUM_ChangeSetElement::compare_order(const SUM_Version& a, const SUM_Version& b, int& order) {
  SUM_Trace t("SUM_ChangeSetElement::compare_order");
  int out_a = 0, out_b = 0;
  int st = a.is_checked_out(out_a);
  if (st == 0) st = b.is_checked_out(out_b);
  if (st) return st;
  unsigned na = 0, nb = 0;
  st = out_a ? a.pred_version_number(na) : a.version_number(na);
  if (st == 0) st = out_b ? b.pred_version_number(nb) : b.version_number(nb);
  if (st) return st;
  if (na != nb)
    order = na < nb ? -1 : 1;
  else
    order = out_a == out_b ? 0 : out_a ? 1 : -1;
  return 0;
}

int SUM_ChangeSetElement::extreme(int wanted, SUM_Version& version) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  version = SUM_Version();
  if (m_versions.is_empty()) return SUM_NOT_FOUND;
  version = m_versions[0];
  for (unsigned i = 0; i < m_versions.length(); i++) {
    int order = 0;
    int st = compare_order(m_versions[i], version, order);
    if (st) return st;
    if (order == wanted) version = m_versions[i];
  }
  return 0;
}

int SUM_ChangeSetElement::earliest_version(SUM_Version& version) const {
  SUM_Trace t("SUM_ChangeSetElement::earliest_version");
  return extreme(-1, version);
}

int SUM_ChangeSetElement::latest_version(SUM_Version& version) const {
  SUM_Trace t("SUM_ChangeSetElement::latest_version");
  return extreme(1, version);
}
