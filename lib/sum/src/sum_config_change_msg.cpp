// sum_config_change_msg.cpp - the catalog "sum/config_change" (facility 13)
// of stream configurations and their foundation changes, and the helpers of
// sum_config_change_int.h.
#include <stdint.h>
#include <strings.h>

#include <cstdlib>

#include "sum_config_change_int.h"

namespace {

const char* const kTexts[SUM_CONFIG_CHANGE_MSG_COUNT] = {
    // SUM_ConfigChange, status_ok by kind.
    "Not changing baseline \"%s\" of component \"%s\"\n",
    "Adding baseline \"%s\" of new component \"%s\"\n",
    "Removing component \"%s\" from stream's configuration\n",
    "Advancing to baseline \"%s\" of component \"%s\"\n",
    "Reverting to earlier baseline \"%s\" of component \"%s\"\n",
    "Switching to baseline \"%s\" of component \"%s\"\n",
    // SUM_ConfigChange refusals.
    "Can't rebase to baseline \"%s\"\nof component \"%s\" because it is not labeled.\n",
    "Can't rebase to baseline \"%s\"\nof component \"%s\" because it was created in this stream.\n",
    "Can't rebase to baseline \"%s\"\nof component \"%s\".  You can only rebase a development "
    "stream to\nbaselines in its integration stream.\n",
    "Can't rebase to baseline \"%s\"\nof component \"%s\".  You can only rebase an integration "
    "stream to\nbaselines from other integration streams, or to import or initial baselines.\n",
    "Can't remove component \"%s\" from the stream's configuration\nbecause it may have been "
    "modified by streams in this project.\n",
    "Can't remove component \"%s\" from the stream's configuration\nbecause it has been modified "
    "by the stream.\n",
    "Can't revert to earlier baseline \"%s\"\nof component \"%s\" because streams in this project "
    "may have\nmade changes based on the current baseline.\n",
    "Can't revert to earlier baseline \"%s\"\nof component \"%s\" because the stream has made "
    "changes\nbased on the current baseline.\n",
    "Can't switch to baseline \"%s\"\nof component \"%s\" because streams in this project may "
    "have\nmade changes based on the current baseline.\n",
    "Can't switch to baseline \"%s\"\nof component \"%s\" because the stream has made "
    "changes\nbased on the current baseline.\n",
    "Can't use baseline \"%s\"\nof component \"%s\" because it is not from the parent stream,\nin "
    "the parent's stream foundation, from the same project or delivered to the\nparent stream.\n",
    "Can't use baseline \"%s\"\n of component \"%s\" because it is not an appropriate ancestor of "
    "parent stream's foundation baseline.\n",
    "Can't use baseline \"%s\"\n of component \"%s\" because it is not an ancestor of parent "
    "stream's foundation baseline.\n",
    // SUM_RecommendChange.
    "Not changing recommended baseline \"%s\" of component \"%s\"\n",
    "Adding recommended baseline \"%s\" of new component \"%s\"\n",
    "Removing recommended baseline for component \"%s\"\n",
    "Changing to recommended baseline \"%s\" of component \"%s\"\n",
    "Can't recommend baseline \"%s\"\nof component \"%s\" because it is not on or delivered to the "
    "stream.\n",
    "Can't recommend baseline \"%s\"\nof component \"%s\" because it does not contain current "
    "recommended baseline \"%s\".\n",
    "Can't recommend baseline \"%s\"\nof component \"%s\" because it is not from the stream's "
    "foundation and it is not a baseline from a stream in the same project as this stream.\n",
    "Can't use baseline \"%s\"\n of component \"%s\" because it is not an appropriate ancestor of "
    "the stream's foundation baseline.\n",
    "Can't use baseline \"%s\"\n of component \"%s\" because it is not an ancestor of the stream's "
    "foundation baseline.\n",
    // The configuration's own.
    "Unable to get current foundation for stream.\n",
    "Baselines in the stream's current foundation are unavailable.\n",
    "Unable to get current foundation's closure for stream.\n",
    "Unable to lookup baseline \"%s\" in the current foundation.\n",
    "Unable to get new foundation's closure.\n",
    "Baseline \"%s\" is still in the process of being created, and is not ready for use as a "
    "foundation. Please try again later.\n",
    "Unable to lookup baseline \"%s\" in the new foundation.\n",
    "Can't remove baseline \"%s\"\nbecause it is not in the current configuration of stream "
    "\"%s\".\n",
    "Unable to get current recommended foundation for stream \"%s\".\n",
    "Unable to get current recommended foundation's closure for stream \"%s\".\n",
    "Unable to get new recommended foundation's closure.\n",
    "Cannot recommend baseline \"%s\" because its component is not visible in the stream \"%s\", "
    "or it is not valid for this stream.\n",
    "Removing component \"%s\" from the stream's recommended baselines might prevent \nstreams "
    "from rebasing -recommended, since they might have changes in the dropped component.\n",
};

const imsg_catalog_t kCatalog = {
    "sum_lib", "sum/config_change", 13, SUM_CONFIG_CHANGE_MSG_COUNT, kTexts, nullptr};

}  // namespace

extern "C" const imsg_catalog_t* _sum_config_change_sum_msg_table_adr(void) {
  return &kCatalog;
}

namespace sum_cc {

void error(int index, const char* a, const char* b) {
  imsg_print(IMSG_ERROR, &kCatalog, index, a, b);
}

void print(int kind, int index, const char* a, const char* b) {
  imsg_print(kind, &kCatalog, index, a, b);
}

bool override_timeline_comparison() {
  const char* v = getenv("WKF_OVERRIDE_TIMELINE_COMPARISON");
  return v && strcasecmp(v, "true") == 0;
}

SUM_String name_of(const SUM_NamedObject& o) {
  if (o.is_null()) return SUM_String();
  SUM_String n;
  if (o.name(n) != 0 || n.IsEmpty()) n = o.any_name();
  return n;
}

}  // namespace sum_cc
