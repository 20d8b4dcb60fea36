/*
** ddiff_msg.cpp: the "ddiff" message catalog, the version banner, and the
** few basic-services messages and trace hooks the library prints through.
**
** Catalog "ddiff" of library "directory_mgrs", facility 63; messages are
** addressed by zero-based index, the catalog numbers are in ddiff__numbers.
*/
#include "ddiff_internal.h"

#include <ks/verid.h>
#include <tbs/log.h>

#include <cstdarg>
#include <cstdio>

static const char* const ddiff__texts[] = {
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
    "directory_mgrs",
    "ddiff",
    63,
    static_cast<uint16_t>(sizeof(ddiff__numbers) / sizeof(ddiff__numbers[0])),
    ddiff__texts,
    ddiff__numbers,
};

const struct imsg_catalog* _ddiff_directory_msg_table_adr(void) {
  return &ddiff__catalog;
}

void ddiff_print_verid(void) {
  ks_print_verid("libddiff", TOLVANE_VERSION, __DATE__);
}

/* Our message indexes are those of libtbs's catalog. */
static_assert(int(DDIFF_TBS_OPEN) == int(TBS_MSG_OPEN));
static_assert(int(DDIFF_TBS_REMOVE) == int(TBS_MSG_REMOVE));
static_assert(int(DDIFF_TBS_NO_MEMORY) == int(TBS_MSG_NO_MEMORY));
static_assert(int(DDIFF_TBS_TEMP_FILE) == int(TBS_MSG_TMPFILE));

/* The basic-services messages come from libtbs's catalog, printed on its
** behalf under the name "ddiff"; unused arguments are ignored. */
void ddiff__tbs_msg(int tbs_msg, const char* a, const char* b) {
  imsg_print_shared(IMSG_ERROR, "ddiff", _tbs_tbs_msg_table_adr(), tbs_msg, a ? a : "", b ? b : "");
}

bool ddiff__tracing(void) {
  return imsg_get_desired_verbosity() > 2 && imsg_should_trace("ddiff", 3);
}

void ddiff__trace(const char* fmt, ...) {
  if (!ddiff__tracing()) return;
  char line[4096];
  std::va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  imsg_print(IMSG_TRACE, nullptr, -1, "%s", line);
}
