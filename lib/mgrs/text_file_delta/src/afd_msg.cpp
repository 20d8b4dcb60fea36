/*
 * afd_msg.cpp - the messages of the text delta library.
 *
 * Keeps a copy of the "afd" catalog (library "text_file_delta_mgrs",
 * facility 63, 54 messages addressed by zero-based index) that the text
 * delta type manager carries, and the few basic-services messages the
 * container code and the type-manager program print (internal error, usage
 * errors, corrupted data).  Everything prints through the kernel-services
 * message printer.
 */
#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include <array>

#include <ks/imsg.h>

#include "afd_internal.h"

namespace {

const char *const afd__texts[54] = {
    /*  0 */ "Unable to open file \"%s\": %s\n",
    /*  1 */ "Trouble accessing file \"%s\": %s\n",
    /*  2 */ "Trouble reading file \"%s\": %s\n",
    /*  3 */ "Trouble removing file \"%s\": %s\n",
    /*  4 */ "Trouble writing to file \"%s\": %s\n",
    /*  5 */ "Unexpected end-of-file reading \"%s\".\n",
    /*  6 */ "\"%s\" is not a 'text file': it contains a line exceeding %d bytes.\n",
    /*  7 */ "\"%s\" is not a 'text file': it contains a '\\000'.\n",
    /*  8 */ "Use a different type manager (such as compressed file).\n",
    /*  9 */ "\"%s\" is not a 'text file'.\nUse 'tolvtool' to diff/merge other object types.\n",
    /* 10 */ "Files are different front-to-back but identical back-to-front!\n",
    /* 11 */ "Too few files were specified for diff or merge.\n",
    /* 12 */ "Specified version does not exist\n",
    /* 13 */ "Bad delta control record in '%s' :'%s'\n",
    /* 14 */ "File \"%s\" is not a valid delta file container.\n",
    /* 15 */ "Can't find ancestors of specified version\n",
    /* 16 */ "Found branch/%d expected branch/%d in %s\n",
    /* 17 */ "Can't parse malformed object-id %s\n",
    /* 18 */ "Specified branch does not exist\n",
    /* 19 */ "Unknown/Unexpected type of difference detected in %s\n",
    /* 20 */ "Unknown delta file format number: 0x%x\n",
    /* 21 */ "============\n============\n",
    /* 22 */ "*** \001\0011BAutomatic:\001\0010B ",
    /* 23 */ "*** \001\0011BNo Automatic Decision Possible\001\0010B\n",
    /* 24 */ "*** \001\0011BAborting...\001\0010B\n",
    /* 25 */ "Keeping \001\0011BORIGINAL\001\0010B text from file 1 (BASE) [%s]\n",
    /* 26 */ "Applying \001\0011BCHANGE\001\0010B from file %d [%s]\n",
    /* 27 */ "Applying \001\0011BINSERT\001\0010B from file %d [%s]\n",
    /* 28 */ "Applying \001\0011BDELETION\001\0010B from file %d [deleting base %s]\n",
    /* 29 */ "Do you want the INSERTION made in file %d? ",
    /* 30 */ "Do you want the CHANGE made in file %d? ",
    /* 31 */ "Do you want the DELETION made in file %d? ",
    /* 32 */ "line %d",
    /* 33 */ "lines %d-%d",
    /* 34 */ "This object's type does not support check-in of binary data.\n",
    /* 35 */ "This object's type does not support diff/merge of binary data.\n",
    /* 36 */ "This object's type (operation \"%s\") does not support binary data.\n",
    /* 37 */ "%s does not support diff/merge of binary data.\n",
    /* 38 */ "This program does not support diff/merge of binary data.\n",
    /* 39 */ "Version 0x%x is not the highest on its branch <0x%x,0x%x> in \"%s\"\n",
    /* 40 */ "Version 0x%x is still active on branch 0x%x in \"%s\"\n",
    /* 41 */ "Branch oid %s is already present in \"%s\"\n",
    /* 42 */ "%s line %ld: Unprintable character found in text: '\\%03o'\n",
    /* 43 */ "CONTAINER_STATUS must be first record in file.\n",
    /* 44 */ "%s line %ld: Bad control record: %s",
    /* 45 */ "Can't create temporary file:  %s\n",
    /* 46 */ "The container appears to be corrupted; it contains excess lines.\n",
    /* 47 */ "Memory allocation failed: %s \n",
    /* 48 */ "The current locale is \"C\" or it's unknown. Disabling any language codeset conversions.\n",
    /* 49 */ "The current locale's codeset and the specified file's codeset are the the same (%s). Disabling any codeset conversions.\n",
    /* 50 */ "Unable to create the codeset converter. Disabling any codeset conversions.\n",
    /* 51 */ "Unknown codeset appears in line %s\n",
    /* 52 */ "Unable to convert line %s\n",
    /* 53 */ "\"%s\":  Offset calculated for nul character is greater than file size.\n",
};

const uint16_t afd__numbers[54] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 20, 21, 22, 23, 24, 25,
    26, 27, 28, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 63,
};

const imsg_catalog_t afd__catalog = {
    "text_file_delta_mgrs", "afd", 63, 54, afd__texts, afd__numbers,
};

/* The basic-services messages this library prints, at their indexes. */
const char *const *afd__tbs_texts()
{
    static const std::array<const char *, AFD_TBS_CORRUPT + 1> texts = [] {
        std::array<const char *, AFD_TBS_CORRUPT + 1> t{};
        t[AFD_TBS_INTERNAL] = "Internal error detected in \"%s\" line %d: %s\n";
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

void afd__msg(int kind, int index, ...)
{
    va_list ap;
    va_start(ap, index);
    imsg_vprint(kind, &afd__catalog, index, ap);
    va_end(ap);
}

void afd__tbs_msg(int kind, int index, ...)
{
    va_list ap;
    va_start(ap, index);
    imsg_vprint(kind, afd__tbs_catalog(), index, ap);
    va_end(ap);
}

const char *afd__strerror(int err)
{
    return imsg_strerror(err);
}

void afd__not_text_followup(const afd_cntfile_t *f)
{
    const char *name = f->op_name;
    if (f->op_code == 0) {
        if (name)
            afd__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_NAMED, name);
        else
            afd__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_PROGRAM);
        return;
    }
    if (!name) {
        afd__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_PROGRAM);
    } else if (strcmp(name, "create_version") == 0) {
        afd__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_CHECKIN_BIN);
        afd__msg(AFD_MSG_FOLLOWUP, AFD_M_OTHER_MGR);
    } else if (strcmp(name, "compare") == 0 || strcmp(name, "merge") == 0 ||
               strcmp(name, "xcompare") == 0 || strcmp(name, "xmerge") == 0) {
        afd__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_DIFF);
    } else {
        afd__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_OP, name);
    }
}
