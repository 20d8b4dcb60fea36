// sum_baseline_label.cpp - labeling baselines: an unlabeled baseline gets an
// incremental version map built on its nearest labeled predecessor's map;
// an incrementally labeled one has its map promoted to a full one; lists of
// baselines are labeled in two passes with progress reports.
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_hyperlink.h"
#include "sum/sum_iter.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_vermap.h"
#include "sum/sum_version.h"
#include "sum/sum_virtual_baseline.h"
#include "sum_cset_component.h"
#include "sum_int_error.h"
#include "sum_listing_pages.h"
#include "sum_repo_ids.h"
#include "vob/vob_diffchkpnt.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"

namespace {

// The page cache of a labeling's promotion pass (its first pass keeps
// SUM_ListingPages' size: it labels versions in the order they come).
constexpr int kPromotionPages = 256;

// Change-set hyperlinks arriving at a version.
constexpr vob_wkobj_t kChangeSetLink = static_cast<vob_wkobj_t>(25);

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

void say(int kind, int msg, const SUM_NamedObject& object) {
  SUM_String n;
  object.name(n);
  imsg_print(kind, _sum_baseline_sum_msg_table_adr(), msg, static_cast<const char*>(n));
}

const char* name_or_none(const SUM_Baseline& b, SUM_String& keep) {
  if (b.is_null() || b.name(keep) != 0) return "<none>";
  return keep;
}

// The number of change sets that hold the version.
int change_set_count(const SUM_Version& v, int& count) {
  count = 0;
  SUM_HyperlinkIter* it = v.hyperlinks(kChangeSetLink, 0);
  if (!it) return SUM_LOG_INT_ERROR();
  for (it->first(); !it->is_done(); it->next()) count++;
  int st = it->status();
  delete it;
  return st;
}

int versions_of(const SUM_Baseline& b, SUM_VersionList& out) {
  BaselineDiffList diffs;
  int st = BaselineDiff::compare(SUM_BaselineVR(b), SUM_BaselineVR(), 1, 1, diffs);
  if (st == 0) st = BaselineDiff::diffs_to_vers(diffs, out);
  return st;
}

// The latest version of each element a baseline's differences hold, as
// BaselineDiff::diffs_to_vers picks them: in order of first appearance, a
// later version of an element on its branch taking the place of an earlier
// one.  Kept as ids, each difference's versions read and dropped in turn:
// a baseline of many thousands of versions holds a few words for each.
class LatestIds {
 public:
  struct Entry {
    vob_vob_h_t_struct* vob;
    uint32_t elem, ver, branch, number;
  };

  int add(const BaselineDiff& d) {
    SUM_VersionList vers;
    std::vector<SUM_CsetPlace> read_places;  // of vers, when every part's were read
    bool all_placed = true;
    for (unsigned i = 0; i < d.parts().length(); i++) {
      const BlCompDiff& p = d.parts()[i];
      SUM_VersionList part;
      std::vector<SUM_CsetPlace> pl;
      int st = sum_cset_versions_in_component_batched(d.change_set(), p.low_count(), p.high_count(),
                                                      p.m_vob_family_oid, p.m_elem_oid, part, &pl);
      if (st) return st;
      for (unsigned j = 0; j < part.length(); j++) vers.append(part[j]);
      all_placed = all_placed && pl.size() == part.length();
      if (all_placed) read_places.insert(read_places.end(), pl.begin(), pl.end());
    }
    const unsigned n = vers.length();
    for (unsigned j = 0; j < n; j++)
      if (vers[j].is_null()) return SUM_FAILED;
    // Each version's element, branch and number: read with the versions,
    // or else one request for the versions of each repository.
    std::vector<Entry> found(n);
    std::vector<char> done(n, 0);
    if (all_placed)
      for (unsigned j = 0; j < n; j++) {
        const SUM_CsetPlace& pl = read_places[j];
        found[j] = {vers[j].vob().handle(), vers[j].known_element(), vers[j].dbid(), pl.branch,
                    static_cast<uint32_t>(pl.number)};
        done[j] = 1;
      }
    for (unsigned j = 0; j < n; j++) {
      if (done[j]) continue;
      vob_vob_h_t_struct* h = vers[j].vob().handle();
      std::vector<unsigned> at;
      std::vector<uint32_t> ids;
      for (unsigned k = j; k < n; k++)
        if (!done[k] && vers[k].vob() == vers[j].vob()) {
          at.push_back(k);
          ids.push_back(vers[k].dbid());
          done[k] = 1;
        }
      std::vector<uint32_t> e(at.size()), b(at.size()), num(at.size());
      if (vob_ver_get_details(h, static_cast<int>(ids.size()), ids.data(), e.data(), b.data(),
                              num.data()))
        return 1;
      for (size_t k = 0; k < at.size(); k++) found[at[k]] = {h, e[k], ids[k], b[k], num[k]};
    }
    for (const Entry& fresh : found) {
      uint32_t& slot = find(fresh.vob, fresh.elem);
      if (slot) {
        Entry& had = m_entries[slot - 1];
        if (as_latest(fresh).is_later_than(as_latest(had))) had = fresh;
        continue;
      }
      m_entries.push_back(fresh);
      slot = static_cast<uint32_t>(m_entries.size());
      if (m_entries.size() * 2 > m_slots.size()) grow();
    }
    return 0;
  }
  const std::vector<Entry>& entries() const { return m_entries; }
  void release() {
    std::vector<Entry>().swap(m_entries);
    std::vector<uint32_t>().swap(m_slots);
  }
  static SUM_Version version(const Entry& e) {
    const SUM_Vob v(e.vob);
    return SUM_Version(v, e.ver, SUM_Element(v, e.elem));
  }

 private:
  static LatestVersion as_latest(const Entry& e) {
    const SUM_Vob v(e.vob);
    LatestVersion lv;
    lv.init(SUM_Version(v, e.ver), SUM_Element(v, e.elem), SUM_NamedObject(v, e.branch), e.number);
    return lv;
  }
  static size_t hash(vob_vob_h_t_struct* h, uint32_t elem) {
    return (static_cast<size_t>(elem) * 0x9E3779B97F4A7C15ull) ^ reinterpret_cast<uintptr_t>(h);
  }
  // The slot of the element: the entry's number from 1, or 0 where it
  // would go.
  uint32_t& find(vob_vob_h_t_struct* h, uint32_t elem) {
    if (m_slots.empty()) m_slots.assign(1024, 0);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash(h, elem) & mask;; i = (i + 1) & mask) {
      uint32_t& slot = m_slots[i];
      if (!slot) return slot;
      const Entry& e = m_entries[slot - 1];
      if (e.elem == elem && e.vob == h) return slot;
    }
  }
  void grow() {
    std::vector<uint32_t> old(m_slots.size() * 2, 0);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (uint32_t k : old) {
      if (!k) continue;
      const Entry& e = m_entries[k - 1];
      size_t i = hash(e.vob, e.elem) & mask;
      while (m_slots[i]) i = (i + 1) & mask;
      m_slots[i] = k;
    }
  }

  std::vector<Entry> m_entries;
  std::vector<uint32_t> m_slots;
};

// SUM_Vermap::create over the ids themselves, the table let go before the
// repository writes the map.
int create_map(const SUM_Vob& vob, const char* name, const SUM_Vermap& base, LatestIds& latest,
               int base_is_initial, const char* comment, SUM_Vermap& out) {
  SUM_Trace t("SUM_Vermap::create");
  if (vob.is_null() || !name || !*name) return SUM_LOG_INT_ERROR();
  if (!base_is_initial && !base.is_null() && base.vob() != vob) return SUM_LOG_INT_ERROR();
  std::vector<uint32_t> vers, elems;
  vers.reserve(latest.entries().size());
  elems.reserve(latest.entries().size());
  for (const LatestIds::Entry& e : latest.entries()) {
    // Versions of another repository cannot carry this map's label.
    if (e.vob != vob.handle()) return SUM_LOG_INT_ERROR();
    vers.push_back(e.ver);
    elems.push_back(e.elem);
  }
  latest.release();
  SUM_EventInfo event(comment, vob, VOB_OP_NONE);
  uint32_t made = 0;
  int st =
      vob_vermap_create_elems(vob.handle(), name, base_is_initial ? 0 : base.dbid(), vers.data(),
                              elems.data(), static_cast<int>(vers.size()), event, &made);
  if (st) return failed(t, __LINE__, st);
  out = SUM_Vermap(vob, made);
  return 0;
}

}  // namespace

struct SUM_CsetRootsScope::Known {
  struct Hash {
    size_t operator()(const std::pair<vob_vob_h_t_struct*, uint32_t>& k) const noexcept {
      return std::hash<const void*>()(k.first) * 1000003u ^ k.second;
    }
  };
  std::unordered_map<std::pair<vob_vob_h_t_struct*, uint32_t>, uint32_t, Hash> crdes;
  std::unordered_map<std::pair<vob_vob_h_t_struct*, uint32_t>, SUM_Oid, Hash> root_oids;
};

namespace {
thread_local SUM_CsetRootsScope::Known* g_roots_known = nullptr;
}  // namespace

SUM_CsetRootsScope::SUM_CsetRootsScope() : m_known(new Known), m_outer(g_roots_known) {
  g_roots_known = m_known;
}

SUM_CsetRootsScope::~SUM_CsetRootsScope() {
  g_roots_known = m_outer;
  delete m_known;
}

struct SUM_CsetReadScope::Known {
  using Key = std::pair<vob_vob_h_t_struct*, uint32_t>;
  struct Hash {
    size_t operator()(const Key& k) const noexcept {
      return std::hash<const void*>()(k.first) * 1000003u ^ k.second;
    }
  };
  // Room for the reads' entries, in blocks kept as long as the scope: a
  // closure reads thousands of change sets of a row or two, and a vector
  // each would cost more than the read.
  template <class T>
  class Room {
   public:
    // n entries, value-initialised.
    T* take(size_t n) {
      constexpr size_t kBlock = 256;
      if (n == 0) return nullptr;
      if (m_blocks.empty() || n > m_cap - m_used) {
        m_cap = std::max(n, kBlock);
        m_blocks.emplace_back(new T[m_cap]());
        m_used = 0;
      }
      T* s = m_blocks.back().get() + m_used;
      m_used += n;
      return s;
    }

   private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    size_t m_cap = 0, m_used = 0;
  };
  // The repositories the reads name; a row holds a number of 24 bits.
  using Repos = SUM_RepoIds<(1u << 24) - 1>;
  // A row of a change set as read (vob_wkf_cset_place_t), kept compact: its
  // version's repository as its number in repos (0: no version reached)
  // and, once rooted, its element's CRDE.
  struct Row {
    static constexpr uint32_t kPlaced = 1, kCheckedOut = 2, kRooted = 4;
    uint32_t count = 0;
    uint32_t ver = 0, elem = 0, branch = 0;
    int32_t number = 0;
    uint32_t crde = 0;
    uint32_t repo : 24 = 0;
    uint32_t flags : 8 = 0;
    bool placed() const { return flags & kPlaced; }
    bool rooted() const { return flags & kRooted; }
    int checked_out() const { return flags & kCheckedOut ? 1 : 0; }
  };
  // One activity's change set as read; ok false when the read failed (the
  // callers then ask as they would without a scope).
  struct Read {
    Row* rows = nullptr;
    uint32_t n = 0;
    uint32_t mod_count = 0;
    uint32_t dbid = 0;  // the activity, with its repository's number
    uint32_t repo : 24 = 0;
    uint32_t ok : 1 = 0;
    uint32_t fc : 1 = 0;
  };
  // The reads by activity: each in blocks that never move (a caller holds
  // one while it asks the repository), found through an open table of
  // their numbers; thousands of change sets are read by a closure.
  class Reads {
   public:
    Read* find(uint32_t repo, uint32_t dbid) const {
      if (m_slots.empty()) return nullptr;
      for (size_t i = start(repo, dbid);; i = (i + 1) & (m_slots.size() - 1)) {
        if (!m_slots[i]) return nullptr;
        Read& r = at(m_slots[i] - 1);
        if (r.repo == repo && r.dbid == dbid) return &r;
      }
    }
    // Each read, in the order they were made.
    template <class F>
    void each(F f) const {
      for (size_t i = 0; i < m_n; i++) f(at(i));
    }
    // The read of the activity, made (not ok) when fresh.
    Read& get(uint32_t repo, uint32_t dbid, bool& fresh) {
      fresh = false;
      if (Read* r = find(repo, dbid)) return *r;
      fresh = true;
      if (4 * (m_n + 1) > 3 * m_slots.size()) grow();
      if (m_n % kBlock == 0) m_blocks.emplace_back(new Read[kBlock]());
      Read& r = at(m_n);
      r.repo = repo;
      r.dbid = dbid;
      put(m_n++);
      return r;
    }

   private:
    static constexpr size_t kBlock = 256;
    Read& at(size_t i) const { return m_blocks[i / kBlock][i % kBlock]; }
    size_t start(uint32_t repo, uint32_t dbid) const {
      const uint64_t k = uint64_t{repo} << 32 | dbid;
      return ((k * 0x9e3779b97f4a7c15ull) >> 20) & (m_slots.size() - 1);
    }
    void put(size_t i) {
      const Read& r = at(i);
      size_t s = start(r.repo, r.dbid);
      while (m_slots[s]) s = (s + 1) & (m_slots.size() - 1);
      m_slots[s] = static_cast<uint32_t>(i + 1);
    }
    void grow() {
      m_slots.assign(m_slots.empty() ? 64 : 2 * m_slots.size(), 0);
      for (size_t i = 0; i < m_n; i++) put(i);
    }
    std::vector<std::unique_ptr<Read[]>> m_blocks;
    std::vector<uint32_t> m_slots;  // a read's index + 1, 0 free; at most three quarters full
    size_t m_n = 0;
  };
  Repos repos;
  Room<Row> row_room;
  Reads reads;
  // A component root as the partition names it: its OID and its
  // repository's family OID, and the component once found.
  struct Root {
    bool named = false;
    tbs_oid_t crde_oid, vob_oid;
    bool found = false;
    SUM_Component component;
  };
  std::unordered_map<Key, Root, Hash> roots;      // by the root's repository and dbid
  std::unordered_map<Key, uint32_t, Hash> crdes;  // by the element's repository and dbid
  // root's room, kept from read to read
  std::vector<char> root_done;
  std::vector<uint32_t> root_ask, root_got;
  // The rows of a range, kept from call to call: a closure asks for the
  // versions of every activity of its stream.
  std::vector<size_t> range_rows;
  // The roots a change set touches, each with the highest count recorded
  // below it; kept from call to call as range_rows.
  struct Group {
    Key key;
    Root* root;
    uint32_t count;
  };
  std::vector<Group> groups;

  // The read of the activity of repository h, null when none was made.
  const Read* found(vob_vob_h_t_struct* h, uint32_t dbid) const {
    const uint32_t repo = repos.find(h);
    return repo == Repos::kUnknown ? nullptr : reads.find(repo, dbid);
  }
  const Read not_read;  // of an activity whose repository cannot be numbered
  const Read& read(const SUM_Activity& a) {
    const uint32_t repo = repos.of(a.vob().handle());
    if (repo == Repos::kUnknown) return not_read;
    bool fresh = false;
    Read& r = reads.get(repo, a.dbid(), fresh);
    if (!fresh) return r;
    r.fc = a.vob().supports_fc_objs();
    SUM_StgArea area;
    vob_wkf_cset_place_t* rows = nullptr;
    int n = 0;
    uint32_t mods = 0;
    if (vob_wkf_activity_get_cset_places(a.vob().handle(), a.dbid(), r.fc ? 0 : 1, area, &rows, &n,
                                         &mods) == 0)
      keep(r, mods, rows, static_cast<size_t>(n));
    return r;
  }
  // The change sets of acts[from, to) not read yet, each repository's in
  // one read (vob_wkf_activities_get_cset_places), as read would read each;
  // one whose read fails is left for read to ask alone.
  void read_ahead(const SUM_ActivityList& acts, unsigned from, unsigned to) {
    std::vector<uint32_t> ids, sorted;
    for (unsigned i = from; i < to && i < acts.length();) {
      vob_vob_h_t_struct* h = acts[i].vob().handle();
      const bool fc = acts[i].vob().supports_fc_objs();
      ids.clear();
      for (; i < to && i < acts.length() && acts[i].vob().handle() == h; i++) {
        if (acts[i].is_null()) continue;
        if (found(h, acts[i].dbid())) continue;
        ids.push_back(acts[i].dbid());
      }
      const uint32_t repo = repos.of(h);
      if (ids.empty() || repo == Repos::kUnknown) continue;
      // A list seldom names an activity twice: only then is the run kept
      // to the first naming of each.
      sorted.assign(ids.begin(), ids.end());
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        size_t w = 0;
        for (size_t k = 0; k < ids.size(); k++) {
          if (std::find(ids.begin(), ids.begin() + static_cast<long>(w), ids[k]) !=
              ids.begin() + static_cast<long>(w))
            continue;
          ids[w++] = ids[k];
        }
        ids.resize(w);
      }
      SUM_StgArea area;
      vob_wkf_cset_place_t* rows = nullptr;
      std::vector<int> counts(ids.size());
      std::vector<uint32_t> mods(ids.size());
      int got = 0;
      if (vob_wkf_activities_get_cset_places(h, static_cast<int>(ids.size()), ids.data(),
                                             fc ? 0 : 1, area, &rows, counts.data(), mods.data(),
                                             &got) != 0)
        continue;
      size_t at = 0;
      for (int k = 0; k < got; k++) {
        bool fresh = false;
        Read& r = reads.get(repo, ids[static_cast<size_t>(k)], fresh);
        r.fc = fc;
        const size_t n = static_cast<size_t>(counts[static_cast<size_t>(k)]);
        keep(r, mods[static_cast<size_t>(k)], rows + at, n);
        at += n;
      }
    }
  }
  // The rows of a read kept in r, and their roots; r stays not ok when a
  // row's repository cannot be numbered.
  void keep(Read& r, uint32_t mods, const vob_wkf_cset_place_t* from, size_t n) {
    Row* rows = row_room.take(n);
    for (size_t i = 0; i < n; i++) {
      const uint32_t repo = repos.of(from[i].vob);
      if (repo == Repos::kUnknown) return;
      Row& w = rows[i];
      w.count = from[i].count;
      w.ver = from[i].ver;
      w.elem = from[i].elem;
      w.branch = from[i].branch;
      w.number = from[i].number;
      w.repo = repo;
      w.flags = (from[i].placed ? Row::kPlaced : 0) | (from[i].checked_out ? Row::kCheckedOut : 0);
    }
    r.rows = rows;
    r.n = static_cast<uint32_t>(n);
    r.mod_count = mods;
    r.ok = 1;
    root(r);
  }
  // The CRDEs of the placed rows' elements: each element asked once while
  // the scope lives (a change set over few elements asks for few).
  void root(Read& r) {
    const size_t n = r.n;
    std::vector<char>& done = root_done;
    done.assign(n, 0);
    for (size_t i = 0; i < n; i++) {
      if (done[i] || !r.rows[i].placed()) continue;
      const uint32_t repo = r.rows[i].repo;
      vob_vob_h_t_struct* v = repos.vob(repo);
      std::vector<uint32_t>& ask = root_ask;
      ask.clear();
      for (size_t k = i; k < n; k++)
        if (!done[k] && r.rows[k].placed() && r.rows[k].repo == repo) {
          done[k] = 1;
          if (!crdes.count(Key(v, r.rows[k].elem))) ask.push_back(r.rows[k].elem);
        }
      std::sort(ask.begin(), ask.end());
      ask.erase(std::unique(ask.begin(), ask.end()), ask.end());
      std::vector<uint32_t>& got = root_got;
      got.assign(ask.size(), 0);
      if (!ask.empty() &&
          vob_elem_get_crdes(v, static_cast<int>(ask.size()), ask.data(), got.data()) != 0)
        continue;
      for (size_t k = 0; k < ask.size(); k++) crdes.emplace(Key(v, ask[k]), got[k]);
    }
    for (size_t i = 0; i < n; i++) {
      Row& row = r.rows[i];
      if (!row.placed()) continue;
      auto it = crdes.find(Key(repos.vob(row.repo), row.elem));
      if (it == crdes.end()) continue;
      row.crde = it->second;
      row.flags |= Row::kRooted;
    }
  }
};

namespace {
thread_local SUM_CsetReadScope::Known* g_reads_known = nullptr;
}  // namespace

SUM_CsetReadScope::SUM_CsetReadScope() : m_known(new Known), m_outer(g_reads_known) {
  g_reads_known = m_known;
}

SUM_CsetReadScope::~SUM_CsetReadScope() {
  g_reads_known = m_outer;
  delete m_known;
}

int sum_cset_current_mod_count(const SUM_Activity& activity, unsigned& out, bool& answered) {
  answered = false;
  if (!g_reads_known || activity.is_null()) return 0;
  const SUM_CsetReadScope::Known::Read& r = g_reads_known->read(activity);
  // The older scheme keeps the count in the activity's own information.
  if (!r.ok || !r.fc) return 0;
  out = r.mod_count;
  answered = true;
  return 0;
}

void sum_cset_read_ahead(const SUM_ActivityList& activities, unsigned from, unsigned to) {
  if (g_reads_known) g_reads_known->read_ahead(activities, from, to);
}

bool sum_cset_read_found(vob_vob_h_t_struct* vob, uint32_t activity) {
  if (!g_reads_known) return false;
  const SUM_CsetReadScope::Known::Read* r = g_reads_known->found(vob, activity);
  return r && r->ok;
}

void sum_cset_read_objects(void (*f)(void*, vob_vob_h_t_struct*, uint32_t), void* ctx) {
  const SUM_CsetReadScope::Known* known = g_reads_known;
  if (!known) return;
  known->reads.each([&](const SUM_CsetReadScope::Known::Read& r) {
    if (!r.ok) return;
    f(ctx, known->repos.vob(r.repo), r.dbid);
    for (uint32_t i = 0; i < r.n; i++)
      if (r.rows[i].repo) f(ctx, known->repos.vob(r.rows[i].repo), r.rows[i].ver);
  });
}

size_t sum_cset_rows_read(const SUM_Activity& activity) {
  SUM_CsetReadScope::Known* known = g_reads_known;
  if (!known) return 0;
  const SUM_CsetReadScope::Known::Read* r = known->found(activity.vob().handle(), activity.dbid());
  return r && r->ok ? r->n : 0;
}

namespace {

void put(SUM_ComponentList& out, const SUM_Component& c) {
  out.append(c);
}
void put(std::vector<SUM_Component>& out, const SUM_Component& c) {
  out.push_back(c);
}
void put(SUM_ModCntList& out, unsigned n) {
  out.append(n);
}
void put(std::vector<unsigned>& out, unsigned n) {
  out.push_back(n);
}

template <class Comps, class Counts>
int components_modcnts(const SUM_Activity& activity, Comps& components, Counts& counts,
                       bool& answered) {
  SUM_Trace t("sum_cset_components_modcnts", 3);
  answered = false;
  SUM_CsetReadScope::Known* known = g_reads_known;
  if (!known || activity.is_null()) return 0;
  const SUM_CsetReadScope::Known::Read& r = known->read(activity);
  if (!r.ok) return 0;
  answered = true;
  components.clear();
  // The roots touched, in the order first recorded, each with the highest
  // count recorded below it; an entry whose version or root cannot be read
  // is left out, as the repository's own answer leaves it.
  std::vector<SUM_CsetReadScope::Known::Group>& groups = known->groups;
  groups.clear();
  for (size_t i = 0; i < r.n; i++) {
    const SUM_CsetReadScope::Known::Row& row = r.rows[i];
    vob_vob_h_t_struct* vob = known->repos.vob(row.repo);
    if (!vob) continue;
    uint32_t crde = row.crde;
    if (!row.rooted()) {
      uint32_t elem = 0;
      if (vob_ver_get_elems_crdes(vob, 1, &row.ver, &elem, &crde) != 0) continue;
    }
    if (!crde) continue;
    const SUM_CsetReadScope::Known::Key key(vob, crde);
    bool seen = false;
    for (auto& g : groups)
      if (g.key == key) {
        if (row.count > g.count) g.count = row.count;
        seen = true;
      }
    if (seen) continue;
    SUM_CsetReadScope::Known::Root& root = known->roots[key];
    if (!root.named) {
      if (vob_obj_get_oid(vob, crde, &root.crde_oid) != 0) continue;
      if (vob_ob_get_vob_oid(vob, &root.vob_oid) != 0) continue;
      root.named = true;
    }
    groups.push_back({key, &root, row.count});
  }
  for (const auto& g : groups) {
    SUM_CsetReadScope::Known::Root& root = *g.root;
    if (!root.found) {
      SUM_Vob v;
      int st = SUM_Vob::construct_from_oid(root.vob_oid, SUM_Vob::FAMILY, v);
      if (st) return failed(t, __LINE__, st);
      uint32_t dbid = 0;
      st = vob_obj_oid_to_dbid(v.handle(), &root.crde_oid, &dbid);
      if (st) return failed(t, __LINE__, st);
      SUM_Component c;
      // Not kept when there is none: each asking says so again.
      st = SUM_Component::construct_from_crde(SUM_Element(v, dbid), c, 0);
      if (st == SUM_NOT_FOUND) continue;
      if (st) return failed(t, __LINE__, st);
      root.component = c;
      root.found = true;
    }
    put(components, root.component);
    put(counts, g.count);
  }
  return 0;
}

}  // namespace

int sum_cset_components_modcnts(const SUM_Activity& activity, SUM_ComponentList& components,
                                SUM_ModCntList& counts, bool& answered) {
  return components_modcnts(activity, components, counts, answered);
}

int sum_cset_components_modcnts(const SUM_Activity& activity,
                                std::vector<SUM_Component>& components,
                                std::vector<unsigned>& counts, bool& answered) {
  return components_modcnts(activity, components, counts, answered);
}

namespace {

// The versions found go to a list or to a plain array.
void put(SUM_VersionList& out, SUM_Version&& v) {
  out.append(v);
}
void put(std::vector<SUM_Version>& out, SUM_Version&& v) {
  out.push_back(std::move(v));
}

// sum_cset_versions_in_component_batched over the rows in (of the read r,
// each reaching its version, placed and rooted): the same versions and
// places, and the same reads of repository and root OIDs, as it makes
// over the versions it asks for.
template <class Out>
int from_read(const SUM_CsetReadScope::Known& reads, const SUM_CsetReadScope::Known::Read& r,
              const std::vector<size_t>& in, const SUM_Oid& vob_oid, const SUM_Oid& root_oid,
              SUM_CsetRootsScope::Known* known, Out& out, std::vector<SUM_CsetPlace>* places) {
  const size_t n = in.size();
  if (vob_oid.is_null()) {
    for (size_t i : in)
      put(out, SUM_Version(SUM_Vob(reads.repos.vob(r.rows[i].repo)), r.rows[i].ver));
    return 0;
  }
  // A change set's range holds few rows: its marks and this call's root
  // directories live on the stack unless there are many.
  char few_marks[32];
  std::vector<char> more_marks;
  char* keep = few_marks;
  if (2 * n > sizeof few_marks) {
    more_marks.resize(2 * n);
    keep = more_marks.data();
  }
  char* done = keep + n;
  std::fill(keep, keep + 2 * n, 0);
  std::pair<uint32_t, SUM_Oid> few_roots[4];
  size_t nfew = 0;
  std::vector<std::pair<uint32_t, SUM_Oid>> more_roots;
  auto find_root = [&](uint32_t crde) -> const SUM_Oid* {
    for (size_t x = 0; x < nfew; x++)
      if (few_roots[x].first == crde) return &few_roots[x].second;
    for (const auto& x : more_roots)
      if (x.first == crde) return &x.second;
    return nullptr;
  };
  auto add_root = [&](uint32_t crde, const SUM_Oid& oid) -> const SUM_Oid* {
    if (nfew < 4) {
      few_roots[nfew] = {crde, oid};
      return &few_roots[nfew++].second;
    }
    more_roots.emplace_back(crde, oid);
    return &more_roots.back().second;
  };
  for (size_t j = 0; j < n; j++) {
    if (done[j]) continue;
    const uint32_t repo = r.rows[in[j]].repo;
    vob_vob_h_t_struct* h = reads.repos.vob(repo);
    SUM_Oid oid;
    tbs_oid_s& raw = oid;
    int st = vob_ob_get_vob_oid(h, &raw);
    if (st) return st;
    const bool here = oid == vob_oid;
    nfew = 0;
    more_roots.clear();
    for (size_t k = j; k < n; k++) {
      if (done[k] || r.rows[in[k]].repo != repo) continue;
      done[k] = 1;
      const uint32_t crde = r.rows[in[k]].crde;
      if (!here || !crde) continue;
      const SUM_Oid* root = find_root(crde);
      if (!root && known) {
        auto it = known->root_oids.find({h, crde});
        if (it != known->root_oids.end()) root = add_root(crde, it->second);
      }
      if (!root) {
        SUM_Oid fresh;
        tbs_oid_s& rraw = fresh;
        if ((st = SUM_Element(SUM_Vob(h), crde).oid(rraw)) != 0) return st;
        if (known) known->root_oids[{h, crde}] = fresh;
        root = add_root(crde, fresh);
      }
      if (*root == root_oid) keep[k] = 1;
    }
  }
  for (size_t k = 0; k < n; k++) {
    if (!keep[k]) continue;
    const SUM_CsetReadScope::Known::Row& row = r.rows[in[k]];
    SUM_Vob v(reads.repos.vob(row.repo));
    put(out, SUM_Version(v, row.ver, SUM_Element(v, row.elem)));
    if (places) places->push_back({row.checked_out(), row.branch, row.number});
  }
  return 0;
}

// The rows of the read r whose counts lie in [low, high] into *in; false
// when one of them does not reach its version placed with its root (the
// activity is then asked instead).
bool rows_in_range(const SUM_CsetReadScope::Known::Read& r, unsigned low, unsigned high,
                   std::vector<size_t>* in) {
  if (!r.ok) return false;
  for (size_t i = 0; i < r.n; i++) {
    const SUM_CsetReadScope::Known::Row& row = r.rows[i];
    if (row.count < low || row.count > high) continue;
    if (!(row.repo && row.placed() && row.rooted())) return false;
    in->push_back(i);
  }
  return true;
}

}  // namespace

int sum_cset_versions_in_component_batched(const SUM_Activity& activity, unsigned low,
                                           unsigned high, const SUM_Oid& vob_oid,
                                           const SUM_Oid& root_oid, SUM_VersionList& out,
                                           std::vector<SUM_CsetPlace>* places) {
  SUM_Trace t("sum_cset_versions_in_component", 3);
  SUM_CsetRootsScope::Known* known = g_roots_known;
  out.clear();
  if (places) places->clear();
  // The open read scope's rows answer when each row of the range reaches
  // its version and was placed with its root; else the activity is asked
  // (which says which entry it cannot read) and the versions are placed.
  if (g_reads_known && !activity.is_null()) {
    const SUM_CsetReadScope::Known::Read& r = g_reads_known->read(activity);
    std::vector<size_t> in;
    if (rows_in_range(r, low, high, &in)) {
      int st = from_read(*g_reads_known, r, in, vob_oid, root_oid, known, out, places);
      return st ? failed(t, __LINE__, st) : 0;
    }
  }
  SUM_VersionList all;
  int st = activity.change_set_in_range(low, high, SUM_Oid(), SUM_Oid(), all);
  if (st) return failed(t, __LINE__, st);
  if (vob_oid.is_null()) {
    out = all;
    return 0;
  }
  const unsigned n = all.length();
  std::vector<uint32_t> elems(n, 0);
  std::vector<char> keep(n, 0), done(n, 0);
  std::vector<SUM_CsetPlace> placed(n);
  std::vector<std::pair<uint32_t, SUM_Oid>> roots;  // of this call's root directories
  for (unsigned j = 0; j < n; j++) {
    if (done[j]) continue;
    vob_vob_h_t_struct* h = all[j].vob().handle();
    std::vector<unsigned> at;
    std::vector<uint32_t> ids;
    for (unsigned k = j; k < n; k++)
      if (!done[k] && all[k].vob().handle() == h) {
        done[k] = 1;
        at.push_back(k);
        ids.push_back(all[k].dbid());
      }
    SUM_Oid oid;
    tbs_oid_s& raw = oid;
    if ((st = vob_ob_get_vob_oid(h, &raw)) != 0) return failed(t, __LINE__, st);
    if (oid != vob_oid) continue;
    std::vector<uint32_t> e(ids.size()), crdes(ids.size()), br(ids.size());
    std::vector<int32_t> num(ids.size());
    std::vector<int> ck(ids.size());
    // The elements with the versions' places, which the callers ask next;
    // the roots too where no scope keeps them.
    st = vob_ver_get_places(h, static_cast<int>(ids.size()), ids.data(), e.data(), ck.data(),
                            br.data(), num.data(), known ? nullptr : crdes.data());
    if (st) return failed(t, __LINE__, st);
    for (size_t k = 0; k < ids.size(); k++) placed[at[k]] = {ck[k], br[k], num[k]};
    if (known) {
      // The elements whose roots this scope has not read yet, asked at once.
      std::vector<uint32_t> ask;
      for (uint32_t elem : e)
        if (!known->crdes.count({h, elem})) ask.push_back(elem);
      std::sort(ask.begin(), ask.end());
      ask.erase(std::unique(ask.begin(), ask.end()), ask.end());
      std::vector<uint32_t> got(ask.size());
      if (!ask.empty() &&
          (st = vob_elem_get_crdes(h, static_cast<int>(ask.size()), ask.data(), got.data())) != 0)
        return failed(t, __LINE__, st);
      for (size_t k = 0; k < ask.size(); k++) known->crdes[{h, ask[k]}] = got[k];
      for (size_t k = 0; k < ids.size(); k++) crdes[k] = known->crdes[{h, e[k]}];
    }
    roots.clear();
    for (size_t k = 0; k < ids.size(); k++) {
      if (!crdes[k]) continue;
      const SUM_Oid* root = nullptr;
      for (const auto& r : roots)
        if (r.first == crdes[k]) root = &r.second;
      if (!root && known) {
        auto it = known->root_oids.find({h, crdes[k]});
        if (it != known->root_oids.end()) {
          roots.emplace_back(crdes[k], it->second);
          root = &roots.back().second;
        }
      }
      if (!root) {
        SUM_Oid fresh;
        tbs_oid_s& rraw = fresh;
        if ((st = SUM_Element(all[at[k]].vob(), crdes[k]).oid(rraw)) != 0)
          return failed(t, __LINE__, st);
        if (known) known->root_oids[{h, crdes[k]}] = fresh;
        roots.emplace_back(crdes[k], fresh);
        root = &roots.back().second;
      }
      if (*root != root_oid) continue;
      keep[at[k]] = 1;
      elems[at[k]] = e[k];
    }
  }
  for (unsigned k = 0; k < n; k++) {
    if (!keep[k]) continue;
    out.append(SUM_Version(all[k].vob(), all[k].dbid(), SUM_Element(all[k].vob(), elems[k])));
    if (places) places->push_back(placed[k]);
  }
  return 0;
}

int sum_cset_versions_in_component_batched(const SUM_Activity& activity, unsigned low,
                                           unsigned high, const SUM_Oid& vob_oid,
                                           const SUM_Oid& root_oid, std::vector<SUM_Version>& out,
                                           std::vector<SUM_CsetPlace>* places) {
  SUM_Trace t("sum_cset_versions_in_component", 3);
  out.clear();
  if (places) places->clear();
  SUM_CsetReadScope::Known* reads = g_reads_known;
  if (reads && !activity.is_null()) {
    const SUM_CsetReadScope::Known::Read& r = reads->read(activity);
    std::vector<size_t>& in = reads->range_rows;
    in.clear();
    if (rows_in_range(r, low, high, &in)) {
      out.reserve(in.size());
      int st = from_read(*reads, r, in, vob_oid, root_oid, g_roots_known, out, places);
      return st ? failed(t, __LINE__, st) : 0;
    }
  }
  SUM_VersionList list;
  int st =
      sum_cset_versions_in_component_batched(activity, low, high, vob_oid, root_oid, list, places);
  if (st) return st;
  out.reserve(list.length());
  for (unsigned i = 0; i < list.length(); i++) out.push_back(list[i]);
  return 0;
}

int SUM_Baseline::nearest_labeled_and_not_predecessors(SUM_Baseline& unlabeled,
                                                       SUM_Baseline& labeled,
                                                       SUM_Baseline& predecessor,
                                                       int& from_foundation) const {
  SUM_Trace t("SUM_Baseline::nearest_labeled_and_not_predecessors");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_Timeline tl;
  SUM_TimelineEntryList entries;
  int st = timeline(tl);
  if (st == 0) st = tl.entries(entries);
  if (st) return failed(t, __LINE__, st);
  int at = -1;
  for (unsigned i = 0; i < entries.length() && at < 0; i++) {
    if (entries[i].kind() != SUM_TimelineEntry::BASELINE) continue;
    SUM_Baseline b;
    if ((st = entries[i].baseline(b)) != 0) return failed(t, __LINE__, st);
    if (b == *this) at = static_cast<int>(i);
  }
  if (at < 0) return SUM_LOG_INT_ERROR();
  for (int i = at - 1; i >= 0; i--) {
    SUM_TimelineEntry::Kind kind = entries[i].kind();
    if (kind != SUM_TimelineEntry::BASELINE && kind != SUM_TimelineEntry::FOUNDATION_ARC) continue;
    SUM_Baseline b;
    LabelingStatus status;
    if ((st = entries[i].baseline(b)) != 0 || (st = b.labeling_status(status)) != 0)
      return failed(t, __LINE__, st);
    if (status == NO_VERSIONS_TO_LABEL) return SUM_LOG_INT_ERROR();
    if (kind == SUM_TimelineEntry::FOUNDATION_ARC) {
      if (status == NOT_LABELED) {
        say(IMSG_ERROR, SUM_BL_MSG_UNLABELED_FOUNDATION, b);
        return failed(t, __LINE__, SUM_FAILED);
      }
      predecessor = b;
      from_foundation = 1;
      return 0;
    }
    if (status == NOT_LABELED) {
      unlabeled = b;  // an older one found later replaces it
      continue;
    }
    if (status == IS_INITIAL) return SUM_LOG_INT_ERROR();
    if (predecessor.is_null()) predecessor = b;
    if (labeled.is_null()) labeled = b;
    from_foundation = 0;
    return 0;
  }
  say(IMSG_ERROR, SUM_BL_MSG_NO_PREDECESSOR, *this);
  return failed(t, __LINE__, SUM_FAILED);
}

int SUM_Baseline::adjust_baselined_versions(SUM_VersionList& versions, const SUM_Baseline& labeled,
                                            const SUM_Baseline& unlabeled) const {
  SUM_Trace t("SUM_Baseline::adjust_baselined_versions");
  if (versions.is_empty()) return 0;
  struct timeval start;
  gettimeofday(&start, nullptr);
  SUM_VersionList work(versions);
  SUM_HashTab<SUM_Element, SUM_Version> later(100);
  int later_ready = 0;
  int st = 0;
  SUM_Vermap labeled_map;
  for (unsigned i = 0; i < work.length(); i++) {
    const SUM_Version v = work[i];
    int links = 0;
    if ((st = change_set_count(v, links)) != 0) return failed(t, __LINE__, st);
    if (links < 2) continue;
    if (t.is_on(2)) {
      SUM_String sel;
      v.selector(sel);
      t.info(2, "checking version for later labeled baseline:  %s", static_cast<const char*>(sel));
    }
    SUM_Element elem;
    if ((st = v.element(elem)) != 0) return failed(t, __LINE__, st);
    unsigned vnum = 0;
    if (!labeled.is_null()) {
      if (labeled_map.is_null()) {
        SUM_VobObject map;
        if ((st = labeled.vermap(map)) != 0) return failed(t, __LINE__, st);
        labeled_map = SUM_Vermap(map.vob(), map.dbid());
      }
      SUM_Version w;
      st = labeled_map.lookup_version(elem, w);
      if (st == SUM_NOT_FOUND) continue;
      if (st) return failed(t, __LINE__, st);
      unsigned wnum = 0;
      uint32_t vbr = 0, wbr = 0;
      if ((st = w.version_number(wnum)) != 0 || (st = v.version_number(vnum)) != 0 ||
          (st = vob_ver_get_branch(v.vob().handle(), v.dbid(), &vbr)) != 0 ||
          (st = vob_ver_get_branch(w.vob().handle(), w.dbid(), &wbr)) != 0)
        return failed(t, __LINE__, st);
      t.info(2, "baselined ver_num: %d   to be labeled ver_num: %d", static_cast<int>(wnum),
             static_cast<int>(vnum));
      if (vnum < wnum && vbr == wbr) {
        int at = versions.find(v);
        if (at >= 0) versions.remove(static_cast<unsigned>(at));
      }
    } else if (!unlabeled.is_null()) {
      if (!later_ready) {
        SUM_VersionList pred_vers;
        if ((st = versions_of(unlabeled, pred_vers)) != 0) return failed(t, __LINE__, st);
        for (unsigned j = 0; j < pred_vers.length(); j++) {
          SUM_Element e;
          if ((st = pred_vers[j].element(e)) != 0) return failed(t, __LINE__, st);
          later.enter(e, pred_vers[j]);
        }
        later_ready = 1;
      }
      const SUM_Version* w = later.lookup(elem);
      if (!w) continue;
      unsigned wnum = 0;
      if ((st = w->version_number(wnum)) != 0 || (st = v.version_number(vnum)) != 0)
        return failed(t, __LINE__, st);
      if (vnum < wnum) {
        int at = versions.find(v);
        if (at >= 0) versions.remove(static_cast<unsigned>(at));
        versions.append(*w);
      }
    }
  }
  struct timeval end;
  gettimeofday(&end, nullptr);
  SUM_Trace::Time d =
      SUM_Trace::elapsed({static_cast<int>(start.tv_sec), static_cast<int>(start.tv_usec)},
                         {static_cast<int>(end.tv_sec), static_cast<int>(end.tv_usec)});
  t.info(2, "adjust_baselined_versions() time %d.%06d \n", d.sec, d.usec);
  return 0;
}

int SUM_Baseline::upgrade_to_incremental(const char* view_tag, const char* comment,
                                         int fire_triggers) {
  SUM_Trace t("SUM_Baseline::upgrade_to_incremental");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_TrigChBl trigger(*this, comment);
  int st = 0;
  if (fire_triggers) {
    st = trigger.fire_preop();
    if (st == 0) st = check_permission();
    if (st) return failed(t, __LINE__, st);
  }
  SUM_Baseline unlabeled, labeled, pred;
  int from_foundation = 0;
  st = nearest_labeled_and_not_predecessors(unlabeled, labeled, pred, from_foundation);
  if (st) return failed(t, __LINE__, st);
  if (t.is_on(2)) {
    SUM_String a, b, c;
    t.info(2, "Pred is:  %s", name_or_none(pred, a));
    t.info(2, "Labeled pred on stream:  %s", name_or_none(labeled, b));
    t.info(2, "Ulabeled pred is:  %s", name_or_none(unlabeled, c));
  }
  // From a foundation every version of the baseline is labeled; otherwise
  // only what changed since the predecessor.
  BaselineDiffList diffs;
  st =
      BaselineDiff::compare(SUM_BaselineVR(*this),
                            from_foundation ? SUM_BaselineVR() : SUM_BaselineVR(pred), 1, 1, diffs);
  if (st) {
    say(IMSG_ERROR, SUM_BL_MSG_NO_CHANGES, *this);
    return failed(t, __LINE__, st);
  }
  SUM_Component comp;
  LatestIds latest;
  if ((st = component(comp)) != 0) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < diffs.length(); i++)
    if ((st = latest.add(diffs[i])) != 0) return failed(t, __LINE__, st);
  diffs.clear();
  if (t.is_on(2))
    for (const LatestIds::Entry& e : latest.entries()) {
      SUM_String sel;
      LatestIds::version(e).selector(sel);
      t.info(2, "labeling version %s", static_cast<const char*>(sel));
    }
  // Adjusting for labeled predecessors works on a list; without them the
  // ids go straight into the map.
  const bool adjust = !labeled.is_null() || !unlabeled.is_null();
  SUM_VersionList versions;
  if (adjust) {
    for (const LatestIds::Entry& e : latest.entries()) versions.append(LatestIds::version(e));
    if ((st = adjust_baselined_versions(versions, labeled, unlabeled)) != 0)
      return failed(t, __LINE__, st);
  }
  SUM_Vermap base;
  int base_is_initial = 0;
  int initial = 0;
  if (from_foundation && (st = pred.is_initial(initial)) != 0) return failed(t, __LINE__, st);
  if (from_foundation && initial) {
    base_is_initial = 1;
  } else {
    SUM_VobObject map;
    if ((st = pred.vermap(map)) != 0) return failed(t, __LINE__, st);
    base = SUM_Vermap(map.vob(), map.dbid());
  }
  SUM_String my_name;
  int has_root = 0;
  SUM_Element root;
  if ((st = name(my_name)) != 0 || (st = comp.has_crde(has_root)) != 0)
    return failed(t, __LINE__, st);
  if (!has_root) return SUM_LOG_INT_ERROR();  // such a baseline has no versions to label
  if ((st = comp.crde(root)) != 0) return failed(t, __LINE__, st);
  SUM_Vermap map;
  st = adjust ? SUM_Vermap::create(root.vob(), my_name, base, versions, base_is_initial, view_tag,
                                   comment, nullptr, nullptr, map)
              : create_map(root.vob(), my_name, base, latest, base_is_initial, comment, map);
  if (st) return failed(t, __LINE__, st);
  if ((st = set_vermap(map)) != 0) {
    // A map is never left without its baseline.
    map.destroy(view_tag, comment);
    return failed(t, __LINE__, st);
  }
  set_labeling_status(INCREMENTALLY_LABELED);
  if (fire_triggers) trigger.fire_postop(SUM_Baseline());
  return 0;
}

int SUM_Baseline::upgrade_to_full(const char* view_tag, const char* comment, int fire_triggers) {
  SUM_Trace t("SUM_Baseline::upgrade_to_full");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_TrigChBl trigger(*this, comment);
  int st = 0;
  if (fire_triggers) {
    st = trigger.fire_preop();
    if (st == 0) st = check_permission();
    if (st) return failed(t, __LINE__, st);
  }
  LabelingStatus status;
  if ((st = labeling_status(status)) != 0) return failed(t, __LINE__, st);
  switch (status) {
    case NOT_LABELED:
      return failed(t, __LINE__, SUM_FAILED);  // the caller says why
    case FULLY_LABELED:
    case IS_INITIAL:
    case NO_VERSIONS_TO_LABEL:
      return 0;
    default:
      break;
  }
  SUM_VobObject map;
  if ((st = vermap(map)) != 0) return failed(t, __LINE__, st);
  if ((st = SUM_Vermap(map.vob(), map.dbid()).promote(view_tag, comment, nullptr, nullptr)) != 0)
    return failed(t, __LINE__, st);
  set_labeling_status(FULLY_LABELED);
  if (fire_triggers) trigger.fire_postop(SUM_Baseline());
  return 0;
}

int SUM_Baseline::upgrade_baselines(const SUM_BaselineList& baselines, int to_full,
                                    int with_dependencies, int quiet, const char* view_tag,
                                    const char* comment, LabelBaselinesCb callback, int& incomplete,
                                    int fire_triggers) {
  SUM_Trace t("SUM_Baseline::upgrade_baselines");
  // A map over thousands of versions: each index page read once.
  std::optional<SUM_ListingPages> pages(std::in_place);
  incomplete = 0;
  SUM_BaselineList work;
  int st = 0;
  if (with_dependencies) {
    int unavailable = 0;
    if ((st = dependency_closures_util(work, baselines, unavailable)) != 0)
      return failed(t, __LINE__, st);
    if (unavailable) incomplete = 1;
  } else {
    work = baselines;
  }
  const int n = static_cast<int>(work.length());
  // One baseline of a pass: 1 when the callback asked to stop.
  auto one = [&](SUM_Baseline& b, int pass, int percent) {
    if (callback.invoke(b, pass, LabelBaselinesCb::SumOpStarting, percent)) return 1;
    int ust = pass == 0 ? b.upgrade_to_incremental(view_tag, comment, fire_triggers)
                        : b.upgrade_to_full(view_tag, comment, fire_triggers);
    int stop = callback.invoke(
        b, pass, ust ? LabelBaselinesCb::SumOpFailed : LabelBaselinesCb::SumOpDone, percent);
    if (ust) incomplete = 1;
    return stop ? 1 : 0;
  };
  const int warn = !to_full && !quiet;
  for (int i = 0; i < n; i++) {
    SUM_Baseline b = work[static_cast<unsigned>(i)];
    LabelingStatus status;
    if ((st = b.labeling_status(status)) != 0) return failed(t, __LINE__, st);
    switch (status) {
      case INCREMENTALLY_LABELED:
        if (warn) say(IMSG_WARNING, SUM_BL_MSG_ALREADY_INC, b);
        continue;
      case FULLY_LABELED:
        if (warn) say(IMSG_WARNING, SUM_BL_MSG_ALREADY_FULL_NOT_INC, b);
        continue;
      case IS_INITIAL:
        if (warn) say(IMSG_WARNING, SUM_BL_MSG_LABEL_INITIAL, b);
        continue;
      case NO_VERSIONS_TO_LABEL:
        if (warn) say(IMSG_WARNING, SUM_BL_MSG_NOTHING_TO_LABEL, b);
        continue;
      default:
        break;
    }
    if (one(b, 0, sum_percent(i, n))) {
      incomplete = 1;
      return 0;
    }
  }
  if (!to_full) return 0;
  // A promotion copies its bases' labels in the order of the label index,
  // so each changed index page is done with in one stretch and may leave
  // the cache: 256 pages spill little more than 768 and hold 2 MB less.
  pages.reset();
  pages.emplace(kPromotionPages);
  for (int i = 0; i < n; i++) {
    SUM_Baseline b = work[static_cast<unsigned>(i)];
    LabelingStatus status;
    if ((st = b.labeling_status(status)) != 0) return failed(t, __LINE__, st);
    switch (status) {
      case NOT_LABELED:
        if (!quiet) say(IMSG_ERROR, SUM_BL_MSG_NEEDS_INC, b);
        continue;
      case FULLY_LABELED:
        if (!quiet) say(IMSG_WARNING, SUM_BL_MSG_ALREADY_FULL, b);
        continue;
      case IS_INITIAL:
        if (!quiet) say(IMSG_WARNING, SUM_BL_MSG_LABEL_INITIAL, b);
        continue;
      case NO_VERSIONS_TO_LABEL:
        if (!quiet) say(IMSG_WARNING, SUM_BL_MSG_NOTHING_TO_LABEL, b);
        continue;
      default:
        break;
    }
    if (one(b, 1, sum_percent(i, n))) {
      incomplete = 1;
      return 0;
    }
  }
  return 0;
}

int sum_utl_find_unlabeled_latest_bls(const SUM_VirtualConfig& config, SUM_BaselineList& out) {
  SUM_Trace t("sum_utl_find_unlabeled_latest_bls");
  out.clear();
  if (config.is_null()) return 0;
  SUM_VirtualBaselineList vbls;
  int st = config.virtual_baselines(vbls);
  if (st) return st;
  for (unsigned i = 0; i < vbls.length(); i++) {
    SUM_Baseline latest;
    if ((st = vbls[i].latest_real_baseline(latest)) != 0) return st;
    if (latest.is_null()) continue;
    SUM_Baseline::LabelingStatus status = SUM_Baseline::NOT_LABELED;
    if ((st = latest.labeling_status(status)) != 0) return st;
    if (status == SUM_Baseline::NOT_LABELED && out.find(latest) < 0) out.append(latest);
  }
  return 0;
}
