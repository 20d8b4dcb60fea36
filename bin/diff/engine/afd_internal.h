/*
 * afd_internal.h - the private records of the comparison engine: the
 * session, the line-table entries and the helpers shared by the session,
 * the matching engine, the code-set module and the merge.
 */
#ifndef AFD_INTERNAL_H
#define AFD_INTERNAL_H

#include <afd/afd.h>

#include <cstddef>
#include <cstdint>

/* Message indexes of the "afd" catalog used by the engine. */
enum {
  AFD_MSG_OPEN = 0,
  AFD_MSG_ACCESS = 1,
  AFD_MSG_READ = 2,
  AFD_MSG_REMOVE = 3,
  AFD_MSG_WRITE = 4,
  AFD_MSG_EOF = 5,
  AFD_MSG_LONG_LINE = 6,
  AFD_MSG_NUL = 7,
  AFD_MSG_OTHER_MGR = 8,
  AFD_MSG_NOT_TEXT = 9,
  AFD_MSG_BACK_TO_FRONT = 10,
  AFD_MSG_TOO_FEW = 11,
  AFD_MSG_UNKNOWN_KIND = 19,
  AFD_MSG_SEPARATOR = 21,
  AFD_MSG_AUTOMATIC = 22,
  AFD_MSG_NO_AUTO = 23,
  AFD_MSG_ABORTING = 24,
  AFD_MSG_KEEP_ORIGINAL = 25,
  AFD_MSG_APPLY_CHANGE = 26,
  AFD_MSG_APPLY_INSERT = 27,
  AFD_MSG_APPLY_DELETE = 28,
  AFD_MSG_ASK_INSERT = 29,
  AFD_MSG_ASK_CHANGE = 30,
  AFD_MSG_ASK_DELETE = 31,
  AFD_MSG_LINE = 32,
  AFD_MSG_LINES = 33,
  AFD_MSG_BIN_CHECKIN = 34,
  AFD_MSG_BIN_DIFF = 35,
  AFD_MSG_BIN_OP = 36,
  AFD_MSG_BIN_NAMED = 37,
  AFD_MSG_BIN_PROGRAM = 38,
  AFD_MSG_TEMP = 45,
  AFD_MSG_NO_MEMORY = 47,
  AFD_MSG_LOCALE_C = 48,
  AFD_MSG_SAME_CODESET = 49,
  AFD_MSG_NO_CONVERTER = 50,
  AFD_MSG_UNKNOWN_CODESET = 51,
  AFD_MSG_NO_CONVERT = 52,
  AFD_MSG_NUL_BEYOND = 53
};

#define AFD_CAT (_afd_text_file_delta_msg_table_adr())

/*
 * Line-table entry: one per distinct line text of the compared regions.
 * Entries live in the session's arena; `first` has one slot per file.
 * Lines are keyed by the 64-bit hash, which only the table's slot keeps (32
 * bytes an entry for two files); entries whose hashes agree but whose texts
 * differ are chained through `collision`.
 */
struct afd_line_entry {
  afd_line_entry_t* collision; /* next entry with the same hash, other text */
  const char* text;            /* the text that was hashed (in the arena) */
  uint32_t text_length;        /* its length */
  uint32_t multiple;           /* bit f: the line occurs more than once in file f */
  int32_t first[1];            /* per file: first region index, or -1 (count slots) */
};

/* The bytes of an entry of a session comparing count files. */
inline size_t afd__entry_size(int count) {
  return offsetof(afd_line_entry_t, first) + sizeof(int32_t) * static_cast<size_t>(count);
}

/* Bump allocator for entries and their texts; freed with the session. */
struct afd_arena_block;
constexpr size_t kAfdArenaBlock = size_t(1) << 20;
struct afd_arena {
  afd_arena_block* head = nullptr;
  char* cursor = nullptr;
  size_t left = 0;
  size_t block = kAfdArenaBlock; /* bytes of the next block */
  /* The first block sized for what the compare can need (at least a page,
   * at most a full block): a short file's compare need not take 1 MB. */
  void size_first(uint64_t bytes) {
    if (head) return;
    block = bytes < 4096 ? 4096 : bytes > kAfdArenaBlock ? kAfdArenaBlock : size_t(bytes);
  }
  /* 8-byte aligned; null on exhaustion.  Inline: an entry is taken per
   * distinct line. */
  void* alloc(size_t size) {
    size = (size + 7) & ~static_cast<size_t>(7);
    if (size > left) return alloc_block(size);
    void* p = cursor;
    cursor += size;
    left -= size;
    return p;
  }
  void* alloc_block(size_t size); /* a new block, then the first bytes of it */
  void clear();
};

/* Open-addressing table of entries keyed by hash (power-of-two size); each
 * slot keeps the hash beside the entry so probing never touches entries. */
struct afd_line_slot {
  uint64_t hash;
  afd_line_entry_t* entry; /* null: empty slot */
};
struct afd_line_table {
  afd_line_slot* slots = nullptr;
  size_t mask = 0;
  size_t used = 0;
  int init(size_t slots_wanted);
  void destroy();
  /* Where the probe for this hash starts (for prefetching). */
  const afd_line_slot* home(uint64_t hash) const {
    uint64_t x = hash * 0x9E3779B97F4A7C15ull;
    return &slots[static_cast<size_t>(x >> 32) & mask];
  }
  /* The slot holding the entry with this hash (or the empty slot to fill).
   * The line hash mixes poorly into its low bits: home() spreads it first. */
  afd_line_slot* find(uint64_t hash) {
    size_t i = static_cast<size_t>(home(hash) - slots);
    while (slots[i].entry && slots[i].hash != hash) i = (i + 1) & mask;
    return &slots[i];
  }
  int grow();
};

struct afd_session {
  uint16_t count;       /* number of files */
  int ignore_blanks;    /* set by afd_set_ignore_blanks */
  int op_code;          /* operation context code */
  char* op_name;        /* owned copy of the operation name, or null */
  afd_line_table table; /* line hash table */
  afd_arena arena;      /* entries and their texts */
  int32_t prefix_lines; /* P */
  uint64_t prefix_bytes[AFD_MAX_FILES];
  int32_t suffix_lines; /* S */
  uint64_t suffix_bytes[AFD_MAX_FILES];
  int* to_file[AFD_MAX_FILES]; /* base-to-j map per file j >= 1 */
  int* to_base[AFD_MAX_FILES]; /* j-to-base map per file j >= 1 */
  /* Per file j >= 1, one byte per base region line: 1 when the line's
   * match stays in place (the increasing chain of matches kept), 0 when
   * it is unmatched or belongs to a block shown as moved. */
  unsigned char* kept[AFD_MAX_FILES];
  int base_count[AFD_MAX_FILES]; /* region line counts as the matching stored them */
  int file_count[AFD_MAX_FILES];
  /* Diff-stream state; slot 0 is the base's. */
  int32_t cursor[AFD_MAX_FILES];
  int32_t pending[AFD_MAX_FILES];
  int done[AFD_MAX_FILES];
  int pending_set[AFD_MAX_FILES];
  int32_t run_at[AFD_MAX_FILES];  /* cursor at which run_len was measured (-1: none) */
  int32_t run_len[AFD_MAX_FILES]; /* the file's uniform run from there, uncapped */
  int32_t block;                  /* length of the current base block */
  int insertion_order;            /* the last insertion handed out was kind 4 */
  afd_file_t files[AFD_MAX_FILES];
  /* Code-set conversion. */
  int cs_active;
  ks_codeset_lang_t* cs_lang;
  int cs_file;   /* files' code set, 0 until known */
  int cs_locale; /* the locale's code set */
  char* cs_buffer;
  int cs_buffer_size;
  const char* view[AFD_MAX_FILES]; /* each file whole, mapped or read (from afd_engine_enter) */
  int64_t view_size[AFD_MAX_FILES];
  int view_mapped[AFD_MAX_FILES];   /* 1: munmap, 0: free, 2: given (the caller's) */
  const char* given[AFD_MAX_FILES]; /* a text given in memory for the file, or null */
  char* fold;                       /* scratch for blank-folded text */
  size_t fold_size;
  char* fold_ahead; /* the next line's folded text while reading a region */
  size_t fold_ahead_size;
};

/* Growth helper for the file's line and checkpoint tables. */
int afd__grow(void** array, uint32_t* capacity, uint32_t needed, size_t element);

/* Code set hooks used by the session and the engine. */
void afd__codeset_setup(afd_session_t* s);
void afd__codeset_detect_line(afd_session_t* s, const char* text, uint32_t length);

/* Reads one line of a reader whose stream stands at file offset start. */
int afd__read_line_known(afd_file_t* r, int* eof, int64_t start);

/* Releases the files' views. */
void afd__release_views(afd_session_t* s);

/* Prints the follow-up of a non-text file (kind 7 messages). */
void afd__not_text_followup(const afd_file_t* f);

#endif /* AFD_INTERNAL_H */
