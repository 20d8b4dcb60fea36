// nimbotool.h - the hook-side command tool: the commands the tracking
// product's record hooks run on activities and projects (named by object
// selectors), its tables, argument records and catalogs.
//
// Statuses: 0; 1001 a syntax error or a failure after its message; the
// method model's and the repository library's statuses otherwise.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "cmd/cmdsyn.h"
#include "ks/imsg.h"
#include "sum/sum_string.h"
#include "tool/tool_parse.h"

class SUM_NamedObject;
class SUM_Project;
class SUM_Stream;
class SUM_View;
class SUM_VersionList;
class CNimbo_AdSession;

enum {
  NIMBOTOOL_ST_FAILED = 1001,
  NIMBOTOOL_REVISION = 1  // revision word of every argument record
};

// ---- argument records ----

struct nimbotool_headline_args_t {  // ModifyActivityHeadline, ModifyProjectName
  tool_args_head_t head;
  const char* headline;
  const char* oid;
};

struct nimbotool_change_set_args_t {  // GetChangeSet
  tool_args_head_t head;
  const char* view;
  const char* oid;
};

struct nimbotool_object_args_t {  // the single-object commands
  tool_args_head_t head;
  const char* oid;
};

struct nimbotool_work_on_args_t {
  tool_args_head_t head;
  const char* dbset;
  const char* database;
  const char* record_type;
  const char* display_name;
};

// ---- tables and parsers ----

extern "C" {
const cmdsyn_flag_entry_t* nimbotool_cmdsyn_get_cmdflags(void);
extern const cmdsyn_proc_entry_t nimbotool_cmdsyn_proc_table[11];
int nimbotool_cmdsyn_exec(char* line, stg_area_t area);
int nimbotool_cmdsyn_execv(int argc, char** argv, stg_area_t area);

int nimbotool_cmdsyn_quit(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int nimbotool_cmdsyn_help(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int nimbotool_cmdsyn_ModifyActivityHeadline(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int nimbotool_cmdsyn_GetChangeSet(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int nimbotool_cmdsyn_ShowActivityProperties(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int nimbotool_cmdsyn_WorkOn(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int nimbotool_cmdsyn_ModifyProjectName(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int nimbotool_cmdsyn_DeleteActivity(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int nimbotool_cmdsyn_DeleteProject(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int nimbotool_cmdsyn_CheckPermission(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int nimbotool_cmdsyn_UnsetActivityFromViews(clp_hdl_t* hdl, stg_area_t area, unsigned help);
}

// ---- commands ----

int nimbotool_ModifyActivityHeadline(const nimbotool_headline_args_t* args);
int nimbotool_ModifyProjectName(const nimbotool_headline_args_t* args);
int nimbotool_GetChangeSet(const nimbotool_change_set_args_t* args);
int nimbotool_ShowActivityProperties(const nimbotool_object_args_t* args);
int nimbotool_DeleteActivity(const nimbotool_object_args_t* args);
int nimbotool_DeleteProject(const nimbotool_object_args_t* args);
int nimbotool_CheckPermission(const nimbotool_object_args_t* args);
int nimbotool_UnsetActivityFromViews(const nimbotool_object_args_t* args);
int nimbotool_WorkOn(const nimbotool_work_on_args_t* args);

// Binds the named-object part of an activity or project value to the
// object a selector names (its kind is not checked).
int nimbotool_resolve_object(const SUM_String& selector, SUM_NamedObject& out);
// The view to work in: NIMBO_DEBUG_VIEW, else the view-selection program's
// choice.  0 with a non-empty tag, else 1001 (after message 2 of
// "nimbo_hooksvr" when the program chose none).
int Pvt_GetSelectedView(const CNimbo_AdSession& session, const SUM_Project& project,
                        const SUM_Stream& stream, const SUM_View& view, SUM_String& tag);
// The view tag in the view-selection program's answer: its first word
// among the first 1023 bytes (up to a NUL), or "" for none.
std::string nimbotool_view_tag_from_answer(const char* text, size_t len);
void nimbotool_print_change_set(const SUM_VersionList& versions, const SUM_View& view);

// ---- catalogs (library "OVWJ_OVEC_nimbo") ----

const imsg_catalog_t* _nimbotool_cmdsyn_OVWJ_OVEC_msg_table_adr(void);
const imsg_catalog_t* _nimbo_hooksvr_unix_OVWJ_OVEC_msg_table_adr(void);

enum {  // "NIMBOTOOL_cmdsyn"
  NIMBOTOOL_USAGE_HEADLINE = 0,
  NIMBOTOOL_USAGE_CHANGE_SET = 1,
  NIMBOTOOL_USAGE_SHOW = 2,
  NIMBOTOOL_USAGE_WORK_ON = 3,
  NIMBOTOOL_USAGE_PROJECT_NAME = 4,
  NIMBOTOOL_USAGE_DELETE_ACTIVITY = 5,
  NIMBOTOOL_USAGE_DELETE_PROJECT = 6,
  NIMBOTOOL_USAGE_CHECK_PERMISSION = 7,
  NIMBOTOOL_USAGE_UNSET = 8,
  NIMBOTOOL_USAGE_QUIT = 10,
  NIMBOTOOL_MSG_NEED_HEADLINE = 11,
  NIMBOTOOL_MSG_NEED_DATABASE = 13,
  NIMBOTOOL_MSG_NEED_ENTITYDEF = 14,
  NIMBOTOOL_MSG_NEED_ENTITYID = 15,
  NIMBOTOOL_MSG_NEED_OID = 16,
  NIMBOTOOL_MSG_BAD_OID = 17,
  NIMBOTOOL_MSG_NO_VIEW = 18,
  NIMBOTOOL_MSG_VERSION_UNKNOWN = 19,
  NIMBOTOOL_MSG_LINE = 20,
  NIMBOTOOL_MSG_COUNT = 21
};
enum {  // "nimbo_hooksvr"
  NIMBO_HOOKSVR_MSG_RUN_FAILED = 0,
  NIMBO_HOOKSVR_MSG_NO_TEMP = 1,
  NIMBO_HOOKSVR_MSG_NO_VIEW = 2
};
