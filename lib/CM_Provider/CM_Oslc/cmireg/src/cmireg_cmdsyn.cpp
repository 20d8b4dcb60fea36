// cmireg_cmdsyn.cpp - the registration tool's command tables and option
// parsers (the shared pattern of tool/tool_parse.h, failure status 10001).

#include <cstring>

#include "cmireg.h"

namespace {

enum {
  OPT_OV = 1,
  OPT_FRW,
  OPT_JIRA,
  OPT_NAME,
  OPT_USERDB,
  OPT_DBSET,
  OPT_USER,
  OPT_PASSWORD,
  OPT_ALL
};

const clp_flag_entry_t kAddOptions[] = {{"-ov", OPT_OV, 0},
                                        {"-frw", OPT_FRW, 0},
                                        {"-jira", OPT_JIRA, 0},
                                        {"-name", OPT_NAME, 0},
                                        {"-userdb", OPT_USERDB, 0},
                                        {"-dbset", OPT_DBSET, 0},
                                        {"-user[name]", OPT_USER, 0},
                                        {"-pass[word]", OPT_PASSWORD, 0},
                                        {nullptr, -1, 0}};

const clp_flag_entry_t kRemoveOptions[] = {{"-ov", OPT_OV, 0},
                                           {"-frw", OPT_FRW, 0},
                                           {"-jira", OPT_JIRA, 0},
                                           {CLP_EXCL_START, CLP_EXCL_START_VALUE, 0},
                                           {"-name", OPT_NAME, 0},
                                           {"-all", OPT_ALL, 0},
                                           {CLP_EXCL_END, CLP_EXCL_END_VALUE, 0},
                                           {"-userdb", OPT_USERDB, 0},
                                           {"-dbset", OPT_DBSET, 0},
                                           {nullptr, -1, 0}};

const clp_flag_entry_t kListOptions[] = {
    {"-ov", OPT_OV, 0},     {"-frw", OPT_FRW, 0},       {"-jira", OPT_JIRA, 0},
    {"-name", OPT_NAME, 0}, {"-userdb", OPT_USERDB, 0}, {"-dbset", OPT_DBSET, 0},
    {nullptr, -1, 0}};

const imsg_catalog_t* cat() {
  return _cmireg_CM_Oslc_msg_table_adr();
}

// A value a key can hold: "." and ".." would name a folder of the store
// rather than an entry, so they count as missing.
bool given(const char* v) {
  return v && *v && std::strcmp(v, ".") != 0 && std::strcmp(v, "..") != 0;
}

bool absent(const char* v) {
  return !v || !*v;
}

int kinds(int32_t ov, int32_t frw, int32_t jira) {
  return (ov ? 1 : 0) + (frw ? 1 : 0) + (jira ? 1 : 0);
}

template <class Args>
Args* new_record(tool_parser& p, stg_area_t area) {
  void* block = stg_alloc(area, sizeof(Args));
  if (!block) return nullptr;
  p.init_record(block, sizeof(Args), CMIREG_REVISION);
  return static_cast<Args*>(block);
}

// Options of add and replace, the same rows.
template <class Args>
int read_add_options(tool_parser& p, Args* a, int32_t* password_given) {
  const tool_option_t rows[] = {{OPT_OV, &a->ov, nullptr, -1},
                                {OPT_FRW, &a->frw, nullptr, -1},
                                {OPT_JIRA, &a->jira, nullptr, -1},
                                {OPT_NAME, nullptr, &a->name, CMIREG_MSG_NEED_NAME},
                                {OPT_USERDB, nullptr, &a->database, CMIREG_MSG_NEED_DATABASE},
                                {OPT_DBSET, nullptr, &a->dbset, CMIREG_MSG_NEED_DBSET},
                                {OPT_USER, nullptr, &a->user, CMIREG_MSG_NEED_USER},
                                {OPT_PASSWORD, nullptr, &a->password, CMIREG_MSG_NEED_PASSWORD}};
  int rc = p.options(kAddOptions, rows, sizeof rows / sizeof rows[0]);
  if (password_given && a->password) *password_given = 1;
  return rc;
}

}  // namespace

extern "C" {

int cmi_register_cmdsyn_add(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  tool_parser p(hdl, area, cat(), CMIREG_USAGE_ADD, CMIREG_ST_FAILED);
  if (p.help(help)) return 0;
  auto* a = new_record<cmi_register_add_args_t>(p, area);
  if (!a) return CMIREG_ST_FAILED;
  int rc = read_add_options(p, a, nullptr);
  if (rc >= 0) return rc;
  bool ok = kinds(a->ov, a->frw, a->jira) == 1 && given(a->name) && !absent(a->user);
  if (a->ov) ok = ok && given(a->database) && given(a->dbset);
  if (!ok || p.bad()) return p.fail();
  return cmi_register_add(a);
}

int cmi_register_cmdsyn_replace(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  tool_parser p(hdl, area, cat(), CMIREG_USAGE_REPLACE, CMIREG_ST_FAILED);
  if (p.help(help)) return 0;
  auto* a = new_record<cmi_register_replace_args_t>(p, area);
  if (!a) return CMIREG_ST_FAILED;
  int rc = read_add_options(p, a, &a->password_given);
  if (rc >= 0) return rc;
  bool ok = kinds(a->ov, a->frw, a->jira) == 1 && given(a->name);
  if (a->ov) ok = ok && given(a->database) && given(a->dbset);
  if (!ok || p.bad()) return p.fail();
  return cmi_register_replace(a);
}

int cmi_register_cmdsyn_remove(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  tool_parser p(hdl, area, cat(), CMIREG_USAGE_REMOVE, CMIREG_ST_FAILED);
  if (p.help(help)) return 0;
  auto* a = new_record<cmi_register_remove_args_t>(p, area);
  if (!a) return CMIREG_ST_FAILED;
  const tool_option_t rows[] = {{OPT_OV, &a->ov, nullptr, -1},
                                {OPT_FRW, &a->frw, nullptr, -1},
                                {OPT_JIRA, &a->jira, nullptr, -1},
                                {OPT_ALL, &a->all, nullptr, -1},
                                {OPT_NAME, nullptr, &a->name, CMIREG_MSG_NEED_NAME},
                                {OPT_USERDB, nullptr, &a->database, CMIREG_MSG_NEED_DATABASE},
                                {OPT_DBSET, nullptr, &a->dbset, CMIREG_MSG_NEED_DBSET}};
  int rc = p.options(kRemoveOptions, rows, sizeof rows / sizeof rows[0]);
  if (rc >= 0) return rc;
  int n = kinds(a->ov, a->frw, a->jira);
  bool ok;
  if (n == 0) {
    ok = a->all != 0;
  } else if (n == 1) {
    ok = a->all != 0 || (given(a->name) && (!a->ov || (given(a->database) && given(a->dbset))));
  } else {
    ok = absent(a->name) && absent(a->database) && absent(a->dbset);
  }
  if (!ok || p.bad()) return p.fail();
  return cmi_register_remove(a);
}

int cmi_register_cmdsyn_list(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  tool_parser p(hdl, area, cat(), CMIREG_USAGE_LIST, CMIREG_ST_FAILED);
  if (p.help(help)) return 0;
  auto* a = new_record<cmi_register_list_args_t>(p, area);
  if (!a) return CMIREG_ST_FAILED;
  const tool_option_t rows[] = {{OPT_OV, &a->ov, nullptr, -1},
                                {OPT_FRW, &a->frw, nullptr, -1},
                                {OPT_JIRA, &a->jira, nullptr, -1},
                                {OPT_NAME, nullptr, &a->name, CMIREG_MSG_NEED_NAME},
                                {OPT_USERDB, nullptr, &a->database, CMIREG_MSG_NEED_DATABASE},
                                {OPT_DBSET, nullptr, &a->dbset, CMIREG_MSG_NEED_DBSET}};
  int rc = p.options(kListOptions, rows, sizeof rows / sizeof rows[0]);
  if (rc >= 0) return rc;
  rc = p.no_more();
  if (rc >= 0) return rc;
  bool ok = true;
  if (kinds(a->ov, a->frw, a->jira) >= 2)
    ok = absent(a->name) && absent(a->database) && absent(a->dbset);
  // A named lookup of "." or ".." could only read a folder.
  for (const char* v : {a->name, a->database, a->dbset})
    if (!absent(v) && !given(v)) ok = false;
  if (!ok || p.bad()) return p.fail();
  return cmi_register_list(a);
}

int cmi_register_cmdsyn_quit(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return tool_quit(hdl, area, help, cat(), CMIREG_USAGE_QUIT, CMIREG_ST_FAILED);
}

namespace {

const cmdsyn_flag_entry_t kNames[] = {{"help", 0, 0},
                                      {"add", 1, 0},
                                      {"remove", 2, 0},
                                      {"replace", 3, 0},
                                      {"list", 4, 0},
                                      {"quit", 5, 0},
                                      {"exit", 5, CMDSYN_ROW_ALIAS},
                                      {nullptr, -1, 0}};

}  // namespace

const cmdsyn_proc_entry_t cmi_register_cmdsyn_proc_table[6] = {
    {cmi_register_cmdsyn_help, 3},   {cmi_register_cmdsyn_add, 3},
    {cmi_register_cmdsyn_remove, 3}, {cmi_register_cmdsyn_replace, 3},
    {cmi_register_cmdsyn_list, 3},   {cmi_register_cmdsyn_quit, 3}};

const cmdsyn_flag_entry_t* cmi_register_cmdsyn_get_cmdflags(void) {
  return kNames;
}

int cmi_register_cmdsyn_help(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return cmdsyn_help_dispatch(hdl, area, help, kNames, cmi_register_cmdsyn_proc_table);
}

int cmi_register_cmdsyn_exec(char* line, stg_area_t area) {
  return cmdsyn_exec_dispatch(line, area, kNames, cmi_register_cmdsyn_proc_table);
}

int cmi_register_cmdsyn_execv(int argc, char** argv, stg_area_t area) {
  return cmdsyn_execv_dispatch(argc, argv, area, kNames, cmi_register_cmdsyn_proc_table);
}

}  // extern "C"
