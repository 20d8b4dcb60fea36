// pxmreg_cmdsyn.cpp - the connection tool's command tables and option
// parsers (the shared pattern of tool/tool_parse.h, failure status 1001).

#include <cstdlib>

#include "pxmreg.h"

namespace {

enum {
  OPT_GUI = 1,
  OPT_DATABASE,
  OPT_CONNECTION,
  OPT_URL,
  OPT_PROXY_USER,
  OPT_PROXY_PASSWORD,
  OPT_PROXY_SERVER,
  OPT_USER,
  OPT_PASSWORD,
  OPT_ALL
};

const clp_flag_entry_t kAddOptions[] = {{"-gui", OPT_GUI, 0},
                                        {"-data[base]", OPT_DATABASE, 0},
                                        {"-con[nection]", OPT_CONNECTION, 0},
                                        {"-url", OPT_URL, 0},
                                        {"-puser[name]", OPT_PROXY_USER, 0},
                                        {"-ppass[word]", OPT_PROXY_PASSWORD, 0},
                                        {"-pserver", OPT_PROXY_SERVER, 0},
                                        {"-user[name]", OPT_USER, 0},
                                        {"-pass[word]", OPT_PASSWORD, 0},
                                        {nullptr, -1, 0}};

const clp_flag_entry_t kRemoveOptions[] = {{CLP_EXCL_START, CLP_EXCL_START_VALUE, 0},
                                           {"-data[base]", OPT_DATABASE, 0},
                                           {"-all", OPT_ALL, 0},
                                           {CLP_EXCL_END, CLP_EXCL_END_VALUE, 0},
                                           {nullptr, -1, 0}};

const clp_flag_entry_t kReplaceOptions[] = {{"-data[base]", OPT_DATABASE, 0},
                                            {"-url", OPT_URL, 0},
                                            {"-puser[name]", OPT_PROXY_USER, 0},
                                            {"-ppass[word]", OPT_PROXY_PASSWORD, 0},
                                            {"-pserver", OPT_PROXY_SERVER, 0},
                                            {"-con[nection]", OPT_CONNECTION, 0},
                                            {"-user[name]", OPT_USER, 0},
                                            {"-pass[word]", OPT_PASSWORD, 0},
                                            {nullptr, -1, 0}};

const clp_flag_entry_t kListOptions[] = {{"-data[base]", OPT_DATABASE, 0}, {nullptr, -1, 0}};

const imsg_catalog_t* cat() {
  return _pxmreg_cmdsyn_nimbo_msg_table_adr();
}

bool given(const char* v) {
  return v && *v;
}

template <class Args>
Args* new_record(tool_parser& p, stg_area_t area) {
  void* block = stg_alloc(area, sizeof(Args));
  if (!block) return nullptr;
  p.init_record(block, sizeof(Args), PXMREG_REVISION);
  return static_cast<Args*>(block);
}

}  // namespace

extern "C" {

int pxmreg_cmdsyn_add(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  tool_parser p(hdl, area, cat(), PXMREG_USAGE_ADD, PXMREG_ST_FAILED);
  if (p.help(help)) return 0;
  auto* a = new_record<pxmreg_add_args_t>(p, area);
  if (!a) return PXMREG_ST_FAILED;
  // A missing URL or proxy value leaves the option unset, without a message.
  const tool_option_t rows[] = {
      {OPT_GUI, &a->gui, nullptr, -1},
      {OPT_DATABASE, nullptr, &a->database, PXMREG_MSG_NEED_DATABASE},
      {OPT_CONNECTION, nullptr, &a->connection, PXMREG_MSG_NEED_CONNECTION},
      {OPT_URL, nullptr, &a->url, -1},
      {OPT_PROXY_USER, nullptr, &a->proxy_user, -1},
      {OPT_PROXY_PASSWORD, nullptr, &a->proxy_password, -1},
      {OPT_PROXY_SERVER, nullptr, &a->proxy_server, -1},
      {OPT_USER, nullptr, &a->user, PXMREG_MSG_NEED_USER},
      {OPT_PASSWORD, nullptr, &a->password, PXMREG_MSG_NEED_PASSWORD}};
  int rc = p.options(kAddOptions, rows, sizeof rows / sizeof rows[0]);
  if (rc >= 0) return rc;
  bool ok = given(a->database) && given(a->connection);
  if (!a->user)
    ok = ok && a->gui && !a->password;
  else
    ok = ok && !a->gui;
  if (!a->url) ok = ok && !a->proxy_server && !a->proxy_user && !a->proxy_password;
  if (a->proxy_user) ok = ok && a->proxy_server;
  if (a->proxy_password) ok = ok && a->proxy_user;
  if (!a->url) ok = ok && std::getenv("TVANE_ENABLE_NIMBO") != nullptr;
  if (!ok || p.bad()) return p.fail();
  return pxmreg_add(a);
}

int pxmreg_cmdsyn_remove(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  tool_parser p(hdl, area, cat(), PXMREG_USAGE_REMOVE, PXMREG_ST_FAILED);
  if (p.help(help)) return 0;
  auto* a = new_record<pxmreg_remove_args_t>(p, area);
  if (!a) return PXMREG_ST_FAILED;
  const tool_option_t rows[] = {{OPT_DATABASE, nullptr, &a->database, PXMREG_MSG_NEED_DATABASE},
                                {OPT_ALL, &a->all, nullptr, -1}};
  int rc = p.options(kRemoveOptions, rows, sizeof rows / sizeof rows[0]);
  if (rc >= 0) return rc;
  rc = p.check();
  if (rc >= 0) return rc;
  return pxmreg_remove(a);
}

int pxmreg_cmdsyn_replace(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  tool_parser p(hdl, area, cat(), PXMREG_USAGE_REPLACE, PXMREG_ST_FAILED);
  if (p.help(help)) return 0;
  auto* a = new_record<pxmreg_replace_args_t>(p, area);
  if (!a) return PXMREG_ST_FAILED;
  const tool_option_t rows[] = {
      {OPT_DATABASE, nullptr, &a->database, PXMREG_MSG_NEED_DATABASE},
      {OPT_URL, nullptr, &a->url, PXMREG_MSG_NEED_URL},
      {OPT_PROXY_USER, nullptr, &a->proxy_user, PXMREG_MSG_NEED_PROXY_USER},
      {OPT_PROXY_PASSWORD, nullptr, &a->proxy_password, PXMREG_MSG_NEED_PROXY_PASSWORD},
      {OPT_PROXY_SERVER, nullptr, &a->proxy_server, PXMREG_MSG_NEED_PROXY_SERVER},
      {OPT_CONNECTION, nullptr, &a->connection, PXMREG_MSG_NEED_CONNECTION},
      {OPT_USER, nullptr, &a->user, PXMREG_MSG_NEED_USER},
      {OPT_PASSWORD, nullptr, &a->password, PXMREG_MSG_NEED_PASSWORD}};
  int rc = p.options(kReplaceOptions, rows, sizeof rows / sizeof rows[0]);
  if (rc >= 0) return rc;
  // An empty password is a password: it replaces the stored one.
  if (a->password) a->password_given = 1;
  if (!given(a->database) || p.bad()) return p.fail();
  return pxmreg_replace(a);
}

int pxmreg_cmdsyn_list(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  tool_parser p(hdl, area, cat(), PXMREG_USAGE_LIST, PXMREG_ST_FAILED);
  if (p.help(help)) return 0;
  auto* a = new_record<pxmreg_list_args_t>(p, area);
  if (!a) return PXMREG_ST_FAILED;
  const tool_option_t rows[] = {{OPT_DATABASE, nullptr, &a->database, PXMREG_MSG_NEED_DATABASE}};
  int rc = p.options(kListOptions, rows, sizeof rows / sizeof rows[0]);
  if (rc >= 0) return rc;
  rc = p.no_more();
  if (rc >= 0) return rc;
  rc = p.check();
  if (rc >= 0) return rc;
  return pxmreg_list(a);
}

int pxmreg_cmdsyn_quit(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return tool_quit(hdl, area, help, cat(), PXMREG_USAGE_QUIT, PXMREG_ST_FAILED);
}

namespace {

const cmdsyn_flag_entry_t kNames[] = {{"help", 0, 0},
                                      {"add", 1, 0},
                                      {"remove", 2, 0},
                                      {"replace", 3, 0},
                                      {"list", 5, 0},
                                      {"quit", 4, 0},
                                      {"exit", 4, CMDSYN_ROW_ALIAS},
                                      {nullptr, -1, 0}};

}  // namespace

const cmdsyn_proc_entry_t pxmreg_cmdsyn_proc_table[6] = {
    {pxmreg_cmdsyn_help, 3},    {pxmreg_cmdsyn_add, 3},  {pxmreg_cmdsyn_remove, 3},
    {pxmreg_cmdsyn_replace, 3}, {pxmreg_cmdsyn_quit, 3}, {pxmreg_cmdsyn_list, 3}};

const cmdsyn_flag_entry_t* pxmreg_cmdsyn_get_cmdflags(void) {
  return kNames;
}

int pxmreg_cmdsyn_help(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return cmdsyn_help_dispatch(hdl, area, help, kNames, pxmreg_cmdsyn_proc_table);
}

int pxmreg_cmdsyn_exec(char* line, stg_area_t area) {
  return cmdsyn_exec_dispatch(line, area, kNames, pxmreg_cmdsyn_proc_table);
}

int pxmreg_cmdsyn_execv(int argc, char** argv, stg_area_t area) {
  return cmdsyn_execv_dispatch(argc, argv, area, kNames, pxmreg_cmdsyn_proc_table);
}

}  // extern "C"
