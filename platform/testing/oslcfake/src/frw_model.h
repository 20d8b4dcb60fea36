// frw_model.h -- the work-item server's side of oslcfaked: work items,
// users, workflow actions and the form login (see frw_model.cpp).
#pragma once

#include <string>

#include "ov_model.h"

namespace frwfake {

using ovfake::Call;
using ovfake::Reply;

// Seed lines (tab-separated):
//   user <name> <password>
//   item <id> <type> <state> <title>
//   link <id> ver|act <resource> <title>
//   action <type> <state> <action id> <destination>
//   option foreign_redirect 1     the login redirects to another origin
//   option redirect_loop 1        the login redirects to a page that redirects to itself
bool seed(const std::string& text, std::string& error);
const char* demo_seed();
bool serve(const Call& call, Reply& reply);
// "state <s>\nresolution <r>\nlink ver|act <resource>\t<title>\n...", or "".
std::string dump(const std::string& id);

}  // namespace frwfake
