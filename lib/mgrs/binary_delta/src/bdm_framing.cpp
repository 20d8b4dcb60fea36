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
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <bdm/bdc_container.h>
#include <bdm/bdm.h>
#include <tvgz/tvgz.h>

#include "bdm_internal.h"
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

/* Where the layered framing's extra field puts the tables. */
struct bdm__frame {
  uint64_t at = 0;     /* file offset of the tables' member */
  uint64_t tables = 0; /* plain offset of the tables */
  uint64_t size = 0;   /* plain length of the whole container */
};

/* The framing's subfield among the extra field's subfields. */
bool bdm__frame_of(const std::string& extra, bdm__frame* fr) {
  for (size_t i = 0; i + 4 <= extra.size();) {
    const uint8_t* x = reinterpret_cast<const uint8_t*>(extra.data()) + i;
    const size_t len = os_le16(x + 2);
    if (i + 4 + len > extra.size()) break;
    if (x[0] == 'T' && x[1] == 'V' && len == 24) {
      fr->at = os_le64(x + 4);
      fr->tables = os_le64(x + 12);
      fr->size = os_le64(x + 20);
      return true;
    }
    i += 4 + len;
  }
  return false;
}

/* The offsets come from the file: inside it, in order, and the plain
 * length within what deflate can reach from the file's size. */
bool bdm__frame_fits(const bdm__frame& fr, uint64_t head, const struct stat& st) {
  const uint64_t file = static_cast<uint64_t>(st.st_size);
  return fr.at < file && head <= fr.tables && fr.tables <= fr.size &&
         fr.size <= file * 1032 + (1u << 20); /* deflate's best ratio */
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
  bdm__frame fr;
  ok = ok && bdm__frame_of(extra, &fr);
  off_t head = ok && fflush(o) == 0 ? ftello(o) : -1;
  ok = ok && head >= 0 && bdm__frame_fits(fr, static_cast<uint64_t>(head), st);
  const uint64_t at = fr.at, tables = fr.tables, size = fr.size;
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

namespace {

/* The tables are read into memory: larger ones take the streaming path. */
constexpr uint64_t BDM_TABLES_IN_MEMORY = 64u << 20;
/* Stretches of the newest version handed to the output file. */
constexpr size_t BDM_OUT_BLOCK = 256u << 10;
/* A header longer than this is left to the streaming path. */
constexpr size_t BDM_HEADER_MAX = 1u << 20;

/* The extra field of the gzip member at the start of `in`, read from its
 * header alone; `in` is left at its start.  False when there is none. */
bool bdm__peek_extra(FILE* in, std::string* extra) {
  uint8_t h[12];
  if (fread(h, 1, sizeof h, in) != sizeof h || h[0] != 0x1F || h[1] != 0x8B || h[2] != 8 ||
      !(h[3] & 0x04))
    return false;
  extra->resize(os_le16(h + 10));
  const bool ok = fread(extra->data(), 1, extra->size(), in) == extra->size();
  return fseeko(in, 0, SEEK_SET) == 0 && ok;
}

/* The tables' member, kept in memory up to its expected length. */
struct bdm__tables_sink {
  std::string bytes;
  uint64_t want;
  static bool put(void* ctx, const uint8_t* p, size_t n) {
    auto* t = static_cast<bdm__tables_sink*>(ctx);
    if (n > t->want - t->bytes.size()) return false;
    t->bytes.append(reinterpret_cast<const char*>(p), n);
    return true;
  }
};

/* The head's member: the container's header ("BR", version, two texts
 * ending in a zero byte, the data length) kept, the bytes after it (the
 * newest version) written to `out` as they come. */
struct bdm__head_sink {
  std::string header;
  int zeros = 0;   /* text ends seen */
  size_t left = 0; /* bytes of the data length still to come */
  bool done = false;
  FILE* out = nullptr; /* none: the header alone is wanted, and the inflate stops there */
  uint64_t body = 0;
  static bool put(void* ctx, const uint8_t* p, size_t n) {
    auto* h = static_cast<bdm__head_sink*>(ctx);
    while (!h->done && n) {
      const uint8_t b = *p++;
      n--;
      h->header.push_back(static_cast<char>(b));
      if (h->left) {
        h->done = --h->left == 0;
      } else if (h->header.size() > 4 && b == 0 && ++h->zeros == 2) {
        h->left = 4;
      }
      if (h->header.size() > BDM_HEADER_MAX) return false;
    }
    if (!h->out) return !h->done;
    h->body += n;
    return n == 0 || fwrite(p, 1, n, h->out) == n;
  }
};

/* The plain container as the streaming path sees it, from its header and
 * its tables laid at their offsets (the data between a hole) in memory:
 * the length of the version when it is the whole newest entry, whose
 * bytes follow the header up to the tables; else 0. */
uint64_t bdm__newest_length(const char* gz, const std::string& h, const std::string& t,
                            const bdm__frame& fr, const char* version_oid) {
  int fd = memfd_create("bdm-container", MFD_CLOEXEC);
  if (fd < 0) return 0;
  const bool ok = pwrite(fd, h.data(), h.size(), 0) == static_cast<ssize_t>(h.size()) &&
                  pwrite(fd, t.data(), t.size(), static_cast<off_t>(fr.tables)) ==
                      static_cast<ssize_t>(t.size()) &&
                  ftruncate(fd, static_cast<off_t>(fr.size)) == 0;
  FILE* pf = ok ? fdopen(fd, "rb") : nullptr;
  if (!pf) {
    close(fd);
    return 0;
  }
  bdc_container_t c;
  if (bdc_open_stream(pf, gz, 1, &c) != BDC_OK) return 0;
  const bdc_object_t* o = bdc_find_object(&c, version_oid);
  const bdc_vertab_entry_t* e =
      o && o->vertab_idx + 1 == c.vertab.size() ? &c.vertab[o->vertab_idx] : nullptr;
  const uint64_t len = e && e->effective == e->original && e->original > 0 &&
                               static_cast<uint64_t>(c.data_start) == h.size() &&
                               h.size() + c.data_length == fr.tables
                           ? e->original
                           : 0;
  bdc_close(&c);
  return len;
}

}  // namespace

int bdm_construct_newest(const char* gz, const char* output, const char* version_oid) {
  FILE* in = fopen(gz, "rb");
  if (!in) return -1;
  struct stat st;
  std::string extra, err;
  bdm__frame fr;
  bdm__tables_sink tabs;
  bool ok = fstat(fileno(in), &st) == 0 && bdm__peek_extra(in, &extra) &&
            bdm__frame_of(extra, &fr) && fr.at < static_cast<uint64_t>(st.st_size) &&
            fr.tables <= fr.size && fr.size - fr.tables <= BDM_TABLES_IN_MEMORY;
  tabs.want = ok ? fr.size - fr.tables : 0;
  ok = ok && fseeko(in, static_cast<off_t>(fr.at), SEEK_SET) == 0 &&
       tvgz_decompress_member_to(in, bdm__tables_sink::put, &tabs, 0, &extra, &err) == TVGZ_OK &&
       tabs.bytes.size() == tabs.want && fseeko(in, 0, SEEK_SET) == 0;
  /* The header first (the head's first stretch, the inflate stopped
   * there): with the tables it says whether the version is the newest,
   * before anything is written. */
  bdm__head_sink peek;
  ok = ok &&
       tvgz_decompress_member_to(in, bdm__head_sink::put, &peek, 4096, &extra, &err) != TVGZ_DATA &&
       peek.done && fseeko(in, 0, SEEK_SET) == 0;
  const uint64_t len = ok ? bdm__newest_length(gz, peek.header, tabs.bytes, fr, version_oid) : 0;
  /* The version goes to the output's temporary as it is inflated, and is
   * renamed into place once the whole head has checked out. */
  bdm_outfile out;
  bdm__head_sink head;
  ok = len > 0 && (head.out = out.open(output, false)) != nullptr &&
       tvgz_decompress_member_to(in, bdm__head_sink::put, &head, BDM_OUT_BLOCK, &extra, &err) ==
           TVGZ_OK &&
       head.done && head.header == peek.header && head.body == len && bdm__frame_of(extra, &fr) &&
       bdm__frame_fits(fr, head.header.size() + head.body, st) && tabs.want == fr.size - fr.tables;
  fclose(in);
  if (!ok || out.commit() != 0) return -1;
  return BDM_EXIT_CONSTRUCTED;
}
