// ks_msg.cpp - the kernel-services library's own message catalog.

#include "ks/ks_msg.h"

namespace {
const char* const kKsTexts[] = {
    "Unable to open \"%s\": %s\n",                      // 0 KS_MSG_OPEN
    "Unable to create \"%s\": %s\n",                    // 1 KS_MSG_CREATE
    "Unable to read \"%s\": %s\n",                      // 2 KS_MSG_READ
    "Unable to write \"%s\": %s\n",                     // 3 KS_MSG_WRITE
    "Unable to create temporary file in \"%s\": %s\n",  // 4 KS_MSG_TMPFILE
};
const uint16_t kKsNumbers[] = {1, 2, 3, 4, 5};
const imsg_catalog_t kKsCatalog = {"ks",     "ks",      1, sizeof kKsTexts / sizeof kKsTexts[0],
                                   kKsTexts, kKsNumbers};
}  // namespace

extern "C" const imsg_catalog_t* _ks_ks_msg_table_adr(void) {
  return &kKsCatalog;
}
