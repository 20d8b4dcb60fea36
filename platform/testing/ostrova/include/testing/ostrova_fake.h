// testing/ostrova_fake.h - an in-memory stand-in of the tracking product's
// automation objects (libostrovafake.so), for tests of the access layer.
//
// Tests link the library and script its world, then register it under the
// temporary home's HKEY_CLASSES_ROOT (install): the runtime loads the same
// file through a link in the home's lib/, so both see one world.  Every
// object answers IDispatch with the members of nimboad/ostrova_com.h.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "com/tvcom.h"

namespace ostrova_fake {

struct Record {
  std::string type;  // concrete record type
  long dbid = 0;
  std::map<std::string, std::string> fields;              // "id" is the display name
  std::map<std::string, std::vector<std::string>> lists;  // list values by field
  std::set<std::string> invalid;                          // invalid field names
  // Edit state, kept by the fake as the product keeps it.
  bool editing = false;
  std::string action;
  std::map<std::string, std::string> before;  // values when the edit began
};

struct RecordType {
  std::set<std::string> fields;
  std::map<std::string, std::string> actions;  // action -> state it leads to
  std::set<std::string> subtypes;              // concrete types a query of it finds
  std::string default_action;
  std::pair<std::string, std::string> package;  // (name, revision) it carries
};

struct SavedQuery {
  std::string type;
  std::vector<std::string> params;
  std::vector<std::string> display;
};

struct Database {
  std::map<std::string, std::string> users;                   // login -> password
  std::vector<std::pair<std::string, std::string>> packages;  // (name, "major.minor")
  std::map<std::string, RecordType> types;
  std::vector<Record> records;
  std::map<std::string, SavedQuery> saved;  // by workspace path
  bool replicated = false;
  long feature_level = 9;
  long local_replica = 0;  // dbid of the replica record, 0 for none
};

struct World {
  std::map<std::string, std::vector<std::string>> connections;  // dbset -> user databases
  std::map<std::string, Database> databases;
  // Scripted answers.
  std::map<std::string, std::string> set_field_errors;  // field -> refusal text
  std::string validate_error, commit_error, delete_error;
  bool commit_refusal_keeps_edit = false;
  // member name -> (result, description): the next calls of it fail.
  std::map<std::string, std::pair<HRESULT, std::string>> failures;
  std::string logon_lands_on;  // a logon reaches this database instead
  std::string hook_answer = "hooked";
  // The browser: Display's code and the selection it leaves.
  long browser_code = 0;
  bool selection_empty = false;
  long selection_lbound = 0;
  std::vector<std::string> selection;
  // What the tests observe.
  int logons = 0, logoffs = 0, create_form_calls = 0, list_databases_calls = 0;
  std::vector<std::string> calls;  // forms, browser and edit calls, in order
};

World& world();
// Empties the world and drops the running application.
void reset();
// Registers the library under HKEY_CLASSES_ROOT of the product home in
// effect, with a link to it in the home's lib/.
void install();

// A field's value read by the record's GetFieldValue member and the field
// information's GetValue, called as C++ functions (the benchmark's peer of
// the same read by dispatch).
std::string direct_field_value(IDispatch* record, const std::string& field);

}  // namespace ostrova_fake
