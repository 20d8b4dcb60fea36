// cmireg.h - the provider credential registration tool: its tables,
// argument records, commands, keys and catalog.
//
// A credential of kind K and key P is the file
//   $HOME/.Quintor/.Registry/Tolvane/CMI/K/<P, its "\" as folders>
// written by the OSLC framework's stored-credential code; its cookie is
// CookieJar/<P> beside the kinds. Keys:
//   -ov    OVUser    esc(name) "\" esc(utf8(dbset)) "\" esc(utf8(database))
//   -frw   FRWUser   esc(name)
//   -jira  JIRAUser  esc(name)
// esc keeps ASCII letters, digits and "-._~" and writes every other byte
// as %XX, so a "\" inside a name never splits the key.
//
// Statuses: 0; 10001 syntax error or a file that cannot be written or
// removed; 10005 a named entry not stored.
#pragma once

#include <stdint.h>

#include <string>

#include "cmd/cmdsyn.h"
#include "ks/imsg.h"
#include "tool/tool_parse.h"

enum {
  CMIREG_ST_FAILED = 10001,     // parse failure, a write or removal failed
  CMIREG_ST_NOT_FOUND = 10005,  // a named entry is not stored
  CMIREG_REVISION = 2           // revision word of every argument record
};

// ---- argument records (fields in the order of the command's options) ----

struct cmi_register_add_args_t {
  tool_args_head_t head;
  int32_t ov, frw, jira;
  const char* name;
  const char* database;
  const char* dbset;
  const char* user;
  const char* password;
};

struct cmi_register_remove_args_t {
  tool_args_head_t head;
  int32_t ov, frw, jira;
  const char* name;
  const char* dbset;
  const char* database;
  int32_t all;
};

struct cmi_register_replace_args_t {
  tool_args_head_t head;
  int32_t ov, frw, jira;
  int32_t password_given;
  const char* name;
  const char* database;
  const char* dbset;
  const char* user;
  const char* password;
};

struct cmi_register_list_args_t {
  tool_args_head_t head;
  int32_t ov, frw, jira;
  const char* name;
  const char* database;
  const char* dbset;
};

// ---- tables and parsers ----

extern "C" {
const cmdsyn_flag_entry_t* cmi_register_cmdsyn_get_cmdflags(void);
extern const cmdsyn_proc_entry_t cmi_register_cmdsyn_proc_table[6];
int cmi_register_cmdsyn_exec(char* line, stg_area_t area);
int cmi_register_cmdsyn_execv(int argc, char** argv, stg_area_t area);

int cmi_register_cmdsyn_help(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmi_register_cmdsyn_add(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmi_register_cmdsyn_remove(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmi_register_cmdsyn_replace(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmi_register_cmdsyn_list(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmi_register_cmdsyn_quit(clp_hdl_t* hdl, stg_area_t area, unsigned help);
}

// ---- commands ----

int cmi_register_add(const cmi_register_add_args_t* args);
int cmi_register_remove(const cmi_register_remove_args_t* args);
int cmi_register_replace(const cmi_register_replace_args_t* args);
int cmi_register_list(const cmi_register_list_args_t* args);

// ---- keys ----

// The key of an Ostrova entry from a name and UTF-8 dbset and database.
std::string cmi_register_ov_key(const std::string& name, const std::string& dbset,
                                const std::string& database);
// The key of a work-item-server or JIRA entry.
std::string cmi_register_name_key(const std::string& name);
// An Ostrova key's three parts, decoded (dbset and database still UTF-8).
void cmi_register_split_ov_key(const std::string& key, std::string& name, std::string& dbset,
                               std::string& database);
std::string cmi_register_name_from_key(const std::string& key);
std::string cmi_register_url_unescape(const std::string& text);

// Native text to UTF-8 and back; false when a character cannot be converted.
bool cmi_register_to_utf8(const std::string& native, std::string& utf8);
bool cmi_register_from_utf8(const std::string& utf8, std::string& native);

// ---- catalog "cmi_register" (library "CM_Oslc_CM_Provider", facility 3) ----

const imsg_catalog_t* _cmireg_CM_Oslc_msg_table_adr(void);
enum {
  CMIREG_MSG_OV_CREATE_FAILED = 0,
  CMIREG_USAGE_ADD = 2,
  CMIREG_USAGE_REMOVE = 4,
  CMIREG_USAGE_REPLACE = 5,
  CMIREG_MSG_NEED_NAME = 6,
  CMIREG_MSG_NEED_DATABASE = 7,
  CMIREG_MSG_NEED_DBSET = 8,
  CMIREG_MSG_NEED_USER = 9,
  CMIREG_MSG_NEED_PASSWORD = 10,
  CMIREG_USAGE_QUIT = 11,
  CMIREG_USAGE_LIST = 12,
  CMIREG_MSG_OV_NOT_FOUND = 13,
  CMIREG_MSG_OV_READ_ERROR = 14,
  CMIREG_MSG_OV_ENTRY = 16,
  CMIREG_MSG_NONE_REGISTERED = 17,
  CMIREG_MSG_NAME_NOT_REGISTERED = 18,
  CMIREG_MSG_OV_NO_ENTRY = 21,
  CMIREG_MSG_OV_REPLACE_FAILED = 22,
  CMIREG_MSG_OV_CREATED = 24,
  CMIREG_MSG_OV_MODIFIED = 25,
  CMIREG_MSG_FRW_ENTRY = 27,
  CMIREG_MSG_FRW_NOT_FOUND = 28,
  CMIREG_MSG_FRW_READ_ERROR = 29,
  CMIREG_MSG_FRW_CREATED = 30,
  CMIREG_MSG_FRW_NO_ENTRY = 31,
  CMIREG_MSG_FRW_REPLACE_FAILED = 32,
  CMIREG_MSG_FRW_MODIFIED = 33,
  CMIREG_MSG_JIRA_CREATED = 36,
  CMIREG_MSG_JIRA_ENTRY = 37,
  CMIREG_MSG_JIRA_NOT_FOUND = 38,
  CMIREG_MSG_JIRA_READ_ERROR = 39,
  CMIREG_MSG_JIRA_NO_ENTRY = 42,
  CMIREG_MSG_JIRA_REPLACE_FAILED = 43,
  CMIREG_MSG_JIRA_MODIFIED = 44,
  CMIREG_MSG_COUNT = 45
};
