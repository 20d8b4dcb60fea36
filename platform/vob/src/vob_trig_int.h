// vob_trig_int.h - what the trigger sources share: running one execute
// action as "/bin/sh -c <text>" in a process group of its own, with the
// variables set in the child only; taking a label, attribute or hyperlink
// action's text apart.
#pragma once

#include <string>
#include <utility>
#include <vector>

int vob__trig_run_action(const std::string& text,
                         const std::vector<std::pair<std::string, std::string>>& vars);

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
