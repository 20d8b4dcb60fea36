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
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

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

int tdm_create_element(const tdm_args &a)
{
    uint64_t stamp = tdm__stamp(a, 1);
    const char *elem = tdm__oid(a, 2), *branch = tdm__oid(a, 3), *version = tdm__oid(a, 4);
    const char *container = tdm__arg(a, 5);
    return tdm__status(afd_create_elem(stamp, elem, branch, version, container), TDM_EXIT_WRITTEN);
}

int tdm_create_branch(const tdm_args &a)
{
    uint64_t stamp = tdm__stamp(a, 1);
    const char *branch = tdm__oid(a, 2), *version = tdm__oid(a, 3);
    const char *new_container = tdm__arg(a, 4);
    const char *parent_branch = tdm__oid(a, 5), *parent_version = tdm__oid(a, 6);
    uint32_t number = tdm__number(a, 7);
    const char *old_container = tdm__arg(a, 8);
    return tdm__status(afd_create_branch(stamp, branch, version, new_container, parent_branch,
                                         parent_version, number, old_container),
                       TDM_EXIT_WRITTEN);
}

int tdm_create_version(const tdm_args &a)
{
    uint64_t stamp = tdm__stamp(a, 1);
    const char *branch = tdm__oid(a, 2), *version = tdm__oid(a, 3);
    uint32_t number = tdm__number(a, 4);
    const char *new_container = tdm__arg(a, 5);
    const char *parent_branch = tdm__oid(a, 6), *pred = tdm__oid(a, 7);
    uint32_t pred_number = tdm__number(a, 8);
    const char *old_container = tdm__arg(a, 9), *text = tdm__arg(a, 10);
    int identical = 0;
    int rc = afd_store_ver(stamp, version, branch, number, new_container, pred, parent_branch,
                           pred_number, old_container, text, &identical);
    return tdm__status(rc, identical ? TDM_EXIT_IDENTICAL : TDM_EXIT_WRITTEN);
}

int tdm_construct_version(const tdm_args &a)
{
    const char *container = tdm__arg(a, 1), *output = tdm__arg(a, 2);
    const char *version = tdm__oid(a, 3);
    return tdm__status(afd_construct_ver(container, output, version, AFD_ANNOTATE_NONE),
                       TDM_EXIT_CONSTRUCTED);
}

int tdm_annotate(const tdm_args &a)
{
    int mode = AFD_ANNOTATE_PLAIN, first = 1;
    if (a.argc >= 1 && strcmp(a.argv[0], "-all") == 0)
        mode = AFD_ANNOTATE_ALL, first = 2;
    else if (a.argc >= 1 && strcmp(a.argv[0], "-ancestors") == 0)
        mode = AFD_ANNOTATE_ANCESTORS, first = 2;
    const char *container = tdm__arg(a, first), *output = tdm__arg(a, first + 1);
    const char *version = tdm__oid(a, first + 2);
    return tdm__status(afd_construct_ver(container, output, version, mode), 0);
}

int tdm_delete_branches_versions(const tdm_args &a)
{
    const char *old_container = tdm__arg(a, 1), *new_container = tdm__arg(a, 2);
    std::vector<char *> branches, versions;
    std::vector<char *> *list = nullptr;
    for (int i = 3; i <= a.argc; i++) {
        char *arg = a.argv[i - 1];
        if (strcmp(arg, "-branches") == 0)
            list = &branches;
        else if (strcmp(arg, "-versions") == 0)
            list = &versions;
        else if (arg[0] == '-')
            list = nullptr;
        else if (list) {
            if (!afd_cntutl_valid_oid(arg)) {
                afd_cnt__msg(AFD_MSG_ERROR, AFD_M_BAD_OID, arg);
                return TDM_EXIT_FAIL;
            }
            list->push_back(arg);
        }
    }
    int rc = afd_delete_versions_and_branches(old_container, new_container,
                                              static_cast<int>(branches.size()), branches.data(),
                                              static_cast<int>(versions.size()), versions.data());
    return tdm__status(rc, TDM_EXIT_WRITTEN);
}

int tdm_get_cont_info(const tdm_args &a)
{
    const char *container = tdm__arg(a, 1), *output = tdm__arg(a, 2);
    return tdm__status(afd_get_cont_info(container, output), 0);
}

int tdm_dump_delta_container(const tdm_args &a)
{
    if (a.argc < 1) {
        fputs("Usage: dump_delta_container [-check_data] container_pathname\n", stdout);
        return TDM_EXIT_FAIL;
    }
    int check = 0, first = 1;
    if (strcmp(a.argv[0], "-check_data") == 0)
        check = 1, first = 2;
    const char *container = tdm__arg(a, first);
    return tdm__status(afd_dump_container(container, check), 0);
}

const tmgr_op tdm_ops[] = {
    {"create_element", 5, tdm_create_element},
    {"create_branch", 8, tdm_create_branch},
    {"create_version", 10, tdm_create_version},
    {"construct_version", 3, tdm_construct_version},
    {"annotate", 3, tdm_annotate},
    {"delete_branches_versions", 2, tdm_delete_branches_versions},
    {"get_cont_info", 2, tdm_get_cont_info},
    {"dump_delta_container", 0, tdm_dump_delta_container},
};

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
    int rc = tmgr_run(op, argc - 1, argv + 1, tdm_ops, sizeof tdm_ops / sizeof tdm_ops[0],
                      tdm__missing, &found);
    if (found)
        return rc;
    afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_UNKNOWN_OP, op.c_str());
    afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_USAGE);
    return TDM_EXIT_FAIL;
}
