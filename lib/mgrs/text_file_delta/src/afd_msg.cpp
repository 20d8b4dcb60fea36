/*
 * afd_msg.cpp - the messages of the text delta library.
 *
 * Container messages come from the comparison engine's "afd" catalog
 * (library "text_file_delta_mgrs", facility 63), which the text delta type
 * manager shares.  Internal errors are the basic-services catalog's
 * message 34; the other basic-services messages the container code and the
 * type-manager program print (usage errors, corrupted data), which that
 * catalog does not carry yet, are kept here at their indexes.  Everything
 * prints through the kernel-services message printer.
 */
#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include <array>

#include <afd/afd.h>
#include <ks/imsg.h>
#include <tbs/log.h>

#include "afd_internal.h"

namespace {

/* The basic-services messages this library prints, at their indexes. */
const char *const *afd__tbs_texts()
{
    static const std::array<const char *, AFD_TBS_CORRUPT + 1> texts = [] {
        std::array<const char *, AFD_TBS_CORRUPT + 1> t{};
        t[AFD_TBS_MISSING_ARG] = "Missing argument for operation \"%s\".\n";
        t[AFD_TBS_UNKNOWN_OP] = "Unknown operation \"%s\".\n";
        t[AFD_TBS_USAGE] = "The type manager runs under the name of its operation, with that "
                           "operation's positional arguments.\n";
        t[AFD_TBS_BAD_ARG] = "Invalid argument \"%s\" for operation \"%s\".\n";
        t[AFD_TBS_CORRUPT] = "Unable to continue: the data is inconsistent.\n";
        return t;
    }();
    return texts.data();
}

const imsg_catalog_t *afd__tbs_catalog()
{
    static const imsg_catalog_t cat = {
        "tbs", "tbs", 1, AFD_TBS_CORRUPT + 1, afd__tbs_texts(), nullptr,
    };
    return &cat;
}

} // namespace

void afd_cnt__msg(int kind, int index, ...)
{
    va_list ap;
    va_start(ap, index);
    imsg_vprint(kind, _afd_text_file_delta_msg_table_adr(), index, ap);
    va_end(ap);
}

void afd_cnt__tbs_msg(int kind, int index, ...)
{
    va_list ap;
    va_start(ap, index);
    if (index == AFD_TBS_INTERNAL)
        imsg_vprint(kind, _tbs_tbs_msg_table_adr(), index, ap);
    else
        imsg_vprint(kind, afd__tbs_catalog(), index, ap);
    va_end(ap);
}

const char *afd_cnt__strerror(int err)
{
    return imsg_strerror(err);
}

void afd_cnt__not_text_followup(const afd_cntfile_t *f)
{
    const char *name = f->op_name;
    if (f->op_code == 0) {
        if (name)
            afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_NAMED, name);
        else
            afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_PROGRAM);
        return;
    }
    if (!name) {
        afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_PROGRAM);
    } else if (strcmp(name, "create_version") == 0) {
        afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_CHECKIN_BIN);
        afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_OTHER_MGR);
    } else if (strcmp(name, "compare") == 0 || strcmp(name, "merge") == 0 ||
               strcmp(name, "xcompare") == 0 || strcmp(name, "xmerge") == 0) {
        afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_DIFF);
    } else {
        afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_OP, name);
    }
}
