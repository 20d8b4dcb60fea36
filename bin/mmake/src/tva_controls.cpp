// tva_controls.cpp - the named settings of the audit API: a fixed table of
// five controls, read, changed and printed by name.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mf_int.h"
#include "mmake/tva.h"

namespace {

const char kProg[] = "tva";

struct Control {
  const char* name;
  const char* description;
  int writable;
  tva_control_type_t type;
  int boolean;
  // A path list is its entries, or the wildcard: a flag of its own, so
  // that it stays the wildcard across a shutdown and a new initialize.
  bool wildcard;
  std::vector<std::string> paths;
};

Control g_table[] = {
    {"ALLOW_API_USE_WITHOUT_DYNAMIC_VIEWS",
     "This API can be used without dynamic views, but cannot thus provide audit features",
     0,
     TVA_CONTROL_TYPE_NONE,
     0,
     false,
     {}},
    {"CONFIG_LOOKUP_ALLOWED",
     "Config records can be used to avoid builds",
     1,
     TVA_CONTROL_TYPE_BOOLEAN,
     1,
     false,
     {}},
    {"CONFIG_RECORDS_SUPPRESSED",
     "Config records will not be created for build names matching this list",
     1,
     TVA_CONTROL_TYPE_PATHLIST,
     0,
     false,
     {}},
    {"SIBLINGS_AFFECT_REUSE",
     "Sibling derived objects affect DO reuse of builds",
     1,
     TVA_CONTROL_TYPE_BOOLEAN,
     1,
     false,
     {}},
    {"WINKINS_ALLOWED",
     "Winkins can be used to avoid builds",
     1,
     TVA_CONTROL_TYPE_BOOLEAN,
     1,
     false,
     {}},
};

bool g_initialized = false;

const char* type_text(tva_control_type_t t) {
  switch (t) {
    case TVA_CONTROL_TYPE_NONE:
      return "";
    case TVA_CONTROL_TYPE_BOOLEAN:
      return "boolean";
    case TVA_CONTROL_TYPE_INTEGER:
      return "integer";
    case TVA_CONTROL_TYPE_STRING:
      return "string";
    case TVA_CONTROL_TYPE_PATHLIST:
      return "pathlist";
  }
  return "??invalid type??";
}

// The checks every accessor makes, in order; the control or null after
// the error.
Control* find(const char* name, tva_control_type_t want) {
  const imsg_catalog_t* cat = _tva_mmake_msg_table_adr();
  if (!g_initialized) {
    MF_MSG(IMSG_ERROR, kProg, cat, 19);
    return nullptr;
  }
  if (!name || !*name) {
    MF_MSG(IMSG_ERROR, kProg, cat, 20);
    return nullptr;
  }
  for (Control& c : g_table) {
    if (std::strcmp(c.name, name) != 0) continue;
    if (c.type != want) {
      MF_MSG(IMSG_ERROR, kProg, cat, 22, c.name, type_text(c.type), type_text(want));
      return nullptr;
    }
    return &c;
  }
  MF_MSG(IMSG_ERROR, kProg, cat, 21, name);
  return nullptr;
}

}  // namespace

extern "C" {

int tva_controls_init(void) {
  if (g_initialized) {
    MF_MSG(IMSG_ERROR, kProg, _tva_mmake_msg_table_adr(), 16);
    return MF_ST_ERROR;
  }
  g_initialized = true;
  return 0;
}

int tva_controls_term(void) {
  if (!g_initialized) {
    MF_MSG(IMSG_ERROR, kProg, _tva_mmake_msg_table_adr(), 17);
    return MF_ST_ERROR;
  }
  g_initialized = false;
  return 0;
}

int tva_get_boolean_control_value(const char* control_name) {
  Control* c = find(control_name, TVA_CONTROL_TYPE_BOOLEAN);
  return c ? (c->boolean != 0) : -1;
}

int tva_set_boolean_control_value(const char* control_name, int32_t control_value) {
  Control* c = find(control_name, TVA_CONTROL_TYPE_BOOLEAN);
  if (!c) return -1;
  c->boolean = control_value != 0;
  return 1;
}

int tva_is_pathlist_control_empty(const char* control_name) {
  Control* c = find(control_name, TVA_CONTROL_TYPE_PATHLIST);
  if (!c) return -1;
  return !c->wildcard && c->paths.empty();
}

int tva_is_pathlist_control_wildcard(const char* control_name) {
  Control* c = find(control_name, TVA_CONTROL_TYPE_PATHLIST);
  return c ? c->wildcard : -1;
}

int tva_set_pathlist_control_wildcard(const char* control_name) {
  Control* c = find(control_name, TVA_CONTROL_TYPE_PATHLIST);
  if (!c) return -1;
  c->paths.clear();
  c->wildcard = true;
  return 1;
}

int tva_append_pathlist_control(const char* control_name, const char* value) {
  Control* c = find(control_name, TVA_CONTROL_TYPE_PATHLIST);
  if (!c) return -1;
  if (!value || !*value) {
    MF_MSG(IMSG_ERROR, kProg, _tva_mmake_msg_table_adr(), 23, c->name);
    return -1;
  }
  if (c->wildcard) return 1;
  if (std::strcmp(value, "%") == 0) c->paths.clear();
  c->paths.push_back(value);
  return 1;
}

intptr_t tva_next_pathlist_control_value(const char* control_name, intptr_t cursor,
                                         const char** value_p) {
  Control* c = find(control_name, TVA_CONTROL_TYPE_PATHLIST);
  if (!c) return 0;
  if (!value_p) {
    MF_MSG(IMSG_ERROR, kProg, _tva_mmake_msg_table_adr(), 24, c->name);
    return 0;
  }
  // The cursor is the 1-based position of the entry last given.
  if (c->wildcard || cursor < 0 || static_cast<size_t>(cursor) >= c->paths.size()) return 0;
  *value_p = c->paths[static_cast<size_t>(cursor)].c_str();
  return cursor + 1;
}

void tva_print_controls(void) {
  if (!g_initialized) {
    MF_MSG(IMSG_ERROR, kProg, _tva_mmake_msg_table_adr(), 19);
    return;
  }
  for (const Control& c : g_table) {
    std::printf("%s\n  \"%s\"\n", c.name, c.description);
    if (!c.writable) std::printf("  (read-only)\n");
    std::string v;
    switch (c.type) {
      case TVA_CONTROL_TYPE_NONE:
        continue;
      case TVA_CONTROL_TYPE_BOOLEAN:
        v = c.boolean == 1 ? "True" : "False";
        break;
      case TVA_CONTROL_TYPE_PATHLIST:
        if (c.wildcard) {
          v = "<wildcard>";
        } else if (c.paths.empty()) {
          v = "<empty>";
        } else {
          for (size_t i = 0; i < c.paths.size(); ++i) v += (i ? ", " : "") + c.paths[i];
        }
        break;
      default:
        v = "???";
        break;
    }
    std::printf("  [%s: %s]\n", type_text(c.type), v.c_str());
  }
  std::fflush(stdout);
}

}  // extern "C"
