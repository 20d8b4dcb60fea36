/*
 * afd_engine.cc - the line-matching engine behind afd_compare(): strips the
 * lines all files share at their start and end, hashes the lines between
 * (the compared region) into the session's line table, and matches the
 * base with each other file by unique-line anchoring, extension from the
 * anchors and a bounded re-synchronisation search.
 *
 * Line maps (one signed 32-bit value per region line, at least one):
 *   >= 0  index of the matching line in the other file's region
 *   -1    the line's text does not occur in the other file's region
 *   -2    it occurs there but is not matched
 *
 * Lines are keyed by a 64-bit hash; a line whose hash meets an entry is
 * compared with that entry's text before it joins it, so two different
 * lines never count as equal.
 */
#include "afd_internal.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

const int32_t kMaxCheckpoints = 131072;
/* At least this many bytes between checkpoints: a fetch walks at most that
 * far from one, and a small file keeps no table entry per line. */
const int64_t kMinCheckpointStep = 256;
const int32_t kResyncWindow = 50;

/* Blank, tab, newline, vertical tab, form feed or carriage return: one
 * compare and a bit test, as this runs on every byte of a blank-folding
 * diff. */
inline bool afd__space(unsigned char c) {
  return c <= ' ' && ((0x100003E00ull >> c) & 1u) != 0;
}

/* Folds white space: leading skipped, inner runs become one blank, trailing
 * (the newline included) dropped.  Returns the folded length. */
size_t afd__fold(char** buffer, size_t* size, const char* text, size_t length, const char** out) {
  /* Eight bytes of slack: runs are copied a word at a time. */
  if (*size < length + 8) {
    size_t want = length + 64;
    char* p = static_cast<char*>(std::realloc(*buffer, want));
    if (!p) return static_cast<size_t>(-1);
    *buffer = p;
    *size = want;
  }
  /* A local pointer: stores through the buffer's address would make the
   * compiler reload it after every byte. */
  char* fold = *buffer;
  size_t n = 0, i = 0;
  bool pending_blank = false;
  while (i < length) {
    /* Words without a byte below '!' hold no white space: copied whole.
     * The lowest flagged byte of the test is always a real one. */
    if (i + 8 <= length) {
      uint64_t w;
      std::memcpy(&w, text + i, 8);
      uint64_t low = (w - 0x2121212121212121ull) & ~w & 0x8080808080808080ull;
      size_t run = low ? static_cast<size_t>(__builtin_ctzll(low)) / 8 : 8;
      if (run > 0) {
        if (pending_blank) {
          fold[n++] = ' ';
          pending_blank = false;
        }
        std::memcpy(fold + n, &w, 8);
        n += run;
        i += run;
        continue;
      }
    }
    unsigned char c = static_cast<unsigned char>(text[i++]);
    if (afd__space(c)) {
      if (n > 0) pending_blank = true;
      continue;
    }
    if (pending_blank) {
      fold[n++] = ' ';
      pending_blank = false;
    }
    fold[n++] = static_cast<char>(c);
  }
  *out = fold;
  return n;
}

/* High bit of each byte below '!' (white space and other control bytes). */
inline uint64_t afd__below_bang(uint64_t w) {
  const uint64_t t = (w & 0x7F7F7F7F7F7F7F7Full) + 0x5F5F5F5F5F5F5F5Full;
  return ~(t | w) & 0x8080808080808080ull;
}

/* High bit of each blank byte. */
inline uint64_t afd__blanks(uint64_t w) {
  const uint64_t x = w ^ 0x2020202020202020ull;
  const uint64_t t = (x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full;
  return ~(t | x) & 0x8080808080808080ull;
}

/* True when folding white space leaves the line as it stands, but for its
 * newline: no white space at either end, and single blanks between words
 * (most lines).  *content receives the length without the newline.  Eight
 * bytes a step; false (fold it) on any other byte below '!'. */
bool afd__folds_to_itself(const char* text, size_t length, size_t* content) {
  size_t n = length > 0 && text[length - 1] == '\n' ? length - 1 : length;
  *content = n;
  if (n == 0) return true;
  if (afd__space(static_cast<unsigned char>(text[0])) ||
      afd__space(static_cast<unsigned char>(text[n - 1])))
    return false;
  if (n < 8) {
    bool blank = false;
    for (size_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c > ' ') {
        blank = false;
      } else if (c != ' ' || blank) {
        return false;
      } else {
        blank = true;
      }
    }
    return true;
  }
  uint64_t carry = 0; /* the last byte of the step before was a blank */
  for (size_t i = 0;; i += 8) {
    /* The last step ends at the line's end, overlapping the one before:
     * a blank pair across them lies inside it. */
    const bool last = i + 8 >= n;
    const size_t at = last ? n - 8 : i;
    uint64_t w;
    std::memcpy(&w, text + at, 8);
    const uint64_t low = afd__below_bang(w);
    if (low &&
        (low != afd__blanks(w) || (low & (low << 8)) != 0 || (at == i && carry && (low & 0x80))))
      return false;
    if (last) return true;
    carry = low >> 63;
  }
}

/* Eight bytes a step: hashing a byte at a time was half of a whole diff.
 * The hash lives only in this process's table, so its value may differ
 * between hosts; equal hashes are always confirmed by comparing the text. */
uint64_t afd__hash(const char* text, size_t length) {
  const uint64_t k = 0x9E3779B97F4A7C15ull;
  uint64_t h = static_cast<uint64_t>(length) * k;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    std::memcpy(&w, text + i, 8);
    h = (h ^ w) * k;
    h ^= h >> 29;
  }
  /* The last bytes by loads that stay inside the line: the word ending at
   * its end (overlapping the last step), two overlapping halves, or three
   * bytes; a line's length is in the hash already. */
  uint64_t w = 0;
  if (i < length) {
    if (length >= 8) {
      std::memcpy(&w, text + length - 8, 8);
    } else if (length >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, text, 4);
      std::memcpy(&hi, text + length - 4, 4);
      w = lo | static_cast<uint64_t>(hi) << 32;
    } else {
      const auto* u = reinterpret_cast<const unsigned char*>(text);
      w = u[0] | static_cast<uint64_t>(u[length / 2]) << 8 |
          static_cast<uint64_t>(u[length - 1]) << 16;
    }
  }
  h = (h ^ w) * k;
  return h ^ (h >> 32);
}

/* Compares two lines exactly, or with white space folded. */
size_t afd__skip_space(const char* t, size_t i, size_t n) {
  while (i < n && afd__space(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

bool afd__same(afd_session_t* s, const char* a, size_t alen, const char* b, size_t blen) {
  if (!s->ignore_blanks) return alen == blen && std::memcmp(a, b, alen) == 0;
  size_t i = afd__skip_space(a, 0, alen), j = afd__skip_space(b, 0, blen);
  for (;;) {
    if (i >= alen || j >= blen) return i >= alen && j >= blen;
    bool sa = afd__space(static_cast<unsigned char>(a[i]));
    bool sb = afd__space(static_cast<unsigned char>(b[j]));
    if (sa || sb) {
      size_t i2 = afd__skip_space(a, i, alen), j2 = afd__skip_space(b, j, blen);
      if (i2 >= alen && j2 >= blen) return true; /* trailing white space */
      if (!(sa && sb)) return false;
      i = i2;
      j = j2;
      continue;
    }
    if (a[i] != b[j]) return false;
    ++i;
    ++j;
  }
}

/* Backward line reader over a file's view: hands out the lines from the
 * end.  A line stays whole (up to the longest text line), so suffix counts
 * are counts of real lines. */
struct BackReader {
  const char* view = nullptr;
  int64_t end = 0; /* offset just after the next line to hand out */

  /* 0 with a line, 1 at the start of the file, 2 for a line too long to be text. */
  int prev(const char** text, size_t* length) {
    if (end <= 0) return 1;
    int64_t window = AFD_MAX_LINE_N + 3;
    int64_t from = end - 1 > window ? end - 1 - window : 0;
    const void* nl =
        end > 1 ? memrchr(view + from, '\n', static_cast<size_t>(end - 1 - from)) : nullptr;
    int64_t start;
    if (nl)
      start = static_cast<const char*>(nl) - view + 1;
    else if (from == 0)
      start = 0;
    else
      return 2;
    *text = view + start;
    *length = static_cast<size_t>(end - start);
    end = start;
    return 0;
  }
};

int afd__fail_access(const afd_file_t* f) {
  imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_ACCESS, f->name, imsg_strerror(errno));
  return 1;
}

void afd__detect(afd_session_t* s, const char* text, size_t length) {
  if (s->cs_active && s->cs_file == 0)
    afd__codeset_detect_line(s, text, static_cast<uint32_t>(length));
}

/* Length of the line of file fi's view starting at pos (newline included),
 * 0 at the end of the view. */
size_t afd__next_line(const afd_session_t* s, int fi, int64_t pos) {
  int64_t size = s->view_size[fi];
  if (pos >= size) return 0;
  const char* p = s->view[fi] + pos;
  const void* nl = std::memchr(p, '\n', static_cast<size_t>(size - pos));
  return nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1
            : static_cast<size_t>(size - pos);
}

/* The text checks of a line read from a view (the NUL check is made once
 * per file when its view is taken). */
int afd__check_line(const afd_file_t* f, const char* text, size_t length) {
  if (length <= std::min<size_t>(AFD_MAX_LINE, AFD_MAX_LINE_N)) return 0; /* any line's limit */
  size_t content = (length > 0 && text[length - 1] == '\n') ? length - 1 : length;
  size_t limit = (length >= 3 && std::memcmp(text, "^N ", 3) == 0) ? AFD_MAX_LINE_N : AFD_MAX_LINE;
  if (content <= limit) return 0;
  imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_LONG_LINE, f->name, AFD_MAX_LINE);
  imsg_print(IMSG_FOLLOWUP, AFD_CAT, AFD_MSG_OTHER_MGR);
  return 1;
}

/* Forward scan: counts the prefix lines P.  Returns 0, or 1 on failure. */
int afd__scan_forward(afd_session_t* s, int* identical) {
  int n = s->count;
  for (int i = 0; i < n; ++i) s->prefix_bytes[i] = 0;
  s->prefix_lines = 0;
  std::vector<size_t> len(static_cast<size_t>(n), 0);
  for (;;) {
    int64_t p0 = static_cast<int64_t>(s->prefix_bytes[0]);
    len[0] = afd__next_line(s, 0, p0);
    const char* t0 = s->view[0] + p0;
    if (len[0] > 0) {
      if (afd__check_line(&s->files[0], t0, len[0])) return 1;
      afd__detect(s, t0, len[0]);
    }
    bool differ = false;
    for (int i = 1; i < n && !differ; ++i) {
      int64_t pi = static_cast<int64_t>(s->prefix_bytes[i]);
      len[i] = afd__next_line(s, i, pi);
      const char* ti = s->view[i] + pi;
      if (len[i] > 0) {
        if (afd__check_line(&s->files[i], ti, len[i])) return 1;
        afd__detect(s, ti, len[i]);
      }
      if (len[i] == 0 && len[0] == 0) continue;
      if (len[i] == 0 || len[0] == 0 || !afd__same(s, t0, len[0], ti, len[i])) differ = true;
    }
    if (differ) return 0;
    if (len[0] == 0) {
      *identical = 1;
      return 0;
    }
    ++s->prefix_lines;
    for (int i = 0; i < n; ++i) s->prefix_bytes[i] += len[i];
  }
}

/* Backward scan: counts the suffix lines S. */
int afd__scan_backward(afd_session_t* s, int* identical) {
  int n = s->count;
  std::vector<BackReader> readers(static_cast<size_t>(n));
  std::vector<size_t> lengths(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    readers[i].view = s->view[i];
    readers[i].end = s->view_size[i];
    s->suffix_bytes[i] = 0;
  }
  s->suffix_lines = 0;
  for (;;) {
    for (int i = 0; i < n; ++i)
      if (static_cast<int64_t>(s->suffix_bytes[i] + s->prefix_bytes[i]) + 512 >=
          s->files[i].file_size)
        return 0;
    const char* t0 = nullptr;
    size_t l0 = 0;
    int r0 = readers[0].prev(&t0, &l0);
    if (r0 == 2) return 0;
    if (r0 == 0) afd__detect(s, t0, l0);
    lengths[0] = l0;
    for (int i = 1; i < n; ++i) {
      const char* t = nullptr;
      size_t l = 0;
      int r = readers[i].prev(&t, &l);
      if (r == 2) return 0;
      if (r == 0) afd__detect(s, t, l);
      if (r == 1 && r0 == 1) continue;
      if (r == 1 || r0 == 1 || !afd__same(s, t0, l0, t, l)) return 0;
      lengths[i] = l;
    }
    if (r0 == 1) {
      *identical = 1;
      return 0;
    }
    ++s->suffix_lines;
    for (int i = 0; i < n; ++i) s->suffix_bytes[i] += lengths[i];
  }
}

/* Finds or makes the entry of one line. */
/* hashed: the line's hash when the caller has it; with blanks ignored it is
 * the hash of `folded` (folded_length bytes), the line's folded text. */
afd_line_entry_t* afd__enter(afd_session_t* s, const char* text, size_t length,
                             const uint64_t* hashed, const char* folded = nullptr,
                             size_t folded_length = 0) {
  const char* key = text;
  size_t klen = length;
  if (s->ignore_blanks && hashed) {
    key = folded;
    klen = folded_length;
  } else if (s->ignore_blanks) {
    klen = afd__fold(&s->fold, &s->fold_size, text, length, &key);
    if (klen == static_cast<size_t>(-1)) return nullptr;
  }
  uint64_t h = hashed ? *hashed : afd__hash(key, klen);
  afd_line_slot* slot = s->table.find(h);
  for (afd_line_entry_t* e = slot->entry; e; e = e->collision)
    if (e->text_length == klen && std::memcmp(e->text, key, klen) == 0) return e;
  size_t size = afd__entry_size(s->count);
  auto* e = static_cast<afd_line_entry_t*>(s->arena.alloc(size));
  if (!e) return nullptr;
  if (s->ignore_blanks && (key == text || (klen <= length && std::memcmp(key, text, klen) == 0))) {
    /* Folding left the line as it stands (most lines): the entry views the
     * file, as it does when blanks count. */
    key = text;
  } else if (s->ignore_blanks) {
    /* The folded text exists only in the scratch buffer: keep a copy. */
    char* copy = static_cast<char*>(s->arena.alloc(klen + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, key, klen);
    copy[klen] = '\0';
    key = copy;
  }
  e->text = key; /* the line in the file's view, which lives as long as the session */
  e->text_length = static_cast<uint32_t>(klen);
  e->multiple = 0;
  if (s->count == 2) { /* a two-file compare: two stores, not a call */
    e->first[0] = e->first[1] = -1;
  } else {
    for (int f = 0; f < s->count; ++f) e->first[f] = -1;
  }
  if (slot->entry) {
    /* Same hash, other text: chain it behind the entry in the table. */
    e->collision = slot->entry->collision;
    slot->entry->collision = e;
  } else {
    e->collision = nullptr;
    slot->hash = h;
    slot->entry = e;
    if (++s->table.used * 4 > (s->table.mask + 1) * 3 && s->table.grow()) return nullptr;
  }
  return e;
}

/* Reads and hashes the compared region of file fi (Reading a file's region). */
int afd__read_region(afd_session_t* s, int fi) {
  afd_file_t* f = &s->files[fi];
  const afd_file_t* base = &s->files[0];
  f->last_index = -1;
  f->checkpoint_count = 0;
  f->cache_line = -1;
  bool hope = true;
  int64_t prefix_end = static_cast<int64_t>(s->prefix_bytes[fi]);
  int64_t region = f->file_size - static_cast<int64_t>(s->suffix_bytes[fi]) - prefix_end;
  if (region > 0) {
    int64_t step = std::max<int64_t>(region >> 17, kMinCheckpointStep);
    int64_t consumed = 0;
    /* One line of look-ahead: its hash is known early enough to fetch
     * its table slot while the current line is entered.  With blanks
     * ignored the next line is folded into the second scratch buffer,
     * which becomes the current one when the line is entered. */
    bool folding = s->ignore_blanks != 0;
    size_t next_folded = 0, folded = 0;
    const char *next_key = nullptr, *key = nullptr; /* the folded text: the line, or a buffer */
    auto hash_ahead = [&](const char* t, size_t n, uint64_t* h) {
      if (!folding) {
        *h = afd__hash(t, n);
        return true;
      }
      if (afd__folds_to_itself(t, n, &next_folded)) {
        next_key = t;
      } else {
        next_folded = afd__fold(&s->fold_ahead, &s->fold_ahead_size, t, n, &next_key);
        if (next_folded == static_cast<size_t>(-1)) return false;
      }
      *h = afd__hash(next_key, next_folded);
      return true;
    };
    auto no_memory = [] {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(ENOMEM));
      return 1;
    };
    size_t next_length = afd__next_line(s, fi, prefix_end);
    uint64_t next_hash = 0;
    if (next_length > 0 && !hash_ahead(s->view[fi] + prefix_end, next_length, &next_hash))
      return no_memory();
    while (consumed < region) {
      int32_t index = f->last_index + 1;
      bool checkpoint = f->checkpoint_count < static_cast<uint32_t>(kMaxCheckpoints) &&
                        consumed > static_cast<int64_t>(f->checkpoint_count) * step;
      const char* text = s->view[fi] + prefix_end + consumed;
      size_t length;
      length = next_length;
      uint64_t hash = next_hash;
      if (folding) {
        /* A key in the look-ahead buffer stays where it is: the buffers
         * swap, and the next line folds into the other one. */
        std::swap(s->fold, s->fold_ahead);
        std::swap(s->fold_size, s->fold_ahead_size);
        folded = next_folded;
        key = next_key;
      }
      int64_t next = prefix_end + consumed + static_cast<int64_t>(length);
      next_length = next - prefix_end < region ? afd__next_line(s, fi, next) : 0;
      if (next_length > 0) {
        if (!hash_ahead(s->view[fi] + next, next_length, &next_hash)) return no_memory();
        __builtin_prefetch(s->table.home(next_hash));
      }
      if (length == 0) break;
      if (afd__check_line(f, text, length)) return 1;
      if (checkpoint) {
        if (afd__grow(reinterpret_cast<void**>(&f->checkpoints), &f->checkpoint_cap,
                      f->checkpoint_count + 1, sizeof *f->checkpoints)) {
          imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(ENOMEM));
          return 1;
        }
        f->checkpoints[f->checkpoint_count].line = index;
        f->checkpoints[f->checkpoint_count].offset = prefix_end + consumed;
        ++f->checkpoint_count;
      }
      afd__detect(s, text, length);
      afd_line_entry_t* e = afd__enter(s, text, length, &hash, key, folded);
      if (!e || (static_cast<uint32_t>(index) >= f->lines_cap &&
                 afd__grow(reinterpret_cast<void**>(&f->lines), &f->lines_cap,
                           static_cast<uint32_t>(index) + 1, sizeof *f->lines))) {
        imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(ENOMEM));
        return 1;
      }
      if (e->first[fi] == -1)
        e->first[fi] = index;
      else
        e->multiple |= 1u << fi;
      f->lines[index] = e;
      f->last_index = index;
      if (hope && (index > base->last_index || base->lines[index] != e)) hope = false;
      consumed += static_cast<int64_t>(length);
    }
  }
  f->same_as_base = hope && f->last_index == base->last_index;
  return 0;
}

/* Files up to this size are read into the heap: for them a mapping, its
 * page faults and its removal cost more than one read. */
const int64_t kReadViewBytes = int64_t{64} << 10;

/* Maps (or, when small or where mapping is refused, reads) every file whole,
 * and refuses a file holding a NUL byte. */
int afd__take_views(afd_session_t* s) {
  for (int i = 0; i < s->count; ++i) {
    afd_file_t* f = &s->files[i];
    if (s->view[i]) continue;
    int64_t size = f->file_size;
    s->view_size[i] = size;
    if (s->given[i] && size > 0) {
      s->view[i] = s->given[i];
      s->view_mapped[i] = 2;
    } else if (size <= 0) {
      s->view[i] = "";
      s->view_size[i] = 0;
      continue;
    } else {
      int fd = fileno(f->stream);
      struct stat st;
      if (fstat(fd, &st) != 0) return afd__fail_access(f);
      if (st.st_size != size) {
        /* The file changed since it was opened: its lines cannot be trusted. */
        errno = EAGAIN;
        imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_READ, f->name,
                   "the file changed while it was being compared");
        return 1;
      }
      void* p = size > kReadViewBytes
                    ? mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0)
                    : MAP_FAILED;
      if (p != MAP_FAILED) {
        s->view[i] = static_cast<const char*>(p);
        s->view_mapped[i] = 1;
      } else {
        char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
        if (!buf) {
          imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(errno));
          return 1;
        }
        int64_t got = 0;
        while (got < size) {
          ssize_t r = pread(fd, buf + got, static_cast<size_t>(size - got), got);
          if (r < 0 && errno == EINTR) continue;
          if (r <= 0) {
            if (r == 0) errno = EIO;
            std::free(buf);
            return afd__fail_access(f);
          }
          got += r;
        }
        s->view[i] = buf;
        s->view_mapped[i] = 0;
      }
    }
    if (std::memchr(s->view[i], '\0', static_cast<size_t>(size))) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NUL, f->name);
      afd__not_text_followup(f);
      return 1;
    }
  }
  return 0;
}

/* A run of lines of file a matched to consecutive lines of file b. */
struct afd_diag {
  int32_t a, b, len;
};

/* Forward and backward frontiers of the comparison below, kept between
 * calls so the gaps of one match share one allocation. */
struct afd_lcs_work {
  std::vector<int32_t> fd, bd;
  struct job {
    int32_t x0, x1, y0, y1;
  };
  std::vector<job> jobs;
  int64_t budget = 0; /* steps left for the whole match; none left: gaps stay as they are */
};

/* Past this many edit steps a split takes the furthest point reached so
 * far instead of the exact middle, which bounds the work on long gaps
 * that share little. */
const int32_t kLcsCostLimit = 2048;

/* Steps of the line-by-line comparison allowed in one match: per line of
 * both files, and a floor for small files.  Spent, the remaining gaps keep
 * the matches they have (the script stays right, only larger). */
const int64_t kLcsBudgetPerLine = 1024;
const int64_t kLcsBudgetBase = int64_t{1} << 26;

/* Longest stretch (lines of both files) between anchored runs that is
 * compared whole. */
const int64_t kWholeGapLines = 20000;

/* Finds a point on an edit path of least cost from (x0, y0) to (x1, y1)
 * that splits it into two halves (both boxes strictly smaller), by
 * searching from both corners at once. */
void afd__lcs_split(afd_line_entry_t* const* X, afd_line_entry_t* const* Y, int32_t* F, int32_t* B,
                    int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t* xm, int32_t* ym,
                    int64_t* budget) {
  const int32_t dmin = x0 - y1, dmax = x1 - y0, fmid = x0 - y0, bmid = x1 - y1;
  const bool odd = ((fmid - bmid) & 1) != 0;
  int32_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
  F[fmid] = x0;
  B[bmid] = x1;
  for (int32_t c = 1;; ++c) {
    *budget -= static_cast<int64_t>(fmax - fmin) + (bmax - bmin) + 2;
    if (fmin > dmin)
      F[--fmin - 1] = -1;
    else
      ++fmin;
    if (fmax < dmax)
      F[++fmax + 1] = -1;
    else
      --fmax;
    for (int32_t d = fmax; d >= fmin; d -= 2) {
      int32_t lo = F[d - 1], hi = F[d + 1];
      int32_t x = lo < hi ? hi : lo + 1, y = x - d;
      while (x < x1 && y < y1 && X[x] == Y[y]) {
        ++x;
        ++y;
      }
      F[d] = x;
      if (odd && bmin <= d && d <= bmax && B[d] <= x) {
        *xm = x;
        *ym = y;
        return;
      }
    }
    if (bmin > dmin)
      B[--bmin - 1] = INT32_MAX;
    else
      ++bmin;
    if (bmax < dmax)
      B[++bmax + 1] = INT32_MAX;
    else
      --bmax;
    for (int32_t d = bmax; d >= bmin; d -= 2) {
      int32_t lo = B[d - 1], hi = B[d + 1];
      int32_t x = lo < hi ? lo : hi - 1, y = x - d;
      while (x > x0 && y > y0 && X[x - 1] == Y[y - 1]) {
        --x;
        --y;
      }
      B[d] = x;
      if (!odd && fmin <= d && d <= fmax && x <= F[d]) {
        *xm = x;
        *ym = y;
        return;
      }
    }
    if (c >= kLcsCostLimit || *budget < 0) {
      /* Too costly to finish: split at the forward point that got furthest. */
      int32_t best = -1;
      for (int32_t d = fmax; d >= fmin; d -= 2) {
        int32_t x = F[d] < x1 ? F[d] : x1, y = x - d;
        if (y > y1) {
          x = y1 + d;
          y = y1;
        }
        if (x + y > best) {
          best = x + y;
          *xm = x;
          *ym = y;
        }
      }
      return;
    }
  }
}

/* A longest common subsequence of X[0, n) and Y[0, m) (entries compared by
 * identity), in linear space; calls emit(x, y) once per matched pair. */
template <class Emit>
void afd__lcs(afd_line_entry_t* const* X, int32_t n, afd_line_entry_t* const* Y, int32_t m,
              afd_lcs_work& w, Emit emit) {
  const size_t size = static_cast<size_t>(n) + static_cast<size_t>(m) + 3;
  if (w.fd.size() < size) {
    w.fd.resize(size);
    w.bd.resize(size);
  }
  int32_t *F = w.fd.data() + m + 1, *B = w.bd.data() + m + 1;
  w.jobs.clear();
  w.jobs.push_back({0, n, 0, m});
  while (!w.jobs.empty() && w.budget >= 0) {
    afd_lcs_work::job j = w.jobs.back();
    w.jobs.pop_back();
    while (j.x0 < j.x1 && j.y0 < j.y1 && X[j.x0] == Y[j.y0]) emit(j.x0++, j.y0++);
    while (j.x0 < j.x1 && j.y0 < j.y1 && X[j.x1 - 1] == Y[j.y1 - 1]) emit(--j.x1, --j.y1);
    if (j.x0 == j.x1 || j.y0 == j.y1) continue;
    int32_t xm = j.x0, ym = j.y0;
    afd__lcs_split(X, Y, F, B, j.x0, j.x1, j.y0, j.y1, &xm, &ym, &w.budget);
    w.jobs.push_back({xm, j.x1, ym, j.y1});
    w.jobs.push_back({j.x0, xm, j.y0, ym});
  }
}

/* Chooses which matches stay in place.  The runs of matched lines may
 * cross (a block moved); the heaviest chain of runs increasing in both
 * files is kept, the gaps between its runs are compared line by line for
 * matches the anchoring missed, and the other runs are matched again
 * where both their lines are still free: they are the moved blocks.
 * kept receives one byte per line of a (1: its match is in place). */
void afd__choose_matches(const afd_session_t* s, int a, int b, int* ma, int32_t na, int* mb,
                         int32_t nb, unsigned char* kept) {
  afd_line_entry_t* const* la = s->files[a].lines;
  afd_line_entry_t* const* lb = s->files[b].lines;
  const uint32_t bits = (1u << a) | (1u << b);
  std::memset(kept, 0, static_cast<size_t>(na > 0 ? na : 1));

  std::vector<afd_diag> diags;
  for (int32_t i = 0; i < na;) {
    if (ma[i] < 0) {
      ++i;
      continue;
    }
    int32_t j = ma[i], r = 1;
    while (i + r < na && ma[i + r] == j + r) ++r;
    diags.push_back({i, j, r});
    i += r;
  }
  const size_t R = diags.size();

  /* Heaviest chain: runs come in order of a; a prefix-maximum tree over
   * the runs ranked by their place in b gives each run its best
   * predecessor. */
  std::vector<int32_t> rank(R), prev(R, -1);
  std::vector<int64_t> best(R);
  {
    std::vector<int32_t> by_b(R);
    for (size_t k = 0; k < R; ++k) by_b[k] = static_cast<int32_t>(k);
    std::sort(by_b.begin(), by_b.end(),
              [&](int32_t x, int32_t y) { return diags[x].b < diags[y].b; });
    for (size_t r = 0; r < R; ++r) rank[by_b[r]] = static_cast<int32_t>(r) + 1;
  }
  struct node {
    int64_t weight;
    int32_t index;
  };
  std::vector<node> tree(R + 1, node{0, -1});
  int32_t last = -1;
  int64_t top = 0;
  for (size_t k = 0; k < R; ++k) {
    node q{0, -1};
    for (int32_t r = rank[k] - 1; r > 0; r -= r & -r)
      if (tree[r].weight > q.weight) q = tree[r];
    best[k] = q.weight + diags[k].len;
    prev[k] = q.index;
    for (size_t r = static_cast<size_t>(rank[k]); r <= R; r += r & (~r + 1))
      if (tree[r].weight < best[k]) tree[r] = node{best[k], static_cast<int32_t>(k)};
    if (best[k] > top) {
      top = best[k];
      last = static_cast<int32_t>(k);
    }
  }
  std::vector<char> in_chain(R, 0);
  std::vector<int32_t> chain;
  for (int32_t k = last; k >= 0; k = prev[k]) {
    in_chain[k] = 1;
    chain.push_back(k);
  }
  std::reverse(chain.begin(), chain.end());

  /* Free the lines of the runs left out; they compete in the gaps. */
  std::vector<afd_diag> moved;
  for (size_t k = 0; k < R; ++k) {
    const afd_diag& d = diags[k];
    if (in_chain[k]) {
      std::memset(kept + d.a, 1, static_cast<size_t>(d.len));
      continue;
    }
    moved.push_back(d);
    for (int32_t r = 0; r < d.len; ++r) ma[d.a + r] = mb[d.b + r] = -2;
  }

  /* Runs of repeated lines can be matched by extension or the bounded
   * search in a worse order than a full comparison would find: between
   * two runs holding a line unique in both files, when the stretch is
   * short enough to compare whole, they are freed and compared again. */
  auto anchored = [&](const afd_diag& d) {
    for (int32_t r = 0; r < d.len; ++r)
      if ((la[d.a + r]->multiple & bits) == 0) return true;
    return false;
  };
  {
    std::vector<int32_t> bounds;
    size_t from = 0; /* first chain run after the last anchored one */
    int32_t fa = 0, fb = 0;
    for (size_t c = 0; c <= chain.size(); ++c) {
      if (c < chain.size() && !anchored(diags[chain[c]])) continue;
      int32_t ea = c < chain.size() ? diags[chain[c]].a : na;
      int32_t eb = c < chain.size() ? diags[chain[c]].b : nb;
      bool whole = static_cast<int64_t>(ea - fa) + (eb - fb) <= kWholeGapLines;
      for (size_t k = from; k < c; ++k) {
        const afd_diag& d = diags[chain[k]];
        if (!whole) {
          bounds.push_back(chain[k]);
          continue;
        }
        std::memset(kept + d.a, 0, static_cast<size_t>(d.len));
        for (int32_t r = 0; r < d.len; ++r) ma[d.a + r] = mb[d.b + r] = -2;
      }
      if (c < chain.size()) {
        bounds.push_back(chain[c]);
        fa = ea + diags[chain[c]].len;
        fb = eb + diags[chain[c]].len;
      }
      from = c + 1;
    }
    chain.swap(bounds);
  }

  afd_lcs_work work;
  work.budget = kLcsBudgetPerLine * (static_cast<int64_t>(na) + nb) + kLcsBudgetBase;
  std::vector<afd_line_entry_t*> xs, ys;
  std::vector<int32_t> xi, yi;
  int32_t pa = 0, pb = 0;
  for (size_t c = 0; c <= chain.size(); ++c) {
    int32_t ea = c < chain.size() ? diags[chain[c]].a : na;
    int32_t eb = c < chain.size() ? diags[chain[c]].b : nb;
    /* Lines of the gap [pa, ea) x [pb, eb) that could match inside it:
     * a line unique in both files only when its partner lies there. */
    xs.clear();
    xi.clear();
    for (int32_t i = pa; i < ea; ++i) {
      if (ma[i] != -2) continue;
      const afd_line_entry_t* e = la[i];
      if ((e->multiple & bits) == 0 && (e->first[b] < pb || e->first[b] >= eb)) continue;
      xs.push_back(la[i]);
      xi.push_back(i);
    }
    if (!xs.empty()) {
      ys.clear();
      yi.clear();
      for (int32_t j = pb; j < eb; ++j) {
        if (mb[j] != -2) continue;
        const afd_line_entry_t* e = lb[j];
        if ((e->multiple & bits) == 0 && (e->first[a] < pa || e->first[a] >= ea)) continue;
        ys.push_back(lb[j]);
        yi.push_back(j);
      }
      if (!ys.empty())
        afd__lcs(xs.data(), static_cast<int32_t>(xs.size()), ys.data(),
                 static_cast<int32_t>(ys.size()), work, [&](int32_t x, int32_t y) {
                   ma[xi[x]] = yi[y];
                   mb[yi[y]] = xi[x];
                   kept[xi[x]] = 1;
                 });
    }
    if (c < chain.size()) {
      pa = ea + diags[chain[c]].len;
      pb = eb + diags[chain[c]].len;
    }
  }

  for (const afd_diag& d : moved)
    for (int32_t r = 0; r < d.len; ++r)
      if (ma[d.a + r] == -2 && mb[d.b + r] == -2) {
        ma[d.a + r] = d.b + r;
        mb[d.b + r] = d.a + r;
      }
}

}  // namespace

void afd__release_views(afd_session_t* s) {
  for (int i = 0; i < AFD_MAX_FILES; ++i) {
    if (s->view[i] && s->view_size[i] > 0 && s->view_mapped[i] != 2) {
      if (s->view_mapped[i])
        munmap(const_cast<char*>(s->view[i]), static_cast<size_t>(s->view_size[i]));
      else
        std::free(const_cast<char*>(s->view[i]));
    }
    s->view[i] = nullptr;
    s->view_size[i] = 0;
  }
}

extern "C" int afd_engine_enter(afd_session_t* s, int* identical) {
  *identical = 0;
  if (s->count < 2) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_TOO_FEW);
    return 1;
  }
  if (afd__take_views(s)) return 1;
  if (afd__scan_forward(s, identical)) return 1;
  if (*identical) return 0;
  if (afd__scan_backward(s, identical)) return 1;
  if (*identical) {
    *identical = 0;
    std::fputs("**** Files are different front-to-back but identical back-to-front!", stdout);
    return 1;
  }
  /* Size the line table for the base's region lines and a fifth more. */
  uint64_t want = 0;
  {
    const char* p = s->view[0] + s->prefix_bytes[0];
    const char* end = s->view[0] + s->view_size[0] - s->suffix_bytes[0];
    while (p < end &&
           (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
      ++want;
      ++p;
    }
    want = (want + 1) * 8 / 5; /* 1.2 times the lines at three quarters full */
  }
  if (want > (1ull << 26)) want = 1ull << 26;
  if (s->table.used == 0 && s->table.mask + 1 < want) {
    afd_line_table sized;
    if (sized.init(static_cast<size_t>(want)) == 0) {
      s->table.destroy();
      s->table = sized;
    }
  }
  /* Every region line may take an entry and, blanks folded, a copy of its
   * text (its bytes and at most eight more). */
  {
    const uint64_t entry = (afd__entry_size(s->count) + 7) & ~uint64_t(7);
    uint64_t need = 64;
    for (int i = 0; i < s->count; ++i) {
      const int64_t region = s->files[i].file_size - static_cast<int64_t>(s->prefix_bytes[i]) -
                             static_cast<int64_t>(s->suffix_bytes[i]);
      const uint64_t bytes =
          region <= 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(region), kAfdArenaBlock);
      need += (bytes + 1) * entry + (s->ignore_blanks ? bytes + 8 * (bytes + 1) : 0);
    }
    s->arena.size_first(need);
  }
  for (int i = 0; i < s->count; ++i)
    if (afd__read_region(s, i)) return 1;
  return 0;
}

extern "C" void afd_engine_free_map(int* map) {
  std::free(map);
}

extern "C" int afd_engine_match(afd_session_t* s, int a, int b, int** map_a, int* count_a,
                                int** map_b, int* count_b) {
  if (a < 0 || a >= s->count || b < 0 || b >= s->count) {
    std::printf("File index out-of-range for session (%d).\n", (a < 0 || a >= s->count) ? a : b);
    return 1;
  }
  const afd_file_t* fa = &s->files[a];
  const afd_file_t* fb = &s->files[b];
  int32_t na = fa->last_index + 1, nb = fb->last_index + 1;
  int* ma = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(na > 0 ? na : 1)));
  int* mb = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(nb > 0 ? nb : 1)));
  if (!ma || !mb) {
    std::free(ma);
    std::free(mb);
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(ENOMEM));
    return 1;
  }
  ma[0] = mb[0] = -1;
  *map_a = ma;
  *map_b = mb;
  *count_a = na;
  *count_b = nb;
  afd_line_entry_t* const* la = fa->lines;
  afd_line_entry_t* const* lb = fb->lines;
  const uint32_t bits = (1u << a) | (1u << b);

  /* 1. Mark lines that occur in the other file at all. */
  for (int32_t i = 0; i < na; ++i) ma[i] = la[i]->first[b] == -1 ? -1 : -2;
  for (int32_t j = 0; j < nb; ++j) mb[j] = lb[j]->first[a] == -1 ? -1 : -2;

  /* 2. Anchor on lines unique in both files; extend forward from matches. */
  for (int32_t i = 0; i < na; ++i) {
    if (ma[i] == -1) continue;
    const afd_line_entry_t* e = la[i];
    if ((e->multiple & bits) == 0) {
      int32_t j = e->first[b];
      if (mb[j] == -2) {
        ma[i] = j;
        mb[j] = i;
      }
      continue;
    }
    if (i > 0 && ma[i - 1] >= 0) {
      int32_t k = ma[i - 1];
      if (k < nb - 1 && lb[k + 1] == e && mb[k + 1] == -2) {
        ma[i] = k + 1;
        mb[k + 1] = i;
      }
    }
  }

  /* 3. Extend backward from matches. */
  for (int32_t i = na - 2; i >= 0; --i) {
    if (ma[i] != -2) continue;
    int32_t k = ma[i + 1];
    if (k > 0 && mb[k - 1] == -2 && lb[k - 1] == la[i]) {
      ma[i] = k - 1;
      mb[k - 1] = i;
    }
  }

  /* 4. Re-synchronise after gaps with a bounded search. */
  int32_t last_a = 0, last_b = 0;
  for (int32_t i = 0; i < na; ++i) {
    if (ma[i] >= 0) {
      last_a = i;
      last_b = ma[i];
      continue;
    }
    if (ma[i] != -2) continue;
    int32_t gap = i - last_a;
    if (gap > kResyncWindow) continue;
    int32_t limit = last_b + kResyncWindow;
    if (limit > nb - 1) limit = nb - 1;
    int32_t accepted = -1;
    for (int32_t p = last_b; p <= limit; ++p) {
      if (mb[p] != -2 || lb[p] != la[i]) continue;
      int32_t n = p - last_b;
      if (gap == n && gap <= 5) {
        accepted = p;
        break;
      }
      int32_t need = (gap > n ? gap : n) - 1;
      bool pairs = true;
      for (int32_t t = 1; t <= need && pairs; ++t)
        if (i + t >= na || p + t >= nb || la[i + t] != lb[p + t]) pairs = false;
      if (pairs) {
        accepted = p;
        break;
      }
    }
    if (accepted < 0) {
      ++i; /* the next line of a is skipped as well */
      continue;
    }
    int32_t x = i, y = accepted;
    while (x < na && y < nb && ma[x] == -2 && mb[y] == -2 && la[x] == lb[y]) {
      ma[x] = y;
      mb[y] = x;
      ++x;
      ++y;
    }
    x = i - 1;
    y = accepted - 1;
    while (x >= 0 && y >= 0 && ma[x] == -2 && mb[y] == -2 && la[x] == lb[y]) {
      ma[x] = y;
      mb[y] = x;
      --x;
      --y;
    }
    last_a = i;
    last_b = accepted;
  }

  /* 5. Keep the largest set of matches in order; the rest are moves. */
  auto* kept = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(na > 0 ? na : 1)));
  if (!kept) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(ENOMEM));
    return 1;
  }
  try {
    afd__choose_matches(s, a, b, ma, na, mb, nb, kept);
  } catch (const std::bad_alloc&) {
    std::free(kept);
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(ENOMEM));
    return 1;
  }
  if (a == 0 && b > 0) {
    std::free(s->kept[b]);
    s->kept[b] = kept;
  } else {
    std::free(kept);
  }
  return 0;
}
