// rgy.cpp - the registry calls: searches with cursors over a per-process
// parsed copy of each class file, entry accessors, and changes written
// under the class's lock.
#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "os/watch.h"
#include "os/file.h"
#include "rgy_file.h"
#include "rgy_keys.h"
#include "rgy_service.h"
#include "rgy_store.h"

namespace rgy {

static thread_local std::string t_error;
void set_error(const std::string& text) {
  t_error = text;
}

// Entries are immutable once stored, so a search or a writer's copy of a
// class shares them instead of copying every field.
using EntryPtr = std::shared_ptr<const rgy_entry_s>;

// Entries given back are kept for the next ones a thread hands out: a
// listing makes an entry a line, and each would take a handful of
// allocations for its texts.  The free list itself is plain data, so an
// entry deleted while the thread ends (or the process exits) is simply
// freed.
constexpr size_t kFreeEntriesMax = 128;
static thread_local rgy_entry_s* t_free_entries[kFreeEntriesMax];
static thread_local size_t t_free_count = 0;
static thread_local bool t_free_closed = false;
// Under the address checker a kept entry is marked unusable, so a caller
// that uses an entry after deleting it is still caught.
static void entry_park(rgy_entry_s* e) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(e, sizeof *e);
#else
  (void)e;
#endif
}
static void entry_unpark(rgy_entry_s* e) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(e, sizeof *e);
#else
  (void)e;
#endif
}
struct FreeEntriesDrain {
  ~FreeEntriesDrain() {
    t_free_closed = true;
    while (t_free_count > 0) {
      rgy_entry_s* e = t_free_entries[--t_free_count];
      entry_unpark(e);
      delete e;
    }
  }
};
static thread_local FreeEntriesDrain t_free_drain;

// A fresh entry of a class: no field present, every text empty.
static rgy_entry_s* entry_new(int32_t cls) {
  if (t_free_count == 0) {
    auto* e = new rgy_entry_s;
    e->cls = cls;
    return e;
  }
  rgy_entry_s* e = t_free_entries[--t_free_count];
  entry_unpark(e);
  e->cls = cls;
  // A field not present holds no text (every writer of an entry keeps it
  // so): only the others need emptying.
  for (uint32_t left = e->present; left; left &= left - 1) e->f[__builtin_ctz(left)].clear();
  e->present = 0;
  return e;
}

static void entry_free(rgy_entry_s* e) {
  if (!e) return;
  if (t_free_closed || t_free_count == kFreeEntriesMax) {
    delete e;
    return;
  }
  (void)&t_free_drain;  // drains the list when this thread ends
  entry_park(e);
  t_free_entries[t_free_count++] = e;
}

// The parsed copy of one class file.  All caches and the cursor table are
// guarded by g_mu.
struct ClassCache {
  int32_t cls = 0;
  bool loaded = false;  // identity fields below are meaningful
  bool exists = false;  // the file was there
  dev_t dev = 0;        // identity of the file parsed: a writer's
  ino_t ino = 0;        //   rename gives a new inode, a hand edit
  off_t size = 0;       //   a new size or time
  struct timespec mtime = {0, 0};
  struct timespec ctime = {0, 0};
  uint64_t generation = 0;
  bool stamped = false;  // the store's change stamp below held when this was read
  uint64_t stamp = 0;
  int32_t status = 0;  // RGY_ST_BAD_FILE when the file did not parse
  std::string error;   // "<path>: line N: reason"
  // The file's text, checked whole when read but parsed an entry at a time
  // as entries are handed out: a listing never holds every entry at once.
  // Searches share it; a writer's record grows it in place once they are
  // done with it.
  std::shared_ptr<std::string> text;
  std::vector<Line> lines;  // the entry lines in force, in file order
  // The file ends with its holding sum: a change may be appended to it.
  bool appendable = false;
  // Lazily: every entry parsed, for the searches that test each one.
  std::vector<EntryPtr> entries;
  bool parsed = false;
  // Lazily built: (hash of a field's value, line) sorted, so the lines
  // holding a value come out in file order.
  std::vector<std::pair<uint64_t, uint32_t>> index[RGY_F_MAX + 1];
  bool indexed[RGY_F_MAX + 1] = {};
  uint32_t lookups[RGY_F_MAX + 1] = {};  // searches by each field since the read
};

// A walk of a class file read a window at a time: the next entry of the
// region is parsed ahead, so the walk knows when it has ended.
struct Stream {
  LineReader in;
  int32_t cls = 0;
  std::string region;
  uint32_t keep = ~0u;  // the fields the entries handed out hold
  bool have_gen = false;
  std::unique_ptr<rgy_entry_s> ahead;  // null: the walk has ended
  // An entry read but not handed out, to read the next one into.
  std::unique_ptr<rgy_entry_s, void (*)(rgy_entry_s*)> spare{nullptr, entry_free};
  std::string path;
  // The removal lines of the file by the text they name, with the line
  // number of the last: a line of that text before it is out.  Gathered
  // while collecting (the check of the whole file), used on the walk.
  std::unordered_map<std::string, size_t> removed;
  bool collecting = false;
  // A first look at each entry line's text (Pick::first), once the file is
  // known to parse: up to budget lines it turns down are passed over
  // unparsed, counted in passed as entries read and not taken.
  int32_t (*first)(const char* text, size_t n, void* arg) = nullptr;
  int32_t first_field = 0;
  void* first_arg = nullptr;
  int32_t budget = 0, passed = 0;
  // Parses up to the next entry of the region: 0, or a status.
  int32_t advance();
  // Whether the first look turns down the entry line [p, end).
  bool passes_over(const char* p, const char* end);
  // The first pass over a file as its writer left it: its lines need no
  // check, so only the removal lines are gathered.  0, or a status.
  int32_t note_removals();
};

// Which entries a search hands out: every one, or those want takes.
struct Pick {
  int32_t (*want)(rgy_entry_t entry, void* arg) = nullptr;
  void* arg = nullptr;
  // Asked of a walk's entry lines before they are parsed, with the text of
  // field as written (when the line holds it without an escape): 0 for a
  // line want would not take.
  int32_t (*first)(const char* text, size_t n, void* arg) = nullptr;
  int32_t field = 0;
  bool takes(rgy_entry_s* e) const { return !want || want(e, arg) != 0; }
};

// A search's results: entries already parsed, lines of a text parsed as
// they are handed out, or a walk of the file itself.
struct Cursor {
  std::vector<EntryPtr> rest;  // entries not yet handed out
  int32_t cls = 0;
  std::shared_ptr<const std::string> text;
  std::vector<Line> lines;
  uint32_t keep = ~0u;  // the fields parsed from lines into entries
  size_t next = 0;
  std::unique_ptr<Stream> stream;
  Pick pick;
  size_t size() const { return text ? lines.size() : rest.size(); }
  bool ended() const { return stream ? !stream->ahead : next >= size(); }
};

// Loads of a class copy a process makes before it watches the store.
constexpr uint32_t kLoadsBeforeWatch = 16;
static uint32_t g_loads = 0;  // under g_mu

static std::mutex g_mu;
static std::map<std::string, ClassCache> g_cache;  // by class file path
// The key files last read or written, by class file path.
static std::map<std::string, Keys> g_keys;
static std::unordered_map<rgy_cursor_t, Cursor> g_cursors;
static rgy_cursor_t g_next_cursor = 0;

// The change time too: an edit that keeps the size and sets the
// modification time back still moves it.
static bool same_identity(const ClassCache& c, const struct stat& st) {
  return c.loaded && c.exists && c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
         c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec &&
         c.ctime.tv_sec == st.st_ctim.tv_sec && c.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

static void set_identity(ClassCache* c, const struct stat& st) {
  c->loaded = c->exists = true;
  c->dev = st.st_dev;
  c->ino = st.st_ino;
  c->size = st.st_size;
  c->mtime = st.st_mtim;
  c->ctime = st.st_ctim;
}

static void reset_index(ClassCache* c) {
  for (int i = 0; i <= RGY_F_MAX; i++) {
    c->index[i].clear();
    c->indexed[i] = false;
    c->lookups[i] = 0;
  }
  c->entries.clear();
  c->parsed = false;
}

static const char* line_begin(const ClassCache& c, uint32_t i) {
  return c.text->data() + c.lines[i].off;
}
static const char* line_end(const ClassCache& c, uint32_t i) {
  return c.text->data() + c.lines[i].off + c.lines[i].len;
}

// A line that does not parse although its file's sum held: made by hand to
// look written by us.
static int32_t bad_line(const std::string& why) {
  set_error("a registry line does not parse: " + why);
  return RGY_ST_BAD_FILE;
}

// Every entry of a class, parsed once, into *out; g_mu held.
static int32_t all_entries(ClassCache* c, const std::vector<EntryPtr>** out) {
  if (!c->parsed) {
    c->entries.clear();
    c->entries.reserve(c->lines.size());
    std::string why;
    for (uint32_t i = 0; i < c->lines.size(); i++) {
      auto e = std::make_shared<rgy_entry_s>();
      if (parse_entry(c->cls, line_begin(*c, i), line_end(*c, i), e.get(), &why) != 0) {
        c->entries.clear();
        return bad_line(why);
      }
      c->entries.push_back(std::move(e));
    }
    c->parsed = true;
  }
  *out = &c->entries;
  return 0;
}

// File times are coarse and inodes are reused, so a file replaced twice
// within a clock tick can look unchanged: a recent file has its generation
// read again.
static bool recent(const struct stat& sb) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - sb.st_mtim.tv_sec < 2;
}

// The generation at the head of a class file; UINT64_MAX when it cannot be
// read there.
static uint64_t peek_generation(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return UINT64_MAX;
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    close(fd);
    return UINT64_MAX;
  }
  char head[4096];
  ssize_t n = pread(fd, head, sizeof head, 0);
  close(fd);
  if (n <= 0) return UINT64_MAX;
  std::string text(head, static_cast<size_t>(n));
  size_t at = text.rfind('\n');
  if (at == std::string::npos) return UINT64_MAX;
  text.resize(at + 1);
  // Parse the head alone: comments, the generation and whole lines only.
  uint64_t gen = 0;
  std::vector<rgy_entry_s> ignored;
  std::string why;
  size_t gpos = text.find("generation=");
  if (gpos == std::string::npos) return UINT64_MAX;
  size_t eol = text.find('\n', gpos);
  if (parse_class(RGY_CLASS_REGION, text.substr(0, eol + 1), &gen, &ignored, &why) != 0)
    return UINT64_MAX;
  return gen;
}

// A class's bounds and the store directory now in effect: 0 or a status.
static int32_t class_dir(int32_t cls, const ClassInfo** ci, std::string* dir) {
  *ci = class_info(cls);
  if (!*ci) {
    set_error("unknown registry class " + std::to_string(cls));
    return RGY_ST_BAD_ARG;
  }
  return store_dir(dir);
}

// The current copy of a class; g_mu held.  A class file that does not parse
// gives its status, and leaves the other classes readable.
static int32_t load(int32_t cls, ClassCache** out, std::string* dir_out = nullptr) {
  const ClassInfo* ci;
  std::string dir;
  int32_t st = class_dir(cls, &ci, &dir);
  if (st) return st;
  if (dir_out) *dir_out = dir;
  const std::string path = dir + "/" + ci->file;
  ClassCache& c = g_cache[path];
  *out = &c;
  // Nothing in the store changed since this copy was read: no status needed.
  uint64_t stamp = 0;
  // Watching the store costs a process about 10 ms at its exit (the kernel
  // retires the watch): one that reads the registry a few times checks
  // each file's status instead, and one that reads on and on watches.
  const bool watch = g_loads >= kLoadsBeforeWatch || ++g_loads >= kLoadsBeforeWatch;
  bool stamped = watch && os_watch_stamp(dir.c_str(), &stamp) == 0;
  if (stamped && c.loaded && c.stamped && c.stamp == stamp) {
    if (c.status) set_error(c.error);
    return c.status;
  }
  // Taken before the status and the read, so a change meanwhile moves it.
  auto keep_stamp = [&]() {
    c.stamped = stamped;
    c.stamp = stamp;
  };
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) {
    if (errno != ENOENT) {
      set_error("cannot stat " + path + ": " + strerror(errno));
      return RGY_ST_IO;
    }
    if (!c.loaded || c.exists) {
      c = ClassCache{};
      c.loaded = true;
    }
    keep_stamp();
    return 0;
  }
  if (!S_ISREG(sb.st_mode)) {
    // Not cached: the class reads again once the file is mended.
    c = ClassCache{};
    set_error(not_regular(path, sb.st_mode));
    return RGY_ST_BAD_FILE;
  }
  // Where the store has a stamp and it moved, the file is read again: an
  // edit in place can keep its size and time.
  if (!stamped && same_identity(c, sb) && !(recent(sb) && peek_generation(path) != c.generation)) {
    keep_stamp();
    if (c.status) set_error(c.error);
    return c.status;
  }
  std::string text;
  bool exists = false;
  // Sized to the file: most processes only read; an append makes its room.
  st = read_file(path, &text, &sb, &exists);
  if (st) return st;
  reset_index(&c);
  if (!exists) {
    c = ClassCache{};
    c.loaded = true;
    keep_stamp();
    return 0;
  }
  set_identity(&c, sb);
  keep_stamp();
  std::string why;
  ScanInfo info{};
  c.status = scan_class(cls, text, &c.generation, &c.lines, &why, &info);
  c.appendable = c.status == 0 && info.extent.trusted && info.extent.end == text.size();
  c.text = std::make_shared<std::string>(std::move(text));
  c.cls = cls;
  if (c.status) {
    c.lines.clear();
    c.error = path + ": " + why;
    set_error(c.error);
  }
  return c.status;
}

static bool region_scoped(int32_t cls) {
  return cls == RGY_CLASS_VIEW_TAG || cls == RGY_CLASS_VOB_TAG || cls == RGY_CLASS_STGLOC;
}

static bool in_region(int32_t cls, const rgy_entry_s& e, const char* region) {
  if (!region_scoped(cls) || !region || !*region) return true;
  return e.f[RGY_F_REGION] == region;
}

// in_region for the entry on line i of a class copy.
static bool line_in_region(const ClassCache& c, uint32_t i, const char* region,
                           std::string* scratch) {
  if (!region_scoped(c.cls) || !region || !*region) return true;
  *scratch = region;
  return line_field_is(RGY_F_REGION, line_begin(c, i), line_end(c, i), *scratch);
}

static uint64_t value_hash(const std::string& v) {
  return text_hash(v.data(), v.size());
}

// The lines whose field holds text, in file order; g_mu held.  The first
// search by a field walks the lines (a command may search once); from the
// second the field's index is built, which costs about as much as two
// walks, for the processes that search on.
static std::vector<uint32_t> lines_with(ClassCache* c, int32_t field, const std::string& text) {
  std::vector<uint32_t> out;
  if (!c->indexed[field] && c->lookups[field]++ < 1) {
    for (uint32_t i = 0; i < c->lines.size(); i++)
      if (line_field_is(field, line_begin(*c, i), line_end(*c, i), text)) out.push_back(i);
    return out;
  }
  auto& ix = c->index[field];
  if (!c->indexed[field]) {
    ix.clear();
    ix.reserve(c->lines.size());
    std::string v;
    for (uint32_t i = 0; i < c->lines.size(); i++)
      if (line_field(field, line_begin(*c, i), line_end(*c, i), &v))
        ix.emplace_back(value_hash(v), i);
    std::sort(ix.begin(), ix.end());
    c->indexed[field] = true;
  }
  const uint64_t h = value_hash(text);
  auto it = std::lower_bound(ix.begin(), ix.end(), std::make_pair(h, uint32_t{0}));
  // Equal hashes are checked against the line itself.
  for (; it != ix.end() && it->first == h; ++it)
    if (line_field_is(field, line_begin(*c, it->second), line_end(*c, it->second), text))
      out.push_back(it->second);
  return out;
}

static int32_t check_batch(rgy_cursor_t* cursor, int32_t max, rgy_entry_t* entries,
                           int32_t* count) {
  if (count) *count = 0;
  if (!cursor || max <= 0 || !entries || !count) {
    set_error("a cursor, a positive maximum, entry slots and a count are needed");
    return RGY_ST_BAD_ARG;
  }
  return 0;
}

// Hands out the next batch of a cursor; g_mu held.
static int32_t next_batch(rgy_cursor_t* cursor, int32_t max, rgy_entry_t* entries, int32_t* count) {
  auto it = g_cursors.find(*cursor);
  if (it == g_cursors.end()) {
    set_error("unknown registry cursor");
    return RGY_ST_BAD_CURSOR;
  }
  Cursor& c = it->second;
  if (c.ended()) {
    g_cursors.erase(it);
    *cursor = 0;
    return 0;
  }
  // A batch is max entries read, whether handed out or not, so that a
  // walk that fails part way has handed out the same entries either way.
  int32_t n = 0, read = 0;
  if (c.stream) {
    while (read < max && c.stream->ahead) {
      rgy_entry_s* e = c.stream->ahead.release();
      read++;
      if (c.pick.takes(e))
        entries[n++] = e;
      else
        c.stream->spare.reset(e);
      c.stream->budget = max - read;
      if (int32_t st = c.stream->advance()) {
        // Changed in place under the walk, or unreadable: nothing half given.
        while (n > 0) entry_free(entries[--n]);
        g_cursors.erase(it);
        *cursor = 0;
        return st;
      }
      read += c.stream->passed;
    }
    *count = n;
    return 0;
  }
  std::string why;
  while (read < max && c.next < c.size()) {
    read++;
    if (!c.text) {
      const rgy_entry_s& from = *c.rest[c.next++];
      rgy_entry_s* e = entry_new(from.cls);
      *e = from;
      if (c.pick.takes(e))
        entries[n++] = e;
      else
        entry_free(e);
      continue;
    }
    const Line& l = c.lines[c.next++];
    rgy_entry_s* e = entry_new(c.cls);
    if (parse_entry(c.cls, c.text->data() + l.off, c.text->data() + l.off + l.len, e, &why,
                    c.keep) != 0) {
      entry_free(e);
      while (n > 0) entry_free(entries[--n]);
      g_cursors.erase(it);
      *cursor = 0;
      return bad_line(why);
    }
    if (c.pick.takes(e))
      entries[n++] = e;
    else
      entry_free(e);
  }
  *count = n;
  return 0;
}

// Starts a search over the chosen entries; g_mu held.
static int32_t start(std::vector<EntryPtr>&& found, bool absent_is_error, rgy_cursor_t* cursor,
                     int32_t max, rgy_entry_t* entries, int32_t* count) {
  if (found.empty()) {
    *cursor = 0;
    if (absent_is_error) {
      set_error("no matching registry entry");
      return RGY_ST_NOT_FOUND;
    }
    return 0;
  }
  do {
    ++g_next_cursor;
  } while (g_next_cursor == 0 || g_cursors.count(g_next_cursor));
  *cursor = g_next_cursor;
  g_cursors[*cursor].rest = std::move(found);
  return next_batch(cursor, max, entries, count);
}

// Starts a search over chosen lines of a text of a class; g_mu held.
static int32_t start_text(int32_t cls, std::shared_ptr<const std::string> text,
                          std::vector<Line>&& found, bool absent_is_error, rgy_cursor_t* cursor,
                          int32_t max, rgy_entry_t* entries, int32_t* count, uint32_t keep = ~0u,
                          Pick pick = {}) {
  if (found.empty()) return start({}, absent_is_error, cursor, max, entries, count);
  do {
    ++g_next_cursor;
  } while (g_next_cursor == 0 || g_cursors.count(g_next_cursor));
  *cursor = g_next_cursor;
  Cursor& c = g_cursors[*cursor];
  c.cls = cls;
  c.text = std::move(text);
  c.lines = std::move(found);
  c.keep = keep;
  c.pick = pick;
  return next_batch(cursor, max, entries, count);
}

// The same over lines of a class copy.
static int32_t start_lines(const ClassCache& cc, std::vector<Line>&& found, bool absent_is_error,
                           rgy_cursor_t* cursor, int32_t max, rgy_entry_t* entries, int32_t* count,
                           uint32_t keep = ~0u, Pick pick = {}) {
  return start_text(cc.cls, cc.text, std::move(found), absent_is_error, cursor, max, entries, count,
                    keep, pick);
}

// The class's key file for the class file open on fd (status *st): a
// pointer into g_keys, or nullptr when there is none that describes the
// file as it stands; g_mu held.
static Keys* current_keys(const std::string& dir, const ClassInfo& ci, const std::string& path,
                          int fd, struct stat* st) {
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) return nullptr;
  auto it = g_keys.find(path);
  if (it != g_keys.end() && it->second.describes(*st)) return &it->second;
  Keys k;
  if (!keys_open(dir, ci, *st, &k)) {
    if (it != g_keys.end()) g_keys.erase(it);
    return nullptr;
  }
  return &(g_keys[path] = std::move(k));
}

// The lines of the class file open on fd that the key file names for a
// value of field and whose field holds want (and, when region is given,
// whose region is it), in file order, appended to *text with their places
// in *lines.  False when a named place holds no whole line: the key file
// is wrong, and the class is to be read whole.
static bool keyed_read(int fd, const Keys& k, int32_t field, const std::string& want, int32_t other,
                       const std::string& other_want, std::string* text, std::vector<Line>* lines) {
  std::string buf;
  std::vector<std::pair<uint64_t, uint64_t>> places;
  if (!keys_lookup(k, field, text_hash(want.data(), want.size()), &places)) return false;
  for (const auto& [off, len] : places) {
    // With the line end before and after it: a whole line, not a piece.
    buf.resize(len + 2);
    if (os_pread_full(fd, buf.data(), buf.size(), static_cast<int64_t>(off - 1)) !=
            static_cast<ssize_t>(buf.size()) ||
        buf[0] != '\n' || buf[len + 1] != '\n' || memchr(buf.data() + 1, '\n', len))
      return false;
    const char* p = buf.data() + 1;
    if (!line_field_is(field, p, p + len, want)) continue;
    if (other && !line_field_is(other, p, p + len, other_want)) continue;
    lines->push_back(Line{text->size(), len});
    text->append(p, len);
    text->push_back('\n');
  }
  return true;
}

// Searches of one class a process makes through its key file before it
// reads the class whole: a command searches a few times, and a listing that
// searches for each of its entries is quicker with a copy.
constexpr uint32_t kKeyedSearches = 16;
static std::map<std::string, uint32_t> g_keyed_searches;  // by class file path

// A search by a key field through the class's key file, for a process
// that holds no copy of the class: 1 with the lines found (in file order)
// in *text and *lines, or 0 when the class is to be read instead; g_mu
// held.
static int keyed_lines(int32_t cls, int32_t field, const std::string& want, const char* region,
                       std::string* text, std::vector<Line>* lines) {
  const int32_t* fields;
  const int32_t nf = key_fields(cls, &fields);
  if (std::find(fields, fields + nf, field) == fields + nf) return 0;
  const ClassInfo* ci;
  std::string dir;
  if (class_dir(cls, &ci, &dir) != 0) return 0;
  const std::string path = dir + "/" + ci->file;
  auto held = g_cache.find(path);
  if (held != g_cache.end() && held->second.loaded) return 0;
  if (++g_keyed_searches[path] > kKeyedSearches) return 0;
  int fd = os_open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return 0;
  struct stat sb;
  const Keys* k = current_keys(dir, *ci, path, fd, &sb);
  const bool by_region = region_scoped(cls) && region && *region;
  bool ok = k && keyed_read(fd, *k, field, want, by_region ? RGY_F_REGION : 0,
                            by_region ? region : "", text, lines);
  // A key file read where it lies was whole while the class file stayed
  // as it describes: a writer changes the class before it writes over one.
  // Asked while the file read is still open, so its inode cannot have gone
  // to a new class file of the same size and times meanwhile.
  if (ok && k->in_file()) ok = stat(path.c_str(), &sb) == 0 && k->describes(sb);
  close(fd);
  if (k && !ok) g_keys.erase(path);
  return ok ? 1 : 0;
}

// Finds entries whose field equals the (canonical) text.
static int32_t find(int32_t cls, const char* region, int32_t field, const std::string& text,
                    rgy_cursor_t* cursor, int32_t max, rgy_entry_t* entries, int32_t* count) {
  int32_t st = check_batch(cursor, max, entries, count);
  if (st) return st;
  std::lock_guard<std::mutex> g(g_mu);
  if (*cursor) return next_batch(cursor, max, entries, count);
  if (field < 1 || field > RGY_F_MAX) {
    set_error("field " + std::to_string(field) + " is out of range");
    return RGY_ST_BAD_FIELD;
  }
  {
    auto t = std::make_shared<std::string>();
    std::vector<Line> lines;
    if (keyed_lines(cls, field, text, region, t.get(), &lines))
      return start_text(cls, std::move(t), std::move(lines), true, cursor, max, entries, count);
  }
  ClassCache* c;
  st = load(cls, &c);
  if (st) return st;
  std::vector<Line> found;
  std::string scratch;
  for (uint32_t i : lines_with(c, field, text))
    if (line_in_region(*c, i, region, &scratch)) found.push_back(c->lines[i]);
  return start_lines(*c, std::move(found), true, cursor, max, entries, count);
}

void forget_copies() {
  std::lock_guard<std::mutex> g(g_mu);
  g_cache.clear();
  g_keys.clear();
  g_keyed_searches.clear();
}

bool holds_copy(int32_t cls) {
  std::lock_guard<std::mutex> g(g_mu);
  const ClassInfo* ci;
  std::string dir;
  if (class_dir(cls, &ci, &dir) != 0) return false;
  auto it = g_cache.find(dir + "/" + ci->file);
  return it != g_cache.end() && it->second.loaded;
}

bool cursor_ended(rgy_cursor_t cursor) {
  std::lock_guard<std::mutex> g(g_mu);
  auto it = g_cursors.find(cursor);
  return it == g_cursors.end() || it->second.ended();
}

bool tag_object_registered_locked(const rgy_entry_s& tag) {
  const int32_t field = tag.cls == RGY_CLASS_VIEW_TAG  ? RGY_F_VIEW_UUID
                        : tag.cls == RGY_CLASS_VOB_TAG ? RGY_F_REPLICA_UUID
                                                       : 0;
  if (!field || !tag.has(field)) return false;
  ClassCache* c;
  const int32_t object_cls =
      tag.cls == RGY_CLASS_VIEW_TAG ? RGY_CLASS_VIEW_OBJECT : RGY_CLASS_VOB_OBJECT;
  std::string text;
  std::vector<Line> lines;
  if (keyed_lines(object_cls, field, tag.f[field], nullptr, &text, &lines)) return !lines.empty();
  if (load(object_cls, &c) != 0) return false;
  return !lines_with(c, field, tag.f[field]).empty();
}

}  // namespace rgy

using namespace rgy;

// ---- statuses ----

extern "C" const char* rgy_status_text(int32_t status) {
  switch (status) {
    case RGY_OK:
      return "success";
    case RGY_ST_FAIL:
      return "registry operation failed";
    case RGY_ST_NOT_FOUND:
      return "no such registry entry or field";
    case RGY_ST_BAD_FIELD:
      return "registry field number out of range";
    case RGY_ST_TOO_LONG:
      return "registry value too long";
    case RGY_ST_BAD_UUID:
      return "invalid unique identifier text";
    case RGY_ST_BAD_FILE:
      return "registry file is malformed";
    case RGY_ST_NO_PATTERN:
      return "pattern search not available";
    case RGY_ST_BAD_CURSOR:
      return "unknown registry cursor";
    case RGY_ST_BAD_ARG:
      return "invalid registry argument";
    case RGY_ST_IO:
      return "registry store could not be read or written";
    case RGY_ST_RETRY:
      return "registry changed, retry the operation";
    case RGY_ST_NO_PASSWORD:
      return "no registry password has been set";
    case RGY_ST_DENIED:
      return "registry access refused";
    case RGY_ST_DUPLICATE:
      return "registry entry already exists";
    default:
      return "unknown registry status";
  }
}

extern "C" const char* rgy_last_error(void) {
  return t_error.c_str();
}

// ---- searches ----

namespace rgy {

bool Stream::passes_over(const char* p, const char* end) {
  if (p == end || *p == '#' || *p == '-' || !have_gen) return false;
  const char *from, *to;
  if (!line_raw_field(first_field, p, end, &from, &to)) return false;
  const size_t n = static_cast<size_t>(to - from);
#if defined(__SSE2__)
  // A name is short and the line goes on past it: one look for an escape.
  if (n <= 16 && end - from >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))) & ((1u << n) - 1)) return false;
  } else if (memchr(from, '\\', n)) {
    return false;
  }
#else
  if (memchr(from, '\\', n)) return false;
#endif
  // A line removed later is left to the parse, which passes it over uncounted.
  if (!removed.empty()) {
    auto gone = removed.find(std::string(p, end));
    if (gone != removed.end() && gone->second > in.lineno) return false;
  }
  return first(from, n, first_arg) == 0;
}

int32_t Stream::advance() {
  ahead.reset();
  passed = 0;
  const char *p, *end;
  std::string why;
  std::unique_ptr<rgy_entry_s, void (*)(rgy_entry_s*)> e(spare ? spare.release() : entry_new(cls),
                                                         entry_free);
  uint64_t gen = 0;
  for (;;) {
    int r = in.next(&p, &end);
    if (r < 0) {
      set_error("cannot read " + path + ": " + strerror(errno));
      return RGY_ST_IO;
    }
    if (r == 0) return 0;
    if (first && passed < budget && passes_over(p, end)) {
      passed++;
      continue;
    }
    int k = class_line(cls, p, end, &have_gen, &gen, e.get(), &why, keep);
    if (k < 0) {
      set_error(path + ": line " + std::to_string(in.lineno) + ": " + why);
      return RGY_ST_BAD_FILE;
    }
    if (k == 2) {
      if (collecting) removed[std::string(p + 1, end)] = in.lineno;
      continue;
    }
    if (k == 1 && !removed.empty()) {
      auto gone = removed.find(std::string(p, end));
      if (gone != removed.end() && gone->second > in.lineno) continue;
    }
    if (k == 1 && (region.empty() || in_region(cls, *e, region.c_str()))) {
      ahead.reset(e.release());
      return 0;
    }
  }
}

int32_t Stream::note_removals() {
  const char *p, *end;
  for (;;) {
    int r = in.next_removal(&p, &end);
    if (r < 0) {
      set_error("cannot read " + path + ": " + strerror(errno));
      return RGY_ST_IO;
    }
    if (r == 0) return 0;
    removed[std::string(p + 1, end)] = in.lineno;
  }
}

// rgy_get_entry over a class this process holds no copy of: the file is
// checked whole and then walked again as entries are handed out, a window
// at a time, so a listing's memory stays flat however many entries the
// class has.  *walked false: the class has a copy, to be searched instead.
static int32_t walk_file(int32_t cls, const char* region, uint32_t keep, const Pick& pick,
                         bool* walked, rgy_cursor_t* cursor, int32_t max, rgy_entry_t* entries,
                         int32_t* count) {
  *walked = false;
  const ClassInfo* ci = class_info(cls);
  std::string dir;
  if (!ci || store_dir(&dir) != 0) return 0;
  const std::string path = dir + "/" + ci->file;
  auto held = g_cache.find(path);
  if (held != g_cache.end() && held->second.loaded) return 0;
  *walked = true;
  *cursor = 0;
  auto s = std::make_unique<Stream>();
  s->cls = cls;
  s->region = region_scoped(cls) && region ? region : "";
  // The walk tests the region of every entry.
  s->keep = s->region.empty() ? keep : keep | (1u << RGY_F_REGION);
  s->path = path;
  // Without waiting: a FIFO put in place of a file must not hang the reader.
  s->in.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (s->in.fd < 0) {
    if (errno == ENOENT) return 0;
    set_error("cannot open " + path + ": " + strerror(errno));
    return errno == EACCES ? RGY_ST_DENIED : RGY_ST_IO;
  }
  struct stat sb;
  if (fstat(s->in.fd, &sb) != 0) {
    set_error("cannot read " + path + ": " + strerror(errno));
    return RGY_ST_IO;
  }
  if (!S_ISREG(sb.st_mode)) {
    set_error(not_regular(path, sb.st_mode));
    return RGY_ST_BAD_FILE;
  }
  // A record its writer did not finish is no part of the file.
  const Extent x = file_extent(s->in.fd, static_cast<size_t>(sb.st_size), true);
  s->in.limit = static_cast<int64_t>(x.end);
  if (x.trusted) {
    // Its sum holds: the lines are the ones its writer checked, as a read
    // of the class takes them (a sum costs less than parsing every line).
    if (int32_t st = s->note_removals()) return st;
  } else {
    // The whole file first, as a read of the class would check it: a file
    // that does not parse gives no entries at all.
    const std::string keep = s->region;
    s->region.clear();
    s->collecting = true;
    do {
      if (int32_t st = s->advance()) return st;
    } while (s->ahead);
    s->collecting = false;
    s->region = keep;
  }
  s->in.rewind();
  s->have_gen = false;
  // Every line parses (as its sum or the pass above showed): the lines of
  // the whole class may be looked at first as their text stands.
  if (s->region.empty() && pick.first) {
    s->first = pick.first;
    s->first_field = pick.field;
    s->first_arg = pick.arg;
  }
  if (int32_t st = s->advance()) return st;
  if (!s->ahead) return 0;
  do {
    ++g_next_cursor;
  } while (g_next_cursor == 0 || g_cursors.count(g_next_cursor));
  *cursor = g_next_cursor;
  Cursor& c = g_cursors[*cursor];
  c.stream = std::move(s);
  c.pick = pick;
  return next_batch(cursor, max, entries, count);
}

}  // namespace rgy

// rgy_get_entry whose entries need hold only the fields of keep.
static int32_t get_entries(int32_t cls, const char* region, uint32_t keep, const Pick& pick,
                           rgy_cursor_t* cursor, int32_t max, rgy_entry_t* entries,
                           int32_t* count) {
  rgy_note_client();
  // Reads are direct: the class files are public.  Only a process told to
  // route everything searches through the service.
  if (service_routes_all() && use_service()) {
    int32_t st = svc_search(cls, region, 0, nullptr, cursor, max, entries, count);
    if (st == 0 && pick.want) {
      int32_t n = 0;
      for (int32_t i = 0; i < *count; i++)
        if (pick.takes(entries[i]))
          entries[n++] = entries[i];
        else
          entry_free(entries[i]);
      *count = n;
    }
    return st;
  }
  int32_t st = check_batch(cursor, max, entries, count);
  if (st) return st;
  std::lock_guard<std::mutex> g(g_mu);
  if (*cursor) return next_batch(cursor, max, entries, count);
  bool walked = false;
  st = walk_file(cls, region, keep, pick, &walked, cursor, max, entries, count);
  if (walked) return st;
  ClassCache* c;
  st = load(cls, &c);
  if (st) return st;
  std::vector<Line> found;
  found.reserve(c->lines.size());
  std::string scratch;
  for (uint32_t i = 0; i < c->lines.size(); i++)
    if (line_in_region(*c, i, region, &scratch)) found.push_back(c->lines[i]);
  return start_lines(*c, std::move(found), false, cursor, max, entries, count, keep, pick);
}

extern "C" int32_t rgy_get_entry(int32_t cls, const void*, const char* region, rgy_cursor_t* cursor,
                                 int32_t max, rgy_entry_t* entries, int32_t* count) {
  return get_entries(cls, region, ~0u, {}, cursor, max, entries, count);
}

extern "C" int32_t rgy_get_entry_fields(int32_t cls, const void*, const char* region,
                                        uint32_t fields, rgy_cursor_t* cursor, int32_t max,
                                        rgy_entry_t* entries, int32_t* count) {
  return get_entries(cls, region, fields, {}, cursor, max, entries, count);
}

extern "C" int32_t rgy_get_entry_fields_if(int32_t cls, const void*, const char* region,
                                           uint32_t fields,
                                           int32_t (*want)(rgy_entry_t entry, void* arg), void* arg,
                                           rgy_cursor_t* cursor, int32_t max, rgy_entry_t* entries,
                                           int32_t* count) {
  return get_entries(cls, region, fields, Pick{want, arg}, cursor, max, entries, count);
}

extern "C" int32_t rgy_get_entry_fields_if_text(
    int32_t cls, const void*, const char* region, uint32_t fields, int32_t field,
    int32_t (*first)(const char* text, size_t n, void* arg),
    int32_t (*want)(rgy_entry_t entry, void* arg), void* arg, rgy_cursor_t* cursor, int32_t max,
    rgy_entry_t* entries, int32_t* count) {
  const bool looks = first && field >= 1 && field <= RGY_F_MAX;
  return get_entries(cls, region, fields, Pick{want, arg, looks ? first : nullptr, field}, cursor,
                     max, entries, count);
}

extern "C" int32_t rgy_findbystring_entry(int32_t cls, const void*, const char* region,
                                          int32_t field, const char* text, rgy_cursor_t* cursor,
                                          int32_t max, rgy_entry_t* entries, int32_t* count) {
  rgy_note_client();
  if (count) *count = 0;
  if (cursor && *cursor && service_routes_all() && use_service())
    return svc_search(cls, region, field, "", cursor, max, entries, count);
  if (cursor && *cursor) return find(cls, region, field, "", cursor, max, entries, count);
  if (!text) {
    set_error("no text to search for");
    return RGY_ST_BAD_ARG;
  }
  std::string key = text;
  // A UUID field matches by value: any accepted text form finds it.
  if (is_uuid_field(field) && !uuid_canon(key, &key)) {
    set_error(std::string("not a UUID text: ") + text);
    return RGY_ST_BAD_UUID;
  }
  if (service_routes_all() && use_service())
    return svc_search(cls, region, field, key.c_str(), cursor, max, entries, count);
  return find(cls, region, field, key, cursor, max, entries, count);
}

extern "C" int32_t rgy_change_stamp(uint64_t* stamp) {
  if (!stamp || service_routes_all()) return -1;
  std::lock_guard<std::mutex> g(g_mu);
  // The watch the class copies use; asks count as loads do, so a process
  // whose answers stand without loads still watches once it asks on and on
  // (each ask otherwise costs its caller a status of a class file).
  if (g_loads < kLoadsBeforeWatch && ++g_loads < kLoadsBeforeWatch) return -1;
  // Built on the stack: every view tag lookup asks for the stamp.
  char dir[4096];
  if (store_dir(dir, sizeof dir) != 0) return -1;
  return os_watch_stamp(dir, stamp) == 0 ? 0 : -1;
}

extern "C" int32_t rgy_same_file_id(const rgy_file_id_t* a, const rgy_file_id_t* b) {
  return a->dev == b->dev && a->ino == b->ino && a->size == b->size && a->mtime_s == b->mtime_s &&
         a->mtime_ns == b->mtime_ns && a->ctime_s == b->ctime_s && a->ctime_ns == b->ctime_ns;
}

extern "C" int32_t rgy_class_file_id(int32_t cls, rgy_file_id_t* id) {
  if (!id || service_routes_all()) return -1;
  const ClassInfo* ci;
  std::string dir;
  {
    std::lock_guard<std::mutex> g(g_mu);
    if (class_dir(cls, &ci, &dir) != 0) return -1;
  }
  *id = rgy_file_id_t{};
  struct stat sb;
  if (stat((dir + "/" + ci->file).c_str(), &sb) != 0) return errno == ENOENT ? 0 : -1;
  if (!S_ISREG(sb.st_mode)) return -1;
  id->dev = static_cast<uint64_t>(sb.st_dev);
  id->ino = static_cast<uint64_t>(sb.st_ino);
  id->size = static_cast<uint64_t>(sb.st_size);
  id->mtime_s = sb.st_mtim.tv_sec;
  id->mtime_ns = sb.st_mtim.tv_nsec;
  id->ctime_s = sb.st_ctim.tv_sec;
  id->ctime_ns = sb.st_ctim.tv_nsec;
  return 0;
}

extern "C" int32_t rgy_findbyuuid_entry(int32_t cls, const void*, const char* region, int32_t field,
                                        const tbs_uuid_t* uuid, rgy_cursor_t* cursor, int32_t max,
                                        rgy_entry_t* entries, int32_t* count) {
  if (count) *count = 0;
  if (cursor && *cursor)
    return rgy_findbystring_entry(cls, nullptr, region, field, "", cursor, max, entries, count);
  if (!uuid || !is_uuid_field(field)) {
    set_error("a UUID and a UUID field are needed");
    return uuid ? RGY_ST_BAD_FIELD : RGY_ST_BAD_ARG;
  }
  char text[TBS_UUID_STR_SIZE];
  tbs_uuid_to_str(uuid, text, sizeof text);
  return rgy_findbystring_entry(cls, nullptr, region, field, text, cursor, max, entries, count);
}

extern "C" int32_t rgy_find_attrval(const char* list, const char* name, size_t size, char* value) {
  if (!list || !name) return 0;
  const size_t n = strlen(name);
  const char* p = list;
  while (true) {
    const char* comma = strchr(p, ',');
    const char* end = comma ? comma : p + strlen(p);
    if (static_cast<size_t>(end - p) >= n && memcmp(p, name, n) == 0 &&
        (p + n == end || p[n] == '=')) {
      if (value && size) {
        const char* v = p + n == end ? end : p + n + 1;
        size_t len = static_cast<size_t>(end - v);
        if (len >= size) len = size - 1;
        memcpy(value, v, len);
        value[len] = '\0';
      }
      return 1;
    }
    if (!comma) return 0;
    p = comma + 1;
  }
}

extern "C" int32_t rgy_findbyattr_entry(int32_t cls, const void*, const char* region, int32_t field,
                                        const char* name, const char* value, rgy_cursor_t* cursor,
                                        int32_t max, rgy_entry_t* entries, int32_t* count) {
  int32_t st = check_batch(cursor, max, entries, count);
  if (st) return st;
  std::lock_guard<std::mutex> g(g_mu);
  if (*cursor) return next_batch(cursor, max, entries, count);
  if (!name || field < 1 || field > RGY_F_MAX) {
    set_error("an attribute name and a field 1..23 are needed");
    return name ? RGY_ST_BAD_FIELD : RGY_ST_BAD_ARG;
  }
  ClassCache* c;
  st = load(cls, &c);
  if (st) return st;
  std::vector<EntryPtr> found;
  std::string want = value ? std::string(name) + "=" + value : name;
  const std::vector<EntryPtr>* all;
  if ((st = all_entries(c, &all))) return st;
  for (const EntryPtr& e : *all) {
    if (!in_region(cls, *e, region) || !e->has(field)) continue;
    // "name" matches "name" and "name=x"; with a value, only "name=value".
    const std::string& list = e->f[field];
    size_t p = 0;
    bool hit = false;
    while (!hit && p <= list.size()) {
      size_t comma = list.find(',', p);
      std::string item = list.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
      hit = value ? item == want : (item == want || item.rfind(want + "=", 0) == 0);
      if (comma == std::string::npos) break;
      p = comma + 1;
    }
    if (hit) found.push_back(e);
  }
  return start(std::move(found), true, cursor, max, entries, count);
}

extern "C" int32_t rgy_get_pattern_entry(int32_t cls, const void*, const char* region,
                                         int32_t field, const char* const* patterns,
                                         int32_t npatterns, rgy_cursor_t* cursor, int32_t max,
                                         rgy_entry_t* entries, int32_t* count) {
  int32_t st = check_batch(cursor, max, entries, count);
  if (st) return st;
  std::lock_guard<std::mutex> g(g_mu);
  if (*cursor) return next_batch(cursor, max, entries, count);
  if (field < 1 || field > RGY_F_MAX) {
    set_error("field " + std::to_string(field) + " is out of range");
    return RGY_ST_BAD_FIELD;
  }
  if (!patterns || npatterns <= 0) {
    set_error("at least one pattern is needed");
    return RGY_ST_BAD_ARG;
  }
  std::vector<std::string> pats;
  for (int32_t i = 0; i < npatterns; i++) {
    if (!patterns[i] || strlen(patterns[i]) > kPatternMax) {
      set_error("pattern " + std::to_string(i + 1) +
                (patterns[i] ? " is longer than " + std::to_string(kPatternMax) + " bytes"
                             : " is missing"));
      return RGY_ST_BAD_ARG;
    }
    pats.emplace_back(patterns[i]);
  }
  const std::string region_pat = region_scoped(cls) && region ? region : "";
  if (region_pat.size() > kPatternMax) {
    set_error("the region pattern is longer than " + std::to_string(kPatternMax) + " bytes");
    return RGY_ST_BAD_ARG;
  }
  ClassCache* c;
  st = load(cls, &c);
  if (st) return st;
  // Identifiers are stored in lower case: any case of a pattern finds them.
  const bool fold = is_uuid_field(field);
  std::vector<EntryPtr> found;
  const std::vector<EntryPtr>* all;
  if ((st = all_entries(c, &all))) return st;
  for (const EntryPtr& e : *all) {
    if (!e->has(field)) continue;
    if (!region_pat.empty() && !pattern_match(region_pat, e->f[RGY_F_REGION], false)) continue;
    for (const std::string& p : pats)
      if (pattern_match(p, e->f[field], fold)) {
        found.push_back(e);
        break;
      }
  }
  return start(std::move(found), true, cursor, max, entries, count);
}

extern "C" int32_t rgy_close_cursor(rgy_cursor_t* cursor) {
  if (!cursor) return RGY_ST_BAD_ARG;
  if (*cursor == 0) return 0;
  if (service_routes_all() && use_service()) return svc_close_cursor(cursor);
  std::lock_guard<std::mutex> g(g_mu);
  auto it = g_cursors.find(*cursor);
  if (it == g_cursors.end()) {
    set_error("unknown registry cursor");
    return RGY_ST_BAD_CURSOR;
  }
  g_cursors.erase(it);
  *cursor = 0;
  return 0;
}

// First match of a search by key, with the number of matches.
static int32_t first_match(int32_t cls, const char* region, int32_t key_field, const char* key,
                           const tbs_uuid_t* ukey, rgy_entry_t* out, int32_t* matches) {
  rgy_cursor_t cur = 0;
  rgy_entry_t batch[64];
  int32_t n = 0, total = 0;
  *out = nullptr;
  int32_t st =
      ukey ? rgy_findbyuuid_entry(cls, nullptr, region, key_field, ukey, &cur, 64, batch, &n)
           : rgy_findbystring_entry(cls, nullptr, region, key_field, key, &cur, 64, batch, &n);
  while (st == 0 && n > 0) {
    for (int32_t i = 0; i < n; i++) {
      if (!*out)
        *out = batch[i];
      else
        rgy_delete_entry(&batch[i]);
    }
    total += n;
    st = rgy_findbystring_entry(cls, nullptr, region, key_field, key, &cur, 64, batch, &n);
  }
  rgy_close_cursor(&cur);
  if (matches) *matches = total;
  if (st) rgy_delete_entry(out);
  return st;
}

extern "C" int32_t rgy_getstring_by_string(int32_t cls, const void*, const char* region,
                                           int32_t key_field, const char* key, int32_t field,
                                           size_t size, char* buf, int32_t* matches) {
  rgy_entry_t e;
  int32_t st = first_match(cls, region, key_field, key, nullptr, &e, matches);
  if (st) return st;
  st = rgy_getstring_from_entry(e, field, size, buf);
  rgy_delete_entry(&e);
  return st;
}

extern "C" int32_t rgy_getstring_by_uuid(int32_t cls, const void*, const char* region,
                                         int32_t key_field, const tbs_uuid_t* key, int32_t field,
                                         size_t size, char* buf, int32_t* matches) {
  rgy_entry_t e;
  int32_t st = first_match(cls, region, key_field, nullptr, key, &e, matches);
  if (st) return st;
  st = rgy_getstring_from_entry(e, field, size, buf);
  rgy_delete_entry(&e);
  return st;
}

extern "C" int32_t rgy_getuuid_by_uuid(int32_t cls, const void*, const char* region,
                                       int32_t key_field, const tbs_uuid_t* key, int32_t field,
                                       tbs_uuid_t* out) {
  rgy_entry_t e;
  int32_t st = first_match(cls, region, key_field, nullptr, key, &e, nullptr);
  if (st) return st;
  st = rgy_getuuid_from_entry_fast(e, field, out);
  rgy_delete_entry(&e);
  return st;
}

extern "C" int32_t rgy_getinfo_by_uuid(int32_t cls, const void*, const char* region,
                                       int32_t key_field, const tbs_uuid_t* key, size_t host_size,
                                       char* host, size_t hpath_size, char* hpath,
                                       size_t gpath_size, char* gpath, size_t name_size,
                                       char* name) {
  rgy_entry_t e;
  int32_t st = first_match(cls, region, key_field, nullptr, key, &e, nullptr);
  if (st) return st;
  const struct {
    int32_t field;
    size_t size;
    char* buf;
  } outs[] = {{RGY_F_HOST, host_size, host},
              {RGY_F_HPATH, hpath_size, hpath},
              {RGY_F_GPATH, gpath_size, gpath},
              {RGY_F_NAME, name_size, name}};
  for (const auto& o : outs) {
    if (!o.buf || !o.size) continue;
    int32_t r = rgy_getstring_from_entry(e, o.field, o.size, o.buf);
    if (r == RGY_ST_NOT_FOUND)
      o.buf[0] = '\0';
    else if (r && !st)
      st = r;
  }
  rgy_delete_entry(&e);
  return st;
}

// ---- entries ----

extern "C" int32_t rgy_create_entry(int32_t cls, const void*, rgy_entry_t* slot) {
  if (!slot) return RGY_ST_BAD_ARG;
  *slot = nullptr;
  if (!class_info(cls)) {
    set_error("unknown registry class " + std::to_string(cls));
    return RGY_ST_BAD_ARG;
  }
  *slot = entry_new(cls);
  return 0;
}

extern "C" int32_t rgy_delete_entry(rgy_entry_t* slot) {
  if (!slot) return RGY_ST_BAD_ARG;
  entry_free(*slot);
  *slot = nullptr;
  return 0;
}

extern "C" int32_t rgy_entry_class(rgy_entry_t entry) {
  return entry ? entry->cls : -1;
}

extern "C" int32_t rgy_getstring_from_entry_const(rgy_entry_t entry, int32_t field,
                                                  const char** text) {
  if (text) *text = nullptr;
  if (!entry || !text) return RGY_ST_BAD_ARG;
  if (field < 1 || field > RGY_F_MAX) return RGY_ST_BAD_FIELD;
  if (!entry->has(field)) return RGY_ST_NOT_FOUND;
  *text = entry->f[field].c_str();
  return 0;
}

extern "C" int32_t rgy_getstring_from_entry(rgy_entry_t entry, int32_t field, size_t size,
                                            char* buf) {
  if (!buf || !size) return RGY_ST_BAD_ARG;
  buf[0] = '\0';
  const char* text;
  int32_t st = rgy_getstring_from_entry_const(entry, field, &text);
  if (st) return st;
  const size_t n = strlen(text);
  if (n >= size) {
    set_error("field " + std::to_string(field) + " does not fit in " + std::to_string(size) +
              " bytes");
    return RGY_ST_TOO_LONG;
  }
  memcpy(buf, text, n + 1);
  return 0;
}

namespace {
struct HexValues {
  uint8_t v[256];
  constexpr HexValues() : v() {
    for (int c = 0; c < 256; c++) v[c] = 0xff;
    for (int c = '0'; c <= '9'; c++) v[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; c++) v[c] = static_cast<uint8_t>(c - 'a' + 10);
  }
};
constexpr HexValues kHexValues;

// A field's UUID in the canonical text an entry stores, decoded here (every
// tag of a listing has one); false for any other text, left to tbs.
bool uuid_from_canon(const std::string& t, tbs_uuid_t* out) {
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  uint8_t b[16];
  size_t p = 0;
  for (int i = 0; i < 16; i++) {
    if (p == 8 || p == 13 || p == 18 || p == 23) p++;
    const uint8_t hi = kHexValues.v[static_cast<unsigned char>(t[p])];
    const uint8_t lo = kHexValues.v[static_cast<unsigned char>(t[p + 1])];
    if ((hi | lo) & 0xf0) return false;
    b[i] = static_cast<uint8_t>(hi << 4 | lo);
    p += 2;
  }
  memcpy(out->bytes, b, 16);
  return true;
}
}  // namespace

extern "C" int32_t rgy_getuuid_from_entry_fast(rgy_entry_t entry, int32_t field, tbs_uuid_t* uuid) {
  if (!entry || !uuid) return RGY_ST_BAD_ARG;
  if (!is_uuid_field(field)) return RGY_ST_BAD_FIELD;
  if (!entry->has(field)) return RGY_ST_NOT_FOUND;
  if (uuid_from_canon(entry->f[field], uuid)) return 0;
  return tbs_str_to_uuid(entry->f[field].c_str(), uuid) == 0 ? 0 : RGY_ST_BAD_UUID;
}

extern "C" int32_t rgy_getuuid_from_entry(rgy_entry_t entry, int32_t field, tbs_uuid_t* uuid) {
  return rgy_getuuid_from_entry_fast(entry, field, uuid);
}

extern "C" int32_t rgy_setstring_in_entry(rgy_entry_t entry, int32_t field, const char* text) {
  if (!entry) {
    set_error("no entry");
    return RGY_ST_FAIL;
  }
  std::string why;
  if (entry_set(entry, field, text ? text : "", &why) != 0) {
    set_error(why);
    return RGY_ST_FAIL;
  }
  return 0;
}

extern "C" int32_t rgy_setuuid_in_entry(rgy_entry_t entry, int32_t field, const tbs_uuid_t* uuid) {
  if (!entry || !uuid || !is_uuid_field(field)) {
    set_error("a UUID field and a UUID are needed");
    return RGY_ST_FAIL;
  }
  char text[TBS_UUID_STR_SIZE];
  tbs_uuid_to_str(uuid, text, sizeof text);
  return rgy_setstring_in_entry(entry, field, text);
}

extern "C" int32_t rgy_entry_walk(rgy_entry_t entry,
                                  int32_t (*fn)(int32_t field, const char* text, void* arg),
                                  void* arg) {
  if (!entry || !fn) return RGY_ST_BAD_ARG;
  for (int32_t f = 1; f <= RGY_F_MAX; f++)
    if (entry->has(f))
      if (int32_t r = fn(f, entry->f[f].c_str(), arg)) return r;
  return 0;
}

extern "C" const char* rgy_field_name(int32_t f) {
  switch (f) {
    case RGY_F_GPATH:
      return "global path";
    case RGY_F_HOST:
      return "host";
    case RGY_F_HPATH:
      return "host path";
    case RGY_F_ACCESS:
      return "access";
    case RGY_F_MOUNT_OPTS:
      return "mount options";
    case RGY_F_SETTING:
      return "setting";
    case RGY_F_REGION:
      return "region";
    case RGY_F_NAME:
      return "name";
    case RGY_F_COMMENT:
      return "comment";
    case RGY_F_VALUE:
      return "value";
    case RGY_F_VIEW_UUID:
      return "view uuid";
    case RGY_F_FAMILY_UUID:
      return "family uuid";
    case RGY_F_REPLICA_UUID:
      return "replica uuid";
    case RGY_F_KEYWORDS:
      return "attributes";
    case RGY_F_EXPORT_ID:
      return "export id";
    case RGY_F_OLD_VALUE:
      return "value (older form)";
    case RGY_F_STG_KIND:
      return "storage kind";
    case RGY_F_OWNER:
      return "owner";
    default:
      return "field";
  }
}

extern "C" int32_t rgy_validate_string(const char* text) {
  if (!text) return RGY_ST_BAD_ARG;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++, n++)
    if (*p < 0x20 || *p == 0x7f) return RGY_ST_BAD_ARG;
  return n <= 1023 ? 0 : RGY_ST_BAD_ARG;
}

// ---- changes ----

namespace rgy {

int32_t check_change(int32_t cls, const std::vector<const rgy_entry_s*>& touched);

// One change to a class: entry lines added, and lines of the class copy
// (by index, ascending) removed.
struct Delta {
  std::vector<std::string> add;
  std::vector<uint32_t> remove;
};

// A class file's new text: the head, then the entry lines, noting where
// each lies so the writer's copy needs no second reading.
struct NewText {
  std::string text;
  std::vector<Line> lines;
  NewText(int32_t cls, uint64_t generation) : text(format_class(cls, generation, {})) {}
  void add(const char* p, size_t n) {
    lines.push_back(Line{text.size(), n});
    text.append(p, n);
    text.push_back('\n');
  }
};

static std::string_view line_text(const ClassCache& c, uint32_t i) {
  return std::string_view(line_begin(c, i), c.lines[i].len);
}

// The record that appends the change to the class file, or "" when the
// file is to be written whole: it is new, edited by hand or ends in a
// torn record; the record would be too long; dead lines would outweigh
// the live ones (compaction); or a removed line's text is also a line that
// stays.
static std::string append_record(const ClassCache& c, const Delta& d) {
  if (!c.exists || !c.appendable || c.status || !c.text) return "";
  std::string rec = record_mark();
  std::unordered_set<std::string_view> gone;
  for (uint32_t i : d.remove) {
    const std::string_view t = line_text(c, i);
    if (!gone.insert(t).second) continue;
    rec += '-';
    rec.append(t.data(), t.size());
    rec += '\n';
  }
  for (const std::string& l : d.add) {
    rec += l;
    rec += '\n';
  }
  if (rec.size() + kSumLine > kRecordMax) return "";
  size_t live = 0, r = 0;
  for (uint32_t i = 0; i < c.lines.size(); i++) {
    if (r < d.remove.size() && d.remove[r] == i) {
      r++;
      continue;
    }
    if (!gone.empty() && gone.count(line_text(c, i))) return "";
    live += c.lines[i].len + 1;
  }
  for (const std::string& l : d.add) live += l.size() + 1;
  const size_t size = c.text->size() + rec.size() + kSumLine;
  const size_t dead = size > live ? size - live : 0;
  if (dead > 65536 && dead > live) return "";
  return rec;
}

// Appends the record of a change under the class's lock and brings the
// copy along; RGY_ST_RETRY when the file changed beside the lock.
static int32_t append_change(const std::string& dir, const ClassInfo& ci, ClassCache* c,
                             const Delta& d, const std::string& rec) {
  // An appendable copy ends with its sum line: the record links to it.
  const size_t at = c->text->size();
  const std::string out = rec + link_line(c->text->data() + at - kSumLine, rec);
  struct stat sb;
  int32_t st = append_file(dir, ci.file, c->dev, c->ino, static_cast<off_t>(at), out.data(),
                           out.size(), &sb);
  if (st) return st;
  // The text grows in place unless a search still hands out its lines; a
  // copy or a full text is made with room for the next few records.
  const size_t need = at + out.size();
  if (c->text.use_count() > 1 || c->text->capacity() < need) {
    auto grown = std::make_shared<std::string>();
    grown->reserve(need + 65536);
    grown->append(*c->text);
    c->text = std::move(grown);
  }
  c->text->append(out);
  std::vector<Line> lines;
  lines.reserve(c->lines.size() + d.add.size());
  size_t r = 0;
  for (uint32_t i = 0; i < c->lines.size(); i++) {
    if (r < d.remove.size() && d.remove[r] == i) {
      r++;
      continue;
    }
    lines.push_back(c->lines[i]);
  }
  // The added lines close the record, just before its sum line.
  size_t pos = at + rec.size();
  for (const std::string& l : d.add) pos -= l.size() + 1;
  for (const std::string& l : d.add) {
    lines.push_back(Line{pos, l.size()});
    pos += l.size() + 1;
  }
  c->lines = std::move(lines);
  reset_index(c);
  set_identity(c, sb);
  return 0;
}

// Writes a class whole with the change, its generation one more.
static int32_t rewrite(const std::string& dir, const ClassInfo& ci, ClassCache* c, const Delta& d) {
  // Readers notice a write by the new file, so the number may wrap.
  const uint64_t generation = c->generation == UINT64_MAX ? 1 : c->generation + 1;
  NewText t(ci.cls, generation);
  t.text.reserve(c->text ? c->text->size() + 4096 : 4096);
  t.lines.reserve(c->lines.size() + d.add.size());
  // The entries there are copied as they stand: only new lines are made.
  size_t r = 0;
  for (uint32_t i = 0; i < c->lines.size(); i++) {
    if (r < d.remove.size() && d.remove[r] == i) {
      r++;
      continue;
    }
    t.add(line_begin(*c, i), c->lines[i].len);
  }
  for (const std::string& l : d.add) t.add(l.data(), l.size());
  t.text += sum_line(t.text);
  struct stat sb;
  int32_t st = replace_file(dir, ci.file, t.text, 0644, &sb);
  if (st) return st;
  c->cls = ci.cls;
  c->generation = generation;
  c->text = std::make_shared<std::string>(std::move(t.text));
  c->lines = std::move(t.lines);
  c->status = 0;
  c->appendable = true;
  reset_index(c);
  set_identity(c, sb);
  return 0;
}

// Puts the key file of a class its writer just changed, from the writer's
// copy; g_mu and the class's lock held.  A class too small for one loses
// any it had.
static void put_keys(const std::string& dir, const ClassInfo& ci, const ClassCache& c) {
  const int32_t* fields;
  if (key_fields(ci.cls, &fields) == 0) return;
  const std::string path = dir + "/" + ci.file;
  g_keys.erase(path);
  if (c.lines.size() < kKeysMinLines || !c.text) {
    keys_remove(dir, ci);
    return;
  }
  // Taken again: the rename of a whole write moves the file's change time
  // after the status its writer took.  Anything else moved is not this
  // writer's file.
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0 || sb.st_dev != c.dev || sb.st_ino != c.ino ||
      sb.st_size != c.size || sb.st_mtim.tv_sec != c.mtime.tv_sec ||
      sb.st_mtim.tv_nsec != c.mtime.tv_nsec) {
    keys_remove(dir, ci);
    return;
  }
  Keys k;
  k.cls = ci.cls;
  k.set_identity(sb);
  if (!keys_build(&k, c.text->data(), c.lines)) {
    keys_remove(dir, ci);
    return;
  }
  keys_write(dir, ci, k);
  g_keys[path] = std::move(k);
}

// The status a class copy was read or written with.
static struct stat copy_identity(const ClassCache& c) {
  struct stat sb {};
  sb.st_dev = c.dev;
  sb.st_ino = c.ino;
  sb.st_size = c.size;
  sb.st_mtim = c.mtime;
  sb.st_ctim = c.ctime;
  return sb;
}

// The key file after a change appended to the class: the key file held for
// the file as it was (identity before) takes the record's removals and
// adds, so a process that holds the class and changes it on and on does not
// index it all again each time.  Else, or when that fails, it is built
// again from the copy.  g_mu and the class's lock held.
static void follow_keys(const std::string& dir, const ClassInfo& ci, const ClassCache& c,
                        const struct stat& before, const std::vector<Line>& gone, size_t added) {
  const std::string path = dir + "/" + ci.file;
  auto it = g_keys.find(path);
  if (c.lines.size() >= kKeysMinLines && added <= c.lines.size() &&
      (it == g_keys.end() || !it->second.describes(before))) {
    // Another process's key file for the file as this one read it.
    Keys k;
    if (keys_read(dir, ci, before, &k)) it = g_keys.insert_or_assign(path, std::move(k)).first;
  }
  if (it == g_keys.end() || !it->second.describes(before) || c.lines.size() < kKeysMinLines ||
      added > c.lines.size()) {
    put_keys(dir, ci, c);
    return;
  }
  Keys& k = it->second;
  const char* text = c.text->data();
  // The class's lock held and the key file describing the class file as
  // this writer read it: its bytes are whole.
  bool ok = keys_load(&k);
  for (const Line& l : gone) ok = ok && keys_remove_line(&k, text + l.off, l.len, l.off);
  for (size_t i = c.lines.size() - added; ok && i < c.lines.size(); i++) {
    const Line& l = c.lines[i];
    ok = !(l.len >> kKeyLenBits);
    if (ok) keys_add_line(&k, text + l.off, l.len, l.off);
  }
  if (!ok || k.lines != c.lines.size()) {
    put_keys(dir, ci, c);
    return;
  }
  k.set_identity(copy_identity(c));
  keys_write(dir, ci, k);
}

// Changes one class under its lock: edit reads the fresh copy and puts the
// change into the delta, returning 0 to write it or a status to write
// nothing.  A change is appended where the file allows it, else the file
// is written whole.
template <class Edit>
static int32_t change(int32_t cls, Edit&& edit) {
  std::lock_guard<std::mutex> g(g_mu);
  const ClassInfo* ci;
  std::string dir;
  int32_t st = class_dir(cls, &ci, &dir);
  if (st) return st;
  Lock lock;
  if ((st = lock.take(dir, ci->file))) return st;
  for (int attempt = 0;; attempt++) {
    ClassCache* c;
    if ((st = load(cls, &c))) return st;
    Delta d;
    if ((st = edit(c, &d))) return st;
    const std::string rec = attempt < 2 ? append_record(*c, d) : std::string();
    const struct stat before = copy_identity(*c);
    std::vector<Line> gone;
    if (!rec.empty())
      for (uint32_t i : d.remove) gone.push_back(c->lines[i]);
    st = rec.empty() ? rewrite(dir, *ci, c, d) : append_change(dir, *ci, c, d, rec);
    if (st == 0) {
      fault_point("rgy.keys.before");
      if (rec.empty())
        put_keys(dir, *ci, *c);
      else
        follow_keys(dir, *ci, *c, before, gone, d.add.size());
    }
    if (st != RGY_ST_RETRY || rec.empty()) return st;
    // Changed beside the lock (by hand): read again, from the file.
    *c = ClassCache{};
  }
}

// rgy_add_entry through the class's key file, for a process that holds no
// copy of the class: the key is looked up and the record linked to the
// file's last sum line, but no line is parsed but those of the key.  True with
// the outcome in *result, or false when the class is to be changed through
// a copy instead (no key file for the file as it stands, a record that
// would call for the file to be written whole, a change beside the lock).
static bool add_keyed(int32_t cls, const rgy_entry_s& entry, int32_t by, int32_t other,
                      int32_t* result) {
  const int32_t* fields;
  const int32_t nf = key_fields(cls, &fields);
  if (std::find(fields, fields + nf, by) == fields + nf) return false;
  std::lock_guard<std::mutex> g(g_mu);
  const ClassInfo* ci;
  std::string dir;
  if (class_dir(cls, &ci, &dir) != 0) return false;
  const std::string path = dir + "/" + ci->file;
  auto held = g_cache.find(path);
  if (held != g_cache.end() && held->second.loaded) return false;
  Lock lock;
  if (int32_t st = lock.take(dir, ci->file)) {
    *result = st;
    return true;
  }
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) close(fd);
    }
  } in{os_open(path.c_str(), O_RDONLY | O_NONBLOCK, 0)};
  if (in.fd < 0) return false;
  struct stat sb;
  Keys* kp = current_keys(dir, *ci, path, in.fd, &sb);
  if (!kp) return false;
  if (int32_t st = check_change(cls, {&entry})) {
    *result = st;
    return true;
  }
  std::string found;
  std::vector<Line> lines;
  if (!keyed_read(in.fd, *kp, by, entry.f[by], other, other ? entry.f[other] : "", &found,
                  &lines)) {
    g_keys.erase(path);
    return false;
  }
  if (!lines.empty()) {
    set_error("an entry with the same key exists");
    *result = RGY_ST_DUPLICATE;
    return true;
  }
  const std::string line = format_entry(entry);
  if (line.size() >> kKeyLenBits) return false;
  const std::string rec = record_mark() + line + "\n";
  const size_t sum_len = kSumLine;
  if (rec.size() + sum_len > kRecordMax) return false;
  // As append_record: dead lines outweighing the live ones call for the
  // file to be written whole.
  const size_t live = kp->live + line.size() + 1, size = kp->size + rec.size() + sum_len;
  if (size - live > 65536 && size - live > live) return false;
  // The record links to the file's last line, its writer's sum line (read
  // with the line end before it); anything else is left to the copy.
  char last[kSumLine + 1];
  if (kp->size < sizeof last ||
      os_pread_full(in.fd, last, sizeof last, static_cast<int64_t>(kp->size - sizeof last)) !=
          static_cast<ssize_t>(sizeof last) ||
      last[0] != '\n' || !is_sum_line(last + 1))
    return false;
  const std::string out = rec + link_line(last + 1, rec);
  struct stat after;
  int32_t st = append_file(dir, ci->file, sb.st_dev, sb.st_ino, static_cast<off_t>(kp->size),
                           out.data(), out.size(), &after);
  if (st == RGY_ST_RETRY) return false;
  *result = st;
  if (st) return true;
  const uint64_t at = kp->size + strlen(record_mark());
  if (kp->in_file()) {
    // The key file left where it lies is copied with the line's entries
    // put in; the next search opens the new one.
    fault_point("rgy.keys.before");
    keys_write_added(dir, *ci, *kp, line.data(), line.size(), at, after);
    g_keys.erase(path);
    return true;
  }
  // The copy held grows in place: it describes the file as now written.
  keys_add_line(kp, line.data(), line.size(), at);
  kp->set_identity(after);
  fault_point("rgy.keys.before");
  keys_write(dir, *ci, *kp);
  return true;
}

static bool same_entry(const rgy_entry_s& a, const rgy_entry_s& b) {
  if (a.present != b.present) return false;
  for (int32_t f = 1; f <= RGY_F_MAX; f++)
    if (a.has(f) && a.f[f] != b.f[f]) return false;
  return true;
}

}  // namespace rgy

extern "C" int32_t rgy_add_entry(int32_t cls, rgy_entry_t entry) {
  if (!entry || entry->cls != cls || !class_info(cls)) {
    set_error("the entry is not of class " + std::to_string(cls));
    return RGY_ST_BAD_ARG;
  }
  const ClassInfo* ci = class_info(cls);
  const bool keyed = cls != RGY_CLASS_STGLOC || entry->has(RGY_F_NAME);
  if (keyed && (!entry->has(ci->key1) || (ci->key2 && !entry->has(ci->key2)))) {
    set_error("the entry lacks its key field " +
              std::to_string(entry->has(ci->key1) ? ci->key2 : ci->key1));
    return RGY_ST_BAD_ARG;
  }
  if (use_service()) return svc_add(cls, *entry);
  if (keyed) {
    const int32_t by = ci->key2 ? ci->key2 : ci->key1, other = ci->key2 ? ci->key1 : 0;
    int32_t result = 0;
    if (add_keyed(cls, *entry, by, other, &result)) return result;
  }
  return change(cls, [&](ClassCache* c, Delta* d) -> int32_t {
    // Under the lock: a tag may be allowed by its registered object.
    if (int32_t st = check_change(cls, {entry})) return st;
    if (keyed) {
      // Looked up by the more telling key field, the other compared.
      const int32_t by = ci->key2 ? ci->key2 : ci->key1, other = ci->key2 ? ci->key1 : 0;
      for (uint32_t i : lines_with(c, by, entry->f[by]))
        if (!other || line_field_is(other, line_begin(*c, i), line_end(*c, i), entry->f[other])) {
          set_error("an entry with the same key exists");
          return RGY_ST_DUPLICATE;
        }
    }
    d->add.push_back(format_entry(*entry));
    return 0;
  });
}

// Removes the entries that pred selects; 1002 when none.
template <class Pred>
static int32_t remove_where(int32_t cls, Pred&& pred) {
  return change(cls, [&](ClassCache* c, Delta* d) -> int32_t {
    const std::vector<EntryPtr>* all;
    if (int32_t st = all_entries(c, &all)) return st;
    const std::vector<EntryPtr>& entries = *all;
    std::vector<const rgy_entry_s*> gone;
    for (const EntryPtr& e : entries)
      if (pred(*e)) gone.push_back(e.get());
    if (gone.empty()) {
      set_error("no matching registry entry");
      return RGY_ST_NOT_FOUND;
    }
    if (int32_t st = check_change(cls, gone)) return st;
    for (uint32_t i = 0; i < entries.size(); i++)
      if (pred(*entries[i])) d->remove.push_back(i);
    return 0;
  });
}

extern "C" int32_t rgy_remove_entry(int32_t cls, const void*, rgy_entry_t entry) {
  if (!entry) return RGY_ST_BAD_ARG;
  if (use_service()) return svc_remove_entry(cls, *entry);
  const rgy_entry_s want = *entry;
  return remove_where(cls, [&](const rgy_entry_s& e) { return same_entry(e, want); });
}

extern "C" int32_t rgy_remove_by_string(int32_t cls, const void*, const char* region, int32_t field,
                                        const char* text) {
  if (!text || field < 1 || field > RGY_F_MAX) {
    set_error("a text and a field 1..23 are needed");
    return text ? RGY_ST_BAD_FIELD : RGY_ST_BAD_ARG;
  }
  std::string key = text;
  if (is_uuid_field(field) && !uuid_canon(key, &key)) {
    set_error(std::string("not a UUID text: ") + text);
    return RGY_ST_BAD_UUID;
  }
  if (use_service()) return svc_remove_by_string(cls, region, field, key.c_str());
  return remove_where(cls, [&](const rgy_entry_s& e) {
    return e.has(field) && e.f[field] == key && in_region(cls, e, region);
  });
}

extern "C" int32_t rgy_remove_by_uuid(int32_t cls, const void* registry, const char* region,
                                      int32_t field, const tbs_uuid_t* uuid) {
  if (!uuid || !is_uuid_field(field)) {
    set_error("a UUID and a UUID field are needed");
    return uuid ? RGY_ST_BAD_FIELD : RGY_ST_BAD_ARG;
  }
  char text[TBS_UUID_STR_SIZE];
  tbs_uuid_to_str(uuid, text, sizeof text);
  return rgy_remove_by_string(cls, registry, region, field, text);
}

extern "C" int32_t rgy_add_view_object(const void*, const char* identity, const tbs_uuid_t* view,
                                       const char* host, const char* hpath,
                                       const char* attributes) {
  rgy_entry_t e;
  int32_t st = rgy_create_entry(RGY_CLASS_VIEW_OBJECT, nullptr, &e);
  if (st) return st;
  if (rgy_setuuid_in_entry(e, RGY_F_VIEW_UUID, view) ||
      rgy_setstring_in_entry(e, RGY_F_HOST, host) ||
      rgy_setstring_in_entry(e, RGY_F_HPATH, hpath) ||
      rgy_setstring_in_entry(e, RGY_F_OWNER, identity) ||
      rgy_setstring_in_entry(e, RGY_F_KEYWORDS, attributes))
    st = RGY_ST_BAD_ARG;
  else
    st = rgy_add_entry(RGY_CLASS_VIEW_OBJECT, e);
  rgy_delete_entry(&e);
  return st;
}

extern "C" int32_t rgy_add_vob_object(const void*, const tbs_uuid_t* replica, const char* host,
                                      const char* hpath, const tbs_uuid_t* family,
                                      const char* attributes) {
  rgy_entry_t e;
  int32_t st = rgy_create_entry(RGY_CLASS_VOB_OBJECT, nullptr, &e);
  if (st) return st;
  if (rgy_setuuid_in_entry(e, RGY_F_REPLICA_UUID, replica) ||
      rgy_setuuid_in_entry(e, RGY_F_FAMILY_UUID, family) ||
      rgy_setstring_in_entry(e, RGY_F_HOST, host) ||
      rgy_setstring_in_entry(e, RGY_F_HPATH, hpath) ||
      rgy_setstring_in_entry(e, RGY_F_KEYWORDS, attributes))
    st = RGY_ST_BAD_ARG;
  else
    st = rgy_add_entry(RGY_CLASS_VOB_OBJECT, e);
  rgy_delete_entry(&e);
  return st;
}
