// dbk_dict.cpp - the dictionary: reading <name>.dbd into the merged tables,
// resolving dictionary and file paths, the environment settings and the
// country table.
//
// Dictionary file (little-endian, i16 = signed 16-bit):
//   OFFSET  SIZE        DESCRIPTION
//   0       6           version "V3.00" followed by 0x1A
//   6       i16         page size
//   8       7 x i16     counts: files, records, fields, sets, members, sorts, compound keys
//   22      1038 each   file table     name[1026] fd(i16) status(1) type(1) slots(i16)
//                                      slot size(i16) page size(i16) flags(i16)
//   then    12 each     record table   file length data-offset first-field field-count flags
//   then    20 each     field table    key(1) type(1) len dims[3] keyfile keynum offset rec flags
//   then    12 each     set table      order owner owner-offset first-member members flags
//   then    8 each      member table   record offset first-sort sorts
//   then    4 each      sort table     field set
//   then    8 each      compound-key   key-field component-field key-offset order
//
// Every cross-reference is made absolute by adding the start of the
// referenced database's slice.  A dictionary whose tables do not describe
// records, keys and nodes that fit their slots and pages is refused as
// incompatible (-21), so no later access can leave a page or a slot.
//
// Paths use '/'; a ':' is an ordinary character.  ';' separates the
// elements of DBDPATH, DBFPATH and the name list.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "dbk_int.h"
#include "os/unset_alloc.h"

bool dbk__user_id_valid(const std::string& id);

static std::string dbk__env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

// Element n of a ';' list: a shorter list yields its last element, a list
// ending in ';' yields none.
static bool dbk__list_elem(const std::string& list, int n, std::string* out) {
  if (list.empty()) return false;
  std::vector<std::string> parts;
  size_t s = 0;
  for (;;) {
    size_t e = list.find(';', s);
    if (e == std::string::npos) {
      parts.push_back(list.substr(s));
      break;
    }
    parts.push_back(list.substr(s, e - s));
    s = e + 1;
    if (s == list.size()) break;  // trailing ';'
  }
  if (n < (int)parts.size()) {
    *out = parts[n];
    return true;
  }
  if (list.back() == ';') return false;
  *out = parts.back();
  return true;
}

int dbk__read_env() {
  dbk_task_t* t = dbk__cur;
  t->dbdpath = dbk__env("DBDPATH");
  if (t->dbdpath.size() > 2045) return dbk__err(DBK_ERR_NAMELEN, 20);
  t->dbfpath = dbk__env("DBFPATH");
  if (t->dbfpath.size() > 2048) return dbk__err(DBK_ERR_NAMELEN, 21);
  if (!t->db_dir_set) {
    std::string d = dbk__env("DBWDIR");
    if (!d.empty() && d.back() != '/') d += '/';
    if (d.size() > 1023) return dbk__err(DBK_ERR_NAMELEN, 22);
    t->db_dir = d;
  }
  std::string c = dbk__env("CTBPATH");
  if (!c.empty() && c.back() != '/') c += '/';
  if (c.size() > 1023) return dbk__err(DBK_ERR_NAMELEN, 23);
  t->ctb_dir = c;
  if (!t->user_id_set) {
    std::string u = dbk__env("DBUSERID");
    if (u.size() > 1024) return dbk__err(DBK_ERR_NAMELEN, 24);
    if (!dbk__user_id_valid(u)) return dbk__err(DBK_ERR_BADUSERID, 25);
    if (u.empty() && !t->use_lockmgr) u = "tvdbk";
    t->user_id = u;
  }
  if (!t->log_path_set) {
    std::string l = dbk__env("DBLOG");
    if (l.size() > 1013) return dbk__err(DBK_ERR_NAMELEN, 26);
    t->log_path = l;
  }
  std::string taf = dbk__env("DBTAF");
  if (taf.size() > 1000) return dbk__err(DBK_ERR_NAMELEN, 27);
  // The journal directory must name a directory; an empty one means the
  // database directory's neighbours are found through the process's cwd.
  if (!taf.empty() && taf.back() != '/') return dbk__err(DBK_ERR_TAFACCESS, 28);
  t->taf_dir = taf;
  t->taf_name = taf + "tvdbk.taf";
  t->tjf_name = taf + "tvdbk.tjf";
  t->tcf_name = taf + "tvdbk.tcf";
  if (!t->lockmgr_set) {
    std::string m = dbk__env("LOCKMGR");
    if (m.size() > 1024) m.resize(1024);
    t->lockmgr_name = m.empty() ? "lockmgr" : m;
  }
  return 0;
}

int dbk__parse_names(const char* names, std::vector<std::pair<std::string, std::string>>* out) {
  std::string all = names ? names : "";
  size_t s = 0;
  do {
    size_t e = all.find(';', s);
    std::string el = all.substr(s, e == std::string::npos ? std::string::npos : e - s);
    s = (e == std::string::npos) ? all.size() + 1 : e + 1;
    if (el.size() > 1024) return dbk__err(DBK_ERR_NAMELEN, 30);
    size_t slash = el.rfind('/');
    std::string dir, name;
    if (slash != std::string::npos) {
      if (el.size() >= 1010) return dbk__err(DBK_ERR_NAMELEN, 31);
      dir = el.substr(0, slash + 1);
      name = el.substr(slash + 1);
    } else {
      name = el;
    }
    if (name.size() > 11) return dbk__err(DBK_ERR_NAMELEN, 32);
    if (name.empty()) return dbk__err(DBK_ERR_DBN, 33);
    out->emplace_back(dir, name);
  } while (s <= all.size());
  return 0;
}

static bool dbk__abs(const std::string& p) {
  return !p.empty() && p[0] == '/';
}

static int dbk__dict_path(const std::string& dir, const std::string& name, int n,
                          std::string* out) {
  dbk_task_t* t = dbk__cur;
  std::string p = dir + name;
  if (p.size() > 1020) return dbk__err(DBK_ERR_NAMELEN, 34);
  std::string el;
  if (!dbk__abs(p) && dbk__list_elem(t->dbdpath, n, &el) && !el.empty()) {
    if (el.back() != '/') el += '/';
    p = el + p;
    if (p.size() > 1020) return dbk__err(DBK_ERR_NAMELEN, 34);
  }
  p += ".dbd";
  if (p.size() > 1020) return dbk__err(DBK_ERR_NAMELEN, 34);
  if (!t->db_dir.empty()) p = t->db_dir + p;
  if (p.size() > 1024) return dbk__err(DBK_ERR_NAMELEN, 34);
  *out = p;
  return 0;
}

// ---- reading ----

// A dictionary's bytes: a resize leaves the new ones unset instead of zeroing
// what the read then fills.
using dbk__bytes = std::vector<uint8_t, os_unset_alloc<uint8_t>>;

struct dbk__raw {
  dbk__bytes bytes;
  int page_size = 0;
  int count[7] = {0};
};

static int dbk__read_all(const std::string& path, dbk__bytes* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return dbk__err(DBK_ERR_DBN, 35);
  // Read in place, sized from the file (one byte over, so the end shows
  // in one read, and never past the bound below) and doubled should the
  // file have grown meanwhile.
  constexpr size_t kMax = (size_t)64 << 20;  // far beyond any i16-counted table set
  struct stat st;
  const size_t start = out->size();
  size_t used = start, step = 4096;
  if (fstat(fd, &st) == 0 && st.st_size > 0) step = std::min((size_t)st.st_size, kMax) + 1;
  for (;;) {
    if (used == out->size()) {
      try {
        out->resize(used + step);
      } catch (...) {
        close(fd);
        out->resize(used);
        return dbk__err(DBK_ERR_NOMEMORY, 45);
      }
      step = out->size() - start;
    }
    ssize_t n = read(fd, out->data() + used, out->size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      out->resize(used);
      return dbk__err(DBK_ERR_READ, 36);
    }
    if (n == 0) break;
    used += (size_t)n;
    if (used - start > kMax) {
      close(fd);
      out->resize(used);
      return dbk__err(DBK_ERR_INCOMPAT, 37);
    }
  }
  close(fd);
  out->resize(used);
  return 0;
}

static const int dbk__entry_size[7] = {
    DBK_DICT_FILE_SIZE,   DBK_DICT_REC_SIZE,  DBK_DICT_FIELD_SIZE, DBK_DICT_SET_SIZE,
    DBK_DICT_MEMBER_SIZE, DBK_DICT_SORT_SIZE, DBK_DICT_CMPKEY_SIZE};

// The last dictionary this process read, with the file's state then: every
// open of a database reads its dictionary, which changes only when the
// database is made.  It is taken again only while the file looks the same
// (device, inode, size, change and modification times) and was already
// settled when read (see the file ids in dbk_dio.cpp).  Most processes open
// one database once: the bytes are kept from the second read of a file in
// the same state on, so those hold only its path and state.
namespace {
struct dbk__dict_copy {
  std::string path;
  struct stat st;
  bool held = false;  // bytes holds the file's contents
  dbk__bytes bytes;
  void drop() {
    path.clear();
    held = false;
    dbk__bytes().swap(bytes);
  }
};
dbk__dict_copy* dbk__last_dict;

bool dbk__same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}
}  // namespace

static int dbk__dict_read(const std::string& path, dbk__bytes* out) {
  struct stat st;
  bool known = stat(path.c_str(), &st) == 0;
  const bool seen = known && dbk__last_dict && dbk__last_dict->path == path &&
                    dbk__same_file_state(dbk__last_dict->st, st);
  if (seen && dbk__last_dict->held) {
    try {
      *out = dbk__last_dict->bytes;
      return 0;
    } catch (...) {
      return dbk__err(DBK_ERR_NOMEMORY, 45);
    }
  }
  int rc = dbk__read_all(path, out);
  if (rc || !known) return rc;
  struct timespec now;
  const time_t settle = dbk__known_id_settle_seconds;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || st.st_ctim.tv_sec + settle > now.tv_sec ||
      st.st_mtim.tv_sec + settle > now.tv_sec) {
    if (dbk__last_dict) dbk__last_dict->drop();
    return 0;
  }
  try {
    if (!dbk__last_dict) dbk__last_dict = new dbk__dict_copy();
    if (!seen) dbk__last_dict->drop();
    dbk__last_dict->path = path;
    dbk__last_dict->st = st;
    if (seen) {
      dbk__last_dict->bytes = *out;
      dbk__last_dict->held = true;
    }
  } catch (...) {
    if (dbk__last_dict) dbk__last_dict->drop();  // only a saving is lost
  }
  return 0;
}

size_t dbk__dict_copy_held() {
  return dbk__last_dict && dbk__last_dict->held ? dbk__last_dict->bytes.size() : 0;
}

static int dbk__dict_header(const std::string& path, dbk__raw* raw) {
  int rc = dbk__dict_read(path, &raw->bytes);
  if (rc) return rc;
  const dbk__bytes& b = raw->bytes;
  if (b.size() < 6) return dbk__err(DBK_ERR_READ, 38);
  if (memcmp(b.data(), DBK_DICT_VERSION, 6) != 0) return dbk__err(DBK_ERR_INCOMPAT, 39);
  if (b.size() < DBK_DICT_HDR) return dbk__err(DBK_ERR_READ, 40);
  raw->page_size = dbk__geti16(&b[6]);
  for (int i = 0; i < 7; i++) raw->count[i] = dbk__geti16(&b[8 + 2 * i]);
  for (int i = 0; i < 7; i++)
    if (raw->count[i] < 0) return dbk_report_error(DBK_ERR_INCOMPAT, 41, "negative table count");
  if (raw->page_size < 64)
    return dbk_report_error(DBK_ERR_INCOMPAT, 41, "page size %d", raw->page_size);
  size_t need = DBK_DICT_HDR;
  for (int i = 0; i < 7; i++) need += (size_t)raw->count[i] * dbk__entry_size[i];
  if (b.size() < need) return dbk__err(DBK_ERR_READ, 42);
  return 0;
}

#define DBK__BAD(...) return dbk_report_error(DBK_ERR_INCOMPAT, 43, __VA_ARGS__)

static bool dbk__field_type_known(char type) {
  switch (type) {
    case 'c':
    case 's':
    case 'i':
    case 'l':
    case 'f':
    case 'F':
    case 'd':
    case 'g':
    case 'k':
      return true;
    default:
      return false;
  }
}

// Checks one database's tables (absolute indices already set) so that every
// later access stays inside its slot, node and page.
static int dbk__dict_validate(int dbi) {
  dbk_task_t* t = dbk__cur;
  dbk__db& db = t->dbs[dbi];
  auto in = [](const dbk__slice& s, long v) { return v >= s.start && v < s.start + s.count; };
  for (int i = db.files.start; i < db.files.start + db.files.count; i++) {
    dbk__file& f = t->files[i];
    if (f.type != 'd' && f.type != 'k') DBK__BAD("file %d: type '%c'", i - db.files.start, f.type);
    if (f.page_size <= 0 || f.page_size > db.page_size || f.slot_size <= 0 || f.slots <= 0)
      DBK__BAD("file %d: page geometry", i - db.files.start);
    if (f.type == 'd' && 4L + (long)f.slots * f.slot_size > f.page_size)
      DBK__BAD("file %d: slots do not fit the page", i - db.files.start);
    if (f.type == 'k' &&
        (f.slots < 3 || f.slot_size < 18 || 6L + (long)f.slots * f.slot_size + 8 > f.page_size))
      DBK__BAD("file %d: key nodes do not fit the page", i - db.files.start);
    if (f.page_size < DBK_PZ_SIZE + (int)sizeof(DBK_BANNER)) DBK__BAD("file %d: page size", i);
  }
  for (int i = db.recs.start; i < db.recs.start + db.recs.count; i++) {
    dbk__rec& r = t->recs[i];
    int rel = i - db.recs.start;
    if (!in(db.files, r.file) || t->files[r.file].type != 'd') DBK__BAD("record %d: file", rel);
    int hdr = (r.flags & 1) ? 18 : 10;
    if (r.length < hdr || r.length > t->files[r.file].slot_size) DBK__BAD("record %d: length", rel);
    if (r.data_off < hdr || r.data_off > r.length) DBK__BAD("record %d: data offset", rel);
    if (r.nfields < -1) DBK__BAD("record %d: field count", rel);
    if (r.first_field < db.fields.start || r.first_field > db.fields.start + db.fields.count ||
        (r.nfields > 0 && !in(db.fields, r.first_field + r.nfields - 1)))
      DBK__BAD("record %d: fields", rel);
    if (rel > DBK_TYPE_MASK) DBK__BAD("too many record types");
  }
  for (int i = db.fields.start; i < db.fields.start + db.fields.count; i++) {
    dbk__field& f = t->fields[i];
    int rel = i - db.fields.start;
    if (f.key != 'n' && f.key != 'd' && f.key != 'u') DBK__BAD("field %d: key kind", rel);
    if (!dbk__field_type_known(f.type)) DBK__BAD("field %d: type", rel);
    if (!in(db.recs, f.rec)) DBK__BAD("field %d: record", rel);
    const dbk__rec& r = t->recs[f.rec];
    if (f.len <= 0) DBK__BAD("field %d: length", rel);
    for (int d = 0; d < 3; d++)
      if (f.dims[d] < 0) DBK__BAD("field %d: dimensions", rel);
    if (f.type == 'k') {
      if (f.key == 'n') DBK__BAD("field %d: compound key without key kind", rel);
      if (!in(db.cmpkeys, f.offset)) DBK__BAD("field %d: compound entries", rel);
      f.ncomp = 0;
      for (int c = f.offset;
           c < db.cmpkeys.start + db.cmpkeys.count && t->cmpkeys[c].key_field == i; c++)
        f.ncomp++;
      if (f.ncomp == 0) DBK__BAD("field %d: compound entries", rel);
    } else if (f.offset < r.data_off || (long)f.offset + f.len > r.length) {
      DBK__BAD("field %d: offset", rel);
    }
    // Every element of an array takes at least one byte of the field.
    int64_t elems = 1;
    for (int d = 0; d < 3; d++)
      if (f.dims[d]) elems *= f.dims[d];
    if (elems > f.len) DBK__BAD("field %d: more elements than bytes", rel);
    int w = f.type == 's'                                       ? 2
            : (f.type == 'i' || f.type == 'l' || f.type == 'f') ? 4
            : (f.type == 'F' || f.type == 'd')                  ? 8
                                                                : 0;
    if (w && elems * w > f.len) DBK__BAD("field %d: length below its elements", rel);
    if (f.type == 'c' && f.dims[0] == 0 && f.len < 1) DBK__BAD("field %d: length", rel);
    int opt = DBK_FLD_OPTNUM(f.flags);
    if (opt) {
      if (f.key == 'n') DBK__BAD("field %d: optional without key", rel);
      int byte = ((r.flags & 1) ? 18 : 10) + (opt - 1) / 8;
      if (byte >= r.data_off) DBK__BAD("field %d: optional-key bit outside the header", rel);
    }
    if (f.key != 'n') {
      if (!in(db.files, f.keyfile) || t->files[f.keyfile].type != 'k')
        DBK__BAD("field %d: key file", rel);
      if (f.len > DBK_MAX_KEY_LEN || 18 + f.len > t->files[f.keyfile].slot_size)
        DBK__BAD("field %d: key does not fit its key slot", rel);
    }
    if (f.flags & DBK_FLD_GROUPMEM) {
      int g = i - 1;
      while (g >= db.fields.start && (t->fields[g].flags & DBK_FLD_GROUPMEM)) g--;
      if (g < db.fields.start || t->fields[g].type != 'g')
        DBK__BAD("field %d: group member outside a group", rel);
    }
  }
  for (int i = db.cmpkeys.start; i < db.cmpkeys.start + db.cmpkeys.count; i++) {
    dbk__cmpkey& c = t->cmpkeys[i];
    if (!in(db.fields, c.key_field) || !in(db.fields, c.comp_field) ||
        t->fields[c.key_field].type != 'k')
      DBK__BAD("compound entry %d: fields", i - db.cmpkeys.start);
    const dbk__field& k = t->fields[c.key_field];
    const dbk__field& comp = t->fields[c.comp_field];
    if (comp.type == 'k' || c.key_off < 0 || (long)c.key_off + comp.len > k.len)
      DBK__BAD("compound entry %d: component offset", i - db.cmpkeys.start);
    if (c.order != 'a' && c.order != 'd')
      DBK__BAD("compound entry %d: order", i - db.cmpkeys.start);
  }
  for (int i = db.sets.start; i < db.sets.start + db.sets.count; i++) {
    dbk__set& s = t->sets[i];
    int rel = i - db.sets.start;
    if (!in(db.recs, s.owner)) DBK__BAD("set %d: owner", rel);
    int psize = (s.flags & 1) ? 28 : 24;
    if (s.owner_off < 2 || s.owner_off + psize > t->recs[s.owner].length)
      DBK__BAD("set %d: owner pointer", rel);
    if (s.nmembers < 0 || (s.nmembers > 0 && (!in(db.members, s.first_member) ||
                                              !in(db.members, s.first_member + s.nmembers - 1))))
      DBK__BAD("set %d: members", rel);
  }
  for (int i = db.sorts.start; i < db.sorts.start + db.sorts.count; i++) {
    dbk__sort& s = t->sorts[i];
    if (!in(db.fields, s.field) || !in(db.sets, s.set))
      DBK__BAD("sort entry %d", i - db.sorts.start);
  }
  for (int i = db.members.start; i < db.members.start + db.members.count; i++) {
    dbk__member& m = t->members[i];
    int rel = i - db.members.start;
    if (!in(db.recs, m.rec)) DBK__BAD("member %d: record", rel);
    if (m.off < 2 || m.off + 24 > t->recs[m.rec].length) DBK__BAD("member %d: member pointer", rel);
    if (m.nsort < 0 ||
        (m.nsort > 0 && (!in(db.sorts, m.first_sort) || !in(db.sorts, m.first_sort + m.nsort - 1))))
      DBK__BAD("member %d: sort entries", rel);
    for (int k = 0; k < m.nsort; k++) {
      const dbk__field& sf = t->fields[t->sorts[m.first_sort + k].field];
      if (sf.rec != m.rec || sf.type == 'k')
        DBK__BAD("member %d: sort field of another record", rel);
    }
  }
  return 0;
}

static std::string dbk__file_path(const std::string& file, const std::string& list_dir, int n) {
  dbk_task_t* t = dbk__cur;
  std::string p = file;
  if (dbk__abs(p)) return t->db_dir + p;
  p = list_dir + p;
  std::string el;
  if (!dbk__abs(p) && dbk__list_elem(t->dbfpath, n, &el) && !el.empty()) {
    if (el.back() != '/') el += '/';
    p = el + p;
  }
  return t->db_dir + p;
}

// A database file lives in the database directory itself: no directory
// part, no parent, no hidden or empty name.
static bool dbk__file_name_safe(const std::string& n) {
  return !n.empty() && n[0] != '.' && n.find('/') == std::string::npos &&
         n.find("..") == std::string::npos;
}

static int dbk__dict_load(int dbi, const dbk__raw& raw, const std::string& list_dir, int n) {
  dbk_task_t* t = dbk__cur;
  dbk__db& db = t->dbs[dbi];
  const uint8_t* p = raw.bytes.data() + DBK_DICT_HDR;
  int F = db.files.start, R = db.recs.start, D = db.fields.start, S = db.sets.start,
      M = db.members.start, O = db.sorts.start, K = db.cmpkeys.start;
  bool rebuild = !list_dir.empty() || !t->dbfpath.empty() || !t->db_dir.empty();
  for (int i = 0; i < raw.count[0]; i++, p += DBK_DICT_FILE_SIZE) {
    dbk__file& f = t->files[F + i];
    if (!memchr(p, 0, DBK_FILE_NAME_LEN)) DBK__BAD("file %d: name not terminated", i);
    std::string name = (const char*)p;
    if (!dbk__file_name_safe(name))
      DBK__BAD("file %d: name \"%.64s\" is not a file of the database directory", i, name.c_str());
    if (rebuild) name = dbk__file_path(name, list_dir, n);
    if (name.size() > 1024) return dbk__err(DBK_ERR_NAMELEN, 44);
    memset(f.name, 0, sizeof f.name);
    memcpy(f.name, name.data(), name.size());
    f.fd = -1;
    f.status = 'c';
    f.type = (char)p[1029];
    f.slots = dbk__geti16(p + 1030);
    f.slot_size = dbk__geti16(p + 1032);
    f.page_size = dbk__geti16(p + 1034);
    f.flags = dbk__geti16(p + 1036) & ~0x1;
    f.db = dbi;
  }
  for (int i = 0; i < raw.count[1]; i++, p += DBK_DICT_REC_SIZE) {
    dbk__rec& r = t->recs[R + i];
    r.file = F + dbk__geti16(p);
    r.length = dbk__geti16(p + 2);
    r.data_off = dbk__geti16(p + 4);
    r.first_field = D + dbk__geti16(p + 6);
    r.nfields = dbk__geti16(p + 8);
    r.flags = dbk__geti16(p + 10);
    if (r.flags & 1) t->any_ts = true;
  }
  for (int i = 0; i < raw.count[2]; i++, p += DBK_DICT_FIELD_SIZE) {
    dbk__field& f = t->fields[D + i];
    f.key = (char)p[0];
    f.type = (char)p[1];
    f.len = dbk__geti16(p + 2);
    for (int d = 0; d < 3; d++) f.dims[d] = dbk__geti16(p + 4 + 2 * d);
    f.keyfile = F + dbk__geti16(p + 10);
    f.keynum = dbk__geti16(p + 12);
    f.offset = dbk__geti16(p + 14);
    if (f.type == 'k') f.offset += K;
    f.rec = R + dbk__geti16(p + 16);
    f.flags = dbk__geti16(p + 18);
    f.ncomp = 0;
  }
  for (int i = 0; i < raw.count[3]; i++, p += DBK_DICT_SET_SIZE) {
    dbk__set& s = t->sets[S + i];
    s.order = (char)dbk__geti16(p);
    s.owner = R + dbk__geti16(p + 2);
    s.owner_off = dbk__geti16(p + 4);
    s.first_member = M + dbk__geti16(p + 6);
    s.nmembers = dbk__geti16(p + 8);
    s.flags = dbk__geti16(p + 10);
    if (s.flags & 1) t->any_ts = true;
  }
  for (int i = 0; i < raw.count[4]; i++, p += DBK_DICT_MEMBER_SIZE) {
    dbk__member& m = t->members[M + i];
    m.rec = R + dbk__geti16(p);
    m.off = dbk__geti16(p + 2);
    m.first_sort = O + dbk__geti16(p + 4);
    m.nsort = dbk__geti16(p + 6);
  }
  for (int i = 0; i < raw.count[5]; i++, p += DBK_DICT_SORT_SIZE) {
    t->sorts[O + i].field = D + dbk__geti16(p);
    t->sorts[O + i].set = S + dbk__geti16(p + 2);
  }
  for (int i = 0; i < raw.count[6]; i++, p += DBK_DICT_CMPKEY_SIZE) {
    dbk__cmpkey& c = t->cmpkeys[K + i];
    c.key_field = D + dbk__geti16(p);
    c.comp_field = D + dbk__geti16(p + 2);
    c.key_off = dbk__geti16(p + 4);
    c.order = (char)dbk__geti16(p + 6);
  }
  return dbk__dict_validate(dbi);
}

// The tables of the last dictionary loaded and validated, with everything
// the loading depended on: the file's bytes, the name list's position,
// DBFPATH and where the database's slices start.  An open whose dictionary
// file reads back byte for byte the same under the same settings gets
// exactly the tables the loading and the checks produced from it last time,
// so it copies them instead of loading again; only the files' names depend
// on the name list's and the database directory, and are made again for
// others (another repository of the same schema).  Nothing is taken on
// trust from file times: the file is read and compared on every open.
struct dbk__dict_memo {
  bool valid = false;
  dbk__bytes bytes;
  std::string list_dir, dbfpath, db_dir;
  int n = 0, dbi = 0;
  int start[7] = {0};
  std::vector<dbk__file> files;
  std::vector<dbk__rec> recs;
  std::vector<dbk__field> fields;
  std::vector<dbk__set> sets;
  std::vector<dbk__member> members;
  std::vector<dbk__sort> sorts;
  std::vector<dbk__cmpkey> cmpkeys;
  bool any_ts = false;
};
static dbk__dict_memo dbk__memo;

static void dbk__db_starts(const dbk__db& db, int out[7]) {
  const dbk__slice* sl[7] = {&db.files,   &db.recs,  &db.fields, &db.sets,
                             &db.members, &db.sorts, &db.cmpkeys};
  for (int k = 0; k < 7; k++) out[k] = sl[k]->start;
}

template <class T>
static void dbk__slice_out(const std::vector<T>& from, const dbk__slice& s, std::vector<T>* to) {
  to->assign(from.begin() + s.start, from.begin() + s.start + s.count);
}

template <class T>
static void dbk__slice_in(const std::vector<T>& from, const dbk__slice& s, std::vector<T>& to) {
  std::copy(from.begin(), from.end(), to.begin() + s.start);
}

static bool dbk__memo_matches(int dbi, const dbk__raw& raw, int n) {
  const dbk_task_t* t = dbk__cur;
  const dbk__dict_memo& m = dbk__memo;
  if (!m.valid || m.dbi != dbi || m.n != n || m.bytes.size() != raw.bytes.size()) return false;
  int start[7];
  dbk__db_starts(t->dbs[dbi], start);
  if (memcmp(start, m.start, sizeof start) != 0) return false;
  if (m.dbfpath != t->dbfpath) return false;
  return memcmp(m.bytes.data(), raw.bytes.data(), raw.bytes.size()) == 0;
}

// The files' names of a memo taken for another name list's directory, made
// as the loading makes them (their bytes were checked when the memo was).
static int dbk__memo_names(int dbi, const dbk__raw& raw, const std::string& list_dir, int n) {
  dbk_task_t* t = dbk__cur;
  const dbk__db& db = t->dbs[dbi];
  const uint8_t* p = raw.bytes.data() + DBK_DICT_HDR;
  bool rebuild = !list_dir.empty() || !t->dbfpath.empty() || !t->db_dir.empty();
  for (int i = 0; i < raw.count[0]; i++, p += DBK_DICT_FILE_SIZE) {
    std::string name = (const char*)p;
    if (rebuild) name = dbk__file_path(name, list_dir, n);
    if (name.size() > 1024) return dbk__err(DBK_ERR_NAMELEN, 44);
    dbk__file& f = t->files[db.files.start + i];
    memset(f.name, 0, sizeof f.name);
    memcpy(f.name, name.data(), name.size());
  }
  return 0;
}

static void dbk__memo_save(int dbi, const dbk__raw& raw, const std::string& list_dir, int n) {
  const dbk_task_t* t = dbk__cur;
  const dbk__db& db = t->dbs[dbi];
  dbk__dict_memo& m = dbk__memo;
  m.valid = false;
  try {
    m.bytes = raw.bytes;
    m.list_dir = list_dir;
    m.dbfpath = t->dbfpath;
    m.db_dir = t->db_dir;
    dbk__slice_out(t->files, db.files, &m.files);
    dbk__slice_out(t->recs, db.recs, &m.recs);
    dbk__slice_out(t->fields, db.fields, &m.fields);
    dbk__slice_out(t->sets, db.sets, &m.sets);
    dbk__slice_out(t->members, db.members, &m.members);
    dbk__slice_out(t->sorts, db.sorts, &m.sorts);
    dbk__slice_out(t->cmpkeys, db.cmpkeys, &m.cmpkeys);
  } catch (...) {
    return;  // only a lost shortcut
  }
  m.n = n;
  m.dbi = dbi;
  dbk__db_starts(db, m.start);
  m.any_ts = false;
  for (const dbk__rec& r : m.recs)
    if (r.flags & 1) m.any_ts = true;
  for (const dbk__set& s : m.sets)
    if (s.flags & 1) m.any_ts = true;
  m.valid = true;
}

static int dbk__dict_fill(int dbi, const dbk__raw& raw, const std::string& list_dir, int n) {
  dbk_task_t* t = dbk__cur;
  if (dbk__memo_matches(dbi, raw, n)) {
    const dbk__db& db = t->dbs[dbi];
    const dbk__dict_memo& m = dbk__memo;
    dbk__slice_in(m.files, db.files, t->files);
    dbk__slice_in(m.recs, db.recs, t->recs);
    dbk__slice_in(m.fields, db.fields, t->fields);
    dbk__slice_in(m.sets, db.sets, t->sets);
    dbk__slice_in(m.members, db.members, t->members);
    dbk__slice_in(m.sorts, db.sorts, t->sorts);
    dbk__slice_in(m.cmpkeys, db.cmpkeys, t->cmpkeys);
    if (m.any_ts) t->any_ts = true;
    return m.list_dir == list_dir && m.db_dir == t->db_dir ? 0
                                                           : dbk__memo_names(dbi, raw, list_dir, n);
  }
  int rc = dbk__dict_load(dbi, raw, list_dir, n);
  // Most processes open one database once: the memo is taken from the
  // second load on, so those never hold the tables twice.
  static bool loaded_before = false;
  if (rc == 0 && loaded_before) dbk__memo_save(dbi, raw, list_dir, n);
  if (rc == 0) loaded_before = true;
  return rc;
}

// Reads the dictionaries of the databases dbs[first..] (already named) into
// enlarged merged tables.
int dbk__dict_open(const std::vector<std::string>& list_dirs, int first) {
  dbk_task_t* t = dbk__cur;
  int ndb = (int)t->dbs.size();
  std::vector<dbk__raw> raws(ndb - first);
  for (int i = first; i < ndb; i++) {
    dbk__db& db = t->dbs[i];
    std::string path;
    int rc = dbk__dict_path(list_dirs[i - first] + "", db.name, i - first, &path);
    if (rc) return rc;
    rc = dbk__dict_header(path, &raws[i - first]);
    if (rc) return rc;
    const dbk__raw& raw = raws[i - first];
    db.page_size = raw.page_size;
    dbk__slice* sl[7] = {&db.files,   &db.recs,  &db.fields, &db.sets,
                         &db.members, &db.sorts, &db.cmpkeys};
    size_t totals[7] = {t->files.size(),   t->recs.size(),  t->fields.size(), t->sets.size(),
                        t->members.size(), t->sorts.size(), t->cmpkeys.size()};
    for (int k = 0; k < 7; k++) {
      sl[k]->start = (int)totals[k];
      sl[k]->count = raw.count[k];
    }
    db.keys_before = 0;
    for (int j = 0; j < i; j++)
      for (int f = t->dbs[j].fields.start; f < t->dbs[j].fields.start + t->dbs[j].fields.count; f++)
        if (t->fields[f].key != 'n') db.keys_before++;
    try {
      t->files.resize(totals[0] + raw.count[0]);
      t->recs.resize(totals[1] + raw.count[1]);
      t->fields.resize(totals[2] + raw.count[2]);
      t->keyfile_fields.clear();
      dbk__dict_changes++;
      t->sets.resize(totals[3] + raw.count[3]);
      t->members.resize(totals[4] + raw.count[4]);
      t->sorts.resize(totals[5] + raw.count[5]);
      t->cmpkeys.resize(totals[6] + raw.count[6]);
    } catch (...) {
      return dbk__err(DBK_ERR_NOMEMORY, 45);
    }
    if (raw.page_size > t->max_page) t->max_page = raw.page_size;
    rc = dbk__dict_fill(i, raw, list_dirs[i - first], i - first);
    if (rc) return rc;
  }
  try {
    t->setcur.resize(t->sets.size());
    t->pz.resize(t->files.size());
  } catch (...) {
    return dbk__err(DBK_ERR_NOMEMORY, 46);
  }
  for (int i = first; i < ndb; i++) {
    dbk__db& db = t->dbs[i];
    db.scan_rec = -1;
    db.scan_addr = 0;
    for (int r = db.recs.start; r < db.recs.start + db.recs.count; r++) {
      if (t->recs[r].nfields != -1) continue;
      bool owns = false;
      for (int s = db.sets.start; s < db.sets.start + db.sets.count; s++)
        if (t->sets[s].owner == r) owns = true;
      if (!owns) break;
      dbk_addr_t a = DBK_ADDR_MAKE(t->recs[r].file - db.files.start, 1);
      for (int s = db.sets.start; s < db.sets.start + db.sets.count; s++)
        if (t->sets[s].owner == r) t->setcur[s].owner = a;
      db.sysrec = a;
      db.saved_cur = a;
      break;
    }
  }
  dbk__dict_changes++;  // the tables are filled now
  t->cur_db = first;
  t->def_db = first;
  t->cur_rec = t->dbs[first].saved_cur;
  return 0;
}

template <class T>
static void dbk__erase_slice(std::vector<T>& v, const dbk__slice& s) {
  if (s.count > 0 && s.start + s.count <= (int)v.size())
    v.erase(v.begin() + s.start, v.begin() + s.start + s.count);
}

// Removes the slices of databases [first, end); used to undo a failed open
// and at close (first = 0).
void dbk__dict_remove(int first) {
  dbk_task_t* t = dbk__cur;
  t->keyfile_fields.clear();
  dbk__dict_changes++;
  if (first <= 0) {
    t->files.clear();
    t->recs.clear();
    t->fields.clear();
    t->sets.clear();
    t->members.clear();
    t->sorts.clear();
    t->cmpkeys.clear();
    t->setcur.clear();
    t->pz.clear();
    t->keypos.clear();
    t->dbs.clear();
    t->max_page = 0;
    t->any_ts = false;
    t->cur_db = t->def_db = -1;
    t->cur_rec = 0;
    return;
  }
  // The databases from 'first' on occupy the tails of every table.
  const dbk__db& f = t->dbs[first];
  t->files.resize(f.files.start);
  t->recs.resize(f.recs.start);
  t->fields.resize(f.fields.start);
  t->sets.resize(f.sets.start);
  t->members.resize(f.members.start);
  t->sorts.resize(f.sorts.start);
  t->cmpkeys.resize(f.cmpkeys.start);
  t->setcur.resize(t->sets.size());
  t->pz.resize(t->files.size());
  if (t->keypos.size() > t->fields.size()) t->keypos.resize(t->fields.size());
  t->dbs.resize(first);
  t->max_page = 0;
  t->any_ts = false;
  for (const dbk__db& db : t->dbs) t->max_page = std::max(t->max_page, db.page_size);
  for (const dbk__rec& r : t->recs)
    if (r.flags & 1) t->any_ts = true;
  for (const dbk__set& s : t->sets)
    if (s.flags & 1) t->any_ts = true;
  if (t->cur_db >= first) {
    t->cur_db = t->def_db = 0;
    t->cur_rec = t->dbs[0].saved_cur;
  }
}

// Country table "tvdbk.ctb": read only from CTBPATH or the database
// directory, never from the process's working directory, so a stray file
// there cannot change the order of existing keys.
int dbk__ctb_read() {
  dbk_task_t* t = dbk__cur;
  std::string dir = t->ctb_dir;
  if (dir.empty()) dir = t->db_dir;
  if (dir.empty() && !t->dbs.empty()) dir = t->dbs.back().dir;
  if (dir.empty()) return 0;
  FILE* fp = fopen((dir + "tvdbk.ctb").c_str(), "rb");
  if (!fp) return 0;
  int rc = 0;
  for (;;) {
    char line[20];
    int n = 0, c;
    bool eof = false;
    while ((c = fgetc(fp)) != EOF) {
      if (c == '\r') continue;
      if (c == '\n') break;
      if (n < 19) line[n++] = (char)c;
    }
    if (c == EOF) eof = true;
    line[n] = 0;
    if (n == 0) break;
    if (strcmp(line, "ignorecase") == 0) {
      if ((rc = dbk__ctb_ensure())) break;
      for (int ch = 'a'; ch <= 'z'; ch++) t->ctb[ch * 4 + 1] = (uint8_t)(ch - 'a' + 'A');
      t->options |= DBK_OPT_IGNORECASE;
    } else {
      char ch, conv, sort[3] = {0, 0, 0};
      short sub = 0;
      int got = sscanf(line, "%c,%c,%hd,%2s", &ch, &conv, &sub, sort);
      if (got < 3) {
        rc = dbk_report_error(DBK_ERR_CTBSORT, 47, "%s", line);
        break;
      }
      if ((rc = dbk__ctb_ensure())) break;
      uint8_t* e = &t->ctb[(unsigned char)ch * 4];
      e[0] = (uint8_t)conv;
      e[1] = (uint8_t)sort[0];
      e[2] = (uint8_t)sort[1];
      e[3] = (uint8_t)sub;
    }
    if (eof) break;
  }
  fclose(fp);
  return rc;
}
