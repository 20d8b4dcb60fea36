// cmi_msg.cpp -- the message catalog "cmi" and the action-kind texts.

#include <cstdint>
#include <cstdio>
#include <string>

#include "cmi/cmi_msg.h"
#include "ks/strutl.h"

namespace {

const char* const kTexts[CMI_MSG_COUNT] = {
    /*   0 */ "GetLastError() result: \"%s\".\n",
    /*   1 */ "CM Provider Type for \"%s\", version \"%s\" not found.\n",
    /*   2 */ "Failed to load dynamic library \"%s\".\n",
    /*   3 */ " Failed to get address of \"%s\" funcion.\n",
    /*   4 */ "CM Provider not initialized.\n",
    /*   5 */ "CMI commit work failed.\n",
    /*   6 */ "CMI post operation work failed for \"%s\".\n",
    /*   7 */ "CMI pre operation work failed.\n",
    /*   8 */ "CMI initialization work failed for \"%s\".\n",
    /*   9 */
    "Some Change Management integration actions have failed.\nPlease refer to the CMI log file for "
    "details.\n",
    /*  10 */ "Bad action type!\n",
    /*  11 */
    "The TV_CMI_TASK attribute type does not exist.\nPlease use the tolvtool mkattype command to "
    "create it.\n",
    /*  12 */ "No task associations. Unable to set activity \"%s\".\n",
    /*  13 */ "Operation \"%s\" not supported in Change Management Integration.\n",
    /*  14 */ "Unable to open log file \"%s\".\n",
    /*  15 */ "CMI \"%s\". Configuration file \"%s\" found at \"%s\".\n",
    /*  16 */ "Change Management association succeeded : task \"%s\" , version \"%s\".(\"%s\")\n",
    /*  17 */ "Change Management association failed : task \"%s\" , version \"%s\".(\"%s\")\n",
    /*  18 */ "Tolvane association succeeded : version \"%s\" , task \"%s\".\n",
    /*  19 */ "Tolvane association failed : version \"%s\" , task \"%s\".\nError : \"%s\"\n",
    /*  20 */
    "Change Management disassociation succeeded : task \"%s\" , version \"%s\".\n\"%s\"\n",
    /*  21 */ "Change Management disassociation failed : task \"%s\" , version \"%s\"\n\"%s\"\n",
    /*  22 */ "Tolvane disassociation succeeded : version \"%s\" , task \"%s\".\n",
    /*  23 */ "Tolvane disassociation failed : version \"%s\" , task \"%s\"\nError : \"%s\"\n",
    /*  24 */ "View current task format error.\n",
    /*  25 */ "Change Management provider for task \"%s\" not found!\n",
    /*  26 */ "Change Management provider for branch type \"%s\" not found!\n",
    /*  27 */ "Checkin of \"%s\" failed. Task association does not conform to policy!\n",
    /*  28 */ "Internal error occurred in Change Management Integration, \"%s\"  \"%d\".\n",
    /*  29 */ "Change Management provider for version \"%s\" not found!\n",
    /*  30 */ "Some Change Management providers failed to initialize! \"%s\"\n",
    /*  31 */ "Some Change Management providers failed to commit! \"%s\"\n",
    /*  32 */ "Association of version \"%s\" did not complete!\n",
    /*  33 */ "Disassociation of version \"%s\" did not complete!\n",
    /*  34 */ "Status : \"%s\", Error : \"%s\", Warning : \"%s\", Information : \"%s\".",
    /*  35 */ "Unable to parse Change Management Provider response \"%s\".\n",
    /*  36 */ "Current task required for implicit checkin in view \"%s\".\n",
    /*  37 */ "Task associations do not conform to policy for version \"%s\".\n",
    /*  38 */ "Version \"%s\" not associated with task \"%s\".\n",
    /*  39 */ "Version \"%s\" has existing association with task \"%s\".\n",
    /*  40 */ "Error resolving version for \"%s\".\n",
    /*  41 */ "Change Management Integration not configured on branchtype for \"%s\".\n",
    /*  42 */ "Change Management Integration is not enabled.\n",
    /*  43 */ "Change Management association queued : task \"%s\" , version \"%s\".(\"%s\")\n",
    /*  44 */ "Change Management disassociation queued : task \"%s\" , version \"%s\". (\"%s\")\n",
    /*  45 */ "Commit of Change Management actions succeeded.\n",
    /*  46 */ "Added task association \"%s\" to version \"%s\".\n",
    /*  47 */ "Removed task association \"%s\" to version \"%s\".\n",
    /*  48 */ "vob  \001\0011B\"%s\"\001\0010B\n",
    /*  49 */ "File \"%s\" not found.\n",
    /*  50 */ "Change management provider \"%s\" not found.\n",
    /*  51 */ "Change management provider \"%s\" exists.\n",
    /*  52 */ "Must provide value for \"%s\".\n",
    /*  53 */ "replica  \001\0011B\"%s\"\001\0010B\n",
    /*  54 */ "Unable to resolve version \"%s\".\n",
    /*  55 */ "Unable to resolve resource \"%s\".\n",
    /*  56 */ "version  \001\0011B\"%s\"\001\0010B\n",
    /*  57 */
    "Unable to perform one or more Change Management actions.\nPlease see the Change Management "
    "log for details.\n",
    /*  58 */ "Error creating change management provider.\n",
    /*  59 */ "change management provider  \001\0011B\"%s\"\001\0010B\n",
    /*  60 */ "description : %s\n",
    /*  61 */ "stream  \001\0011B\"%s\"\001\0010B\n",
    /*  62 */
    "Parent stream needs to be CMI enabled.\n    No task will be updated to the activity.\n",
    /*  63 */ "effective task provider inherited from stream: \"%s\".\n",
    /*  64 */ "enabled: \001\0011B%s\001\0010B\n",
    /*  65 */ "A Change Management provider \"%s\" failed to initialize with an error :\n%s",
    /*  66 */ "A Change Management provider \"%s\" failed to run query with an error :\n%s",
    /*  67 */ "Task is not valid at Change Management Provider.\n",
    /*  68 */ "The task \"%s\" was not found at provider \"%s\".\n",
    /*  69 */ "**null action kind**",
    /*  70 */ "Associate",
    /*  71 */ "Disassociate",
    /*  72 */ "Validate",
    /*  73 */ "Repair",
    /*  74 */ "**unknown action kind value**",
    /*  75 */ "Authentication error for task \"%s\" at provider \"%s\".\n",
    /*  76 */
    "The change management server could not be contacted for task \"%s\" at provider \"%s\".\n",
    /*  77 */ "There was an error retrieving task \"%s\" at provider \"%s\".\n",
    /*  78 */
    "The configuration of the stream requires that all of its activities have at least one "
    "associated task from the Change Management Provider \"%s\".\n",
    /*  79 */
    "The TV_CMI_PROVIDERS attribute type does not exist.\nPlease use the tolvtool mkattype command "
    "to create it.\n",
    /*  80 */
    "The TV_CMI_CONTEXT attribute type does not exist.\nPlease use the tolvtool mkattype command "
    "to create it.\n",
    /*  81 */
    "The rmactivity action will remove all associations if a Change Management Provider is enabled "
    "for the stream.\n",
    /*  82 */ "Successfully repaired CM object \"%s\".\n",
    /*  83 */ "Failed to repair CM object \"%s\".\n",
    /*  84 */ "Tolvane object \"%s\" not found.\n",
    /*  85 */ "CM object \"%s\" not found.\n",
    /*  86 */ "Successfully removed links from CM object \"%s\".\n",
    /*  87 */ "Write operation to repair log \"%s\" failed.\n",
    /*  88 */ "Read operation from repair log \"%s\" failed.\n",
    /*  89 */ "Repaired \"%d\" objects, failed to repair \"%d\" objects.\n",
    /*  90 */ "Using repair log file \"%s\".\n",
    /*  91 */ "Renamed repair log file \"%s\" to \"%s\" .\n",
    /*  92 */ "Attempting to remove link from CM object \"%s\".\n",
    /*  93 */ "Attempting to add link to CM object \"%s\".\n",
    /*  94 */ "The activity has no tasks to remove.\n",
    /*  95 */ "The provider \"%s\" is not enabled in the stream.\n",
    /*  96 */
    "The configuration of the stream requires that all of its activities have at least one task "
    "from each provider.\n",
    /*  97 */ "Transition",
    /*  98 */
    "Conflicting configuration of multiple providers on the stream blocks the use of rmall.\n",
    /*  99 */ "Tolvane transition succeeded : task \"%s\".\n",
    /* 100 */ "Tolvane transition failed : task \"%s\".\nError : \"%s\"\n",
    /* 101 */ "Change Management association queued : task \"%s\" .(\"%s\")\n",
    /* 102 */ "Completed state transition of task \"%s\".\n",
    /* 103 */ "All Change Management Providers on the stream are disabled.\n",
    /* 104 */
    "The configuration of the branch type requires that all new versions have at least one task "
    "from provider \"%s\".\n",
    /* 105 */ "Unable to retrieve Change Management Providers on the branch type.\n",
    /* 106 */ "Please select one or more of the following tasks to associate with this version:\n",
    /* 107 */ "Please select one or more of the following tasks to associate with this activity:\n",
    /* 108 */ "%d: ",
    /* 109 */
    "The configured Change Management policy blocks tolvtool checkin if the provider is "
    "unavailable.\n",
    /* 110 */
    "The configured Change Management policy blocks tolvtool checkin if user authentication "
    "fails.\n",
    /* 111 */ "Change Management Provider \"%s\" not found on branch type.\n",
    /* 112 */ "Change Management Provider \"%s\" not found on stream.\n",
    /* 113 */ "type  \001\0011B\"%s\"\001\0010B\n",
    /* 114 */ "Task is already associated with activity: %s\n",
    /* 115 */ "Cannot specify the configuration key %s with a NULL value.\n",
    /* 116 */ "Unable to retrieve Change Management Providers on the stream.\n",
    /* 117 */
    "The configuration of the stream requires that all activities have at least one task from "
    "provider \"%s\".\n",
    /* 118 */
    "Do you wish to apply your task selection to all remaining versions to be checked in?\n",
    /* 119 */
    "Do you wish to apply your task selection to all remaining activities to be delivered?\n",
    /* 120 */ "Please use the tolvtool lsprovider command to check the query configuration.\n",
    /* 121 */
    "Task selection mode:\nTolvane can apply your task selections from the following lists to all "
    "appropriate\nversions being checked in, without prompting you individually for each "
    "version.\nDo you want Tolvane to optimize task associations based on your selections?\n",
    /* 122 */
    "The version(s) you are checking in require task association(s).\nThe current set task(s) for "
    "this view and the configured Change Management Provider(s) are shown below.\nDo you want "
    "Tolvane to associate the set task(s), as needed, with the version(s) you are\nchecking in "
    "now?\nIf you answer No, Tolvane will display a list of available tasks at the "
    "Provider(s),\nand you may choose different task association(s).\n\n",
    /* 123 */ "Lock on \"%s\" prevents modification of CM provider configuration.\n",
    /* 124 */ "Cannot determine lock status of \"%s\".\n",
    /* 125 */ "Error removing change management provider from \"%s\".\n",
    /* 126 */
    "Error automatically replacing provider(s) on branch types.\nYou will have to do this "
    "manually.\n",
    /* 127 */
    "Error automatically replacing provider(s) on streams.\nYou will have to do this manually.\n",
    /* 128 */
    "Error automatically replacing provider(s) on branch types or streams.\nYou will have to do "
    "this manually.\n",
    /* 129 */
    "Error automatically replacing provider on branch type \"%s\".\nYou will have to do this "
    "manually.\n",
    /* 130 */
    "Error automatically replacing provider on stream \"%s\".\nYou will have to do this "
    "manually.\n",
    /* 131 */
    "Error automatically removing provider(s) on branch types.\nYou will have to do this "
    "manually.\n",
    /* 132 */
    "Error automatically removing provider(s) on streams.\nYou will have to do this manually.\n",
    /* 133 */
    "Error automatically removing provider(s) on branch types or streams.\nYou will have to do "
    "this manually.\n",
    /* 134 */
    "Error automatically removing provider on branch type \"%s\".\nYou will have to do this "
    "manually.\n",
    /* 135 */
    "Error automatically removing provider on stream \"%s\".\nYou will have to do this manually.\n",
    /* 136 */ "CM Provider login was cancelled by the user.\n",
    /* 137 */ "branch type  \001\0011B\"%s\"\001\0010B\n",
    /* 138 */ "Query results were empty for provider \"%s\".\n",
    /* 139 */ "Unable to remove task \"%s\".\n",
    /* 140 */ "The configuration of the stream prevents removing all tasks from its activities.\n",
    /* 141 */ "Some providers returned empty query results. See the CMI log for details.\n",
    /* 142 */
    "Please select one or more of the following tasks to associate with this version \"%s\":\n",
    /* 143 */ "User GUI task selection: %s\n",
    /* 144 */ "%s\n",
    /* 145 */ "Could not obtain user credentials for Change Management Provider \"%s\".\n",
    /* 146 */ "A Change Management provider failed to get a task! \"%s\"\n",
    /* 147 */ "A Change Management provider provided a warning. \"%s\"\n",
    /* 148 */ "Provider failed to connect to server! Internal Server Error: \"%s\"\n",
    /* 149 */ "A Change Management provider failed to connect to server! \"%s\"\n",
    /* 150 */
    "Change Management association queued : task \"%s\" , Tolvane object \"%s\".(\"%s\")\n",
    /* 151 */
    "Please select one or more of the following tasks to associate with this version %s:\n",
};

const uint16_t kNumbers[CMI_MSG_COUNT] = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  18,  19,  20,
    21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,
    40,  41,  42,  43,  45,  46,  47,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,
    62,  63,  64,  65,  66,  67,  68,  69,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,
    82,  83,  86,  87,  88,  89,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103,
    104, 105, 106, 107, 108, 109, 110, 111, 112, 115, 116, 118, 119, 120, 121, 122, 123, 124, 128,
    133, 134, 135, 136, 137, 138, 139, 142, 143, 146, 147, 149, 150, 151, 152, 153, 154, 155, 156,
    157, 158, 159, 160, 161, 162, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 178, 179,
};

const imsg_catalog_t kCatalog = {"cmi_lib", "cmi", 1, CMI_MSG_COUNT, kTexts, kNumbers};

// Each helper formats into a buffer of its own; one command runs at a time.
char g_kind_text[1024];
char g_kind_match[1024];

}  // namespace

extern "C" const imsg_catalog_t* _cmi_cmi_msg_table_adr(void) {
  return &kCatalog;
}

std::string cmi_action_kind_to_text(unsigned int kind) {
  int index = CMI_MSG_ACTION_UNKNOWN;
  switch (kind) {
    case CMI_ACTION_NULL:
      index = CMI_MSG_ACTION_NULL;
      break;
    case CMI_ACTION_ASSOCIATE:
      index = CMI_MSG_ACTION_ASSOCIATE;
      break;
    case CMI_ACTION_DISASSOCIATE:
      index = CMI_MSG_ACTION_DISASSOCIATE;
      break;
    case CMI_ACTION_VALIDATE:
      index = CMI_MSG_ACTION_VALIDATE;
      break;
    case CMI_ACTION_REPAIR:
      index = CMI_MSG_ACTION_REPAIR;
      break;
    case CMI_ACTION_TRANSITION:
      index = CMI_MSG_ACTION_TRANSITION;
      break;
  }
  if (imsg_snprintf(g_kind_text, sizeof g_kind_text, &kCatalog, index) < 0) g_kind_text[0] = '\0';
  return g_kind_text;
}

unsigned int cmi_action_kind_from_text(const std::string& text) {
  if (imsg_snprintf(g_kind_match, sizeof g_kind_match, &kCatalog, CMI_MSG_ACTION_ASSOCIATE) >= 0 &&
      strutl_stricoll(g_kind_match, text.c_str()) == 0)
    return CMI_ACTION_ASSOCIATE;
  if (imsg_snprintf(g_kind_match, sizeof g_kind_match, &kCatalog, CMI_MSG_ACTION_DISASSOCIATE) >=
          0 &&
      strutl_stricoll(g_kind_match, text.c_str()) == 0)
    return CMI_ACTION_DISASSOCIATE;
  return CMI_ACTION_NULL;
}
