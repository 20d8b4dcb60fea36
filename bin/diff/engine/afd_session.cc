/*
 * afd_session.cc - text comparison sessions: opening the files, the line
 * reader with its text checks, the difference stream and fetching the text
 * of compared lines.
 *
 * Once compared, a session reads its files through views of them (mapped
 * read-only, or read whole where mapping is refused); the line table points
 * into the views, so hash matches are confirmed by text without copies.
 * The text handed out by afd_get_line_text() is found from a checkpoint (a
 * table of {region line, file offset}) or from the one-line read cache.
 *
 * The line reader accepts a line of at most AFD_MAX_LINE characters before
 * its newline (AFD_MAX_LINE_N after the container marker "^N "); a NUL byte
 * anywhere but at the very end of the file makes the file "not text".
 */
#include "afd_internal.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

/* ---------------------------------------------------------------- arena */

struct afd_arena_block {
  afd_arena_block* next;
};

void* afd_arena::alloc_block(size_t size) {
  size_t want = size + sizeof(afd_arena_block) + 8 > block ? size + 64 : block;
  block = kAfdArenaBlock;
  auto* b = static_cast<afd_arena_block*>(std::malloc(want));
  if (!b) return nullptr;
  b->next = head;
  head = b;
  cursor = reinterpret_cast<char*>(b) + ((sizeof(afd_arena_block) + 7) & ~7u);
  left = want - static_cast<size_t>(cursor - reinterpret_cast<char*>(b));
  void* p = cursor;
  cursor += size;
  left -= size;
  return p;
}

void afd_arena::clear() {
  while (head) {
    afd_arena_block* n = head->next;
    std::free(head);
    head = n;
  }
  cursor = nullptr;
  left = 0;
  block = kAfdArenaBlock;
}

/* ---------------------------------------------------------- line table */

/* Large slot arrays come from zeroed anonymous mappings: they are probed at
 * random, so they ask for huge pages to spare the TLB.  Small ones (every
 * table starts so) come from the heap: a mapping and its removal a merge
 * cost more than the comparison of a small file. */
const size_t kSlotsHeapBytes = size_t{64} << 10;

static afd_line_slot* afd__slots_alloc(size_t n) {
  size_t bytes = n * sizeof(afd_line_slot);
  if (bytes <= kSlotsHeapBytes)
    return static_cast<afd_line_slot*>(std::calloc(n, sizeof(afd_line_slot)));
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (bytes >= (4u << 20)) madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<afd_line_slot*>(p);
}

static void afd__slots_free(afd_line_slot* slots, size_t n) {
  if (!slots) return;
  size_t bytes = n * sizeof(afd_line_slot);
  if (bytes <= kSlotsHeapBytes)
    std::free(slots);
  else
    munmap(slots, bytes);
}

int afd_line_table::init(size_t slots_wanted) {
  size_t n = 1;
  while (n < slots_wanted) n <<= 1;
  slots = afd__slots_alloc(n);
  if (!slots) return 1;
  mask = n - 1;
  used = 0;
  return 0;
}

void afd_line_table::destroy() {
  afd__slots_free(slots, slots ? mask + 1 : 0);
  slots = nullptr;
  mask = used = 0;
}

int afd_line_table::grow() {
  size_t n = (mask + 1) * 2;
  afd_line_slot* fresh = afd__slots_alloc(n);
  if (!fresh) return 1;
  afd_line_slot* old = slots;
  size_t old_n = mask + 1;
  slots = fresh;
  mask = n - 1;
  for (size_t i = 0; i < old_n; ++i)
    if (old[i].entry) *find(old[i].hash) = old[i];
  afd__slots_free(old, old_n);
  return 0;
}

/* ------------------------------------------------------------- helpers */

int afd__grow(void** array, uint32_t* capacity, uint32_t needed, size_t element) {
  if (needed <= *capacity) return 0;
  // The first room is what the caller asks for; doubled from then on.
  uint64_t cap = *capacity ? static_cast<uint64_t>(*capacity) * 2 : needed;
  if (cap < needed) cap = needed;
  if (cap > 0x7fffffffu) return 1;
  void* p = std::realloc(*array, static_cast<size_t>(cap) * element);
  if (!p) return 1;
  *array = p;
  *capacity = static_cast<uint32_t>(cap);
  return 0;
}

void afd__not_text_followup(const afd_file_t* f) {
  const char* name = f->op_name;
  if (f->op_code != 0) {
    if (name && std::strcmp(name, "create_version") == 0) {
      imsg_print(IMSG_FOLLOWUP, AFD_CAT, AFD_MSG_BIN_CHECKIN);
      imsg_print(IMSG_FOLLOWUP, AFD_CAT, AFD_MSG_OTHER_MGR);
    } else if (name && (std::strcmp(name, "compare") == 0 || std::strcmp(name, "merge") == 0 ||
                        std::strcmp(name, "xcompare") == 0 || std::strcmp(name, "xmerge") == 0)) {
      imsg_print(IMSG_FOLLOWUP, AFD_CAT, AFD_MSG_BIN_DIFF);
    } else if (name) {
      imsg_print(IMSG_FOLLOWUP, AFD_CAT, AFD_MSG_BIN_OP, name);
    } else {
      imsg_print(IMSG_FOLLOWUP, AFD_CAT, AFD_MSG_BIN_PROGRAM);
    }
  } else if (name) {
    imsg_print(IMSG_FOLLOWUP, AFD_CAT, AFD_MSG_BIN_NAMED, name);
  } else {
    imsg_print(IMSG_FOLLOWUP, AFD_CAT, AFD_MSG_BIN_PROGRAM);
  }
}

static const char* afd__name(const afd_file_t* r) {
  return r->name ? r->name : "<stdin>";
}

/* Reads one line starting at file offset `start` (where the stream stands). */
static int afd__read_line_at(afd_file_t* r, int* eof, int64_t start) {
  *eof = 0;
  r->length = 0;
  if (!r->buffer || r->buffer_size < 2) {
    char* b = static_cast<char*>(std::realloc(r->buffer, 64));
    if (!b) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(errno));
      return 1;
    }
    r->buffer = b;
    r->buffer_size = 64;
  }
  uint32_t len = 0;
  for (;;) {
    if (!std::fgets(r->buffer + len, static_cast<int>(r->buffer_size - len), r->stream)) {
      if (std::ferror(r->stream)) {
        imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_ACCESS, afd__name(r), imsg_strerror(errno));
        return 1;
      }
      r->buffer[len] = '\0';
      if (len == 0) {
        *eof = 1;
        return 0;
      }
      break; /* a last line without newline that filled the buffer exactly */
    }
    uint32_t n = len + static_cast<uint32_t>(std::strlen(r->buffer + len));
    if (n > 0 && r->buffer[n - 1] == '\n') {
      len = n;
      break;
    }
    if (n < r->buffer_size - 1) {
      /* fgets stopped short of a newline: the end of the file, or a NUL. */
      int64_t nul_at = start + n;
      if (!std::feof(r->stream) || nul_at < r->file_size) {
        imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NUL, afd__name(r));
        afd__not_text_followup(r);
        return 1;
      }
      if (nul_at > r->file_size) {
        /* The file grew after it was opened: its lines can no longer be trusted. */
        imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NUL_BEYOND, afd__name(r));
        return 1;
      }
      len = n;
      break;
    }
    len = n;
    uint32_t limit =
        (len >= 3 && std::memcmp(r->buffer, "^N ", 3) == 0) ? AFD_MAX_LINE_N : AFD_MAX_LINE;
    if (len > limit) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_LONG_LINE, afd__name(r), AFD_MAX_LINE);
      imsg_print(IMSG_FOLLOWUP, AFD_CAT, AFD_MSG_OTHER_MGR);
      return 1;
    }
    uint32_t want = r->buffer_size * 2;
    if (want > limit + 2) want = limit + 2; /* room for the newline and the NUL */
    if (want <= r->buffer_size) want = r->buffer_size + 1;
    char* b = static_cast<char*>(std::realloc(r->buffer, want));
    if (!b) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(errno));
      return 1;
    }
    r->buffer = b;
    r->buffer_size = want;
  }
  uint32_t content = (len > 0 && r->buffer[len - 1] == '\n') ? len - 1 : len;
  uint32_t limit =
      (len >= 3 && std::memcmp(r->buffer, "^N ", 3) == 0) ? AFD_MAX_LINE_N : AFD_MAX_LINE;
  if (content > limit) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_LONG_LINE, afd__name(r), AFD_MAX_LINE);
    imsg_print(IMSG_FOLLOWUP, AFD_CAT, AFD_MSG_OTHER_MGR);
    return 1;
  }
  r->length = len;
  return 0;
}

int afd__read_line_known(afd_file_t* r, int* eof, int64_t start) {
  return afd__read_line_at(r, eof, start);
}

extern "C" int afd_read_long_line(afd_file_t* reader, int* eof) {
  int64_t start = ftello(reader->stream);
  if (start < 0) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_ACCESS, afd__name(reader), imsg_strerror(errno));
    return 1;
  }
  return afd__read_line_at(reader, eof, start);
}

/* ------------------------------------------------------------ sessions */

static void afd__free_file(afd_file_t* f) {
  if (f->stream) std::fclose(f->stream);
  std::free(f->buffer);
  std::free(f->name);
  std::free(f->lines);
  std::free(f->checkpoints);
  std::memset(f, 0, sizeof *f);
}

/* A new session of no files yet, or null after its message. */
static afd_session_t* afd__new_session() {
  auto* s = static_cast<afd_session_t*>(std::calloc(1, sizeof(afd_session_t)));
  if (!s) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(errno));
    return nullptr;
  }
  new (&s->table) afd_line_table();
  new (&s->arena) afd_arena();
  afd__codeset_setup(s);
  return s;
}

/* The first room of a file's tables: 1,024 entries, fewer for a file too
 * small to have as many lines. */
static uint32_t afd__first_cap(int64_t size) {
  return size >= 0 && size < 1008 ? static_cast<uint32_t>(size) + 16 : 1024;
}

/* Names file i of the session and makes its tables; 1 after its message. */
static int afd__init_file(afd_file_t* f, const char* name, int64_t size) {
  f->file_size = size;
  f->name = strdup(name);
  f->last_index = -1;
  f->cache_line = -1;
  // A file has at most a line a byte and one more: a small file's tables
  // start at its size (a checkin compares a few lines), grown as lines come.
  const uint32_t first = afd__first_cap(size);
  if (!f->name ||
      afd__grow(reinterpret_cast<void**>(&f->lines), &f->lines_cap, first, sizeof *f->lines) ||
      afd__grow(reinterpret_cast<void**>(&f->checkpoints), &f->checkpoint_cap, first,
                sizeof *f->checkpoints)) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(ENOMEM));
    return 1;
  }
  return 0;
}

/* Opens the named file as file i; 1 after its message. */
static int afd__open_file(afd_file_t* f, const char* name) {
  struct stat st;
  if (stat(name, &st) != 0) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_ACCESS, name, imsg_strerror(errno));
    return 1;
  }
  if (!S_ISREG(st.st_mode)) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NOT_TEXT, name);
    return 1;
  }
  if (!(f->stream = std::fopen(name, "rb"))) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_OPEN, name, imsg_strerror(errno));
    return 1;
  }
  return afd__init_file(f, name, st.st_size);
}

/* Makes the line table of a session whose files are open; 0, or 1 after
 * its message with the session destroyed. */
static int afd__finish_session(afd_session_t* s, afd_session_t** out) {
  // Room for the lines the files can hold at the table's load, at most 1,024.
  uint64_t lines = 0;
  for (int i = 0; i < s->count; ++i) lines += afd__first_cap(s->files[i].file_size);
  if (s->table.init(static_cast<size_t>(std::min<uint64_t>(1024, lines * 4 / 3 + 1)))) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(ENOMEM));
    afd_destroy_session(s);
    return 1;
  }
  *out = s;
  return 0;
}

extern "C" int afd_create_session(int count, char** names, afd_session_t** out) {
  *out = nullptr;
  if (count < 0 || count > AFD_MAX_FILES) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "Too many files were specified for diff or merge (at most %d).\n", AFD_MAX_FILES);
    return 1;
  }
  afd_session_t* s = afd__new_session();
  if (!s) return 1;
  for (int i = 0; i < count; ++i) {
    s->count = static_cast<uint16_t>(i + 1);
    if (afd__open_file(&s->files[i], names[i])) {
      afd_destroy_session(s);
      return 1;
    }
  }
  s->count = static_cast<uint16_t>(count);
  return afd__finish_session(s, out);
}

extern "C" int afd_create_session_given_base(const char* base_name, const char* base, int64_t size,
                                             const char* file_name, afd_session_t** out) {
  *out = nullptr;
  afd_session_t* s = afd__new_session();
  if (!s) return 1;
  s->count = 1;
  if (size < 0 || (size > 0 && !base)) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_ACCESS, base_name, imsg_strerror(EINVAL));
    afd_destroy_session(s);
    return 1;
  }
  s->given[0] = base;
  if (afd__init_file(&s->files[0], base_name, size)) {
    afd_destroy_session(s);
    return 1;
  }
  s->count = 2;
  if (afd__open_file(&s->files[1], file_name)) {
    afd_destroy_session(s);
    return 1;
  }
  return afd__finish_session(s, out);
}

extern "C" int afd_get_file_text(afd_session_t* s, int file, const char** text, int64_t* size) {
  if (file < 0 || file >= s->count || !s->view[file]) return 1;
  *text = s->view[file];
  *size = s->view_size[file];
  return 0;
}

extern "C" int afd_destroy_session(afd_session_t* s) {
  if (!s) return 0;
  for (int i = 0; i < AFD_MAX_FILES; ++i) {
    afd__free_file(&s->files[i]);
    afd_engine_free_map(s->to_file[i]);
    afd_engine_free_map(s->to_base[i]);
    std::free(s->kept[i]);
  }
  afd__release_views(s);
  s->table.destroy();
  s->arena.clear();
  std::free(s->op_name);
  ks_codeset_exit(s->cs_lang);
  std::free(s->cs_buffer);
  std::free(s->fold);
  std::free(s->fold_ahead);
  std::free(s);
  return 0;
}

extern "C" int afd_set_ignore_blanks(afd_session_t* s) {
  s->ignore_blanks = 1;
  return 0;
}

extern "C" int afd_set_operation_context(afd_session_t* s, int code, const char* name) {
  char* copy = nullptr;
  if (name && !(copy = strdup(name))) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(errno));
    return 1;
  }
  std::free(s->op_name);
  s->op_name = copy;
  s->op_code = code;
  for (int i = 0; i < AFD_MAX_FILES; ++i) {
    s->files[i].op_code = code;
    s->files[i].op_name = s->op_name;
  }
  if (s->cs_active && name && std::strcmp(name, "create_version") == 0) s->cs_active = 0;
  return 0;
}

extern "C" int afd_compare(afd_session_t* s, int* identical) {
  *identical = 0;
  if (afd_engine_enter(s, identical)) return 1;
  if (*identical) {
    for (int i = 0; i < s->count; ++i) s->files[i].same_as_base = 1;
    return 0;
  }
  for (int j = 1; j < s->count; ++j) {
    afd_engine_free_map(s->to_file[j]);
    afd_engine_free_map(s->to_base[j]);
    s->to_file[j] = s->to_base[j] = nullptr;
    if (afd_engine_match(s, 0, j, &s->to_file[j], &s->base_count[j], &s->to_base[j],
                         &s->file_count[j]))
      return 1;
  }
  if (s->cs_active && s->cs_file == 0) s->cs_active = 0;
  return 0;
}

extern "C" int afd_is_same_as_base(afd_session_t* s, int file, int* same) {
  *same = (file >= 0 && file < s->count) ? s->files[file].same_as_base : 0;
  return 0;
}

extern "C" int afd_get_file_count(afd_session_t* s) {
  return s ? s->count : 0;
}

extern "C" const char* afd_get_file_name(afd_session_t* s, int file) {
  return (s && file >= 0 && file < s->count) ? s->files[file].name : nullptr;
}

extern "C" int afd_get_unchanged_bytes(afd_session_t* s, unsigned file, unsigned* prefix_bytes,
                                       unsigned* suffix_bytes) {
  if (!s || file >= s->count) return 1;
  if (s->prefix_bytes[file] >= (1ull << 32) || s->suffix_bytes[file] >= (1ull << 32)) return 1;
  *prefix_bytes = static_cast<unsigned>(s->prefix_bytes[file]);
  *suffix_bytes = static_cast<unsigned>(s->suffix_bytes[file]);
  return 0;
}

extern "C" int afd_get_codeset_info(afd_session_t* s, int* file_codeset, int* locale_codeset) {
  *file_codeset = s->cs_file;
  *locale_codeset = s->cs_locale;
  return s->cs_active;
}

/* --------------------------------------------------------- diff stream */

/* Length of the uniform run of map m from c: unmatched lines, or lines
 * matched to consecutive partners; counted no further than `limit`. */
static int32_t afd__run(const int* m, int32_t c, int32_t n, int32_t limit = INT32_MAX) {
  if (!m || c >= n || limit <= 0) return 0;
  if (n - c < limit) limit = n - c;
  int32_t r = 1;
  if (m[c] < 0) {
    while (r < limit && m[c + r] < 0) ++r;
  } else {
    while (r < limit && m[c + r] == m[c] + r) ++r;
  }
  return r;
}

static int32_t afd__base_n(const afd_session_t* s) {
  return s->files[0].last_index + 1;
}
static int32_t afd__file_n(const afd_session_t* s, int j) {
  return s->files[j].last_index + 1;
}

extern "C" int afd_init_diff_stream(afd_session_t* s, int* prefix_lines, int* suffix_lines) {
  for (int i = 0; i < AFD_MAX_FILES; ++i) {
    s->cursor[i] = 0;
    s->pending[i] = 0;
    s->pending_set[i] = 0;
    s->done[i] = 1;
    s->run_at[i] = -1;
    s->run_len[i] = 0;
  }
  s->block = 0;
  s->insertion_order = 0;
  if (prefix_lines) *prefix_lines = s->prefix_lines;
  if (suffix_lines) *suffix_lines = s->suffix_lines;
  return 0;
}

/* Runs counted from `from` towards `to` in map m (at most 3 runs); returns
 * 1 + the number of matched runs met. */
static int afd__count_runs(const int* m, int32_t from, int32_t to, int32_t n) {
  int matched = 0;
  int32_t p = from;
  for (int runs = 0; runs < 3 && p < to && p < n; ++runs) {
    int32_t r = afd__run(m, p, n, to - p);
    if (r <= 0) break;
    if (m[p] >= 0) ++matched;
    p += r;
  }
  return 1 + matched;
}

static int afd__classify(const afd_session_t* s, int j) {
  int32_t c0 = s->cursor[0], r0 = s->block;
  int32_t cj = s->cursor[j], rj = s->pending[j];
  int32_t bn = afd__base_n(s), fn = afd__file_n(s, j);
  const int* to_file = s->to_file[j];
  const int* to_base = s->to_base[j];
  int u = (c0 < bn && to_file) ? to_file[c0] : -1;
  int v = (cj < fn && to_base) ? to_base[cj] : -1;
  if (r0 == 0)
    return rj == 0 ? AFD_DIFF_UNCHANGED : (v >= 0 ? AFD_DIFF_INSERTED_MOVED : AFD_DIFF_INSERTED);
  if (rj == 0) return u >= 0 ? AFD_DIFF_DELETED_MOVED : AFD_DIFF_DELETED;
  if (u < 0) return v >= 0 ? AFD_DIFF_DELETED : AFD_DIFF_CHANGED;
  if (v < 0) return AFD_DIFF_INSERTED;
  if (u == cj) return AFD_DIFF_UNCHANGED;
  if (u < cj) return AFD_DIFF_DELETED_MOVED;
  if (v < c0) return AFD_DIFF_INSERTED_MOVED;
  /* The two runs cross: the one outside the chain of matches the
   * matching kept in place is the one that moved, so the script shows
   * the fewest lines. */
  if (s->kept[j]) return s->kept[j][c0] ? AFD_DIFF_INSERTED_MOVED : AFD_DIFF_DELETED_MOVED;
  int32_t dB = v - c0, dF = u - cj;
  if (dB >= 48 && dF <= 24) return AFD_DIFF_INSERTED_MOVED;
  if (dB <= 24 && dF >= 48) return AFD_DIFF_DELETED_MOVED;
  int g = afd__count_runs(to_file, c0 + r0, v, bn);
  int h = afd__count_runs(to_base, cj + rj, u, fn);
  if (h < g) return AFD_DIFF_INSERTED_MOVED;
  if (h > g) return AFD_DIFF_DELETED_MOVED;
  return dB <= dF ? AFD_DIFF_DELETED_MOVED : AFD_DIFF_INSERTED_MOVED;
}

static void afd__fill(const afd_session_t* s, int j, int kind, afd_diff_entry_t* e) {
  int32_t P = s->prefix_lines;
  int32_t c0 = s->cursor[0], r0 = s->block;
  int32_t cj = s->cursor[j], rj = s->pending[j];
  std::memset(e, 0, sizeof *e);
  e->kind = kind;
  e->file = j;
  switch (kind) {
    case AFD_DIFF_UNCHANGED:
    case AFD_DIFF_CHANGED:
      e->base_first = P + c0 + 1;
      e->base_last = P + c0 + r0;
      e->file_first = P + cj + 1;
      e->file_last = P + cj + rj;
      break;
    case AFD_DIFF_INSERTED:
    case AFD_DIFF_INSERTED_MOVED:
      e->base_first = e->base_last = P + c0;
      e->file_first = P + cj + 1;
      e->file_last = P + cj + rj;
      if (kind == AFD_DIFF_INSERTED_MOVED) {
        int v = s->to_base[j][cj];
        e->other_first = P + v + 1;
        e->other_last = P + v + rj;
      }
      break;
    default:
      e->base_first = P + c0 + 1;
      e->base_last = P + c0 + r0;
      e->file_first = e->file_last = P + cj;
      if (kind == AFD_DIFF_DELETED_MOVED) {
        int u = s->to_file[j][c0];
        e->other_first = P + u + 1;
        e->other_last = P + u + r0;
      }
      break;
  }
}

/* One search over the files for an entry whose kind is in `wanted` (bit mask). */
static int afd__search(afd_session_t* s, unsigned wanted, afd_diff_entry_t* e, int* found_kind) {
  int32_t bn = afd__base_n(s);
  int inside = s->cursor[0] < bn;
  for (int j = 1; j < s->count; ++j) {
    if (inside && s->done[j]) continue;
    int32_t fn = afd__file_n(s, j);
    if (!s->pending_set[j] || s->pending[j] == 0) {
      int32_t cj = s->cursor[j];
      int32_t r = 0;
      if (cj < fn) {
        /* The file's own run, kept while its cursor stays put, so a long
         * run is not walked again for every block of the base. */
        if (s->run_at[j] >= 0 && s->run_at[j] <= cj && cj < s->run_at[j] + s->run_len[j]) {
          /* Inside the run measured before: the rest of it is still maximal. */
          r = s->run_len[j] - (cj - s->run_at[j]);
        } else {
          s->run_at[j] = cj;
          s->run_len[j] = afd__run(s->to_base[j], cj, fn);
          r = s->run_len[j];
        }
        if (inside && s->to_base[j][cj] == s->cursor[0] && r > s->block) r = s->block;
      }
      s->pending[j] = r;
      s->pending_set[j] = 1;
    }
    if (s->pending[j] == 0 && s->block == 0) {
      s->done[j] = 1;
      continue;
    }
    int kind = afd__classify(s, j);
    if (kind < 0 || kind > 5) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_UNKNOWN_KIND, s->files[j].name);
      return -1;
    }
    if (wanted & (1u << kind)) {
      afd__fill(s, j, kind, e);
      *found_kind = kind;
      return 1;
    }
  }
  return 0;
}

extern "C" int afd_get_next_diff(afd_session_t* s, int* end, afd_diff_entry_t* entry) {
  *end = 0;
  int32_t bn = afd__base_n(s);
  if (s->cursor[0] < bn) {
    int all_done = 1;
    for (int j = 1; j < s->count; ++j)
      if (!s->done[j]) all_done = 0;
    if (all_done) {
      s->cursor[0] += s->block;
      for (int j = 1; j < s->count; ++j) {
        s->done[j] = 0;
        s->pending[j] = 0;
        s->pending_set[j] = 0;
      }
      s->block = 0;
      if (s->cursor[0] < bn) {
        /* Walk all files in step, so the block costs its own length. */
        int32_t c = s->cursor[0], r = 1;
        for (; c + r < bn; ++r) {
          bool uniform = true;
          for (int j = 1; j < s->count && uniform; ++j) {
            const int* m = s->to_file[j];
            uniform = m[c] < 0 ? m[c + r] < 0 : m[c + r] == m[c] + r;
          }
          if (!uniform) break;
        }
        s->block = r;
      }
    }
  }
  const unsigned ins = 1u << AFD_DIFF_INSERTED, moved_in = 1u << AFD_DIFF_INSERTED_MOVED;
  unsigned order[4];
  if (s->insertion_order) {
    order[0] = moved_in;
    order[1] = ins;
  } else {
    order[0] = ins;
    order[1] = moved_in;
  }
  order[2] = (1u << AFD_DIFF_CHANGED) | (1u << AFD_DIFF_DELETED) | (1u << AFD_DIFF_DELETED_MOVED);
  order[3] = 1u << AFD_DIFF_UNCHANGED;
  int kind = -1;
  int r = 0;
  for (int k = 0; k < 4 && r == 0; ++k) {
    r = afd__search(s, order[k], entry, &kind);
    if (r < 0) return 1;
    if (k == 1 && r == 0) s->insertion_order = 0;
  }
  if (r == 0) {
    *end = 1;
    return 0;
  }
  if (kind == AFD_DIFF_INSERTED || kind == AFD_DIFF_INSERTED_MOVED)
    s->insertion_order = (kind == AFD_DIFF_INSERTED_MOVED);
  int j = entry->file;
  switch (kind) {
    case AFD_DIFF_UNCHANGED:
    case AFD_DIFF_CHANGED:
      s->cursor[j] += s->pending[j];
      s->pending[j] = 0;
      s->pending_set[j] = 0;
      s->done[j] = 1;
      break;
    case AFD_DIFF_INSERTED:
    case AFD_DIFF_INSERTED_MOVED:
      s->cursor[j] += s->pending[j];
      s->pending[j] = 0;
      s->pending_set[j] = 0;
      break;
    default:
      s->done[j] = 1;
      break;
  }
  return 0;
}

/* -------------------------------------------------------- line fetching */

extern "C" const char* afd_get_line_text(afd_session_t* s, int file, unsigned line) {
  if (!s || file < 0 || file >= s->count) return nullptr;
  if (line <= static_cast<unsigned>(s->prefix_lines)) return nullptr;
  afd_file_t* f = &s->files[file];
  uint64_t i64 = static_cast<uint64_t>(line) - static_cast<uint64_t>(s->prefix_lines) - 1;
  if (f->last_index < 0 || i64 > static_cast<uint64_t>(f->last_index)) return nullptr;
  int32_t i = static_cast<int32_t>(i64);
  int dense = f->checkpoint_count == static_cast<uint32_t>(f->last_index);
  int32_t at_line = 0;
  int64_t at = static_cast<int64_t>(s->prefix_bytes[file]);
  if (dense) {
    if (i > 0) {
      at_line = f->checkpoints[i - 1].line;
      at = f->checkpoints[i - 1].offset;
    }
  } else {
    /* The last checkpoint not above i (binary search), or the read cache when nearer. */
    uint32_t lo = 0, hi = f->checkpoint_count;
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (f->checkpoints[mid].line <= i)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo > 0) {
      at_line = f->checkpoints[lo - 1].line;
      at = f->checkpoints[lo - 1].offset;
    }
    if (f->cache_line >= 0 && f->cache_line <= i && f->cache_line >= at_line) {
      at_line = f->cache_line;
      at = f->cache_offset;
    }
  }
  int64_t pos = at;
  if (s->view[file]) {
    /* Walk the file's view to the line and copy it out. */
    int64_t size = s->view_size[file];
    size_t length = 0;
    for (int32_t k = at_line; k <= i; ++k) {
      if (pos >= size) {
        imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_EOF, f->name);
        return nullptr;
      }
      const char* p = s->view[file] + pos;
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(size - pos));
      length = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1
                  : static_cast<size_t>(size - pos);
      pos += static_cast<int64_t>(length);
    }
    if (f->buffer_size < length + 1) {
      char* b = static_cast<char*>(std::realloc(f->buffer, length + 1));
      if (!b) {
        imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(errno));
        return nullptr;
      }
      f->buffer = b;
      f->buffer_size = static_cast<uint32_t>(length + 1);
    }
    std::memcpy(f->buffer, s->view[file] + pos - static_cast<int64_t>(length), length);
    f->buffer[length] = '\0';
    f->length = static_cast<uint32_t>(length);
  } else {
    if (fseeko(f->stream, at, SEEK_SET) != 0) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_ACCESS, f->name, imsg_strerror(errno));
      return nullptr;
    }
    for (int32_t k = at_line; k <= i; ++k) {
      int eof = 0;
      if (afd__read_line_at(f, &eof, pos)) return nullptr;
      if (eof) {
        imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_EOF, f->name);
        return nullptr;
      }
      pos += f->length;
    }
  }
  if (!dense) {
    f->cache_line = i + 1;
    f->cache_offset = pos;
  }
  if (s->cs_active) {
    int from = s->cs_file;
    if (from == 0) {
      from = ks_codeset_detect_codeset(reinterpret_cast<const unsigned char*>(f->buffer),
                                       static_cast<int>(f->length));
      if (from == KS_CODESET_UNKNOWN) {
        imsg_print(IMSG_WARNING, AFD_CAT, AFD_MSG_UNKNOWN_CODESET, f->buffer);
        return f->buffer;
      }
    }
    int out_length = 0;
    char* c =
        afd_convert_codeset(s->cs_lang, from, s->cs_locale, f->buffer, static_cast<int>(f->length),
                            &s->cs_buffer, &s->cs_buffer_size, &out_length);
    if (c) return c;
  }
  return f->buffer;
}
