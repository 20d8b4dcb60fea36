// sum_wkf_msg.cpp - the catalogs "sum/utl", "sum/stream" and "sum/project"
// and the name rules that print from "sum/utl".
//
// "sum/stream" and "sum/project" hold the texts of the stream, project and
// folder objects; their other slots belong to the stream and project
// settings and stay empty until those are built (never printed here).

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sum/sum_trace.h"
#include "sum/sum_utl_name.h"
#include "vob/vob.h"

namespace {

const char* const kUtlTexts[] = {
    /* 0 */ "Can't generate unique object name for \"%s\".\n",
    /* 1 */ "The name is empty.\n",
    /* 2 */ "The name is too long.\n",
    /* 3 */ "The name has illegal characters.\n",
    /* 4 */ "The name is not permitted.\n",
    /* 5 */ "Internal error while trying to resolve the name.\n",
    /* 6 */ "The name is already in use.\n",
    /* 7 */
    "An unknown policy id was encountered while constructing a policy list from pvar data.\n",
    /* 8 */ "\n",
    /* 9 */ "Tolvane does not support names that are integers: \"%s\".\n",
};
const uint16_t kUtlNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12};
const imsg_catalog_t kUtl = {"sum_lib", "sum/utl", 8, 10, kUtlTexts, kUtlNumbers};

constexpr int kStreamCount = 94;
constexpr int kProjectCount = 71;

struct Slot {
  int index;
  const char* text;
};

const Slot kStreamSlots[] = {
    {8, "Unable to generate config spec for stream \"%s\".\n"},
    {12,
     "Checkouts disallowed in view \"%s\": a rebase is active using view \"%s\" on this stream.\n"},
    {13,
     "The stream's configuration has changed.\nMaking sure the view shows the stream's new "
     "configuration...\n"},
    {14,
     "Checkouts are currently disallowed in this\nsnapshot view because the stream's configuration "
     "changed.\nBefore checking out files from this view you must \"update\" the entire "
     "view.\n(The update operation makes the view show the stream's new configuration.)\n"},
    {15, "Bad config spec id pvar format for \"%s\".\n"},
    // The checkout and snapshot-update decisions of views out of sync.
    {17,
     "The view has existing checkouts.  These checkouts may require a merge in order to "
     "incorporate changes associated with the rebase.  These merges can be detected and performed "
     "following the checkout using \"tolvtool findmerge -flatest\" or if you choose to defer this, "
     "they will automatically be detected and performed when you request to checkin affected "
     "elements.\n"},
    {18, "Unable to determine if the view currently has existing checkouts.\n"},
    {19,
     "The stream's configuration has changed.\nThis update operation will make the view show the "
     "new configuration.\nDo you want to update the view now?"},
    {20,
     "The view has existing checkouts.  These checkouts may require a merge in order to "
     "incorporate changes associated with the rebase.  These merges can be detected and performed "
     "following the update using \"tolvtool findmerge -flatest\" or if you choose to defer this, "
     "they will automatically be detected and performed when you request to checkin affected "
     "elements.\n"},
    {21,
     "The stream's configuration has changed.\nTo see the new configuration, you must update the "
     "entire view (recommended).\nDo you want to perform a partial update anyway?"},
    {16, "Unrecognized config spec id pvar format for \"%s\".\n"},
    {23, "Unable to remove incomplete stream after failed stream creation.\n"},
    {24,
     "The stream's configuration was concurrently modified by another user, please retry the "
     "operation.\n"},
    {25,
     "A failure has left the stream's configuration in an intermediate state.  Use \"tolvtool "
     "chstream -generate %s\" to correct the problem.\n"},
    {26,
     "The stream's configuration was concurrently modified by another user and the stream's "
     "configuration is now in an intermediate state.  Use \"tolvtool chstream -generate %s\" to "
     "correct the problem.\n"},
    {27,
     "Stream \"%s\" configuration has baseline \"%s\"\nfor component \"%s\" which is not in the "
     "integration stream's configuration.\n"},
    {28,
     "Stream \"%s\" configuration has baseline \"%s\"\nfor component \"%s\" which is incompatible "
     "with - not an ancestor\nof - the baseline in the integration stream's configuration.\n"},
    {29, "Component \"%s\" is not modifiable in this stream.\n"},
    {30, "Use rebase to update stream \"%s\" .\n"},
    {31,
     "Problem generating config spec for stream \"%s\":\n    Component \"%s\" is unavailable; "
     "check its VOB.  Once it becomes available,\n    run \"tolvtool chstream -generate %s\" to "
     "regenerate the stream's config spec\n    followed by \"tolvtool setcs -stream\" in each view "
     "attached to the stream.\n    Until then, files in that component will not be visible in "
     "the stream's views.\n"},
    {33, "Mastership was changed for all objects associated with stream \"%s\".\n"},
    {34,
     "Mastership of some objects associated with this stream are not changed.\nYou must run this "
     "command again and specify the -override option.\n"},
    {35, "You must change mastership manually for the following branch types:\n"},
    {41,
     "Stream \"%s\" is mastered at project VOB replica \"%s\", which does not match current "
     "operation's PVOB replica \"%s\".\n"},
    {36, "Unable to get the policy process variables on stream \"%s\".\n"},
    {37, "The policy id \"%d\" is not valid for stream \"%s\".\n"},
    {38, "Unable to set the policy for stream \"%s\".\n"},
    {44,
     "Cannot set recommended baselines for stream \"%s\" - pvob \"%s\" feature level is less "
     "than 3.\n"},
    {50,
     "Could not build a complete policy list for stream \"%s\".  Perhaps the client is "
     "incompatible with the WKF Process VOB server.\n"},
    {43, "Unable to set default deliver target to a stream at a different replica.\n"},
    {45, "VOB is not replicated.\n"},
    {46, "Unable to set default deliver target of a stream to itself.\n"},
    {47,
     "Activity \"%s\" is mastered by replica \"%s\". You must change mastership of this activity "
     "manually.\n"},
    {48, "Having error messages are normal on override mode.\n"},
    {49, "Internal error on associated objects.\n"},
    {51, "Parent stream \"%s\" is read only.\n"},
    {52, "Cannot set the policy for read only stream \"%s\".\n"},
    {84, "The policy id \"%d\" is not valid for stream template.\n"},
    {88, "Unable to set the task provider conf for stream \"%s\".\n"},
    {89, "Cannot set the task provider conf for read only stream \"%s\".\n"},
    {53, "Unable to determine project model used by stream \"%s\".\n"},
    {54,
     "Project model SIMPLE prevents changing the default deliver target for integration stream "
     "\"%s\".\n"},
    {55, "Cannot create read only stream.  The PVOB \"%s\" is below feature level 3.\n"},
    {56,
     "Project \"%s\" may not create child streams.  To join this project, create a view "
     "attached to stream \"%s\".\n"},
    {57, "Some foundation baselines are unavailable when generating config spec for %s.\n"},
    {60, "Cannot set default deliver target of a non-integration stream.\n"},
    {61, "Project model for project \"%s\" does not allow alternate deliver stream.\n"},
    {62, "Project \"%s\" already has an integration stream \"%s\".\n"},
    {63, "Unable to set the default deliver stream to \"%s\".\n"},
    {66, "Unable to get stream template information.\n"},
    {67, "Unable to apply policy setting from stream template.\n"},
    {68, "Something wrong happened while getting project template information.\n"},
    {79,
     "Unable to generate config spec for component \"%s\". It may be because of the component vob "
     "not being replicated.\n"},
    {81,
     "Parent stream \"%s\" has stream-modifiable component(s). To create child streams from it "
     "use \"tolvtool chstream -dmodcomp\" to remove the stream-modifiable component(s).\n"},
    {83,
     "Policies (enabled by stream) will default to stream template unless over-ridden "
     "explicitly.\n"},
    {85,
     "Two or more VOB replicas in the same family are mounted. Unmount the other replicas and try "
     "again.\n"},
    {86, "Mastership of the project is required to create an integration stream.\n"},
    {90, "Stream \"%s\" is read-only.\n"},
    {91, " Stream \"%s\" has no foundation baselines.\n"},
    {92, "Cannot get all foundation baselines for stream \"%s\".\n"},
    {93,
     "Cannot create a child of development stream \"%s\".  The PVOB \"%s\" is below feature "
     "level 3.\n"},
    {2, "No baseline for component \"%s\" in stream  \"%s\"\n"},
    // Stream removal, views and the modification scan (sum_stream_destroy.cpp,
    // sum_stream_scan.cpp).
    {1, "SUM_Stream::add_view: view %s already attached to stream %s\n"},
    {9, "Cannot remove stream that has activities.\n"},
    {10, "Cannot remove stream that has baselines.\n"},
    {11, "Cannot remove stream that has a view (\"%s\") attached to it.\n"},
    {22, "Unable to remove branch type \"%s\".\n"},
    {40, "Cannot remove a stream that has child streams.\n"},
    {42, "Unable to find a unique view attached to stream \"%s\".\n"},
    {58, "Unable to determine modified elements in vob \"%s\" in stream  \"%s\".\n"},
    {59, "Unable to get CRDE for element \"%s\"\n"},
    {64, "Detaching view \"%s\" from stream \"%s\"\n"},
    {87,
     "Can't delete stream \"%s\" because of references to it in trigger type restriction "
     "lists.\n"},
    // Stream-only modifiable components (sum_stream_settings.cpp).
    {69, "Component \"%s\" is already a modifiable component of stream \"%s\".\n"},
    {70,
     "Skipping component \"%s\".  This component stores only baselines, not file elements, and "
     "cannot be modified directly by users.\n"},
    {71, "Unable to update modifiable component list of stream \"%s\".\n"},
    {72,
     "The modifiability of the component(s) changed for stream \"%s\". The changes made to the "
     "component(s) will not be tracked under any WKF activity. Users will not be allowed to "
     "deliver the changes made in stream-modifiable component(s). The changes will be tracked on "
     "non-wkf branch \"%s\".\n"},
    {73, "Changing modifiable component list for integration stream is not allowed.\n"},
    {74, "Unable to retrieve the complete modifiable component list of stream \"%s\".\n"},
    {75, "Unable to retrieve modifiable component list of stream \"%s\".\n"},
    {76, "Cannot modify component for read only stream \"%s\".\n"},
    {77, "Component \"%s\" is not in the foundation of stream \"%s\".\n"},
    {78, "Component \"%s\" is not stream-modifiable component of stream \"%s\".\n"},
    {80,
     "The stream-modifiable component \"%s\" was made modifiable in the project. The project "
     "level modifiability is eclipsed by stream level modifiability. It is suggested to use "
     "\"tolvtool chstream -dmodcomp\" to drop it from stream-modifiable component list. To merge "
     "changes made to the component on branch \"%s\" use \"tolvtool findmerge\".\n"},
    {82, "Changing modifiable component list of stream having child stream(s) is not allowed.\n"},
};

const Slot kProjectSlots[] = {
    {0, "Project already has a default integration stream\n"},
    {1, "Cannot replace project's default integration stream\n"},
    {2, "Component \"%s\" is already a modifiable component of project \"%s\".\n"},
    {5, "Cannot remove project that has streams.\n"},
    {21, "Unable to get the value of the policy \"%s\" on project \"%s\".\n"},
    {24, "Unable to set the policy process variable \"%s\" on project \"%s\".\n"},
    {30, "Unable to delete the obsolete policy process variable \"%s\" on project \"%s\".\n"},
    // Dropping a modifiable component a stream has modified.
    {16, "Can't determine whether component \"%s\" has been modified in stream \"%s\".\n"},
    {17, "Component \"%s\" has been modified in stream \"%s\", cannot make it unmodifiable.\n"},
    {18,
     "Component \"%s\" is replicated.  All modifications, in this project, to this component, "
     "which have not been delivered, will become undeliverable.\n"},
    {20,
     "Could not check all streams for modifications to this component. There may be undetected "
     "modifications to component \"%s\".\n"},
    // The tracking product's binding (sum_project_binding.cpp).
    {7, "Could not perform requested operation: a WKF/Ostrova data\ninconsistency may exist:\n"},
    {8, "Please repair this inconsistency.\n"},
    {9,
     "   Project \"%s\" references incorrect Ostrova database.\n   Expected: \"%s\", saw: "
     "\"%s\".\n"},
    {10, "   Title of project \"%s\" is set incorrectly:\n   Expected: \"%s\", saw: \"%s\".\n"},
    {11, "   Project \"%s\" cannot be set Ostrova-enabled, it already is.\n"},
    {12, "   Project \"%s\" cannot be set Ostrova-disabled, it already is.\n"},
    {13, "   Project \"%s\" is Ostrova-enabled, but its PVOB is not.\n"},
    {14, "   Project \"%s\" should be Ostrova-enabled, but is not.\n"},
    {29, "   Project \"%s\" is Ostrova-enabled, but cannot find its user database information.\n"},
    {37, "Invalid Ostrova Policy ID \"%d\" for project \"%s\".\n"},
    {38, "Unable to determine the value of Ostrova policies for project \"%s\".\n"},
    {46,
     "Cannot suspend the Ostrova integration for project, \"%s\".  It is not a Ostrova-enabled "
     "project. \n"},
    {19, "Component \"%s\" is not a modifiable component of project \"%s\".\n"},
    {25, "Unable to determine the integration stream for project \"%s\".\n"},
    {27, "Unable to change the title. The project is either locked or obsolete.\n"},
    {32, "Changed modifiable component list for project \"%s\".\n"},
    {33, "Propagating changes to all streams in project \"%s\"...\n"},
    {39, "Invalid baseline naming token \"%s\".\n"},
    {40,
     "Skipping component \"%s\".  This component stores only baselines, not file elements, and "
     "cannot be modified directly by users.\n"},
    {42, "Propagating changes to the integration stream \"%s\".\n"},
    {43, "Cannot create single stream project. The PVOB \"%s\" is below feature level %d.\n"},
    {45, "Unable to change the name. The project is either locked or obsolete.\n"},
    {47, "Cannot do this operation when the project's Ostrova integration is suspended. \n"},
    {48,
     "Cannot resume the Ostrova integration for project, \"%s\".  The integration is not "
     "suspended. \n"},
    {49,
     "Cannot suspend the Ostrova integration for project, \"%s\".  The integration is already "
     "suspended. \n"},
    {50, "Successfully suspended the Ostrova integration for project, \"%s\".\n"},
    {51,
     "Cannot resume the Ostrova integration for project, \"%s\".  It is not a Ostrova-enabled "
     "project. \n"},
    {52, "Successfully resumed the Ostrova integration for project, \"%s\".\n"},
    {53, "Unable to set modifiable component list for project \"%s\".\n"},
    {54, "Unable to change the baseline naming template for project \"%s\".\n"},
    {55, "Unable to create integration stream for project \"%s\".\n"},
    {56, "Encountered errors while creating integration stream for project \"%s\".\n"},
    {57, "Unable to set policies for project \"%s\".\n"},
    // Project templates (sum_template.cpp).
    {58, "Something wrong happened while fetching info from project template.\n"},
    {59, "Unable to fetch mod-comp information from project template.\n"},
    {60, "Unable to add mod-comps (fetched from template) to the project.\n"},
    {61, "Unable to fetch policy details from project template.\n"},
    {62, "Unable to apply policy settings from project template.\n"},
    {63, "Unable to get blname_template settings from project template.\n"},
    {64, "Unable to apply blname_template settings from project template.\n"},
    {65, "Changed modifiable component list for project template.\n"},
    {66, "Project template already exists. PVOB can not have more than one project template.\n"},
    {67, "Project settings will default to the project template, unless over-ridden explicitly.\n"},
    {68, "Unable to determine the child dev streams for stream \"%s\".\n"},
    {69,
     "Unable to set the \"Allowed Record Types\" specified in the \"For Submitting Records from "
     "Tolvane client\" Ostrova policy.\nPlease set them using the Ostrova tab of the WKF Project "
     "Policies dialog.\n"},
    {70,
     "Can't delete project \"%s\" because of references to it in trigger type restriction "
     "lists.\n"},
};

template <int N, int M>
struct Sparse {
  const char* texts[N] = {};
  uint16_t numbers[N] = {};
  imsg_catalog_t cat;
  Sparse(const char* name, uint16_t facility, const Slot (&slots)[M]) {
    for (int i = 0; i < N; i++) {
      texts[i] = "";
      numbers[i] = static_cast<uint16_t>(i + 1);
    }
    for (const Slot& s : slots) texts[s.index] = s.text;
    cat = {"sum_lib", name, facility, static_cast<uint16_t>(N), texts, numbers};
  }
};

const auto& stream_catalog() {
  static const Sparse<kStreamCount, sizeof kStreamSlots / sizeof kStreamSlots[0]> c("sum/stream", 3,
                                                                                    kStreamSlots);
  return c;
}
const auto& project_catalog() {
  static const Sparse<kProjectCount, sizeof kProjectSlots / sizeof kProjectSlots[0]> c(
      "sum/project", 6, kProjectSlots);
  return c;
}

void utl_error(int index, const char* arg = nullptr) {
  imsg_print(IMSG_ERROR, &kUtl, index, arg);
}

bool name_char_ok(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c >= 0x80;
}

// A whole base-10 integer, as strtol reads one.
bool is_integer(const char* s) {
  errno = 0;
  char* end = nullptr;
  std::strtol(s, &end, 10);
  return end != s && *end == '\0';
}

}  // namespace

extern "C" {
const imsg_catalog_t* _sum_utl_sum_msg_table_adr(void) {
  return &kUtl;
}
const imsg_catalog_t* _sum_stream_sum_msg_table_adr(void) {
  return &stream_catalog().cat;
}
const imsg_catalog_t* _sum_project_sum_msg_table_adr(void) {
  return &project_catalog().cat;
}
}

int sum_utl_is_ok_name(const SUM_String& name) {
  SUM_Trace t("sum_utl_is_ok_name");
  const char* s = name;
  size_t n = s ? std::strlen(s) : 0;
  if (n == 0) return utl_error(1), 0;
  if (n > 255) return utl_error(2), 0;
  // A name starts with neither "-" nor "." (an option, a relative path).
  bool ok = s[0] != '-';
  for (size_t i = 0; ok && i < n; i++) ok = name_char_ok(static_cast<unsigned char>(s[i]));
  if (!ok) return utl_error(3), 0;
  if (!std::strcmp(s, ".") || !std::strcmp(s, "..") || !std::strcmp(s, "..."))
    return utl_error(4), 0;
  if (is_integer(s)) return utl_error(9, s), 0;
  return 1;
}

int sum_utl_is_unique_name(const SUM_String& name, vob_mtype_t metatype, const SUM_Vob& vob) {
  SUM_Trace t("sum_utl_is_unique_name");
  // The older scheme shows every method object as 28: a name is taken when
  // an object of any method kind has it.
  static const vob_objsel_kind_t kOlder[] = {VOB_OBJSEL_ACTIVITY, VOB_OBJSEL_FOLDER,
                                             VOB_OBJSEL_PROJECT, VOB_OBJSEL_STREAM,
                                             VOB_OBJSEL_COMPONENT};
  vob_objsel_kind_t one[1] = {vob_utl_mtype_to_objsel_kind(metatype)};
  const bool older = metatype == 28;
  const vob_objsel_kind_t* kinds = older ? kOlder : one;
  const int count = older ? 5 : 1;
  for (int i = 0; i < count; i++) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t d = 0;
    int st = kinds[i]
                 ? vob_resolve_general_parsed(kinds[i], name, "", kinds[i], vob.handle(), 1, &h, &d)
                 : 1072;
    if (st == 1002) continue;
    utl_error(st == 0 ? 6 : 5);
    return 0;
  }
  return 1;
}
