// mf_stubs.cpp - temporary stubs of entry points whose modules come later:
// the built-in make functions, the target table's parse driver and the
// lexer support's expansion note.  Each
// answers as its module does when it has nothing to do, and is removed by
// the change that builds the module.

#include "mf_int.h"
#include "mmake/bldr_opts.h"

int mf_building_java_tgts = 0;



#include "mmake/mf_io.h"

// Stub of the BSD expression evaluator: every expression is reported as
// malformed until the BSD dialect's evaluator exists.
int bsdmake_cond_eval_expr(const char *, const char *, int) {
    imsg_print_shared(IMSG_FOLLOWUP, "mf/mf_cond", _mf_cond_mmake_msg_table_adr(), 1);
    mf_parse_error_flag = 1;
    imsg_print_shared(IMSG_ERROR, "mf/mf_parser", _mf_parser_mmake_msg_table_adr(), 0,
                      mf_io_source_file ? mf_io_source_file : "", static_cast<int>(mf_io_source_line));
    return 2;
}
