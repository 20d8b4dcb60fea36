// sum_baseline_msg.h - the "sum/baseline" catalog of the baseline module,
// and the indexes of the texts that the baseline, timeline and dependency
// code prints.
#pragma once

#include "ks/imsg.h"

enum {
  SUM_BL_MSG_NOT_LABELED_CSPEC = 2,    // "Could not update the config spec because ..."
  SUM_BL_MSG_INVALID_PLEVEL = 15,      // "Cannot set baselines to invalid promotion levels.\n"
  SUM_BL_MSG_VERMAP_UNAVAILABLE = 18,  // "Version map for baseline \"%s\" is unavailable.\n"
  SUM_BL_MSG_VOB_UNAVAILABLE = 48,     // "VOB unavailable: %s\n"
  SUM_BL_MSG_VOB_UNRESOLVED = 49,      // "Cannot resolve VOB: %s\n"
  SUM_BL_MSG_NON_EXISTENT = 50,        // "Non-existent %s: %s\n"
  SUM_BL_MSG_UNAVAIL_OR_GONE = 51,     // "Unavailable or non-existent %s: %s\n"
  SUM_BL_MSG_CANNOT_RESOLVE = 52,      // "Cannot resolve %s: %s\n"
  SUM_BL_MSG_REVDEP_HEADER = 57,       // "Following baselines depend on baseline \"%s\":\n"
  SUM_BL_MSG_REVDEP_LINE = 58,         // "%s%s (%s)\n"
  SUM_BL_MSG_REVDEP_SEARCHING = 59,    // "Searching PVOBs for baselines that depend ..."
  SUM_BL_MSG_MEMBER_GONE = 60,         // "The composite baseline \"%s\" depends upon ..."
  SUM_BL_MSG_BAD_TOKEN = 67,           // "Invalid token \"%s\" encountered ..."
  SUM_BL_MSG_NAME_TRUNCATED = 72,      // "Baseline name too long (maximum 235), ..."
  SUM_BL_MSG_NO_COMPONENT = 73,        // "<component unavailable>"
  SUM_BL_MSG_NO_BASELINE = 74,         // "<baseline unavailable>"
  SUM_BL_MSG_MASTERED_ELSEWHERE = 90,  // "Baseline \"%s\" is mastered at project VOB replica ..."
  SUM_BL_MSG_COUNT = 91
};

// Making, labeling and removing baselines.
enum {
  SUM_BL_MSG_RM_INITIAL = 6,
  SUM_BL_MSG_RM_TL_FOUNDATION = 7,
  SUM_BL_MSG_RM_STREAM_FOUNDATION = 8,
  SUM_BL_MSG_RM_DELIVERED = 9,
  SUM_BL_MSG_CANNOT_REMOVE_VERMAP = 13,
  SUM_BL_MSG_ACT_CHECKOUTS = 17,
  SUM_BL_MSG_NO_CHANGES = 19,
  SUM_BL_MSG_UNLABELED_FOUNDATION = 20,
  SUM_BL_MSG_NO_PREDECESSOR = 21,
  SUM_BL_MSG_IMPORT_FAILED = 38,
  SUM_BL_MSG_IMPORT_LINK_FAILED = 39,
  SUM_BL_MSG_RM_FAILED = 40,
  SUM_BL_MSG_DEPS_FEATURE_LEVEL = 53,
  SUM_BL_MSG_IMPORT_OTHER_VOB = 54,
  SUM_BL_MSG_READ_ONLY_STREAM = 56,
  SUM_BL_MSG_LABEL_INITIAL = 61,
  SUM_BL_MSG_ALREADY_FULL_NOT_INC = 62,
  SUM_BL_MSG_NOTHING_TO_LABEL = 63,
  SUM_BL_MSG_ALREADY_INC = 64,
  SUM_BL_MSG_ALREADY_FULL = 65,
  SUM_BL_MSG_NEEDS_INC = 66,
  SUM_BL_MSG_IMPORT_ROOTLESS = 75,
  SUM_BL_MSG_DELIVER_USES = 76,
  SUM_BL_MSG_CANNOT_EXPORT_VERMAP = 80,
  SUM_BL_MSG_RECOMMENDED_SEARCH = 82,
  SUM_BL_MSG_RECOMMENDED = 83,
  SUM_BL_MSG_RECOMMENDED_STREAM = 84,
  SUM_BL_MSG_MODMASTER = 87,
  SUM_BL_MSG_RM_REMOTE_LBTYPE = 88,
  SUM_BL_MSG_TRTYPE_REFS = 89,
};

extern "C" const imsg_catalog_t* _sum_baseline_sum_msg_table_adr(void);
