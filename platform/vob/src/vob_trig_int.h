// vob_trig_int.h - what the trigger sources share: running one execute
// action as "/bin/sh -c <text>" in a process group of its own, with the
// variables set in the child only; running the actions of one firing
// trigger type; taking a label, attribute or hyperlink action's text apart.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vob/vob_ver.h"

int vob__trig_run_action(const std::string& text,
                         const std::vector<std::pair<std::string, std::string>>& vars);

// The actions of one firing trigger type tname in their order, around the
// operation opword: execute actions (-exec, -execunix) with the variables
// vars; label, attribute and hyperlink actions after the operation only,
// on target in its repository h, each its own change (one that fails is
// told and leaves the operation as it is).  execs (may be null) counts
// the execute actions run.  True when a pre-operation action refused.
bool vob__trig_run_actions(vob_vob_h_t_struct* h, uint32_t target, const vob_trtype_info_t& info,
                           const char* tname,
                           const std::vector<std::pair<std::string, std::string>>& vars, int pre,
                           const std::string& opword, long* execs);

// A label (kind 2), attribute (3) or hyperlink (4) action's text: the
// type's selector; "<type>=<value>" for an attribute; "<type>,to=<path>" or
// "<type>,from=<path>" for a hyperlink.  Blanks around each part are not
// part of it.  False when the text is not of its kind's form.
struct vob__trig_change {
  std::string type;   // the type's selector, never empty
  std::string value;  // an attribute's value as text, never empty
  std::string path;   // a hyperlink's far end, never empty
  bool to = false;    // the hyperlink leaves the object for path
};
bool vob__trig_parse_change(int kind, const std::string& text, vob__trig_change* out);

// vob_type_make_local_copy; fire false for a trigger action's own copy,
// which fires no triggers.
int vob__type_make_local_copy(vob_vob_h_t_struct* h, vob_vob_h_t_struct* gvob, uint32_t gtype,
                              vob_event_info_t* event, uint32_t* copy, bool fire);
