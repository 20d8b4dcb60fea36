// vob_vermap.cpp - version maps (label types that fix a baseline's
// versions) and the removal of baselines.  The layout of a map is in
// vob/vob_wkf_bl.h: an incremental map labels only what it adds and names
// its base; a full map labels everything it selects.  Each call is one
// update of the repository, so a map is never left half made or half
// promoted.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/db_api_label.h"
#include "db/db_api_legacy.h"
#include "db/db_api_proc.h"
#include "db/db_wkf_api.h"
#include "vob/vob_wkf_bl.h"
#include "vob_int.h"

namespace {

constexpr const char* kMarker = "SUM_Vermap";
constexpr const char* kIncremental = "SUM_Vermap_Incremental";
constexpr const char* kBase = "SUM_Vermap_Base";
constexpr const char* kDerived = "SUM_Vermap_Derived";
// A chain longer than this is damaged (a loop written behind our back).
constexpr int kMaxChain = 100000;
constexpr int kBatch = 256;
// Maps looked up in one engine call (a read keeps at most 64 bases).
constexpr int kChainCall = 64;

// The variable's text; 1002 when it is not set.
int get_var(db_handle_t* d, db_dbid_t obj, const char* name, std::string* out) {
  uint32_t kind = 0, code = 0;
  char* v = nullptr;
  int s = vob__st(db_process_get_var(d, obj, name, &kind, &code, &v));
  if (s) return s;
  *out = v ? v : "";
  db_process_free_var(d, v);
  return 0;
}

int set_var(db_handle_t* d, db_dbid_t obj, const char* name, const std::string& value) {
  return vob__st(db_process_set_var(d, obj, name, 1, 0, value.c_str()));
}

int drop_var(db_handle_t* d, db_dbid_t obj, const char* name) {
  int s = vob__st(db_process_delete_var(d, obj, name));
  return s == VOB_ST_NOT_FOUND ? 0 : s;
}

// A decimal variable; 0 when unset or not a number.
int get_number(db_handle_t* d, db_dbid_t obj, const char* name, uint32_t* out) {
  std::string text;
  *out = 0;
  int s = get_var(d, obj, name, &text);
  if (s == VOB_ST_NOT_FOUND) return 0;
  if (s) return s;
  char* end = nullptr;
  unsigned long v = strtoul(text.c_str(), &end, 10);
  if (!text.empty() && end && !*end && v <= 0xffffffffUL) *out = static_cast<uint32_t>(v);
  return 0;
}

int is_label_type(db_handle_t* d, db_dbid_t obj) {
  int32_t m = 0;
  int s = vob__st(db_obj_get_mtype(d, obj, &m));
  if (s) return s;
  return m == VOB_MTYPE_LABEL_TYPE ? 0 : static_cast<int>(VOB_ST_INVALID);
}

int is_map(db_handle_t* d, db_dbid_t obj, bool* answer) {
  std::string text;
  int s = get_var(d, obj, kMarker, &text);
  if (s && s != VOB_ST_NOT_FOUND) return s;
  *answer = s == 0;
  return 0;
}

// Adds delta (+1 or -1) to the number of maps standing on base.
int count_derived(db_handle_t* d, db_dbid_t base, int delta) {
  uint32_t n = 0;
  int s = get_number(d, base, kDerived, &n);
  if (s) return s;
  if (delta < 0 && n == 0) return 0;
  n = delta < 0 ? n - 1 : n + 1;
  return n ? set_var(d, base, kDerived, std::to_string(n)) : drop_var(d, base, kDerived);
}

// The next batch of versions carrying the label; *more is false once the
// walk is over (the engine's cursor is then closed).
int next_labelled(db_handle_t* d, db_dbid_t type, int32_t* cursor, std::vector<db_dbid_t>* out,
                  bool* more) {
  out->assign(kBatch, 0);
  int32_t n = 0, s = 0;
  do {
    s = db_label_next_vers(d, type, 0, 0, cursor, kBatch, out->data(), &n);
  } while (s == 0 && n == 0 && *cursor != 0);
  out->resize(s == 0 && n > 0 ? static_cast<size_t>(n) : 0);
  *more = s == 0 && *cursor != 0;
  int st = vob__st(s);
  return st == VOB_ST_NOT_FOUND ? 0 : st;
}

// The map's base (0 none); kept for v's shared read when v is given (never
// in a change, whose own writes may move it).
int map_base(db_handle_t* d, db_dbid_t map, uint32_t* base, vob_vob_h_t_struct* v) {
  const bool keep = v && v->db == d && vob__read_holds(v, v->read_since);
  if (keep)
    if (const uint32_t* kept = v->read_bases.find(v->read_since, map)) {
      *base = *kept;
      return 0;
    }
  int s = get_number(d, map, kBase, base);
  if (s == 0 && keep) v->read_bases.keep(v->read_since, map, *base);
  return s;
}

// The version of elem that the map's chain selects.
int chain_lookup(db_handle_t* d, db_dbid_t map, db_dbid_t elem, db_dbid_t* ver,
                 vob_vob_h_t_struct* h = nullptr) {
  // The maps whose bases this read has kept are looked up in one call; the
  // element's kind, when the read has kept it, spares the engine its read.
  const bool keep = h && h->db == d && vob__read_holds(h, h->read_since);
  const int32_t known = keep && vob__known_elem(h, d, elem);
  db_dbid_t m = map;
  for (int hop = 0; hop < kMaxChain && m;) {
    db_dbid_t maps[kChainCall];
    int32_t n = 0;
    maps[n++] = m;
    while (keep && n < kChainCall && hop + n < kMaxChain) {
      const uint32_t* kept = h->read_bases.find(h->read_since, maps[n - 1]);
      if (!kept || !*kept) break;
      maps[n++] = *kept;
    }
    // A map of few elements, kept for the read, answers from memory (a
    // miss only for what is known to be an element: the engine answers
    // other scopes by their branches); runs of the others go to the engine
    // in one call.
    const vob__elem_pairs* few_of[kChainCall];
    bool asked[kChainCall] = {};
    auto small = [&](int32_t x) {
      if (!asked[x]) {
        asked[x] = true;
        few_of[x] =
            keep ? vob__read_elem_pairs(h, d, h->read_map_elems, maps[x], db_label_type_elems)
                 : nullptr;
      }
      return few_of[x];
    };
    for (int32_t i = 0; i < n;) {
      if (const vob__elem_pairs* few = small(i)) {
        if (const uint32_t v = few->of(elem)) {
          *ver = v;
          return 0;
        }
        if (known) {
          i++;
          continue;
        }
      }
      int32_t j = i + 1;
      while (j < n && !(known && small(j))) j++;
      db_dbid_t v = 0;
      int32_t at = 0;
      int s = vob__st(db_label_lookup_first(d, maps + i, j - i, elem, known, &at, &v));
      if (s == 0 && v) {
        *ver = v;
        return 0;
      }
      if (s && s != VOB_ST_NOT_FOUND) return s;
      i = j;
    }
    hop += n;
    uint32_t base = 0;
    if (int s = map_base(d, maps[n - 1], &base, h); s != 0) return s;
    m = base;
  }
  return m ? static_cast<int>(VOB_ST_INVALID) : static_cast<int>(VOB_ST_NOT_FOUND);
}

// A batch of a type's instances, as read off the labels' records.
struct Instances {
  std::vector<db_dbid_t> vers, elems, bras;
};

// The next batch of the type's instances in key order (element, branch);
// *more as for next_labelled.
int next_instances(db_handle_t* d, db_dbid_t type, int32_t* cursor, Instances* out, bool* more) {
  out->vers.resize(kBatch), out->elems.resize(kBatch), out->bras.resize(kBatch);
  int32_t n = 0, s = 0;
  do {
    s = db_label_next_instances(d, type, cursor, kBatch, out->vers.data(), out->elems.data(),
                                out->bras.data(), &n);
  } while (s == 0 && n == 0 && *cursor != 0);
  const size_t got = s == 0 && n > 0 ? static_cast<size_t>(n) : 0;
  out->vers.resize(got), out->elems.resize(got), out->bras.resize(got);
  *more = s == 0 && *cursor != 0;
  int st = vob__st(s);
  return st == VOB_ST_NOT_FOUND ? 0 : st;
}

// Gives every element the chain selects its own label on the map, then
// cuts the map loose from its base.  Elements and versions come from the
// labels' own records: a full baseline's versions lie on thousands of
// object pages, its labels on a few.
int materialize(db_handle_t* d, db_dbid_t map) {
  uint32_t base = 0;
  int s = get_number(d, map, kBase, &base);
  if (s) return s;
  // The elements the map holds, its own first, sorted: a base's version of
  // one of them is not copied.  A map on no base has nothing to copy, so
  // its own labels are not walked for it.
  std::vector<db_dbid_t> held;
  Instances got;
  auto walk = [&](db_dbid_t type, auto&& batch) {
    int32_t cursor = 0;
    int st = 0;
    for (bool more = true; more && st == 0;)
      if ((st = next_instances(d, type, &cursor, &got, &more)) == 0) st = batch();
    if (cursor) db_cursor_close(d, &cursor);
    return st;
  };
  if (base) {
    s = walk(map, [&] {
      held.insert(held.end(), got.elems.begin(), got.elems.end());
      return 0;
    });
    if (s) return s;
    std::sort(held.begin(), held.end());
  }
  std::unordered_set<db_dbid_t> seen;
  std::vector<db_dbid_t> taken, elems, bras;
  for (db_dbid_t b = base; b;) {
    if (!seen.insert(b).second) return VOB_ST_INVALID;
    // An element the map (or a nearer base, already copied onto the map)
    // holds keeps its version; of b's own instances the first in key order
    // is copied (an element's instances are adjacent there).
    taken.clear();
    s = walk(b, [&] {
      elems.clear(), bras.clear();
      for (size_t i = 0; i < got.elems.size(); i++) {
        const db_dbid_t e = got.elems[i];
        if ((!taken.empty() && taken.back() == e) ||
            std::binary_search(held.begin(), held.end(), e))
          continue;
        taken.push_back(e);
        elems.push_back(e), bras.push_back(got.bras[i]);
      }
      return elems.empty() ? 0
                           : vob__st(db_label_copy_instances(d, map, b, elems.data(), bras.data(),
                                                             static_cast<int32_t>(elems.size())));
    });
    if (s) return s;
    std::sort(taken.begin(), taken.end());
    const size_t mid = held.size();
    held.insert(held.end(), taken.begin(), taken.end());
    std::inplace_merge(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(mid), held.end());
    uint32_t next = 0;
    if ((s = get_number(d, b, kBase, &next)) != 0) return s;
    b = next;
  }
  if (base && (s = count_derived(d, base, -1)) != 0) return s;
  if ((s = drop_var(d, map, kBase)) != 0) return s;
  return drop_var(d, map, kIncremental);
}

// Whether the elements given are all different (none given: not known).
bool distinct_elems(const uint32_t* elems, int count) {
  if (!elems) return false;
  std::vector<uint32_t> sorted(elems, elems + count);
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end() &&
         (sorted.empty() || sorted[0] != 0);
}

// Labels each element's last version of the list with the new type: a
// later version of an element moves the label off the one kept here rather
// than off whatever the engine would find for each of thousands (only this
// call's versions hold the type).  Runs of fresh elements go to the engine
// in one call each.
int label_latest(db_handle_t* d, db_dbid_t made, const uint32_t* vers, const uint32_t* elems,
                 int count) {
  std::unordered_map<db_dbid_t, db_dbid_t> held;
  held.reserve(static_cast<size_t>(count));
  std::vector<db_dbid_t> run;
  auto flush = [&] {
    int st =
        run.empty()
            ? 0
            : vob__st(db_label_apply_vers(d, made, run.data(), static_cast<int32_t>(run.size())));
    run.clear();
    return st;
  };
  int s = 0;
  for (int i = 0; i < count && s == 0; i++) {
    db_dbid_t elem = elems ? elems[i] : 0;
    // A version read fails only after the labels before it are made.
    if (!elem && ((s = flush()) != 0 || (s = vob__st(db_ver_get_elem(d, vers[i], &elem))) != 0))
      break;
    auto [it, fresh] = held.emplace(elem, vers[i]);
    if (!fresh) {
      if (it->second == vers[i]) continue;
      if ((s = flush()) != 0) break;
      if ((s = vob__st(db_label_remove(d, made, it->second))) != 0) break;
      it->second = vers[i];
    }
    run.push_back(vers[i]);
    if (run.size() >= static_cast<size_t>(kBatch)) s = flush();
  }
  return s ? s : flush();
}

int refuse_if_derived(db_handle_t* d, db_dbid_t map) {
  uint32_t n = 0;
  int s = get_number(d, map, kDerived, &n);
  if (s) return s;
  if (n) {
    char name[256] = "";
    db_obj_get_name(d, map, sizeof name, name);
    vob__say("Version map \"%s\" is the base of %u other version map(s).\n", name, n);
    return VOB_ST_FAIL;
  }
  return 0;
}

int make_label_type(db_handle_t* d, const char* name, db_dbid_t* made) {
  db_dbid_t other = 0;
  if (db_obj_resolve_name(d, VOB_MTYPE_LABEL_TYPE, name, &other) == 0 && other) {
    vob__say("Type \"%s\" already exists.\n", name);
    return VOB_ST_EXISTS;
  }
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  const fstat_db_t owner = vob__creator_fstat(vob__type_mode);
  return vob__st(db_obj_create(d, &oid, VOB_MTYPE_LABEL_TYPE, name, 0, 0, &owner, made));
}

// Removes the baseline's entry from the list of its owner.
int unlist_baseline(db_handle_t* d, db_dbid_t baseline) {
  wkf_baseline_info_t bi{};
  int s = vob__st(db_wkf_baseline_get_info(d, baseline, &bi));
  if (s) return s;
  db_dbid_t owner = bi.owner;
  int32_t kind = bi.owner_kind;
  db_wkf_baseline_free_info(d, &bi);
  if (!owner) return 0;
  if (kind == VOB_MTYPE_WKF_COMPONENT) {
    int32_t n = 0;
    wkf_component_baseline_entry_t* e = nullptr;
    if ((s = vob__st(db_wkf_component_get_baseline(d, owner, &n, &e))) != 0) return s;
    std::vector<wkf_component_baseline_entry_t> keep;
    for (int32_t i = 0; i < n; i++)
      if (e[i].baseline != baseline) keep.push_back(e[i]);
    db_wkf_component_free_baseline(d, n, e);
    return vob__st(db_wkf_component_set_baseline(d, owner, static_cast<int32_t>(keep.size()),
                                                 keep.empty() ? nullptr : keep.data()));
  }
  int32_t n = 0;
  wkf_cset_entry_t* e = nullptr;
  if ((s = vob__st(db_wkf_timeline_get_baseline(d, owner, &n, &e))) != 0) return s;
  std::vector<wkf_cset_entry_t> keep;
  for (int32_t i = 0; i < n; i++)
    if (!(e[i].kind == VOB_TL_BASELINE && e[i].obj == baseline)) keep.push_back(e[i]);
  db_wkf_timeline_free_baseline(d, n, e);
  return vob__st(db_wkf_timeline_set_baseline(d, owner, static_cast<int32_t>(keep.size()),
                                              keep.empty() ? nullptr : keep.data()));
}

}  // namespace

extern "C" {

int vob_vermap_create(vob_vob_h_t_struct* h, const char* name, uint32_t base, const uint32_t* vers,
                      int count, vob_event_info_t* event, uint32_t* vermap) {
  return vob_vermap_create_elems(h, name, base, vers, nullptr, count, event, vermap);
}

int vob_vermap_create_elems(vob_vob_h_t_struct* h, const char* name, uint32_t base,
                            const uint32_t* vers, const uint32_t* elems, int count,
                            vob_event_info_t* event, uint32_t* vermap) {
  if (!vob__valid(h) || !name || !*name || count < 0 || (count && !vers) || !vermap)
    return VOB_BAD_ARG();
  db_dbid_t made = 0;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    int s = 0;
    if (base && (s = is_label_type(d, base)) != 0) return s;
    if ((s = make_label_type(d, name, &made)) != 0) return s;
    if (distinct_elems(elems, count)) {
      // One version an element: every version gets the label, in one call.
      if (count) s = vob__st(db_label_apply_vers(d, made, vers, count));
    } else {
      s = label_latest(d, made, vers, elems, count);
    }
    VOB_FAULT_POINT("vob.vermap.create");
    if (s == 0) s = set_var(d, made, kMarker, "1");
    if (s == 0) s = set_var(d, made, kIncremental, "1");
    if (s == 0 && base) s = set_var(d, made, kBase, std::to_string(base));
    if (s == 0 && base) s = count_derived(d, base, +1);
    if (s == 0) s = vob__write_event(d, made, VOB_EVKIND_CREATE, VOB_OP_MKTYPE, event);
    return s;
  });
  if (st == 0) *vermap = made;
  return st;
}

int vob_vermap_get_info(vob_vob_h_t_struct* h, uint32_t vermap, int* incremental, uint32_t* base) {
  if (!vob__valid(h) || !vermap || !incremental || !base) return VOB_BAD_ARG();
  return vob__call(h, 1, [&](db_handle_t* d) {
    int s = is_label_type(d, vermap);
    std::string text;
    if (s == 0) s = get_var(d, vermap, kIncremental, &text);
    if (s == VOB_ST_NOT_FOUND) s = 0, text.clear();
    if (s) return s;
    *incremental = text == "1" ? 1 : 0;
    return get_number(d, vermap, kBase, base);
  });
}

int vob_vermap_lookup_ver(vob_vob_h_t_struct* h, uint32_t vermap, uint32_t elem, uint32_t* ver) {
  if (!vob__valid(h) || !vermap || !elem || !ver) return VOB_BAD_ARG();
  db_dbid_t v = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return chain_lookup(d, vermap, elem, &v, h); });
  if (st == 0) *ver = v;
  return st;
}

int vob_vermap_promote(vob_vob_h_t_struct* h, uint32_t vermap, vob_event_info_t* event) {
  if (!vob__valid(h) || !vermap) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = is_label_type(d, vermap);
    std::string text;
    if (s == 0) s = get_var(d, vermap, kIncremental, &text);
    if (s == VOB_ST_NOT_FOUND) return 0;  // full already
    if (s == 0) s = materialize(d, vermap);
    VOB_FAULT_POINT("vob.vermap.promote");
    return s ? s : vob__write_event(d, vermap, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_vermap_check_delete(vob_vob_h_t_struct* h, uint32_t vermap, int* ok) {
  if (!vob__valid(h) || !vermap || !ok) return VOB_BAD_ARG();
  return vob__call(h, 1, [&](db_handle_t* d) {
    uint32_t n = 0;
    int s = is_label_type(d, vermap);
    if (s == 0) s = get_number(d, vermap, kDerived, &n);
    if (s == 0) *ok = n ? 0 : 1;
    return s;
  });
}

int vob_vermap_delete(vob_vob_h_t_struct* h, uint32_t vermap, vob_event_info_t*) {
  if (!vob__valid(h) || !vermap) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = is_label_type(d, vermap);
    if (s == 0) s = refuse_if_derived(d, vermap);
    if (s) return s;
    // Each batch is removed before the next is read, so the cursor never
    // walks a list that changes under it.
    for (;;) {
      int32_t cursor = 0;
      bool more = false;
      std::vector<db_dbid_t> vers;
      s = next_labelled(d, vermap, &cursor, &vers, &more);
      if (cursor) db_cursor_close(d, &cursor);
      if (s || vers.empty()) break;
      for (db_dbid_t v : vers)
        if ((s = vob__st(db_label_remove(d, vermap, v))) != 0) break;
      if (s) break;
    }
    if (s) return s;
    uint32_t base = 0;
    if ((s = get_number(d, vermap, kBase, &base)) != 0) return s;
    if (base && (s = count_derived(d, base, -1)) != 0) return s;
    if ((s = vob__st(db_process_delete_var_all(d, vermap))) != 0 && s != VOB_ST_NOT_FOUND) return s;
    return vob__st(db_obj_delete(d, vermap));
  });
}

int vob_vermap_export(vob_vob_h_t_struct* h, uint32_t vermap, vob_event_info_t* event) {
  if (!vob__valid(h) || !vermap) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = is_label_type(d, vermap);
    if (s == 0) s = refuse_if_derived(d, vermap);
    if (s == 0) s = materialize(d, vermap);
    if (s == 0) s = drop_var(d, vermap, kMarker);
    return s ? s : vob__write_event(d, vermap, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_vermap_import_lbtype(vob_vob_h_t_struct* h, uint32_t lbtype, vob_event_info_t* event,
                             uint32_t* vermap) {
  if (!vob__valid(h) || !lbtype || !vermap) return VOB_BAD_ARG();
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    bool map = false;
    int s = is_label_type(d, lbtype);
    if (s == 0) s = is_map(d, lbtype, &map);
    if (s) return s;
    if (map) {
      char name[256] = "";
      db_obj_get_name(d, lbtype, sizeof name, name);
      vob__say("Label type \"%s\" is a version map already.\n", name);
      return static_cast<int>(VOB_ST_FAIL);
    }
    s = set_var(d, lbtype, kMarker, "1");
    return s ? s : vob__write_event(d, lbtype, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
  if (st == 0) *vermap = lbtype;
  return st;
}

int vob_vermap_import_lbtype_copy(vob_vob_h_t_struct* h, uint32_t lbtype, const char* name,
                                  vob_event_info_t* event, uint32_t* vermap) {
  if (!vob__valid(h) || !lbtype || !name || !*name || !vermap) return VOB_BAD_ARG();
  db_dbid_t made = 0;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    int s = is_label_type(d, lbtype);
    if (s == 0) s = make_label_type(d, name, &made);
    if (s) return s;
    int32_t cursor = 0;
    std::vector<db_dbid_t> vers;
    for (bool more = true; more;) {
      if ((s = next_labelled(d, lbtype, &cursor, &vers, &more)) != 0) break;
      if (!vers.empty())
        s = vob__st(db_label_apply_vers(d, made, vers.data(), static_cast<int32_t>(vers.size())));
      if (s) break;
    }
    if (cursor) db_cursor_close(d, &cursor);
    if (s == 0) s = set_var(d, made, kMarker, "1");
    return s ? s : vob__write_event(d, made, VOB_EVKIND_CREATE, VOB_OP_MKTYPE, event);
  });
  if (st == 0) *vermap = made;
  return st;
}

int vob_wkf_baseline_delete(vob_vob_h_t_struct* h, uint32_t baseline, vob_event_info_t*) {
  if (!vob__valid(h) || !baseline) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, baseline, &m));
    if (s) return s;
    if (m != VOB_MTYPE_WKF_BASELINE && m != VOB_MTYPE_CHECKPOINT)
      return static_cast<int>(VOB_ST_INVALID);
    if ((s = unlist_baseline(d, baseline)) != 0) return s;
    VOB_FAULT_POINT("vob.baseline.delete");
    return vob__st(db_obj_delete(d, baseline));
  });
}

int vob_chkpnt_delete(vob_vob_h_t_struct* h, uint32_t chkpnt, void*, vob_event_info_t* event) {
  return vob_wkf_baseline_delete(h, chkpnt, event);
}

int vob_chkpnt_create_and_reorder(vob_vob_h_t_struct* h, const char* name, const char* title,
                                  uint32_t timeline, int, const char* info_text, int npairs,
                                  const vob_wkf_bl_pair_t* pairs, int, int32_t insert_at,
                                  int nreorder, const int32_t* reorder, vob_event_info_t* event,
                                  uint32_t* chkpnt) {
  if (!vob__valid(h) || !timeline) return VOB_BAD_ARG();
  // Timelines and components are both activity objects here, told apart by
  // their type: a component is its own main timeline.
  int32_t owner_mtype = VOB_MTYPE_WKF_TIMELINE;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, timeline, &m));
    if (s) return s;
    if (m == VOB_MTYPE_WKF_COMPONENT) owner_mtype = m;
    if (m != VOB_MTYPE_CG_ACTIVITY) return 0;
    db_dbid_t type = 0, timeline_type = 0;
    db_obj_get_type(d, timeline, &type);
    db_get_wk_obj(d, VOB_WKOBJ_ACTYPE_TIMELINE, &timeline_type);
    if (!timeline_type || type != timeline_type) owner_mtype = VOB_MTYPE_WKF_COMPONENT;
    return 0;
  });
  if (st) return st;
  return vob_wkf_baseline_create(h, name, title, owner_mtype, timeline, info_text, npairs, pairs,
                                 insert_at, nreorder, reorder, event, chkpnt);
}

}  // extern "C"
