/*
** ddiff_session.cpp: the directory comparison session and its difference
** stream.
**
** The session reads every listing into one entry array (entry.dir says
** which listing), then ddiff_compare orders the array into three regions:
**
**   REGION             ENTRIES
**   name groups        runs of one name held once by every listing, in
**                      listing order (base first)
**   object groups      runs of one object id held once by every listing
**   rest               everything else, by name, then listing
**
** "boundary" is the number of entries in the first two regions. The stream
** walks the array once per base entry, one listing at a time (cur_dir),
** looking ahead by "offset" for the same name in the next listing, and marks
** the entries it has reported as consumed.
*/
#include "ddiff_internal.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

/* One comparison; everything but the entry array lives in the area. */
struct ddiff_session {
  ddiff_entry_t** entries; /* entry array (malloc'd, grows by doubling from 20) */
  int capacity;            /* slots in entries */
  int count;               /* entries held */
  int dirs;                /* number of listings n */
  char** names;            /* listing names, one per listing */
  stg_area_t area;         /* owns the record, the entries and the names */
  int cur_ent;             /* stream: current entry */
  int cur_dir;             /* stream: current listing, from 1 */
  int offset;              /* stream: look-ahead from cur_ent */
  int boundary;            /* entries in complete name and object groups */
  int warned;              /* multiple-names warning printed */
  int detour;              /* stream: base entry being reported out of order, or -1 */
};

static bool ddiff__same_name(const ddiff_entry_t* a, const ddiff_entry_t* b) {
  return std::strcmp(a->name, b->name) == 0;
}

static bool ddiff__same_oid(const ddiff_entry_t* a, const ddiff_entry_t* b) {
  return std::strcmp(a->oid, b->oid) == 0;
}

static int ddiff__append(ddiff_session_t* s, ddiff_entry_t* e) {
  if (s->count == s->capacity) {
    if (s->capacity > INT_MAX / 2) return 1;
    int cap = s->capacity == 0 ? 20 : s->capacity * 2;
    auto** grown = static_cast<ddiff_entry_t**>(
        std::realloc(s->entries, sizeof(ddiff_entry_t*) * size_t(cap)));
    if (grown == nullptr) return 1;
    s->entries = grown;
    s->capacity = cap;
  }
  s->entries[s->count++] = e;
  return 0;
}

int ddiff_create_session(int n, char** paths, char*** names, ddiff_session_t** out) {
  *out = nullptr;
  if (n <= 1) {
    std::fputs("not enough dir-files to perform comparison!\n", stdout);
    return 1;
  }
  if (n > DDIFF_MAX_DIRS) {
    std::fputs("too many dir-files to perform comparison!\n", stdout);
    return 1;
  }
  stg_area_t area = stg_create_area(1024);
  auto* s =
      area ? static_cast<ddiff_session_t*>(stg_alloc(area, sizeof(ddiff_session_t))) : nullptr;
  char** list = s ? static_cast<char**>(stg_alloc(area, sizeof(char*) * size_t(n))) : nullptr;
  if (list == nullptr) {
    ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
    stg_free_area(area);
    return 1;
  }
  *s = ddiff_session{};
  s->dirs = n;
  s->names = list;
  s->area = area;
  s->cur_dir = 1;
  s->offset = 1;
  s->detour = -1;

  for (int d = 0; d < n; ++d) {
    ddiff_coded_file_t* file = nullptr;
    list[d] = nullptr;
    if (ddiff_open_coded_file(paths[d], area, 0, &list[d], &file) != 0) {
      imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_OPEN_TROUBLE, paths[d]);
      ddiff_destroy_session(s);
      return 1;
    }
    for (;;) {
      int status = 0;
      ddiff_entry_t* e = ddiff_read_coded_file(file, area, &status);
      if (status == 2) break;
      if (status == 0 && ddiff__append(s, e) != 0) {
        ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
        status = 1;
      }
      if (status != 0) {
        imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_READ_TROUBLE, paths[d]);
        ddiff_close_coded_file(file);
        ddiff_destroy_session(s);
        return 1;
      }
      e->dir = d;
    }
    if (ddiff_close_coded_file(file) != 0) {
      imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_OPEN_TROUBLE, paths[d]);
      ddiff_destroy_session(s);
      return 1;
    }
  }
  if (names != nullptr) *names = list;
  *out = s;
  return 0;
}

int ddiff_destroy_session(ddiff_session_t* session) {
  if (session == nullptr) return 0;
  std::free(session->entries);
  stg_free_area(session->area);
  return 0;
}

int ddiff_session_dir_count(const ddiff_session_t* session) {
  return session->dirs;
}

static void ddiff__trace_entries(const ddiff_session_t* s) {
  if (!ddiff__tracing()) return;
  ddiff__trace("---------Entries-----------\n");
  for (int i = 0; i < s->count; ++i) {
    const ddiff_entry_t* e = s->entries[i];
    ddiff__trace("E[%d]: %s %s (%d) (%d)\n", i, e->name, e->oid, e->dir, e->consumed);
  }
  ddiff__trace("---------------------------\n");
}

static bool ddiff__by_name(const ddiff_entry_t* a, const ddiff_entry_t* b) {
  int c = std::strcmp(a->name, b->name);
  return c != 0 ? c < 0 : a->dir < b->dir;
}

static bool ddiff__by_oid(const ddiff_entry_t* a, const ddiff_entry_t* b) {
  int c = std::strcmp(a->oid, b->oid);
  if (c != 0) return c < 0;
  if (a->dir != b->dir) return a->dir < b->dir;
  return std::strcmp(a->name, b->name) < 0;
}

/* True when [first, last) holds exactly one entry of every listing, in
** listing order. */
static bool ddiff__complete(ddiff_entry_t* const* first, ddiff_entry_t* const* last, int n) {
  if (last - first != n) return false;
  for (int k = 0; k < n; ++k)
    if (first[k]->dir != k) return false;
  return true;
}

/* Splits v into runs of entries equal under same(); complete runs go to
** groups, the others to rest, each in order. */
template <class Same>
static void ddiff__split_groups(const std::vector<ddiff_entry_t*>& v, int n, Same same,
                                std::vector<ddiff_entry_t*>& groups,
                                std::vector<ddiff_entry_t*>& rest) {
  size_t i = 0;
  while (i < v.size()) {
    size_t j = i + 1;
    while (j < v.size() && same(v[j], v[i])) ++j;
    auto& to = ddiff__complete(v.data() + i, v.data() + j, n) ? groups : rest;
    to.insert(to.end(), v.begin() + long(i), v.begin() + long(j));
    i = j;
  }
}

static void ddiff__store(ddiff_session_t* s,
                         std::initializer_list<const std::vector<ddiff_entry_t*>*> parts) {
  int k = 0;
  for (const auto* p : parts)
    for (ddiff_entry_t* e : *p) s->entries[k++] = e;
}

int ddiff_compare(ddiff_session_t* s, int* identical) {
  *identical = 0;
  const int n = s->dirs;
  try {
    std::vector<ddiff_entry_t*> all(s->entries, s->entries + s->count);
    std::stable_sort(all.begin(), all.end(), ddiff__by_name);
    ddiff__store(s, {&all});
    ddiff__trace_entries(s);

    /* Identical: every name run holds the same object once per listing. */
    bool same = s->count % n == 0;
    for (int i = 0; same && i < s->count; i += n) {
      for (int k = 0; same && k < n; ++k) {
        const ddiff_entry_t* e = s->entries[i + k];
        same =
            e->dir == k && ddiff__same_name(e, s->entries[i]) && ddiff__same_oid(e, s->entries[i]);
      }
    }
    if (same) {
      *identical = 1;
      s->boundary = s->count;
      return 0;
    }

    std::vector<ddiff_entry_t*> by_name, rest;
    ddiff__split_groups(all, n, ddiff__same_name, by_name, rest);
    ddiff__store(s, {&by_name, &rest});
    ddiff__trace_entries(s);

    std::stable_sort(rest.begin(), rest.end(), ddiff__by_oid);
    for (size_t i = 1; i < rest.size() && !s->warned; ++i) {
      if (rest[i]->dir == rest[i - 1]->dir && ddiff__same_oid(rest[i], rest[i - 1])) {
        imsg_print(IMSG_WARNING, &ddiff__catalog, DDIFF_MSG_MULTIPLE_NAMES);
        s->warned = 1;
      }
    }
    std::vector<ddiff_entry_t*> by_oid, left;
    ddiff__split_groups(rest, n, ddiff__same_oid, by_oid, left);
    ddiff__store(s, {&by_name, &by_oid, &left});
    ddiff__trace_entries(s);

    std::stable_sort(left.begin(), left.end(), ddiff__by_name);
    ddiff__store(s, {&by_name, &by_oid, &left});
    s->boundary = static_cast<int>(by_name.size() + by_oid.size());
    ddiff__trace_entries(s);
  } catch (const std::bad_alloc&) {
    ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
    return 1;
  }
  return 0;
}

int ddiff_init_diff_stream(ddiff_session_t* s) {
  for (int i = 0; i < s->count; ++i) s->entries[i]->consumed = 0;
  s->cur_dir = 1;
  s->offset = 1;
  s->cur_ent = 0;
  s->detour = -1;
  return 0;
}

static int ddiff__stream_end(ddiff_session_t* s, int* end) {
  *end = 1;
  s->cur_ent = 0;
  s->cur_dir = 1;
  s->offset = 1;
  s->detour = -1;
  return 0;
}

/* Looks from the entry after from for an unconsumed entry of listing d that
** holds base's object: an entry of the grouped region is taken at once, any
** other one only when its name does not go on in a later listing. */
static int ddiff__find_renamed(ddiff_session_t* s, int from, int d, const ddiff_entry_t* base) {
  ddiff_entry_t** E = s->entries;
  for (int i = from + 1; i < s->count; ++i) {
    ddiff_entry_t* c = E[i];
    if (c->consumed || c->dir != d || !ddiff__same_oid(c, base)) continue;
    if (i >= s->boundary && i + 1 < s->count && ddiff__same_name(E[i + 1], c)) continue;
    return i;
  }
  return -1;
}

/* An entry B of a later listing turned out to be base entry A renamed, A
** sorting after B. A's name is in no other listing, so what became of A in
** each listing is reported now, in listing order, as if A were current:
** renamed to B in B's listing, renamed or removed in the others. */
static int ddiff__detour_step(ddiff_session_t* s, ddiff_diff_t* out) {
  ddiff_entry_t* a = s->entries[s->detour];
  ddiff_entry_t* b = s->entries[s->cur_ent];
  const int d = s->cur_dir;
  if (d == b->dir) {
    *out = ddiff_diff_t{DDIFF_RENAMED, a, b, d};
    ddiff__trace("DDIFF_IRENAME %s @ %d -> %s @ %d %s (%d)\n", a->name, s->detour, b->name,
                 s->cur_ent, b->oid, d);
  } else {
    *out = ddiff_diff_t{DDIFF_REMOVED, a, nullptr, d};
    int i = ddiff__find_renamed(s, s->cur_ent, d, a);
    if (i >= 0) {
      out->kind = DDIFF_RENAMED;
      out->b = s->entries[i];
      out->b->consumed = 1;
      ddiff__trace("DDIFF_DRENAME %s @ %d -> %s @ %d %s (%d)\n", a->name, s->detour, out->b->name,
                   i, a->oid, d);
    } else {
      ddiff__trace("DDIFF_DELETE %s @ %d %s (not in %d)\n", a->name, s->detour, a->oid, d);
    }
  }
  s->cur_dir++;
  ddiff__trace("next: cur_ent = %d, cur_dir = %d, offset = %d\n", s->cur_ent, s->cur_dir,
               s->offset);
  return 0;
}

int ddiff_get_next_diff(ddiff_session_t* s, int* end, ddiff_diff_t* out) {
  *end = 0;
  ddiff_entry_t** E = s->entries;
  const int cnt = s->count;

  if (s->detour >= 0) {
    if (s->cur_dir < s->dirs) return ddiff__detour_step(s, out);
    s->detour = -1;
  }
  if (s->cur_dir >= s->dirs) {
    s->cur_ent++;
    s->cur_dir = 1;
    s->offset = 1;
  }
  if (s->cur_ent >= cnt) return ddiff__stream_end(s, end);
  if (E[s->cur_ent]->consumed) {
    int e = s->cur_ent + 1;
    while (e < cnt && E[e]->consumed) ++e;
    if (e >= cnt) return ddiff__stream_end(s, end);
    s->cur_ent = e;
    s->cur_dir = 1;
    s->offset = 1;
  }
  while (s->cur_ent + s->offset < cnt && E[s->cur_ent + s->offset]->consumed) s->offset++;

  const int e = s->cur_ent;
  const int d = s->cur_dir;
  ddiff_entry_t* cur = E[e];

  if (cur->dir == 0) {
    if (e + s->offset < cnt && ddiff__same_name(E[e + s->offset], cur)) {
      ddiff_entry_t* nx = E[e + s->offset];
      if (nx->dir == d) {
        *out =
            ddiff_diff_t{ddiff__same_oid(nx, cur) ? DDIFF_UNCHANGED : DDIFF_REPLACED, cur, nx, d};
        if (out->kind == DDIFF_UNCHANGED)
          ddiff__trace("DDIFF_UNCHANGED %s @ %d %s (%d) @ %d\n", cur->name, e, cur->oid, d,
                       e + s->offset);
        else
          ddiff__trace("DDIFF_SNDO %s @ %d -> %s (%d) and @ %d -> %s (%d)\n", cur->name, e,
                       cur->oid, cur->dir, e + s->offset, nx->oid, d);
        nx->consumed = 1;
        s->offset++;
        s->cur_dir++;
        ddiff__trace("next: cur_ent = %d, cur_dir = %d, offset = %d\n", s->cur_ent, s->cur_dir,
                     s->offset);
        return 0;
      }
      if (nx->dir < d) {
        /* One name twice in one listing: the order the stream needs is broken. */
        imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_UNEXPECTED);
        return 1;
      }
    }
    /* Not in listing d under this name: removed, or renamed there. */
    *out = ddiff_diff_t{DDIFF_REMOVED, cur, nullptr, d};
    int found = ddiff__find_renamed(s, e, d, cur);
    if (found >= 0) {
      out->kind = DDIFF_RENAMED;
      out->b = E[found];
      out->b->consumed = 1;
    }
    if (out->kind == DDIFF_RENAMED)
      ddiff__trace("DDIFF_DRENAME %s @ %d -> %s @ %d %s (%d)\n", cur->name, e, out->b->name, found,
                   cur->oid, d);
    else
      ddiff__trace("DDIFF_DELETE %s @ %d %s (not in %d)\n", cur->name, e, cur->oid, d);
    s->cur_dir++;
    ddiff__trace("next: cur_ent = %d, cur_dir = %d, offset = %d\n", s->cur_ent, s->cur_dir,
                 s->offset);
    return 0;
  }

  /* An entry of a later listing that no base entry claimed: added, or
  ** renamed from a base entry further on. */
  *out = ddiff_diff_t{DDIFF_ADDED, nullptr, cur, cur->dir};
  for (int i = e + 1; i < cnt; ++i) {
    ddiff_entry_t* c = E[i];
    if (c->consumed || c->dir != 0 || !ddiff__same_oid(c, cur)) continue;
    if (i + 1 < cnt && ddiff__same_name(E[i + 1], c)) continue;
    c->consumed = 1;
    s->detour = i;
    s->cur_dir = 1;
    return ddiff__detour_step(s, out);
  }
  ddiff__trace("DDIFF_INSERT %s @ %d %s (%d)\n", cur->name, e, cur->oid, cur->dir);
  s->cur_ent++;
  s->cur_dir = 1;
  s->offset = 1;
  ddiff__trace("next: cur_ent = %d, cur_dir = %d, offset = %d\n", s->cur_ent, s->cur_dir,
               s->offset);
  return 0;
}
