// ov_model.h -- the tracking product's side of oslcfaked: a small tracker
// of records, users, record types, states and actions, served over the
// tracking product's OSLC forms (see ov_model.cpp).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ovfake {

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// What the server hands the model of one request.
struct Call {
  std::string method;
  std::string path;                         // decoded by the server
  std::string target;                       // raw path and query
  std::map<std::string, std::string> args;  // decoded query parameters
  std::string authorization;                // the header's value, or ""
  std::string host;                         // the Host header
  std::string cookie;                       // the Cookie header
  bool tls = false;
  std::string body;
};

// Loads seed lines (tab-separated); false with a message on a bad line.
//   user <name> <password>
//   record <id> <type> <state> <title> [<owner>]
//   link <id> <resource> <title>
//   action <type> <state> <name> <destination> default|other [owner]
//   bulk <id prefix> <count> <type> <state>
//   option scatter_links 1     link elements stand apart, between fields
bool seed(const std::string& text, std::string& error);
// The built-in seed "demo".
const char* demo_seed();
// Answers a request for the tracking product; false when the path is not one.
bool serve(const Call& call, Reply& reply);
// "state <s>\nowner <o>\nlink <resource>\t<title>\n..." of one record, or "".
std::string dump(const std::string& id);
void reset();

}  // namespace ovfake
