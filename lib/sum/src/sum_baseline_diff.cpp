// sum_baseline_diff.cpp - BaselineDiff: comparisons of baseline references,
// streams and lists of them, through the repository library's walk of the
// two histories; merging of per-component records; the versions and
// elements behind a list of differences.
#include "sum/sum_baseline_diff.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ks/imsg.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_cache.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_version.h"
#include "sum/sum_virtual_baseline.h"
#include "sum_cset_component.h"
#include "sum_int_error.h"
#include "sum_listing_pages.h"
#include "vob/vob_obj_ahead.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

enum {
  MSG_DIFFERENT_COMPONENTS = 14,
  MSG_BASELINES_DIFFERENT_ORIGIN = 43,
  MSG_BASELINE_STREAM_DIFFERENT_ORIGIN = 44,
  MSG_STREAMS_DIFFERENT_ORIGIN = 45,
  MSG_INCOMPLETE = 68
};

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

// One side as the repository library takes it; the pairs live here.
struct Side {
  vob_diffchkpnt_side_t s{nullptr, 0, 0, -1, nullptr, nullptr, 0};
  std::vector<vob_diffchkpnt_pair_t> pairs;
};

void fill_pairs(const SUM_ActivityList& acts, Side& d) {
  SUM_Trace t("BaselineDiff::fill_pairs");
  for (unsigned i = 0; i < acts.length(); i++) {
    unsigned count = 0;
    int st = acts[i].mod_count(count);
    if (st == SUM_NOT_FOUND) st = acts[i].current_mod_count(count);
    if (st) {
      // The library gets the pairs read so far.
      sum_trace_failure(t, __LINE__, st);
      break;
    }
    d.s.act_vob = acts[i].vob().handle();
    d.pairs.push_back({acts[i].dbid(), count});
  }
  d.s.pairs = d.pairs.data();
  d.s.npairs = static_cast<int>(d.pairs.size());
}

int describe(const SUM_BaselineVR& ref, int use_own, Side& d) {
  SUM_Trace t("BaselineDiff::describe");
  int st = 0;
  SUM_ActivityList acts;
  if (ref.is_virtual()) {
    SUM_Stream stream;
    SUM_Component comp;
    SUM_Timeline tl;
    st = ref.virtual_bl().stream(stream);
    if (st == 0) st = ref.virtual_bl().component(comp);
    if (st == 0) st = stream.component_timeline(comp, tl);
    if (st == 0) {
      d.s.baseline = VOB_DIFFCHKPNT_LATEST;
    } else if (st == SUM_NOT_FOUND) {
      SUM_Baseline fdn;
      st = stream.foundation_baseline(comp, fdn);
      if (st == 0) st = fdn.timeline(tl);
      d.s.baseline = static_cast<int32_t>(fdn.dbid());
    }
    if (st) return failed(t, __LINE__, st);
    d.s.tl_vob = tl.vob().handle();
    d.s.timeline = tl.dbid();
    if (use_own) {
      st = ref.change_sets(acts);
    } else if (d.s.baseline == VOB_DIFFCHKPNT_LATEST) {
      SUM_Baseline latest;
      st = stream.latest_or_foundation_baseline(comp, latest);
      if (st == 0) st = latest.change_sets(acts);
    }
    if (st) return failed(t, __LINE__, st);
  } else if (ref.is_real()) {
    SUM_Timeline tl;
    st = ref.real_bl().timeline(tl);
    if (st) return failed(t, __LINE__, st);
    d.s.tl_vob = tl.vob().handle();
    d.s.timeline = tl.dbid();
    d.s.baseline = static_cast<int32_t>(ref.real_bl().dbid());
  } else if (ref.is_historical_virtual()) {
    // A point in history has no change sets of its own to offer.
    if (use_own) return failed(t, __LINE__, SUM_INT_ERROR);
    const SUM_Timeline& tl = ref.historical_virtual_bl().timeline();
    d.s.tl_vob = tl.vob().handle();
    d.s.timeline = tl.dbid();
    d.s.baseline = VOB_DIFFCHKPNT_LATEST;
    d.s.tl_offset = ref.historical_virtual_bl().tl_index();
    SUM_Baseline latest;
    st = tl.latest_baseline(latest);
    if (st == 0) st = latest.change_sets(acts);
    if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  }
  fill_pairs(acts, d);
  return 0;
}

const char* stream_name(const SUM_BaselineVR& ref, SUM_String& keep) {
  SUM_Stream s;
  if (ref.stream(s)) return "???";
  keep = s.any_name();
  return keep;
}

// Starts the library's comparison and ends it on every path.
struct Walk {
  vob_diffchkpnt_t* d = nullptr;
  ~Walk() { end(); }
  void end() {
    if (d) vob_diffchkpnt_termdiff(d);
    d = nullptr;
  }
};

// A comparison of two real baselines, by its arguments.
struct PairKey {
  vob_vob_h_t_struct *h1, *h2;
  uint32_t b1, b2;
  int flags;
};

}  // namespace

template <>
struct SUM_HashKey<PairKey> {
  static uint32_t hash(const PairKey& k) {
    return (k.b1 * 31u + k.b2) ^ static_cast<uint32_t>(k.flags) ^
           SUM_HashKey<vob_vob_h_t_struct*>::hash(k.h1);
  }
  static int equal(const PairKey& a, const PairKey& b) {
    return a.h1 == b.h1 && a.h2 == b.h2 && a.b1 == b.b1 && a.b2 == b.b2 && a.flags == b.flags;
  }
};

namespace {

// A pair's differences as the library gave them, with the component's
// repository family and root directory that every part names.
struct PairAnswer {
  struct Rec {
    vob_vob_h_t_struct* h;
    uint32_t act, n1, n2;
    vob_diffchkpnt_kind_t kind;
  };
  std::vector<Rec> recs;
  SUM_Oid family, root;
};

// What a real baseline records never changes, so the differences of a
// pair hold while a caching scope lives.  Kept compact and shared: a copy
// of the records themselves would copy each one's part list.
SUM_Cache<PairKey, std::shared_ptr<const PairAnswer>>& pair_cache() {
  static auto* cache =
      new SUM_Cache<PairKey, std::shared_ptr<const PairAnswer>>("Baseline_pair_diffs", 0);
  return *cache;
}

// Sets exists[i] for the records not yet known to exist, 64 to a read
// of one repository at a time, in the records' order; a read's failure is
// that of the first record it stops at, as when each was asked alone.
int activities_exist(const std::vector<PairAnswer::Rec>& recs, std::vector<int>& exists) {
  constexpr size_t kAsk = 64;
  uint32_t ask[kAsk];
  int found[kAsk];
  size_t at[kAsk];
  for (size_t i = 0; i < recs.size();) {
    vob_vob_h_t_struct* h = nullptr;
    size_t m = 0;
    for (; i < recs.size() && m < kAsk; i++) {
      if (exists[i]) continue;
      if (h && recs[i].h != h) break;
      h = recs[i].h;
      ask[m] = recs[i].act;
      at[m++] = i;
    }
    if (m == 0) break;
    const int st = vob_objs_exist(h, static_cast<int>(m), ask, found);
    if (st) return st;
    for (size_t k = 0; k < m; k++) exists[at[k]] = found[k];
  }
  return 0;
}

}  // namespace

template <class Answer>
void BaselineDiff::append_answer(const Answer& a, BaselineDiffList& out) {
  // An empty list takes all the records at its final capacity (the one its
  // doubling would reach) rather than moving them on each doubling.
  const unsigned base = out.length();
  const auto n = static_cast<unsigned>(a.recs.size());
  if (base == 0 && n > 0) out = BaselineDiffList(n);
  // Records with the same counts share one part list: the family and root
  // are the answer's own.
  std::unordered_map<uint64_t, std::shared_ptr<BlCompDiffList>> lists;
  for (unsigned i = 0; i < n; i++) {
    const auto& r = a.recs[i];
    BaselineDiff& d = base == 0 ? out[i] : out.append_slot();
    d = BaselineDiff(SUM_Activity(SUM_Vob(r.h), r.act), r.kind, r.n1, r.n2);
    std::shared_ptr<BlCompDiffList>& parts = lists[(static_cast<uint64_t>(r.n1) << 32) | r.n2];
    if (!parts) {
      auto made = std::make_shared<BlCompDiffList>();
      BlCompDiff& part = made->append_slot();
      part.m_first_count = static_cast<int32_t>(r.n1);
      part.m_second_count = static_cast<int32_t>(r.n2);
      part.m_vob_family_oid = a.family;
      part.m_elem_oid = a.root;
      parts = std::move(made);
    }
    d.m_parts = parts;
  }
}

BlCompDiffList& BaselineDiff::own_parts() {
  if (!m_parts)
    m_parts = std::make_shared<BlCompDiffList>();
  else if (m_parts.use_count() > 1)
    m_parts = std::make_shared<BlCompDiffList>(*m_parts);
  return *m_parts;
}

const BlCompDiffList& BaselineDiff::no_parts() {
  static const BlCompDiffList none;
  return none;
}

int BaselineDiff::compare(const SUM_BaselineVR& first, const SUM_BaselineVR& second, int no_merge,
                          int first_only, int warn_only, BaselineDiffList& out) {
  SUM_Trace t("BaselineDiff::compare");
  SUM_CacheControl caching;
  out.clear();
  if (first.is_null() && second.is_null()) return SUM_LOG_INT_ERROR();
  const bool both_real = first.is_real() && second.is_real();
  PairKey key{};
  if (both_real) {
    key = {first.real_bl().vob().handle(), second.real_bl().vob().handle(), first.real_bl().dbid(),
           second.real_bl().dbid(), (no_merge ? 1 : 0) | (first_only ? 2 : 0)};
    std::shared_ptr<const PairAnswer> kept;
    if (pair_cache().lookup(key, kept) && kept) {
      append_answer(*kept, out);
      return 0;
    }
  }
  SUM_Component c1, c2;
  int st = 0;
  if (!first.is_null() && (st = first.component(c1)) != 0) return failed(t, __LINE__, st);
  if (!second.is_null() && (st = second.component(c2)) != 0) return failed(t, __LINE__, st);
  if (!first.is_null() && !second.is_null() && c1 != c2) {
    imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), MSG_DIFFERENT_COMPONENTS);
    return failed(t, __LINE__, SUM_FAILED);
  }
  SUM_Component comp = first.is_null() ? c2 : c1;
  int has_crde = 0;
  if ((st = comp.has_crde(has_crde)) != 0) return failed(t, __LINE__, st);
  if (!has_crde) return 0;
  Side s1, s2;
  if ((st = describe(first, 1, s1)) != 0) return failed(t, __LINE__, st);
  if ((st = describe(second, first_only ? 0 : 1, s2)) != 0) return failed(t, __LINE__, st);
  Walk w;
  st = vob_diffchkpnt_diff(&s1.s, &s2.s, no_merge, &w.d);
  if (st) return failed(t, __LINE__, st);
  int incomplete = 0;
  if ((st = vob_diffchkpnt_is_incomplete(w.d, &incomplete)) != 0) return failed(t, __LINE__, st);
  if (incomplete) {
    imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), MSG_INCOMPLETE);
    return failed(t, __LINE__, SUM_FAILED);
  }
  if (!first.is_null() && !second.is_null()) {
    SUM_Timeline main;
    int32_t i1 = -1, i2 = -1;
    st = comp.main_timeline(main);
    if (st == 0)
      st = vob_diffchkpnt_timeline_indices(w.d, main.vob().handle(), main.dbid(), &i1, &i2);
    if (st) return failed(t, __LINE__, st);
    if (i1 != i2) {
      int kind = warn_only ? IMSG_WARNING : IMSG_ERROR;
      const imsg_catalog_t* cat = _sum_baseline_sum_msg_table_adr();
      SUM_String n1, n2;
      if (first.is_real() && second.is_real()) {
        n1 = first.real_bl().any_name();
        n2 = second.real_bl().any_name();
        imsg_print(kind, cat, MSG_BASELINES_DIFFERENT_ORIGIN, static_cast<const char*>(n1),
                   static_cast<const char*>(n2));
      } else if (first.is_real() || second.is_real()) {
        const SUM_BaselineVR& real = first.is_real() ? first : second;
        const SUM_BaselineVR& other = first.is_real() ? second : first;
        n1 = real.real_bl().any_name();
        imsg_print(kind, cat, MSG_BASELINE_STREAM_DIFFERENT_ORIGIN, static_cast<const char*>(n1),
                   stream_name(other, n2));
      } else {
        SUM_String k1;
        const char* a = stream_name(first, k1);
        imsg_print(kind, cat, MSG_STREAMS_DIFFERENT_ORIGIN, a, stream_name(second, n2));
      }
      return warn_only ? 0 : failed(t, __LINE__, SUM_FAILED);
    }
  }
  auto answer = std::make_shared<PairAnswer>();
  SUM_Element root;
  tbs_oid_s root_oid;
  st = comp.crde(root);
  if (st == 0) st = root.oid(root_oid);
  if (st == 0) st = comp.crde_vob_family_oid(answer->family);
  if (st) return failed(t, __LINE__, st);
  answer->root = SUM_Oid(root_oid);
  // Whether each record's activity still exists: known when its change set
  // was read, else read together once the walk ends (0: removed since).
  std::vector<int> exists;
  for (;;) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t act = 0, n1 = 0, n2 = 0;
    vob_diffchkpnt_kind_t kind = 0;
    st = vob_diffchkpnt_next_diff(w.d, first_only, &h, &act, &kind, &n1, &n2);
    if (st) break;
    if (kind == 0 || act == 0) continue;
    exists.push_back(sum_cset_read_found(h, act) ? 1 : 0);
    answer->recs.push_back({h, act, n1, n2, kind});
  }
  // The walk and the sides' pairs have given all they hold: they go before
  // the records are made, which take as much room again.
  w.end();
  std::vector<vob_diffchkpnt_pair_t>().swap(s1.pairs);
  std::vector<vob_diffchkpnt_pair_t>().swap(s2.pairs);
  // A failed existence read comes first: it was met before the walk failed.
  if (int rd = activities_exist(answer->recs, exists); rd != 0) return failed(t, __LINE__, rd);
  if (st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  size_t kept = 0;
  for (size_t i = 0; i < answer->recs.size(); i++)
    if (exists[i]) answer->recs[kept++] = answer->recs[i];
  answer->recs.resize(kept);
  append_answer(*answer, out);
  if (both_real) pair_cache().enter(key, std::move(answer));
  return 0;
}

int BaselineDiff::compare(const SUM_BaselineVR& first, const SUM_BaselineVR& second, int no_merge,
                          int first_only, BaselineDiffList& out) {
  return compare(first, second, no_merge, first_only, 0, out);
}

int BaselineDiff::compare(const SUM_BaselineVR& ref, const SUM_Stream& stream, int no_merge,
                          int first_only, BaselineDiffList& out) {
  SUM_Trace t("BaselineDiff::compare(ref, stream)");
  out.clear();
  if (stream.is_null() || ref.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Component comp;
  SUM_VirtualConfig cfg;
  int cancelled = 0;
  int st = ref.component(comp);
  if (st == 0) st = SUM_VirtualConfig::construct(stream, SUM_ProgressCB(), cfg, cancelled);
  if (st) return failed(t, __LINE__, st);
  SUM_VirtualBaseline v;
  st = cfg.virtual_baseline(comp, v);
  if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  SUM_BaselineVR other = st == 0 ? SUM_BaselineVR(v) : SUM_BaselineVR();
  st = compare(ref, other, no_merge, first_only, out);
  return st ? failed(t, __LINE__, st) : 0;
}

int BaselineDiff::compare(const SUM_Stream& stream, const SUM_BaselineVR& ref, int no_merge,
                          int first_only, BaselineDiffList& out) {
  SUM_Trace t("BaselineDiff::compare(stream, ref)");
  out.clear();
  if (stream.is_null() || ref.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Component comp;
  SUM_VirtualConfig cfg;
  int cancelled = 0;
  int st = ref.component(comp);
  if (st == 0) st = SUM_VirtualConfig::construct(stream, SUM_ProgressCB(), cfg, cancelled);
  if (st) return failed(t, __LINE__, st);
  SUM_VirtualBaseline v;
  st = cfg.virtual_baseline(comp, v);
  if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  SUM_BaselineVR other = st == 0 ? SUM_BaselineVR(v) : SUM_BaselineVR();
  st = compare(other, ref, no_merge, first_only, out);
  return st ? failed(t, __LINE__, st) : 0;
}

int BaselineDiff::stream_to_list(const SUM_Stream& stream, const SUM_ProgressCB& progress,
                                 SUM_BaselineVRList& list, int& cancelled) {
  SUM_Trace t("BaselineDiff::stream_to_list");
  list.clear();
  SUM_VirtualConfig cfg;
  int st = SUM_VirtualConfig::construct(stream, progress, cfg, cancelled);
  if (st) return failed(t, __LINE__, st);
  if (cancelled) return 0;
  SUM_VirtualBaselineList vbls;
  if ((st = cfg.virtual_baselines(vbls)) != 0) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < vbls.length(); i++) list.append(SUM_BaselineVR(vbls[i]));
  return 0;
}

int BaselineDiff::compare(const SUM_BaselineVRList& first, const SUM_BaselineVRList& second,
                          int no_merge, int first_only, SUM_ProgressCB progress,
                          SUM_BaselineVRList& differing, BaselineDiffList& out, int& cancelled) {
  SUM_Trace t("BaselineDiff::compare(lists)");
  SUM_CacheControl caching;
  out.clear();
  cancelled = 0;
  // Many components' histories are read: keep their index pages between
  // the components' reads.
  SUM_ListingPages pages;
  // Each component's reference in the second list (its first), found once:
  // looking each up by walking the list made long lists quadratic.
  using CompKey = std::pair<vob_vob_h_t_struct*, unsigned>;
  struct CompHash {
    size_t operator()(const CompKey& k) const {
      return std::hash<const void*>()(k.first) * 31u + k.second;
    }
  };
  auto comp_key = [](const SUM_Component& c) { return CompKey(c.vob().handle(), c.dbid()); };
  std::unordered_map<CompKey, unsigned, CompHash> in_second;
  std::vector<SUM_Component> second_comps;
  auto index_second = [&]() {
    for (unsigned j = static_cast<unsigned>(second_comps.size()); j < second.length(); j++) {
      SUM_Component cj;
      int st = second[j].component(cj);
      if (st) return st;
      in_second.emplace(comp_key(cj), j);
      second_comps.push_back(cj);
    }
    return 0;
  };
  std::unordered_map<CompKey, int, CompHash> seen;
  BaselineDiffMerge merge(out);
  int n1 = static_cast<int>(first.length()), n2 = static_cast<int>(second.length());
  for (int g = 1; g <= n1; g++) {
    if (progress.invoke(SUM_ProgressCB::COMPARING_BASELINE, g, n1)) {
      cancelled = 1;
      return 0;
    }
    const SUM_BaselineVR& a = first[static_cast<unsigned>(g - 1)];
    SUM_Component c;
    int st = a.component(c);
    if (st == 0) st = index_second();
    if (st) return failed(t, __LINE__, st);
    seen.emplace(comp_key(c), 1);
    auto match = in_second.find(comp_key(c));
    SUM_BaselineVR b = match == in_second.end() ? SUM_BaselineVR() : second[match->second];
    BaselineDiffList part;
    if ((st = compare(a, b, no_merge, first_only, part)) != 0) return failed(t, __LINE__, st);
    if (!part.is_empty()) differing.append(a);
    merge.add(std::move(part));
  }
  if (first_only) return 0;
  for (int h = 1; h <= n2; h++) {
    if (progress.invoke(SUM_ProgressCB::COMPARING_BASELINE, h, n2)) {
      cancelled = 1;
      return 0;
    }
    const SUM_BaselineVR& b = second[static_cast<unsigned>(h - 1)];
    if (int st = index_second()) return failed(t, __LINE__, st);
    if (seen.count(comp_key(second_comps[static_cast<size_t>(h - 1)]))) continue;
    BaselineDiffList part;
    int st = compare(SUM_BaselineVR(), b, no_merge, first_only, part);
    if (st) return failed(t, __LINE__, st);
    merge.add(std::move(part));
  }
  return 0;
}

int BaselineDiff::compare(const SUM_BaselineVRList& list, const SUM_Stream& stream, int no_merge,
                          int first_only, SUM_ProgressCB progress, SUM_BaselineVRList& differing,
                          BaselineDiffList& out, int& cancelled) {
  SUM_Trace t("BaselineDiff::compare(list, stream)");
  out.clear();
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_BaselineVRList second;
  int st = stream_to_list(stream, progress, second, cancelled);
  if (st) return failed(t, __LINE__, st);
  if (cancelled) return 0;
  st = compare(list, second, no_merge, first_only, progress, differing, out, cancelled);
  return st ? failed(t, __LINE__, st) : 0;
}

int BaselineDiff::compare(const SUM_BaselineVRList& first, const SUM_BaselineVRList& second,
                          int no_merge, int first_only, SUM_BaselineVRList& differing,
                          BaselineDiffList& out) {
  int cancelled = 0;
  return compare(first, second, no_merge, first_only, SUM_ProgressCB(), differing, out, cancelled);
}

int BaselineDiff::compare(const SUM_Stream& stream, const SUM_BaselineVRList& list, int no_merge,
                          int first_only, SUM_BaselineVRList& differing, BaselineDiffList& out) {
  SUM_Trace t("BaselineDiff::compare(stream, list)");
  out.clear();
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_BaselineVRList first;
  int cancelled = 0;
  int st = stream_to_list(stream, SUM_ProgressCB(), first, cancelled);
  if (st == 0) st = compare(first, list, no_merge, first_only, differing, out);
  return st ? failed(t, __LINE__, st) : 0;
}

int BaselineDiff::compare(const SUM_Stream& first, const SUM_Stream& second, int no_merge,
                          int first_only, BaselineDiffList& out) {
  SUM_Trace t("BaselineDiff::compare(streams)");
  out.clear();
  if (first.is_null() && second.is_null()) return SUM_LOG_INT_ERROR();
  SUM_ProgressCB progress;
  SUM_BaselineVRList l1, l2, differing;
  int cancelled = 0;
  int st = stream_to_list(first, progress, l1, cancelled);
  if (st == 0) st = stream_to_list(second, progress, l2, cancelled);
  if (st == 0) st = compare(l1, l2, no_merge, first_only, differing, out);
  return st ? failed(t, __LINE__, st) : 0;
}

namespace {

size_t merge_slot(const SUM_Activity& a, size_t slots) {
  const size_t h = std::hash<const void*>()(a.vob().handle()) * 31u + a.dbid();
  return ((h * 0x9e3779b97f4a7c15ull) >> 20) & (slots - 1);
}

bool same_activity(const SUM_Activity& a, const SUM_Activity& b) {
  return a.dbid() == b.dbid() && a.vob().handle() == b.vob().handle();
}

}  // namespace

BaselineDiffMerge::BaselineDiffMerge(BaselineDiffList& target) : m_target(target) {
  size_t slots = 64;
  while (4 * size_t{target.length()} > 3 * slots) slots *= 2;
  if (target.length()) grow(target, slots);
  for (unsigned i = 0; i < target.length(); i++) {
    bool fresh = false;
    enter(target, target[i].m_activity, i, fresh);
  }
}

unsigned BaselineDiffMerge::enter(const BaselineDiffList& list, const SUM_Activity& a, unsigned e,
                                  bool& fresh) {
  if (4 * (m_used + 1) > 3 * m_slots.size()) grow(list, m_slots.empty() ? 64 : 2 * m_slots.size());
  for (size_t i = merge_slot(a, m_slots.size());; i = (i + 1) & (m_slots.size() - 1)) {
    const unsigned s = m_slots[i];
    fresh = s == 0;
    if (fresh) {
      m_slots[i] = e + 1;
      m_used++;
      return e;
    }
    if (same_activity(list[s - 1].m_activity, a)) return s - 1;
  }
}

void BaselineDiffMerge::grow(const BaselineDiffList& list, size_t slots) {
  std::vector<unsigned> old(slots, 0);
  old.swap(m_slots);
  for (unsigned s : old) {
    if (!s) continue;
    size_t i = merge_slot(list[s - 1].m_activity, slots);
    while (m_slots[i]) i = (i + 1) & (slots - 1);
    m_slots[i] = s;
  }
}

template <class D>
void BaselineDiffMerge::fold(D&& s) {
  auto as_count = [](uint32_t c) { return c == BaselineDiff::ABSENT ? 0u : c; };
  bool fresh = false;
  const unsigned at = enter(m_target, s.m_activity, m_target.length(), fresh);
  if (fresh) {
    m_target.append_slot() = std::forward<D>(s);
    return;
  }
  BaselineDiff& d = m_target[at];
  if (s.parts().is_empty()) return;
  const BlCompDiff p = s.parts()[0];
  d.own_parts().append(p);
  uint32_t p1 = static_cast<uint32_t>(p.m_first_count);
  uint32_t p2 = static_cast<uint32_t>(p.m_second_count);
  if (as_count(p1) > as_count(d.m_first)) d.m_first = p1;
  if (as_count(p2) > as_count(d.m_second)) d.m_second = p2;
  uint32_t a = as_count(d.m_first), b = as_count(d.m_second);
  if (b < a)
    d.m_kind = d.m_second == BaselineDiff::ABSENT ? 1 : 3;
  else if (a == b)
    d.m_kind = 0;
  else
    d.m_kind = d.m_first == BaselineDiff::ABSENT ? 2 : 4;
}

void BaselineDiffMerge::add(const BaselineDiffList& source) {
  for (unsigned i = 0; i < source.length(); i++) fold(source[i]);
}

void BaselineDiffMerge::add(BaselineDiffList&& source) {
  // Into an empty target a source of distinct activities is taken whole:
  // folding it record by record would hold a second full-size list beside
  // it.  The table is the one the folds would have made (its slots name
  // the source's records, which become the target's in their order).
  if (m_target.is_empty() && m_used == 0) {
    unsigned i = 0;
    for (; i < source.length(); i++) {
      bool fresh = false;
      enter(source, source[i].m_activity, i, fresh);
      if (!fresh) break;
    }
    if (i == source.length()) {
      m_target = std::move(source);
      source.clear();
      return;
    }
    std::fill(m_slots.begin(), m_slots.end(), 0u);
    m_used = 0;
  }
  for (unsigned i = 0; i < source.length(); i++) fold(std::move(source[i]));
  source.clear();
}

void BaselineDiff::merge_lists(const BaselineDiffList& source, BaselineDiffList& target) {
  BaselineDiffMerge(target).add(source);
}

int sum_cset_versions_in_component(const SUM_Activity& activity, unsigned low, unsigned high,
                                   const SUM_Oid& vob_oid, const SUM_Oid& root_oid,
                                   SUM_VersionList& out) {
  SUM_Trace t("sum_cset_versions_in_component", 3);
  out.clear();
  // Entries are kept by their element's root directory: a filter on the
  // element itself would keep only versions of the root directory.
  SUM_VersionList all;
  int st = activity.change_set_in_range(low, high, SUM_Oid(), SUM_Oid(), all);
  if (st) return failed(t, __LINE__, st);
  if (vob_oid.is_null()) {
    out = all;
    return 0;
  }
  for (unsigned j = 0; j < all.length(); j++) {
    SUM_Oid oid;
    tbs_oid_s& raw = oid;
    vob_vob_h_t_struct* h = all[j].vob().handle();
    if ((st = vob_ob_get_vob_oid(h, &raw)) != 0) return failed(t, __LINE__, st);
    if (oid != vob_oid) continue;
    uint32_t ver = all[j].dbid(), elem = 0, crde = 0;
    if ((st = vob_ver_get_elems_crdes(h, 1, &ver, &elem, &crde)) != 0)
      return failed(t, __LINE__, st);
    if (!crde) continue;
    SUM_Oid root;
    tbs_oid_s& rraw = root;
    if ((st = SUM_Element(all[j].vob(), crde).oid(rraw)) != 0) return failed(t, __LINE__, st);
    if (root == root_oid)
      out.append(SUM_Version(all[j].vob(), ver, SUM_Element(all[j].vob(), elem)));
  }
  return 0;
}

int BaselineDiff::versions(SUM_VersionList& out) const {
  SUM_Trace t("BaselineDiff::versions");
  out.clear();
  const BlCompDiffList& parts = this->parts();
  for (unsigned i = 0; i < parts.length(); i++) {
    const BlCompDiff& p = parts[i];
    SUM_VersionList part;
    int st = sum_cset_versions_in_component(m_activity, p.low_count(), p.high_count(),
                                            p.m_vob_family_oid, p.m_elem_oid, part);
    if (st) return failed(t, __LINE__, st);
    for (unsigned j = 0; j < part.length(); j++) out.append(part[j]);
  }
  return 0;
}

int BaselineDiff::comps(SUM_ComponentList& out) const {
  SUM_Trace t("BaselineDiff::comps");
  out.clear();
  const BlCompDiffList& parts = this->parts();
  for (unsigned i = 0; i < parts.length(); i++) {
    SUM_Vob v;
    int st = SUM_Vob::construct_from_oid(parts[i].m_vob_family_oid, SUM_Vob::FAMILY, v);
    uint32_t root = 0;
    tbs_oid_t oid = parts[i].m_elem_oid;
    if (st == 0) st = vob_obj_oid_to_dbid(v.handle(), &oid, &root);
    SUM_Component c;
    if (st == 0) st = SUM_Component::construct_from_crde(SUM_Element(v, root), c, 0);
    if (st) return failed(t, __LINE__, st);
    out.append(c);
  }
  return 0;
}

int BaselineDiff::diffs_versions(const BaselineDiffList& diffs, std::vector<SUM_VersionList>& out) {
  SUM_Trace t("BaselineDiff::diffs_versions");
  out.assign(diffs.length(), SUM_VersionList());
  for (unsigned i = 0; i < diffs.length(); i++) {
    const int st = diffs[i].versions(out[i]);
    if (st) return failed(t, __LINE__, st);
  }
  return 0;
}

int BaselineDiff::diffs_to_elems(const BaselineDiffList& diffs, SUM_ElementList& out) {
  out.clear();
  std::vector<SUM_VersionList> read;
  const int st = diffs_versions(diffs, read);
  return st ? st : diffs_to_elems(read, out);
}

int BaselineDiff::diffs_to_elems(const std::vector<SUM_VersionList>& diff_versions,
                                 SUM_ElementList& out) {
  SUM_Trace t("BaselineDiff::diffs_to_elems");
  out.clear();
  int st = 0;
  for (const SUM_VersionList& vers : diff_versions) {
    for (unsigned j = 0; j < vers.length(); j++) {
      if (vers[j].is_null()) return failed(t, __LINE__, SUM_FAILED);
      SUM_Element e;
      if ((st = vers[j].element(e)) != 0) return failed(t, __LINE__, st);
      if (out.find(e) < 0) out.append(e);
    }
  }
  return 0;
}

int BaselineDiff::diffs_to_elems(const BaselineDiffList& diffs,
                                 SUM_HashTab<SUM_Element, int>& table, int& count) {
  SUM_Trace t("BaselineDiff::diffs_to_elems(table)");
  for (unsigned i = 0; i < diffs.length(); i++) {
    if (diffs[i].kind() != 1 && diffs[i].kind() != 3) continue;
    SUM_VersionList vers;
    int st = diffs[i].versions(vers);
    if (st) return failed(t, __LINE__, st);
    for (unsigned j = 0; j < vers.length(); j++) {
      if (vers[j].is_null()) return failed(t, __LINE__, SUM_FAILED);
      SUM_Element e;
      if ((st = vers[j].element(e)) != 0) return failed(t, __LINE__, st);
      if (table.enter(e, 1) == 0) count++;
    }
  }
  return 0;
}
