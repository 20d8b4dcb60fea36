/*
 * tool/tool_parse.h - the option-parser pattern of the integration tools.
 *
 * Every parser of cmireg, pxmreg and nimbotool runs the same steps:
 *   1. help flags: print the usage as output and return 0;
 *   2. zero the argument record and set its revision and area (a heap area
 *      is reported on standard output; parsing goes on);
 *   3. install the option table (failure: the parse-failure status, quiet);
 *   4. read the options: a flag sets its field to 1, an option with an
 *      argument takes the next word; a missing argument prints the option's
 *      own message (or leaves the field empty where the tool says so) and
 *      marks the line bad;
 *   5. an option the parsing service refuses: usage, parse-failure status;
 *   6. a code without a row: internal-error lines, parse-failure status;
 *   7. the command's own rules (the caller), then its implementation.
 */
#ifndef TOOL_TOOL_PARSE_H
#define TOOL_TOOL_PARSE_H

#include <stddef.h>
#include <stdint.h>

#include "ks/clp.h"
#include "ks/imsg.h"
#include "ks/stg.h"

/* The first two words of every argument record. */
typedef struct tool_args_head {
  int32_t revision; /* the record's layout: 2 in cmireg and pxmreg, 1 in nimbotool */
  stg_area_t area;  /* the memory area the parser was handed */
} tool_args_head_t;

/* One option a parser reads: a flag (flag set) or an option with an
 * argument (value set).  `missing` is the catalog index of the message a
 * missing argument prints, or -1 to leave the value empty without one. */
typedef struct tool_option {
  int code;
  int* flag;
  const char** value;
  int missing;
} tool_option_t;

class tool_parser {
 public:
  tool_parser(clp_hdl_t* hdl, stg_area_t area, const imsg_catalog_t* cat, int usage,
              int fail_status)
      : hdl_(hdl), area_(area), cat_(cat), usage_(usage), fail_(fail_status) {}

  /* Step 1: true when the help flags asked for the usage (printed). */
  bool help(unsigned flags) const;
  /* Step 2 on a record whose first member is a tool_args_head_t. */
  void init_record(void* record, size_t size, int32_t revision) const;
  /* Steps 3 to 6: -1 when every option was read, else the status the
   * parser returns. */
  int options(const clp_flag_entry_t* table, const tool_option_t* rows, size_t count);
  /* The usage as follow-up and the parse-failure status. */
  int fail() const;
  /* Step 7's common end: fail() when the line was marked bad, else -1. */
  int check() const { return bad_ ? fail() : -1; }
  /* A further word: the extra-argument message, the usage, the failure
   * status; -1 when none is left. */
  int no_more() const;
  /* Prints the usage with the given kind. */
  void usage(int kind) const;
  void mark_bad() { bad_ = true; }
  bool bad() const { return bad_; }
  int fail_status() const { return fail_; }
  clp_hdl_t* hdl() const { return hdl_; }
  stg_area_t area() const { return area_; }

 private:
  clp_hdl_t* hdl_;
  stg_area_t area_;
  const imsg_catalog_t* cat_;
  int usage_;
  int fail_;
  bool bad_ = false;
};

/* The quit command of every tool: with help flags its usage as output and
 * 0; with no argument the metering report and the end of the process
 * (exit 0); with an argument the extra-argument message, the usage as
 * follow-up and the parse-failure status. */
int tool_quit(clp_hdl_t* hdl, stg_area_t area, unsigned help, const imsg_catalog_t* cat, int usage,
              int fail_status);

#endif /* TOOL_TOOL_PARSE_H */
