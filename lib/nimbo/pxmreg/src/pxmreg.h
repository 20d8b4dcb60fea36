// pxmreg.h - the tracking-product connection registration tool: its
// tables, argument records, commands and catalogs.
//
// A connection of the current user is stored by the access layer's
// CNimbo_OVCredential under HKEY_CURRENT_USER, one key per user database
// (web connections apart from plain ones); the tool checks new connections
// through the tracking-integration core first and, with -gui, hands the
// registration to the product's login dialog "tolvdlg".
//
// Statuses: 0; 1001 a syntax error, a refused check or a failed store;
// the access layer's own statuses otherwise.
#pragma once

#include <stdint.h>

#include "cmd/cmdsyn.h"
#include "ks/imsg.h"
#include "sum/sum_string.h"
#include "tool/tool_parse.h"

enum {
  PXMREG_ST_FAILED = 1001,     // parse failure, a refused check
  PXMREG_ST_NOT_FOUND = 1002,  // the access layer: not registered
  PXMREG_REVISION = 2          // revision word of every argument record
};

// ---- argument records ----

struct pxmreg_add_args_t {
  tool_args_head_t head;
  const char* database;
  const char* connection;
  const char* user;
  const char* password;
  const char* url;
  const char* proxy_user;
  const char* proxy_password;
  const char* proxy_server;
  int32_t gui;
};

struct pxmreg_remove_args_t {
  tool_args_head_t head;
  const char* database;
  int32_t all;
};

struct pxmreg_replace_args_t {
  tool_args_head_t head;
  int32_t password_given;
  const char* database;
  const char* connection;
  const char* user;
  const char* password;
  const char* url;
  const char* proxy_user;
  const char* proxy_password;
  const char* proxy_server;
};

struct pxmreg_list_args_t {
  tool_args_head_t head;
  const char* database;
};

// ---- tables and parsers ----

extern "C" {
const cmdsyn_flag_entry_t* pxmreg_cmdsyn_get_cmdflags(void);
extern const cmdsyn_proc_entry_t pxmreg_cmdsyn_proc_table[6];
int pxmreg_cmdsyn_exec(char* line, stg_area_t area);
int pxmreg_cmdsyn_execv(int argc, char** argv, stg_area_t area);

int pxmreg_cmdsyn_help(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int pxmreg_cmdsyn_add(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int pxmreg_cmdsyn_remove(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int pxmreg_cmdsyn_replace(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int pxmreg_cmdsyn_list(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int pxmreg_cmdsyn_quit(clp_hdl_t* hdl, stg_area_t area, unsigned help);
}

// ---- commands ----

int pxmreg_add(const pxmreg_add_args_t* args);
int pxmreg_list(const pxmreg_list_args_t* args);
int pxmreg_remove(const pxmreg_remove_args_t* args);
int pxmreg_replace(const pxmreg_replace_args_t* args);
// Runs the login dialog for a database, a connection and a web URL (may be
// empty); 1001 when the dialog's result is non-zero.
int pxmreg_pvt_invoke_login_gui(const SUM_String& database, const SUM_String& connection,
                                const SUM_String& url);

// The program's hooks around the loop (pxmreg_main.cpp and the tests).
int pxmreg_global_init(void);
void pxmreg_global_cleanup(void);
long pxmreg_com_init(void);
void pxmreg_com_uninit(void);

// ---- catalogs (library "nimbocmd_nimbo") ----

const imsg_catalog_t* _pxmreg_cmdsyn_nimbo_msg_table_adr(void);
const imsg_catalog_t* _pxmreg_add_nimbo_msg_table_adr(void);
const imsg_catalog_t* _pxmreg_replace_nimbo_msg_table_adr(void);
const imsg_catalog_t* _pxmreg_remove_nimbo_msg_table_adr(void);
const imsg_catalog_t* _pxmreg_list_nimbo_msg_table_adr(void);

enum {  // "pxmreg_cmdsyn"
  PXMREG_USAGE_ADD = 1,
  PXMREG_USAGE_REMOVE = 2,
  PXMREG_USAGE_REPLACE = 3,
  PXMREG_MSG_NEED_DATABASE = 4,
  PXMREG_MSG_NEED_CONNECTION = 5,
  PXMREG_MSG_NEED_USER = 6,
  PXMREG_MSG_NEED_PASSWORD = 7,
  PXMREG_USAGE_QUIT = 8,
  PXMREG_USAGE_LIST = 9,
  PXMREG_MSG_NEED_URL = 10,
  PXMREG_MSG_NEED_PROXY_USER = 11,
  PXMREG_MSG_NEED_PROXY_PASSWORD = 12,
  PXMREG_MSG_NEED_PROXY_SERVER = 13
};
enum {  // "pxmreg_add"
  PXMREG_ADD_MSG_CREATE_FAILED = 0,
  PXMREG_ADD_MSG_WEB_INVALID = 4
};
enum {  // "pxmreg_list"
  PXMREG_LIST_MSG_NOT_FOUND = 1,
  PXMREG_LIST_MSG_PLAIN = 3,
  PXMREG_LIST_MSG_WEB = 5,
  PXMREG_LIST_MSG_PROXY_USER = 6,
  PXMREG_LIST_MSG_PROXY_SERVER = 7
};
enum {  // "pxmreg_remove"
  PXMREG_REMOVE_MSG_NONE = 0,
  PXMREG_REMOVE_MSG_NOT_FOUND = 1
};
enum {  // "pxmreg_replace"
  PXMREG_REPLACE_MSG_NO_ENTRY = 0,
  PXMREG_REPLACE_MSG_FAILED = 1,
  PXMREG_REPLACE_MSG_INVALID = 3
};
