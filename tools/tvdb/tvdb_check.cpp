// tvdb_check.cpp - the consistency walk of tvdb check: every slot, the
// delete chains, every set occurrence and every B-tree, against each other.
// Reads go through the kernel's page access, so a damaged file can give a
// wrong answer but never a read outside a page.
#include <algorithm>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "os/bytes.h"
#include "tvdb.h"

namespace {

struct checker {
  dbk_task_t* t = nullptr;
  const dbk_dict_info* d = nullptr;
  int problems = 0;
  long records = 0, members = 0, entries = 0;
  std::map<dbk_addr_t, int> live;                // address -> record type
  std::set<std::pair<int, dbk_addr_t>> chained;  // (set, member) seen in a chain
  // (key field, stored value, address) of every entry found in the trees.
  std::set<std::tuple<int, std::vector<uint8_t>, dbk_addr_t>> tree;
  uint64_t key_next = 0;  // the walked key file's next page never used

  void bad(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(stdout, "tvdb check: ");
    vfprintf(stdout, fmt, ap);
    fprintf(stdout, "\n");
    va_end(ap);
    if (++problems == 200) fprintf(stdout, "tvdb check: too many problems, stopping the report\n");
  }

  void data_file(int f) {
    const char* name = d->files[f].path.c_str();
    dbk_page_zero_info z;
    if (dbk_inspect_page_zero(f, &z, t, 0)) return bad("%s: page zero unreadable", name);
    std::set<uint64_t> deleted;
    std::vector<uint8_t> s;
    for (uint64_t sno = 1; sno < z.next; sno++) {
      dbk_addr_t a = DBK_ADDR_MAKE(f, sno);
      if (dbk_inspect_slot(a, &s, t, 0)) return bad("%s: slot %" PRIu64 " unreadable", name, sno);
      int16_t tw = (int16_t)os_le16(&s[DBK_SLOT_TYPE]);
      if (tw < 0) {
        deleted.insert(sno);
        continue;
      }
      int rec = tw & DBK_TYPE_MASK;
      if (rec >= (int)d->recs.size() || d->recs[rec].file != f) {
        bad("%s: slot %" PRIu64 " has record type %d", name, sno, tw);
        continue;
      }
      if (os_le64(&s[DBK_SLOT_ADDR]) != a) {
        bad("%s: slot %" PRIu64 " holds address %s", name, sno,
            tvdb_addr_str(os_le64(&s[DBK_SLOT_ADDR])).c_str());
        continue;
      }
      live[a] = rec;
      records++;
    }
    // The delete chain links exactly the deleted slots.
    uint64_t n = 0;
    std::set<uint64_t> seen;
    for (uint64_t sno = z.dchain; sno; n++) {
      if (!deleted.count(sno) || seen.count(sno)) {
        bad("%s: delete chain reaches slot %" PRIu64 " that is not a free deleted slot", name, sno);
        return;
      }
      seen.insert(sno);
      if (dbk_inspect_slot(DBK_ADDR_MAKE(f, sno), &s, t, 0)) return;
      sno = os_le64(&s[DBK_SLOT_ADDR]);
    }
    if (n != deleted.size())
      bad("%s: %zu deleted slots but %" PRIu64 " in the delete chain", name, deleted.size(), n);
  }

  // The slot of a live record; false when there is none.
  bool slot_of(dbk_addr_t a, std::vector<uint8_t>* s) {
    return live.count(a) && dbk_inspect_slot(a, s, t, 0) == 0;
  }

  int member_entry(int set, int rec) {
    const dbk_set_info& st = d->sets[set];
    for (int m = st.first_member; m < st.first_member + st.nmembers; m++)
      if (d->members[m].rec == rec) return m;
    return -1;
  }

  int field_cmp(int field, const uint8_t* a, const uint8_t* b) {
    int order = 0;
    dbk_inspect_key_cmp(field, a, b, &order, t, 0);
    return order;
  }

  int sort_cmp(int set, const std::vector<uint8_t>& a, int arec, const std::vector<uint8_t>& b,
               int brec) {
    const dbk_member_info& ma = d->members[member_entry(set, arec)];
    const dbk_member_info& mb = d->members[member_entry(set, brec)];
    for (int i = 0; i < std::min(ma.nsort, mb.nsort); i++) {
      int fa = d->sort_fields[ma.first_sort + i], fb = d->sort_fields[mb.first_sort + i];
      std::vector<uint8_t> bv(d->fields[fa].len, 0);
      memcpy(bv.data(), b.data() + d->fields[fb].offset,
             std::min(d->fields[fa].len, d->fields[fb].len));
      int c = field_cmp(fa, a.data() + d->fields[fa].offset, bv.data());
      if (c) return c;
    }
    return 0;
  }

  void occurrence(int set, dbk_addr_t owner) {
    const dbk_set_info& st = d->sets[set];
    std::vector<uint8_t> os;
    if (!slot_of(owner, &os)) return;
    const uint8_t* op = &os[st.owner_off];
    uint64_t count = os_le64(op + DBK_OWNER_COUNT);
    dbk_addr_t first = os_le64(op + DBK_OWNER_FIRST), last = os_le64(op + DBK_OWNER_LAST);
    dbk_addr_t prev = 0, m = first;
    std::vector<uint8_t> prev_img, img;
    int prev_rec = -1;
    uint64_t n = 0;
    while (m) {
      if (n > count)
        return bad("set %d owner %s: chain longer than its count %" PRIu64, set,
                   tvdb_addr_str(owner).c_str(), count);
      bool found = slot_of(m, &img);
      int mrec = found ? live[m] : -1;
      int me = mrec < 0 ? -1 : member_entry(set, mrec);
      if (me < 0)
        return bad("set %d owner %s: chain reaches %s, no live member", set,
                   tvdb_addr_str(owner).c_str(), tvdb_addr_str(m).c_str());
      const uint8_t* mp = &img[d->members[me].off];
      if (os_le64(mp + DBK_MEMBER_OWNER) != owner)
        bad("set %d: member %s names owner %s, found under %s", set, tvdb_addr_str(m).c_str(),
            tvdb_addr_str(os_le64(mp + DBK_MEMBER_OWNER)).c_str(), tvdb_addr_str(owner).c_str());
      if (os_le64(mp + DBK_MEMBER_PREV) != prev)
        bad("set %d: member %s has a wrong previous link", set, tvdb_addr_str(m).c_str());
      if (chained.count({set, m}))
        return bad("set %d: member %s chained twice", set, tvdb_addr_str(m).c_str());
      chained.insert({set, m});
      if ((st.order == 'a' || st.order == 'd') && prev_rec >= 0) {
        int c = sort_cmp(set, prev_img, prev_rec, img, mrec);
        if ((st.order == 'a' && c > 0) || (st.order == 'd' && c < 0))
          bad("set %d owner %s: members %s and %s out of order", set, tvdb_addr_str(owner).c_str(),
              tvdb_addr_str(prev).c_str(), tvdb_addr_str(m).c_str());
      }
      prev = m;
      m = os_le64(mp + DBK_MEMBER_NEXT);
      prev_img.swap(img);
      prev_rec = mrec;
      n++;
      members++;
    }
    if (n != count)
      bad("set %d owner %s: count %" PRIu64 " but %" PRIu64 " members chained", set,
          tvdb_addr_str(owner).c_str(), count, n);
    if (last != prev)
      bad("set %d owner %s: last member link wrong", set, tvdb_addr_str(owner).c_str());
  }

  void sets() {
    std::vector<uint8_t> ms;
    for (int s = 0; s < (int)d->sets.size(); s++) {
      for (auto& [a, rec] : live)
        if (rec == d->sets[s].owner) occurrence(s, a);
      for (auto& [a, rec] : live) {
        int me = member_entry(s, rec);
        if (me < 0 || !slot_of(a, &ms)) continue;
        dbk_addr_t owner = os_le64(&ms[d->members[me].off + DBK_MEMBER_OWNER]);
        if (owner && !chained.count({s, a}))
          bad("set %d: %s names owner %s but is not in its chain", s, tvdb_addr_str(a).c_str(),
              tvdb_addr_str(owner).c_str());
      }
    }
  }

  // Walks one B-tree; returns the leaf depth below the node, -1 on damage.
  int node(int kf, uint64_t page, int depth, std::set<uint64_t>& pages,
           std::map<int, int>& by_keynum, std::vector<uint8_t>& last, int& last_field,
           bool& have_last) {
    const dbk_file_info& file = d->files[kf];
    const char* name = file.path.c_str();
    int S = file.slot_size, m = file.slots;
    if (depth > DBK_KEY_PATH_MAX) return bad("%s: tree deeper than %d", name, DBK_KEY_PATH_MAX), -1;
    if (page < 1 || page >= key_next || pages.count(page))
      return bad("%s: child page %" PRIu64 " invalid or shared", name, page), -1;
    pages.insert(page);
    std::vector<uint8_t> pg;
    if (dbk_inspect_page(kf, page, &pg, t, 0))
      return bad("%s: page %" PRIu64 " unreadable", name, page), -1;
    int k = (int16_t)os_le16(&pg[DBK_NODE_COUNT]);
    if (k < 0 || k >= m || (k == 0 && page != 1))
      return bad("%s: node %" PRIu64 " holds %d keys (at most %d)", name, page, k, m - 1), -1;
    int leaf_depth = -2;
    for (int i = 0; i <= k; i++) {
      const uint8_t* s = &pg[DBK_NODE_SLOTS + (size_t)i * S];
      uint64_t child = os_le64(s + DBK_KEY_SLOT_CHILD);
      int dc;
      if (child == DBK_NODE_LEAF)
        dc = depth;
      else
        dc = node(kf, child, depth + 1, pages, by_keynum, last, last_field, have_last);
      if (dc == -1) return -1;
      if (leaf_depth == -2)
        leaf_depth = dc;
      else if (dc != leaf_depth)
        return bad("%s: node %" PRIu64 " has leaves at different depths", name, page), -1;
      if (i == k) break;
      int kn = (int16_t)os_le16(s + DBK_KEY_SLOT_NUMBER);
      auto it = by_keynum.find(kn);
      if (it == by_keynum.end())
        return bad("%s: node %" PRIu64 " holds key number %d of no key field", name, page, kn), -1;
      int fld = it->second;
      int len = d->fields[fld].len;
      // key number, value, address
      std::vector<uint8_t> cur(s + DBK_KEY_SLOT_NUMBER, s + DBK_KEY_SLOT_VALUE + len + 8);
      const size_t value = DBK_KEY_SLOT_VALUE - DBK_KEY_SLOT_NUMBER;
      if (have_last) {
        int lkn = (int16_t)os_le16(last.data());
        int c = lkn != kn ? (lkn < kn ? -1 : 1)
                          : field_cmp(fld, last.data() + value, cur.data() + value);
        dbk_addr_t la = os_le64(last.data() + value + d->fields[last_field].len),
                   ca = os_le64(cur.data() + value + len);
        if (c > 0 || (c == 0 && la >= ca))
          bad("%s: node %" PRIu64 " entry %d out of order", name, page, i);
        else if (c == 0 && d->fields[fld].key == 'u')
          bad("%s: unique key %d holds a value twice", name, kn);
      }
      last = cur;
      last_field = fld;
      have_last = true;
      dbk_addr_t a = os_le64(s + DBK_KEY_SLOT_VALUE + len);
      tree.insert(
          {fld, std::vector<uint8_t>(s + DBK_KEY_SLOT_VALUE, s + DBK_KEY_SLOT_VALUE + len), a});
      entries++;
    }
    return leaf_depth;
  }

  void key_file(int kf) {
    const char* name = d->files[kf].path.c_str();
    dbk_page_zero_info z;
    if (dbk_inspect_page_zero(kf, &z, t, 0)) return bad("%s: page zero unreadable", name);
    key_next = z.next;
    std::map<int, int> by_keynum;
    for (int f = 0; f < (int)d->fields.size(); f++)
      if (d->fields[f].key != 'n' && d->fields[f].key_file == kf)
        by_keynum[d->fields[f].key_number] = f;
    std::set<uint64_t> pages;
    std::vector<uint8_t> last;
    int last_field = -1;
    bool have_last = false;
    node(kf, 1, 0, pages, by_keynum, last, last_field, have_last);
    std::vector<uint8_t> pg;
    for (uint64_t p = z.dchain; p != DBK_NODE_LEAF;) {
      if (p < 2 || p >= z.next || pages.count(p))
        return bad("%s: delete chain reaches page %" PRIu64 " in use or invalid", name, p);
      pages.insert(p);
      if (dbk_inspect_page(kf, p, &pg, t, 0)) return;
      p = os_le64(&pg[DBK_NODE_SLOTS]);
    }
    if (pages.size() + 1 != z.next)
      bad("%s: %zu pages neither in the tree nor in the delete chain", name,
          (size_t)(z.next - 1 - pages.size()));
  }

  void keys_vs_records() {
    std::vector<uint8_t> s, v;
    for (auto& [a, rec] : live) {
      if (!slot_of(a, &s)) continue;
      for (int f = 0; f < (int)d->fields.size(); f++) {
        if (d->fields[f].rec != rec || dbk_inspect_key_value(f, s.data(), &v, t, 0) != 0) continue;
        auto it = tree.find({f, v, a});
        if (it == tree.end())
          bad("record %s: no entry in key %d", tvdb_addr_str(a).c_str(), f);
        else
          tree.erase(it);
      }
    }
    for (auto& [f, v, a] : tree) {
      (void)v;
      bad("key field %d: entry for %s without its record", f, tvdb_addr_str(a).c_str());
    }
  }
};

}  // namespace

int tvdb_check(tvdb_session* s) {
  checker c;
  c.t = s->task;
  c.d = &s->dict;
  const int nfiles = (int)s->dict.files.size();
  for (int f = 0; f < nfiles; f++)
    if (s->dict.files[f].kind == 'd') c.data_file(f);
  if (!c.problems) c.sets();
  long entries_total = 0;
  for (int f = 0; f < nfiles; f++)
    if (s->dict.files[f].kind == 'k') c.key_file(f);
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
