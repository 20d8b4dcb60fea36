// sum_msg.cpp - the "sum" catalog and the identification line of libsum.
//
// The index is a message's position, by which the program prints it; the
// number is its stable identification and is never computed from the index
// (48, 49, 55 to 60, 71, 72, 83, 84 and 86 are unused).

#include "sum/sum_msg.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

const char* const kTexts[SUM_MSG_COUNT] = {
    /*  0 */ "%s%s: enter\n",
    /*  1 */ "%s%s: exit\n",
    /*  2 */ "%s%s: %s\n",
    /*  3 */ "Cannot find current user\n",
    /*  4 */ "Cannot set user for activity \"%s\"\n",
    /*  5 */ "Cannot activate activity \"%s\"\n",
    /*  6 */ "Activity \"%s\" is already set in view \"%s\".\n",
    /*  7 */ "A folder may be created only in the RootFolder or another folder.\n",
    /*  8 */ "A project may be created only in the RootFolder or another folder.\n",
    /*  9 */ "An activity may be created only in a stream.\n",
    /* 10 */ "Version \"%s\" does not exist in the change set of activity \"%s\".\n",
    /* 11 */
    "Version \"%s\" has been included in the change set of activity \"%s\"\n but has not been "
    "removed from the change set of activity \"%s\".\n",
    /* 12 */ "VOB \"%s\" already has an Admin VOB\n",
    /* 13 */ "Cannot set activity \"%s\" in view because of a Ostrova error.\n",
    /* 14 */ "Activity \"%s\" is not in the stream attached to view \"%s\".\n",
    /* 15 */ "View \"%s\" is not attached to activity \"%s\"'s stream.\n",
    /* 16 */ "Cannot remove folder that has sub projects or folders.\n",
    /* 17 */ "Cannot remove root folder.\n",
    /* 18 */ "Cannot remove an activity with versions in its change set.\n",
    /* 19 */
    "Could not perform requested operation: a WKF/Ostrova data\ninconsistency may exist:\n",
    /* 20 */ "   PVOB \"%s\" cannot be set Ostrova-enabled, it already is.\n",
    /* 21 */ "   PVOB \"%s\" cannot be set Ostrova-disabled, it already is.\n",
    /* 22 */ "Please repair this inconsistency.\n",
    /* 23 */ "   Activity \"%s\" cannot be linked, it already is.\n",
    /* 24 */
    "   Activity \"%s\" cannot be linked, its project (\"%s\")\n   is not Ostrova-enabled.\n",
    /* 25 */
    "   Activity \"%s\" references incorrect Ostrova database.\n   Expected: \"%s\", saw: "
    "\"%s\".\n",
    /* 26 */ "   Activity \"%s\" cannot be unlinked, it already is.\n",
    /* 27 */ "   Activity \"%s\" should be linked, but is not.\n",
    /* 28 */ "   Activity \"%s\" is linked, but its project (\"%s\")\n   is not Ostrova-enabled.\n",
    /* 29 */ "Activity \"%s\" must be added to activity list.\n",
    /* 30 */ "The list of activities specified is incomplete.\n",
    /* 31 */
    "View \"%s\" is set activity to activity\n\"%s\" which is currently involved in an\nactive "
    "deliver or rebase operation.  The set activity of this view may not be\nchanged until the "
    "operation has completed.\n",
    /* 32 */ "   Activity \"%s\" is not linked, but its project (\"%s\")\n   is Ostrova-enabled.\n",
    /* 33 */ "   Activity \"%s\" has inconsistent linking.\n",
    /* 34 */ "   PVOB \"%s\" should be Ostrova-enabled, but is not.\n",
    /* 35 */
    "The current version of Tolvane does not support the information stored in the Integration "
    "Activity's PVAR.\n",
    /* 36 */ "Integration activity PVAR is missing data.\n",
    /* 37 */
    "Cannot perform this operation in a Ostrova-enabled\ncontext, Ostrova is not supported on this "
    "platform.\n",
    /* 38 */ "Use \"tolvtool chproject -pxmenable\" or Project\nProperties to correct this.\n",
    /* 39 */
    "   Activity \"%s\" cannot be unlinked, its project (\"%s\")\n   is Ostrova-enabled.\n",
    /* 40 */ "Operation not valid in non-WKF project VOB.\n",
    /* 41 */ "Unable to create temporary file: %s.\n",
    /* 42 */ "Unable to find global type information for local brtype copy \"%s\".\n",
    /* 43 */ "Unable to checkin \"%s\".\n",
    /* 44 */ "Unable to uncheckout \"%s\".\n",
    /* 45 */ "Unable to create hlink of type \"%s\" from \"%s\", to \"%s\".\n",
    /* 46 */ "Version \"%s\" from the activity \"%s\" is missing from the required version list.\n",
    /* 47 */ "Activity \"%s\" is not a deliver or rebase integration activity.\n",
    /* 48 */ "Unable to get the process variable \"%s\" for activity \"%s\".\n",
    /* 49 */ "Unable to determine baseline list for integration activity \"%s\".\n",
    /* 50 */ "\t%s\t%s\n",
    /* 51 */ "Unable to get VOB feature level.\n",
    /* 52 */ "Unable to read change set entry for activity \"%s\".\n",
    /* 53 */
    "The specified integration activity is still in progress.\nYou will not be able to  retrieve "
    "the contributor list until the operation has been completed.\n",
    /* 54 */ "Cannot make activity in read only stream \"%s\".\n",
    /* 55 */ "Unable to checkin files.\n",
    /* 56 */ "Unable to complete the Ostrova activity for WKF activity \"%s\".\n",
    /* 57 */ "Activity \"%s\" is not Ostrova enabled.\n",
    /* 58 */ "The activity \"%s\" has checkouts that have not been delivered.\n",
    /* 59 */ "Unable to find a foundation arc entry in timeline \"%s\"\n",
    /* 60 */
    "No foundation arc entries in the main timeline - invalid call to SUM_Timeline::fdn_bl_at_bl\n",
    /* 61 */
    "Activity \"%s\" must be added to activity list to preserve baseline order in stream.\n",
    /* 62 */ "Post chact Ostrova policy failed for WKF activity \"%s\".\n",
    /* 63 */
    "Cannot move a checked-out version from an activity involved in a deliver or rebase operation "
    "in progress.\n",
    /* 64 */ "Activity \"%s\" is locked.\n",
    /* 65 */ "Unable to read contributing baseline for timeline \"%s\".\n",
    /* 66 */ "%s%s: exit %d.%06d\n",
    /* 67 */ "Cannot do this operation when project is in Ostrova-enabled suspended mode.\n",
    /* 68 */
    "Activity \"%s\" must be added to activity list because the activity is in a previous baseline "
    "that was possibly created by a deliver operation.\n",
    /* 69 */ "Unable to create one of the UseBL hyperlink\n",
    /* 70 */ "Cannot unset activity while checkouts exist in changeset.\n",
    /* 71 */ "Activity \"%s\" is included in a baseline.\n",
    /* 72 */
    "Some files have been checked-in in one or more incomplete deliver/rebase integration "
    "activities on stream \"%s\".\nPlease complete the deliver/rebase operation corresponding to "
    "these activities and try again.\n",
    /* 73 */
    "Can't delete activity \"%s\" because of references to it in trigger type restriction lists.\n",
    /* 74 */
    "Can't delete folder \"%s\" because of references to it in trigger type restriction lists.\n",
    /* 75 */ "Master replica of activity \"%s\" is \"%s\".\n",
};

const uint16_t kNumbers[SUM_MSG_COUNT] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
    39, 40, 41, 42, 43, 44, 45, 46, 47, 50, 51, 52, 53, 54, 61, 62, 63, 64, 65,
    66, 67, 68, 69, 70, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 85, 87, 88, 89,
};

const imsg_catalog_t kCatalog = {"sum_lib", "sum", 1, SUM_MSG_COUNT, kTexts, kNumbers};

// The build time in the run-time library's date form, weekday first.
const char* sum__build_time() {
  static char text[32];
  if (text[0]) return text;
  struct tm tm {};
  char mon[4] = {};
  int day = 0, year = 0, h = 0, m = 0, s = 0;
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (std::sscanf(__DATE__ " " __TIME__, "%3s %d %d %d:%d:%d", mon, &day, &year, &h, &m, &s) == 6) {
    const char* at = std::strstr(months, mon);
    tm.tm_mon = at ? static_cast<int>(at - months) / 3 : 0;
    tm.tm_mday = day;
    tm.tm_year = year - 1900;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    std::mktime(&tm);  // fills in the weekday
  }
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &tm);
  return text;
}

const char kVeridFormat[] = "%-*s %s (%s)\n";

}  // namespace

extern "C" const imsg_catalog_t* _sum_sum_msg_table_adr(void) {
  return &kCatalog;
}

extern "C" int libsum_print_verid(void) {
  return imsg_print_shared(IMSG_OUTPUT, "sum", nullptr, -1, kVeridFormat, 33, "libsum",
                           TOLVANE_VERSION, sum__build_time());
}

int libsum__sprint_verid(char* buf, unsigned size) {
  return imsg_sprintf(buf, size, nullptr, -1, kVeridFormat, 33, "libsum", TOLVANE_VERSION,
                      sum__build_time());
}
