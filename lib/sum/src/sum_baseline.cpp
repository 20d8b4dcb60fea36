// sum_baseline.cpp - SUM_Baseline: identity, conversion, title, timeline,
// information text and change set; its composite dependencies, closures and
// reverse dependencies; the baseline iterators.
//
// The timeline of a baseline never changes, so "Baseline_to_timeline" stays
// on even while object caching is off.  The dependency records are cached
// only while caching is on.  The reverse-dependency tables map a member
// baseline to the composites of one project repository that depend on it;
// each set is built once per process by a scan of every baseline.
#include "sum/sum_baseline.h"

#include <vector>

#include "ks/imsg.h"
#include "sum/sum_baseline_dependency.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_cache.h"
#include "sum/sum_event_info.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/xml_element.h"
#include "sum_int_error.h"

// The removal checks' tables (sum_baseline_remove.cpp).
void sum__flush_removal_tables();
#include "sum_mtypes.h"
#include "vob/vob_info.h"
#include "vob/vob_wkf.h"

namespace {

enum { OP_CHANGE_BASELINE = 100 };
// Pages the reverse-dependency scan holds (4 MiB at most).
constexpr int kScanPages = 512;

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

SUM_Cache<SUM_Baseline, SUM_Timeline>& timeline_cache() {
  static auto* cache = new SUM_Cache<SUM_Baseline, SUM_Timeline>("Baseline_to_timeline", 1);
  return *cache;
}

SUM_Cache<SUM_Baseline, SUM_BaselineDependencyList>& record_cache() {
  static auto* cache = new SUM_Cache<SUM_Baseline, SUM_BaselineDependencyList>();
  return *cache;
}

const imsg_catalog_t* cat() {
  return _sum_baseline_sum_msg_table_adr();
}

// The project repositories whose baselines a reverse-dependency scan walks:
// the baseline's own repository (the list of every project repository of
// the site comes with the registry's project-repository records).
int pvob_list(const SUM_Vob& vob, SUM_VobList& out) {
  out.clear();
  if (vob.is_null()) return SUM_LOG_INT_ERROR();
  out.append(vob);
  return 0;
}

// One set of reverse-dependency tables: one table per project repository.
struct ReverseSet {
  int count = -1;  // -1: not built yet
  SUM_HashTab<SUM_Baseline, SUM_BaselineList>** tables = nullptr;
};
ReverseSet g_list_set, g_print_set;

int build_set(ReverseSet& set, const SUM_Baseline& baseline, int announce) {
  if (set.count >= 0) return 0;
  SUM_VobList pvobs;
  int st = pvob_list(baseline.vob(), pvobs);
  if (st) return st;
  set.count = static_cast<int>(pvobs.length());
  set.tables = new SUM_HashTab<SUM_Baseline, SUM_BaselineList>*[set.count ? set.count : 1];
  for (int i = 0; i < set.count; i++)
    set.tables[i] = new SUM_HashTab<SUM_Baseline, SUM_BaselineList>(32);
  if (announce) {
    SUM_String name;
    baseline.name(name);
    imsg_print(IMSG_WARNING, cat(), SUM_BL_MSG_REVDEP_SEARCHING, static_cast<const char*>(name));
  }
  return SUM_Baseline::compute_reverse_dependencies(pvobs, set.tables);
}

}  // namespace

SUM_Baseline& SUM_Baseline::operator=(const SUM_Baseline& other) {
  if (this == &other) return *this;
  m_info.reset();
  SUM_NamedObject::operator=(other);
  return *this;
}

SUM_Baseline::~SUM_Baseline() = default;

namespace {

SUM_Baseline baseline_of_kind(const SUM_VobObject& object, vob_mtype_t m) {
  if (m != SUM_MT_BASELINE && m != SUM_MT_CHECKPOINT) return SUM_Baseline();
  return SUM_Baseline(object.vob(), object.dbid());
}

}  // namespace

SUM_Baseline SUM_Baseline::convert(const SUM_VobObject& object) {
  SUM_Trace t("SUM_Baseline::convert");
  if (object.is_null()) return SUM_Baseline();
  vob_mtype_t m = 0;
  if (object.metatype(m)) return SUM_Baseline();
  return baseline_of_kind(object, m);
}

SUM_Baseline SUM_Baseline::convert(const SUM_VobObject& object, vob_mtype_t mtype) {
  SUM_Trace t("SUM_Baseline::convert");
  if (object.is_null()) return SUM_Baseline();
  return baseline_of_kind(object, mtype);
}

int SUM_Baseline::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                          SUM_Baseline& out) {
  SUM_Trace t("SUM_Baseline::construct_from_selector");
  vob_vob_h_t_struct* h = nullptr;
  uint32_t id = 0;
  int st = vob_resolve_general(selector, VOB_OBJSEL_BASELINE, vob.handle(), flag ? 25 : 24, &h, &id,
                               0, 0);
  if (st) return failed(t, __LINE__, st);
  out = convert(SUM_VobObject(SUM_Vob(h), id));
  return out.is_null() ? SUM_FAILED : 0;
}

int SUM_Baseline::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                          SUM_Baseline& out) {
  return construct_from_selector(selector, vob, 0, out);
}

int SUM_Baseline::title(SUM_String& out) const {
  SUM_Trace t("SUM_Baseline::title");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int st = name(out);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Baseline::set_title(const char* title, const char* comment) const {
  SUM_Trace t("SUM_Baseline::set_title");
  if (is_null() || !title) return SUM_LOG_INT_ERROR();
  int lt = 1;
  int st = vob().is_feature_level_lt(4, lt);
  if (st) return failed(t, __LINE__, st);
  SUM_EventInfo ev(comment, vob(), lt ? 0 : OP_CHANGE_BASELINE);
  SUM_TrigChBl trigger(*this, comment);
  if ((st = trigger.fire_preop()) != 0) return failed(t, __LINE__, st);
  if (vob().supports_fc_objs())
    st = vob_wkf_baseline_set_desc(vob().handle(), dbid(), title, ev);
  else
    st = vob_chkpnt_update(vob().handle(), dbid(), 1, title, 0, nullptr, 0, ev);
  if (st) return failed(t, __LINE__, st);
  trigger.fire_postop(SUM_Baseline());
  return 0;
}

const SUM_BaselineInfo* SUM_Baseline::info() const {
  m_info.reset();
  if (is_null()) return nullptr;
  if (vob().supports_fc_objs()) SUM_LOG_INT_ERROR();  // deprecated for first-class objects
  SUM_StgArea area;
  vob_chkpnt_info_t ci{};
  if (vob_chkpnt_get_info(vob().handle(), dbid(), area, &ci)) return nullptr;
  m_info.reset(new SUM_BaselineInfo);
  m_info->timeline = ci.activity;
  m_info->text = ci.config_spec ? ci.config_spec : "";
  return m_info.get();
}

int SUM_Baseline::timeline(SUM_Timeline& out) const {
  SUM_Trace t("SUM_Baseline::timeline");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (timeline_cache().lookup(*this, out)) {
    return 0;
  }
  SUM_Timeline tl;
  if (vob().supports_fc_objs()) {
    SUM_StgArea area;
    vob_wkf_baseline_info_t bi{};
    if (vob_wkf_baseline_get_info(vob().handle(), dbid(), area, &bi) == 0 && bi.owner)
      tl = SUM_Timeline(vob(), bi.owner, bi.owner_kind);
  } else if (const SUM_BaselineInfo* i = info()) {
    if (i->timeline) tl = SUM_Timeline(vob(), i->timeline, SUM_MT_ACTIVITY_OBJ);
  }
  out = tl;
  if (tl.is_null()) return failed(t, __LINE__, SUM_FAILED);
  timeline_cache().enter(*this, tl);
  return 0;
}

int SUM_Baseline::info_text(SUM_String& out) const {
  SUM_Trace t("SUM_Baseline::info_text");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (vob().supports_fc_objs()) {
    SUM_StgArea area;
    vob_wkf_baseline_info_t bi{};
    int st = vob_wkf_baseline_get_info(vob().handle(), dbid(), area, &bi);
    if (st) return failed(t, __LINE__, st);
    out = bi.text ? bi.text : "";
    return 0;
  }
  const SUM_BaselineInfo* i = info();
  if (!i) return failed(t, __LINE__, SUM_FAILED);
  out = i->text;
  return 0;
}

int SUM_Baseline::change_set_pairs(tbs_dbid_tList& activities, tbs_dbid_tList& counts) const {
  SUM_Trace t("SUM_Baseline::change_set_pairs");
  activities.clear();
  counts.clear();
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_StgArea area;
  int n = 0, st;
  if (vob().supports_fc_objs()) {
    vob_wkf_bl_pair_t* pairs = nullptr;
    st = vob_wkf_baseline_get_cset_list(vob().handle(), dbid(), area, &pairs, &n);
    for (int i = 0; st == 0 && i < n; i++) {
      activities.append(pairs[i].activity);
      counts.append(pairs[i].mod_count);
    }
  } else {
    vob_cset_entry_t* e = nullptr;
    st = vob_chkpnt_get_cset_list(vob().handle(), dbid(), area, &e, &n);
    for (int i = 0; st == 0 && i < n; i++) {
      activities.append(e[i].activity);
      counts.append(static_cast<unsigned>(e[i].count));
    }
  }
  return st ? failed(t, __LINE__, st) : 0;
}

// ---- composite dependencies ----

namespace {

// The dependency records of the "deps_v1" element of the baseline's
// information text (none in an empty text), kept while caching is on.
int records_of_text(const SUM_Baseline& b, const SUM_String& text,
                    SUM_BaselineDependencyList& records) {
  SUM_Trace t("SUM_Baseline::dependencies(records)");
  records.clear();
  int st;
  if (!text.IsEmpty() && !SUM_BaselineDependency::read_plain_deps(b, text, records)) {
    XML_Element doc;
    if ((st = XML_Element::parse(text, doc)) != 0) return failed(t, __LINE__, st);
    const XML_ElementList& subs = doc.sub_elements();
    for (unsigned i = 0; i < subs.length(); i++) {
      if (!(subs[i].name == "deps_v1")) continue;
      if (subs[i].sub_elements().is_empty()) return SUM_LOG_INT_ERROR();
      st = SUM_BaselineDependency::xml_to_deps(b, subs[i], records);
      if (st) return failed(t, __LINE__, st);
      break;
    }
  }
  record_cache().enter(b, records);
  return 0;
}

// Baselines the reverse-dependency scan reads the texts of in one read.
constexpr int kTextBatch = 64;

}  // namespace

int SUM_Baseline::dependencies(SUM_BaselineDependencyList& records) const {
  SUM_Trace t("SUM_Baseline::dependencies(records)");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (record_cache().lookup(*this, records)) {
    return 0;
  }
  SUM_String text;
  int st = info_text(text);
  if (st) return failed(t, __LINE__, st);
  return records_of_text(*this, text, records);
}

int SUM_Baseline::dependencies(SUM_BaselineList& members, int& some_unavailable) const {
  SUM_Trace t("SUM_Baseline::dependencies(members)");
  members.clear();
  some_unavailable = 0;
  SUM_BaselineDependencyList records;
  int st = dependencies(records);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < records.length(); i++) {
    SUM_Baseline m;
    if (records[i].dependency(m, 0) == SUM_BaselineDependency::RESOLVED)
      members.append(m);
    else
      some_unavailable = 1;
  }
  return 0;
}

int SUM_Baseline::dependencies(SUM_BaselineList& members) const {
  int some_unavailable = 0;
  int st = dependencies(members, some_unavailable);
  if (st) return st;
  return some_unavailable ? SUM_FAILED : 0;
}

SUM_BaselineIter* SUM_Baseline::dependencies() const {
  SUM_BaselineDependencyList records;
  int st = dependencies(records);
  return new DependencyIter(records, st);
}

int SUM_Baseline::has_dependencies(int& answer) const {
  SUM_Trace t("SUM_Baseline::has_dependencies");
  SUM_BaselineDependencyList records;
  int st = dependencies(records);
  if (st) return failed(t, __LINE__, st);
  answer = records.is_empty() ? 0 : 1;
  return 0;
}

int dependency_closures_util(SUM_BaselineList& closure, const SUM_BaselineList& baselines,
                             int& some_unavailable) {
  SUM_Trace t("dependency_closures_util");
  closure = baselines;
  some_unavailable = 0;
  for (unsigned i = 0; i < closure.length(); i++) {
    SUM_BaselineList members;
    int unavailable = 0;
    SUM_Baseline entry = closure[i];
    int st = entry.dependencies(members, unavailable);
    if (st) return failed(t, __LINE__, st);
    if (unavailable) some_unavailable = 1;
    for (unsigned j = 0; j < members.length(); j++)
      if (closure.find(members[j]) < 0) closure.append(members[j]);
  }
  return 0;
}

// ---- reverse dependencies ----

void SUM_Baseline::flush_reverse_dependencies() {
  for (ReverseSet* set : {&g_list_set, &g_print_set}) {
    for (int i = 0; i < set->count; i++) delete set->tables[i];
    delete[] set->tables;
    set->tables = nullptr;
    set->count = -1;
  }
  sum__flush_removal_tables();
}

int SUM_Baseline::compute_reverse_dependencies(
    const SUM_VobList& pvobs, SUM_HashTab<SUM_Baseline, SUM_BaselineList>** tables) {
  SUM_Trace t("SUM_Baseline::compute_reverse_dependencies");
  if (t.is_on(2)) t.info(2, "Num PVOBs %d", static_cast<int>(pvobs.length()));
  // Every baseline's record, text and members are read: more pages than
  // the ordinary cache keeps, each read once while the scan runs.
  struct BulkPages {
    BulkPages() { vob_ob_bulk_pages(1, kScanPages); }
    ~BulkPages() { vob_ob_bulk_pages(0, 0); }
  } bulk;
  for (unsigned i = 0; i < pvobs.length(); i++) {
    if (t.is_on(2)) t.info(2, "Walking PVOB %s\n", pvobs[i].any_name());
    const bool fc = pvobs[i].supports_fc_objs();
    // The baselines come in batches whose texts are read together; one
    // that cannot be read sends its batch through SUM_Baseline::dependencies,
    // which reports it.
    std::vector<SUM_Baseline> batch;
    std::vector<uint32_t> ids;
    // The members the batch's records name here are looked up together.
    SUM_BaselineDependency::BatchResolver resolver(pvobs[i]);
    // given: the batch's texts as the listing walk read them.  One it could
    // not read sends the batch through the batch read, which reports it.
    auto walk = [&](char* const* given) -> int {
      SUM_StgArea area;
      std::vector<char*> texts(batch.size(), nullptr);
      bool read = given != nullptr;
      for (size_t k = 0; read && k < batch.size(); k++) read = (texts[k] = given[k]) != nullptr;
      if (!read) {
        for (size_t k = 0; k < batch.size(); k++) ids[k] = batch[k].dbid();
        read = fc && vob_wkf_baselines_get_texts(pvobs[i].handle(), static_cast<int>(batch.size()),
                                                 ids.data(), area, texts.data()) == 0;
      }
      auto enter = [&](const SUM_Baseline& b, const SUM_BaselineDependencyList& records) {
        for (unsigned r = 0; r < records.length(); r++) {
          SUM_Baseline m;
          if (records[r].dependency(m, 1) != SUM_BaselineDependency::RESOLVED) {
            imsg_print(IMSG_WARNING, cat(), SUM_BL_MSG_MEMBER_GONE, records[r].any_name());
            continue;
          }
          SUM_BaselineList* deps = tables[i]->lookup(m);
          if (!deps) {
            tables[i]->enter(m, SUM_BaselineList());
            deps = tables[i]->lookup(m);
          }
          deps->append(b);
        }
      };
      if (!read) {
        for (const SUM_Baseline& b : batch) {
          SUM_BaselineDependencyList records;
          if (int st = b.dependencies(records)) return failed(t, __LINE__, st);
          enter(b, records);
        }
        batch.clear();
        return 0;
      }
      // With the texts read, taking the records prints nothing: the whole
      // batch's are taken first, their members looked up together, then
      // entered in order.  A failure still enters the baselines before it.
      std::vector<SUM_BaselineDependencyList> lists(batch.size());
      size_t taken = 0;
      int st = 0;
      for (; taken < batch.size(); taken++) {
        const SUM_Baseline& b = batch[taken];
        if (record_cache().lookup(b, lists[taken]))
          st = b.dependencies(lists[taken]);
        else
          st = records_of_text(b, SUM_String(texts[taken] ? texts[taken] : ""), lists[taken]);
        if (st) break;
      }
      std::vector<const SUM_BaselineDependency*> all;
      for (size_t k = 0; k < taken; k++)
        for (unsigned r = 0; r < lists[k].length(); r++) all.push_back(&lists[k][r]);
      resolver.resolve(all);
      for (size_t k = 0; k < taken; k++) enter(batch[k], lists[k]);
      if (st) return failed(t, __LINE__, st);
      batch.clear();
      return 0;
    };
    ids.resize(kTextBatch);
    // With first-class baselines, the listing, the texts and the OIDs come
    // in one walk of the baselines.  Should a step of it fail, the rest is
    // listed and read as below, from after the last baseline it gave.  The
    // members the walk has listed (a composite's are made before it, so
    // nearly all) are matched by OID without a search of the OID index.
    uint32_t walked = 0;
    if (fc) {
      SUM_VobCursor cursor(pvobs[i]);
      std::vector<uint32_t> got(kTextBatch);
      std::vector<tbs_oid_t> oids(kTextBatch);
      std::vector<char*> given(kTextBatch);
      bool done = false;
      while (!done) {
        SUM_StgArea area;
        int n = 0;
        if (vob_wkf_baselines_next_text_oids(pvobs[i].handle(), &cursor.handle(), kTextBatch,
                                             got.data(), oids.data(), area, given.data(), &n) != 0)
          break;
        if (n == 0) {
          done = true;
          break;
        }
        for (int k = 0; k < n; k++) {
          batch.push_back(SUM_Baseline(pvobs[i], got[k]));
          resolver.know(oids[static_cast<size_t>(k)], got[k]);
        }
        walked = got[static_cast<size_t>(n - 1)];
        if (int st = walk(given.data())) return st;
      }
      if (done) continue;
    }
    BaselinesInVobIter it(pvobs[i]);
    for (it.first(); !it.is_done(); it.next()) {
      if (walked && it.current_item().dbid() <= walked) continue;
      batch.push_back(it.current_item());
      if (batch.size() == static_cast<size_t>(kTextBatch))
        if (int st = walk(nullptr)) return st;
    }
    if (int st = walk(nullptr)) return st;
    if (it.status()) return failed(t, __LINE__, it.status());
  }
  return 0;
}

int SUM_Baseline::reverse_dependency_lookup(int n, int depth,
                                            SUM_HashTab<SUM_Baseline, SUM_BaselineList>** tables,
                                            int print_header, int recursive, int& found) const {
  SUM_HashTab<SUM_Baseline, int> visited(32);
  return reverse_lookup_walk(n, depth, tables, print_header, recursive, found, visited);
}

// The walk keeps the baselines on its way down: damaged metadata can make
// a cycle, which then stops at the baseline that repeats.
int SUM_Baseline::reverse_lookup_walk(int n, int depth,
                                      SUM_HashTab<SUM_Baseline, SUM_BaselineList>** tables,
                                      int print_header, int recursive, int& found,
                                      SUM_HashTab<SUM_Baseline, int>& visited) const {
  SUM_Trace t("SUM_Baseline::reverse_dependency_lookup");
  found = 0;
  if (!tables || depth < 0) return SUM_LOG_INT_ERROR();
  visited.enter(*this, 1);
  SUM_String indent;
  for (int i = 0; i < depth; i++) indent += "  ";
  for (int i = 0; i < n; i++) {
    const SUM_BaselineList* deps = tables[i]->lookup(*this);
    if (!deps) continue;
    found = 1;
    if (print_header && depth == 1) {
      SUM_String name;
      this->name(name);
      imsg_print(IMSG_OUTPUT, cat(), SUM_BL_MSG_REVDEP_HEADER, static_cast<const char*>(name));
    }
    SUM_BaselineList list = *deps;  // the walk below may grow the table
    for (unsigned j = 0; j < list.length(); j++) {
      const SUM_Baseline& d = list[j];
      SUM_String comp_sel, bl_sel;
      SUM_Timeline tl;
      SUM_VobObject comp;
      if (d.timeline(tl) || tl.component_object(comp) || comp.selector(1, comp_sel))
        comp_sel = imsg_get_text(cat(), SUM_BL_MSG_NO_COMPONENT);
      if (d.selector(1, bl_sel)) bl_sel = imsg_get_text(cat(), SUM_BL_MSG_NO_BASELINE);
      imsg_print(IMSG_OUTPUT, cat(), SUM_BL_MSG_REVDEP_LINE, static_cast<const char*>(indent),
                 static_cast<const char*>(bl_sel), static_cast<const char*>(comp_sel));
      if (recursive && !visited.lookup(d)) {
        int sub = 0;
        int st = d.reverse_lookup_walk(n, depth + 1, tables, print_header, recursive, sub, visited);
        if (st) return failed(t, __LINE__, st);
      }
    }
  }
  visited.remove(*this);
  return 0;
}

int SUM_Baseline::reverse_dependency_list(int recursive, SUM_BaselineList& list) const {
  SUM_Trace t("SUM_Baseline::reverse_dependency_list");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int st = build_set(g_list_set, *this, 1);
  if (st) return failed(t, __LINE__, st);
  SUM_HashTab<SUM_Baseline, int> visited(32);
  st = reverse_list_walk(recursive, list, visited);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Baseline::reverse_list_walk(int recursive, SUM_BaselineList& list,
                                    SUM_HashTab<SUM_Baseline, int>& visited) const {
  visited.enter(*this, 1);
  for (int i = 0; i < g_list_set.count; i++) {
    const SUM_BaselineList* deps = g_list_set.tables[i]->lookup(*this);
    if (!deps) continue;
    SUM_BaselineList copy = *deps;
    for (unsigned j = 0; j < copy.length(); j++) {
      list.append(copy[j]);
      if (recursive && !visited.lookup(copy[j])) {
        int st = copy[j].reverse_list_walk(1, list, visited);
        if (st) return st;
      }
    }
  }
  visited.remove(*this);
  return 0;
}

int SUM_Baseline::reverse_dependency_print(int recursive, int depth) const {
  SUM_Trace t("SUM_Baseline::reverse_dependency_print");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int st = build_set(g_print_set, *this, 0);
  if (st) return failed(t, __LINE__, st);
  int found = 0;
  SUM_Baseline copy = *this;
  st = copy.reverse_dependency_lookup(g_print_set.count, depth, g_print_set.tables, 0, recursive,
                                      found);
  return st ? failed(t, __LINE__, st) : 0;
}

// ---- iterators ----

BaselinesInVobIter::BaselinesInVobIter(const SUM_Vob& vob)
    : m_vob(vob),
      m_cursor(vob),
      m_mtype(vob.supports_fc_objs() ? SUM_MT_BASELINE : SUM_MT_CHECKPOINT) {}

void BaselinesInVobIter::next_chunk() {
  do {
    m_count = 0;
    m_status = vob_ob_next_objs(m_vob.handle(), m_mtype, &m_cursor.handle(), 32, m_ids, &m_count);
  } while (m_status == 0 && !m_cursor.is_null() && m_count == 0);
  m_index = 0;
}

void BaselinesInVobIter::first() {
  m_cursor.reset();
  m_status = 0;
  next_chunk();
}

void BaselinesInVobIter::next() {
  if (++m_index >= m_count) next_chunk();
}

int BaselinesInVobIter::is_done() const {
  return (m_status != 0 || (m_cursor.is_null() && m_index >= m_count)) ? 1 : 0;
}

SUM_Baseline& BaselinesInVobIter::current_item() {
  m_current = SUM_Baseline(m_vob, m_index < m_count ? m_ids[m_index] : 0);
  return m_current;
}

DependencyIter::DependencyIter(const SUM_BaselineDependencyList& records, int status)
    : m_records(new SUM_BaselineDependencyList(records)), m_status(status) {}

DependencyIter::~DependencyIter() = default;

int DependencyIter::is_done() const {
  return m_index >= m_records->length() ? 1 : 0;
}

SUM_Baseline& DependencyIter::current_item() {
  m_current = SUM_Baseline();
  if (m_index < m_records->length()) (*m_records)[m_index].dependency(m_current, 0);
  return m_current;
}
