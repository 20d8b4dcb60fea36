// sum_rebase_scan.cpp - the scans that find a rebase's versions to merge:
// the per-element lookup in two baselines below the limit, and above it a
// walk of the stream's modifications or of the new configuration's,
// whichever is smaller.
#include <stdlib.h>
#include <strings.h>

#include "sum/sum_rebase_scan.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "vob/vob_wkf.h"

namespace {

enum { MSG_NO_CRDE = 29, MSG_HASH_ENTER = 30, MSG_NOT_SELECTED = 53, MSG_NO_ELEM_CRDE = 59 };
constexpr int kDefaultLimit = 100;

const imsg_catalog_t* cat() {
  return _sum_rebase_sum_msg_table_adr();
}

bool is_true(const char* name) {
  const char* v = getenv(name);
  return v && strcasecmp(v, "true") == 0;
}

// Calls fn(key, value) for every entry, in the table's order.
template <class K, class V, class Fn>
void walk(const SUM_HashTab<K, V>& table, Fn fn) {
  SUM_HashTabIter<K, V> it(table);
  for (it.first(); !it.is_done(); it.next()) fn(it.curr_key(), it.curr_value());
}

const SUM_Baseline* baseline_of(const SUM_CompBaselines& t, const SUM_Component& c) {
  return t.lookup(c);
}

}  // namespace

int sum_rebase_scan_lookup_limit() {
  const char* v = getenv("WKF_SCAN_LOOKUP_LIMIT");
  if (!v || !*v) return kDefaultLimit;
  int limit = atoi(v);
  SUM_Trace t("sum_rebase_scan_lookup_limit", 2);
  t.info(2, "override scan lookup limit %d", limit);
  return limit;
}

int sum_rebase_scan_newconfig(const int& stream_count, const int& newconfig_count) {
  if (is_true("WKF_SCAN_NEWCONFIG")) return 1;
  if (is_true("WKF_SCAN_STREAMMODS")) return 0;
  return newconfig_count < stream_count ? 1 : 0;
}

int sum_rebase_scan_stream_mods_manual_lookup(const SUM_StreamMods& mods,
                                              const SUM_CompBaselines& new_bls,
                                              const SUM_CompBaselines& current_bls,
                                              SUM_VersionList& out) {
  SUM_Trace t("SUM_Rebase::vtm_scan_stream_mods_manual_lookup", 2);
  int st = 0;
  walk(mods, [&](const SUM_Component* comp, SUM_ElementList* const* list) {
    if (st || !*list) return;
    const SUM_Baseline* cur = baseline_of(current_bls, *comp);
    const SUM_Baseline* nbl = baseline_of(new_bls, *comp);
    if (!cur || !nbl) {
      st = SUM_LOG_INT_ERROR();
      return;
    }
    for (unsigned i = 0; st == 0 && i < (*list)->length(); i++) {
      const SUM_Element& e = (**list)[i];
      SUM_Version was, now;
      int a = cur->selected_version(e, was);
      int b = nbl->selected_version(e, now);
      if ((a && a != SUM_NOT_FOUND) || (b && b != SUM_NOT_FOUND)) {
        st = a && a != SUM_NOT_FOUND ? a : b;
        return;
      }
      if (b == SUM_NOT_FOUND) continue;
      if (a == SUM_NOT_FOUND) {
        if (t.is_on(2)) t.info(2, "NEW elem %s in new config", e.any_name());
      } else if (was != now) {
        if (t.is_on(2)) t.info(2, "Elem %s changed in new config", e.any_name());
      } else {
        continue;
      }
      if (t.is_on(2)) t.info(2, "rebase: YES, from version %s", now.any_name());
      out.append(now);
    }
  });
  return st;
}

int sum_rebase_scan_stream_mods(const SUM_StreamMods& mods, const SUM_ElementSet& newconfig_mods,
                                const SUM_CompBaselines& new_bls, SUM_VersionList& out) {
  SUM_Trace t("SUM_Rebase::vtm_scan_stream_mods", 2);
  int st = 0;
  walk(mods, [&](const SUM_Component* comp, SUM_ElementList* const* list) {
    if (st || !*list) return;
    for (unsigned i = 0; st == 0 && i < (*list)->length(); i++) {
      const SUM_Element& e = (**list)[i];
      if (!newconfig_mods.lookup(e)) {
        if (t.is_on(2))
          t.info(2, "Stream modified elem %s not modified in new config", e.any_name());
        continue;
      }
      if (t.is_on(2)) t.info(2, "Stream modified elem %s modified in new config", e.any_name());
      const SUM_Baseline* nbl = baseline_of(new_bls, *comp);
      if (!nbl) {
        st = SUM_LOG_INT_ERROR();
        return;
      }
      SUM_Version v;
      int s = nbl->selected_version(e, v);
      if (s == SUM_NOT_FOUND) {
        imsg_print(IMSG_WARNING, cat(), MSG_NOT_SELECTED, e.any_name(), nbl->any_name());
        continue;
      }
      if (s) {
        st = s;
        return;
      }
      if (t.is_on(2)) t.info(2, "rebase: YES, from version %s", v.any_name());
      out.append(v);
    }
  });
  return st;
}

int sum_rebase_scan_newconfig_mods(const SUM_StreamMods& mods, const SUM_ElementSet& newconfig_mods,
                                   const SUM_CompBaselines& new_bls, SUM_VersionList& out) {
  SUM_Trace t("SUM_Rebase::vtm_scan_newconfig_mods", 2);
  SUM_ElementSet modified(32);
  walk(mods, [&](const SUM_Component*, SUM_ElementList* const* list) {
    if (!*list) return;
    for (unsigned i = 0; i < (*list)->length(); i++) modified.enter((**list)[i], 1);
  });
  // Each new baseline by its component's root directory element.
  SUM_HashTab<SUM_Element, SUM_Baseline> by_root(32);
  int st = 0;
  walk(new_bls, [&](const SUM_Component* comp, const SUM_Baseline* bl) {
    if (st || !bl) return;
    int has = 0;
    if ((st = comp->has_crde(has)) != 0 || !has) return;
    SUM_Element root;
    if ((st = comp->crde(root)) != 0) {
      imsg_print(IMSG_ERROR, cat(), MSG_NO_CRDE);
      return;
    }
    if (by_root.lookup(root)) {
      imsg_print(IMSG_ERROR, cat(), MSG_HASH_ENTER);
      st = SUM_FAILED;
      return;
    }
    by_root.enter(root, *bl);
  });
  if (st) return st;
  SUM_ElementList kept;
  walk(newconfig_mods, [&](const SUM_Element* e, const int*) {
    if (modified.lookup(*e)) {
      if (t.is_on(2)) t.info(2, "New config elem %s modified in stream", e->any_name());
      kept.append(*e);
    } else {
      if (t.is_on(2)) t.info(2, "New config elem %s not modified in stream", e->any_name());
    }
  });
  for (unsigned i = 0; i < kept.length(); i++) {
    const SUM_Element& e = kept[i];
    uint32_t crde = 0;
    if ((st = vob_elem_get_crde(e.vob().handle(), e.dbid(), &crde)) != 0) {
      imsg_print(IMSG_ERROR, cat(), MSG_NO_ELEM_CRDE, e.any_name());
      return st;
    }
    const SUM_Baseline* nbl = by_root.lookup(SUM_Element(e.vob(), crde));
    if (!nbl) return SUM_LOG_INT_ERROR();
    SUM_Version v;
    int s = nbl->selected_version(e, v);
    if (s == SUM_NOT_FOUND) {
      imsg_print(IMSG_WARNING, cat(), MSG_NOT_SELECTED, e.any_name(), nbl->any_name());
      continue;
    }
    if (s) return s;
    if (t.is_on(2)) t.info(2, "rebase: YES, from version %s", v.any_name());
    out.append(v);
  }
  return 0;
}
