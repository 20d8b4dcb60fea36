// sum_ncfg.cpp - the text of a configuration kept in the rebase record
// (tag "cfg"), so that a later command can take an interrupted rebase up
// again.  One line, the compact form of an element tree:
//
//   element    parent  occurs                         content
//   "ncfg"     -       once                           "strm", then one "cha" per change
//   "strm"     ncfg    once                           the stream's universal selector
//   "cha"      ncfg    per change, in change order    the elements below, in this order
//   "cha_kind" cha     always                         the kind's name ("none" ...
//   "rootless_sideways") "cha_comp" cha     always                         the component's
//   universal selector "cha_cbl"  cha     current baseline not null      its universal selector
//   "cha_nibl" cha     new baseline, implied          its universal selector
//   "cha_nbl"  cha     new baseline, not implied      its universal selector
//
// Statuses, modifiable flags and the other fields are not kept: a restored
// configuration takes its modifiable flags from the stream's project.  The
// reader is bounded (SUM_NCFG_MAX_TEXT bytes, SUM_NCFG_MAX_CHANGES changes)
// and refuses anything else with 1072, giving out nothing.
#include <cstring>
#include <memory>

#include "sum/xml_element.h"
#include "sum_config_change_int.h"
#include "sum_int_error.h"

namespace {

using sum_cc::failed;

const char kRoot[] = "ncfg", kStream[] = "strm", kChange[] = "cha", kKind[] = "cha_kind",
           kComp[] = "cha_comp", kCurrent[] = "cha_cbl", kNew[] = "cha_nbl",
           kNewImplied[] = "cha_nibl";

int leaf(XML_ElementList& into, const char* tag, const SUM_VobObject& o) {
  SUM_String sel;
  int st = o.univ_selector(sel);
  if (st) return st;
  into.append(XML_Element(SUM_String(tag), sel));
  return 0;
}

bool is(const XML_Element& e, const char* tag) {
  return strcmp(static_cast<const char*>(e.name), tag) == 0;
}

}  // namespace

int SUM_ConfigChange::save(XML_Element& out) const {
  SUM_Trace t("SUM_ConfigChange::save");
  if (!is_valid() || m_component.is_null()) return SUM_LOG_INT_ERROR();
  const char* kind = kind_name(m_kind);
  if (!kind) return SUM_LOG_INT_ERROR();
  out = XML_Element(SUM_String(kChange));
  XML_ElementList& subs = out.sub_elements();
  subs.append(XML_Element(SUM_String(kKind), SUM_String(kind)));
  int st = leaf(subs, kComp, m_component);
  if (st == 0 && !m_current.is_null()) st = leaf(subs, kCurrent, m_current);
  if (st == 0 && !m_new.is_null()) st = leaf(subs, m_implied ? kNewImplied : kNew, m_new);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_NewConfig::save(SUM_String& out) const {
  SUM_Trace t("SUM_NewConfig::save");
  if (!m_validated || !m_valid || m_stream.is_null()) return SUM_LOG_INT_ERROR();
  XML_Element root{SUM_String(kRoot)};
  int st = leaf(root.sub_elements(), kStream, m_stream);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < m_changes.length(); i++) {
    XML_Element e;
    if ((st = m_changes[i]->save(e)) != 0) return failed(t, __LINE__, st);
    root.sub_elements().append(e);
  }
  st = root.string(out, 0);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_ConfigChange::restore(const XML_Element& element, SUM_NewConfig* config,
                              SUM_ConfigChange*& out) {
  SUM_Trace t("SUM_ConfigChange::restore");
  out = nullptr;
  const XML_ElementList& subs = element.sub_elements();
  if (!config || subs.length() == 0 || !is(element, kChange)) return SUM_LOG_INT_ERROR();
  std::unique_ptr<SUM_ConfigChange> change(new SUM_ConfigChange(config));
  change->m_status = status_ok;
  const SUM_Vob none;
  for (unsigned i = 0; i < subs.length(); i++) {
    const XML_Element& e = subs[i];
    if (!e.is_leaf() || e.sub_elements().length()) return SUM_LOG_INT_ERROR();
    int st = 0;
    if (is(e, kCurrent)) {
      st = SUM_Baseline::construct_from_selector(e.text, none, change->m_current);
    } else if (is(e, kNew) || is(e, kNewImplied)) {
      st = SUM_Baseline::construct_from_selector(e.text, none, change->m_new);
      change->m_implied = is(e, kNewImplied) ? 1 : 0;
    } else if (is(e, kComp)) {
      st = SUM_Component::construct_from_selector(e.text, none, change->m_component);
    } else if (is(e, kKind)) {
      change->m_kind = kind_from_name(e.text);
      change->m_implied = 0;
    } else {
      return SUM_LOG_INT_ERROR();
    }
    if (st) return failed(t, __LINE__, st);
  }
  // A change names its component, and the baselines its kind moves between.
  const int k = change->m_kind;
  if (change->m_component.is_null() || (k != add && k != -1 && change->m_current.is_null()) ||
      (k != remove && k != -1 && change->m_new.is_null()))
    return SUM_LOG_INT_ERROR();
  out = change.release();
  return 0;
}

int SUM_NewConfig::restore(const SUM_String& text, SUM_NewConfig*& out) {
  SUM_Trace t("SUM_NewConfig::restore");
  out = nullptr;
  if (text.GetLength() > SUM_NCFG_MAX_TEXT) return SUM_LOG_INT_ERROR();
  XML_Element root;
  int st = XML_Element::parse(text, root);
  if (st) return failed(t, __LINE__, st);
  const XML_ElementList& subs = root.sub_elements();
  if (subs.length() == 0 || !is(root, kRoot)) return SUM_LOG_INT_ERROR();
  std::unique_ptr<SUM_NewConfig> config;
  SUM_HashTab<SUM_Component, int> seen(32);
  for (unsigned i = 0; i < subs.length(); i++) {
    const XML_Element& e = subs[i];
    if (is(e, kStream)) {
      if (!e.is_leaf() || e.sub_elements().length()) return SUM_LOG_INT_ERROR();
      SUM_Stream s;
      if ((st = SUM_Stream::construct_from_selector(e.text, SUM_Vob(), 1, s)) != 0)
        return failed(t, __LINE__, st);
      if (s.is_null()) return SUM_LOG_INT_ERROR();
      // A later "strm" starts the configuration over.
      config = std::make_unique<SUM_NewConfig>();
      config->m_stream = s;
      seen.clear();
    } else if (is(e, kChange)) {
      if (!config) return SUM_LOG_INT_ERROR();
      if (config->m_changes.length() >= SUM_NCFG_MAX_CHANGES) return SUM_LOG_INT_ERROR();
      SUM_ConfigChange* change = nullptr;
      if ((st = SUM_ConfigChange::restore(e, config.get(), change)) != 0)
        return failed(t, __LINE__, st);
      config->m_changes.append(change);
      // One change per component: a second would be written twice.
      if (seen.lookup(change->m_component)) return SUM_LOG_INT_ERROR();
      seen.enter(change->m_component, 1);
    } else {
      return SUM_LOG_INT_ERROR();
    }
  }
  if (!config) return SUM_LOG_INT_ERROR();
  config->m_initialized = config->m_validated = config->m_valid = 1;
  SUM_HashTab<SUM_Component, int> modifiable(32);
  SUM_Project p;
  SUM_ComponentList comps;
  if ((st = config->m_stream.project(p)) != 0 || (st = p.mod_comps(comps)) != 0)
    return failed(t, __LINE__, st);
  for (unsigned i = 0; i < comps.length(); i++) modifiable.enter(comps[i], 1);
  for (unsigned i = 0; i < config->m_changes.length(); i++) {
    SUM_FoundationChange* c = config->m_changes[i];
    c->m_modifiable = modifiable.lookup(c->m_component) ? 1 : 0;
  }
  out = config.release();
  return 0;
}
