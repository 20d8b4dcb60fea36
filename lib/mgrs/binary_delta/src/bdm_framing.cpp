/*
 * bdm_framing.cpp - the gzip framing of stored containers.
 *
 * A container is written as three gzip members in a row, which any gzip
 * reader decompresses into the plain container as one stream: the header
 * with the first data entry (the newest version, kept whole), the rest of
 * the data, and the tables.  The first member's extra field tells where the
 * tables' member starts, so that the newest version is read without
 * decompressing the older ones:
 *   OFFSET  SIZE  DESCRIPTION
 *   0       1     'T'
 *   1       1     'V'
 *   2       2     24, the subfield length (little-endian)
 *   4       8     file offset of the tables' member (little-endian)
 *   12      8     plain offset of the tables (little-endian)
 *   20      8     plain length of the whole container (little-endian)
 * Containers of one member (written before, or by gzip) read as before.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <bdm/bdc_container.h>
#include <bdm/bdm.h>
#include <tvgz/tvgz.h>

#include "os/bytes.h"

namespace {

constexpr int BDM_GZ_LEVEL = 6;
constexpr size_t BDM_EXTRA = 28;
constexpr long BDM_EXTRA_AT = 12; /* the extra field's bytes in the file */

/* Where the first data entry ends and where the tables begin in the plain
 * container at `plain`; false when it is not a container. */
bool bdm__split(const char* plain, uint64_t* head_end, uint64_t* tables) {
  bdc_container_t c;
  if (bdc_open(plain, 1, &c) != BDC_OK) return false;
  *head_end =
      static_cast<uint64_t>(c.data_start) + (c.vertab.empty() ? 0 : c.vertab.back().effective);
  *tables = static_cast<uint64_t>(c.data_start) + c.data_length;
  bdc_close(&c);
  return true;
}

bool bdm__fail_write(const char* out) {
  bdm_zmsg(IMSG_ERROR, ZMGR_M_CLOSE_OUTPUT, out, imsg_strerror(errno ? errno : EIO));
  return false;
}

}  // namespace

int bdm_write_container_gz(const char* plain, const char* out) {
  FILE* in = fopen(plain, "rb");
  if (!in) {
    bdm_zmsg(IMSG_ERROR, ZMGR_M_OPEN_INPUT, plain, imsg_strerror(errno));
    return -1;
  }
  FILE* o = fopen(out, "wb");
  if (!o) {
    bdm_zmsg(IMSG_ERROR, ZMGR_M_OPEN_OUTPUT, out, imsg_strerror(errno));
    fclose(in);
    return -1;
  }
  struct stat st;
  uint64_t head_end = 0, tables = 0;
  bool ok = fstat(fileno(in), &st) == 0;
  const uint64_t size = ok ? static_cast<uint64_t>(st.st_size) : 0;
  const bool layered =
      ok && bdm__split(plain, &head_end, &tables) && head_end <= tables && tables <= size;
  std::string err;
  errno = 0;
  if (ok && !layered) {
    ok = tvgz_compress_part(in, size, o, nullptr, 0, BDM_GZ_LEVEL, &err) == TVGZ_OK;
  } else if (ok) {
    uint8_t extra[BDM_EXTRA] = {'T', 'V', 24, 0};
    ok = tvgz_compress_part(in, head_end, o, extra, sizeof extra, BDM_GZ_LEVEL, &err) == TVGZ_OK;
    if (ok && tables > head_end)
      ok = tvgz_compress_part(in, tables - head_end, o, nullptr, 0, BDM_GZ_LEVEL, &err) == TVGZ_OK;
    off_t at = ok && fflush(o) == 0 ? ftello(o) : -1;
    ok = ok && at > 0;
    if (ok)
      ok = tvgz_compress_part(in, size - tables, o, nullptr, 0, BDM_GZ_LEVEL, &err) == TVGZ_OK;
    ok = ok && ftello(in) == static_cast<off_t>(size);
    if (ok) {
      os_put_le64(extra + 4, static_cast<uint64_t>(at));
      os_put_le64(extra + 12, tables);
      os_put_le64(extra + 20, size);
      ok = fflush(o) == 0 && fseeko(o, BDM_EXTRA_AT, SEEK_SET) == 0 &&
           fwrite(extra, 1, sizeof extra, o) == sizeof extra;
    }
  }
  fclose(in);
  // A compressed container is about to be renamed into place: on disk first.
  if (ok) ok = fflush(o) == 0 && (fsync(fileno(o)) == 0 || errno == EINVAL);
  if (fclose(o) != 0) ok = false;
  if (!ok) {
    bdm__fail_write(out);
    return -1;
  }
  return 0;
}

int bdm_read_container_head(const char* gz, const char* plain, uint64_t* head_end) {
  FILE* in = fopen(gz, "rb");
  if (!in) return -1;
  FILE* o = fopen(plain, "wb");
  if (!o) {
    fclose(in);
    return -1;
  }
  std::string extra, err;
  struct stat st;
  bool ok = fstat(fileno(in), &st) == 0 && tvgz_decompress_member(in, o, &extra, &err) == TVGZ_OK;
  uint64_t at = 0, tables = 0, size = 0;
  if (ok) {
    /* The subfield among the extra field's subfields. */
    ok = false;
    for (size_t i = 0; i + 4 <= extra.size();) {
      const uint8_t* x = reinterpret_cast<const uint8_t*>(extra.data()) + i;
      const size_t len = os_le16(x + 2);
      if (i + 4 + len > extra.size()) break;
      if (x[0] == 'T' && x[1] == 'V' && len == 24) {
        at = os_le64(x + 4);
        tables = os_le64(x + 12);
        size = os_le64(x + 20);
        ok = true;
        break;
      }
      i += 4 + len;
    }
  }
  off_t head = ok && fflush(o) == 0 ? ftello(o) : -1;
  ok = ok && head >= 0 && at < static_cast<uint64_t>(st.st_size) &&
       static_cast<uint64_t>(head) <= tables && tables <= size &&
       size <= static_cast<uint64_t>(st.st_size) * 1032 + (1u << 20); /* deflate's best ratio */
  /* The tables go to their place; the data between stays a hole. */
  ok = ok && fseeko(in, static_cast<off_t>(at), SEEK_SET) == 0 &&
       fseeko(o, static_cast<off_t>(tables), SEEK_SET) == 0 &&
       tvgz_decompress_member(in, o, &extra, &err) == TVGZ_OK && fflush(o) == 0 &&
       ftello(o) == static_cast<off_t>(size);
  fclose(in);
  if (fclose(o) != 0) ok = false;
  if (!ok) return -1;
  *head_end = static_cast<uint64_t>(head);
  return 0;
}

bool bdm_version_in_head(const char* plain, uint64_t head_end, const char* version_oid) {
  bdc_container_t c;
  if (bdc_open(plain, 1, &c) != BDC_OK) return false;
  const bdc_object_t* o = bdc_find_object(&c, version_oid);
  bool in_head = false;
  if (o && o->vertab_idx + 1 == c.vertab.size()) {
    const bdc_vertab_entry_t& e = c.vertab[o->vertab_idx];
    in_head =
        e.effective == e.original && static_cast<uint64_t>(c.data_start) + e.effective <= head_end;
  }
  bdc_close(&c);
  return in_head;
}
