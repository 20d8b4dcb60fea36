// sumui_foundation.cpp - the foundation editor's engine side and the
// catalog "sumui/foundation" (facility 17) it shares with the dependency
// editor and the import of a directory.
#include "sum/sumui_foundation.h"

#include <string>

#include "sum/sum_cache_control.h"
#include "sum/sum_imsg.h"
#include "sum/sum_trace.h"

namespace {

const char* const kTexts[] = {
    "The baseline you've selected is currently overridden by a top-level\nentry in the list.  "
    "You'll need to make the change to that entry.",
    "The baseline you've selected is currently in conflict.\nYou'll need to make the change to "
    "the conflict entry for this component.",
    "Error locating the selected baseline within the stream's foundation.",
    "Choosing a different baseline for this component\nwill add an override entry to the "
    "baseline list.\n\nTo revert back to using the original baseline, simply\nremove the "
    "override entry.",
    "You cannot remove a dependency of a composite baseline.",
    "Unable to retrieve recommended baselines for project %s.",
    "Unable to retrieve current foundation for stream %s.",
    "Unable to retrieve current foundation for stream %s.",
    "(explicit)",
    "(override)",
    "(implied)",
    "(overridden)",
    "(conflict)",
    "Error retrieving conflict list for this configuration.",
    "The baseline you've chosen:\n\n     %s %s\n\nwill override another baseline of the same "
    "component\nalready specified in the baseline list:\n\n     %s %s.",
    "The baseline you've chosen:\n\n     %s %s\n\nwill replace another baseline of the same "
    "component\nalready specified in the baseline list:\n\n     %s %s.",
    "You must use the 'Change' button to resolve this conflict.",
    "The baselines shown below are not labelled, and cannot be\nused to configure a "
    "stream.\n\n",
    "You must first choose a baseline for any components that are in conflict.\n",
    "Error trying to validate the current baseline list.\n",
    "Error trying to retrieve current baseline list for stream %s.\n",
    "An error occurred trying to create the requested dependency.\n",
    "An error occurred trying to change the requested dependency.\n",
    "An unrecoverable error has occurred,\nbut no changes have been made to your stream.\n\n"
    "Please cancel the current operation and try again.",
    "Unable to make these dependency changes permanent.",
    "There were errors creating some of the required baselines.\n\n",
    "An error occurred trying to remove the specified dependency.\n",
    "There were errors adjusting the label of the new baseline(s).\n\n",
    "Error retrieving view tags from the Tolvane registry.\n\n",
    "Error reading VOB tags from the Tolvane registry.\n\n",
    "Error reading root of VOB '%s'\n\n",
    "This operation requires that you specify a view tag.\n\n",
    "Unable to access view '%s'.\n\n",
    "You must first specify a VOB tag.\n\n",
    "Error retrieving information on VOB '%s'.\n\n",
    "The VOB '%s' is already a VOB-level component.\n\nIt's not possible to create additional "
    "components within this VOB.\n\n",
    "You must specify a name for the new component.\n\n",
    "You must specify a directory to convert into a component.\n\n",
    "Error retrieving information about vob '%s'.\n\n",
    "Error retrieving information about directory\n\n\t'%s'.\n\n",
    "Error looking up directory\n\n\t'%s'.\n\n",
    "Unable to create component.\n\n",
    "Using the current view, no directories are visible in\nthe currently specified VOB.\n\n"
    "(You may want to try a different view.)\n\n",
    "You are about to create a dependency relationship on a rooted component.\nBaselines of "
    "'%s' will depend on baselines of '%s'.\nThese dependencies create inflexible stream "
    "configurations that restrict\nrebase operations.\n\nTo avoid the restrictions, cancel this "
    "operation.\nCreate the dependency relationships by adding\n\t\t'%s' and '%s'\nas "
    "dependents of a rootless component.\n\nClick 'OK' to continue creating dependencies on "
    "rooted components.\n",
};
const uint16_t kNumbers[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                             16, 17, 18, 19, 20, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                             40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53};
static_assert(sizeof kTexts / sizeof kTexts[0] == SUMUI_FDN_MSG_COUNT, "one text per index");
static_assert(sizeof kNumbers / sizeof kNumbers[0] == SUMUI_FDN_MSG_COUNT, "one number per text");
const imsg_catalog_t kCatalog = {"sum_lib", "sumui/foundation", 17, SUMUI_FDN_MSG_COUNT, kTexts,
                                 kNumbers};

SUM_String text_of(int index) {
  SUM_Imsg m;
  m.Format(&kCatalog, index);
  return m.string();
}

const char* name_of(const SUM_VobObject& o) {
  return o.is_null() ? "" : o.any_name();
}

// The stream's foundation as the editor edits it: its foundation baselines
// entered as explicit ones.
int stream_foundation(const SUM_Stream& stream, SUM_Foundation& out) {
  SUM_BaselineList baselines;
  int unavailable = 0;
  int st = stream.foundation_baselines(baselines, unavailable);
  if (st == 0) st = SUM_Foundation::construct_from_baselines(baselines, out);
  return st;
}

}  // namespace

extern "C" const imsg_catalog_t* _sumui_foundation_sum_msg_table_adr(void) {
  return &kCatalog;
}

sumui_foundation::sumui_foundation()
    : m_label_explicit(text_of(SUMUI_FDN_MSG_LABEL_EXPLICIT)),
      m_label_override(text_of(SUMUI_FDN_MSG_LABEL_EXPLICIT + 1)),
      m_label_implied(text_of(SUMUI_FDN_MSG_LABEL_EXPLICIT + 2)),
      m_label_overridden(text_of(SUMUI_FDN_MSG_LABEL_EXPLICIT + 3)),
      m_label_conflict(text_of(SUMUI_FDN_MSG_LABEL_EXPLICIT + 4)) {}

sumui_foundation::sumui_foundation(const sumui_foundation& other) = default;
sumui_foundation& sumui_foundation::operator=(const sumui_foundation& other) = default;
sumui_foundation::~sumui_foundation() = default;

const SUM_String& sumui_foundation::label(SUM_Foundation::BaselineStatus kind) const {
  static const SUM_String none;
  switch (kind) {
    case SUM_Foundation::EXPLICIT:
      return m_label_explicit;
    case SUM_Foundation::OVERRIDE:
      return m_label_override;
    case SUM_Foundation::IMPLIED:
      return m_label_implied;
    case SUM_Foundation::OVERRIDDEN:
      return m_label_overridden;
    case SUM_Foundation::CONFLICT:
      return m_label_conflict;
    default:
      return none;
  }
}

void sumui_foundation::notice(int index) {
  show_message(text_of(index), 0, 0);
}

void sumui_foundation::refresh_conflicts() {
  m_conflicts.clear();
  if (m_foundation.conflicts(m_conflicts) != 0) notice(SUMUI_FDN_MSG_NO_CONFLICT_LIST);
}

bool sumui_foundation::lookup(const SUM_Baseline& baseline,
                              SUM_Foundation::BaselineStatus& kind) const {
  SUM_BaselineList overrides;
  kind = SUM_Foundation::NOT_FOUND;
  return m_foundation.lookup_baseline(baseline, kind, overrides) == 0;
}

void sumui_foundation::set_pre_conflicts() {
  SUM_Trace t("sumui_foundation::set_pre_conflicts");
  SUM_CacheControl cache;
  refresh_conflicts();
}

bool sumui_foundation::check_for_conflicts(const SUM_Baseline& added, const SUM_Baseline& removed) {
  SUM_Trace t("sumui_foundation::check_for_conflicts");
  SUM_CacheControl cache;
  SUM_FoundConflictList now;
  if (m_foundation.conflicts(now) != 0) {
    notice(SUMUI_FDN_MSG_NO_CONFLICT_LIST);
    return true;
  }
  // Conflicts the user already saw before this edit are not asked again.
  SUM_FoundConflictList fresh;
  for (unsigned i = 0; i < now.length(); i++)
    if (m_conflicts.find(now[i]) < 0) fresh.append(now[i]);
  if (fresh.length() && confirm_new_conflicts(fresh) == 0) {
    if (!added.is_null()) {
      SUM_BaselineList l;
      l.append(added);
      m_foundation.remove_baselines(l);
    }
    if (!removed.is_null()) {
      SUM_BaselineList l;
      l.append(removed);
      m_foundation.add_baselines(l);
    }
    return false;
  }
  return true;
}

void sumui_foundation::add() {
  SUM_Trace t("sumui_foundation::add");
  SUM_CacheControl cache;
  SUM_ImsgRedirector quiet;  // the model's own words never reach the terminal
  SUM_Baseline chosen;
  choose_baseline_to_add(chosen);
  if (chosen.is_null()) return;
  refresh_conflicts();
  SUM_Component comp;
  chosen.component(comp);
  bool in_conflict = false;
  for (unsigned i = 0; i < m_conflicts.length() && !in_conflict; i++)
    in_conflict = m_conflicts[i].component() == comp;
  SUM_Baseline replaced;
  SUM_Baseline existing;
  if (!in_conflict && m_foundation.lookup_component(comp, existing) == 0 && !existing.is_null()) {
    SUM_Foundation::BaselineStatus kind = SUM_Foundation::NOT_FOUND;
    bool found = lookup(existing, kind);
    const bool implied = found && kind == SUM_Foundation::IMPLIED;
    SUM_Imsg q;
    q.Format(&kCatalog, implied ? SUMUI_FDN_MSG_WILL_OVERRIDE : SUMUI_FDN_MSG_WILL_REPLACE,
             name_of(comp), name_of(chosen), name_of(comp), name_of(existing));
    if (show_message(q.str(), 1, 1) != 0) return;
    if (!implied) {
      SUM_BaselineList l;
      l.append(existing);
      m_foundation.remove_baselines(l);
      replaced = existing;
    }
  }
  SUM_BaselineList l;
  l.append(chosen);
  m_foundation.add_baselines(l);
  if (check_for_conflicts(chosen, replaced)) m_modified = 1;
  refresh(0);
}

void sumui_foundation::change() {
  SUM_Trace t("sumui_foundation::change");
  SUM_CacheControl cache;
  SUM_ImsgRedirector quiet;  // the model's own words never reach the terminal
  refresh_conflicts();
  SUM_Baseline selected;
  selected_baseline(selected);
  if (selected.is_null()) {
    resolve();
    return;
  }
  SUM_Foundation::BaselineStatus kind;
  if (!lookup(selected, kind)) return;
  switch (kind) {
    case SUM_Foundation::NOT_FOUND:
      notice(SUMUI_FDN_MSG_NOT_LOCATED);
      return;
    case SUM_Foundation::OVERRIDDEN:
      notice(SUMUI_FDN_MSG_OVERRIDDEN);
      return;
    case SUM_Foundation::CONFLICT:
      notice(SUMUI_FDN_MSG_IN_CONFLICT);
      return;
    case SUM_Foundation::IMPLIED:
      if (show_message(text_of(SUMUI_FDN_MSG_OVERRIDE_ENTRY), 1, 1) != 0) return;
      break;
    default:
      break;
  }
  SUM_Baseline other = selected;
  choose_other_baseline(other);
  if (other == selected) return;
  SUM_BaselineList l;
  l.append(selected);
  m_foundation.remove_baselines(l);
  l.clear();
  l.append(other);
  m_foundation.add_baselines(l);
  if (check_for_conflicts(other, selected)) m_modified = 1;
  refresh(0);
}

void sumui_foundation::remove() {
  SUM_Trace t("sumui_foundation::remove");
  SUM_CacheControl cache;
  SUM_ImsgRedirector quiet;  // the model's own words never reach the terminal
  refresh_conflicts();
  SUM_Baseline selected;
  selected_baseline(selected);
  if (selected.is_null()) {
    SUM_Component comp;
    selected_component(comp);
    if (!comp.is_null()) notice(SUMUI_FDN_MSG_USE_CHANGE);
    return;
  }
  SUM_Foundation::BaselineStatus kind;
  if (!lookup(selected, kind)) return;
  if (kind == SUM_Foundation::NOT_FOUND) {
    notice(SUMUI_FDN_MSG_NOT_LOCATED);
    return;
  }
  if (kind == SUM_Foundation::IMPLIED) {
    notice(SUMUI_FDN_MSG_NO_REMOVE_IMPLIED);
    return;
  }
  SUM_BaselineList l;
  l.append(selected);
  m_foundation.remove_baselines(l);
  if (check_for_conflicts(SUM_Baseline(), selected)) m_modified = 1;
  refresh(0);
}

void sumui_foundation::resolve() {
  SUM_Trace t("sumui_foundation::resolve");
  SUM_CacheControl cache;
  SUM_ImsgRedirector quiet;  // the model's own words never reach the terminal
  refresh_conflicts();
  SUM_Component comp;
  selected_component(comp);
  if (comp.is_null()) return;
  SUM_Baseline chosen;
  choose_conflict_baseline(comp, chosen);
  if (chosen.is_null()) return;
  SUM_BaselineList l;
  l.append(chosen);
  m_foundation.add_baselines(l);
  if (check_for_conflicts(chosen, SUM_Baseline())) m_modified = 1;
  refresh(0);
}

int sumui_foundation::is_valid() {
  SUM_Trace t("sumui_foundation::is_valid");
  SUM_CacheControl cache;
  SUM_ImsgRedirector r;
  SUM_BaselineList unlabelled;
  SUM_FoundConflictList conflicts;
  if (m_foundation.unlabelled(unlabelled) != 0 || m_foundation.conflicts(conflicts) != 0) {
    error_message(&kCatalog, SUMUI_FDN_MSG_NO_VALIDATE, r.messages(), SUM_ActivityBase());
    return 0;
  }
  if (unlabelled.length()) {
    SUM_String text = text_of(SUMUI_FDN_MSG_UNLABELLED);
    for (unsigned i = 0; i < unlabelled.length(); i++) {
      text += "\t";
      text += unlabelled[i].any_name();
      text += "\n";
    }
    show_error(text, 0, 0);
  }
  if (conflicts.length()) notice(SUMUI_FDN_MSG_RESOLVE_FIRST);
  return unlabelled.length() == 0 && conflicts.length() == 0 ? 1 : 0;
}

int sumui_foundation::init_from_stream(const SUM_Stream& stream, int) {
  SUM_Trace t("sumui_foundation::init_from_stream");
  SUM_CacheControl cache;
  SUM_ImsgRedirector r;
  SUM_Foundation f;
  int st = stream_foundation(stream, f);
  if (st) {
    error_message(&kCatalog, SUMUI_FDN_MSG_NO_FOUNDATION, r.messages(), stream);
    t.info(1, "%s line %d; status = %d\n", "sumui_foundation::init_from_stream", __LINE__, st);
    return st;
  }
  m_foundation = f;
  refresh(0);
  m_vob = stream.vob();
  SUM_Stream target;
  m_edit_stream = stream.deliver_stream(target) == 0 && !target.is_null() ? target : stream;
  return 0;
}

int sumui_foundation::init_from_stream(SUM_String selector, int unused) {
  SUM_ImsgRedirector r;
  SUM_Stream stream;
  int st = SUM_Stream::construct_from_selector(selector, SUM_Vob(), stream);
  if (st) {
    error_message(&kCatalog, SUMUI_FDN_MSG_NO_FOUNDATION_SEL, r.messages(), selector);
    return st;
  }
  return init_from_stream(stream, unused);
}

void sumui_foundation::set_foundation(const SUM_Foundation& foundation, SUM_String vob_selector,
                                      SUM_String stream_selector) {
  SUM_Trace t("sumui_foundation::set_foundation");
  // The lookups' own messages are not the client's concern here.
  SUM_ImsgRedirector quiet;
  m_foundation = foundation;
  if (!vob_selector.IsEmpty()) {
    SUM_Vob v;
    if (SUM_Vob::construct_from_pname_or_tag(vob_selector, 1, v) == 0) m_vob = v;
  }
  if (!stream_selector.IsEmpty()) {
    SUM_Stream s;
    if (SUM_Stream::construct_from_selector(stream_selector, SUM_Vob(), s) == 0) m_edit_stream = s;
  }
  if (!m_edit_stream.is_null() && m_vob.is_null()) m_vob = m_edit_stream.vob();
  refresh(1);
}

void sumui_foundation::error_message(const imsg_catalog_t* catalog, int index,
                                     const SUM_String& captured, const SUM_ActivityBase& object) {
  SUM_String name;
  if (!object.is_null() && object.name(name) != 0) name = object.any_name();
  error_message(catalog, index, captured, name);
}

void sumui_foundation::error_message(const imsg_catalog_t* catalog, int index,
                                     const SUM_String& captured, const SUM_String& name) {
  SUM_Imsg m;
  m.Format(catalog, index, static_cast<const char*>(name));
  SUM_String text = m.string();
  text += captured;
  show_error(text, 0, 0);
}
