// nimbotool_catalog.cpp - the catalogs "NIMBOTOOL_cmdsyn" and
// "nimbo_hooksvr" of the hook-side tool.

#include "nimbotool.h"

namespace {

// Indexes without a text here are not printed by the tool; they keep the
// numbering.
const char* const kCmdsyn[NIMBOTOOL_MSG_COUNT] = {
    /* 0 */ "Usage: ModifyActivityHeadline -headline headline -oid wkf_object_oid\n",
    /* 1 */ "Usage: GetChangeSet -oid wkf_object_oid\n",
    /* 2 */ "Usage: ShowActivityProperties -oid wkf_object_oid\n",
    /* 3 */ "Usage: WorkOn [-dbset dbset] -db db -entitydef entitydef -entityid display_name\n",
    /* 4 */ "Usage: ModifyProjectName -headline headline -oid wkf_object_oid\n",
    /* 5 */ "Usage: DeleteActivity -oid wkf_object_oid\n",
    /* 6 */ "Usage: DeleteProject -oid wkf_object_oid\n",
    /* 7 */ "Usage: CheckPermission -oid wkf_object_oid\n",
    /* 8 */ "Usage: UnsetActivityFromViews -oid wkf_object_oid\n",
    /* 9 */ "",
    /* 10 */ "Usage: quit\n",
    /* 11 */ "Headline must be specified.\n",
    /* 12 */ "",
    /* 13 */ "Ostrova database name must be specified.\n",
    /* 14 */ "Ostrova entity def name be specified.\n",
    /* 15 */ "Ostrova entity display name be specified.\n",
    /* 16 */ "Object oid is required.\n",
    /* 17 */ "Invalid object oid.\n",
    /* 18 */ "Cannot find a view.\n",
    /* 19 */ "version unknown\n",
    /* 20 */ "%s\n",
};
const uint16_t kCmdsynNumbers[NIMBOTOOL_MSG_COUNT] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                      20, 21, 22, 23, 24, 25, 30, 31, 32, 33};

const char* const kHooksvr[] = {
    /* 0 */ "Unable to run, or error encountered when running %s (status=%d).\n",
    /* 1 */ "Unable to create temporary file.\n",
    /* 2 */ "Unable to work on record, no view was selected.\n",
};
const uint16_t kHooksvrNumbers[] = {1, 2, 3};

const imsg_catalog_t kCmdsynCat = {"OVWJ_OVEC_nimbo", "NIMBOTOOL_cmdsyn", 1, NIMBOTOOL_MSG_COUNT,
                                   kCmdsyn,           kCmdsynNumbers};
const imsg_catalog_t kHooksvrCat = {"OVWJ_OVEC_nimbo", "nimbo_hooksvr", 1, 3,
                                    kHooksvr,          kHooksvrNumbers};

}  // namespace

const imsg_catalog_t* _nimbotool_cmdsyn_OVWJ_OVEC_msg_table_adr(void) {
  return &kCmdsynCat;
}

const imsg_catalog_t* _nimbo_hooksvr_unix_OVWJ_OVEC_msg_table_adr(void) {
  return &kHooksvrCat;
}
