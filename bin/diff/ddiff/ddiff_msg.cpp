/*
** ddiff_msg.cpp: the "ddiff" message catalog, the version banner, and the
** few basic-services messages and trace hooks the library prints through.
**
** Catalog "ddiff" of library "directory_mgrs", facility 63; messages are
** addressed by zero-based index, the catalog numbers are in ddiff__numbers.
*/
#include "ddiff_internal.h"

#include <tbs/log.h>

#include <cstdarg>
#include <cstdio>

static const char *const ddiff__texts[] = {
    "File is not in ddiff coded format: \"%s\"\n",
    "Unable to read the new directory diff format of this file.\n",
    "Unable to read a coded string from this file.\n",
    "Trouble reading ddiff coded file \"%s\"\n",
    "Trouble opening ddiff coded file \"%s\"\n",
    "An unexpected error has occurred.\n",
    "Trouble accessing file \"%s\": %s\n",
    "Unable to write a coded string from this file.\n",
    "ask or output procedure not defined.\n",
    "*** \001\0011BAborting...\001\0010B\n",
    "*** \001\0011BNo Automatic Decision Possible\001\0010B\n",
    "Name conflict: \"%s\" had to be renamed to \"%s\".\n",
    "Can't create a temporary file.\n",
    "Directory has multiple names for the same object--merges must be carefully "
    "inspected because automatic decisions are not reliable.\n",
};

static const uint16_t ddiff__numbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15};

static_assert(sizeof(ddiff__texts) / sizeof(ddiff__texts[0]) ==
              sizeof(ddiff__numbers) / sizeof(ddiff__numbers[0]));

const imsg_catalog_t ddiff__catalog = {
    "directory_mgrs", "ddiff", 63,
    static_cast<uint16_t>(sizeof(ddiff__numbers) / sizeof(ddiff__numbers[0])),
    ddiff__texts, ddiff__numbers,
};

const struct imsg_catalog *_ddiff_directory_msg_table_adr(void) { return &ddiff__catalog; }

void ddiff_print_verid(void)
{
    std::printf("%-*s %s (%s)\n", 33, "libddiff", DDIFF_VERSION, __DATE__);
}

/* Stand-in texts for the basic-services messages that libtbs's catalog
** does not carry yet; message 18 comes from libtbs itself. */
static const char *const ddiff__tbs_texts[] = {
    "Trouble removing file \"%s\": %s\n",
    "Unable to allocate memory.\n",
    "Unable to create temporary file: %s\n",
};
static const uint16_t ddiff__tbs_numbers[] = {23, 39, 127};
static const imsg_catalog_t ddiff__tbs_catalog = {
    "tbs", "tbs", 63, 3, ddiff__tbs_texts, ddiff__tbs_numbers,
};

void ddiff__tbs_msg(int tbs_msg, const char *a, const char *b)
{
    if (tbs_msg == TBS_MSG_OPEN) {
        imsg_print_shared(IMSG_ERROR, "ddiff", _tbs_tbs_msg_table_adr(), TBS_MSG_OPEN, a, b);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (ddiff__tbs_numbers[i] == tbs_msg) {
            imsg_print_shared(IMSG_ERROR, "ddiff", &ddiff__tbs_catalog, i, a ? a : "", b ? b : "");
            return;
        }
    }
}

bool ddiff__tracing(void)
{
    return imsg_get_desired_verbosity() > 2 && imsg_should_trace("ddiff", 3);
}

void ddiff__trace(const char *fmt, ...)
{
    if (!ddiff__tracing()) return;
    char line[4096];
    std::va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    imsg_print(IMSG_TRACE, nullptr, -1, "%s", line);
}
