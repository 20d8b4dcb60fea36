// sum_rebase_msg.cpp - the "sum/rebase" catalog (facility 9) of the rebase
// operation and its scans.
#include <stdint.h>

#include "sum/sum_rebase_scan.h"

namespace {

const char* const kTexts[SUM_REBASE_MSG_COUNT] = {
    "Can't compute rebase differences.\n",
    "Can't update stream's configuration.\n",
    "Can't restore stream's previous configuration.\n",
    "Invalid rebase baseline(s).\n",
    "rebase",
    "Rebase",
    "Can't update rebase view's config spec.\n",
    "    Integration Stream Baselines:\n",
    "    Activities:\n",
    "    Versions:\n",
    "Stream must be mastered locally to perform rebase operation here.\n",
    "No activities to merge in this rebase operation.\n",
    "Unable to start common integration.\n",
    "Unable to restart common integration.\n",
    "Unable to restart rebase.\n",
    "Unable to restore from pvar.\n",
    "Unable to check operation common.\n",
    "Unable to get integration info.\n",
    "Unable to unpack operation.\n",
    "Unable to convert uuid \"%s\".\n",
    "Unable to construct a view from uuid \"%s\".\n",
    "Unable to restore new configuration.\n",
    "Unable to make configuration specification ID from string.\n",
    "Unable to prepare view common.\n",
    "Unable to get configuration specification ID.\n",
    "Unable to get baselines diffs.\n",
    "Unable to get new baselines.\n",
    "Unable to get component from baseline.\n",
    "Unable to get modified elements.\n",
    "Unable to get component root directory.\n",
    "Unable to enter baselines in hash table.\n",
    "Unable to get diffs for rebase.\n",
    "Unable to fetch change set versions.\n",
    "Unable to get element from change set.\n",
    "Unable to perform integration.\n",
    "Unable to set state and save to a pvar.\n",
    "Unable to update configuration specification.\n",
    "Unable to create integration activity.\n",
    "Unable to set integration activity.\n",
    "Unable to perform merge.\n",
    "Unable to perform checkin.\n",
    "Unable to undo set of integration activity.\n",
    "Unable to update config.\n",
    "Unable to clear integration info.\n",
    "Unable to undo update of config.\n",
    "Unable to undo checkin.\n",
    "Unable to undo merge.\n",
    "Unable to save operation.\n",
    "Unable to restore operation.\n",
    "Unable to print common details.\n",
    "Unable to get baselines selector.\n",
    "Unable to print activity.\n",
    "Rebase in progress on stream \"%s\" using\n view \"%s\" does not match the view specified.\n",
    "Skipping element \"%s\"\nbecause it is not selected in baseline \"%s\".\n",
    "Updating view's config spec to match stream.\n",
    "Unable to start a rebase operation while a deliver operation\nis in progress.\n",
    "Unable to print new stream configuration information.\n",
    "Unable to determine type for view \"%s\"\n",
    "Unable to determine reload status for view \"%s\"\n",
    "Unable to get CRDE for element \"%s\"\n",
    "Unable to cancel rebase because another operation is trying to complete.\n",
    "Cannot unpack process variables for stream \"%s\"\n",
    "Cannot pack process variables for stream \"%s\"\n",
    "Rebase operation is currently in state \"%s\"\n",
    "Cannot reset state of rebase operation\n",
    "No rebase operation is in progress on stream \"%s\"\n",
    "Unable to get the current baselines.\n",
    "Unable to convert tag to attribute.\n",
    "Unable to get checkouts in view \"%s\".\n",
    "A rebase preop trigger does not allow this operation.\n",
    "Unable to set PVAR \"%s\".\n",
    "Unable to get PVAR \"%s\".\n",
    " ",
    "WKF_REBASE_MISC PVAR is corrupted.\n",
    "Unable to restore from REBASE_MISC_PVAR.\n",
    "Unable to restore original activity.\n",
    "Unable to complete the Rebase operation because new merges were detected.\n",
    "You must restart the operation to check-in all new merges and complete the Rebase.\n",
};

const uint16_t kNumbers[SUM_REBASE_MSG_COUNT] = {
    15,  16,  26,  34,  38,  39,  40,  41,  42,  43,  44,  46,  59,  60,  61,  62,
    63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  74,  75,  76,  77,  78,  79,
    80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    96,  98,  100, 101, 103, 104, 105, 106, 107, 108, 109, 110, 112, 113, 114, 115,
    116, 117, 118, 119, 120, 121, 123, 124, 125, 126, 127, 128, 129, 130,
};

const imsg_catalog_t kCatalog = {"sum_lib", "sum/rebase", 9, SUM_REBASE_MSG_COUNT,
                                 kTexts,    kNumbers};

}  // namespace

extern "C" const imsg_catalog_t* _sum_rebase_sum_msg_table_adr(void) {
  return &kCatalog;
}
