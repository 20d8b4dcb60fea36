// sum_deliver_msg.cpp - the "sum/sum_deliver" catalog (facility 7) and the
// texts of the deliver's statuses.
#include <stdarg.h>
#include <stdint.h>

#include <string>

#include "sum/sum_deliver.h"
#include "sum/sum_stream.h"
#include "sum_deliver_int.h"

namespace {

const char* const kTexts[] = {
    "deliver",
    "Deliver",
    "No activities to deliver from stream \"%s\" to target stream \"%s\".\n",
    "Versions are checked out in activities in source stream \"%s\"\nThese versions are NOT "
    "included in this delivery\nExamine the setting of the policy that prevents a delivery if "
    "versions are checked out in the source stream\nFind the policy on project \"%s\" and/or "
    "stream\"%s\"\n",
    "Checked-out versions in activities in source stream \"%s\" prevent this delivery\nPlease "
    "check in the versions or cancel the checkouts\nExamine the setting of the policy that "
    "prevents a delivery if versions are checked out in the source stream\nFind the policy on "
    "project \"%s\" and/or stream \"%s\"\n",
    "The target stream \"%s\" or its project\n\"%s\" does not allow deliver operations from "
    "streams in other\nprojects.\n",
    "Stream \"%s\" does not have any baselines in its configuration.  There is nothing\nto "
    "deliver.\n",
    "Unable to create baseline.\n",
    "Unable to post stream \"%s\" to the target stream's replica.\n",
    "Unable to return stream \"%s\" to its original replica.\n",
    "Target stream \"%s\" requires child development\nstreams to rebase to recommended baselines "
    "before performing deliver\noperation.  Check the policy setting requiring rebase before "
    "deliver\non the target project \"%s\" and/or the target stream.\n",
    "Unable to start a deliver operation while a rebase operation is in progress on\nstream "
    "\"%s\".\n",
    "Target stream \"%s\" does not have any baselines in its configuration.\nUnable to deliver any "
    "changes to this stream.\n",
    "Target stream \"%s\" does not have any modifiable components in its configuration.\nUnable to "
    "deliver any changes to this stream.\n",
    "All modifiable components in source stream \"%s\" are not in the configuration of\ntarget "
    "stream \"%s\". Unable to deliver any changes.\n",
    "Selected activity deliver from stream \"%s\"\nto stream \"%s\" is not supported.\n",
    "Source stream \"%s\" does not have any\nmodifiable components in its configuration.\nUse "
    "rebase or create a new stream to obtain the foundation baselines\nin the source stream's "
    "configuration.\n",
    "A deliver operation from the integration stream must specify baselines to deliver.\n",
    "Selected baselines may not be delivered from this stream.\n",
    "Integration stream \"%s\" may not be delivered to remote target stream \"%s\".\n",
    "Selected baselines contain conflicts.\n",
    "Unable to determine default deliver target for integration stream \"%s\".\n",
    "Check the policy setting on the target project and the target stream.\n",
    "A deliver_start preop trigger does not allow this operation.\n",
    "A deliver_posted_resume preop trigger does not allow this operation.\n",
    "The source stream \"%s\" is read only.\n",
    "The target stream \"%s\" is read only.\n",
    "Stream \"%s\" may not be delivered to remote target stream \"%s\" when the feature level is "
    "less than 3.\n",
    "Stream \"%s\" may not deliver selected baselines when the feature level is less than 3.\n",
    "Invalid deliver operation from stream \"%s\" to itself.\n",
    "Target stream \"%s\" has a posted deliver\noperation in progress.  Unable to start a deliver "
    "operation from\nstream \"%s\" until this operation is completed.\n",
    "The following activities contain checked-out versions: \n",
    "The following activities contain only checked-out versions:\n",
    "These changes will NOT be included in this operation.\n",
    "Versions are checked out in selected activities in source stream \"%s\"\nThese versions are "
    "NOT included in this delivery\nExamine the setting of the policy that prevents a delivery if "
    "versions are checked out in selected activities\nFind the policy on project \"%s\" and/or "
    "stream \"%s\"\n",
    "Checked-out versions in selected activities in source stream \"%s\" prevent this "
    "delivery\nPlease check in the versions, cancel the checkouts, or remove the activities from "
    "the selection\nExamine the setting of the policy that prevents a delivery if versions are "
    "checked out in selected activities\nFind the policy on project \"%s\" and/or stream \"%s\"\n",
    "deliverbl.%s.%s",
    "Baseline created by deliver on %s.\n",
    "Post stream %s from replica %s to replica %s on %s.",
    "Return stream %s from replica %s to replica %s on %s.",
    "Remove baseline created by deliver.\n",
    "Unable to save operation.\n",
    "Unable to restore operation.\n",
    "Cannot unpack process variables for stream \"%s\"\n",
    "Cannot pack process variables for stream \"%s\"\n",
    "Unable to convert tag to attribute.\n",
    "Unable to get integration information.\n",
    "Unable to obtain the stream's deliver status.\n",
    "No deliver operation in progress on stream \"%s\".\n",
    "Cannot reset state of deliver operation\n",
    "Unable to set state and save to a pvar.\n",
    "Internal error: Unable to determine default deliver target for stream \"%s\".\n",
    "Unable to start common.\n",
    "Unable to restart common.\n",
    "Unable to restore from pvar.\n",
    "Development and Target streams must be mastered here.\n",
    "Deliver operation would modify non-modifiable component \"%s\".\nThe component must be made "
    "modifiable in the project or the deliver must be canceled.\n",
    "Unable to check operation common.\n",
    "analyze() time %d.%06d \n",
    "compare_streams() time %d.%06d \n",
    "You are about to deliver a parent stream to a child stream. This operation is better achieved "
    "by using the rebase command.\n",
    "Unable to prepare view common.\n",
    "Unable to determine if view has checkouts.\n",
    "Unable to determine if view is snapshot.\n",
    "Unable to determine if view's config spec is in sync.\n",
    "Please ensure that the target snapshot view \"%s\" is up to date and free of hijacked "
    "files.\n",
    "Unable to update config spec.\n",
    "Unable to do integration.\n",
    "Unable to perform Ostrova policy check.\n",
    "Unable to make baselines.\n",
    "Unable to post stream.\n",
    "Unable to create integration activity.\n",
    "Unable to set to integration activity.\n",
    "Unable to perform merge.\n",
    "Unable to perform checkin.\n",
    "Unable to post Ostrova policy notification.\n",
    "Unable to check merge.\n",
    "Unable to draw integration arc.\n",
    "Unable to undo set of integration activity.\n",
    "Unable to undo post stream.\n",
    "Unable to cancel delivery because another operation is trying to complete.\n",
    "Unable to undo checkin.\n",
    "Unable to undo merge.\n",
    "Not removing the following baselines.  They must be removed\nat site \"%s\" or their current "
    "mastering replica.\n",
    "Unable to get master of stream \"%s\".\n",
    "A posted deliver to target stream \"%s\", mastered in another replica and in a different PVOB "
    "than source stream \"%s\" is not supported.\n",
    "Unable to deliver stream \"%s\".\n",
    "Creating integration activity...",
    "Setting integration activity...",
    "Merging files...",
    "Checking in files...",
    "Clearing integration activity...",
    "Deliver completed.",
    "Posting stream to integration replica...",
    "Returning stream to original replica...",
    "Unable to clear integration info.\n",
    "Unable to set integration info.\n",
    "Unable to complete the Deliver operation because new merges were detected.\n",
    "You must restart the operation to check-in all new merges and complete the Deliver.\n",
    "Unable to get foundation baselines for stream \"%s\".\n",
    "Unable to get modifiable components for stream \"%s\".\n",
    "Baseline \"%s\" may not be delivered from stream \"%s\".\n",
    "There is no recommended baseline for component \"%s\" in target stream \"%s\"\n",
    "There are changes to deliver in component \"%s\" from source stream\n\"%s\".\n",
    "There are changes from the source stream \"%s\"'s foundation\nin component \"%s\".\n",
    "Component \"%s\" is not in target stream \"%s\"'s configuration.\n",
    "Component \"%s\" is not seen by the target stream but it is modifiable in\ntarget stream's "
    "project \"%s\".\n",
    "Ignoring changes in component \"%s\".\n",
    "The target stream \"%s\" or its project\n\"%s\" does not allow intraproject deliver "
    "operations that contain\nchanges to components that are not visible in the target stream's "
    "configuration.\n",
    "The target stream \"%s\" or its project\n\"%s\" does not allow interproject deliver "
    "operations that contain\nchanges to components that are not visible in the target stream's "
    "configuration.\n",
    "Component \"%s\" is seen by the target stream \"%s\", but is\nnot modifiable in target "
    "project \"%s\".\n",
    "Cannot deliver changes in component \"%s\".\n",
    "There may also be changes to deliver from the source\nstream \"%s\"'s foundation in component "
    "\"%s\".\n",
    "Skipping changes in non-modifiable component \"%s\".\nThese changes cannot be delivered in an "
    "intra-project deliver operation.\nCheck the configurations of the source and target "
    "streams.\nRebase either the source or target stream to eliminate this message.\n",
    "The target stream \"%s\" or its project\n\"%s\" does not allow interproject deliver "
    "operations that contain\nchanges to components that are not modifiable by the target stream's "
    "configuration.\n",
    "The target stream \"%s\" or its project\n\"%s\" does not allow intraproject deliver "
    "operations that contain\nchanges from its foundation baselines.\n",
    "The target stream \"%s\" or its project\n\"%s\" does not allow interproject deliver "
    "operations that contain\nchanges from its foundation baselines.\n",
    "This deliver operation contains changes to component \"%s\"\nthat were not created by source "
    "stream \"%s\".\nThe source stream acquired these changes from its foundation "
    "baseline\n\"%s\", which is the baseline currently selected by the stream.\n",
    "This deliver operation contains changes to component \"%s\"\nthat were created by source "
    "stream \"%s\" and also\nincludes changes from its foundation baseline \"%s\",\nwhich is the "
    "baseline currently selected by the stream.\n",
    "Unable to remove baseline \"%s\".\n",
    "The cancelation of this deliver operation encountered non-fatal errors.  Cancelation is "
    "proceeding.\n",
    "Unable to get baseline selector.\n",
    "Unable to get component selector.\n",
    "\nFoundation Baselines to be delivered:\n",
    "\nFoundation Baselines included in changes to be delivered:\n",
    "\nBaselines to be delivered:\n",
    "This deliver operation contains changes from the stream's foundation baselines.\n",
    "Selected activities contain changes in component \"%s\".\nThis component is not seen by the "
    "target stream's configuration.\n",
    "Selected activities contain changes in component \"%s\".\nThis component is not modifiable in "
    "the target stream's configuration.\n",
    "No changes in activity \"%s\" need to be delivered.\n",
    "The list of activities specified is incomplete.\n",
    "Unable to print details common.\n",
    "    Activities will be delivered to ",
    "    Baselines will be delivered to ",
    "the default target stream \"%s\"\nin project \"%s\".\n",
    "stream \"%s\" in project \"%s\".\n",
    "stream \"%s\" in the current project \"%s\".\n",
    "    Operation is currently being posted from replica \"%s\".\n",
    "    Operation posted from replica \"%s\" is ready to integrate at replica \"%s\".\n",
    "    Operation posted from replica \"%s\" is being integrated by \"%s\" at replica \"%s\".\n",
    "Unable to print deliver baselines.\n",
    "Unable to print foundation baselines.\n",
    "Unable to print activities.\n",
    "Unable to print versions.\n",
    "Deliver operation is currently in state \"%s\"\n",
    "Unable to find last deliver view.\n",
    "Unable to get last deliver view.\n",
    "Unable to get view pvar.\n",
    "Unable to convert uuid \"%s\".\n",
    "Cannot perform in-context merge.\n",
    "Unable to convert diffs to elements.\n",
    "Unable to convert diffs to versions.\n",
    "Unable to undo checkin of integration activity.\n",
    "Status text of %d bytes cut to %d.\n",
    "View \"%s\" is inaccessible.\n",
    "    %s\n",
};
constexpr int kCount = sizeof kTexts / sizeof kTexts[0];

const imsg_catalog_t kCatalog = {"sum_lib", "sum/sum_deliver", 7, kCount, kTexts, nullptr};

// Catalog index and arguments of each deliver status: S source, T target,
// P the source's project, Q the target's project.  Status 45 appends the
// text of 66.
struct StatusText {
  int status;
  int index;
  const char* args;
};
const StatusText kStatusTexts[] = {
    {42, M_S42, "ST"}, {43, M_S43, "SPS"}, {44, M_S44, "SPS"}, {45, M_S45, "TQ"}, {46, M_S46, "S"},
    {48, M_S48, ""},   {50, M_S50, "S"},   {51, M_S51, "S"},   {52, M_S52, "TQ"}, {55, M_S55, "S"},
    {56, M_S56, "T"},  {57, M_S57, "T"},   {58, M_S58, "ST"},  {59, M_S59, "ST"}, {60, M_S60, "S"},
    {61, M_S61, ""},   {62, M_S62, ""},    {63, M_S63, "ST"},  {64, M_S64, ""},   {65, M_S65, "S"},
    {66, M_S66, ""},   {67, M_S67, ""},    {68, M_S68, ""},    {69, M_S69, "S"},  {70, M_S70, "T"},
    {71, M_S71, "ST"}, {72, M_S72, "S"},   {73, M_S73, "S"},   {74, M_S74, "TS"}, {75, M_S75, ""},
    {76, M_S76, ""},   {77, M_S77, ""},    {78, M_S78, "SPS"}, {79, M_S79, "SPS"}};

// The status text is composed in a buffer of this size; a longer one is
// cut (and the cut logged).
constexpr size_t kStatusBuffer = 153600;

SUM_String project_name(const SUM_Stream& s) {
  SUM_Project p;
  if (s.is_null() || s.project(p) || p.is_null()) return SUM_String();
  return p.any_name();
}

}  // namespace

extern "C" const imsg_catalog_t* _sum_deliver_sum_msg_table_adr(void) {
  return &kCatalog;
}

void sum_deliver_msg(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(kind, &kCatalog, index, ap);
  va_end(ap);
}

SUM_String SUM_Deliver::status_msg() const {
  const StatusText* found = nullptr;
  for (const StatusText& t : kStatusTexts)
    if (t.status == op_status()) found = &t;
  if (!found) return status_msg_common();
  SUM_String source, target, sproj, tproj;
  if (!op_stream().is_null()) source = op_stream().any_name();
  if (!m_target_stream.is_null()) target = m_target_stream.any_name();
  sproj = project_name(op_stream());
  tproj = project_name(m_target_stream);
  const char* a[3] = {"", "", ""};
  for (int i = 0; i < 3 && found->args[i]; i++) {
    switch (found->args[i]) {
      case 'S':
        a[i] = source;
        break;
      case 'T':
        a[i] = target;
        break;
      case 'P':
        a[i] = sproj;
        break;
      default:
        a[i] = tproj;
        break;
    }
  }
  std::string text;
  auto add = [&](int index) {
    char probe[2];
    int n = imsg_snprintf(probe, sizeof probe, &kCatalog, index, a[0], a[1], a[2]);
    if (n < 0) return;
    std::string part(static_cast<size_t>(n) + 1, '\0');
    imsg_snprintf(part.data(), part.size(), &kCatalog, index, a[0], a[1], a[2]);
    part.resize(static_cast<size_t>(n));
    text += part;
  };
  add(found->index);
  if (found->status == 45) add(M_S66);
  if (text.size() >= kStatusBuffer) {
    imsg_print(IMSG_WARNING, &kCatalog, M_STATUS_CUT, static_cast<int>(text.size()),
               static_cast<int>(kStatusBuffer - 1));
    text.resize(kStatusBuffer - 1);
  }
  return SUM_String(text.c_str());
}

int SUM_Deliver::operation_name_lc(SUM_String& out) const {
  out = kTexts[M_NAME_LC];
  return 0;
}

int SUM_Deliver::operation_name_cap(SUM_String& out) const {
  out = kTexts[M_NAME_CAP];
  return 0;
}
