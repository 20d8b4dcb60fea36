// vob_trig_int.h - what the trigger sources share: running one execute
// action as "/bin/sh -c <text>" in a process group of its own, with the
// variables set in the child only.
#pragma once

#include <string>
#include <utility>
#include <vector>

int vob__trig_run_action(const std::string& text,
                         const std::vector<std::pair<std::string, std::string>>& vars);
