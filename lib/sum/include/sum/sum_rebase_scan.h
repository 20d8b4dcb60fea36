// sum_rebase_scan.h - how a rebase finds the versions to merge: the
// elements both the stream and the new baselines changed, by one of two
// strategies chosen from the number of stream modifications, and the
// "sum/rebase" catalog the rebase prints from.
//
// Below the lookup limit (100, or WKF_SCAN_LOOKUP_LIMIT) each modified
// element is asked of its component's current and new baseline; above it
// one difference computation gives the elements the new configuration
// changes, and the smaller of the two sets is walked unless
// WKF_SCAN_NEWCONFIG or WKF_SCAN_STREAMMODS ("true") forces one.
#pragma once

#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_lists.h"
#include "sum/sum_version.h"

enum { SUM_REBASE_MSG_COUNT = 78 };
extern "C" const imsg_catalog_t* _sum_rebase_sum_msg_table_adr(void);

// For each component the stream modifies, the elements it modified.
using SUM_StreamMods =
    SUM_HashTabListPtr<SUM_Component, SUM_ElementList*, SUM_ElementList, SUM_Element>;
// One baseline per component (new or current configuration).
using SUM_CompBaselines = SUM_HashTab<SUM_Component, SUM_Baseline>;
// A set of elements (the new configuration's modifications).
using SUM_ElementSet = SUM_HashTab<SUM_Element, int>;

// The lookup limit: 100, or the decimal value of WKF_SCAN_LOOKUP_LIMIT when
// it is set and not empty (a text that is no number gives 0).
int sum_rebase_scan_lookup_limit();
// 1 to walk the new configuration's modifications, 0 the stream's.
int sum_rebase_scan_newconfig(const int& stream_count, const int& newconfig_count);

// The three scans; each appends the new baselines' versions to out and
// returns 0 or a status (1072 when a component's baseline is missing).
int sum_rebase_scan_stream_mods_manual_lookup(const SUM_StreamMods& mods,
                                              const SUM_CompBaselines& new_bls,
                                              const SUM_CompBaselines& current_bls,
                                              SUM_VersionList& out);
int sum_rebase_scan_stream_mods(const SUM_StreamMods& mods, const SUM_ElementSet& newconfig_mods,
                                const SUM_CompBaselines& new_bls, SUM_VersionList& out);
int sum_rebase_scan_newconfig_mods(const SUM_StreamMods& mods, const SUM_ElementSet& newconfig_mods,
                                   const SUM_CompBaselines& new_bls, SUM_VersionList& out);
