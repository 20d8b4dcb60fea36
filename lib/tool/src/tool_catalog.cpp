// tool_catalog.cpp - the command loop's catalog "tool_subsys".

#include "tool/tool_main.h"

namespace {

// Indexes 3, 6 and 7 are not used by the loop; they keep the numbering.
const char* const kTexts[] = {
    "%s> ",
    "\n\x01\x01"
    "1BInterrupt\x01\x01"
    "0B\n",
    "Too many signals received; exiting.\x01\x01"
    "0B\n",
    "",
    "Couldn't create scratch area.\n",
    "Trouble reading input: %s.\n",
    "",
    "",
    "Command %d returned status %d\n",
    "%s %d> ",
};
const uint16_t kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);

const imsg_catalog_t kCatalog = {
    "tool_lib", "tool_subsys", 55, static_cast<uint16_t>(sizeof kNumbers / sizeof kNumbers[0]),
    kTexts,     kNumbers};

}  // namespace

const imsg_catalog_t* _tool_main_tool_msg_table_adr(void) {
  return &kCatalog;
}
