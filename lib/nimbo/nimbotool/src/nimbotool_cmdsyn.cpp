// nimbotool_cmdsyn.cpp - the hook-side tool's command tables and option
// parsers (the shared pattern of tool/tool_parse.h, failure status 1001).

#include "nimbotool.h"

namespace {

enum { OPT_HEADLINE = 1, OPT_OID, OPT_VIEW, OPT_DBSET, OPT_DB, OPT_ENTITYDEF, OPT_ENTITYID };

const clp_flag_entry_t kHeadlineOptions[] = {
    {"-headline", OPT_HEADLINE, 0}, {"-oid", OPT_OID, 0}, {nullptr, -1, 0}};
const clp_flag_entry_t kChangeSetOptions[] = {
    {"-view", OPT_VIEW, 0}, {"-oid", OPT_OID, 0}, {nullptr, -1, 0}};
const clp_flag_entry_t kObjectOptions[] = {{"-oid", OPT_OID, 0}, {nullptr, -1, 0}};
const clp_flag_entry_t kWorkOnOptions[] = {{"-dbset", OPT_DBSET, 0},
                                           {"-db", OPT_DB, 0},
                                           {"-entitydef", OPT_ENTITYDEF, 0},
                                           {"-entityid", OPT_ENTITYID, 0},
                                           {nullptr, -1, 0}};

const imsg_catalog_t* cat() {
  return _nimbotool_cmdsyn_OVWJ_OVEC_msg_table_adr();
}

bool given(const char* v) {
  return v && *v;
}

template <class Args>
Args* new_record(tool_parser& p, stg_area_t area) {
  void* block = stg_alloc(area, sizeof(Args));
  if (!block) return nullptr;
  p.init_record(block, sizeof(Args), NIMBOTOOL_REVISION);
  return static_cast<Args*>(block);
}

int headline_command(clp_hdl_t* hdl, stg_area_t area, unsigned help, int usage,
                     int (*command)(const nimbotool_headline_args_t*)) {
  tool_parser p(hdl, area, cat(), usage, NIMBOTOOL_ST_FAILED);
  if (p.help(help)) return 0;
  auto* a = new_record<nimbotool_headline_args_t>(p, area);
  if (!a) return NIMBOTOOL_ST_FAILED;
  const tool_option_t rows[] = {{OPT_HEADLINE, nullptr, &a->headline, NIMBOTOOL_MSG_NEED_HEADLINE},
                                {OPT_OID, nullptr, &a->oid, NIMBOTOOL_MSG_NEED_OID}};
  int rc = p.options(kHeadlineOptions, rows, sizeof rows / sizeof rows[0]);
  if (rc >= 0) return rc;
  if (!a->headline || !given(a->oid) || p.bad()) return p.fail();
  return command(a);
}

int object_command(clp_hdl_t* hdl, stg_area_t area, unsigned help, int usage,
                   int (*command)(const nimbotool_object_args_t*)) {
  tool_parser p(hdl, area, cat(), usage, NIMBOTOOL_ST_FAILED);
  if (p.help(help)) return 0;
  auto* a = new_record<nimbotool_object_args_t>(p, area);
  if (!a) return NIMBOTOOL_ST_FAILED;
  const tool_option_t rows[] = {{OPT_OID, nullptr, &a->oid, NIMBOTOOL_MSG_NEED_OID}};
  int rc = p.options(kObjectOptions, rows, sizeof rows / sizeof rows[0]);
  if (rc >= 0) return rc;
  if (!given(a->oid) || p.bad()) return p.fail();
  return command(a);
}

}  // namespace

extern "C" {

int nimbotool_cmdsyn_ModifyActivityHeadline(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return headline_command(hdl, area, help, NIMBOTOOL_USAGE_HEADLINE,
                          nimbotool_ModifyActivityHeadline);
}

int nimbotool_cmdsyn_ModifyProjectName(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return headline_command(hdl, area, help, NIMBOTOOL_USAGE_PROJECT_NAME,
                          nimbotool_ModifyProjectName);
}

int nimbotool_cmdsyn_GetChangeSet(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  tool_parser p(hdl, area, cat(), NIMBOTOOL_USAGE_CHANGE_SET, NIMBOTOOL_ST_FAILED);
  if (p.help(help)) return 0;
  auto* a = new_record<nimbotool_change_set_args_t>(p, area);
  if (!a) return NIMBOTOOL_ST_FAILED;
  // A missing view leaves the option unset, without a message.
  const tool_option_t rows[] = {{OPT_VIEW, nullptr, &a->view, -1},
                                {OPT_OID, nullptr, &a->oid, NIMBOTOOL_MSG_NEED_OID}};
  int rc = p.options(kChangeSetOptions, rows, sizeof rows / sizeof rows[0]);
  if (rc >= 0) return rc;
  if (!given(a->oid) || p.bad()) return p.fail();
  return nimbotool_GetChangeSet(a);
}

int nimbotool_cmdsyn_ShowActivityProperties(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return object_command(hdl, area, help, NIMBOTOOL_USAGE_SHOW, nimbotool_ShowActivityProperties);
}

int nimbotool_cmdsyn_DeleteActivity(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return object_command(hdl, area, help, NIMBOTOOL_USAGE_DELETE_ACTIVITY, nimbotool_DeleteActivity);
}

int nimbotool_cmdsyn_DeleteProject(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return object_command(hdl, area, help, NIMBOTOOL_USAGE_DELETE_PROJECT, nimbotool_DeleteProject);
}

int nimbotool_cmdsyn_CheckPermission(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return object_command(hdl, area, help, NIMBOTOOL_USAGE_CHECK_PERMISSION,
                        nimbotool_CheckPermission);
}

int nimbotool_cmdsyn_UnsetActivityFromViews(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return object_command(hdl, area, help, NIMBOTOOL_USAGE_UNSET, nimbotool_UnsetActivityFromViews);
}

int nimbotool_cmdsyn_WorkOn(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  tool_parser p(hdl, area, cat(), NIMBOTOOL_USAGE_WORK_ON, NIMBOTOOL_ST_FAILED);
  if (p.help(help)) return 0;
  auto* a = new_record<nimbotool_work_on_args_t>(p, area);
  if (!a) return NIMBOTOOL_ST_FAILED;
  const tool_option_t rows[] = {
      {OPT_DBSET, nullptr, &a->dbset, -1},
      {OPT_DB, nullptr, &a->database, NIMBOTOOL_MSG_NEED_DATABASE},
      {OPT_ENTITYDEF, nullptr, &a->record_type, NIMBOTOOL_MSG_NEED_ENTITYDEF},
      {OPT_ENTITYID, nullptr, &a->display_name, NIMBOTOOL_MSG_NEED_ENTITYID}};
  int rc = p.options(kWorkOnOptions, rows, sizeof rows / sizeof rows[0]);
  if (rc >= 0) return rc;
  if (!given(a->database) || !given(a->record_type) || !given(a->display_name) || p.bad())
    return p.fail();
  return nimbotool_WorkOn(a);
}

int nimbotool_cmdsyn_quit(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return tool_quit(hdl, area, help, cat(), NIMBOTOOL_USAGE_QUIT, NIMBOTOOL_ST_FAILED);
}

namespace {

const cmdsyn_flag_entry_t kNames[] = {{"q[uit]", 0, 0},          {"exit", 0, CMDSYN_ROW_ALIAS},
                                      {"nohelp", 1, 0},          {"ModifyActivityHeadline", 2, 0},
                                      {"GetChangeSet", 3, 0},    {"ShowActivityProperties", 4, 0},
                                      {"WorkOn", 5, 0},          {"ModifyProjectName", 6, 0},
                                      {"DeleteActivity", 7, 0},  {"DeleteProject", 8, 0},
                                      {"CheckPermission", 9, 0}, {"UnsetActivityFromViews", 10, 0},
                                      {nullptr, -1, 0}};

}  // namespace

const cmdsyn_proc_entry_t nimbotool_cmdsyn_proc_table[11] = {
    {nimbotool_cmdsyn_quit, 3},
    {nimbotool_cmdsyn_help, 3},
    {nimbotool_cmdsyn_ModifyActivityHeadline, 3},
    {nimbotool_cmdsyn_GetChangeSet, 3},
    {nimbotool_cmdsyn_ShowActivityProperties, 3},
    {nimbotool_cmdsyn_WorkOn, 3},
    {nimbotool_cmdsyn_ModifyProjectName, 3},
    {nimbotool_cmdsyn_DeleteActivity, 3},
    {nimbotool_cmdsyn_DeleteProject, 3},
    {nimbotool_cmdsyn_CheckPermission, 3},
    {nimbotool_cmdsyn_UnsetActivityFromViews, 3}};

const cmdsyn_flag_entry_t* nimbotool_cmdsyn_get_cmdflags(void) {
  return kNames;
}

int nimbotool_cmdsyn_help(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return cmdsyn_help_dispatch(hdl, area, help, kNames, nimbotool_cmdsyn_proc_table);
}

int nimbotool_cmdsyn_exec(char* line, stg_area_t area) {
  return cmdsyn_exec_dispatch(line, area, kNames, nimbotool_cmdsyn_proc_table);
}

int nimbotool_cmdsyn_execv(int argc, char** argv, stg_area_t area) {
  return cmdsyn_execv_dispatch(argc, argv, area, kNames, nimbotool_cmdsyn_proc_table);
}

}  // extern "C"
