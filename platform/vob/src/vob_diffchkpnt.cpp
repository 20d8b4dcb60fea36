// vob_diffchkpnt.cpp - the comparison of two points in a component's
// history (see vob/vob_diffchkpnt.h and README.md).
//
// Each side is reduced to a map from activity to the highest count it
// reaches.  The walk keeps, per timeline, how far it has read, so each
// entry of each timeline is read at most once per side however many arcs
// lead to it: the walk is linear in the history it covers.
#include "vob/vob_diffchkpnt.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "ks/stg.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf_bl.h"
#include "vob_int.h"

namespace {

enum { NOT_FOUND = 1002, BAD_ARGUMENT = 1072 };

using Key = std::pair<vob_vob_h_t_struct*, uint32_t>;

struct Area {
  stg_area_t a = stg_create_area(0);
  ~Area() { stg_free_area(a); }
};

int first_class(vob_vob_h_t_struct* h, bool& fc) {
  int level = 0;
  int st = vob_ob_get_feature_level(h, &level);
  fc = level >= 7;
  return st;
}

// fc: the repository keeps first-class method objects.
int read_entries(vob_vob_h_t_struct* h, bool fc, uint32_t tl, std::vector<vob_timeline_t>& out) {
  int st = 0;
  Area area;
  int n = 0;
  vob_mtype_t m = 0;
  if (fc && (st = vob_obj_get_mtype(h, tl, &m)) != 0) return st;
  if (fc && m == 35) {
    // A component (metatype 35) is its own main timeline: its baselines,
    // oldest first.
    vob_wkf_component_baseline_t* recs = nullptr;
    if ((st = vob_wkf_component_get_baseline(h, tl, area.a, &recs, &n)) != 0) return st;
    out.clear();
    for (int i = 0; i < n; i++) out.push_back({recs[i].time, VOB_TL_BASELINE, recs[i].baseline});
    return 0;
  }
  vob_timeline_t* e = nullptr;
  st = fc ? vob_wkf_timeline_get_timelines(h, tl, area.a, &e, &n)
          : vob_act_get_timeline(h, tl, area.a, &e, &n);
  if (st) return st;
  out.assign(e, e + (n > 0 ? n : 0));
  return 0;
}

// A baseline's timeline.
int baseline_timeline(vob_vob_h_t_struct* h, bool fc, uint32_t bl, uint32_t& tl) {
  int st = 0;
  Area area;
  if (fc) {
    vob_wkf_baseline_info_t bi{};
    st = vob_wkf_baseline_get_info(h, bl, area.a, &bi);
    tl = bi.owner;
  } else {
    vob_chkpnt_info_t ci{};
    st = vob_chkpnt_get_info(h, bl, area.a, &ci);
    tl = ci.activity;
  }
  if (st == 0 && tl == 0) st = NOT_FOUND;
  return st;
}

// What one comparison reads, shared by its two sides: the sides mostly
// stand on the same history.
struct Reads {
  std::map<vob_vob_h_t_struct*, bool> fc;
  std::map<Key, std::vector<vob_timeline_t>> entries;
  std::map<Key, std::vector<std::pair<uint32_t, uint32_t>>> csets;
  struct Arc {
    int st;
    vob_vob_h_t_struct* h;
    uint32_t tl;
    int32_t off;
  };
  std::map<Key, Arc> arcs;

  int first_class_of(vob_vob_h_t_struct* h, bool& out) {
    auto it = fc.find(h);
    if (it != fc.end()) {
      out = it->second;
      return 0;
    }
    int st = first_class(h, out);
    if (st == 0) fc[h] = out;
    return st;
  }
};

struct Side {
  Reads* reads = nullptr;
  // Every count noted, then (settle) one entry per activity with its
  // highest count, in activity order.
  std::vector<std::pair<Key, uint32_t>> counts;
  std::map<Key, int32_t> read_to;    // timeline -> entries [0, read_to) walked
  std::map<Key, int32_t> newest_bl;  // timeline -> newest baseline entry walked
  bool incomplete = false;
  int cached_entries(vob_vob_h_t_struct* h, uint32_t tl, const std::vector<vob_timeline_t>*& out) {
    Key k(h, tl);
    auto it = reads->entries.find(k);
    if (it == reads->entries.end()) {
      std::vector<vob_timeline_t> v;
      bool fc = false;
      int st = reads->first_class_of(h, fc);
      if (st == 0) st = read_entries(h, fc, tl, v);
      if (st) return st;
      it = reads->entries.emplace(k, std::move(v)).first;
    }
    out = &it->second;
    return 0;
  }

  void note(vob_vob_h_t_struct* h, uint32_t act, uint32_t count) {
    counts.emplace_back(Key(h, act), count);
  }

  void settle() {
    std::sort(counts.begin(), counts.end());
    size_t n = 0;
    for (size_t i = 0; i < counts.size(); i++) {
      if (n && counts[n - 1].first == counts[i].first) {
        // Sorted by count too: the later entry holds the higher one.
        counts[n - 1].second = counts[i].second;
        continue;
      }
      counts[n++] = counts[i];
    }
    counts.resize(n);
  }

  int add_baseline_cset(vob_vob_h_t_struct* h, uint32_t bl) {
    Key k(h, bl);
    auto it = reads->csets.find(k);
    if (it == reads->csets.end()) {
      bool fc = false;
      int st = reads->first_class_of(h, fc);
      if (st) return st;
      Area area;
      int n = 0;
      std::vector<std::pair<uint32_t, uint32_t>> v;
      if (fc) {
        vob_wkf_bl_pair_t* p = nullptr;
        st = vob_wkf_baseline_get_cset_list(h, bl, area.a, &p, &n);
        for (int i = 0; st == 0 && i < n; i++) v.emplace_back(p[i].activity, p[i].mod_count);
      } else {
        vob_cset_entry_t* p = nullptr;
        st = vob_chkpnt_get_cset_list(h, bl, area.a, &p, &n);
        for (int i = 0; st == 0 && i < n; i++)
          v.emplace_back(p[i].activity, static_cast<uint32_t>(p[i].count));
      }
      if (st) return st;
      it = reads->csets.emplace(k, std::move(v)).first;
    }
    for (const auto& [act, count] : it->second) note(h, act, count);
    return 0;
  }

  // Where the arc's baseline stands: its timeline and offset.
  Reads::Arc arc(vob_vob_h_t_struct* h, uint32_t hlink) {
    Key k(h, hlink);
    auto it = reads->arcs.find(k);
    if (it != reads->arcs.end()) return it->second;
    vob_vob_h_t_struct* bh = nullptr;
    uint32_t bl = 0, btl = 0;
    int unavailable = 0;
    int st = vob_hlink_hlinkh_get_one_obj(h, hlink, 0, 1, &bh, &bl, &unavailable);
    if (st == 0 && (unavailable || !bh || !bl)) st = NOT_FOUND;
    bool fc = false;
    if (st == 0) st = reads->first_class_of(bh, fc);
    if (st == 0) st = baseline_timeline(bh, fc, bl, btl);
    int32_t off = -1;
    if (st == 0) {
      const std::vector<vob_timeline_t>* bents = nullptr;
      st = cached_entries(bh, btl, bents);
      for (size_t b = 0; st == 0 && b < bents->size() && off < 0; b++)
        if ((*bents)[b].kind == VOB_TL_BASELINE && (*bents)[b].dbid == bl)
          off = static_cast<int32_t>(b);
    }
    if (st == 0 && off < 0) st = NOT_FOUND;
    Reads::Arc a{st, bh, btl, off};
    reads->arcs[k] = a;
    return a;
  }

  // Walks [0, end) of the timeline and everything its arcs bring in.
  int walk(vob_vob_h_t_struct* h, uint32_t tl, int32_t end) {
    struct Job {
      vob_vob_h_t_struct* h;
      uint32_t tl;
      int32_t end;
    };
    std::vector<Job> work{{h, tl, end}};
    while (!work.empty()) {
      Job j = work.back();
      work.pop_back();
      Key k(j.h, j.tl);
      int32_t from = 0;
      auto seen = read_to.find(k);
      if (seen != read_to.end()) {
        if (seen->second >= j.end) continue;
        from = seen->second;
      }
      const std::vector<vob_timeline_t>* ep = nullptr;
      int st = cached_entries(j.h, j.tl, ep);
      if (st) return st;
      const std::vector<vob_timeline_t>& ents = *ep;
      int32_t stop = j.end < 0 || j.end > static_cast<int32_t>(ents.size())
                         ? static_cast<int32_t>(ents.size())
                         : j.end;
      read_to[k] = stop > from ? stop : from;
      for (int32_t i = from; i < stop; i++) {
        const vob_timeline_t& e = ents[static_cast<size_t>(i)];
        if (e.kind == VOB_TL_BASELINE) {
          if ((st = add_baseline_cset(j.h, e.dbid)) != 0) return st;
          auto nb = newest_bl.find(k);
          if (nb == newest_bl.end() || nb->second < i) newest_bl[k] = i;
          continue;
        }
        if (e.kind != VOB_TL_FOUNDATION_ARC && e.kind != VOB_TL_INTEGRATION_ARC) continue;
        Reads::Arc a = arc(j.h, e.dbid);
        if (a.st) {
          // A baseline out of reach leaves the answer incomplete, not wrong.
          incomplete = true;
          continue;
        }
        work.push_back({a.h, a.tl, a.off + 1});
      }
    }
    return 0;
  }

  int collect(const vob_diffchkpnt_side_t* s) {
    if (!s || !s->timeline || !s->tl_vob) return 0;
    int32_t end = -1;
    if (s->baseline > 0) {
      const std::vector<vob_timeline_t>* ents = nullptr;
      int st = cached_entries(s->tl_vob, s->timeline, ents);
      if (st) return st;
      for (size_t i = 0; i < ents->size() && end < 0; i++)
        if ((*ents)[i].kind == VOB_TL_BASELINE &&
            (*ents)[i].dbid == static_cast<uint32_t>(s->baseline))
          end = static_cast<int32_t>(i) + 1;
      if (end < 0) return NOT_FOUND;
    } else if (s->tl_offset >= 0) {
      end = s->tl_offset;
    }
    int st = walk(s->tl_vob, s->timeline, end);
    if (st) return st;
    // Unrecorded changes count only for the latest state, never for a
    // point fixed by an offset.
    if (s->tl_offset < 0)
      for (int i = 0; i < s->npairs && s->pairs; i++)
        note(s->act_vob, s->pairs[i].activity, s->pairs[i].mod_count);
    settle();
    return 0;
  }
};

struct Diff {
  Key act;
  vob_diffchkpnt_kind_t kind;
  uint32_t c1, c2;
};

}  // namespace

struct vob_diffchkpnt_s {
  Reads reads;
  Side sides[2];
  std::vector<Diff> diffs;
  size_t next = 0;
};

extern "C" {

int vob_diffchkpnt_diff(const vob_diffchkpnt_side_t* first, const vob_diffchkpnt_side_t* second,
                        int /*no_merge*/, vob_diffchkpnt_t** out) {
  if (!out) return BAD_ARGUMENT;
  *out = nullptr;
  auto* d = new vob_diffchkpnt_s;
  d->sides[0].reads = d->sides[1].reads = &d->reads;
  int st = d->sides[0].collect(first);
  if (st == 0) st = d->sides[1].collect(second);
  if (st) {
    delete d;
    return st;
  }
  const auto& m1 = d->sides[0].counts;
  const auto& m2 = d->sides[1].counts;
  auto a = m1.begin();
  auto b = m2.begin();
  while (a != m1.end() || b != m2.end()) {
    Diff x{};
    if (b == m2.end() || (a != m1.end() && a->first < b->first)) {
      x = {a->first, 1, a->second, VOB_DIFFCHKPNT_ABSENT};
      ++a;
    } else if (a == m1.end() || b->first < a->first) {
      x = {b->first, 2, VOB_DIFFCHKPNT_ABSENT, b->second};
      ++b;
    } else {
      x = {a->first,
           a->second > b->second   ? 3
           : a->second < b->second ? 4
                                   : 0,
           a->second, b->second};
      ++a;
      ++b;
    }
    if (x.kind) d->diffs.push_back(x);
  }
  *out = d;
  return 0;
}

int vob_diffchkpnt_is_incomplete(vob_diffchkpnt_t* d, int* incomplete) {
  if (!d || !incomplete) return BAD_ARGUMENT;
  *incomplete = d->sides[0].incomplete || d->sides[1].incomplete ? 1 : 0;
  return 0;
}

int vob_diffchkpnt_timeline_indices(vob_diffchkpnt_t* d, vob_vob_h_t_struct* main_vob,
                                    uint32_t main_timeline, int32_t* first, int32_t* second) {
  if (!d || !first || !second) return BAD_ARGUMENT;
  int32_t* outs[2] = {first, second};
  for (int s = 0; s < 2; s++) {
    auto it = d->sides[s].newest_bl.find(Key(main_vob, main_timeline));
    *outs[s] = it == d->sides[s].newest_bl.end() ? -1 : it->second;
  }
  return 0;
}

int vob_diffchkpnt_next_diff(vob_diffchkpnt_t* d, int first_only, vob_vob_h_t_struct** act_vob,
                             uint32_t* activity, vob_diffchkpnt_kind_t* kind, uint32_t* first_count,
                             uint32_t* second_count) {
  if (!d || !act_vob || !activity || !kind || !first_count || !second_count) return BAD_ARGUMENT;
  while (d->next < d->diffs.size()) {
    const Diff& x = d->diffs[d->next++];
    if (first_only && x.kind == 2) continue;
    *act_vob = x.act.first;
    *activity = x.act.second;
    *kind = x.kind;
    *first_count = x.c1;
    *second_count = x.c2;
    return 0;
  }
  return NOT_FOUND;
}

int vob_diffchkpnt_termdiff(vob_diffchkpnt_t* d) {
  delete d;
  return 0;
}

int vob_ver_get_details(vob_vob_h_t_struct* h, int count, const uint32_t* vers, uint32_t* elems,
                        uint32_t* branches, uint32_t* numbers) {
  if (!h || count < 0 || (count && (!vers || !elems || !branches || !numbers))) return BAD_ARGUMENT;
  // A version 0 is refused as asking for it alone would refuse it.
  for (int i = 0; i < count; i++)
    if (!vers[i]) return VOB_BAD_ARG();
  if (count == 0) return 0;
  // One read of the repository; the engine answers up to 100 a request.
  return vob__call(h, 1, [&](db_handle_t* d) {
    for (int done = 0; done < count;) {
      int32_t n = 0;
      int st =
          vob__st(db_ver_get_details(d, vers + done, count - done, elems + done, branches + done,
                                     reinterpret_cast<int32_t*>(numbers + done), &n));
      if (st) return st;
      if (n <= 0) return static_cast<int>(VOB_ST_FAIL);
      done += n;
    }
    return 0;
  });
}

int vob_elem_get_crdes(vob_vob_h_t_struct* h, int count, const uint32_t* elems, uint32_t* crdes) {
  if (!vob__valid(h) || count < 0 || (count && (!elems || !crdes))) return VOB_BAD_ARG();
  if (count == 0) return 0;
  return vob__call(h, 1, [&](db_handle_t* d) {
    for (int i = 0; i < count; i++) {
      db_dbid_t c = 0, cc = 0;
      int st = vob__st(db_elem_get_crde(d, elems[i], &c, &cc));
      if (st) return st;
      crdes[i] = c;
    }
    return 0;
  });
}

int vob_ver_get_branch_types(vob_vob_h_t_struct* h, int count, const uint32_t* vers,
                             uint32_t* brtypes) {
  if (!h || count < 0 || (count && (!vers || !brtypes))) return BAD_ARGUMENT;
  for (int i = 0; i < count; i++) {
    uint32_t branch = 0;
    int st = vob_ver_get_branch(h, vers[i], &branch);
    if (st == 0) st = vob_obj_get_type(h, branch, &brtypes[i]);
    if (st) return st;
  }
  return 0;
}

int vob_ver_get_places(vob_vob_h_t_struct* h, int count, const uint32_t* vers, uint32_t* elems,
                       int* checked_out, uint32_t* branches, int32_t* numbers, uint32_t* crdes) {
  if (!h || count < 0 || (count && (!vers || !checked_out || !branches || !numbers)))
    return BAD_ARGUMENT;
  for (int i = 0; i < count; i++)
    if (!vers[i]) return VOB_BAD_ARG();
  if (count == 0) return 0;
  // One read of each version record; the engine answers up to 100 a request.
  std::vector<db_dbid_t> e(static_cast<size_t>(count));
  std::vector<int32_t> ck(static_cast<size_t>(count));
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    for (int done = 0; done < count;) {
      int32_t n = 0;
      int s = vob__st(db_ver_get_places(d, vers + done, count - done, e.data() + done,
                                        branches + done, numbers + done, ck.data() + done,
                                        crdes ? crdes + done : nullptr, &n));
      if (s) return s;
      if (n <= 0) return static_cast<int>(VOB_ST_FAIL);
      done += n;
    }
    return 0;
  });
  if (st) return st;
  for (int i = 0; i < count; i++) {
    if (elems) elems[i] = e[static_cast<size_t>(i)];
    checked_out[i] = ck[static_cast<size_t>(i)] ? 1 : 0;
  }
  return 0;
}

}  // extern "C"
