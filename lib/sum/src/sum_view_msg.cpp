// sum_view_msg.cpp - the view catalog "sum/view" (facility 2): what the
// method prints about a view it reads or gives a config spec.
#include <stdint.h>

#include "ks/imsg.h"

namespace {

const char* const kTexts[] = {
    /* 0 */ "Attempt to get view tag failed: %s\n",
    /* 1 */ "Unable to get view handle.\n",
    /* 2 */ "View \"%s\" appears to be attached to more than one stream.\n",
    /* 3 */
    "Cannot perform this operation in a Ostrova-enabled\ncontext: Ostrova is not supported on this "
    "platform.\n",
    /* 4 */ "No tag in region for view \"%s\".\n",
    /* 5 */ "Unable to determine load state for view \"%s\"\n",
    /* 6 */ "Failure in notifying Ostrova that view's current activity has been changed.\n",
    /* 7 */ "Unable to get a component of stream \"%s\"\n",
    /* 8 */ "Unable to obtain view's VOB references: %s\n",
    /* 9 */ "Failure in notifying Ostrova that view's current activity has been cleared.\n",
    /* 10 */
    "If unavailable VOB has been deleted, use\n  tolvtool recoverview -vob %s -tag <view-tag>\n",
    /* 11 */ "Cannot invalidate view \"%s\"\n",
    /* 12 */
    "\x01\x01"
    "1BNew config spec makes current working dir invisible\x01\x01"
    "0B\n",
    /* 13 */ "Unable to remove registry object for view: \"%s\".\n",
    /* 14 */ "Unable to remove registry tags for view: \"%s\".\n",
};
const uint16_t kNumbers[] = {1, 2, 3, 4, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

const imsg_catalog_t kCatalog = {"sum_lib", "sum/view", 2, 15, kTexts, kNumbers};

}  // namespace

extern "C" const imsg_catalog_t* _sum_view_sum_msg_table_adr(void) {
  return &kCatalog;
}
