// tvdb_check.cpp - the consistency walk of tvdb check: every slot, the
// delete chains, every set occurrence and every B-tree, against each other.
// Reads go through the kernel's page access, so a damaged file can give a
// wrong answer but never a read outside a page.
#include <algorithm>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "dbk_int.h"
#include "tvdb.h"

namespace {

struct checker {
  dbk_task_t* t = nullptr;
  int problems = 0;
  long records = 0, members = 0, entries = 0;
  std::map<dbk_addr_t, int> live;                // address -> absolute record type
  std::set<std::pair<int, dbk_addr_t>> chained;  // (set, member) seen in a chain
  // (key field, stored value, address) of every entry found in the trees.
  std::set<std::tuple<int, std::vector<uint8_t>, dbk_addr_t>> tree;

  void bad(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(stdout, "tvdb check: ");
    vfprintf(stdout, fmt, ap);
    fprintf(stdout, "\n");
    va_end(ap);
    if (++problems == 200) fprintf(stdout, "tvdb check: too many problems, stopping the report\n");
  }

  const dbk__db& db() { return t->dbs[0]; }

  void data_file(int f) {
    const dbk__file& file = t->files[f];
    if (dio__pz_load(f)) return bad("%s: page zero unreadable", file.name);
    const dbk__pz& z = t->pz[f];
    int fno = f - db().files.start;
    std::set<uint64_t> deleted;
    for (uint64_t sno = 1; sno < z.next; sno++) {
      uint8_t* s;
      if (dio_get_slot(DBK_ADDR_MAKE(fno, sno), false, false, false, &s, nullptr, nullptr))
        return bad("%s: slot %" PRIu64 " unreadable", file.name, sno);
      int16_t tw = dbk__geti16(s);
      if (tw < 0) {
        deleted.insert(sno);
        continue;
      }
      int rel = tw & DBK_TYPE_MASK;
      dbk_addr_t a = DBK_ADDR_MAKE(fno, sno);
      if (rel >= db().recs.count || t->recs[db().recs.start + rel].file != f) {
        bad("%s: slot %" PRIu64 " has record type %d", file.name, sno, tw);
        continue;
      }
      if (dbk__get64(s + DBK_SLOT_ADDR) != a) {
        bad("%s: slot %" PRIu64 " holds address %s", file.name, sno,
            tvdb_addr_str(dbk__get64(s + DBK_SLOT_ADDR)).c_str());
        continue;
      }
      live[a] = db().recs.start + rel;
      records++;
    }
    // The delete chain links exactly the deleted slots.
    uint64_t n = 0;
    std::set<uint64_t> seen;
    for (uint64_t sno = z.dchain; sno; n++) {
      if (!deleted.count(sno) || seen.count(sno)) {
        bad("%s: delete chain reaches slot %" PRIu64 " that is not a free deleted slot", file.name,
            sno);
        return;
      }
      seen.insert(sno);
      uint8_t* s;
      if (dio_get_slot(DBK_ADDR_MAKE(fno, sno), false, false, false, &s, nullptr, nullptr)) return;
      sno = dbk__get64(s + DBK_SLOT_ADDR);
    }
    if (n != deleted.size())
      bad("%s: %zu deleted slots but %" PRIu64 " in the delete chain", file.name, deleted.size(),
          n);
  }

  uint8_t* slot_of(dbk_addr_t a) {
    uint8_t* s = nullptr;
    if (!live.count(a) || dio_get_slot(a, false, false, false, &s, nullptr, nullptr))
      return nullptr;
    return s;
  }

  int member_entry(int set, int rec) {
    const dbk__set& st = t->sets[set];
    for (int m = st.first_member; m < st.first_member + st.nmembers; m++)
      if (t->members[m].rec == rec) return m;
    return -1;
  }

  int sort_cmp(int set, const std::vector<uint8_t>& a, int arec, const std::vector<uint8_t>& b,
               int brec) {
    const dbk__member& ma = t->members[member_entry(set, arec)];
    const dbk__member& mb = t->members[member_entry(set, brec)];
    for (int i = 0; i < std::min(ma.nsort, mb.nsort); i++) {
      int fa = t->sorts[ma.first_sort + i].field, fb = t->sorts[mb.first_sort + i].field;
      std::vector<uint8_t> bv(t->fields[fa].len, 0);
      memcpy(bv.data(), b.data() + t->fields[fb].offset,
             std::min(t->fields[fa].len, t->fields[fb].len));
      int c = dbk__field_cmp(fa, a.data() + t->fields[fa].offset, bv.data());
      if (c) return c;
    }
    return 0;
  }

  void occurrence(int set, dbk_addr_t owner) {
    const dbk__set& st = t->sets[set];
    int sno = set - db().sets.start;
    uint8_t* os = slot_of(owner);
    if (!os) return;
    uint64_t count = dbk__get64(os + st.owner_off);
    dbk_addr_t first = dbk__get64(os + st.owner_off + 8), last = dbk__get64(os + st.owner_off + 16);
    dbk_addr_t prev = 0, m = first;
    std::vector<uint8_t> prev_img;
    int prev_rec = -1;
    uint64_t n = 0;
    while (m) {
      if (n > count)
        return bad("set %d owner %s: chain longer than its count %" PRIu64, sno,
                   tvdb_addr_str(owner).c_str(), count);
      uint8_t* ms = slot_of(m);
      int mrec = ms ? live[m] : -1;
      int me = mrec < 0 ? -1 : member_entry(set, mrec);
      if (me < 0)
        return bad("set %d owner %s: chain reaches %s, no live member", sno,
                   tvdb_addr_str(owner).c_str(), tvdb_addr_str(m).c_str());
      const uint8_t* mp = ms + t->members[me].off;
      if (dbk__get64(mp) != owner)
        bad("set %d: member %s names owner %s, found under %s", sno, tvdb_addr_str(m).c_str(),
            tvdb_addr_str(dbk__get64(mp)).c_str(), tvdb_addr_str(owner).c_str());
      if (dbk__get64(mp + 8) != prev)
        bad("set %d: member %s has a wrong previous link", sno, tvdb_addr_str(m).c_str());
      if (chained.count({set, m}))
        return bad("set %d: member %s chained twice", sno, tvdb_addr_str(m).c_str());
      chained.insert({set, m});
      std::vector<uint8_t> img(ms, ms + t->recs[mrec].length);
      if ((st.order == 'a' || st.order == 'd') && prev_rec >= 0) {
        int c = sort_cmp(set, prev_img, prev_rec, img, mrec);
        if ((st.order == 'a' && c > 0) || (st.order == 'd' && c < 0))
          bad("set %d owner %s: members %s and %s out of order", sno, tvdb_addr_str(owner).c_str(),
              tvdb_addr_str(prev).c_str(), tvdb_addr_str(m).c_str());
      }
      prev_img = std::move(img);
      prev_rec = mrec;
      prev = m;
      m = dbk__get64(mp + 16);
      n++;
      members++;
    }
    if (n != count)
      bad("set %d owner %s: count %" PRIu64 " but %" PRIu64 " members chained", sno,
          tvdb_addr_str(owner).c_str(), count, n);
    if (last != prev)
      bad("set %d owner %s: last member link wrong", sno, tvdb_addr_str(owner).c_str());
  }

  void sets() {
    for (int s = db().sets.start; s < db().sets.start + db().sets.count; s++) {
      for (auto& [a, rec] : live)
        if (rec == t->sets[s].owner) occurrence(s, a);
      for (auto& [a, rec] : live) {
        int me = member_entry(s, rec);
        if (me < 0) continue;
        uint8_t* ms = slot_of(a);
        if (ms && dbk__get64(ms + t->members[me].off) && !chained.count({s, a}))
          bad("set %d: %s names owner %s but is not in its chain", s - db().sets.start,
              tvdb_addr_str(a).c_str(), tvdb_addr_str(dbk__get64(ms + t->members[me].off)).c_str());
      }
    }
  }

  // Walks one B-tree; returns the leaf depth below the node, -1 on damage.
  int node(int kf, uint64_t page, int depth, std::set<uint64_t>& pages,
           std::map<int, int>& by_keynum, std::vector<uint8_t>& last, int& last_field,
           bool& have_last) {
    const dbk__file& file = t->files[kf];
    int S = file.slot_size, m = file.slots;
    if (depth > DBK_KEY_PATH_MAX)
      return bad("%s: tree deeper than %d", file.name, DBK_KEY_PATH_MAX), -1;
    if (page < 1 || page >= t->pz[kf].next || pages.count(page))
      return bad("%s: child page %" PRIu64 " invalid or shared", file.name, page), -1;
    pages.insert(page);
    dbk__pg pg;
    if (dio_get_page(kf, page, false, true, &pg))
      return bad("%s: page %" PRIu64 " unreadable", file.name, page), -1;
    struct release {
      int e;
      ~release() { dio_release(e); }
    } rel{pg.ent};
    int k = dbk__geti16(pg.mem + 4);
    if (k < 0 || k >= m || (k == 0 && page != 1))
      return bad("%s: node %" PRIu64 " holds %d keys (at most %d)", file.name, page, k, m - 1), -1;
    int leaf_depth = -2;
    for (int i = 0; i <= k; i++) {
      uint64_t child = dbk__get64(pg.mem + 6 + (size_t)i * S);
      int d;
      if (child == ~0ull)
        d = depth;
      else
        d = node(kf, child, depth + 1, pages, by_keynum, last, last_field, have_last);
      if (d == -1) return -1;
      if (leaf_depth == -2)
        leaf_depth = d;
      else if (d != leaf_depth)
        return bad("%s: node %" PRIu64 " has leaves at different depths", file.name, page), -1;
      if (i == k) break;
      const uint8_t* s = pg.mem + 6 + (size_t)i * S;
      int kn = dbk__geti16(s + 8);
      auto it = by_keynum.find(kn);
      if (it == by_keynum.end())
        return bad("%s: node %" PRIu64 " holds key number %d of no key field", file.name, page, kn),
               -1;
      int fld = it->second;
      int len = t->fields[fld].len;
      std::vector<uint8_t> cur(s + 8, s + 10 + len + 8);  // key number, value, address
      if (have_last) {
        int lkn = dbk__geti16(last.data());
        int c =
            lkn != kn ? (lkn < kn ? -1 : 1) : dbk__field_cmp(fld, last.data() + 2, cur.data() + 2);
        dbk_addr_t la = dbk__get64(last.data() + 2 + t->fields[last_field].len),
                   ca = dbk__get64(cur.data() + 2 + len);
        if (c > 0 || (c == 0 && la >= ca))
          bad("%s: node %" PRIu64 " entry %d out of order", file.name, page, i);
        else if (c == 0 && t->fields[fld].key == 'u')
          bad("%s: unique key %d holds a value twice", file.name, kn);
      }
      last = cur;
      last_field = fld;
      have_last = true;
      dbk_addr_t a = dbk__get64(s + 10 + len);
      tree.insert({fld, std::vector<uint8_t>(s + 10, s + 10 + len), a});
      entries++;
    }
    return leaf_depth;
  }

  void key_file(int kf) {
    const dbk__file& file = t->files[kf];
    if (dio__pz_load(kf)) return bad("%s: page zero unreadable", file.name);
    std::map<int, int> by_keynum;
    for (int f = db().fields.start; f < db().fields.start + db().fields.count; f++)
      if (t->fields[f].key != 'n' && t->fields[f].keyfile == kf) by_keynum[t->fields[f].keynum] = f;
    std::set<uint64_t> pages;
    std::vector<uint8_t> last;
    int last_field = -1;
    bool have_last = false;
    node(kf, 1, 0, pages, by_keynum, last, last_field, have_last);
    uint64_t p = t->pz[kf].dchain;
    for (uint64_t n = 0; p != ~0ull; n++) {
      if (p < 2 || p >= t->pz[kf].next || pages.count(p))
        return bad("%s: delete chain reaches page %" PRIu64 " in use or invalid", file.name, p);
      pages.insert(p);
      dbk__pg pg;
      if (dio_get_page(kf, p, false, false, &pg)) return;
      p = dbk__get64(pg.mem + 6);
    }
    if (pages.size() + 1 != t->pz[kf].next)
      bad("%s: %zu pages neither in the tree nor in the delete chain", file.name,
          (size_t)(t->pz[kf].next - 1 - pages.size()));
  }

  void keys_vs_records() {
    for (auto& [a, rec] : live) {
      uint8_t* s = slot_of(a);
      if (!s) continue;
      const dbk__rec& r = t->recs[rec];
      for (int f = db().fields.start; f < db().fields.start + db().fields.count; f++) {
        const dbk__field& fd = t->fields[f];
        if (fd.rec != rec || !dbk__key_stored(s, r, fd)) continue;
        std::vector<uint8_t> v(fd.len);
        dbk__key_build(f, s, v.data());
        auto it = tree.find({f, v, a});
        if (it == tree.end())
          bad("record %s: no entry in key %d", tvdb_addr_str(a).c_str(), f - db().fields.start);
        else
          tree.erase(it);
      }
    }
    for (auto& [f, v, a] : tree) {
      (void)v;
      bad("key field %d: entry for %s without its record", f - db().fields.start,
          tvdb_addr_str(a).c_str());
    }
  }
};

}  // namespace

int tvdb_check(tvdb_session* s) {
  checker c;
  c.t = s->task;
  const dbk__db& db = s->task->dbs[0];
  for (int f = db.files.start; f < db.files.start + db.files.count; f++)
    if (s->task->files[f].type == 'd') c.data_file(f);
  if (!c.problems) c.sets();
  long entries_total = 0;
  for (int f = db.files.start; f < db.files.start + db.files.count; f++)
    if (s->task->files[f].type == 'k') c.key_file(f);
  entries_total = c.entries;
  if (!c.problems) c.keys_vs_records();
  if (c.problems) {
    printf("tvdb check: %s in %s is damaged (%d problems)\n", s->name.c_str(), s->dir.c_str(),
           c.problems);
    return 1;
  }
  printf("ok: %ld records, %ld set members, %ld key entries\n", c.records, c.members,
         entries_total);
  return 0;
}
