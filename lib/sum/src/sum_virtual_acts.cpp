// sum_virtual_acts.cpp - the configuration a stream would record of chosen
// activities: the set is closed over the versions it needs (the versions
// between recorded ones on each branch, and lower versions of activities
// no baseline records yet) and over the integration arcs that must keep
// their order on the timelines; the place of each component's new
// baseline in its timeline is worked out on the way.
#include <stdlib.h>
#include <strings.h>

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ks/imsg.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_baseline_graph.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_msg.h"
#include "sum/sum_trace.h"
#include "sum/sum_version.h"
#include "sum/sum_vob_cursor.h"
#include "sum/sum_virtual_baseline.h"
#include "sum_cset_component.h"
#include "sum_int_error.h"
#include "sum_repo_ids.h"
#include "sum_virtual_rep.h"
#include "vob/vob.h"
#include "vob/vob_diffchkpnt.h"
#include "vob/vob_ver.h"

namespace {

enum {
  MSG_MUST_ADD = 29,
  MSG_VERSION_MISSING = 46,
  MSG_PRESERVE_ORDER = 61,
  MSG_PREVIOUS_DELIVER = 68,
};
enum { BL_MSG_UNKNOWN_ACTIVITY = 12 };
// Database pages a closure keeps cached while it reads the stream.
constexpr int kClosurePages = 512;

using ContribTab = SUM_HashTab<SUM_Baseline, SUM_Activity>;
using BranchTab = SUM_HashTab<SUM_VobObject, VerNumList>;
// Keyed as BranchTab: a table keeps its values apart, so both walk the same
// keys entered in the same order alike.
using BranchOrderTab = SUM_HashTab<SUM_VobObject, int>;

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

// The identities (kind, OID and name) of the objects a closure's read of
// the stream met, read while the stream's pages are still cached: the
// rounds name their gaps' versions and activities from them, so the large
// page cache can go before the rounds' tables grow.  An object whose read
// failed is not held (its name is read again when asked).
class KnownNames {
 public:
  static thread_local KnownNames* current;
  KnownNames() : m_outer(current) { current = this; }
  ~KnownNames() { current = m_outer; }
  KnownNames(const KnownNames&) = delete;
  KnownNames& operator=(const KnownNames&) = delete;
  // Reads the identities of the objects the open read scope met.
  void read() {
    sum_cset_read_objects(
        [](void* ctx, vob_vob_h_t_struct* h, uint32_t id) {
          if (h && id) static_cast<KnownNames*>(ctx)->repo(h).ids.push_back(id);
        },
        this);
    constexpr size_t kAsk = 64;
    std::vector<int32_t> mtypes(kAsk);
    std::vector<tbs_oid_t> oids(kAsk);
    std::vector<int> sts(kAsk);
    std::unique_ptr<char[]> names(new char[kAsk * VOB_IDENT_NAME_ROOM]);
    for (Repo& r : m_repos) {
      std::sort(r.ids.begin(), r.ids.end());
      r.ids.erase(std::unique(r.ids.begin(), r.ids.end()), r.ids.end());
      r.ids.shrink_to_fit();
      r.idents.resize(r.ids.size());
      for (size_t at = 0; at < r.ids.size(); at += kAsk) {
        const size_t n = std::min(kAsk, r.ids.size() - at);
        sts.assign(n, -1);
        (void)vob_objs_get_idents(r.h, static_cast<int>(n), r.ids.data() + at, mtypes.data(),
                                  oids.data(), names.get(), sts.data());
        for (size_t k = 0; k < n; k++) {
          Ident& e = r.idents[at + k];
          if (sts[k] != 0) continue;  // left unread
          const char* name = names.get() + k * VOB_IDENT_NAME_ROOM;
          e.oid = oids[k];
          e.mtype = mtypes[k];
          e.name = 0;
          if (name[0]) {
            e.name = static_cast<uint32_t>(m_names.size());
            m_names.append(name, strlen(name) + 1);
          }
        }
      }
    }
    m_names.shrink_to_fit();
  }
  // The object's plain name into buf (size bytes) when its identity was
  // read; false otherwise.
  bool name(vob_vob_h_t_struct* h, uint32_t dbid, size_t size, char* buf) const {
    for (const Repo& r : m_repos) {
      if (r.h != h) continue;
      auto it = std::lower_bound(r.ids.begin(), r.ids.end(), dbid);
      if (it == r.ids.end() || *it != dbid) return false;
      const Ident& e = r.idents[static_cast<size_t>(it - r.ids.begin())];
      return e.name != kUnread &&
             vob_obj_ident_plain_name(h, e.mtype, &e.oid, m_names.c_str() + e.name, size, buf) == 0;
    }
    return false;
  }

 private:
  static constexpr uint32_t kUnread = ~0u;
  struct Ident {
    tbs_oid_t oid;
    uint32_t name = kUnread;  // in m_names; 0 the empty name
    int32_t mtype = 0;
  };
  struct Repo {
    vob_vob_h_t_struct* h;
    std::vector<uint32_t> ids;  // sorted, each once
    std::vector<Ident> idents;  // one an id
  };
  Repo& repo(vob_vob_h_t_struct* h) {
    for (Repo& r : m_repos)
      if (r.h == h) return r;
    return m_repos.emplace_back(Repo{h, {}, {}});
  }
  std::vector<Repo> m_repos;
  std::string m_names = std::string(1, '\0');  // each name ended by a zero
  KnownNames* m_outer;
};

thread_local KnownNames* KnownNames::current = nullptr;

// The name any_name gives the object, read from its record alone (a gap's
// versions and their activities are named by the thousand).
SUM_String plain_name(const SUM_VobObject& o) {
  if (o.is_null()) return SUM_String("<null object>");
  char buf[1024];
  if (KnownNames::current &&
      KnownNames::current->name(o.vob().handle(), o.dbid(), sizeof buf - 1, buf))
    return SUM_String(buf);
  if (vob_obj_get_plain_name(o.vob().handle(), o.dbid(), sizeof buf - 1, buf) != 0)
    return SUM_String("???");
  return SUM_String(buf);
}

void say(int index, const char* a, const char* b = nullptr) {
  imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), index, a, b);
}

// Set to "true" (any case), a chosen set is closed by its versions alone,
// as before the timeline rule: no contributor tables, no timeline step.
int closure_reverted() {
  const char* v = getenv("TVANE_REVERT_ACT_CLOSURE");
  return v && strcasecmp(v, "true") == 0 ? 1 : 0;
}

using ObjKey = std::pair<vob_vob_h_t_struct*, uint32_t>;
struct ObjKeyHash {
  size_t operator()(const ObjKey& k) const noexcept {
    return std::hash<const void*>()(k.first) * 1000003u ^ k.second;
  }
};
ObjKey key_of(const SUM_VobObject& o) {
  return ObjKey(o.vob().handle(), o.dbid());
}

// A table of small keys in one open array: a closure notes thousands of
// versions and activities, and a node each would cost more than the note.
// A slot holding Key{} is free, so Key{} is never entered; entries are
// never removed.
template <class Key, class Value, class Hash>
class OpenTab {
 public:
  // first: the slots taken at the first entry (a power of two).
  explicit OpenTab(size_t first = 1024) : m_first(first) {}
  const Value* find(const Key& k) const {
    if (m_slots.empty()) return nullptr;
    for (size_t i = start(k);; i = (i + 1) & (m_slots.size() - 1)) {
      const Slot& s = m_slots[i];
      if (s.key == k) return &s.value;
      if (s.key == Key{}) return nullptr;
    }
  }
  // The entry of k, made (value-initialized) when fresh.
  Value& at(const Key& k, bool& fresh) {
    if (4 * (m_used + 1) > 3 * m_slots.size()) grow(m_slots.empty() ? m_first : 2 * m_slots.size());
    for (size_t i = start(k);; i = (i + 1) & (m_slots.size() - 1)) {
      Slot& s = m_slots[i];
      fresh = s.key == Key{};
      if (fresh) {
        s.key = k;
        m_used++;
      }
      if (s.key == k) return s.value;
    }
  }
  // Room for n entries more at once: the table is not rehashed on the way.
  void reserve(size_t n) {
    size_t slots = m_slots.empty() ? m_first : m_slots.size();
    while (4 * (m_used + n) > 3 * slots) slots *= 2;
    if (slots > m_slots.size()) grow(slots);
  }
  // Every entry gone, the slots kept for the next ones.
  void clear() {
    std::fill(m_slots.begin(), m_slots.end(), Slot{});
    m_used = 0;
  }

 private:
  struct Slot {
    Key key{};
    [[no_unique_address]] Value value{};  // a set's empty value takes no room
  };
  size_t start(const Key& k) const {
    return ((Hash()(k) * 0x9e3779b97f4a7c15ull) >> 20) & (m_slots.size() - 1);
  }
  void grow(size_t slots) {
    std::vector<Slot> old(slots);
    old.swap(m_slots);
    m_used = 0;
    for (const Slot& s : old)
      if (!(s.key == Key{})) {
        bool fresh = false;
        at(s.key, fresh) = s.value;
      }
  }
  std::vector<Slot> m_slots;  // a power of two long, at most three quarters full
  size_t m_used = 0;
  size_t m_first;
};

using RepoIds = SUM_RepoIds<>;

struct PackedHash {
  size_t operator()(uint64_t k) const noexcept { return k; }
};

// A set of objects by repository and dbid in an open table.
class ObjSet {
 public:
  explicit ObjSet(size_t first = 1024) : m_keys(first) {}
  // True when k was not in the set yet.
  bool add(const ObjKey& k) {
    if (k == ObjKey()) return !std::exchange(m_null_in, true);
    bool fresh = false;
    m_keys.at(RepoIds::pack(m_repos.of(k.first), k.second), fresh);
    return fresh;
  }
  bool has(const ObjKey& k) const {
    if (k == ObjKey()) return m_null_in;
    const uint32_t id = m_repos.find(k.first);
    return id != RepoIds::kUnknown && m_keys.find(RepoIds::pack(id, k.second)) != nullptr;
  }
  void reserve(size_t n) { m_keys.reserve(n); }
  void clear() {
    m_keys.clear();
    m_null_in = false;
  }

 private:
  struct Nothing {};
  RepoIds m_repos;
  OpenTab<uint64_t, Nothing, PackedHash> m_keys;  // (number, dbid); never 0 but for the null object
  bool m_null_in = false;                         // the null object, which the table cannot hold
};

}  // namespace

// The activities the rounds take in.  Each is kept as its repository, dbid
// and set count, the activity made again when listed; a table of whole
// activities cost a node and two copies each.
class SUM_ActJoined {
 public:
  void enter(const SUM_Activity& a) {
    if (!m_set.add(key_of(a))) return;
    unsigned count = SUM_Activity::UNKNOWN_MOD_COUNT;
    if (!a.is_null() && a.mod_count(count) != 0) count = SUM_Activity::UNKNOWN_MOD_COUNT;
    m_joined.push_back({a.vob().handle(), a.dbid(), count});
  }
  bool lookup(const SUM_Activity& a) const { return m_set.has(key_of(a)); }
  // By repository (in the order first met) and dbid: the same from run to
  // run, and a caller reading each one's record reads them as they lie.
  void list(SUM_ActivityList& out) {
    std::vector<vob_vob_h_t_struct*> repos;
    for (const Joined& j : m_joined)
      if (std::find(repos.begin(), repos.end(), j.vob) == repos.end()) repos.push_back(j.vob);
    auto rank = [&](vob_vob_h_t_struct* h) { return std::find(repos.begin(), repos.end(), h); };
    std::sort(m_joined.begin(), m_joined.end(), [&](const Joined& x, const Joined& y) {
      return x.vob == y.vob ? x.dbid < y.dbid : rank(x.vob) < rank(y.vob);
    });
    for (const Joined& j : m_joined) {
      SUM_Activity a(SUM_Vob(j.vob), j.dbid);
      if (j.count != SUM_Activity::UNKNOWN_MOD_COUNT) a.set_mod_count(j.count);
      out.append(a);
    }
  }

 private:
  struct Joined {
    vob_vob_h_t_struct* vob;
    uint32_t dbid;
    unsigned count;  // the count a caller set, or UNKNOWN_MOD_COUNT
  };
  ObjSet m_set;
  std::vector<Joined> m_joined;
};

// The activities a closure's set holds: looked up for every activity a
// rule meets, and thousands entered.
struct SUM_ActSet {
  // True when a was not in the set yet.
  bool add(const SUM_Activity& a) { return acts.add(key_of(a)); }
  bool has(const SUM_Activity& a) const { return acts.has(key_of(a)); }
  ObjSet acts;
};

namespace {

using ActTab = SUM_ActJoined;

// Takes the activity into the set: false when it was there already.  Every
// rule enters it in both tables (new_acts only here), so no rule names it
// twice.
bool join(const SUM_Activity& a, SUM_ActSet& in_set, ActTab& new_acts, SUM_ActivityList& next) {
  if (!in_set.add(a)) return false;
  new_acts.enter(a);
  next.append(a);
  return true;
}

// The low-gap rule takes owner in for its version ver below the set's
// lowest on ver's branch; both are named once it joins.
void join_below_gap(const SUM_Activity& owner, const SUM_Version& ver, SUM_ActSet& in_set,
                    ActTab& new_acts, SUM_ActivityList& next) {
  if (!join(owner, in_set, new_acts, next)) return;
  // Outside a view any_name gives the name of the record alone.
  const bool plain = !SUM_VobObject::current_view_tag();
  const SUM_String a = plain ? plain_name(owner) : SUM_String(owner.any_name());
  const SUM_String vn = plain ? plain_name(ver) : SUM_String(ver.any_name());
  say(MSG_MUST_ADD, a);
  say(MSG_VERSION_MISSING, vn, a);
}

// What a closure has read of an activity's integration: whether it is one
// and the real baselines it contributed.  While one lives (a closure, whose
// reads change nothing), each activity is asked once.
struct ContribMemo {
  using Key = ObjKey;  // the activity's
  // The activities asked; most contributed nothing, and only the real
  // baselines of those that did are kept.
  ObjSet asked;
  std::unordered_map<Key, std::vector<SUM_Baseline>, ObjKeyHash> contributed;
  bool has(const Key& k) const { return asked.has(k); }
  // What the activity contributed; null when it was not asked yet.
  const std::vector<SUM_Baseline>* find(const Key& k) const {
    static const std::vector<SUM_Baseline> none;
    if (!asked.has(k)) return nullptr;
    auto it = contributed.find(k);
    return it == contributed.end() ? &none : &it->second;
  }
  // Notes the answer of an activity not asked yet (a later one is dropped).
  void note(const Key& k, std::vector<SUM_Baseline>&& bls) {
    if (asked.add(k) && !bls.empty()) contributed.emplace(k, std::move(bls));
  }
  ContribMemo* outer;
  static thread_local ContribMemo* current;
  ContribMemo() : outer(current) { current = this; }
  ~ContribMemo() { current = outer; }
  ContribMemo(const ContribMemo&) = delete;
  ContribMemo& operator=(const ContribMemo&) = delete;
};
thread_local ContribMemo* ContribMemo::current = nullptr;

// The baselines the integration activities among acts (then among the
// activities of diffs) contributed, each mapped to its activity.
int add_acts_to_bl_ht(const SUM_ActivityList& acts, const BaselineDiffList* diffs,
                      ContribTab& table) {
  SUM_Trace t("add_acts_to_bl_ht", 3);
  ContribMemo* memo = ContribMemo::current;
  // While a closure runs, the records of the activities to ask are read
  // ahead in batches: most hold none, and contributed nothing.
  if (memo) {
    std::vector<SUM_Activity> ask;
    ask.reserve(acts.length() + (diffs ? diffs->length() : 0));
    auto note = [&](const SUM_Activity& a) {
      if (!memo->has(ContribMemo::Key(a.vob().handle(), a.dbid()))) ask.push_back(a);
    };
    for (unsigned i = 0; i < acts.length(); i++) note(acts[i]);
    for (unsigned i = 0; diffs && i < diffs->length(); i++) note((*diffs)[i].change_set());
    if (ask.size() > 1) {
      std::vector<char> none;
      sum_acts_without_integration_record(ask, none);
      for (size_t i = 0; i < ask.size(); i++)
        if (none[i]) memo->note(ContribMemo::Key(ask[i].vob().handle(), ask[i].dbid()), {});
    }
  }
  auto one = [&table, memo](const SUM_Activity& a) {
    const ContribMemo::Key key(a.vob().handle(), a.dbid());
    if (memo) {
      if (const std::vector<SUM_Baseline>* known = memo->find(key)) {
        for (const SUM_Baseline& b : *known) table.enter(b, a);
        return 0;
      }
    }
    int integration = 0, running = 0;
    int st = a.is_integration_activity(integration, running);
    if (st) return st;
    std::vector<SUM_Baseline> contributed;
    if (integration) {
      SUM_BaselineVRList contrib;
      if ((st = a.contrib_baselines(contrib)) != 0) return st;
      for (unsigned i = 0; i < contrib.length(); i++)
        if (contrib[i].is_real()) {
          table.enter(contrib[i].real_bl(), a);
          contributed.push_back(contrib[i].real_bl());
        }
    }
    if (memo) memo->note(key, std::move(contributed));
    return 0;
  };
  for (unsigned i = 0; i < acts.length(); i++) {
    int st = one(acts[i]);
    if (st) return failed(t, __LINE__, st);
  }
  for (unsigned i = 0; diffs && i < diffs->length(); i++) {
    int st = one((*diffs)[i].change_set());
    if (st) return failed(t, __LINE__, st);
  }
  return 0;
}

// A version's branch and number; skip is set for a checkout, which holds
// no place on its branch yet.
int branch_and_number(const SUM_Version& v, SUM_VobObject& branch, int32_t& number, bool& skip) {
  int out = 0;
  int st = v.is_checked_out(out);
  skip = out != 0;
  if (st || skip) return st;
  uint32_t br = 0;
  if ((st = vob_ver_get_branch(v.vob().handle(), v.dbid(), &br)) != 0) return st;
  if ((st = vob_ver_get_ver_num(v.vob().handle(), v.dbid(), &number)) != 0) return st;
  skip = number < 0;
  branch = SUM_VobObject(v.vob(), br);
  return 0;
}

// A version's place on its branch, as branch_and_number reads it; bid is
// the closure's number for the branch (BranchIds).  A closure keeps one for
// each version of every change set it reads: the version and its branch
// are kept as their handles and ids, and made into objects when asked.
struct VerPlace {
  vob_vob_h_t_struct* vob = nullptr;  // the version's repository (its branch's, its element's)
  uint32_t ver = 0, elem = 0;         // elem 0: the element is not known
  uint32_t br = 0;                    // the branch, once placed (unless skipped)
  int32_t number = 0;
  int bid = -1;
  bool skip = false;
  bool known = false;  // read yet: each version is read when first reached
  bool many = false;   // read in more than one activity's change set (noted on its first placing)
  void set_version(const SUM_Version& v) {
    vob = v.vob().handle();
    ver = v.dbid();
    SUM_Element e;
    // An element of another handle (never met) is left to be asked.
    if (v.known_element() && v.element(e) == 0 && e.vob().handle() == vob) elem = e.dbid();
  }
  SUM_Version version() const {
    return elem ? SUM_Version(SUM_Vob(vob), ver, SUM_Element(SUM_Vob(vob), elem))
                : SUM_Version(SUM_Vob(vob), ver);
  }
  SUM_VobObject branch() const { return SUM_VobObject(SUM_Vob(vob), br); }
  int place() {
    if (known) return 0;
    SUM_VobObject b;
    int st = branch_and_number(version(), b, number, skip);
    br = b.dbid();
    known = st == 0;
    return st;
  }
};

// A part's versions with their places, kept together in the cache's room.
// The rounds of one closure mark in it whether their sets hold it.
struct PlaceSpan {
  VerPlace* first = nullptr;
  size_t n = 0;
  unsigned stamp = 0;    // the last round whose set held it
  bool counted = false;  // its numbers are in the round's
  bool ready = false;    // every version placed, its branch numbered
  VerPlace* begin() const { return first; }
  VerPlace* end() const { return first + n; }
  size_t size() const { return n; }
  VerPlace& operator[](size_t i) const { return first[i]; }
};

// An open table of a cache's entries by their numbers (a slot holds the
// number + 1, 0 when free), each keyed by what its entry holds, so that no
// key is kept a second time in the table; entries are never removed.
class IndexTab {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  explicit IndexTab(size_t first = 1024) : m_first(first) {}
  // The entry of hash h for which same(entry) holds; kNone when none does.
  template <class Same>
  uint32_t find(size_t h, Same same) const {
    if (m_slots.empty()) return kNone;
    for (size_t i = start(h);; i = (i + 1) & (m_slots.size() - 1)) {
      const uint32_t e = m_slots[i];
      if (!e) return kNone;
      if (same(e - 1)) return e - 1;
    }
  }
  // Enters entry e of hash h, not in the table yet; hash_of(entry) gives
  // each entry's hash again when the table grows.
  template <class HashOf>
  void insert(size_t h, uint32_t e, HashOf hash_of) {
    if (4 * (m_used + 1) > 3 * m_slots.size())
      grow(m_slots.empty() ? m_first : 2 * m_slots.size(), hash_of);
    put(h, e);
    m_used++;
  }
  // Room for n entries more at once: the table is not rehashed on the way.
  template <class HashOf>
  void reserve(size_t n, HashOf hash_of) {
    size_t slots = m_slots.empty() ? m_first : m_slots.size();
    while (4 * (m_used + n) > 3 * slots) slots *= 2;
    if (slots > m_slots.size()) grow(slots, hash_of);
  }

 private:
  size_t start(size_t h) const {
    return ((h * 0x9e3779b97f4a7c15ull) >> 20) & (m_slots.size() - 1);
  }
  void put(size_t h, uint32_t e) {
    size_t i = start(h);
    while (m_slots[i]) i = (i + 1) & (m_slots.size() - 1);
    m_slots[i] = e + 1;
  }
  template <class HashOf>
  void grow(size_t slots, HashOf hash_of) {
    std::vector<uint32_t> old(slots, 0);
    old.swap(m_slots);
    for (uint32_t e : old)
      if (e) put(hash_of(e - 1), e - 1);
  }
  std::vector<uint32_t> m_slots;  // a power of two long, at most three quarters full
  size_t m_used = 0;
  size_t m_first;
};

// The places of the versions a difference is made of, each part read once
// a closure: the rounds of a closure compare the growing set again and
// again, and the change sets of its activities do not change under it.
class PlaceCache {
 public:
  // one_by_one: each version's repository and root asked for alone.
  explicit PlaceCache(bool one_by_one = false) : m_one_by_one(one_by_one) {}
  int part(const SUM_Activity& a, const BlCompDiff& p, PlaceSpan*& out) {
    Key key{m_act_repos.of(a.vob().handle()), a.dbid(), p.low_count(), p.high_count(),
            root_of(p.m_vob_family_oid, p.m_elem_oid)};
    const size_t h = KeyHash()(key);
    uint32_t at = m_parts.find(h, [&](uint32_t e) { return part_at(e).key == key; });
    if (at == IndexTab::kNone) {
      std::vector<SUM_Version>& vers = m_vers;
      std::vector<SUM_CsetPlace>& read_places = m_read_places;
      vers.clear();
      read_places.clear();
      int st = 0;
      if (m_one_by_one) {
        SUM_VersionList list;
        st = sum_cset_versions_in_component(a, key.lo, key.hi, p.m_vob_family_oid, p.m_elem_oid,
                                            list);
        for (unsigned j = 0; st == 0 && j < list.length(); j++) vers.push_back(list[j]);
      } else {
        st = sum_cset_versions_in_component_batched(a, key.lo, key.hi, p.m_vob_family_oid,
                                                    p.m_elem_oid, vers, &read_places);
      }
      if (st) return st;
      uint32_t first = 0;  // the number of the span's first version
      PlaceSpan placed = room(vers.size(), first);
      for (size_t j = 0; j < vers.size(); j++) placed.first[j].set_version(vers[j]);
      if (!m_one_by_one) {
        if (read_places.size() == placed.size()) {
          for (size_t j = 0; j < placed.size(); j++)
            set_place(placed.first[j], first + static_cast<uint32_t>(j), read_places[j].checked_out,
                      read_places[j].branch, read_places[j].number);
        } else {
          place_all(placed, first);
        }
      }
      at = new_part(key, placed, first);
      if (!m_one_by_one)
        for (size_t j = 0; j < placed.size(); j++)
          note_owner(placed.first[j], first + static_cast<uint32_t>(j), at);
    }
    out = &part_at(at).span;
    return 0;
  }
  // The version numbered num on the branch br of the repository vob, as
  // the change sets read so far placed it; 0 when none did (the caller
  // then asks the branch).
  uint32_t version_at(vob_vob_h_t_struct* vob, uint32_t br, int32_t num) const {
    const uint32_t repo = m_ver_repos.find(vob);
    if (repo == RepoIds::kUnknown) return 0;
    const uint32_t at = m_by_number.find(NumberedHash()(Numbered{repo, br, num}), [&](uint32_t e) {
      const VerPlace& v = place_at(e);
      return v.vob == vob && v.br == br && v.number == num;
    });
    return at == IndexTab::kNone ? 0 : place_at(at).ver;
  }
  // Room for n more versions placed and their owners: a closure about to
  // read thousands of change sets knows it will.
  void reserve(size_t n) {
    m_by_number.reserve(n, [this](uint32_t e) { return numbered_hash(e); });
    m_owners.reserve(n, [this](uint32_t e) { return owned_hash(e); });
  }
  // The activity whose change set the closure read the version in, when
  // exactly one did; null otherwise (the caller then asks the version).
  SUM_Activity owner_read(vob_vob_h_t_struct* vob, uint32_t ver) const {
    const uint32_t repo = m_ver_repos.find(vob);
    if (!vob || repo == RepoIds::kUnknown) return SUM_Activity();
    const uint32_t at = owned_at(vob, ver, RepoIds::pack(repo, ver));
    if (at == IndexTab::kNone || place_at(at).many) return SUM_Activity();
    const Key& k = part_at(part_of(at)).key;
    return SUM_Activity(SUM_Vob(m_act_repos.vob(k.repo)), k.dbid);
  }
  int places(const BaselineDiff& d, std::vector<VerPlace*>& out) {
    out.clear();
    return append(d, out);
  }
  int append(const BaselineDiff& d, std::vector<VerPlace*>& out) {
    for (unsigned i = 0; i < d.parts().length(); i++) {
      PlaceSpan* placed = nullptr;
      int st = part(d.change_set(), d.parts()[i], placed);
      if (st) return st;
      for (VerPlace& v : *placed) out.push_back(&v);
    }
    return 0;
  }

 private:
  // One part of a difference: the activity (its repository's number in
  // m_act_repos), its count range and the component's root (its number).
  struct Key {
    uint32_t repo;
    unsigned dbid, lo, hi;
    uint32_t root;
    bool operator==(const Key& o) const {
      return repo == o.repo && dbid == o.dbid && lo == o.lo && hi == o.hi && root == o.root;
    }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
      size_t h = k.repo;
      for (unsigned v : {k.dbid, k.lo, k.hi}) h = h * 1000003u ^ v;
      return h;
    }
  };
  // A component's root directory element by its repository family and its
  // own oid, as the parts name it.
  struct Root {
    tbs_oid_s family, elem;
    bool operator==(const Root& o) const {
      return memcmp(&family, &o.family, sizeof family) == 0 &&
             memcmp(&elem, &o.elem, sizeof elem) == 0;
    }
  };
  struct RootHash {
    size_t operator()(const Root& r) const noexcept {
      uint64_t a, b;
      memcpy(&a, r.family.bytes, sizeof a);
      memcpy(&b, r.elem.bytes + 8, sizeof b);
      return static_cast<size_t>(a * 1000003u ^ b);
    }
  };
  // The root's number, given it when new: a stream's parts name a few
  // components, thousands of times each.
  uint32_t root_of(const tbs_oid_s& family, const tbs_oid_s& elem) {
    const Root r{family, elem};
    if (m_last_root && *m_last_root == r) return m_last_root_id;
    auto it = m_roots.try_emplace(r, static_cast<uint32_t>(m_roots.size())).first;
    m_last_root = &it->first;
    m_last_root_id = it->second;
    return it->second;
  }
  // Each version's place read in one request a repository; a request that
  // fails leaves its versions to be read one by one when first reached.
  void place_all(PlaceSpan& placed, uint32_t first) {
    std::vector<char> done(placed.size(), 0);
    for (size_t j = 0; j < placed.size(); j++) {
      if (done[j]) continue;
      vob_vob_h_t_struct* h = placed[j].vob;
      std::vector<size_t> at;
      std::vector<uint32_t> ids;
      for (size_t k = j; k < placed.size(); k++)
        if (!done[k] && placed[k].vob == h) {
          done[k] = 1;
          at.push_back(k);
          ids.push_back(placed[k].ver);
        }
      std::vector<int> out(ids.size());
      std::vector<uint32_t> br(ids.size());
      std::vector<int32_t> num(ids.size());
      if (vob_ver_get_places(h, static_cast<int>(ids.size()), ids.data(), nullptr, out.data(),
                             br.data(), num.data(), nullptr) != 0)
        continue;
      for (size_t k = 0; k < at.size(); k++)
        set_place(placed[at[k]], first + static_cast<uint32_t>(at[k]), out[k], br[k], num[k]);
    }
  }
  // As VerPlace::place reads it: a checkout, or a version numbered below 0,
  // holds no place.  at: v's number in the cache's room.
  void set_place(VerPlace& v, uint32_t at, int checked_out, uint32_t br, int32_t num) {
    v.skip = checked_out != 0;
    if (!v.skip) {
      v.number = num;
      v.skip = num < 0;
      v.br = br;
      if (!v.skip && v.vob) {
        // The first placing stands: a version read again in another part
        // is the same version.
        const size_t h = NumberedHash()(Numbered{m_ver_repos.of(v.vob), br, num});
        if (m_by_number.find(h, [&](uint32_t e) {
              const VerPlace& o = place_at(e);
              return o.vob == v.vob && o.br == br && o.number == num;
            }) == IndexTab::kNone)
          m_by_number.insert(h, at, [this](uint32_t e) { return numbered_hash(e); });
      }
    }
    v.known = true;
  }
  // The activity of the part read (its number) is the owner of version v
  // (at: its number) when no other activity's part holds the version: the
  // version's first placing keeps whether one did.
  void note_owner(const VerPlace& v, uint32_t at, uint32_t part) {
    if (!v.vob) return;  // no key (owner_read then asks the version)
    const uint64_t key = RepoIds::pack(m_ver_repos.of(v.vob), v.ver);
    const uint32_t first = owned_at(v.vob, v.ver, key);
    if (first == IndexTab::kNone) {
      m_owners.insert(PackedHash()(key), at, [this](uint32_t e) { return owned_hash(e); });
      return;
    }
    const Key& was = part_at(part_of(first)).key;
    const Key& now = part_at(part).key;
    if (was.repo != now.repo || was.dbid != now.dbid) place_at(first).many = true;
  }
  // The first placing of the version ver of vob (key: its packed numbers) in m_owners.
  uint32_t owned_at(vob_vob_h_t_struct* vob, uint32_t ver, uint64_t key) const {
    return m_owners.find(PackedHash()(key), [&](uint32_t e) {
      const VerPlace& o = place_at(e);
      return o.vob == vob && o.ver == ver;
    });
  }
  size_t owned_hash(uint32_t at) const {
    const VerPlace& v = place_at(at);
    return PackedHash()(RepoIds::pack(m_ver_repos.find(v.vob), v.ver));
  }
  // The part whose span holds the version numbered at: the parts' spans
  // are given out in the order of their numbers.
  uint32_t part_of(uint32_t at) const {
    auto it = std::upper_bound(m_part_first.begin(), m_part_first.end(), at);
    return static_cast<uint32_t>(it - m_part_first.begin() - 1);
  }
  // A placed version by its repository's number (m_ver_repos), branch and number.
  struct Numbered {
    uint32_t repo;
    uint32_t br;
    int32_t num;
    bool operator==(const Numbered& o) const {
      return repo == o.repo && br == o.br && num == o.num;
    }
  };
  struct NumberedHash {
    size_t operator()(const Numbered& k) const noexcept {
      return (size_t{k.repo} * 1000003u ^ k.br) * 1000003u ^ static_cast<uint32_t>(k.num);
    }
  };
  // The hash a placed version is entered under in m_by_number.
  size_t numbered_hash(uint32_t at) const {
    const VerPlace& v = place_at(at);
    return NumberedHash()(Numbered{m_ver_repos.find(v.vob), v.br, v.number});
  }
  // Room for n versions, in chunks kept as long as the cache: a closure
  // reads thousands of parts of a version or two.  A version is numbered
  // by its chunk and its place in it; a span longer than a chunk takes
  // chunks side by side.  first: the number of the span's first version.
  static constexpr size_t kChunk = 1024;
  PlaceSpan room(size_t n, uint32_t& first) {
    if (n <= kChunk - m_chunk_used && !m_chunks.empty()) {
      first = static_cast<uint32_t>((m_chunks.size() - 1) * kChunk + m_chunk_used);
      m_chunk_used += n;
      return PlaceSpan{m_chunks.back() + (m_chunk_used - n), n};
    }
    const size_t chunks = std::max<size_t>(1, (n + kChunk - 1) / kChunk);
    m_blocks.emplace_back(new VerPlace[chunks * kChunk]);
    first = static_cast<uint32_t>(m_chunks.size() * kChunk);
    for (size_t c = 0; c < chunks; c++) m_chunks.push_back(m_blocks.back().get() + c * kChunk);
    m_chunk_used = n - (chunks - 1) * kChunk;  // the last chunk's versions given out
    return PlaceSpan{m_blocks.back().get(), n};
  }
  const VerPlace& place_at(uint32_t at) const { return m_chunks[at / kChunk][at % kChunk]; }
  VerPlace& place_at(uint32_t at) { return m_chunks[at / kChunk][at % kChunk]; }
  std::vector<std::unique_ptr<VerPlace[]>> m_blocks;
  std::vector<VerPlace*> m_chunks;  // each chunk's first version, by the chunk's number
  size_t m_chunk_used = 0;          // the versions given out of the last chunk
  // Each part with its key, in blocks that never move (the rounds hold
  // their spans), found through m_parts.
  struct Part {
    Key key;
    PlaceSpan span;
  };
  static constexpr size_t kPartBlock = 256;
  Part& part_at(uint32_t at) const { return m_part_blocks[at / kPartBlock][at % kPartBlock]; }
  uint32_t new_part(const Key& key, const PlaceSpan& span, uint32_t first) {
    if (m_nparts % kPartBlock == 0) m_part_blocks.emplace_back(new Part[kPartBlock]);
    const uint32_t at = static_cast<uint32_t>(m_nparts++);
    part_at(at) = Part{key, span};
    m_part_first.push_back(first);
    m_parts.insert(KeyHash()(key), at, [this](uint32_t e) { return KeyHash()(part_at(e).key); });
    return at;
  }
  std::vector<std::unique_ptr<Part[]>> m_part_blocks;
  size_t m_nparts = 0;
  std::vector<uint32_t> m_part_first;  // each part's first version's number, by the part's number
  // The repositories of the activities and of the versions placed, by
  // number, as the tables below name them (apart, so that each mostly
  // meets the one it met last).
  RepoIds m_act_repos, m_ver_repos;
  // Each placed version (its first placing) by its repository, branch and number.
  IndexTab m_by_number;
  IndexTab m_parts{64};                                  // each part by its key
  std::unordered_map<Root, uint32_t, RootHash> m_roots;  // each root's number
  const Root* m_last_root = nullptr;                     // the last one numbered
  uint32_t m_last_root_id = 0;
  // Each version's first placing, by its repository's number and dbid: its
  // part's activity is the version's owner.
  IndexTab m_owners;
  bool m_one_by_one;
  // Room for one part's reads, kept from part to part.
  std::vector<SUM_Version> m_vers;
  std::vector<SUM_CsetPlace> m_read_places;
};

// The branches a closure meets, numbered in the order it meets them.
class BranchIds {
 public:
  int of(VerPlace& v) {
    if (v.bid < 0) {
      auto [it, fresh] =
          m_ids.try_emplace(ObjKey(v.vob, v.br), static_cast<int>(m_branches.size()));
      if (fresh) m_branches.push_back(v.branch());
      v.bid = it->second;
    }
    return v.bid;
  }
  const SUM_VobObject& branch(int id) const { return m_branches[static_cast<size_t>(id)]; }
  int size() const { return static_cast<int>(m_branches.size()); }

 private:
  std::unordered_map<ObjKey, int, ObjKeyHash> m_ids;
  std::vector<SUM_VobObject> m_branches;
};

// One round's version numbers of the set on each branch, ascending, and
// the branches in the order the round's differences first name them.
// A round's set is mostly the last one's and a few parts more: the numbers
// are kept from round to round and the parts that came are added.
struct RoundBranches {
  std::vector<std::vector<unsigned long>> numbers;  // by branch id
  std::vector<int> order;
  std::vector<int> walk;                         // order's branches as a table of them walks them
  std::vector<int> walked_for;                   // the order walk was taken for
  unsigned stamp = 0;                            // the round's number
  std::vector<PlaceSpan*> held;                  // the parts the last round's set holds
  int nonempty = 0;                              // branches with numbers
  std::vector<std::vector<unsigned long>> adds;  // the round's new numbers, by branch
  std::vector<int> changed;                      // the branches with new numbers
  std::vector<unsigned> seen;                    // the round that last named the branch
  // Each branch's gaps, (lo, hi) with no number between, taken again only
  // when its numbers changed: a round adds numbers on a few branches.
  std::vector<std::vector<std::pair<unsigned long, unsigned long>>> gaps;
  std::vector<char> gaps_stale;
  void grow(int nbranches) {
    if (static_cast<int>(numbers.size()) >= nbranches) return;
    const size_t n = static_cast<size_t>(nbranches);
    numbers.resize(n);
    adds.resize(n);
    seen.resize(n, 0);
    gaps.resize(n);
    gaps_stale.resize(n, 1);
  }
  void clear() {
    for (auto& nums : numbers) nums.clear();
    std::fill(gaps_stale.begin(), gaps_stale.end(), 1);
    nonempty = 0;
  }
  void add(const PlaceSpan& s) {
    for (const VerPlace& v : s) {
      if (v.skip) continue;
      std::vector<unsigned long>& into = adds[static_cast<size_t>(v.bid)];
      if (into.empty()) changed.push_back(v.bid);
      into.push_back(static_cast<unsigned long>(v.number));
    }
  }
  // Merges the round's new numbers in; each branch's stay ascending.
  void apply() {
    std::vector<unsigned long> merged;
    for (int id : changed) {
      std::vector<unsigned long>& nums = numbers[static_cast<size_t>(id)];
      std::vector<unsigned long>& add = adds[static_cast<size_t>(id)];
      if (nums.empty()) nonempty++;
      std::sort(add.begin(), add.end());
      merged.clear();
      merged.reserve(nums.size() + add.size());
      std::merge(nums.begin(), nums.end(), add.begin(), add.end(), std::back_inserter(merged));
      nums.swap(merged);
      add.clear();
      gaps_stale[static_cast<size_t>(id)] = 1;
    }
    changed.clear();
  }
  // The gaps between the branch's numbers, ascending.
  const std::vector<std::pair<unsigned long, unsigned long>>& gaps_of(int id) {
    const size_t b = static_cast<size_t>(id);
    if (gaps_stale[b]) {
      const std::vector<unsigned long>& list = numbers[b];
      gaps[b].clear();
      for (size_t k = 0; k + 1 < list.size(); k++)
        if (list[k] + 1 < list[k + 1]) gaps[b].emplace_back(list[k], list[k + 1]);
      gaps_stale[b] = 0;
    }
    return gaps[b];
  }
  // The lowest number of the set on the branch; false when it has none.
  bool lowest(int id, unsigned long& n) const {
    if (id < 0 || id >= static_cast<int>(numbers.size()) ||
        numbers[static_cast<size_t>(id)].empty())
      return false;
    n = numbers[static_cast<size_t>(id)][0];
    return true;
  }
};

// What a gap between recorded versions holds, read once a closure: the
// versions numbered inside it and, for each, its activity and names.
struct GapVersion {
  int st = 0;  // of asking for the version's activity
  // Its activity by repository and dbid (thousands are kept: the activity
  // object is three times the size).
  uint32_t owner_id = 0;
  vob_vob_h_t_struct* owner_vob = nullptr;
  SUM_String activity_name, version_name;
  bool named = false;
  bool pending = false;  // its activity still to ask (no change set read gave it)
  SUM_Activity owner() const {
    return owner_id && owner_vob ? SUM_Activity(SUM_Vob(owner_vob), owner_id) : SUM_Activity();
  }
  void set_owner(const SUM_Activity& a) {
    owner_vob = a.is_null() ? nullptr : a.vob().handle();
    owner_id = a.is_null() ? 0 : a.dbid();
  }
  bool has_owner() const { return owner_id && owner_vob; }
};

// The components of the activities a closure takes in, each asked of the
// repository once while the closure runs (its rounds ask again for the
// same activities; their change sets do not change under it).
struct CompMemo {
  // An activity's components and its change-set count in each, kept at
  // their size (a list's copy keeps room for many more: a closure over a
  // stream keeps thousands).  Filled in place: an entry is read once.
  std::pmr::monotonic_buffer_resource room;  // the answers' lists, freed at once
  // Each activity's entry is one of the distinct answers: a stream's
  // activities mostly name the same component with the same count.  Keyed
  // by its repository's number and dbid; the null activity is not kept.
  RepoIds repos;
  OpenTab<uint64_t, const SUM_ActComponents*, PackedHash> table;
  uint64_t key_of(const SUM_Activity& a) {
    return RepoIds::pack(repos.of(a.vob().handle()), a.dbid());
  }
  std::deque<SUM_ActComponents> answers;  // the distinct ones, where they stay
  std::unordered_map<size_t, std::vector<const SUM_ActComponents*>> by_content;
  // A read's scratch, kept from read to read.
  std::vector<SUM_Component> got_comps;
  std::vector<unsigned> got_counts;
  // The kept answer equal to the scratch's, made when none is.
  const SUM_ActComponents* share() {
    size_t h = got_comps.size();
    for (const SUM_Component& c : got_comps)
      h = (h * 1000003u ^ std::hash<const void*>()(c.vob().handle())) * 1000003u ^ c.dbid();
    for (unsigned n : got_counts) h = h * 1000003u ^ n;
    std::vector<const SUM_ActComponents*>& same = by_content[h];
    for (const SUM_ActComponents* k : same)
      if (k->comps.size() == got_comps.size() && k->counts.size() == got_counts.size() &&
          std::equal(got_comps.begin(), got_comps.end(), k->comps.begin(),
                     [](const SUM_Component& x, const SUM_Component& y) {
                       return x.vob().handle() == y.vob().handle() && x.dbid() == y.dbid();
                     }) &&
          std::equal(got_counts.begin(), got_counts.end(), k->counts.begin()))
        return k;
    SUM_ActComponents& fresh = answers.emplace_back(&room);
    fresh.comps.assign(got_comps.begin(), got_comps.end());
    fresh.counts.assign(got_counts.begin(), got_counts.end());
    same.push_back(&fresh);
    return &fresh;
  }
  CompMemo* outer;
  static thread_local CompMemo* current;
  CompMemo() : outer(current) { current = this; }
  ~CompMemo() { current = outer; }
  CompMemo(const CompMemo&) = delete;
  CompMemo& operator=(const CompMemo&) = delete;
};
thread_local CompMemo* CompMemo::current = nullptr;

int components_and_counts(const SUM_Activity& a, SUM_ActComponents& spare,
                          const SUM_ActComponents*& out) {
  CompMemo* memo = CompMemo::current;
  const uint64_t key = memo ? memo->key_of(a) : 0;
  if (key) {
    if (const SUM_ActComponents* const* known = memo->table.find(key)) {
      out = *known;
      return 0;
    }
  }
  // Read into scratch (the memo's, kept from read to read), then copied at
  // its size into the memo's room (or into spare).
  std::vector<SUM_Component> own_comps;
  std::vector<unsigned> own_counts;
  std::vector<SUM_Component>& got_comps = memo ? memo->got_comps : own_comps;
  std::vector<unsigned>& got_counts = memo ? memo->got_counts : own_counts;
  got_comps.clear();
  got_counts.clear();
  bool answered = false;
  int st = sum_cset_components_modcnts(a, got_comps, got_counts, answered);
  if (!answered) {
    SUM_ComponentList comps;
    SUM_ModCntList counts;
    st = a.components_modcnts(comps, counts);
    for (unsigned i = 0; i < comps.length(); i++) got_comps.push_back(comps[i]);
    for (unsigned i = 0; i < counts.length(); i++) got_counts.push_back(counts[i]);
  }
  if (memo && st == 0) {
    out = memo->share();
    if (key) {
      bool fresh = false;
      memo->table.at(key, fresh) = out;
    }
    return 0;
  }
  // The caller reads spare whatever a failed read left.
  spare.comps.assign(got_comps.begin(), got_comps.end());
  spare.counts.assign(got_counts.begin(), got_counts.end());
  out = &spare;
  return st;
}

int components_and_counts(const SUM_Activity& a, SUM_ComponentList& comps, SUM_ModCntList& counts) {
  SUM_ActComponents spare;
  const SUM_ActComponents* known = nullptr;
  int st = components_and_counts(a, spare, known);
  comps.clear();
  counts.clear();
  for (const SUM_Component& c : known->comps) comps.append(c);
  for (unsigned n : known->counts) counts.append(n);
  return st;
}

// The versions of the branch numbered strictly between lo and hi, in
// ascending order.  A narrow gap is looked up number by number; a wide one
// (a version given a high number at checkin) is read from the branch's
// list, so the walk stays as long as the branch.
int versions_between(const SUM_VobObject& br, unsigned long lo, unsigned long hi,
                     std::vector<uint32_t>& out, const PlaceCache* placed = nullptr) {
  constexpr unsigned long kNarrow = 64;
  out.clear();
  vob_vob_h_t_struct* h = br.vob().handle();
  if (hi - lo - 1 <= kNarrow) {
    for (unsigned long v = lo + 1; v < hi; v++) {
      // A version the closure's change sets placed needs no read.
      uint32_t id = placed ? placed->version_at(h, br.dbid(), static_cast<int32_t>(v)) : 0;
      if (id) {
        out.push_back(id);
        continue;
      }
      int st = vob_branch_get_ver(h, br.dbid(), static_cast<int32_t>(v), &id);
      if (st == SUM_NOT_FOUND) continue;  // removed
      if (st) return st;
      out.push_back(id);
    }
    return 0;
  }
  std::vector<std::pair<int32_t, uint32_t>> found;
  SUM_VobCursor cursor(br.vob());
  uint32_t ids[32];
  int n = 0;
  do {
    int st = vob_branch_next_vers(h, br.dbid(), &cursor.handle(), 32, ids, &n);
    if (st) return st;
    for (int i = 0; i < n; i++) {
      int32_t num = 0, out_ = 0;
      if ((st = vob_ver_is_checked_out(h, ids[i], &out_)) != 0) return st;
      if (out_) continue;
      if ((st = vob_ver_get_ver_num(h, ids[i], &num)) != 0) return st;
      if (num >= 0 && static_cast<unsigned long>(num) > lo && static_cast<unsigned long>(num) < hi)
        found.push_back({num, ids[i]});
    }
  } while (n);
  std::sort(found.begin(), found.end());
  for (const auto& f : found) out.push_back(f.second);
  return 0;
}

int vers_check_contig(const BaselineDiffList& diffs, PlaceCache& cache, BranchTab& branches,
                      ActTab& new_acts, SUM_ActSet& in_set, SUM_ActivityList& next) {
  SUM_Trace t("vers_check_contig", 3);
  std::vector<VerPlace*> vers;
  for (unsigned i = 0; i < diffs.length(); i++) {
    int st = cache.places(diffs[i], vers);
    if (st) return failed(t, __LINE__, st);
    for (VerPlace* v : vers) {
      if ((st = v->place()) != 0) return failed(t, __LINE__, st);
      if (v->skip) continue;
      const SUM_VobObject br = v->branch();
      const int32_t n = v->number;
      VerNumList* list = branches.lookup(br);
      if (!list) {
        VerNumList fresh;
        fresh.append(static_cast<unsigned long>(n));
        branches.enter(br, fresh);
        continue;
      }
      unsigned at = 0;
      while (at < list->length() && (*list)[at] <= static_cast<unsigned long>(n)) at++;
      list->insert(static_cast<unsigned long>(n), at);
    }
  }
  SUM_HashTabIter<SUM_VobObject, VerNumList> it(branches);
  for (it.first(); !it.is_done(); it.next()) {
    const SUM_VobObject& br = *it.curr_key();
    const VerNumList& list = *it.curr_value();
    for (unsigned k = 0; k + 1 < list.length(); k++) {
      if (list[k] + 1 >= list[k + 1]) continue;
      std::vector<uint32_t> gap;
      int st = versions_between(br, list[k], list[k + 1], gap);
      if (st) return failed(t, __LINE__, st);
      for (uint32_t id : gap) {
        SUM_Version ver(br.vob(), id);
        SUM_Activity owner;
        if (ver.activity(owner) != 0 || owner.is_null()) {
          // Nothing to take in for it: the version is left aside.
          imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), BL_MSG_UNKNOWN_ACTIVITY);
          continue;
        }
        const SUM_String a = owner.any_name();
        if (join(owner, in_set, new_acts, next)) say(MSG_MUST_ADD, a);
        const SUM_String vn = ver.any_name();
        say(MSG_VERSION_MISSING, vn, a);
      }
    }
  }
  return 0;
}

int vers_check_lo_gap(const BaselineDiffList& unbaselined, PlaceCache& cache, BranchTab& branches,
                      ActTab& new_acts, SUM_ActSet& in_set, SUM_ActivityList& next) {
  SUM_Trace t("vers_check_lo_gap", 3);
  std::vector<VerPlace*> vers;
  for (unsigned i = 0; i < unbaselined.length(); i++) {
    int st = cache.places(unbaselined[i], vers);
    if (st) return failed(t, __LINE__, st);
    for (VerPlace* v : vers) {
      if ((st = v->place()) != 0) return failed(t, __LINE__, st);
      if (v->skip) continue;
      const int32_t n = v->number;
      const VerNumList* list = branches.lookup(v->branch());
      if (!list || list->is_empty() || static_cast<unsigned long>(n) >= (*list)[0]) continue;
      join_below_gap(unbaselined[i].change_set(), v->version(), in_set, new_acts, next);
      break;
    }
  }
  return 0;
}

// ---- rounds that compare only what they add ----
//
// Each round of a closure adds activities to the virtual baselines of the
// set; what an activity differs by from the latest baseline depends only on
// its own change-set count and on the two histories, which do not change
// while the closure runs.  So each component's differences are kept from
// round to round, and a round compares only the change sets added since,
// giving the same records in the same order as comparing the whole set.

// A difference of one component: the activity and the part's counts.
struct PartRec {
  // The record's activity, as the comparison orders its records (its
  // activity object, made again when its part is read, would take 48 bytes
  // more: a comparison's activities carry nothing but their key).
  ObjKey key;
  BlCompDiff part;
  PlaceSpan* places = nullptr;  // read when first used
};

// A component's records in blocks that never move: a round adds a few to
// thousands, and a vector's growth would hold its old room and its new one
// at once (the closure's peak).
class PartRecs {
 public:
  size_t size() const { return m_n; }
  PartRec& operator[](size_t i) { return m_blocks[i >> kShift][i & (kBlock - 1)]; }
  void clear() {
    m_blocks.clear();
    m_n = 0;
  }
  void push_back(PartRec&& p) {
    if ((m_n & (kBlock - 1)) == 0) {
      m_blocks.emplace_back();
      // The first block grows as a vector does: most components have a few
      // records, and a whole block is 32 KiB.
      if (m_n) m_blocks.back().reserve(kBlock);
    }
    m_blocks.back().push_back(std::move(p));
    m_n++;
  }

 private:
  static constexpr size_t kShift = 8, kBlock = size_t(1) << kShift;
  std::vector<std::vector<PartRec>> m_blocks;
  size_t m_n = 0;
};

// A side of the repository library's comparison, with its pairs.
struct CmpSide {
  vob_diffchkpnt_side_t s{nullptr, 0, 0, -1, nullptr, nullptr, 0};
  std::vector<vob_diffchkpnt_pair_t> pairs;
};

// The count a comparison takes for a change set; false on a failure.
bool pair_count(const SUM_Activity& a, unsigned& count) {
  int st = a.mod_count(count);
  if (st == SUM_NOT_FOUND) st = a.current_mod_count(count);
  return st == 0;
}

// The side a reference stands for, as the comparison of two references
// describes it; false for a reference it cannot stand for here.
bool describe_side(const SUM_BaselineVR& ref, int use_own, CmpSide& d, SUM_ActivityList* own) {
  if (ref.is_null()) return true;
  if (ref.is_real()) {
    SUM_Timeline tl;
    if (ref.real_bl().timeline(tl) != 0) return false;
    d.s.tl_vob = tl.vob().handle();
    d.s.timeline = tl.dbid();
    d.s.baseline = static_cast<int32_t>(ref.real_bl().dbid());
    return true;
  }
  if (!ref.is_virtual()) return false;
  SUM_Stream stream;
  SUM_Component comp;
  SUM_Timeline tl;
  if (ref.virtual_bl().stream(stream) != 0 || ref.virtual_bl().component(comp) != 0) return false;
  int st = stream.component_timeline(comp, tl);
  if (st == 0) {
    d.s.baseline = VOB_DIFFCHKPNT_LATEST;
  } else if (st == SUM_NOT_FOUND) {
    SUM_Baseline fdn;
    if (stream.foundation_baseline(comp, fdn) != 0 || fdn.timeline(tl) != 0) return false;
    d.s.baseline = static_cast<int32_t>(fdn.dbid());
  } else {
    return false;
  }
  d.s.tl_vob = tl.vob().handle();
  d.s.timeline = tl.dbid();
  SUM_ActivityList acts;
  if (use_own) {
    if (ref.change_sets(acts) != 0) return false;
    if (own) *own = acts;
    return true;  // the caller gives the pairs
  }
  if (d.s.baseline == VOB_DIFFCHKPNT_LATEST) {
    SUM_Baseline latest;
    if (stream.latest_or_foundation_baseline(comp, latest) != 0 || latest.change_sets(acts) != 0)
      return false;
  }
  for (unsigned i = 0; i < acts.length(); i++) {
    unsigned count = 0;
    if (!pair_count(acts[i], count)) return false;
    d.s.act_vob = acts[i].vob().handle();
    d.pairs.push_back({acts[i].dbid(), count});
  }
  d.s.pairs = d.pairs.data();
  d.s.npairs = static_cast<int>(d.pairs.size());
  return true;
}

struct DiffWalk {
  vob_diffchkpnt_t* d = nullptr;
  ~DiffWalk() {
    if (d) vob_diffchkpnt_termdiff(d);
  }
};

class SetDiffs {
 public:
  explicit SetDiffs(PlaceCache& cache) : m_cache(cache) {}

  // The parts of every difference between refs and their components'
  // references in latest (first only, not merged), difference by
  // difference and part by part as the comparison of the two lists gives
  // them.
  // slots, when given, holds the state of each of refs: a round then reads
  // its change sets there instead of copying them.
  int versions(const SUM_BaselineVRList& refs, const SUM_BaselineVRList& latest,
               std::vector<PlaceSpan*>& out, const std::vector<const VblState*>* slots = nullptr) {
    out.clear();
    std::unordered_map<ObjKey, unsigned, ObjKeyHash> in_latest;
    for (unsigned j = 0; j < latest.length(); j++) {
      SUM_Component c;
      if (int st = latest[j].component(c)) return st;
      in_latest.emplace(key_of(c), j);
    }
    std::vector<Ref*> lists;
    for (unsigned g = 0; g < refs.length(); g++) {
      SUM_Component c;
      if (int st = refs[g].component(c)) return st;
      auto match = in_latest.find(key_of(c));
      SUM_BaselineVR b = match == in_latest.end() ? SUM_BaselineVR() : latest[match->second];
      Ref& r = m_refs.try_emplace(key_of(c)).first->second;
      const VblState* slot = slots && g < slots->size() ? (*slots)[g] : nullptr;
      if (int st = refresh(r, refs[g], b, c, slot)) return st;
      lists.push_back(&r);
    }
    if (lists.size() == 1) {
      for (size_t i : lists[0]->order)
        if (int st = append(lists[0]->recs[i], out)) return st;
      return 0;
    }
    // One record per activity, its parts in the order of the references.
    std::unordered_map<ObjKey, size_t, ObjKeyHash> at;
    std::vector<std::vector<PartRec*>> merged;
    for (Ref* list : lists)
      for (size_t i : list->order) {
        PartRec& p = list->recs[i];
        auto [it, fresh] = at.try_emplace(p.key, merged.size());
        if (fresh) merged.emplace_back();
        merged[it->second].push_back(&p);
      }
    for (const auto& parts : merged)
      for (PartRec* p : parts)
        if (int st = append(*p, out)) return st;
    return 0;
  }

 private:
  // A component's records as last compared and what later rounds need to
  // compare only the change sets added since.
  struct Ref {
    PartRecs recs;              // as made: a record replaced stays, out of order
    std::vector<size_t> order;  // the live records of recs, in the comparison's order
    bool ordered = false;       // order is in key order (from the first merge on)
    // The keys of the records in order, in an open table (a node each
    // took five times the room).
    ObjSet live{16};
    unsigned edits = 0;  // the slot's cset_edits when pairs were last checked
    bool known = false;  // incremental rounds may follow
    std::vector<std::pair<ObjKey, std::pair<int, unsigned>>> pairs;  // change sets compared
    ObjSet pair_keys{16};  // a comparison's own change sets: mostly one or two
    CmpSide first, second;
    bool check_origin = false;
    vob_vob_h_t_struct* main_vob = nullptr;
    uint32_t main_tl = 0;
    SUM_Oid family, root;
  };

  int append(PartRec& p, std::vector<PlaceSpan*>& out) {
    if (!p.places)
      if (int st = m_cache.part(SUM_Activity(SUM_Vob(p.key.first), p.key.second), p.part, p.places))
        return st;
    out.push_back(p.places);
    return 0;
  }

  static std::pair<int, unsigned> recorded_count(const SUM_Activity& a) {
    unsigned n = 0;
    int st = a.mod_count(n);
    return {st, st == 0 ? n : 0u};
  }

  // The whole comparison of the component, as the list comparison makes
  // it; then what later rounds compare against.
  int full(Ref& r, const SUM_BaselineVR& a, const SUM_BaselineVR& b, const SUM_Component& c,
           const VblState* slot) {
    BaselineDiffList part;
    r.known = false;
    r.recs.clear();
    r.order.clear();
    r.ordered = false;
    r.live.clear();
    if (int st = BaselineDiff::compare(a, b, 1, 1, part)) return st;
    for (unsigned i = 0; i < part.length(); i++) {
      const BaselineDiff& d = part[i];
      PartRec p;
      p.key = key_of(d.change_set());
      if (!d.parts().is_empty()) p.part = d.parts()[0];
      r.live.add(p.key);
      r.order.push_back(r.recs.size());
      r.recs.push_back(std::move(p));
    }
    r.known = prepare(r, a, b, c);
    r.edits = slot ? slot->cset_edits : 0;
    return 0;
  }

  bool prepare(Ref& r, const SUM_BaselineVR& a, const SUM_BaselineVR& b, const SUM_Component& c) {
    int has_crde = 0;
    if (!a.is_virtual() || c.has_crde(has_crde) != 0 || !has_crde) return false;
    r.first = CmpSide();
    r.second = CmpSide();
    SUM_ActivityList own;
    if (!describe_side(a, 1, r.first, &own) || !describe_side(b, 0, r.second, nullptr))
      return false;
    r.pairs.clear();
    r.pair_keys.clear();
    for (unsigned i = 0; i < own.length(); i++) {
      if (!r.pair_keys.add(key_of(own[i]))) return false;
      r.pairs.push_back({key_of(own[i]), recorded_count(own[i])});
    }
    r.check_origin = !b.is_null();
    if (r.check_origin) {
      SUM_Timeline main;
      if (c.main_timeline(main) != 0) return false;
      r.main_vob = main.vob().handle();
      r.main_tl = main.dbid();
    }
    SUM_Element root;
    tbs_oid_s root_oid;
    if (c.crde(root) != 0 || root.oid(root_oid) != 0 || c.crde_vob_family_oid(r.family) != 0)
      return false;
    r.root = SUM_Oid(root_oid);
    return true;
  }

  int refresh(Ref& r, const SUM_BaselineVR& a, const SUM_BaselineVR& b, const SUM_Component& c,
              const VblState* slot) {
    if (!r.known) return full(r, a, b, c, slot);
    SUM_ActivityList copy;
    if (!slot && a.change_sets(copy) != 0) return full(r, a, b, c, slot);
    const SUM_ActivityList& acts = slot ? slot->change_sets : copy;
    if (acts.length() < r.pairs.size()) return full(r, a, b, c, slot);
    // A slot's list grows by appends; an entry changed in place counts an
    // edit, and only then are the change sets compared before checked again.
    if (!slot || slot->cset_edits != r.edits) {
      for (unsigned i = 0; i < r.pairs.size(); i++)
        if (key_of(acts[i]) != r.pairs[i].first || recorded_count(acts[i]) != r.pairs[i].second)
          return full(r, a, b, c, slot);
      r.edits = slot ? slot->cset_edits : 0;
    }
    if (acts.length() == r.pairs.size()) return 0;
    // The change sets added since the last comparison, each new to it.
    std::vector<vob_diffchkpnt_pair_t> added;
    std::pmr::monotonic_buffer_resource added_room;
    std::pmr::unordered_map<ObjKey, char, ObjKeyHash> added_keys{&added_room};
    vob_vob_h_t_struct* act_vob = nullptr;
    for (unsigned i = static_cast<unsigned>(r.pairs.size()); i < acts.length(); i++) {
      unsigned count = 0;
      if (r.pair_keys.has(key_of(acts[i])) || !added_keys.emplace(key_of(acts[i]), 1).second ||
          !pair_count(acts[i], count))
        return full(r, a, b, c, slot);
      act_vob = acts[i].vob().handle();
      added.push_back({acts[i].dbid(), count});
    }
    vob_diffchkpnt_side_t first = r.first.s;
    first.act_vob = act_vob;
    first.pairs = added.data();
    first.npairs = static_cast<int>(added.size());
    DiffWalk w;
    int incomplete = 0;
    if (vob_diffchkpnt_diff(&first, &r.second.s, 1, &w.d) != 0 ||
        vob_diffchkpnt_is_incomplete(w.d, &incomplete) != 0 || incomplete)
      return full(r, a, b, c, slot);
    if (r.check_origin) {
      int32_t i1 = -1, i2 = -1;
      if (vob_diffchkpnt_timeline_indices(w.d, r.main_vob, r.main_tl, &i1, &i2) != 0 || i1 != i2)
        return full(r, a, b, c, slot);
    }
    std::vector<PartRec> fresh;
    for (;;) {
      vob_vob_h_t_struct* h = nullptr;
      uint32_t act = 0, n1 = 0, n2 = 0;
      vob_diffchkpnt_kind_t kind = 0;
      int st = vob_diffchkpnt_next_diff(w.d, 1, &h, &act, &kind, &n1, &n2);
      if (st == SUM_NOT_FOUND) break;
      if (st) return full(r, a, b, c, slot);
      if (kind == 0 || act == 0 || !added_keys.count(ObjKey(h, act))) continue;
      int exists = sum_cset_read_found(h, act) ? 1 : 0;
      if (!exists && vob_obj_exists(h, act, &exists) != 0) return full(r, a, b, c, slot);
      if (!exists) continue;
      PartRec p;
      p.key = ObjKey(h, act);
      p.part.m_first_count = static_cast<int32_t>(n1);
      p.part.m_second_count = static_cast<int32_t>(n2);
      p.part.m_vob_family_oid = r.family;
      p.part.m_elem_oid = r.root;
      fresh.push_back(std::move(p));
    }
    // An added change set replaces what the histories alone said of it.
    // The kept records are in key order already: the fresh ones, ordered
    // alike, are merged in after the kept ones of an equal key, as a stable
    // sort of both lists in turn places them.  The records stay where they
    // were made; only their order is merged.
    auto by_key = [&r](size_t x, size_t y) { return r.recs[x].key < r.recs[y].key; };
    bool replaced = false;
    for (const auto& k : added_keys)
      if (r.live.has(k.first)) replaced = true;
    if (replaced) {
      std::vector<size_t> kept;
      kept.reserve(r.order.size());
      for (size_t i : r.order)
        if (!added_keys.count(r.recs[i].key)) kept.push_back(i);
      // The table keeps no removals: it is filled again from what stays.
      r.live.clear();
      for (size_t i : kept) r.live.add(r.recs[i].key);
      r.order = std::move(kept);
    }
    if (!r.ordered) {
      if (!std::is_sorted(r.order.begin(), r.order.end(),
                          by_key))  // as the first comparison gave them
        std::stable_sort(r.order.begin(), r.order.end(), by_key);
      r.ordered = true;
    }
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const PartRec& x, const PartRec& y) { return x.key < y.key; });
    std::vector<size_t> added_at;
    added_at.reserve(fresh.size());
    for (PartRec& p : fresh) {
      r.live.add(p.key);
      added_at.push_back(r.recs.size());
      r.recs.push_back(std::move(p));
    }
    std::vector<size_t> merged;
    merged.reserve(r.order.size() + added_at.size());
    // A round adds a few records to thousands: each finds its place by a
    // search, the kept ones before it copied whole.
    auto from = r.order.begin();
    for (size_t a : added_at) {
      auto to = std::upper_bound(from, r.order.end(), a, by_key);
      merged.insert(merged.end(), from, to);
      merged.push_back(a);
      from = to;
    }
    merged.insert(merged.end(), from, r.order.end());
    r.order = std::move(merged);
    for (unsigned i = static_cast<unsigned>(r.pairs.size()); i < acts.length(); i++) {
      r.pairs.push_back({key_of(acts[i]), recorded_count(acts[i])});
      r.pair_keys.add(key_of(acts[i]));
    }
    return 0;
  }

  PlaceCache& m_cache;
  std::unordered_map<ObjKey, Ref, ObjKeyHash> m_refs;
};

// The gaps between the set's versions on a branch, each read once a
// closure: the versions inside and their activities.
class GapReads {
 public:
  // A gap's versions: a run of the table's one list of them.
  struct Gap {
    size_t at = 0, n = 0;
  };
  int between(const PlaceCache& cache, BranchIds& ids, int bid, unsigned long lo, unsigned long hi,
              Gap& out) {
    auto key = std::make_tuple(bid, lo, hi);
    auto it = m_gaps.find(key);
    if (it == m_gaps.end()) {
      if (int st = versions_between(ids.branch(bid), lo, hi, m_scratch, &cache)) return st;
      const Gap gap{m_gap_ids.size(), m_scratch.size()};
      m_gap_ids.insert(m_gap_ids.end(), m_scratch.begin(), m_scratch.end());
      it = m_gaps.emplace(key, gap).first;
    }
    out = it->second;
    return 0;
  }
  // The versions of a gap between gave (valid until the next between).
  const uint32_t* begin(const Gap& g) const { return m_gap_ids.data() + g.at; }
  const uint32_t* end(const Gap& g) const { return m_gap_ids.data() + g.at + g.n; }
  GapVersion& version(const PlaceCache& cache, const SUM_VobObject& br, uint32_t id) {
    auto [it, fresh] = m_versions.try_emplace(ObjKey(br.vob().handle(), id));
    GapVersion& g = it->second;
    if (fresh || g.pending) {
      SUM_Version ver(br.vob(), id);
      // A version met in one change set the closure read belongs to that
      // activity: its change-set link is the one that listed it there.
      if (fresh) g.set_owner(cache.owner_read(br.vob().handle(), id));
      g.pending = false;
      g.st = 0;
      if (!g.has_owner()) {
        SUM_Activity owner;
        g.st = ver.activity(owner);
        g.set_owner(owner);
      }
      if (g.st == 0 && g.has_owner()) g.version_name = plain_name(ver);
    }
    return g;
  }
  // The versions of a gap met for the first time whose activity a change
  // set read gave, to be named with those activities by name_wanted: a
  // round names hundreds, a read each otherwise.
  void want_names(const PlaceCache& cache, const SUM_VobObject& br, const Gap& gap) {
    vob_vob_h_t_struct* h = br.vob().handle();
    for (const uint32_t* p = begin(gap); p != end(gap); p++) {
      const uint32_t id = *p;
      auto [it, fresh] = m_versions.try_emplace(ObjKey(h, id));
      if (!fresh) continue;
      GapVersion& g = it->second;
      g.set_owner(cache.owner_read(h, id));
      if (!g.has_owner()) {
        g.pending = true;  // asked as version asks it
        continue;
      }
      m_wanted.push_back({h, id, &g.version_name});
      m_wanted.push_back({g.owner_vob, g.owner_id, &g.activity_name});
      g.named = true;
    }
  }
  // Names what want_names asked for, as plain_name names each: a
  // repository's objects many to a read.
  void name_wanted() {
    constexpr size_t kSize = 1023, kAsk = 64;  // plain_name's room; names to a read
    // In the order of their records: each find starts near the last.
    std::sort(m_wanted.begin(), m_wanted.end(), [](const Wanted& a, const Wanted& b) {
      return a.h != b.h ? a.h < b.h : a.id < b.id;
    });
    if (!m_bufs) m_bufs.reset(new char[kAsk * kSize]);
    // Those whose identity the stream's read kept are named from it.
    if (const KnownNames* known = KnownNames::current) {
      size_t left = 0;
      for (const Wanted& w : m_wanted) {
        if (known->name(w.h, w.id, kSize, m_bufs.get()))
          *w.name = SUM_String(m_bufs.get());
        else
          m_wanted[left++] = w;
      }
      m_wanted.resize(left);
    }
    std::vector<uint32_t> ids;
    std::vector<int> sts;
    for (size_t i = 0; i < m_wanted.size();) {
      size_t n = 0;
      while (n < kAsk && i + n < m_wanted.size() && m_wanted[i + n].h == m_wanted[i].h) n++;
      ids.resize(n);
      sts.assign(n, 0);
      char* bufs = m_bufs.get();
      for (size_t k = 0; k < n; k++) ids[k] = m_wanted[i + k].id;
      const bool read = vob_objs_get_plain_names(m_wanted[i].h, static_cast<int>(n), ids.data(),
                                                 kSize, bufs, sts.data()) == 0;
      for (size_t k = 0; k < n; k++)
        *m_wanted[i + k].name =
            read && sts[k] == 0 ? SUM_String(bufs + k * kSize) : SUM_String("???");
      i += n;
    }
    m_wanted.clear();
  }

 private:
  struct Wanted {
    vob_vob_h_t_struct* h;
    uint32_t id;
    SUM_String* name;  // in a table whose entries stay where they are made
  };
  std::pmr::monotonic_buffer_resource m_room;  // the entries, freed at once
  // Each gap once read, its versions in m_gap_ids (thousands of gaps of a
  // version or two: a vector each would cost more than its versions).
  std::pmr::map<std::tuple<int, unsigned long, unsigned long>, Gap> m_gaps{&m_room};
  std::vector<uint32_t> m_gap_ids;
  std::vector<uint32_t> m_scratch;  // a gap as read
  std::pmr::unordered_map<ObjKey, GapVersion, ObjKeyHash> m_versions{&m_room};
  std::vector<Wanted> m_wanted;
  std::unique_ptr<char[]> m_bufs;  // room for a read's names, filled by the read
};

// The contiguity rule over one round's versions of the set: the branches
// in the order the round's differences name them, as the rule has always
// met them, so its messages and the order it takes activities in stay.
int vers_check_contig(const std::vector<PlaceSpan*>& parts, BranchIds& ids, RoundBranches& round,
                      GapReads& gaps, const PlaceCache& cache, ActTab& new_acts, SUM_ActSet& in_set,
                      SUM_ActivityList& next) {
  SUM_Trace t("vers_check_contig", 3);
  // Each version placed and its branch numbered when first met, in the
  // order the differences give them; each part the set holds marked.
  const unsigned stamp = ++round.stamp;
  std::vector<PlaceSpan*> held;
  held.reserve(round.held.size() + 16);
  for (PlaceSpan* s : parts) {
    if (!s->ready) {
      for (VerPlace& v : *s) {
        if (int st = v.place()) return failed(t, __LINE__, st);
        if (!v.skip) ids.of(v);
      }
      s->ready = true;
    }
    if (s->stamp != stamp) {
      s->stamp = stamp;
      held.push_back(s);
    }
  }
  // The numbers of the parts that came.  A set that lost a part (a record
  // replaced) has its numbers made again.  A number met twice makes no gap
  // and no lower lowest, so a part is counted once however often it is held.
  round.grow(ids.size());
  bool lost = false;
  for (PlaceSpan* s : round.held)
    if (s->stamp != stamp) lost = true;
  if (lost) {
    round.clear();
    for (PlaceSpan* s : round.held) s->counted = false;
  }
  for (PlaceSpan* s : held) {
    if (!s->counted) round.add(*s);
    s->counted = true;
  }
  round.apply();
  round.held.swap(held);
  // The branches in the order the differences first name them.
  round.order.clear();
  for (PlaceSpan* s : parts) {
    if (static_cast<int>(round.order.size()) == round.nonempty) break;
    for (const VerPlace& v : *s) {
      if (v.skip || round.seen[static_cast<size_t>(v.bid)] == stamp) continue;
      round.seen[static_cast<size_t>(v.bid)] = stamp;
      round.order.push_back(v.bid);
    }
  }
  // The branches in the order a table of them walks them, as the rule has
  // always met them; the table's order depends only on the branches entered
  // and their order, so it is taken again only when those change.
  if (round.order != round.walked_for) {
    BranchOrderTab table(32);
    for (int id : round.order) table.enter(ids.branch(id), id);
    round.walk.clear();
    SUM_HashTabIter<SUM_VobObject, int> it(table);
    for (it.first(); !it.is_done(); it.next()) round.walk.push_back(*it.curr_value());
    round.walked_for = round.order;
  }
  // The gaps first, their versions named together; then the messages in
  // the order the gaps give them, up to a gap that could not be read.
  struct Met {
    int bid;
    GapReads::Gap gap;
  };
  std::vector<Met> met;
  int failing = 0;
  for (int bid : round.walk) {
    for (const auto& [lo, hi] : round.gaps_of(bid)) {
      GapReads::Gap gap;
      if ((failing = gaps.between(cache, ids, bid, lo, hi, gap)) != 0) break;
      gaps.want_names(cache, ids.branch(bid), gap);
      met.push_back({bid, gap});
    }
    if (failing) break;
  }
  gaps.name_wanted();
  for (const Met& m : met) {
    const SUM_VobObject& br = ids.branch(m.bid);
    for (const uint32_t* p = gaps.begin(m.gap); p != gaps.end(m.gap); p++) {
      const uint32_t id = *p;
      GapVersion& g = gaps.version(cache, br, id);
      if (g.st != 0 || !g.has_owner()) {
        imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), BL_MSG_UNKNOWN_ACTIVITY);
        continue;
      }
      if (!g.named) {
        g.activity_name = plain_name(g.owner());
        g.named = true;
      }
      if (join(g.owner(), in_set, new_acts, next)) say(MSG_MUST_ADD, g.activity_name);
      say(MSG_VERSION_MISSING, g.version_name, g.activity_name);
    }
  }
  if (failing) return failed(t, __LINE__, failing);
  return 0;
}

// The low-gap rule, asking only of the unbaselined activities that can
// meet it: those outside the set with a version below the set's lowest on
// its branch.  The first round asks of each activity in turn, as the rule
// has always run; then each branch's candidates are kept by number, so a
// later round reads only what lies below the set.  An activity whose
// versions could not all be placed is asked in turn every round.
class LowGaps {
 public:
  // spent: the same list when its caller needs it no more; once indexed,
  // its records go and the rule keeps each entry's activity alone.
  LowGaps(const BaselineDiffList& unbaselined, BaselineDiffList* spent)
      : m_unbaselined(unbaselined), m_spent(spent) {}

  int check(PlaceCache& cache, BranchIds& ids, const RoundBranches& round, ActTab& new_acts,
            SUM_ActSet& in_set, SUM_ActivityList& next) {
    SUM_Trace t("vers_check_lo_gap", 3);
    const unsigned n = m_unbaselined.length();
    if (!m_indexed) {
      // Room for the versions the entries' change sets hold (a version at
      // least for most), so the tables are not rehashed on the way.
      size_t rows = 0;
      for (unsigned i = 0; i < n; i++) rows += sum_cset_rows_read(m_unbaselined[i].change_set());
      cache.reserve(std::max<size_t>(n, rows));
      m_vers.clear();
      m_at.assign(1, 0);
      for (unsigned i = 0; i < n; i++) {
        if (int st = cache.append(m_unbaselined[i], m_vers)) return failed(t, __LINE__, st);
        m_at.push_back(static_cast<uint32_t>(m_vers.size()));
        if (int st = one(i, ids, round, new_acts, in_set, next)) return failed(t, __LINE__, st);
      }
      index(ids);
      if (m_spent) give_back();
      return 0;
    }
    auto member = [&](unsigned i) {
      if (m_in[i]) return true;
      if (in_set.acts.has(owner_key(i))) m_in[i] = 1;
      return m_in[i] != 0;
    };
    std::vector<unsigned> hit = m_unindexed;
    for (int id : round.order) {
      if (id >= static_cast<int>(m_by_branch.size())) continue;
      unsigned long lowest = 0;
      round.lowest(id, lowest);
      const std::vector<Cand>& cands = m_by_branch[static_cast<size_t>(id)];
      size_t& s = m_start[static_cast<size_t>(id)];
      while (s < cands.size() && member(cands[s].entry)) s++;
      for (size_t k = s; k < cands.size() && cands[k].number() < lowest; k++)
        if (!member(cands[k].entry)) hit.push_back(cands[k].entry);
    }
    std::sort(hit.begin(), hit.end());
    hit.erase(std::unique(hit.begin(), hit.end()), hit.end());
    for (unsigned i : hit)
      if (int st = one(i, ids, round, new_acts, in_set, next)) return failed(t, __LINE__, st);
    return 0;
  }

 private:
  // A version of an entry on its branch, in 8 bytes: thousands are kept.
  struct Cand {
    int32_t version;
    unsigned entry;
    // Compared as the rule compares numbers.
    unsigned long number() const { return static_cast<unsigned long>(version); }
    bool operator<(const Cand& o) const {
      return number() != o.number() ? number() < o.number() : entry < o.entry;
    }
  };

  // The rule for one unbaselined activity: its first version below the
  // set's lowest on its branch takes it in.
  int one(unsigned i, BranchIds& ids, const RoundBranches& round, ActTab& new_acts,
          SUM_ActSet& in_set, SUM_ActivityList& next) {
    for (VerPlace* v : vers(i)) {
      if (int st = v->place()) return st;
      if (v->skip) continue;
      unsigned long lowest = 0;
      if (!round.lowest(ids.of(*v), lowest) || static_cast<unsigned long>(v->number) >= lowest)
        continue;
      join_below_gap(owner(i), v->version(), in_set, new_acts, next);
      break;
    }
    return 0;
  }

  void index(BranchIds& ids) {
    const unsigned n = m_unbaselined.length();
    m_in.assign(n, 0);
    for (unsigned i = 0; i < n; i++) {
      bool placed = true;
      for (VerPlace* v : vers(i)) placed = v->place() == 0 && placed;
      if (!placed) {
        m_unindexed.push_back(i);
        continue;
      }
      for (VerPlace* v : vers(i)) {
        if (v->skip) continue;
        const int id = ids.of(*v);
        if (id >= static_cast<int>(m_by_branch.size()))
          m_by_branch.resize(static_cast<size_t>(id) + 1);
        m_by_branch[static_cast<size_t>(id)].push_back({v->number, i});
      }
    }
    for (auto& c : m_by_branch) std::sort(c.begin(), c.end());
    m_start.assign(m_by_branch.size(), 0);
    m_indexed = true;
  }

  // Entry i's activity as its repository, dbid and count: the records'
  // part lists weigh far more, and the rounds after the first ask no more.
  struct Owner {
    vob_vob_h_t_struct* vob;
    uint32_t dbid;
    unsigned count;  // UNKNOWN_MOD_COUNT when the record's activity had none
  };
  void give_back() {
    const unsigned n = m_unbaselined.length();
    m_owners.reserve(n);
    for (unsigned i = 0; i < n; i++) {
      const SUM_Activity& a = m_unbaselined[i].change_set();
      unsigned count = SUM_Activity::UNKNOWN_MOD_COUNT;
      if (!a.is_null() && a.mod_count(count) != 0) count = SUM_Activity::UNKNOWN_MOD_COUNT;
      m_owners.push_back({a.vob().handle(), a.dbid(), count});
    }
    m_spent->clear();
    m_spent = nullptr;
    m_given_back = true;
  }
  ObjKey owner_key(unsigned i) const {
    if (!m_given_back) return key_of(m_unbaselined[i].change_set());
    return ObjKey(m_owners[i].vob, m_owners[i].dbid);
  }
  SUM_Activity owner(unsigned i) const {
    if (!m_given_back) return m_unbaselined[i].change_set();
    const Owner& o = m_owners[i];
    SUM_Activity a(SUM_Vob(o.vob), o.dbid);
    if (o.count != SUM_Activity::UNKNOWN_MOD_COUNT) a.set_mod_count(o.count);
    return a;
  }

  const BaselineDiffList& m_unbaselined;
  BaselineDiffList* m_spent;
  bool m_given_back = false;
  std::vector<Owner> m_owners;
  bool m_indexed = false;
  // Entry i's versions: m_vers[m_at[i], m_at[i + 1]).
  struct Range {
    VerPlace* const* b;
    VerPlace* const* e;
    VerPlace* const* begin() const { return b; }
    VerPlace* const* end() const { return e; }
  };
  Range vers(unsigned i) const { return {m_vers.data() + m_at[i], m_vers.data() + m_at[i + 1]}; }
  std::vector<VerPlace*> m_vers;  // the entries' versions, entry by entry
  std::vector<uint32_t> m_at;
  std::vector<char> m_in;                      // the entry's activity is in the set
  std::vector<std::vector<Cand>> m_by_branch;  // by branch id, ascending
  std::vector<size_t> m_start;                 // candidates before it are in the set
  std::vector<unsigned> m_unindexed;           // asked in turn every round
};

// Set by the tests: every round compares the whole set again and applies
// the rules to it whole, as a check on the rounds that do not.
int g_full_rounds = 0;

// Takes in the unbaselined integration activity that contributed the
// entry's baseline, unless the set contributed it itself.
void pull(const SUM_Baseline& b, ActTab& new_acts, SUM_ActSet& in_set,
          const ContribTab& set_contrib, const ContribTab& unbaselined_contrib,
          SUM_ActivityList& next) {
  if (b.is_null() || set_contrib.lookup(b)) return;
  const SUM_Activity* a = unbaselined_contrib.lookup(b);
  if (!a || new_acts.lookup(*a)) return;
  const SUM_Activity owner = *a;
  if (!join(owner, in_set, new_acts, next)) return;
  say(MSG_PRESERVE_ORDER, owner.any_name());
}

SUM_BaselineGraphs& ca_graphs() {
  static SUM_BaselineGraphs* graphs = new SUM_BaselineGraphs;
  return *graphs;
}

// Entries hi down to lo: an unbaselined integration arc that shares history
// with a later arc of the set must come along.
int check_CA_dependency(const SUM_Component& comp, const std::vector<SUM_Baseline>& bls,
                        const SUM_Timeline& tl, int hi, int lo, ActTab& new_acts,
                        SUM_ActSet& in_set, const ContribTab& set_contrib,
                        const ContribTab& unbaselined_contrib, SUM_ActivityList& next) {
  SUM_Trace t("check_CA_dependency", 3);
  std::vector<SUM_Baseline> seen;
  for (int k = std::min(hi, static_cast<int>(bls.size()) - 1); k >= lo && k >= 0; k--) {
    const SUM_Baseline& b = bls[static_cast<size_t>(k)];
    if (b.is_null()) continue;
    if (set_contrib.lookup(b)) {
      seen.push_back(b);
      continue;
    }
    const SUM_Activity* a = unbaselined_contrib.lookup(b);
    if (!a || new_acts.lookup(*a)) continue;
    for (const SUM_Baseline& s : seen) {
      int shared = 0;
      int st = ca_graphs().has_common_ancestor(comp, b, s, tl, k, shared);
      if (st) return failed(t, __LINE__, st);
      if (!shared) continue;
      if (t.is_on(2)) t.info(2, "has CA - bls %s and %s \n", b.any_name(), s.any_name());
      pull(b, new_acts, in_set, set_contrib, unbaselined_contrib, next);
      break;
    }
  }
  return 0;
}

// The activities a closure's stream lists as its own, gathered once from
// the present configuration the closure reads anyway.
struct StreamMembers {
  SUM_Stream stream;
  ObjSet acts;
  StreamMembers* outer;
  static thread_local StreamMembers* current;
  StreamMembers(const SUM_Stream& s, const SUM_ActivityList& list) : stream(s), outer(current) {
    acts.reserve(list.length());
    for (unsigned i = 0; i < list.length(); i++) acts.add(key_of(list[i]));
    current = this;
  }
  ~StreamMembers() { current = outer; }
  StreamMembers(const StreamMembers&) = delete;
  StreamMembers& operator=(const StreamMembers&) = delete;
};
thread_local StreamMembers* StreamMembers::current = nullptr;

}  // namespace

bool sum_acts_known_in_stream(const SUM_Stream& s, const SUM_Activity& a) {
  const StreamMembers* m = StreamMembers::current;
  return m && m->stream == s && m->acts.has(key_of(a));
}

int sum_acts_components_and_counts(const SUM_Activity& a, SUM_ComponentList& comps,
                                   SUM_ModCntList& counts) {
  return components_and_counts(a, comps, counts);
}

int sum_acts_components_and_counts(const SUM_Activity& a, SUM_ActComponents& spare,
                                   const SUM_ActComponents*& out) {
  return components_and_counts(a, spare, out);
}

void sum_acts_closure_full_rounds(int full) {
  g_full_rounds = full;
}

void sum_tl_gap_plan(int level, int b, int f, int p, const std::vector<char>& set_contrib,
                     const std::vector<char>& unbaselined_contrib, int own_changes,
                     SUM_TlGapPlan& out) {
  out = SUM_TlGapPlan();
  const int n = static_cast<int>(set_contrib.size());
  auto in_set = [&](int k) { return k >= 0 && k < n && set_contrib[static_cast<size_t>(k)]; };
  auto unbaselined = [&](int k) {
    return k >= 0 && k < n && k < static_cast<int>(unbaselined_contrib.size()) &&
           unbaselined_contrib[static_cast<size_t>(k)];
  };
  auto pull_range = [&](int from, int to) {
    for (int k = std::max(from, 0); k <= to && k < n; k++) out.pulls.push_back(k);
  };
  auto last_of_set = [&](int from) {
    for (int k = n - 1; k >= std::max(from, 0); k--)
      if (in_set(k)) return k;
    return -1;
  };
  if (level < 4) {
    const int s = b + 1;
    if (last_of_set(s) >= 0) pull_range(s, n - 1);
    return;
  }
  if (level == 4) {
    int h = 0, s = b + 1;
    if (b < f) {
      h = s = f + 1;
      pull_range(b + 1, f);
    }
    const int l = last_of_set(s);
    if (l >= h) h = l + 1;
    pull_range(s, l - 1);
    if (h > 0) out.tl_index = h;
    return;
  }
  const int s = b < p ? p : (b > 0 ? b + 1 : f + 1);
  int h = last_of_set(s);
  int earlier = h >= f ? 1 : 0, forced = 0;
  if (own_changes) earlier = forced = 1;
  if (earlier) {
    out.ca_hi = n - 1;
    out.ca_lo = f + 1;
  } else {
    out.ca_hi = f;
    out.ca_lo = s + 1;
  }
  if (b > 0 || p >= 0) {
    const int end = earlier ? f : (h > p ? p : p - 1);
    for (int k = b == -1 ? 1 : b + 1; k <= end && k < n; k++) {
      if (in_set(k) || !unbaselined(k)) continue;
      h = std::max(h, k);
      out.pulls.push_back(k);
    }
  }
  int l = std::max(f, b);
  if (earlier)
    l = h >= l ? h + 1 : (forced ? l + 1 : l);
  else
    l = h > 0 ? h + 1 : (b > p ? b + 1 : (p > 0 ? p : 1));
  out.highest = h;
  out.earlier_arcs = earlier;
  if (l != 0) out.tl_index = l;
}

int SUM_VirtualConfig::check_TL_gaps(const SUM_ActivityList& activities, const SUM_Stream& stream,
                                     ActTab& new_acts, SUM_ActSet& in_set,
                                     const ContribTab& set_contrib,
                                     const ContribTab& unbaselined_contrib,
                                     const SUM_HashTab<SUM_Component, SUM_Baseline>& comp_baselines,
                                     SUM_ActivityList& next) {
  SUM_Trace t("SUM_VirtualConfig::check_TL_gaps", 3);
  // Each component once: a second pass over it with the same tables would
  // decide the same.
  SUM_ComponentList comps;
  SUM_ActComponents spare;
  for (unsigned i = 0; i < activities.length(); i++) {
    const SUM_ActComponents* mine = nullptr;
    int st = components_and_counts(activities[i], spare, mine);
    if (st) return failed(t, __LINE__, st);
    for (const SUM_Component& c : mine->comps)
      if (comps.find(c) < 0) comps.append(c);
  }
  int level = 0;
  int st = stream.vob().feature_level(level);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < comps.length(); i++) {
    const SUM_Component& c = comps[i];
    if (t.is_on(2)) t.info(2, "Checking comp %s\n", c.any_name());
    SUM_VirtualBaseline vbl;
    st = virtual_baseline(c, vbl);
    if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
    const int slot = st == 0 ? vbl.m_slot : -1;
    SUM_Timeline tl;
    st = stream.component_timeline(c, tl);
    if (st == SUM_NOT_FOUND) continue;
    if (st) return failed(t, __LINE__, st);
    SUM_TimelineEntryList ents;
    int b = -1, f = -1, p = -1;
    if ((st = tl.latest_interesting_ents(ents, &b, &f, &p)) != 0) return failed(t, __LINE__, st);
    const unsigned n = ents.length();
    std::vector<SUM_Baseline> bls(n);
    std::vector<char> by_set(n, 0), by_unbaselined(n, 0);
    for (unsigned k = 0; k < n; k++) {
      if (ents[k].kind() == SUM_TimelineEntry::OTHER) continue;
      if ((st = ents[k].baseline(bls[k])) != 0) return failed(t, __LINE__, st);
      by_set[k] = set_contrib.lookup(bls[k]) ? 1 : 0;
      by_unbaselined[k] = unbaselined_contrib.lookup(bls[k]) ? 1 : 0;
    }
    SUM_TlGapPlan plan;
    sum_tl_gap_plan(level, b, f, p, by_set, by_unbaselined, comp_baselines.lookup(c) ? 1 : 0, plan);
    for (int k : plan.pulls)
      pull(bls[static_cast<size_t>(k)], new_acts, in_set, set_contrib, unbaselined_contrib, next);
    if (level >= 5) {
      if (t.is_on(2)) {
        t.info(2, "latest_bl_index = %d\n", b);
        t.info(2, "latest_found_index = %d\n", f);
        t.info(2, "add_pre_rebase_deliver_arcs = %d\n", plan.earlier_arcs);
        t.info(2, "highest_added_act_index = %d\n", plan.highest);
      }
      if ((st = check_CA_dependency(c, bls, tl, plan.ca_hi, plan.ca_lo, new_acts, in_set,
                                    set_contrib, unbaselined_contrib, next)) != 0)
        return failed(t, __LINE__, st);
    }
    if (level < 4 || plan.tl_index < 0) continue;
    if (t.is_on(2)) t.info(2, "Comp %s - insert bl at TL index %d \n", c.any_name(), plan.tl_index);
    if (slot >= 0) m_rep->slots[static_cast<size_t>(slot)].tl_index = plan.tl_index;
  }
  return 0;
}

int SUM_VirtualConfig::update_with_acts(
    const SUM_ActivityList& activities, SUM_HashTab<SUM_Component, int>& touched,
    const SUM_BaselineVRList& latest, const BaselineDiffList& unbaselined, int quiet,
    const SUM_ProgressCB& progress, const SUM_ActivityListCB& activity_cb, ContribTab& set_contrib,
    const ContribTab& unbaselined_contrib, SUM_ActivityList& added,
    const SUM_HashTab<SUM_Component, SUM_Baseline>& comp_baselines,
    SUM_HashTab<SUM_Component, int>& retouched, int& cancelled,
    BaselineDiffList* unbaselined_spent) {
  SUM_Trace t("SUM_VirtualConfig::update_with_acts", 3);
  added.clear();
  cancelled = 0;
  const int revert = closure_reverted();
  SUM_ActSet in_set;
  ActTab new_acts;
  for (unsigned i = 0; i < activities.length(); i++) in_set.add(activities[i]);
  SUM_ActivityList next = activities;
  SUM_ProgressCB progress_cb = progress;
  SUM_ActivityListCB list_cb = activity_cb;
  int idle = 0;  // consecutive checks that added nothing
  bool first = true;
  const bool full_rounds = g_full_rounds != 0;
  // The rounds' caches and tables live in a scope of their own: they go
  // before the closed set is listed, which takes their room.
  {
    PlaceCache places(full_rounds);
    // The closure's memo when construct_from_acts opened one (the present
    // configuration's partition filled it); a memo of its own otherwise.
    std::optional<CompMemo> own_components;
    if (!CompMemo::current) own_components.emplace();
    SetDiffs set_diffs(places);
    BranchIds branch_ids;
    RoundBranches round;
    GapReads gaps;
    LowGaps low_gaps(unbaselined, full_rounds ? nullptr : unbaselined_spent);
    std::vector<PlaceSpan*> set_versions;
    // After a check: true when it and the two before it added nothing.
    auto closed = [&](unsigned before) {
      if (next.length() != before) {
        idle = 0;
        return false;
      }
      if (idle == 2) return true;
      idle++;
      return false;
    };
    while (!next.is_empty()) {
      SUM_BaselineVRList refs;
      std::vector<int> ref_ids;
      for (int slot : m_rep->virtual_baselines)
        if (touched.lookup(m_rep->slots[static_cast<size_t>(slot)].component)) {
          refs.append(SUM_BaselineVR(SUM_VirtualBaseline(m_rep, slot)));
          ref_ids.push_back(slot);
        }
      // Whole rounds ask the repository; the others take each activity's
      // components and counts from the memo the timeline rule filled.
      int (*memo_counts)(const SUM_Activity&, SUM_ActComponents&, const SUM_ActComponents*&) =
          components_and_counts;
      int st = add_acts(next, quiet, full_rounds ? nullptr : memo_counts);
      if (st) return failed(t, __LINE__, st);
      next.clear();
      BranchTab branches(32);
      if (progress_cb.invoke(SUM_ProgressCB::SEARCHING_DEPENDENT, 0, 0)) {
        cancelled = 1;
        return 0;
      }
      BaselineDiffList diffs;
      if (full_rounds) {
        SUM_BaselineVRList differing;
        st = BaselineDiff::compare(refs, latest, 1, 1, differing, diffs);
      } else {
        // Once the change-set information is made, a virtual baseline's change
        // sets are its slot's list, read there (the slots may have grown since
        // the references were taken).
        std::vector<const VblState*> ref_slots;
        for (int slot : ref_ids) ref_slots.push_back(&m_rep->slots[static_cast<size_t>(slot)]);
        st = set_diffs.versions(refs, latest, set_versions,
                                m_rep->cset_info_done ? &ref_slots : nullptr);
      }
      if (st) return failed(t, __LINE__, st);
      unsigned before = next.length();
      st = full_rounds ? vers_check_contig(diffs, places, branches, new_acts, in_set, next)
                       : vers_check_contig(set_versions, branch_ids, round, gaps, places, new_acts,
                                           in_set, next);
      if (st) return failed(t, __LINE__, st);
      if (closed(before)) break;
      before = next.length();
      st = full_rounds ? vers_check_lo_gap(unbaselined, places, branches, new_acts, in_set, next)
                       : low_gaps.check(places, branch_ids, round, new_acts, in_set, next);
      if (st) return failed(t, __LINE__, st);
      if (closed(before)) break;
      if (!revert) {
        if ((st = add_acts_to_bl_ht(next, nullptr, set_contrib)) != 0)
          return failed(t, __LINE__, st);
        SUM_ActivityList timeline_acts = next;
        for (unsigned i = 0; first && i < activities.length(); i++)
          timeline_acts.append(activities[i]);
        before = next.length();
        if ((st = check_TL_gaps(timeline_acts, m_rep->stream, new_acts, in_set, set_contrib,
                                unbaselined_contrib, comp_baselines, next)) != 0)
          return failed(t, __LINE__, st);
        const bool done = closed(before);
        if ((st = add_acts_to_bl_ht(next, nullptr, set_contrib)) != 0)
          return failed(t, __LINE__, st);
        first = false;
        if (done) break;
      }
      if (next.is_empty()) continue;
      SUM_ActComponents spare;
      for (unsigned i = 0; i < next.length(); i++) {
        const SUM_ActComponents* comps = nullptr;
        if ((st = components_and_counts(next[i], spare, comps)) != 0)
          return failed(t, __LINE__, st);
        // Most activities name components already met: a hit is looked up
        // alone, as entering it again would copy the key only to drop it.
        for (const SUM_Component& c : comps->comps) {
          if (!touched.lookup(c))
            touched.enter(c, 1);
          else if (!retouched.lookup(c))
            retouched.enter(c, 1);
        }
      }
      if (list_cb.invoke(&next)) {
        cancelled = 1;
        return 0;
      }
    }
  }
  new_acts.list(added);
  m_rep->cset_info_done = 1;
  return 0;
}

int SUM_VirtualConfig::latest_refs(const SUM_ProgressCB& progress, SUM_BaselineVRList& latest,
                                   int& cancelled) {
  SUM_Trace t("SUM_VirtualConfig::latest_refs", 3);
  SUM_VirtualConfigRep& r = *m_rep;
  SUM_ProgressCB progress_cb = progress;
  latest.clear();
  cancelled = 0;
  const int n = static_cast<int>(r.virtual_baselines.size());
  for (int i = 0; i < n; i++) {
    if (progress_cb.invoke(SUM_ProgressCB::PREPARING_COMPONENT, i + 1, n)) {
      cancelled = 1;
      return 0;
    }
    const int slot = r.virtual_baselines[static_cast<size_t>(i)];
    SUM_Baseline b;
    int st = r.stream.latest_baseline(r.slots[static_cast<size_t>(slot)].component, b);
    if (st == SUM_NOT_FOUND) {
      latest.append(SUM_BaselineVR(SUM_VirtualBaseline(m_rep, slot)));
      continue;
    }
    r.slots[static_cast<size_t>(slot)].cset_edits++;
    if (st == 0) st = b.change_sets(r.slots[static_cast<size_t>(slot)].change_sets);
    if (st) return failed(t, __LINE__, st);
    latest.append(SUM_BaselineVR(b));
  }
  return 0;
}

// The components of the activity, and whether it is an integration
// activity: entered as touched (and in comps when new there), and as
// components with changes of their own unless it integrates.
static int enter_components(const SUM_Activity& a, SUM_HashTab<SUM_Component, int>& touched,
                            SUM_HashTab<SUM_Component, SUM_Baseline>& comp_baselines,
                            SUM_ComponentList* comps) {
  SUM_ComponentList mine;
  int integration = 0, running = 0;
  int st = a.components(mine);
  if (st == 0) st = a.is_integration_activity(integration, running);
  if (st) return st;
  for (unsigned j = 0; j < mine.length(); j++) {
    touched.enter(mine[j], 1);
    if (comps && comps->find(mine[j]) < 0) comps->append(mine[j]);
    if (!integration) comp_baselines.enter(mine[j], SUM_Baseline());
  }
  return 0;
}

int SUM_VirtualConfig::construct_from_acts(const SUM_Stream& stream,
                                           const SUM_ActivityList& activities, int quiet,
                                           const SUM_ProgressCB& progress,
                                           const SUM_ActivityListCB& activity_cb,
                                           SUM_ActivityList& added, SUM_VirtualConfig& config,
                                           int& cancelled) {
  SUM_Trace t("SUM_VirtualConfig::construct_from_acts", 3);
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  cancelled = 0;
  added.clear();
  SUM_CacheControl caching;
  // Every activity of the stream is read, its record, change set and
  // versions: more pages than the ordinary cache keeps, each read once.
  struct BulkPages {
    bool on = true;
    BulkPages() { vob_ob_bulk_pages(1, kClosurePages); }
    ~BulkPages() { end(); }
    void end() {
      if (on) vob_ob_bulk_pages(0, 0);
      on = false;
    }
  } bulk;
  // Every activity's components and counts asked once while the closure
  // runs: the present configuration's partition reads those of every
  // activity of the stream, the rounds again those they take in.  Whole
  // rounds (the reference the tests hold the others to) ask each time.
  std::optional<CompMemo> components;
  std::optional<SUM_CsetRootsScope> roots;
  std::optional<ContribMemo> contributions;
  std::optional<SUM_CsetReadScope> reads;
  if (!g_full_rounds)
    components.emplace(), roots.emplace(), contributions.emplace(), reads.emplace();
  SUM_VirtualConfig present;
  int st = construct(stream, progress, present, cancelled);
  if (st) return failed(t, __LINE__, st);
  if (cancelled) return 0;
  std::optional<StreamMembers> members;
  if (!g_full_rounds) members.emplace(stream, present.m_rep->activities);
  SUM_BaselineVRList current, latest;
  for (int slot : present.m_rep->virtual_baselines)
    current.append(SUM_BaselineVR(SUM_VirtualBaseline(present.m_rep, slot)));
  if ((st = construct_utl(stream, progress, config, cancelled)) != 0)
    return failed(t, __LINE__, st);
  if (cancelled) return 0;
  config.m_rep->from_acts = 1;
  if ((st = config.latest_refs(progress, latest, cancelled)) != 0) return failed(t, __LINE__, st);
  if (cancelled) return 0;
  SUM_ProgressCB progress_cb = progress;
  BaselineDiffList unbaselined;
  SUM_BaselineVRList differing;
  st = BaselineDiff::compare(current, latest, 1, 1, progress_cb, differing, unbaselined, cancelled);
  if (st) return failed(t, __LINE__, st);
  if (cancelled) return 0;
  // The present configuration served the comparison alone: its lists (the
  // stream's every activity, each partitioned) go before the rounds grow.
  differing.clear();
  current.clear();
  present = SUM_VirtualConfig();
  // What the rounds name was read with the stream: its identities are kept
  // and the stream's cached pages go before the rounds' tables grow.
  std::optional<KnownNames> names;
  if (!g_full_rounds) {
    names.emplace();
    names->read();
    bulk.end();
  }
  SUM_HashTab<SUM_Component, int> touched(32), retouched(32);
  SUM_HashTab<SUM_Component, SUM_Baseline> comp_baselines(32);
  for (unsigned i = 0; i < activities.length(); i++)
    if ((st = enter_components(activities[i], touched, comp_baselines, nullptr)) != 0)
      return failed(t, __LINE__, st);
  ContribTab set_contrib(32), unbaselined_contrib(32);
  if (!closure_reverted()) {
    st = add_acts_to_bl_ht(SUM_ActivityList(), &unbaselined, unbaselined_contrib);
    if (st == 0) st = add_acts_to_bl_ht(activities, nullptr, set_contrib);
    if (st) return failed(t, __LINE__, st);
  }
  // Nothing after the rounds reads the unbaselined records: they may go
  // once the low-gap rule has indexed them.
  st = config.update_with_acts(activities, touched, latest, unbaselined, quiet, progress,
                               activity_cb, set_contrib, unbaselined_contrib, added, comp_baselines,
                               retouched, cancelled, &unbaselined);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_VirtualConfig::construct_from_acts(const SUM_Stream& stream,
                                           const SUM_ActivityList& activities, int quiet,
                                           SUM_ActivityList& added, SUM_VirtualConfig& config) {
  SUM_Trace t("SUM_VirtualConfig::construct_from_acts() no callbacks", 3);
  int cancelled = 0;
  // A closure may print a pair of lines for every activity it takes in:
  // they are written together when it ends (no callback can print between).
  // A terminal still sees each line as it comes.
  struct HeldErrors {
    bool on = isatty(STDERR_FILENO) == 0;
    HeldErrors() {
      if (on) imsg_hold_errors();
    }
    ~HeldErrors() {
      if (on) imsg_release_errors();
    }
  } held;
  return construct_from_acts(stream, activities, quiet, SUM_ProgressCB(), SUM_ActivityListCB(),
                             added, config, cancelled);
}

int SUM_VirtualConfig::construct_deliver_acts(
    const SUM_Stream& source, const SUM_Stream& target, const SUM_ActivityList& activities,
    const SUM_BaselineVRList& target_refs, int unused, const SUM_ProgressCB& progress,
    const SUM_ActivityListCB& activity_cb, SUM_VirtualConfig& config, SUM_ActivityList& added,
    SUM_BaselineVRList& refs, BaselineDiffList& diffs, int& cancelled) {
  SUM_Trace t("SUM_VirtualConfig::construct_deliver_acts", 3);
  (void)unused;
  if (source.is_null() || target.is_null()) return SUM_LOG_INT_ERROR();
  SUM_CacheControl caching;
  cancelled = 0;
  int st = construct_utl(source, progress, config, cancelled);
  if (st) return failed(t, __LINE__, st);
  if (cancelled) return 0;
  SUM_BaselineVRList latest;
  if ((st = config.latest_refs(progress, latest, cancelled)) != 0) return failed(t, __LINE__, st);
  if (cancelled) return 0;
  SUM_ProgressCB progress_cb = progress;
  SUM_ActivityListCB list_cb = activity_cb;
  BaselineDiffList unbaselined;
  SUM_BaselineVRList differing;
  st = BaselineDiff::compare(target_refs, latest, 1, 1, progress_cb, differing, unbaselined,
                             cancelled);
  if (st) return failed(t, __LINE__, st);
  if (cancelled) return 0;
  ContribTab set_contrib(32), unbaselined_contrib(32);
  if (!closure_reverted()) {
    st = add_acts_to_bl_ht(SUM_ActivityList(), &unbaselined, unbaselined_contrib);
    if (st == 0) st = add_acts_to_bl_ht(activities, nullptr, set_contrib);
    if (st) return failed(t, __LINE__, st);
  }
  added.clear();
  SUM_ActivityList closing = activities, found;
  SUM_HashTab<SUM_Activity, int> in_set(32);
  SUM_HashTab<SUM_Component, int> touched(32);
  SUM_HashTab<SUM_Component, SUM_Baseline> comp_baselines(32);
  SUM_ComponentList new_comps;
  for (unsigned i = 0; i < activities.length(); i++) {
    in_set.enter(activities[i], 1);
    if ((st = enter_components(activities[i], touched, comp_baselines, &new_comps)) != 0)
      return failed(t, __LINE__, st);
  }
  auto take = [](SUM_ActivityList& list, const SUM_Activity& a) {
    if (list.find(a) < 0) list.append(a);
  };
  bool first_pass = true;
  BaselineDiffList all_diffs;
  SUM_BaselineVRList all_refs;
  SUM_HashTab<SUM_Component, int> retouched(32);
  st = config.update_with_acts(closing, touched, latest, unbaselined, 1, progress, activity_cb,
                               set_contrib, unbaselined_contrib, found, comp_baselines, retouched,
                               cancelled);
  for (;;) {
    if (st) return failed(t, __LINE__, st);
    if (cancelled) return 0;
    for (unsigned i = 0; i < new_comps.length(); i++) retouched.enter(new_comps[i], 1);
    for (unsigned i = 0; i < found.length(); i++) {
      take(added, found[i]);
      in_set.enter(found[i], 1);
    }
    SUM_BaselineVRList pass_refs;
    for (int slot : config.m_rep->virtual_baselines)
      if (retouched.lookup(config.m_rep->slots[static_cast<size_t>(slot)].component))
        pass_refs.append(SUM_BaselineVR(SUM_VirtualBaseline(config.m_rep, slot)));
    if (progress_cb.invoke(SUM_ProgressCB::SEARCHING_DEPENDENT, 0, 0)) {
      cancelled = 1;
      return 0;
    }
    new_comps.clear();
    BaselineDiffList pass_all;
    SUM_BaselineVRList pass_differing;
    st = BaselineDiff::compare(pass_refs, target, 0, 1, progress_cb, pass_differing, pass_all,
                               cancelled);
    if (st) return failed(t, __LINE__, st);
    if (cancelled) return 0;
    for (unsigned i = 0; i < pass_differing.length(); i++) all_refs.append(pass_differing[i]);
    found.clear();
    closing.clear();
    int from_source = 0;
    for (unsigned i = 0; i < pass_all.length(); i++) {
      const SUM_Activity& a = pass_all[i].change_set();
      SUM_Stream s;
      if ((st = a.stream(s)) != 0) return failed(t, __LINE__, st);
      if (s != source) continue;
      from_source++;
      all_diffs.append(pass_all[i]);
      if (in_set.lookup(a)) continue;
      imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), MSG_PREVIOUS_DELIVER, a.any_name());
      take(closing, a);
      take(found, a);
      take(added, a);
      in_set.enter(a, 1);
      SUM_ComponentList comps;
      if ((st = pass_all[i].comps(comps)) != 0) return failed(t, __LINE__, st);
      for (unsigned j = 0; j < comps.length(); j++) {
        if (touched.lookup(comps[j])) continue;
        new_comps.append(comps[j]);
        touched.enter(comps[j], 1);
      }
    }
    if (!from_source) {
      if (first_pass) {
        refs.clear();
        diffs.clear();
      } else if (list_cb.invoke(&found)) {
        cancelled = 1;
      } else {
        diffs = all_diffs;
        refs = all_refs;
      }
      return 0;
    }
    first_pass = false;
    if (list_cb.invoke(&found)) {
      cancelled = 1;
      return 0;
    }
    retouched = SUM_HashTab<SUM_Component, int>(32);
    found.clear();
    st = config.update_with_acts(closing, touched, latest, unbaselined, 1, progress, activity_cb,
                                 set_contrib, unbaselined_contrib, found, comp_baselines, retouched,
                                 cancelled);
  }
}
