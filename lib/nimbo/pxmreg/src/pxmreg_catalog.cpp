// pxmreg_catalog.cpp - the catalogs "pxmreg_*" of the connection tool.

#include "pxmreg.h"

namespace {

// Indexes without a text here are not printed by the tool; they keep the
// numbering.
const char* const kCmdsyn[] = {
    /* 0 */ "",
    /* 1 */
    "Usage: add {-database pxm-database-name -connection pxm-connection-name -url Web-URL "
    "[-pusername proxy-username [-ppassword proxy-password]] [-pserver proxy-server:port] "
    "-username pxm-user-name [-password password] | -gui -database pxm-database-name -connection "
    "pxm-connection-name -url Web-URL}\n",
    /* 2 */ "Usage: remove {-database pxm-database-name | -all}\n",
    /* 3 */
    "Usage: replace -database pxm-database-name [-connection pxm-connection-name] [-url Web-URL] "
    "[-pusername proxy-username] [-ppassword proxy-password] [-pserver proxy-server:port] "
    "[-username pxm-user-name] [-password password]\n",
    /* 4 */ "You must provide a database name.\n",
    /* 5 */ "You must provide a connection name.\n",
    /* 6 */ "You must provide a user name.\n",
    /* 7 */ "You must provide a password.\n",
    /* 8 */ "Usage: quit\n",
    /* 9 */ "Usage: pxmreg list [-database pxm-database-name]\n",
    /* 10 */ "You must provide a Web URL.\n",
    /* 11 */ "You must provide a proxy username.\n",
    /* 12 */ "You must provide a proxy password.\n",
    /* 13 */ "You must provide a proxy server.\n",
};
const uint16_t kCmdsynNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15};

const char* const kAdd[] = {
    /* 0 */
    "Unable to create a WKF/Ostrova integration credentials registry entry for Ostrova database "
    "%s, connection %s.\n",
    /* 1 */ "",
    /* 2 */ "",
    /* 3 */ "",
    /* 4 */ "Unable to validate the web url connection information.\n",
};
const uint16_t kAddNumbers[] = {1, 2, 3, 4, 5};

const char* const kReplace[] = {
    /* 0 */
    "There is currently no entry for Ostrova database %s.  Please verify the database name, or "
    "use pxmreg add to create an entry.\n",
    /* 1 */ "Unable to replace credentials for the Ostrova database %s.\n",
    /* 2 */ "",
    /* 3 */ "The connection information provided was not valid.\n",
};
const uint16_t kReplaceNumbers[] = {1, 3, 4, 5};

const char* const kRemove[] = {
    /* 0 */ "There are no Ostrova credentials registered for the current user.\n",
    /* 1 */
    "The current user does not have credentials registered for the Ostrova database %s.\n",
};
const uint16_t kRemoveNumbers[] = {1, 2};

const char* const kList[] = {
    /* 0 */ "",
    /* 1 */ "No registry information was found for Ostrova database %s.\n",
    /* 2 */ "",
    /* 3 */ "%s:\n\tConnection: %s\n\tUsername: %s\n",
    /* 4 */ "",
    /* 5 */ "%s:\n\tWeb URL: %s\n\tConnection: %s\n\tUsername: %s\n",
    /* 6 */ "\tProxy Username: %s\n",
    /* 7 */ "\tProxy Server: %s\n",
};
const uint16_t kListNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8};

template <size_t N>
constexpr uint16_t count(const char* const (&)[N]) {
  return static_cast<uint16_t>(N);
}

const imsg_catalog_t kCmdsynCat = {"nimbocmd_nimbo", "pxmreg_cmdsyn", 1,
                                   count(kCmdsyn),   kCmdsyn,         kCmdsynNumbers};
const imsg_catalog_t kAddCat = {"nimbocmd_nimbo", "pxmreg_add", 2, count(kAdd), kAdd, kAddNumbers};
const imsg_catalog_t kReplaceCat = {"nimbocmd_nimbo", "pxmreg_replace", 3,
                                    count(kReplace),  kReplace,         kReplaceNumbers};
const imsg_catalog_t kRemoveCat = {"nimbocmd_nimbo", "pxmreg_remove", 4,
                                   count(kRemove),   kRemove,         kRemoveNumbers};
const imsg_catalog_t kListCat = {"nimbocmd_nimbo", "pxmreg_list", 5,
                                 count(kList),     kList,         kListNumbers};

static_assert(sizeof kCmdsynNumbers / sizeof kCmdsynNumbers[0] == count(kCmdsyn));
static_assert(sizeof kListNumbers / sizeof kListNumbers[0] == count(kList));
static_assert(sizeof kReplaceNumbers / sizeof kReplaceNumbers[0] == count(kReplace));

}  // namespace

const imsg_catalog_t* _pxmreg_cmdsyn_nimbo_msg_table_adr(void) {
  return &kCmdsynCat;
}
const imsg_catalog_t* _pxmreg_add_nimbo_msg_table_adr(void) {
  return &kAddCat;
}
const imsg_catalog_t* _pxmreg_replace_nimbo_msg_table_adr(void) {
  return &kReplaceCat;
}
const imsg_catalog_t* _pxmreg_remove_nimbo_msg_table_adr(void) {
  return &kRemoveCat;
}
const imsg_catalog_t* _pxmreg_list_nimbo_msg_table_adr(void) {
  return &kListCat;
}
