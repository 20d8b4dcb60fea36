// tool_parse.cpp - the option-parser pattern shared by the tools' parsers.

#include "tool/tool_parse.h"

#include "client_meters/client_meters.h"
#include "cmd/cmdsyn.h"
#include "tbs/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool tool_parser::help(unsigned flags) const {
  if ((flags & 3u) == 0) return false;
  usage(IMSG_OUTPUT);
  return true;
}

void tool_parser::init_record(void* record, size_t size, int32_t revision) const {
  std::memset(record, 0, size);
  auto* head = static_cast<tool_args_head_t*>(record);
  head->revision = revision;
  head->area = area_;
  if (area_ == CMDSYN_HEAP_AREA) {
    std::fputs("*** Only a non-heap AREA may be passed to CMD_INIT_ARGS_PREFIX.\n", stdout);
    std::fflush(stdout);
  }
}

void tool_parser::usage(int kind) const {
  imsg_print(kind, cat_, usage_);
}

int tool_parser::fail() const {
  usage(IMSG_FOLLOWUP);
  return fail_;
}

int tool_parser::options(const clp_flag_entry_t* table, const tool_option_t* rows, size_t count) {
  if (clp_switch_flags(hdl_, table, area_) != 0) return fail_;
  for (;;) {
    int code = 0;
    int answer = clp_get_next_flag_value(hdl_, 0, &code);
    if (answer == CLP_NONE) return -1;
    if (answer != CLP_OK) return fail();
    const tool_option_t* row = nullptr;
    for (size_t i = 0; i < count; ++i)
      if (rows[i].code == code) row = &rows[i];
    if (!row) {
      imsg_print(IMSG_ERROR, _tbs_tbs_msg_table_adr(), TBS_MSG_INT_ERROR_HEAD);
      char name[256];
      if (clp_get_last_flag_name(hdl_, 1, sizeof name, name) != 0) name[0] = '\0';
      imsg_print(IMSG_FOLLOWUP, nullptr, -1, "internal error: Unrecognized option \"%s\"\n", name);
      if (bad_) usage(IMSG_FOLLOWUP);
      return fail_;
    }
    if (row->flag) {
      *row->flag = 1;
      continue;
    }
    char* value = nullptr;
    if (clp_get_next_arg(hdl_, &value) == CLP_OK && value) {
      *row->value = value;
      continue;
    }
    if (row->missing >= 0) {
      imsg_print(IMSG_ERROR, cat_, row->missing);
      bad_ = true;
    }
  }
}

int tool_parser::no_more() const {
  char* word = nullptr;
  if (clp_get_next_arg(hdl_, &word) != CLP_OK || !word) return -1;
  imsg_print(IMSG_ERROR, _tbs_tbs_msg_table_adr(), TBS_MSG_EXTRA_ARG, word);
  return fail();
}

int tool_quit(clp_hdl_t* hdl, stg_area_t area, unsigned help, const imsg_catalog_t* cat, int usage,
              int fail_status) {
  tool_parser p(hdl, area, cat, usage, fail_status);
  if (p.help(help)) return 0;
  int rc = p.no_more();
  if (rc >= 0) return rc;
  client_meters_finish_program();
  std::fflush(nullptr);
  std::exit(0);
}
