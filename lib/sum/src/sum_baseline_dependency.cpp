// sum_baseline_dependency.cpp - SUM_BaselineDependency: a composite's
// record of one member, its lazy resolution and its document form.
//
// Records are written with selectors that name the object by its OID
// ("baseline:oid:<OID>@vobuuid:<family>"), so that renaming a member or its
// component leaves the composite intact.  A selector resolves once per
// shared representation; later calls return the stored outcome silently.
#include "sum/sum_baseline_dependency.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "ks/imsg.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_oid.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "sum_selector.h"
#include "sum_mtypes.h"

namespace {

const imsg_catalog_t* cat() {
  return _sum_baseline_sum_msg_table_adr();
}

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

// Resolves a stored selector to an object of the kind in the owner's scope;
// the status is a DependencyStatus.  *mtype is the object's kind when the
// lookup read it, 0 when it must be asked.
int resolve(const SUM_String& selector, vob_objsel_kind_t want, const SUM_Vob& scope, int quiet,
            SUM_VobObject& out, vob_mtype_t* mtype) {
  out = SUM_VobObject();
  *mtype = 0;
  vob_objsel_kind_t kind = 0;
  char object_part[1024], vob_part[1024];
  if (vob_utl_parse_objsel(selector, 2, &kind, object_part, sizeof object_part, vob_part,
                           sizeof vob_part))
    return SUM_BaselineDependency::UNRESOLVABLE;
  SUM_Vob vob;
  int st = sum__resolve_vob_part(vob_part, scope, vob);
  if (st == SUM_NOT_FOUND) {
    if (!quiet) imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_VOB_UNAVAILABLE, vob_part);
    return SUM_BaselineDependency::VOB_UNAVAILABLE;
  }
  if (st) {
    imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_VOB_UNRESOLVED, vob_part);
    return SUM_BaselineDependency::UNRESOLVABLE;
  }
  unsigned id = 0;
  st = sum__lookup_object_part(vob, kind, object_part, id, mtype);
  if (st == SUM_INT_ERROR) return SUM_BaselineDependency::UNRESOLVABLE;
  if (st == 0) {
    out = SUM_VobObject(vob, id);
    return SUM_BaselineDependency::RESOLVED;
  }
  // What the messages below name: made only when one is printed.
  const char* kind_name = vob_utl_objsel_kind_to_str(want);
  char printable[1024];
  if (vob_utl_create_objsel(want, object_part, vob.any_name(), sizeof printable, printable))
    std::snprintf(printable, sizeof printable, "%s", object_part);
  if (st == 1002) {
    if (vob == scope) {
      if (!quiet) imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_NON_EXISTENT, kind_name, printable);
      return SUM_BaselineDependency::NOT_FOUND;
    }
    if (!quiet) imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_UNAVAIL_OR_GONE, kind_name, printable);
    return SUM_BaselineDependency::NOT_FOUND_OTHER_VOB;
  }
  imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_CANNOT_RESOLVE, kind_name, printable);
  return SUM_BaselineDependency::UNRESOLVABLE;
}

// The current view's tag, looked up until one is known.
const char* view_tag() {
  return SUM_VobObject::current_view_tag();
}

}  // namespace

SUM_BaselineDependency::SUM_BaselineDependency() = default;

SUM_BaselineDependency::SUM_BaselineDependency(const SUM_Baseline& owner, const SUM_String& dep_sel,
                                               const SUM_String& comp_sel)
    : SUM_Handle<SUM_BaselineDependencyRep>(new SUM_BaselineDependencyRep) {
  rep().owner = owner;
  rep().dep_sel = dep_sel;
  rep().comp_sel = comp_sel;
}

int SUM_BaselineDependency::dependency_selector(SUM_String& out) const {
  out = repp() ? rep().dep_sel : SUM_String();
  return 0;
}

int SUM_BaselineDependency::component_selector(SUM_String& out) const {
  out = repp() ? rep().comp_sel : SUM_String();
  return 0;
}

int SUM_BaselineDependency::baseline(SUM_Baseline& out) const {
  SUM_Trace t("SUM_BaselineDependency::baseline");
  if (is_null()) return SUM_LOG_INT_ERROR();
  out = rep().owner;
  return 0;
}

SUM_BaselineDependency::DependencyStatus SUM_BaselineDependency::dependency(SUM_Baseline& out,
                                                                            int quiet) const {
  SUM_Trace t("SUM_BaselineDependency::dependency");
  if (!repp()) {
    // An empty selector never parses: the outcome of every null record.
    out = SUM_Baseline();
    sum_trace_failure(t, __LINE__, UNRESOLVABLE);
    return UNRESOLVABLE;
  }
  auto& r = const_cast<SUM_BaselineDependencyRep&>(rep());
  if (r.member_status == UNRESOLVED) {
    SUM_VobObject obj;
    vob_mtype_t m = 0;
    r.member_status = resolve(r.dep_sel, VOB_OBJSEL_BASELINE, r.owner.vob(), quiet, obj, &m);
    if (r.member_status == RESOLVED) {
      r.member = m ? SUM_Baseline::convert(obj, m) : SUM_Baseline::convert(obj);
      if (r.member.is_null()) r.member_status = UNRESOLVABLE;
    }
  }
  out = r.member_status == RESOLVED ? r.member : SUM_Baseline();
  if (r.member_status) sum_trace_failure(t, __LINE__, r.member_status);
  return static_cast<DependencyStatus>(r.member_status);
}

bool SUM_BaselineDependency::BatchResolver::names_here(const char* part) {
  if (m_part == part) return true;
  // Learnt once for each part: it must name this repository as resolve()
  // reads it, and fit the selector parser's room.
  if (m_vob.is_null() || !*part || std::strlen(part) >= 1024 || m_other == part) return false;
  SUM_Vob named;
  if (sum__resolve_vob_part(part, m_vob, named) != 0 || !(named == m_vob)) {
    m_other = part;
    return false;
  }
  m_part = part;
  return true;
}

SUM_BaselineDependency::BatchResolver::Known* SUM_BaselineDependency::BatchResolver::slot_of(
    const tbs_oid_s& oid, uint64_t* a, uint64_t* b) {
  std::memcpy(a, oid.bytes, 8);
  std::memcpy(b, oid.bytes + 8, 8);
  const size_t mask = m_known.size() - 1;
  size_t i = static_cast<size_t>((*a ^ *b) * 0x9e3779b97f4a7c15ull >> 20) & mask;
  while (m_known[i].dbid && (m_known[i].a != *a || m_known[i].b != *b)) i = (i + 1) & mask;
  return &m_known[i];
}

void SUM_BaselineDependency::BatchResolver::know(const tbs_oid_s& oid, uint32_t baseline) {
  if (!baseline || tbs_oid_is_null(&oid)) return;
  if (2 * (m_known_count + 1) > m_known.size()) {
    std::vector<Known> old(m_known.empty() ? 1024 : 2 * m_known.size());
    old.swap(m_known);
    uint64_t a, b;
    for (const Known& k : old)
      if (k.dbid) {
        tbs_oid_s o;
        std::memcpy(o.bytes, &k.a, 8);
        std::memcpy(o.bytes + 8, &k.b, 8);
        *slot_of(o, &a, &b) = k;
      }
  }
  uint64_t a, b;
  Known* k = slot_of(oid, &a, &b);
  if (!k->dbid) m_known_count++;
  *k = Known{a, b, baseline};
}

void SUM_BaselineDependency::BatchResolver::resolve(
    const std::vector<const SUM_BaselineDependency*>& records) {
  std::vector<SUM_BaselineDependencyRep*> asked;
  std::vector<tbs_oid_s> oids;
  for (const SUM_BaselineDependency* d : records) {
    if (!d->repp() || d->rep().member_status != UNRESOLVED) continue;
    // "oid:<OID>" as records are written, or "baseline:oid:<OID>": both
    // name the object by OID alone.
    const char* text = d->rep().dep_sel;
    if (std::strncmp(text, "baseline:", 9) == 0) text += 9;
    if (std::strncmp(text, "oid:", 4) != 0) continue;
    text += 4;
    const char* at = std::strchr(text, '@');
    if (!at || at - text >= TBS_OID_STR_SIZE || !names_here(at + 1)) continue;
    char oid_text[TBS_OID_STR_SIZE];
    std::memcpy(oid_text, text, static_cast<size_t>(at - text));
    oid_text[at - text] = 0;
    SUM_Oid oid;
    if (SUM_Oid::construct_from_string(oid_text, oid)) continue;
    // A baseline the listing gave: what its lookup would find.
    uint64_t a, b;
    if (const Known* k = m_known_count ? slot_of(oid, &a, &b) : nullptr; k && k->dbid) {
      auto& r = const_cast<SUM_BaselineDependencyRep&>(d->rep());
      r.member = SUM_Baseline(m_vob, k->dbid);
      r.member_status = RESOLVED;
      continue;
    }
    asked.push_back(const_cast<SUM_BaselineDependencyRep*>(&d->rep()));
    oids.push_back(oid);
  }
  if (asked.empty()) return;
  std::vector<uint32_t> ids(asked.size());
  std::vector<vob_mtype_t> kinds(asked.size());
  if (vob_obj_oids_get_mtypes(m_vob.handle(), static_cast<int>(asked.size()), oids.data(),
                              ids.data(), kinds.data()) != 0)
    return;
  for (size_t i = 0; i < asked.size(); i++) {
    if (!ids[i]) continue;  // none: its own resolution tells how
    SUM_BaselineDependencyRep& r = *asked[i];
    r.member = SUM_Baseline::convert(SUM_VobObject(m_vob, ids[i]), kinds[i]);
    r.member_status = r.member.is_null() ? UNRESOLVABLE : RESOLVED;
  }
}

SUM_BaselineDependency::DependencyStatus SUM_BaselineDependency::component_object(
    SUM_VobObject& out, int quiet) const {
  SUM_Trace t("SUM_BaselineDependency::component");
  if (!repp()) {
    out = SUM_VobObject();
    return UNRESOLVABLE;
  }
  auto& r = const_cast<SUM_BaselineDependencyRep&>(rep());
  if (r.comp_status == UNRESOLVED) {
    SUM_VobObject obj;
    vob_mtype_t m = 0;
    r.comp_status = resolve(r.comp_sel, VOB_OBJSEL_COMPONENT, r.owner.vob(), quiet, obj, &m);
    if (r.comp_status == RESOLVED) {
      if ((!m && obj.metatype(m)) || (m != SUM_MT_COMPONENT && m != SUM_MT_ACTIVITY_OBJ))
        r.comp_status = UNRESOLVABLE;
      else
        r.comp = obj;
    }
  }
  out = r.comp_status == RESOLVED ? r.comp : SUM_VobObject();
  return static_cast<DependencyStatus>(r.comp_status);
}

const char* SUM_BaselineDependency::any_name() const {
  static char ring[4][1024];
  static int next = 0;
  char* buf = ring[next];
  next = (next + 1) % 4;
  if (is_null()) {
    std::snprintf(buf, sizeof ring[0], "%s", "<null object>");
    return buf;
  }
  const SUM_Baseline& owner = rep().owner;
  if (owner.is_null() || vob_obj_get_any_name(owner.vob().handle(), owner.dbid(), view_tag(), 1,
                                              sizeof ring[0] - 1, buf))
    std::snprintf(buf, sizeof ring[0], "%s", "???");
  return buf;
}

int SUM_BaselineDependency::deps_to_xml(const SUM_BaselineList& members, XML_Element& container) {
  SUM_Trace t("SUM_BaselineDependency::deps_to_xml");
  container.sub_elements().clear();
  for (unsigned i = 0; i < members.length(); i++) {
    SUM_Timeline tl;
    SUM_VobObject comp;
    SUM_String dep_sel, comp_sel;
    int st = members[i].timeline(tl);
    if (st == 0) st = tl.component_object(comp);
    if (st == 0) st = sum__oid_selector(members[i], dep_sel);
    if (st == 0) st = sum__oid_selector(comp, comp_sel);
    if (st) return failed(t, __LINE__, st);
    XML_Element dep("dep");
    dep.sub_elements().append(XML_Element("dep_sel", dep_sel));
    dep.sub_elements().append(XML_Element("comp_sel", comp_sel));
    container.sub_elements().append(dep);
  }
  return 0;
}

int SUM_BaselineDependency::xml_to_deps(SUM_Baseline owner, const XML_Element& container,
                                        SUM_BaselineDependencyList& out) {
  SUM_Trace t("SUM_BaselineDependency::xml_to_deps");
  out.clear();
  const XML_ElementList& deps = container.sub_elements();
  for (unsigned i = 0; i < deps.length(); i++) {
    if (!(deps[i].name == "dep")) return SUM_LOG_INT_ERROR();
    SUM_String dep_sel, comp_sel;
    const XML_ElementList& kids = deps[i].sub_elements();
    for (unsigned k = 0; k < kids.length(); k++) {
      if (kids[k].name == "dep_sel") dep_sel = kids[k].text;
      if (kids[k].name == "comp_sel") comp_sel = kids[k].text;
    }
    if (comp_sel.IsEmpty()) return SUM_LOG_INT_ERROR();
    out.append(SUM_BaselineDependency(owner, dep_sel, comp_sel));
  }
  return 0;
}

namespace {

// A cursor over a text, stepping as the XML tokenizer does: whitespace
// around tags is dropped, a text run ends at the next "<" with its
// trailing whitespace cut.
struct PlainReader {
  const char* p;
  const char* end;
  static bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  void skip() {
    while (p < end && space(*p)) ++p;
  }
  bool tag(const char* t) {
    const size_t n = std::strlen(t);
    if (static_cast<size_t>(end - p) < n || std::memcmp(p, t, n) != 0) return false;
    p += n;
    skip();
    return true;
  }
  bool at(const char* t) const {
    const size_t n = std::strlen(t);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, t, n) == 0;
  }
  // The text before the next "<" (none: false), trimmed.
  bool text(SUM_String& out) {
    const void* lt = std::memchr(p, '<', static_cast<size_t>(end - p));
    if (!lt) return false;
    const char* stop = static_cast<const char*>(lt);
    const char* last = stop;
    while (last > p && space(last[-1])) --last;
    out = SUM_String(p, static_cast<int>(last - p));
    p = stop;
    return true;
  }
};

}  // namespace

int SUM_BaselineDependency::read_plain_deps(const SUM_Baseline& owner, const SUM_String& text,
                                            SUM_BaselineDependencyList& out) {
  const char* s = text;
  PlainReader r{s, s + text.GetLength()};
  r.skip();
  if (!r.tag("<bl_info>") || !r.tag("<deps_v1>")) return 0;
  SUM_BaselineDependencyList got;
  do {
    SUM_String dep, comp;
    if (!r.tag("<dep>") || !r.tag("<dep_sel>") || !r.text(dep) || !r.tag("</dep_sel>") ||
        !r.tag("<comp_sel>") || !r.text(comp) || !r.tag("</comp_sel>") || !r.tag("</dep>"))
      return 0;
    if (comp.IsEmpty()) return 0;  // refused by xml_to_deps, with its report
    got.append(SUM_BaselineDependency(owner, dep, comp));
  } while (!r.at("</deps_v1>"));
  if (!r.tag("</deps_v1>") || !r.tag("</bl_info>") || r.p != r.end) return 0;
  out = std::move(got);
  return 1;
}
