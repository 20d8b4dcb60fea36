/*
 * afd_cntutl.cpp - line reading and record coding of text delta containers.
 *
 * The reader hands out one line at a time (newline kept) from a 64 KiB
 * read-ahead buffer.  A line may hold at most AFD_CNT_MAX_LINE bytes before
 * its newline, three more when it starts with the "^N " or "^Q " marker; a
 * longer line or a NUL byte means the file is not text.
 *
 * Records, as written (numbers lower-case hexadecimal, no prefix):
 *
 *   RECORD  FORMAT                       FIELD WIDTHS
 *   ^S      "^S %x %x\n"                 format, highest branch: 32-bit
 *   ^E      "^E %s\n"                    oid: 1..99 bytes
 *   ^B      "^B %s %x %x %x\n"           oid; branch, parent branch, parent version: 32-bit
 *   ^V      "^V %s %x %x %llx\n"         oid; branch, version: 32-bit; stamp: 64-bit
 *   ^I/^D   "^I %x %x %x\n"              branch, version, line count: 32-bit
 *   ^N      "^N %s\n"                    a text line without newline, one added
 *   ^Q      "^Q %s"                      a text line starting with "^" (own newline)
 *
 * Decoders read every field with a bounded width: an oid of 100 bytes or
 * more, a number wider than its field, a missing field or trailing text
 * makes the record bad, never an overflow.
 */
#include <errno.h>
#include <inttypes.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <initializer_list>

#include "afd_internal.h"
#include "os/hex.h"

namespace {

constexpr size_t afd__rbuf_size = 65536;

/* Longest line (before its newline) that a line starting with `head` may
 * have; head holds at least the first three bytes when they exist. */
size_t afd__line_limit(const char* line, size_t len) {
  if (len >= 3 && line[0] == '^' && (line[1] == 'N' || line[1] == 'Q') && line[2] == ' ')
    return AFD_CNT_MAX_LINE + 3;
  return AFD_CNT_MAX_LINE;
}

int afd__grow_line(afd_cntfile_t* f, size_t need) {
  if (need <= f->line_size) return 0;
  size_t size = f->line_size ? f->line_size : 64;
  while (size < need) size *= 2;
  char* p = static_cast<char*>(realloc(f->line, size));
  if (!p) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NOMEM, afd_cnt__strerror(ENOMEM));
    return 1;
  }
  f->line = p;
  f->line_size = size;
  return 0;
}

bool afd__is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

const char* afd__skip_blanks(const char* p) {
  while (afd__is_blank(*p)) p++;
  return p;
}

// Each byte's value as a hexadecimal digit, 16 for a byte that is none:
// the decoders take every number of the body's records through it.
constexpr std::array<uint8_t, 256> kHexValue = [] {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 16;
  for (int c = 0; c < 10; c++) t['0' + c] = static_cast<uint8_t>(c);
  for (int c = 0; c < 6; c++) t['a' + c] = t['A' + c] = static_cast<uint8_t>(10 + c);
  return t;
}();

/* Reads one hexadecimal field of at most `bits` bits; the field must end
 * at white space or the end of the line. */
const char* afd__hex_field(const char* p, int bits, uint64_t* out) {
  p = afd__skip_blanks(p);
  const char* const start = p;
  uint64_t v = 0;
  for (uint8_t d; (d = kHexValue[static_cast<unsigned char>(*p)]) < 16; p++) {
    if (v >> (bits - 4)) return nullptr;
    v = (v << 4) | d;
  }
  if (p == start || (*p && !afd__is_blank(*p))) return nullptr;
  *out = v;
  return p;
}
const char* afd__hex32(const char* p, uint32_t* out) {
  uint64_t v;
  p = afd__hex_field(p, 32, &v);
  if (p) *out = static_cast<uint32_t>(v);
  return p;
}

/* Reads one word into oid (AFD_CNT_OID_MAX bytes). */
const char* afd__oid_field(const char* p, char* oid) {
  p = afd__skip_blanks(p);
  // A bounded byte loop: an identifier is short, and the library's scan is
  // code that nothing else of a short command runs (a page mapped for it).
  size_t n = 0;
  while (n < AFD_CNT_OID_MAX && p[n] && !afd__is_blank(p[n])) n++;
  if (n == 0 || n >= AFD_CNT_OID_MAX) return nullptr;
  memcpy(oid, p, n);
  oid[n] = '\0';
  return p + n;
}

/* The record's fields start after "^x "; nothing but white space may follow
 * the last field. */
const char* afd__fields(const char* line) {
  // At least three bytes: the record's marker and the blank after it.
  if (!line[0] || !line[1] || !line[2]) return nullptr;
  return line + 3;
}

int afd__end(const char* p) {
  return p && *afd__skip_blanks(p) == '\0' ? 0 : 1;
}

// A header record's line, put together field by field (the general
// formatter is code that nothing else of a short command runs); a line of
// 256 bytes or more is refused.
struct afd__line {
  char buf[256];
  size_t n = 0;
  bool over = false;
  afd__line& put(const char* s, size_t len) {
    if (over || n + len >= sizeof buf) {
      over = true;
      return *this;
    }
    memcpy(buf + n, s, len);
    n += len;
    return *this;
  }
  afd__line& text(const char* s) { return put(s, strlen(s)); }
  // A blank, then v in lower-case hexadecimal.
  afd__line& hex(uint64_t v) {
    char t[17] = {' '};
    return put(t, static_cast<size_t>(os_put_hex(t + 1, v) - t));
  }
};

int afd__write_line(afd_cntfile_t* w, const afd__line& l) {
  if (l.over) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, w->name, afd_cnt__strerror(EOVERFLOW));
    return 1;
  }
  return afd_cntfile_write(w, l.buf, l.n);
}

int afd__check_oid(afd_cntfile_t* w, const char* oid) {
  (void)w;
  if (afd_cntutl_valid_oid(oid)) return 0;
  afd_cnt__msg(AFD_MSG_ERROR, AFD_M_BAD_OID, oid ? oid : "");
  return 1;
}

}  // namespace

/* ---- reader and writer ------------------------------------------------- */

namespace {

void afd__attach_sized(afd_cntfile_t* f, FILE* fp, const char* name, int op_code,
                       const char* op_name, uint64_t size) {
  memset(f, 0, sizeof *f);
  f->fp = fp;
  f->op_code = op_code;
  f->op_name = op_name;
  f->name = strdup(name ? name : "");
  f->file_size = size;
}

}  // namespace

void afd_cntfile_attach(afd_cntfile_t* f, FILE* fp, const char* name, int op_code,
                        const char* op_name) {
  struct stat st;
  const bool sized = fp && fstat(fileno(fp), &st) == 0;
  afd__attach_sized(f, fp, name, op_code, op_name, sized ? static_cast<uint64_t>(st.st_size) : 0);
}

void afd_cntfile_attach_new(afd_cntfile_t* f, FILE* fp, const char* name, int op_code,
                            const char* op_name) {
  afd__attach_sized(f, fp, name, op_code, op_name, 0);
}

int afd_cntfile_open(afd_cntfile_t* f, const char* path, int op_code, const char* op_name) {
  memset(f, 0, sizeof *f);
  FILE* fp = fopen(path, "rb");
  if (!fp) {
    if (errno == ENOENT) return 2;
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_OPEN, path, afd_cnt__strerror(errno));
    return 1;
  }
  // Lines are read in blocks of the reader's own buffer: a stream buffer
  // would only add a copy and the status its first read takes.
  setvbuf(fp, nullptr, _IONBF, 0);
  struct stat st;
  if (fstat(fileno(fp), &st) != 0) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, path, afd_cnt__strerror(errno));
    fclose(fp);
    return 1;
  }
  afd__attach_sized(f, fp, path, op_code, op_name, static_cast<uint64_t>(st.st_size));
  f->direct = 1;
  return 0;
}

int afd_cntfile_open_fd(afd_cntfile_t* f, int fd, const char* name, int op_code,
                        const char* op_name) {
  memset(f, 0, sizeof *f);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, name, afd_cnt__strerror(errno));
    return 1;
  }
  afd__attach_sized(f, nullptr, name, op_code, op_name, static_cast<uint64_t>(st.st_size));
  f->direct = 1;
  f->at_fd = 1;
  f->fd = fd;
  return 0;
}

int afd_cntfile_read_line(afd_cntfile_t* f, int* eof) {
  *eof = 0;
  f->line_len = 0;
  if (!f->rbuf) {
    // A file shorter than the buffer is read whole in one call: its size
    // and a byte more, so the short read shows its end.
    f->rcap = f->file_size > 0 && f->file_size < afd__rbuf_size
                  ? static_cast<size_t>(f->file_size) + 1
                  : afd__rbuf_size;
    f->rbuf = static_cast<char*>(malloc(f->rcap));
    if (!f->rbuf) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NOMEM, afd_cnt__strerror(ENOMEM));
      return 1;
    }
  }
  if (afd__grow_line(f, 64)) return 1;
  for (;;) {
    if (f->rpos == f->rlen) {
      if (f->rend) break;
      f->rpos = 0;
      if (f->direct) {
        ssize_t r;
        do
          r = f->at_fd ? pread(f->fd, f->rbuf, f->rcap, static_cast<off_t>(f->consumed))
                       : read(fileno(f->fp), f->rbuf, f->rcap);
        while (r < 0 && errno == EINTR);
        if (r < 0) {
          afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, f->name, afd_cnt__strerror(errno));
          return 1;
        }
        f->rlen = static_cast<size_t>(r);
        f->consumed += f->rlen;
        // A short read that brings the file to the size it had at its open
        // is its end: no further read is asked to say so.
        if (r == 0 || (f->rlen < f->rcap && f->consumed == f->file_size)) f->rend = 1;
      } else if ((f->rlen = fread(f->rbuf, 1, f->rcap, f->fp)) < f->rcap) {
        if (ferror(f->fp)) {
          afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, f->name,
                       afd_cnt__strerror(errno ? errno : EIO));
          return 1;
        }
        f->rend = 1;
      }
      if (f->rlen == 0) break;
    }
    const char* start = f->rbuf + f->rpos;
    size_t avail = f->rlen - f->rpos;
    const char* nl = static_cast<const char*>(memchr(start, '\n', avail));
    size_t take = nl ? static_cast<size_t>(nl - start) + 1 : avail;
    if (memchr(start, '\0', take)) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_NUL, f->name);
      afd_cnt__not_text_followup(f);
      return 1;
    }
    /* Bound the line before copying: the limit depends on its first three bytes. */
    size_t body = f->line_len + take - (nl ? 1 : 0);
    if (body > AFD_CNT_MAX_LINE + 3) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_LONG_LINE, f->name, AFD_CNT_MAX_LINE);
      afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_OTHER_MGR);
      return 1;
    }
    if (afd__grow_line(f, f->line_len + take + 1)) return 1;
    memcpy(f->line + f->line_len, start, take);
    f->line_len += take;
    f->rpos += take;
    if (nl) break;
  }
  if (f->line_len == 0) {
    *eof = 1;
    f->line[0] = '\0';
    return 0;
  }
  f->line[f->line_len] = '\0';
  size_t body = f->line_len - (f->line[f->line_len - 1] == '\n' ? 1 : 0);
  if (body > afd__line_limit(f->line, f->line_len)) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_LONG_LINE, f->name, AFD_CNT_MAX_LINE);
    afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_OTHER_MGR);
    return 1;
  }
  f->line_no++;
  return 0;
}

uint64_t afd_cntfile_tell(const afd_cntfile_t* f) {
  return f->consumed - (f->rlen - f->rpos);
}

int afd_cntfile_seek(afd_cntfile_t* f, uint64_t offset, long line_no) {
  if (!f->direct || offset > f->consumed) return 2;
  const uint64_t held_from = f->consumed - f->rlen;
  if (offset >= held_from) {
    // Still in the buffer, which holds the file up to what was consumed.
    f->rpos = static_cast<size_t>(offset - held_from);
  } else {
    if (!f->at_fd && lseek(fileno(f->fp), static_cast<off_t>(offset), SEEK_SET) < 0) {
      afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, f->name, afd_cnt__strerror(errno));
      return 1;
    }
    f->rpos = f->rlen = 0;
    f->rend = 0;
    f->consumed = offset;
  }
  f->line_no = line_no;
  f->line_len = 0;
  return 0;
}

int afd_cntfile_rewind(afd_cntfile_t* f) {
  // A stream read around stdio is moved on its descriptor: the stream's
  // own idea of its place is not to be trusted.
  if (f->at_fd) {
    /* read by position: nothing to move */
  } else if (f->direct ? lseek(fileno(f->fp), 0, SEEK_SET) != 0 : fseek(f->fp, 0, SEEK_SET) != 0) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, f->name, afd_cnt__strerror(errno));
    return 1;
  }
  if (f->fp) clearerr(f->fp);
  f->rpos = f->rlen = 0;
  f->rend = 0;
  f->consumed = 0;
  f->line_no = 0;
  f->line_len = 0;
  return 0;
}

int afd_cntfile_write(afd_cntfile_t* f, const char* data, size_t len) {
  if (len == 0) return 0;
  if (fwrite(data, 1, len, f->fp) != len) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_ACCESS, f->name, afd_cnt__strerror(errno ? errno : EIO));
    return 1;
  }
  return 0;
}

void afd_cntfile_close(afd_cntfile_t* f) {
  if (f->fp) fclose(f->fp);
  free(f->line);
  free(f->rbuf);
  free(f->name);
  memset(f, 0, sizeof *f);
}

/* ---- record coding ----------------------------------------------------- */

int afd_cntutl_valid_oid(const char* oid) {
  if (!oid || !*oid) return 0;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(oid); *p; p++, n++) {
    if (*p <= ' ' || *p == 0x7f || n + 1 >= AFD_CNT_OID_MAX) return 0;
  }
  return 1;
}

int afd_cntutl_encode_status(afd_cntfile_t* w, uint32_t format, uint32_t highest) {
  return afd__write_line(w, afd__line().text("^S").hex(format).hex(highest).text("\n"));
}

int afd_cntutl_decode_status(const char* line, uint32_t* format, uint32_t* highest) {
  const char* p = afd__fields(line);
  if (p) p = afd__hex32(p, format);
  if (p) p = afd__hex32(p, highest);
  return afd__end(p);
}

int afd_cntutl_encode_cre_ele(afd_cntfile_t* w, const char* oid) {
  if (afd__check_oid(w, oid)) return 1;
  return afd__write_line(w, afd__line().text("^E ").text(oid).text("\n"));
}

int afd_cntutl_decode_cre_ele(const char* line, char* oid) {
  const char* p = afd__fields(line);
  if (p) p = afd__oid_field(p, oid);
  return afd__end(p);
}

int afd_cntutl_encode_cre_bra(afd_cntfile_t* w, const char* oid, uint32_t branch,
                              uint32_t parent_branch, uint32_t parent_version) {
  if (afd__check_oid(w, oid)) return 1;
  return afd__write_line(w, afd__line()
                                .text("^B ")
                                .text(oid)
                                .hex(branch)
                                .hex(parent_branch)
                                .hex(parent_version)
                                .text("\n"));
}

int afd_cntutl_decode_cre_bra(const char* line, char* oid, uint32_t* branch,
                              uint32_t* parent_branch, uint32_t* parent_version) {
  const char* p = afd__fields(line);
  if (p) p = afd__oid_field(p, oid);
  if (p) p = afd__hex32(p, branch);
  if (p) p = afd__hex32(p, parent_branch);
  if (p) p = afd__hex32(p, parent_version);
  return afd__end(p);
}

int afd_cntutl_encode_cre_ver(afd_cntfile_t* w, const char* oid, uint32_t branch, uint32_t version,
                              uint64_t stamp) {
  if (afd__check_oid(w, oid)) return 1;
  return afd__write_line(
      w, afd__line().text("^V ").text(oid).hex(branch).hex(version).hex(stamp).text("\n"));
}

int afd_cntutl_decode_cre_ver(const char* line, char* oid, uint32_t* branch, uint32_t* version,
                              uint64_t* stamp) {
  const char* p = afd__fields(line);
  if (p) p = afd__oid_field(p, oid);
  if (p) p = afd__hex32(p, branch);
  if (p) p = afd__hex32(p, version);
  if (p) p = afd__hex_field(p, 64, stamp);
  return afd__end(p);
}

/* "^x a b c\n" in lower-case hexadecimal, as "%" PRIx32 writes it: these
 * records are most of what storing and deleting write. */
static int afd__encode_three(afd_cntfile_t* w, char letter, uint32_t a, uint32_t b, uint32_t c) {
  char buf[3 + 3 * 9];
  char* p = buf;
  *p++ = '^';
  *p++ = letter;
  for (uint32_t v : {a, b, c}) {
    *p++ = ' ';
    p = os_put_hex(p, v);
  }
  *p++ = '\n';
  return afd_cntfile_write(w, buf, static_cast<size_t>(p - buf));
}

int afd_cntutl_encode_insert(afd_cntfile_t* w, uint32_t branch, uint32_t version, uint32_t count) {
  return afd__encode_three(w, 'I', branch, version, count);
}

int afd_cntutl_decode_insert(const char* line, uint32_t* branch, uint32_t* version,
                             uint32_t* count) {
  const char* p = afd__fields(line);
  if (p) p = afd__hex32(p, branch);
  if (p) p = afd__hex32(p, version);
  if (p) p = afd__hex32(p, count);
  return afd__end(p);
}

int afd_cntutl_encode_delete(afd_cntfile_t* w, uint32_t branch, uint32_t version, uint32_t count) {
  return afd__encode_three(w, 'D', branch, version, count);
}

int afd_cntutl_decode_delete(const char* line, uint32_t* branch, uint32_t* version,
                             uint32_t* count) {
  return afd_cntutl_decode_insert(line, branch, version, count);
}

int afd_cntutl_encode_text(afd_cntfile_t* w, const char* text, size_t len) {
  if (!text || len == 0) return 0;
  if (text[len - 1] != '\n') {
    if (afd_cntfile_write(w, "^N ", 3) || afd_cntfile_write(w, text, len)) return 1;
    return afd_cntfile_write(w, "\n", 1);
  }
  if (text[0] == '^' && afd_cntfile_write(w, "^Q ", 3)) return 1;
  return afd_cntfile_write(w, text, len);
}
