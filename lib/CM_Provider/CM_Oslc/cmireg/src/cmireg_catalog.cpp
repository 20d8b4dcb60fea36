// cmireg_catalog.cpp - the catalog "cmi_register" of the registration tool.

#include "cmireg.h"

namespace {

// Indexes without a text here are not printed by the tool; they keep the
// numbering.
const char* const kTexts[CMIREG_MSG_COUNT] = {
    /* 0 */
    "Unable to create a Ostrova integration connection entry for name %s, database %s, and dbset "
    "%s.\n",
    /* 1 */ "",
    /* 2 */
    "Usage: cmireg add {-ov -name provider-name -userdb database-name\n"
    "                   -dbset dbset-name | -frw -name provider-name\n"
    "                   | -jira -name provider-name }\n"
    "                   -username user-name [-password password]\n",
    /* 3 */ "",
    /* 4 */
    "Usage: cmireg remove -ov {-name provider-name -userdb database-name\n"
    "                   -dbset dbset-name | -all}\n"
    "Usage: cmireg remove -frw {-name provider-name | -all}\n"
    "Usage: cmireg remove -jira {-name provider-name | -all}\n"
    "Usage: cmireg remove -all\n",
    /* 5 */
    "Usage: cmireg replace {-ov -name provider-name -userdb database-name\n"
    "                   -dbset dbset-name | -frw -name provider-name\n"
    "                   | -jira -name provider-name }\n"
    "                   [-username user-name] [-password password]\n",
    /* 6 */ "You must provide a provider name.\n",
    /* 7 */ "You must provide a database name.\n",
    /* 8 */ "You must provide a dbset name.\n",
    /* 9 */ "You must provide a user name.\n",
    /* 10 */ "You must provide a password.\n",
    /* 11 */ "Usage: cmireg quit\n",
    /* 12 */
    "Usage: cmireg list -ov -name provider-name -userdb database-name\n"
    "                   -dbset dbset-name\n"
    "Usage: cmireg list -frw -name provider-name\n"
    "Usage: cmireg list -jira -name provider-name\n"
    "Usage: cmireg list -ov -frw -jira\n",
    /* 13 */
    "No Ostrova connection information was found for provider name %s, database %s, and dbset "
    "%s.\n",
    /* 14 */
    "Error reading Ostrova connection entry for provider name %s, database %s, and dbset %s.\n",
    /* 15 */ "",
    /* 16 */ "%s:\n\tProvider Name: %s\n\tDatabase: %s\n\tDbSet: %s\n\tUsername: %s\n",
    /* 17 */ "There are no integration connections registered for the current user.\n",
    /* 18 */
    "The current user does not have any connections registered for the provider name %s.\n",
    /* 19 */ "",
    /* 20 */ "",
    /* 21 */
    "There is currently no Ostrova connection entry for provider name %s, database %s, and dbset "
    "%s.\n"
    "  Please verify the provider name, database, or dbset, or use cmireg -add to create an "
    "entry.\n",
    /* 22 */ "Unable to replace credentials for provider name %s, database %s, and dbset %s.\n",
    /* 23 */ "",
    /* 24 */
    "Created a Ostrova integration connection entry for provider name %s, database %s, and dbset "
    "%s.\n",
    /* 25 */
    "Modified the Ostrova integration connection entry for provider name %s, database %s, and "
    "dbset %s.\n",
    /* 26 */ "",
    /* 27 */ "%s:\n\tProvider Name: %s\n\tUsername: %s\n",
    /* 28 */ "No FRW connection information was found for provider name %s.\n",
    /* 29 */ "Error reading FRW connection entry for provider name %s.\n",
    /* 30 */ "Created a FRW integration connection entry for provider name %s.\n",
    /* 31 */
    "There is currently no FRW connection entry for provider name %s\n"
    "  Please verify the provider name or use cmireg -add to create an entry.\n",
    /* 32 */ "Unable to replace FRW credentials for provider name %s.\n",
    /* 33 */ "Modified the FRW integration connection entry for provider name %s.\n",
    /* 34 */ "",
    /* 35 */ "",
    /* 36 */ "Created a JIRA integration connection entry for provider name %s.\n",
    /* 37 */ "%s:\n\tProvider Name: %s\n\tUsername: %s\n",
    /* 38 */ "No JIRA connection information was found for provider name %s.\n",
    /* 39 */ "Error reading JIRA connection entry for provider name %s.\n",
    /* 40 */ "",
    /* 41 */ "",
    /* 42 */
    "There is currently no JIRA connection entry for provider name %s\n"
    "  Please verify the provider name or use cmireg -add to create an entry.\n",
    /* 43 */ "Unable to replace JIRA credentials for provider name %s.\n",
    /* 44 */ "Modified the JIRA integration connection entry for provider name %s.\n",
};
const uint16_t kNumbers[CMIREG_MSG_COUNT] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
    24, 25, 26, 27, 29, 30, 31, 32, 33, 34, 35, 36, 37, 42, 43, 44, 45, 46, 47, 48, 49, 50};

const imsg_catalog_t kCatalog = {"CM_Oslc_CM_Provider", "cmi_register", 3,
                                 CMIREG_MSG_COUNT,      kTexts,         kNumbers};

}  // namespace

const imsg_catalog_t* _cmireg_CM_Oslc_msg_table_adr(void) {
  return &kCatalog;
}
