// log.cpp - internal-error and access-failure logs, status texts and the
// basic-services message catalog.

#include "tbs/log.h"

#include "ks/imsg.h"
#include "tbs/product.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern char* program_invocation_short_name;  // glibc

namespace {

// Control characters would let a text forge or split records.
std::string tbs__clean(const char* text) {
  std::string s(text ? text : "");
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

int tbs__append(const char* file, const std::string& record) {
  char dir[PATH_MAX], path[PATH_MAX];
  if (tbs_product_log_dir(nullptr, dir, sizeof dir) != 0 ||
      tbs_product_log_dir(file, path, sizeof path) != 0)
    return 1;
  if (mkdir(dir, 0700) != 0 && errno != EEXIST) return 1;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  ssize_t w;
  do w = write(fd, record.data(), record.size());
  while (w < 0 && errno == EINTR);
  int rc = (w == static_cast<ssize_t>(record.size())) ? 0 : 1;
  if (close(fd) != 0) rc = 1;
  return rc;
}

std::string tbs__prefix(const char* library) {
  char when[32];
  time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "?");
  std::string s = when;
  s += ' ';
  s += tbs__clean(host);
  s += ' ';
  s += tbs__clean(program_invocation_short_name);
  s += '[' + std::to_string(getpid()) + "] ";
  s += tbs__clean(library);
  s += ": ";
  return s;
}

const char* const kUnused = "(unused basic-services message)\n";

struct catalog_texts {
  const char* texts[TBS_MSG_COUNT];
  uint16_t numbers[TBS_MSG_COUNT];
  catalog_texts() {
    for (int i = 0; i < TBS_MSG_COUNT; ++i) {
      texts[i] = kUnused;
      numbers[i] = static_cast<uint16_t>(i + 1);
    }
    texts[TBS_MSG_NEWLINE] = "\n";
    // The pieces that listings and description blocks are built from.
    texts[TBS_MSG_TEXT] = "%s";
    texts[TBS_MSG_LIST_NAME] = "%s";
    texts[TBS_MSG_LIST_OPEN] = " ";
    texts[TBS_MSG_LIST_SEP2] = ", ";
    texts[TBS_MSG_LIST_SEP] = ", ";
    texts[TBS_MSG_BRACKET_OPEN] = "(";
    texts[TBS_MSG_BRACKET_CLOSE] = ")";
    texts[TBS_MSG_ELLIPSIS] = "...";
    texts[TBS_MSG_LABEL_SEP] = ": ";
    texts[TBS_MSG_OPT_ERROR] = "%s\n";
    texts[TBS_MSG_OPT_VALUE] = "The option needs a value\n";
    texts[TBS_MSG_NO_LIST] = "Unable to create a list\n";
    texts[TBS_MSG_NO_HASH] = "Unable to create a hash table\n";
    texts[TBS_MSG_HASH_LEFT] = "Unable to delete a hash table\n";
    texts[TBS_MSG_AREA_LEFT] = "Unable to delete a storage area\n";
    texts[TBS_MSG_OPEN] = "Unable to open \"%s\": %s\n";
    texts[TBS_MSG_CLOSE] = "Unable to close \"%s\": %s\n";
    texts[TBS_MSG_READ] = "Unable to read \"%s\": %s\n";
    texts[TBS_MSG_WRITE] = "Unable to write \"%s\": %s\n";
    texts[TBS_MSG_REMOVE] = "Unable to remove \"%s\": %s\n";
    texts[TBS_MSG_STAT] = "Unable to access \"%s\": %s\n";
    texts[TBS_MSG_MKDIR] = "Unable to create directory \"%s\": %s\n";
    texts[TBS_MSG_NO_AREA] = "%s needs a memory area\n";
    texts[TBS_MSG_CALL_FAILED_ON] = "Error from %s for \"%s\": %s\n";
    texts[TBS_MSG_EXTRA_FIELDS] = "Too many fields.\n";
    texts[TBS_MSG_GETCWD] = "Unable to get the current directory: %s\n";
    texts[TBS_MSG_CHDIR] = "Unable to change directory to \"%s\": %s\n";
    texts[TBS_MSG_INTERNAL] = "Internal error in \"%s\" line %d\n";
    texts[TBS_MSG_INT_ERROR] = "Internal error detected\n";
    texts[TBS_MSG_NO_MEMORY] = "Unable to allocate memory\n";
    texts[TBS_MSG_PATH_LONG] = "Pathname is too long\n";
    texts[TBS_MSG_CALL_FAILED] = "Error from %s: %s\n";
    texts[TBS_MSG_PATTERN] = "Invalid pattern \"%s\"\n";
    texts[TBS_MSG_OPENDIR] = "Unable to open directory \"%s\": %s\n";
    texts[TBS_MSG_MISSING_OPERAND] = "A required argument is missing.\n";
    texts[TBS_MSG_BAD_COMBINATION] = "The options given cannot be used in this combination.\n";
    texts[TBS_MSG_EDITION_OPTION] = "The %s option is not supported in this edition.\n";
    texts[TBS_MSG_CONFLICT] = "Options \"%s\" and \"%s\" cannot be used together.\n";
    texts[TBS_MSG_BAD_NUMBER] = "Invalid number: \"%s\"\n";
    texts[TBS_MSG_EXTRA_ARG] = "Unexpected argument: \"%s\"\n";
    texts[TBS_MSG_INT_ERROR_HEAD] = "An internal error has occurred.\n";
    texts[TBS_MSG_NO_VALUE] = "The option's value is missing.\n";
    texts[TBS_MSG_MISSING_ARG] = "Missing argument for operation \"%s\"\n";
    texts[TBS_MSG_UNKNOWN_OP] = "Unknown operation \"%s\"\n";
    texts[TBS_MSG_USAGE] =
        "Run the program under the name of one of its operations, followed by that operation's "
        "arguments\n";
    texts[TBS_MSG_BAD_ARG] = "Invalid argument \"%s\" for operation \"%s\"\n";
    texts[TBS_MSG_RENAME] = "Unable to replace \"%s\" with \"%s\": %s\n";
    texts[TBS_MSG_TMPFILE] = "Unable to create a temporary file: %s\n";
    texts[137] = "Unable to contact replica \"%s\": %s.\n";
    texts[TBS_MSG_WRONG_HOST] =
        "The %s storage \"%s\" is on host \"%s\", not on this host (client \"%s\"); use the %s on "
        "its own host\n";
    texts[TBS_MSG_BAD_DATE] = "Invalid date-time: \"%s\"\n";
    texts[TBS_MSG_COMMENT_EACH] = "Comments for \"%s\":\n";
    texts[TBS_MSG_COMMENT_ONCE] = "Comment for all listed objects:\n";
    texts[TBS_MSG_INCONSISTENT] = "Unable to continue: the data is inconsistent\n";
    texts[TBS_MSG_SOFT_MOUNT] =
        "\"%s\" is on a soft-mounted file system, which may lose writes: storage cannot go "
        "there.\n";
  }
};

}  // namespace

extern "C" {

int tbs_log_int_error(const char* library, const char* text, const char* unit, int line) {
  std::string rec = tbs__prefix(library) + tbs__clean(text) + " (" + tbs__clean(unit) + " line " +
                    std::to_string(line) + ")\n";
  return tbs__append(TBS_INT_ERROR_LOG, rec);
}

int tbs_log_access_failure(const char* library, const char* text) {
  return tbs__append(TBS_ACCESS_FAILURE_LOG, tbs__prefix(library) + tbs__clean(text) + "\n");
}

int tbs_log_engine_line(const char* library, const char* text) {
  return tbs__append(TBS_ENGINE_LOG, tbs__prefix(library) + tbs__clean(text) + "\n");
}

const char* tbs_strerror(int status) {
  static thread_local char buf[128];
  switch (status) {
    case TBS_ST_OK:
      return "Success";
    case TBS_ST_ERROR:
      return "Operation failed";
    case TBS_ST_NOT_ALL:
      return "Not all operations succeeded";
    case TBS_ST_NO_MEMORY:
      return "Not enough memory";
    case TBS_ST_ACCESS_DENIED:
      return "Access denied";
    case TBS_ST_INVALID_ARG:
      return "Invalid argument";
    case 1002:
      return "Not found";
    case 1003:
      return "Service not available";
    case 1007:
      return "Operation not supported";
    case 1041:
      return "Not the master replica";
    case 1043:
      return "Feature level too low";
    case 1044:
      return "No connectivity to the replica";
    case 1051:
      return "Not the owner or a privileged user";
    case 1067:
      return "Already exists";
    default:
      break;
  }
  if (status > 0 && status < 1000) return imsg_strerror(status);
  std::snprintf(buf, sizeof buf, "Unknown status %d", status);
  return buf;
}

int tbs_errno2status(int errnum) {
  switch (errnum) {
    case 0:
      return TBS_ST_OK;
    case ENOMEM:
      return TBS_ST_NO_MEMORY;
    case EACCES:
    case EPERM:
      return TBS_ST_ACCESS_DENIED;
    case EINVAL:
      return TBS_ST_INVALID_ARG;
    default:
      return (errnum > 0 && errnum < 1000) ? errnum : TBS_ST_ERROR;
  }
}

const imsg_catalog_t* _tbs_tbs_msg_table_adr(void) {
  static const catalog_texts texts;
  static const imsg_catalog_t cat = {"tbs", "tbs", 2, TBS_MSG_COUNT, texts.texts, texts.numbers};
  return &cat;
}

}  // extern "C"
