/*
** ddiff_coded.cpp: reading and writing coded directory listings.
**
** Layout of a listing (text):
**
**   PART          DESCRIPTION
**   format line   "DDIFF_Format:" " " format number (decimal) "\n"; written
**                 as 1, read when below 2
**   name line     one coded string (the listing's name, may be empty) "\n"
**   entry line    six coded strings "\n": name, object id, type, link text,
**                 time, description; nothing but blanks and tabs between them
**
**   coded string  length (decimal, 0 .. 1023) ":" that many bytes " "
**
** Name, object id and type must not be empty; an empty link text is none,
** an empty time is -1, an empty description is "". A string holding a NUL
** byte, a length that is negative, too long or not a number, and a line
** cut short are all "Unable to read a coded string" (message 2): the reader
** never takes more bytes than the length allows and never more than 1023.
*/
#include "ddiff_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static const char ddiff__format_tag[] = "DDIFF_Format:";
enum { DDIFF_FORMAT = 1 };

/* Skips white space before a coded string. Inside an entry line the skip
** stops at a newline, so that a line cut short is not completed from the
** next one. Returns the first other character or EOF. */
static int ddiff__skip_blanks(FILE* f, bool cross_lines) {
  int c;
  while ((c = std::getc(f)) != EOF) {
    if (c == '\n' && !cross_lines) return c;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return c;
  }
  return EOF;
}

/* Reads one coded string into buf (DDIFF_MAX_STRING + 1 bytes). Returns 0
** with the string, 1 when it could not be read, 2 at a clean end of file
** before the string started. */
static int ddiff__read_string(FILE* f, bool cross_lines, char* buf, size_t* len) {
  int c = ddiff__skip_blanks(f, cross_lines);
  if (c == EOF) return std::ferror(f) ? 1 : 2;
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    c = std::getc(f);
  }
  if (c < '0' || c > '9') return 1;
  long value = 0;
  for (; c >= '0' && c <= '9'; c = std::getc(f))
    if (value <= DDIFF_MAX_STRING) value = value * 10 + (c - '0');
  if (c != ':') return 1;
  if (negative && value != 0) return 1;
  if (value > DDIFF_MAX_STRING) return 1;
  size_t n = static_cast<size_t>(value);
  if (std::fread(buf, 1, n, f) != n) return 1;
  if (std::memchr(buf, '\0', n) != nullptr) return 1;
  buf[n] = '\0';
  *len = n;
  return 0;
}

/* Consumes the rest of the current line. */
static void ddiff__skip_line(FILE* f) {
  int c;
  while ((c = std::getc(f)) != EOF && c != '\n') {
  }
}

/* Reads the format line: 0 with *format set, 1 when it is not one. */
static int ddiff__read_format(FILE* f, int* format) {
  char line[64];
  size_t n = 0;
  int c;
  while ((c = std::getc(f)) != EOF && c != '\n') {
    if (n + 1 < sizeof line) line[n++] = static_cast<char>(c);
  }
  line[n] = '\0';
  size_t tag = sizeof ddiff__format_tag - 1;
  if (n <= tag || std::strncmp(line, ddiff__format_tag, tag) != 0) return 1;
  const char* p = line + tag;
  if (*p != ' ' && *p != '\t') return 1;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  if (end == p || errno != 0 || v < INT32_MIN || v > INT32_MAX) return 1;
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  if (*end != '\0') return 1;
  *format = static_cast<int>(v);
  return 0;
}

static int ddiff__write_string(FILE* f, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > DDIFF_MAX_STRING) return 1;
  if (std::fprintf(f, "%zu:", n) < 0) return 1;
  if (n > 0 && std::fwrite(text, 1, n, f) != n) return 1;
  return std::putc(' ', f) == EOF ? 1 : 0;
}

static int ddiff__start_writing(FILE* f, stg_area_t area, const char* name,
                                ddiff_coded_file_t** out) {
  auto* file = static_cast<ddiff_coded_file_t*>(stg_alloc(area, sizeof(ddiff_coded_file_t)));
  if (file == nullptr) {
    ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
    std::fclose(f);
    return 1;
  }
  file->stream = f;
  file->format = DDIFF_FORMAT;
  if (std::fprintf(f, "%s %d\n", ddiff__format_tag, DDIFF_FORMAT) < 0 ||
      ddiff__write_string(f, name) != 0 || std::putc('\n', f) == EOF) {
    imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_WRITE_STRING);
    std::fclose(f);
    return 1;
  }
  *out = file;
  return 0;
}

int ddiff__open_coded_fd(int fd, const char* path, stg_area_t area, const char* name,
                         ddiff_coded_file_t** out) {
  *out = nullptr;
  FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    int err = errno;
    ::close(fd);
    ddiff__tbs_msg(DDIFF_TBS_OPEN, path, std::strerror(err));
    return 1;
  }
  return ddiff__start_writing(f, area, name, out);
}

int ddiff_open_coded_file(const char* path, stg_area_t area, int write, char** name,
                          ddiff_coded_file_t** out) {
  *out = nullptr;
  if (write) {
    /* A listing is written only as a new file: never over an existing one. */
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      ddiff__tbs_msg(DDIFF_TBS_OPEN, path, std::strerror(errno));
      return 1;
    }
    return ddiff__open_coded_fd(fd, path, area, name && *name ? *name : "", out);
  }

  FILE* f = std::fopen(path, "re");
  if (f == nullptr) {
    ddiff__tbs_msg(DDIFF_TBS_OPEN, path, std::strerror(errno));
    return 1;
  }
  int format = 0;
  if (ddiff__read_format(f, &format) != 0) {
    imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_NOT_CODED, path);
    std::fclose(f);
    return 1;
  }
  if (format >= 2) {
    imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_NEW_FORMAT);
    std::fclose(f);
    return 1;
  }
  char buf[DDIFF_MAX_STRING + 1];
  size_t len = 0;
  if (ddiff__read_string(f, true, buf, &len) != 0) {
    imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_BAD_STRING);
    std::fclose(f);
    return 1;
  }
  ddiff__skip_line(f);
  auto* file = static_cast<ddiff_coded_file_t*>(stg_alloc(area, sizeof(ddiff_coded_file_t)));
  char* copy = stg_area_strdup(area, buf);
  if (file == nullptr || copy == nullptr) {
    ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
    std::fclose(f);
    return 1;
  }
  file->stream = f;
  file->format = format;
  if (name != nullptr) *name = copy;
  *out = file;
  return 0;
}

/* Parses a whole decimal text into *value; false when it is not one. */
static bool ddiff__parse_int64(const char* text, int64_t* value) {
  if (*text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || end == text) return false;
  *value = v;
  return true;
}

ddiff_entry_t* ddiff_read_coded_file(ddiff_coded_file_t* file, stg_area_t area, int* status) {
  enum { NAME, OID, TYPE, LINK, TIME, DESC, FIELDS };
  char buf[DDIFF_MAX_STRING + 1];
  char* fields[FIELDS] = {};
  int64_t type = 0;
  int64_t time = -1;

  for (int i = 0; i < FIELDS; ++i) {
    size_t len = 0;
    int rc = ddiff__read_string(file->stream, i == NAME, buf, &len);
    if (rc == 2 && i == NAME) {
      *status = 2;
      return nullptr;
    }
    bool bad = rc != 0;
    if (!bad && len == 0 && (i == NAME || i == OID || i == TYPE)) bad = true;
    if (!bad && i == TYPE)
      bad = !ddiff__parse_int64(buf, &type) || type < INT32_MIN || type > INT32_MAX;
    if (!bad && i == TIME && len > 0) bad = !ddiff__parse_int64(buf, &time);
    if (bad) {
      if (file->format >= 2) imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_NEW_FORMAT);
      imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_BAD_STRING);
      *status = 1;
      return nullptr;
    }
    if (i == NAME || i == OID || i == DESC || (i == LINK && len > 0)) {
      fields[i] = stg_area_strdup(area, buf);
      if (fields[i] == nullptr) {
        ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
        *status = 1;
        return nullptr;
      }
    }
  }
  ddiff__skip_line(file->stream);

  auto* entry = static_cast<ddiff_entry_t*>(stg_alloc(area, sizeof(ddiff_entry_t)));
  if (entry == nullptr) {
    ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
    *status = 1;
    return nullptr;
  }
  entry->name = fields[NAME];
  entry->oid = fields[OID];
  entry->type = static_cast<int>(type);
  entry->link_text = fields[LINK];
  entry->dir = 0;
  entry->consumed = 0;
  entry->time = time;
  entry->description = fields[DESC];
  *status = 0;
  return entry;
}

int ddiff_write_coded_file(ddiff_coded_file_t* file, const ddiff_entry_t* entry) {
  FILE* f = file->stream;
  char type[16];
  char time[24];
  std::snprintf(type, sizeof type, "%d", entry->type);
  std::snprintf(time, sizeof time, "%lld", static_cast<long long>(entry->time));
  /* Name and object id must read back: never write them empty. */
  bool bad = entry->name == nullptr || entry->name[0] == '\0' || entry->oid == nullptr ||
             entry->oid[0] == '\0';
  if (!bad)
    bad = ddiff__write_string(f, entry->name) != 0 || ddiff__write_string(f, entry->oid) != 0 ||
          ddiff__write_string(f, type) != 0 || ddiff__write_string(f, entry->link_text) != 0 ||
          ddiff__write_string(f, time) != 0 || ddiff__write_string(f, entry->description) != 0 ||
          std::putc('\n', f) == EOF || std::ferror(f);
  if (bad) {
    imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_WRITE_STRING);
    return 1;
  }
  return 0;
}

int ddiff_close_coded_file(ddiff_coded_file_t* file) {
  if (file == nullptr || file->stream == nullptr) return 0;
  /* Only a listing being written can lose data at close. */
  int mode = ::fcntl(::fileno(file->stream), F_GETFL);
  bool writing = mode >= 0 && (mode & O_ACCMODE) != O_RDONLY;
  bool failed = writing && std::ferror(file->stream) != 0;
  if (std::fclose(file->stream) != 0 && writing) failed = true;
  file->stream = nullptr;
  if (failed) {
    imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_WRITE_STRING);
    return 1;
  }
  return 0;
}
