// sum_baseline_msg.cpp - the "sum/baseline" catalog (facility 4).
//
// The index is the text's position, by which the code prints it; the number
// is its stable identification kept beside it, never computed from the index
// (14, 20, 22 to 30, 36, 50, 54, 61, 71, 72, 75, 80, 81, 94, 107, 108 and
// 113 to 117 are unused).
#include "sum/sum_baseline_msg.h"

#include <cstdint>

namespace {

const char* const kTexts[SUM_BL_MSG_COUNT] = {
    /*  0 */ "Component must be atomic\n",
    /*  1 */ "Component and label type must reside in the same VOB\n",
    /*  2 */
    "Could not update the config spec because the baseline, \"%s\", does not appear to be "
    "labeled.\n",
    /*  3 */ "Baseline \"%s\" is already promoted\n",
    /*  4 */
    "Baseline \"%s\" can't be used in a stream's configuration because it doesn't have a root "
    "directory.\n",
    /*  5 */
    "Baseline \"%s\" can't be used in a stream's configuration because it isn't labeled.\n",
    /*  6 */ "Cannot remove baseline that is the initial baseline of a component.\n",
    /*  7 */ "Cannot remove baseline that is the foundation for a timeline.\n",
    /*  8 */ "Cannot remove baseline that is the foundation for a stream.\n",
    /*  9 */ "Cannot remove baseline that has been delivered.\n",
    /* 10 */ "All activities must be in same stream.\n",
    /* 11 */ "Activity \"%s\" has not changed since last baseline.\n",
    /* 12 */ "Unable to determine missing activity.\n",
    /* 13 */ "Cannot remove associated version map \"%s\".\n",
    /* 14 */ "Cannot compare baselines from different components.\n",
    /* 15 */ "Cannot set baselines to invalid promotion levels.\n",
    /* 16 */
    "Activity \"%s\" contains changes in component \"%s\",\nbut that component is missing from the "
    "configuration of the activity's stream \"%s\".\n",
    /* 17 */ "Activity \"%s\" (and possibly others) have checkouts.\n",
    /* 18 */ "Version map for baseline \"%s\" is unavailable.\n",
    /* 19 */ "Cannot obtain the changes for baseline \"%s\".\n",
    /* 20 */ "Unlabeled foundation baseline \"%s\": all foundation baselines must be labeled.\n",
    /* 21 */ "Baseline \"%s\" has no predecessor or foundation baseline.\n",
    /* 22 */ "The latest baselines for stream \"%s\" are not available.\n",
    /* 23 */ "Cannot record new baseline's dependency on \"%s\".\n",
    /* 24 */ "Unable to construct foundation.\n",
    /* 25 */ "Unable to get conflicts in foundation.\n",
    /* 26 */ "Conflicts present in foundation.\n",
    /* 27 */ "Unable to get closure from foundation.\n",
    /* 28 */ "Unable to get closure baselines for first argument.\n",
    /* 29 */ "Unable to get closure baselines for second argument.\n",
    /* 30 */ "Cannot get activity diffs for component \"%s\".\n",
    /* 31 */ "Cannot find component \"%s\" among closures.\n",
    /* 32 */ "Cannot get baseline diffs for component \"%s\".\n",
    /* 33 */ "Cannot get a member baseline that baseline \"%s\" depends on.\n",
    /* 34 */ "Component \"%s\" is not in the configuration of stream \"%s\".\n",
    /* 35 */ "Component \"%s\" does not depend on component \"%s\".\n",
    /* 36 */ "Component \"%s\" already depends on component \"%s\".\n",
    /* 37 */ "Unable to create baseline \"%s\" to component \"%s\".\n",
    /* 38 */ "Unable to import label type \"%s\" for component \"%s\".\n",
    /* 39 */ "Unable to associate the imported label \"%s\" with the baseline \"%s\".\n",
    /* 40 */ "Unable to remove the baseline \"%s\".\n",
    /* 41 */ "Component \"%s\" cannot depend on itself.\n",
    /* 42 */ "Making \"%s\" depend on \"%s\"\nwould create a cycle in the dependency graph.\n",
    /* 43 */
    "Cannot compare baselines \"%s\" and \"%s\" because they are derived from different import "
    "baselines or the initial baseline.\n",
    /* 44 */
    "Cannot compare baseline \"%s\" and stream \"%s\" because they are derived from different "
    "import baselines or the initial baseline.\n",
    /* 45 */
    "Cannot compare the streams \"%s\" and \"%s\" because they are derived from different import "
    "baselines or the initial baseline.\n",
    /* 46 */ "Cannot resolve baseline dependency \"%s\".\n",
    /* 47 */ "Cannot resolve baseline dependency scope \"%s\".\n",
    /* 48 */ "VOB unavailable: %s\n",
    /* 49 */ "Cannot resolve VOB: %s\n",
    /* 50 */ "Non-existent %s: %s\n",
    /* 51 */ "Unavailable or non-existent %s: %s\n",
    /* 52 */ "Cannot resolve %s: %s\n",
    /* 53 */ "Cannot create baseline dependencies: feature level of PVOB \"%s\" is less than 3.\n",
    /* 54 */
    "Cannot import lbtype \"%s\" from VOB \"%s\" to component \"%s\" in VOB \"%s\".  Lbtype and "
    "component root directory must be in the same VOB.\n",
    /* 55 */
    "Please retry operation - failed due to change to activity \"%s\" while in progress.\n",
    /* 56 */ "Cannot create baselines in read only stream \"%s\".\n",
    /* 57 */ "Following baselines depend on baseline \"%s\":\n",
    /* 58 */ "%s%s (%s)\n",
    /* 59 */
    "Searching PVOBs for baselines that depend upon baseline \"%s\".  This may take a few "
    "minutes...\n\n",
    /* 60 */
    "The composite baseline \"%s\" depends upon a baseline that is unavailable or has been "
    "removed.\n",
    /* 61 */ "Cannot change the labeling status of the initial baseline \"%s\".\n",
    /* 62 */ "Cannot change fully labeled baseline \"%s\" to incrementally labeled.\n",
    /* 63 */ "Baseline \"%s\" has no versions to label.\n",
    /* 64 */ "Baseline \"%s\" is already incrementally labeled.\n",
    /* 65 */ "Baseline \"%s\" is already fully labeled.\n",
    /* 66 */ "Baseline \"%s\" must be incrementally labeled before it can be fully labeled.\n",
    /* 67 */
    "Invalid token \"%s\" encountered in baseline naming template.  The template may be corrupt.  "
    "To reset the template use tolvtool chproject -blname_template <baseline-naming-template>.\n",
    /* 68 */ "Unable to get complete baseline diff.\n",
    /* 69 */ "Unable to read contributing baseline for stream \"%s\".\n",
    /* 70 */ "Unable to read member baseline for baseline \"%s\".\n",
    /* 71 */ "\"%s\" must be added to activity list, since it has versions in a baseline.\n",
    /* 72 */ "Baseline name too long (maximum 235), it has been truncated.\n",
    /* 73 */ "<component unavailable>",
    /* 74 */ "<baseline unavailable>",
    /* 75 */ "Cannot import to rootless component \"%s\".\n",
    /* 76 */ "A deliver operation in progress on stream \"%s\" is using baseline \"%s\".\n",
    /* 77 */ "Baseline \"%s\" is an imported baseline. Imported baselines have no predecessors.\n",
    /* 78 */
    "Baseline \"%s\" is an initial baseline. Initial baselines do not have predecessors.\n",
    /* 79 */ "Cannot find the predecessor for baseline \"%s\" due to some unknown error.\n",
    /* 80 */ "Cannot export to lbtype associated version map \"%s\".\n",
    /* 81 */ "Cannot obtain the stream for branch type \"%s\" (version \"%s\")\n",
    /* 82 */
    "Searching PVOBs to check if baseline \"%s\" is recommended.\nThis may take a few minutes...\n",
    /* 83 */ "Cannot remove baseline \"%s\" because it is recommended by streams ...\n",
    /* 84 */ "Stream \"%s\" \n",
    /* 85 */ "Version \"%s\" is checked out.\n",
    /* 86 */
    "This operation may depend on changes that have not yet been replicated to the component VOB, "
    "\"%s\".  Try the operation again after the changes have been imported.  If the error "
    "persists, contact your Tolvane Sarvela administrator.\n",
    /* 87 */
    "Operation not permitted because underlying label type is modmaster flagged and not mastered "
    "at current replica.\n",
    /* 88 */
    "Cannot remove baseline because underlying label type is mastered at a remote replica.\n",
    /* 89 */
    "Can't delete baseline \"%s\" because of references to it in trigger type restriction lists.\n",
    /* 90 */
    "Baseline \"%s\" is mastered at project VOB replica \"%s\", which does not match current "
    "operation's project VOB replica \"%s\".\n",
};

const uint16_t kNumbers[SUM_BL_MSG_COUNT] = {
    1,  2,  3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  15,  16, 17, 18, 19, 21,
    31, 32, 33,  34,  35,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46, 47, 48, 49, 51,
    52, 53, 55,  56,  57,  58,  59,  60,  62,  63,  64,  65,  66,  67,  68, 69, 70, 73, 74,
    76, 77, 78,  79,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92, 93, 95, 96, 97,
    98, 99, 100, 101, 102, 103, 104, 105, 106, 109, 110, 111, 112, 118, 119};

const imsg_catalog_t kCatalog = {"sum_lib", "sum/baseline", 4, SUM_BL_MSG_COUNT, kTexts, kNumbers};

}  // namespace

extern "C" const imsg_catalog_t* _sum_baseline_sum_msg_table_adr(void) {
  return &kCatalog;
}
