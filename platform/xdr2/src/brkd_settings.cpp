// brkd_settings.cpp - the location broker's numbered settings: one
// "NUMBER TEXT" line each in <home>/etc/brkd_settings; a missing file or
// number is an unset setting (empty text, no).
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ks/imsg.h"
#include "os/file.h"
#include "tbs/log.h"
#include "tbs/product.h"
#include "xdr2/brkd_knob.h"

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr size_t kMaxSettings = 1u << 20;

int read_settings(const char* path, std::string* out) {
  out->clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return EINVAL;
  }
  int rc = os_read_all(fd, *out, kMaxSettings);
  int e = errno;
  close(fd);
  return rc == 0 ? 0 : e;
}

// 0 with the setting's text in buf ("" when unset), or 1001 after a message
// when the file exists but cannot be read.
int32_t setting(int32_t knob, char* buf, size_t size) {
  buf[0] = '\0';
  char path[1024];
  if (tbs_product_etc_dir("brkd_settings", path, sizeof path) != 0) return 0;
  std::string all;
  int e = read_settings(path, &all);
  if (e == ENOENT) return 0;
  if (e != 0) {
    imsg_print_shared(IMSG_ERROR, "brkd", _tbs_tbs_msg_table_adr(), TBS_MSG_READ, path,
                      imsg_strerror(e));
    return 1001;
  }
  brkd_setting_text(all.data(), all.size(), knob, buf, size);
  return 0;
}

}  // namespace

extern "C" {

int32_t brkd_setting_text(const char* content, size_t len, int32_t number, char* out, size_t size) {
  if (out && size) out[0] = '\0';
  if (!content || !out || !size) return 0;
  size_t pos = 0;
  while (pos < len) {
    const char* line = content + pos;
    const void* nl = memchr(line, '\n', len - pos);
    size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - line) : len - pos;
    pos += n + 1;
    // The number: decimal digits, then a blank or the line's end.
    size_t i = 0;
    long value = 0;
    while (i < n && i < 9 && line[i] >= '0' && line[i] <= '9')
      value = value * 10 + (line[i++] - '0');
    if (i == 0 || value != number || (i < n && line[i] != ' ' && line[i] != '\t')) continue;
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t take = n - i;
    if (take > size - 1) take = size - 1;
    memcpy(out, line + i, take);
    out[take] = '\0';
    // A NUL inside the line ends the text there.
    return 1;
  }
  return 0;
}

int32_t brkd_knob_get_string(int32_t knob, int32_t, char* buf, size_t size) {
  if (!buf || size == 0) return 1072;
  return setting(knob, buf, size);
}

int32_t brkd_knob_get_boolean(int32_t knob, int32_t, int32_t* value) {
  if (!value) return 1072;
  *value = 0;
  char text[64];
  int32_t st = setting(knob, text, sizeof text);
  if (st != 0) return st;
  *value = strcasecmp(text, "TRUE") == 0 || strcasecmp(text, "yes") == 0 || strcmp(text, "1") == 0;
  return 0;
}

}  // extern "C"
