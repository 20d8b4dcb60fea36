// sum_integration_msg.cpp - the "sum/integration" catalog (facility 12) and
// the texts of the base's integration statuses.
#include <stdint.h>

#include <string>

#include "sum/sum_integration.h"

namespace {

const char* const kTexts[SUM_INTEGRATION_MSG_COUNT] = {
    "%s.%s.%s",
    "%s %s on %s.",
    "Integration activity created by %s on %s.\n",
    "Integration activity %s set in view %s by %s.\n",
    "%s OK.\n",
    "%s operation interrupted by the user.\n",
    "Unexpected error in %s.\n",
    "No %s operation in progress for stream \"%s\".\n",
    "%s operation already in progress on stream \"%s\".\n",
    "There are checkouts in view \"%s\".\nThis view cannot be used in this %s operation.\n",
    "Unable to create an integration activity.\n",
    "Unable to set integration activity \"%s\".\n",
    "Unable to unset integration activity \"%s\" in view \"%s\".\n",
    "Unable to remove integration activity \"%s\".\n",
    "Unable to uncheckout versions.\n",
    "Unable to checkin versions in activity  \"%s\".\n",
    "Integration activity \"%s\" has checkedin\nversions.  You must manually remove these versions "
    "from the change set.\n",
    "Unable to determine which view was being used in this %s operation.\n",
    "Unable to recreate target view context.\n",
    "Can't find root directory of snapshot view with tag \"%s\".\n",
    "Unable to start view \"%s\".\n",
    "Unable to save %s operation.\n",
    "Unable to restore %s operation.\n",
    "State of %s operation has been corrupted.  Cannot continue with this operation.\n",
    "An error occurred while checking out or merging the directories in the target view.\n",
    "Some files could not be checked out in the target view.\n",
    "An error occurred while merging file elements in the target view.\n",
    "Error merging files.\n",
    "Unable to connect the integration activity to Ostrova.\n",
    "Unable to work on the integration activity in Ostrova.\n",
    "Unable to begin deliver operation - at least one activity was not permitted\nto be delivered "
    "by a Ostrova policy.\n",
    "Unable to complete deliver operation - Ostrova notification failed\nfor at least one "
    "activity.\n",
    "Stream \"%s\" is mastered at replica \"%s\", but you are using replica \"%s\" of the project "
    "vob.\n",
    "integration",
    "Integration",
    "Stream must be mastered locally to perform %s operation here.\n",
    "Cannot perform this operation in a Ostrova-enabled\ncontext, Ostrova is not supported on this "
    "platform.\n",
    "Unable to perform this operation in a Ostrova-enabled context.\nOstrova is not installed.\n",
    "%s object not found.\n",
    "No versions require merging in stream \"%s\".\n",
    "Integration activity change set is not empty.\n",
    "The Tolvane version used to start the %s operation in progress does not match the current "
    "version.\n",
    "Unable to complete the rebase activity in Ostrova.\n",
    "Internal Err: Unknown %s error.\n",
    "Integration activity \"%s\" has been changed.  It was created in stream \"%s\", but is now in "
    "a different stream.\n",
    "%s from stream \"%s\" is currently being\ncanceled.  You must use '%s -cancel'.\n",
    "%s operation in progress on stream \"%s\"\n",
    "    Started by \"%s\" on \"%s\"\n",
    "    The integration activity has not been created.\n",
    "    Using integration activity \"%s\".\n",
    "    The target view has not been specified.\n",
    "    Using view \"%s\".\n",
    "No activities in this %s operation.\n",
    "Unable to print versions - need view context.\n",
    "The target view's config spec needs to be updated.\nUpdate the view, synchronize the config "
    "spec or use a different view.\n",
    "Unable to construct object \"%s\".\n",
    "Unable to set process variable.\n",
    "Unable to determine if view \"%s\" is a snapshot view.\n",
    "Unable to determine view root of snapshot view \"%s\".\n",
    "Unable to get integration info.\n",
    "Unable to determine name of stream.\n",
    "Unable to determine name of replica.\n",
    "Unable to determine if view has checkouts.\n",
    "View \"%s\" is inaccessible.\n",
    "Unable to set integration info.\n",
    "Unable to unpack info.\n",
    "Unable to get object selector for stream.\n",
    "Unable to get activity name.\n",
    "Unable to get view tag.\n",
    "Unable to get stream name.\n",
    "Unable to get activities.\n",
    "Unable to get activity selector.\n",
    "Unable to get activity title.\n",
    "Unable to get activity owner.\n",
    "Unable to get login name.\n",
    "Unable to get version pathname.\n",
    "Unable to print activities.\n",
    "Unable to print versions.\n",
    "Updating rebase view's config spec...",
    "Creating integration activity...",
    "Setting integration activity...",
    "Merging files...",
    "Checking in files...",
    "Clearing integration activity...",
    "Updating stream's configuration...",
    "Cleaning up...",
    "Restoring stream's previous configuration...",
    "Undoing checkins...",
    "Undoing file merges...",
    "Removing integration activity...",
    "Restoring rebase view's previous config spec...",
    "Deliver completed.",
    "Posting stream to integration replica...",
    "Returning stream to original replica...",
    "Rebase completed.",
    "Resume, complete or cancel the operation in progress in view \"%s\".\nView \"%s\" cannot be "
    "used in the current %s operation.\n",
    "Unable to use view in this operation.\n",
    "Activities included in this operation:\n",
    "Unable to read operation start time \"%s\".\n",
    "    Started by \"%s\" at unknown time\n",
    "Cannot cancel because the integration activity \"%s\" has checkins.  You must remove the "
    "checked in versions then redo the cancel OR resume the operation.\n",
    "Checking snapshot view reload state...",
    "Versions to merge in this operation:\n",
    "Operation is currently being canceled - some data may already have been removed.\n",
    "Some data in this %s operation has been corrupted.  Operation will continue.\n",
    "Integration Activity \"%s\" is not the current setactivity of target view \"%s\".  Operation "
    "corrupted.\n",
    "View \"%s\" does not have a current activity.  It should be set to integration activity "
    "\"%s\". Operation corrupted.\n",
    "Restoring an operation using format version %d - unable to determine the target stream for "
    "this operation. \n",
    "Unable to complete integration.\n",
    "WKF has detected checkouts in view \"%s\" that are not properly recorded in activity \"%s\".  "
    "Attempting to correct checkouts...\n",
    "Checkouts in activity \"%s\" have been corrected.\n",
    "WKF has detected checked-in versions that are not properly recorded in activity \"%s\".  "
    "Attempting to correct versions...\n",
    "WKF was unable to correct the following versions. Please ensure that the PVOB is available "
    "and is not locked. Resume this command to continue with the operation.\n",
    "Checkins in activity \"%s\" have been corrected.\n",
    "An internal error was encountered while comparing checkouts in view \"%s\" with checkouts in "
    "activity \"%s\". Error was encountered verifying version \"(dbid)%d\". Verified %d versions "
    "out of %d mismatched versions.\n",
    "Cannot perform in-context merge.\n",
    "Error performing in-context merge of merged files.\n",
    "Unable to checkout the directory element \"%s\".  This may cause additional checkout and "
    "merge failures for files and directories contained within\n",
    "%d elements were skipped because they are not\nvisible.  You should determine why they are "
    "not visible before you complete\nthis deliver or rebase operation.  If these elements should "
    "be visible, cancel\nthis operation, fix the problem, and re-run the operation.\n",
    "Some directories could not be checked out in the target view.\n",
    "Element \"%s\" is checked out in target view \nbut is not attached to an activity.\n",
    "Element \"%s\" has a checkout conflict.\nIt is checked out in the target view but it is in "
    "the change set of an\nactivity that is not the integration activity.  You must checkin or "
    "\nuncheckout the version in the target view in order for the element to be\nchecked out in "
    "the change set of the integration activity.\n",
    "The integration view is registered in a region other than the current region.\n",
    "This %s operation is corrupted and cannot proceed.\nCorruption can happen if another process "
    "completes or cancels an in-progress %s operation.\n",
    "Unable to complete the %s operation because new merges were detected.\nYou must restart the "
    "operation to check-in all new merges and complete the %s.\n",
    "There are checkouts in view \"%s\" and the project/stream policy does not allow %s with "
    "checkouts.\n",
    "No deliver operation in progress on stream \"%s\".\n",
    "No rebase operation in progress on stream \"%s\".\n",
    "The view cannot be retargeted because the current integration activity \"%s\" has "
    "checkouts.\n",
    "The view cannot be retargeted because view \"%s\" has checkouts.\n",
    "The view cannot be retargeted because view \"%s\" is not attached to target stream \"%s\".\n",
    "Unable to remove view references because new target view:\"%s\" is the same as original "
    "target view.\n",
    "Cannot pack process variables for stream \"%s\"\n",
    "Removing references for view \"%s\" from all VOBs registered on registry server.\n This may "
    "take a very long time...\n",
    "Finished removing references for view \"%s\" from all VOBs registered on registry server.\n",
    "Unable to remove references for view \"%s\" from all VOBs registered on registry server.\n "
    "You may run rmview -uuid %s on VOBs when accessible.",
    "Some files are invisible in the target view.\n",
    "Some files encountered an unexpected merge error.\n",
    "Some files are already checked out to a non-integration activity in the target view.\n",
};

const uint16_t kNumbers[SUM_INTEGRATION_MSG_COUNT] = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
    19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  37,  38,  39,  40,  41,  42,  43,  44,
    45,  46,  47,  48,  50,  51,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,
    66,  67,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,
    85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102,
    103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120,
    121, 122, 123, 124, 125, 126, 129, 130, 133, 134, 135, 136, 137, 138, 139, 140, 142, 143,
    144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156,
};

const imsg_catalog_t kCatalog = {"sum_lib", "sum/integration", 12, SUM_INTEGRATION_MSG_COUNT,
                                 kTexts,    kNumbers};

// Catalog index and arguments of each base status: C capitalised name,
// N lower-case name, S stream, V view tag, A integration activity.
struct StatusText {
  int status;
  int index;
  const char* args;
};
const StatusText kStatusTexts[] = {
    {0, 4, "C"},     {1, 38, "C"},    {2, 5, "C"},   {3, 41, "N"},    {4, 6, "N"},
    {5, 7, "NS"},    {6, 8, "CS"},    {7, 39, "S"},  {8, 9, "VN"},    {9, 95, "VVN"},
    {10, 54, ""},    {11, 10, ""},    {12, 11, "A"}, {13, 12, "AV"},  {14, 13, "A"},
    {15, 14, ""},    {16, 40, ""},    {17, 15, "A"}, {18, 16, "A"},   {19, 44, "AS"},
    {20, 106, "VA"}, {21, 105, "AV"}, {22, 17, "N"}, {23, 18, ""},    {24, 19, "V"},
    {26, 20, "V"},   {27, 21, "N"},   {28, 22, "N"}, {29, 23, "N"},   {30, 104, "N"},
    {31, 24, ""},    {32, 25, ""},    {33, 137, ""}, {34, 136, ""},   {35, 138, ""},
    {36, 26, ""},    {37, 27, ""},    {38, 116, ""}, {39, 45, "CSN"}, {40, 35, "N"},
    {41, 123, "NN"}, {88, 125, "VN"}, {90, 36, ""},  {91, 37, ""},    {92, 28, ""},
    {93, 29, ""},    {94, 42, ""},    {95, 30, ""},  {96, 31, ""},    {102, 119, ""},
    {103, 124, "CC"}};
const int kUnknownIndex = 43;

}  // namespace

extern "C" const imsg_catalog_t* _sum_integration_sum_msg_table_adr(void) {
  return &kCatalog;
}

SUM_String SUM_Integration::status_msg_common() const {
  SUM_String lc, cap, stream_name, view_tag, act_name;
  operation_name_lc(lc);
  operation_name_cap(cap);
  if (!m_stream.is_null()) stream_name = m_stream.any_name();
  if (!m_target_view.is_null()) view_tag = m_target_view.any_name();
  if (!m_integration_activity.is_null()) act_name = m_integration_activity.any_name();
  int index = kUnknownIndex;
  const char* args = "N";
  for (const StatusText& t : kStatusTexts)
    if (t.status == m_status) {
      index = t.index;
      args = t.args;
      break;
    }
  const char* a[3] = {"", "", ""};
  for (int i = 0; i < 3 && args[i]; i++) {
    switch (args[i]) {
      case 'C':
        a[i] = cap;
        break;
      case 'N':
        a[i] = lc;
        break;
      case 'S':
        a[i] = stream_name;
        break;
      case 'V':
        a[i] = view_tag;
        break;
      default:
        a[i] = act_name;
        break;
    }
  }
  // Sized from the formatted length, so long names are never cut.
  char small[512];
  int n = imsg_snprintf(small, sizeof small, &kCatalog, index, a[0], a[1], a[2]);
  if (n < 0) return SUM_String();
  if (static_cast<size_t>(n) < sizeof small) return SUM_String(small);
  std::string big(static_cast<size_t>(n) + 1, '\0');
  imsg_snprintf(big.data(), big.size(), &kCatalog, index, a[0], a[1], a[2]);
  return SUM_String(big.c_str());
}

// The status text is printed as data, never as a format.
void SUM_Integration::print_errmsg() const {
  imsg_print(IMSG_ERROR, &kCatalog, -1, "%s", static_cast<const char*>(status_msg()));
}
void SUM_Integration::print_warnmsg() const {
  imsg_print(IMSG_WARNING, &kCatalog, -1, "%s", static_cast<const char*>(status_msg()));
}
void SUM_Integration::print_okmsg() const {
  imsg_print(IMSG_OUTPUT, &kCatalog, -1, "%s", static_cast<const char*>(status_msg()));
}
