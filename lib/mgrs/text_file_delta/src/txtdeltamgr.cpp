/*
 * txtdeltamgr.cpp - the type manager of text files.
 *
 * The repository server starts this program once per operation, under the
 * operation's name (the leaf of argv[0] without its extension), with
 * positional arguments.  Each operation runs one function of the text
 * delta library and reports through the exit status:
 *
 *   STATUS  MEANING
 *   103     the new container was written
 *   231     written, and the stored version is identical to its predecessor
 *   102     the version was constructed
 *   0       listing, annotating or dumping done
 *   2       a container or output file to be opened did not exist (no message)
 *   1       failure, its message printed
 *
 * Object identifiers are checked before use (1 to 99 bytes, no white space
 * or control characters); numbers must be well formed.
 */
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include <ks/clp.h>
#include <ks/imsg.h>
#include <tmgr/tmgr_protocol.h>

#include "afd_internal.h"

#ifndef TFD_VERSION
#define TFD_VERSION "0.0.0"
#endif

namespace {

enum {
    TDM_EXIT_FAIL = 1,
    TDM_EXIT_MISSING = 2,
    TDM_EXIT_CONSTRUCTED = 102,
    TDM_EXIT_WRITTEN = 103,
    TDM_EXIT_IDENTICAL = 231
};

/* Operation lookup, argument checks and exit statuses are the protocol
 * module's, shared with the binary type manager. */
using tdm_args = tmgr_args;
using tdm_usage_error = tmgr_usage_error;

void tdm__missing(const char *op)
{
    afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_MISSING_ARG, op);
    afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_USAGE);
}

/* Argument i (from 1), or a usage error when it is missing. */
const char *tdm__arg(const tdm_args &a, int i)
{
    return tmgr_arg(a, i);
}

void tdm__bad(const tdm_args &a, const char *arg)
{
    afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_BAD_ARG, arg, a.op);
    throw tdm_usage_error();
}

const char *tdm__oid(const tdm_args &a, int i)
{
    const char *oid = tdm__arg(a, i);
    if (!afd_cntutl_valid_oid(oid)) {
        afd_cnt__msg(AFD_MSG_ERROR, AFD_M_BAD_OID, oid);
        throw tdm_usage_error();
    }
    return oid;
}

/* The creation stamp: hexadecimal, a signed 32-bit value widened to 64 bits. */
uint64_t tdm__stamp(const tdm_args &a, int i)
{
    const char *s = tdm__arg(a, i);
    const char *p = s;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    size_t n = strspn(p, "0123456789abcdefABCDEF");
    if (n == 0 || p[n] != '\0')
        tdm__bad(a, s);
    while (n > 8 && *p == '0')
        p++, n--;
    if (n > 8)
        tdm__bad(a, s);
    uint32_t v = static_cast<uint32_t>(strtoul(p, nullptr, 16));
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

uint32_t tdm__number(const tdm_args &a, int i)
{
    const char *s = tdm__arg(a, i);
    size_t n = strspn(s, "0123456789");
    if (n == 0 || s[n] != '\0' || n > 10)
        tdm__bad(a, s);
    unsigned long long v = strtoull(s, nullptr, 10);
    if (v > UINT32_MAX)
        tdm__bad(a, s);
    return static_cast<uint32_t>(v);
}

int tdm__status(int rc, int success)
{
    return tmgr_status(rc, success);
}

/* ---- The operations as tables ----
 *
 * Each operation lists its positional arguments (name and kind, checked
 * in order before it runs) and the options it takes, as clp rows.  Only
 * the first argument may be one of those options, except for the lists
 * of delete_branches_versions, which follow its two paths. */

enum tdm_kind {
    TDM_PATH,    /* a file, taken as given */
    TDM_OID,     /* an object identifier */
    TDM_STAMP,   /* the creation stamp, hexadecimal */
    TDM_NUMBER   /* a branch or version number, decimal */
};

struct tdm_positional {
    const char *name;
    tdm_kind kind;
};

enum { TDM_MAX_POSITIONALS = 10, TDM_MAX_OPTIONS = 2 };

/* The checked arguments of one run, by position from 0. */
struct tdm_call {
    const tdm_args &a;
    const char *text[TDM_MAX_POSITIONALS] = {};
    uint64_t value[TDM_MAX_POSITIONALS] = {};  /* stamps and numbers */
    int flags[TDM_MAX_OPTIONS] = {};           /* set by the option rows, by row */
    int next = 0;                              /* argument index after the positionals */
};

struct tdm_operation {
    const char *name;
    std::vector<tdm_positional> positionals;
    std::vector<clp_option_t> options;   /* null-ended; row r sets tdm_call::flags[r] */
    bool usage_when_bare;                /* no arguments: print the usage, exit 1 */
    int (*run)(tdm_call &c);
};

clp_option_t tdm__row(const char *name, int group, const char *help)
{
    return {name, CLP_KIND_FLAG, nullptr, group, nullptr, help, 0, 0};
}

const clp_option_t tdm_end_row = {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0};

/* The rows of `op`, row r setting flag r of `c`. */
std::vector<clp_option_t> tdm__bind(const tdm_operation &op, tdm_call &c)
{
    std::vector<clp_option_t> rows = op.options;
    for (size_t r = 0; r + 1 < rows.size() && r < TDM_MAX_OPTIONS; r++)
        rows[r].target = &c.flags[r];
    return rows;
}

/* "Usage: <operation> [options] <positionals>" from the tables. */
std::string tdm__usage(const tdm_operation &op)
{
    const tdm_args no_args{};
    tdm_call none{no_args};
    std::vector<clp_option_t> rows = tdm__bind(op, none);
    std::string operands;
    for (const tdm_positional &p : op.positionals)
        operands += (operands.empty() ? "" : " ") + std::string(p.name);
    size_t n = clp_usage(op.name, rows.data(), operands.c_str(), nullptr, 0);
    std::string text(n + 1, '\0');
    clp_usage(op.name, rows.data(), operands.c_str(), text.data(), text.size());
    text.resize(n);
    text[0] = 'U';  // the type managers' usage lines start with a capital
    return text;
}

/* Takes the operation's option if the first argument is one: an argument
 * that matches no row is the first positional, as the protocol has it. */
int tdm__leading_option(const tdm_operation &op, tdm_call &c)
{
    if (op.options.size() <= 1 || c.a.argc < 1)
        return 1;
    std::vector<clp_option_t> rows = tdm__bind(op, c);
    clp_list_t operands{};
    clp_parse_t how{CLP_PARSE_NO_DASHDASH, -1, CLP_PARSED, 0, -1};
    int rc = clp_parse_options_ex(1, c.a.argv, rows.data(), &operands, &how, nullptr, 0);
    const bool option = rc == 0 && operands.count == 0;
    clp_list_free(&operands);
    return option ? 2 : 1;
}

/* Checks the positionals in order; a missing or malformed one is a usage
 * error (thrown after its message). */
void tdm__take(const tdm_operation &op, tdm_call &c, int first)
{
    for (size_t i = 0; i < op.positionals.size(); i++) {
        int at = first + static_cast<int>(i);
        switch (op.positionals[i].kind) {
        case TDM_PATH:
            c.text[i] = tdm__arg(c.a, at);
            break;
        case TDM_OID:
            c.text[i] = tdm__oid(c.a, at);
            break;
        case TDM_STAMP:
            c.text[i] = tdm__arg(c.a, at);
            c.value[i] = tdm__stamp(c.a, at);
            break;
        case TDM_NUMBER:
            c.text[i] = tdm__arg(c.a, at);
            c.value[i] = tdm__number(c.a, at);
            break;
        }
    }
    c.next = first + static_cast<int>(op.positionals.size());
}

int tdm_create_element(tdm_call &c)
{
    return tdm__status(afd_create_elem(c.value[0], c.text[1], c.text[2], c.text[3], c.text[4]),
                       TDM_EXIT_WRITTEN);
}

int tdm_create_branch(tdm_call &c)
{
    return tdm__status(afd_create_branch(c.value[0], c.text[1], c.text[2], c.text[3], c.text[4], c.text[5],
                                         static_cast<uint32_t>(c.value[6]), c.text[7]),
                       TDM_EXIT_WRITTEN);
}

int tdm_create_version(tdm_call &c)
{
    int identical = 0;
    int rc = afd_store_ver(c.value[0], c.text[2], c.text[1], static_cast<uint32_t>(c.value[3]), c.text[4],
                           c.text[6], c.text[5], static_cast<uint32_t>(c.value[7]), c.text[8], c.text[9],
                           &identical);
    return tdm__status(rc, identical ? TDM_EXIT_IDENTICAL : TDM_EXIT_WRITTEN);
}

int tdm_construct_version(tdm_call &c)
{
    return tdm__status(afd_construct_ver(c.text[0], c.text[1], c.text[2], AFD_ANNOTATE_NONE),
                       TDM_EXIT_CONSTRUCTED);
}

/* Rows of the operations' option tables. */
enum { TDM_F_ALL = 0, TDM_F_ANCESTORS = 1, TDM_F_CHECK = 0 };

int tdm_annotate(tdm_call &c)
{
    int mode = c.flags[TDM_F_ALL] ? AFD_ANNOTATE_ALL
               : c.flags[TDM_F_ANCESTORS] ? AFD_ANNOTATE_ANCESTORS
                                          : AFD_ANNOTATE_PLAIN;
    return tdm__status(afd_construct_ver(c.text[0], c.text[1], c.text[2], mode), 0);
}

/* The lists after the two paths: "-branches" and "-versions" each start a
 * list that runs to the next argument starting with "-"; an argument in
 * no list is skipped. */
struct tdm_lists {
    std::vector<char *> branches, versions;
    std::vector<char *> *list = nullptr;
    enum { R_BRANCHES, R_VERSIONS };
};

int tdm__list_item(void *context, const clp_option_t *, int row, int, const char *value)
{
    auto *l = static_cast<tdm_lists *>(context);
    if (row >= 0) {
        l->list = row == tdm_lists::R_BRANCHES ? &l->branches : &l->versions;
        return CLP_SEEN_GO;
    }
    if (!l->list)
        return CLP_SEEN_GO;
    if (!afd_cntutl_valid_oid(value)) {
        afd_cnt__msg(AFD_MSG_ERROR, AFD_M_BAD_OID, value);
        return CLP_SEEN_REJECT;
    }
    l->list->push_back(const_cast<char *>(value));
    return CLP_SEEN_GO;
}

int tdm_delete_branches_versions(tdm_call &c)
{
    const clp_option_t rows[] = {
        {"-branches", CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
        {"-versions", CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
        tdm_end_row,
    };
    tdm_lists l;
    /* Every argument starting with "-" is an option item; one matching no
     * row ends the current list and the walk goes on after it. */
    for (int at = c.next - 1; at < c.a.argc;) {
        clp_list_t operands{};
        clp_parse_t how{CLP_PARSE_NO_DASHDASH | CLP_PARSE_LONE_DASH_OPTION, -1, CLP_PARSED, 0, -1};
        clp_parse_options_seen(c.a.argc - at, c.a.argv + at, rows, &operands, &how, tdm__list_item, &l,
                               nullptr, 0);
        clp_list_free(&operands);
        if (how.status == CLP_PARSE_REJECTED)
            return TDM_EXIT_FAIL;
        if (how.status != CLP_PARSE_UNKNOWN)
            break;
        l.list = nullptr;
        at += how.index + 1;
    }
    int rc = afd_delete_versions_and_branches(c.text[0], c.text[1], static_cast<int>(l.branches.size()),
                                              l.branches.data(), static_cast<int>(l.versions.size()),
                                              l.versions.data());
    return tdm__status(rc, TDM_EXIT_WRITTEN);
}

int tdm_get_cont_info(tdm_call &c)
{
    return tdm__status(afd_get_cont_info(c.text[0], c.text[1]), 0);
}

int tdm_dump_delta_container(tdm_call &c)
{
    return tdm__status(afd_dump_container(c.text[0], c.flags[TDM_F_CHECK]), 0);
}

const tdm_operation tdm_operations[] = {
    {"create_element",
     {{"creation_stamp", TDM_STAMP}, {"element_oid", TDM_OID}, {"branch_oid", TDM_OID},
      {"version_oid", TDM_OID}, {"new_container_pathname", TDM_PATH}},
     {tdm_end_row}, false, tdm_create_element},
    {"create_branch",
     {{"creation_stamp", TDM_STAMP}, {"branch_oid", TDM_OID}, {"version_oid", TDM_OID},
      {"new_container_pathname", TDM_PATH}, {"parent_branch_oid", TDM_OID},
      {"parent_version_oid", TDM_OID}, {"parent_version_number", TDM_NUMBER},
      {"old_container_pathname", TDM_PATH}},
     {tdm_end_row}, false, tdm_create_branch},
    {"create_version",
     {{"creation_stamp", TDM_STAMP}, {"branch_oid", TDM_OID}, {"version_oid", TDM_OID},
      {"version_number", TDM_NUMBER}, {"new_container_pathname", TDM_PATH},
      {"parent_branch_oid", TDM_OID}, {"predecessor_oid", TDM_OID},
      {"predecessor_number", TDM_NUMBER}, {"old_container_pathname", TDM_PATH},
      {"text_pathname", TDM_PATH}},
     {tdm_end_row}, false, tdm_create_version},
    {"construct_version",
     {{"container_pathname", TDM_PATH}, {"output_pathname", TDM_PATH}, {"version_oid", TDM_OID}},
     {tdm_end_row}, false, tdm_construct_version},
    {"annotate",
     {{"container_pathname", TDM_PATH}, {"output_pathname", TDM_PATH}, {"version_oid", TDM_OID}},
     {tdm__row("-all", 1, "also the lines of versions that do not apply"),
      tdm__row("-ancestors", 1, "also the lines removed on the way"), tdm_end_row},
     false, tdm_annotate},
    {"delete_branches_versions",
     {{"old_container_pathname", TDM_PATH}, {"new_container_pathname", TDM_PATH}},
     {tdm_end_row}, false, tdm_delete_branches_versions},
    {"get_cont_info", {{"container_pathname", TDM_PATH}, {"output_pathname", TDM_PATH}}, {tdm_end_row},
     false, tdm_get_cont_info},
    {"dump_delta_container", {{"container_pathname", TDM_PATH}},
     {tdm__row("-check_data", 0, nullptr), tdm_end_row}, true, tdm_dump_delta_container},
};

const tdm_operation *tdm__find(const char *name)
{
    for (const tdm_operation &op : tdm_operations)
        if (strcmp(op.name, name) == 0)
            return &op;
    return nullptr;
}

/* The shared runner has checked that the first positionals are there. */
int tdm__run(const tdm_args &a)
{
    const tdm_operation &op = *tdm__find(a.op);
    tdm_call c{a};
    if (op.usage_when_bare && a.argc < 1) {
        fputs(tdm__usage(op).c_str(), stdout);
        return TDM_EXIT_FAIL;
    }
    tdm__take(op, c, tdm__leading_option(op, c));
    return op.run(c);
}

/* The shared runner's table, made from the operations. */
std::vector<tmgr_op> tdm__protocol_table()
{
    std::vector<tmgr_op> ops;
    for (const tdm_operation &op : tdm_operations)
        ops.push_back({op.name, op.usage_when_bare ? 0 : static_cast<int>(op.positionals.size()), tdm__run});
    return ops;
}

void tdm__banner(const char *name)
{
    tmgr_banner(stdout, name, TFD_VERSION);
}

} // namespace

int main(int argc, char **argv)
{
    setlocale(LC_ALL, "");
    imsg_set_app_name("text_file_delta");

    if (argc > 1 && (strcasecmp(argv[1], "-Ver") == 0 || strcasecmp(argv[1], "-Version") == 0)) {
        tdm__banner("txtdeltamgr");
        return 0;
    }
    if (argc > 1 && strcasecmp(argv[1], "-VerAll") == 0) {
        tdm__banner("txtdeltamgr");
        afd_print_lib_banner(stdout);
        return 0;
    }

    /* The leaf of the program's path without its extension. */
    std::string op = tmgr_operation(argc > 0 ? argv[0] : nullptr, TMGR_EXT_ANY);
    bool found = false;
    const std::vector<tmgr_op> ops = tdm__protocol_table();
    int rc = tmgr_run(op, argc - 1, argv + 1, ops.data(), ops.size(), tdm__missing, &found);
    if (found)
        return rc;
    afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_UNKNOWN_OP, op.c_str());
    afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_USAGE);
    return TDM_EXIT_FAIL;
}
