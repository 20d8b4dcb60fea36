// tvdb - the database kernel's inspection and test tool.
//
// One table maps each command to its implementation; a command is one row
// and one function.  Every command opens the database in one-user mode.
// Addresses are written FILE:SLOT (file position within the database).
#include "tvdb.h"
#include "tvdb/call.h"
#include "ks/clp.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iostream>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "os/bytes.h"

namespace {

struct tvdb_args {
  std::string schema;            // -s
  std::vector<std::string> pos;  // positional arguments
};

// Flags of a command.
enum {
  TVDB_OPEN_DB = 0x1,  // arguments begin DICT DIR; the session is open when it runs
  TVDB_IN_RUN = 0x2,   // may be a line of a run script
};

struct tvdb_cmd {
  const char* name;
  int min_args, max_args;  // positional arguments (-1: any number)
  int (*run)(tvdb_session* s, const tvdb_args& a);
  int flags;
  const char* usage;
};

int cmd_init(tvdb_session*, const tvdb_args&);
int cmd_check(tvdb_session*, const tvdb_args&);
int cmd_info(tvdb_session*, const tvdb_args&);
int cmd_insert(tvdb_session*, const tvdb_args&);
int cmd_find(tvdb_session*, const tvdb_args&);
int cmd_scan(tvdb_session*, const tvdb_args&);
int cmd_keys(tvdb_session*, const tvdb_args&);
int cmd_connect(tvdb_session*, const tvdb_args&);
int cmd_members(tvdb_session*, const tvdb_args&);
int cmd_delete(tvdb_session*, const tvdb_args&);
int cmd_run(tvdb_session*, const tvdb_args&);
int cmd_call(tvdb_session*, const tvdb_args& a) {
  return db_call_driver(a.pos[0].c_str(), stdin, stdout);
}
int cmd_dump(tvdb_session*, const tvdb_args& a) {
  return tvdb_dump(a.pos[0].c_str(), a.pos[1].c_str());
}
int cmd_load(tvdb_session*, const tvdb_args& a) {
  return tvdb_load(a.pos[0].c_str(), a.pos[1].c_str(), a.pos[2].c_str());
}

const tvdb_cmd commands[] = {
    {"init", 2, 2, cmd_init, 0,
     "init DICT DIR                 create and initialise the database files"},
    {"check", 2, 2, cmd_check, TVDB_OPEN_DB | TVDB_IN_RUN,
     "check DICT DIR                walk every record, set and key; exit 1 on damage"},
    {"info", 2, 2, cmd_info, TVDB_OPEN_DB | TVDB_IN_RUN,
     "info DICT DIR                 files and their page zero"},
    {"insert", 3, -1, cmd_insert, TVDB_OPEN_DB | TVDB_IN_RUN,
     "insert DICT DIR REC F=V...    create a record; prints its address"},
    {"find", 4, 4, cmd_find, TVDB_OPEN_DB | TVDB_IN_RUN,
     "find DICT DIR FIELD VALUE     records whose key equals VALUE (a,b for compounds)"},
    {"scan", 3, 3, cmd_scan, TVDB_OPEN_DB | TVDB_IN_RUN,
     "scan DICT DIR REC             every record of a type, in slot order"},
    {"keys", 3, 3, cmd_keys, TVDB_OPEN_DB | TVDB_IN_RUN,
     "keys DICT DIR FIELD           every entry of a key, in key order"},
    {"connect", 5, 5, cmd_connect, TVDB_OPEN_DB | TVDB_IN_RUN,
     "connect DICT DIR SET OWNER MEMBER   connect MEMBER (address) to OWNER"},
    {"members", 4, 4, cmd_members, TVDB_OPEN_DB | TVDB_IN_RUN,
     "members DICT DIR SET OWNER   the members of OWNER's occurrence, in order"},
    {"delete", 3, 3, cmd_delete, TVDB_OPEN_DB | TVDB_IN_RUN,
     "delete DICT DIR ADDR          disconnect and delete a record"},
    {"call", 1, 1, cmd_call, 0,
     "call DIR                      the db_* calls of standard input, one a line, on database "
     "directory DIR"},
    {"dump", 2, 2, cmd_dump, 0,
     "dump DBDIR DUMPDIR            the whole database of DBDIR as a text dump in DUMPDIR"},
    {"load", 3, 3, cmd_load, 0,
     "load DUMPDIR DBDIR SCHEMA     a new database of SCHEMA in DBDIR from the dump in DUMPDIR"},
    {"run", 3, 3, cmd_run, TVDB_OPEN_DB,
     "run DICT DIR SCRIPT           the commands of SCRIPT ('-': stdin) in one session;\n"
     "                                a line is COMMAND ARGS without DICT DIR, %N is the\n"
     "                                address made by the N-th insert, %last the latest"},
};

// The options before the command; "-h" and "--help" print the usage at once.
struct tvdb_options {
  const char* schema = nullptr;
  int help = 0;
  clp_option_t rows[4] = {
      {"-s", CLP_KIND_STRING, &schema, 0, "SCHEMA", nullptr, 0, 0},
      {"--help", CLP_KIND_STOP, &help, 0, nullptr, nullptr, 0, 0},
      {"-h", CLP_KIND_STOP, &help, 0, nullptr, nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
};

int usage(FILE* to, int rc) {
  tvdb_options o;
  char line[128];
  clp_usage("tvdb", o.rows, "COMMAND ARGS...", line, sizeof line);
  fputs(line, to);
  fprintf(to,
          "DICT is a compiled dictionary (NAME.dbd); the database lives in DIR as\n"
          "DIR/NAME.dbd and its files.  With -s SCHEMA (the text schema) records,\n"
          "fields and sets may be named; otherwise give their numbers (10000+n,\n"
          "r*1000+f, 20000+n).  Addresses are FILE:SLOT.\ncommands:\n");
  for (const tvdb_cmd& c : commands) fprintf(to, "  %s\n", c.usage);
  return rc;
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

bool parse_int(const std::string& s, long long* v) {
  if (s.empty()) return false;
  char* end;
  errno = 0;
  *v = strtoll(s.c_str(), &end, 0);
  return *end == 0 && errno == 0;
}

bool parse_addr(const std::string& s, dbk_addr_t* a) {
  size_t colon = s.find(':');
  long long f, sl;
  if (colon == std::string::npos || !parse_int(s.substr(0, colon), &f) ||
      !parse_int(s.substr(colon + 1), &sl) || f < 0 || f > 255 || sl <= 0 ||
      sl > 0x00FFFFFFFFFFFFFFLL)
    return false;
  *a = DBK_ADDR_MAKE(f, sl);
  return true;
}

int resolve(tvdb_session* s, const std::string& what, int base, const std::string& ref) {
  long long n;
  if (parse_int(ref, &n) && n >= 0 && n < 100000) return (int)n;
  int v = -1;
  if (s->has_schema) {
    if (base == DBK_RECORD_BASE)
      v = ddl_record_number(s->schema, ref);
    else if (base == DBK_SET_BASE)
      v = ddl_set_number(s->schema, ref);
    else
      v = ddl_field_number(s->schema, ref);
  }
  if (v < 0)
    fprintf(stderr, "tvdb: unknown %s '%s'%s\n", what.c_str(), ref.c_str(),
            s->has_schema ? "" : " (give -s SCHEMA to use names)");
  return v;
}

// The field-table position of a kernel field number, -1 when invalid.
int field_abs(tvdb_session* s, int number) {
  const dbk_dict_info& d = s->dict;
  int r = number / DBK_FIELD_MULT, f = number % DBK_FIELD_MULT;
  if (number < 0 || r >= (int)d.recs.size()) return -1;
  int pos = d.recs[r].first_field + f;
  if (pos < 0 || pos >= (int)d.fields.size()) return -1;
  return pos;
}

std::string field_name(tvdb_session* s, int abs) {
  const dbk_field_info& f = s->dict.fields[abs];
  int number = f.rec * DBK_FIELD_MULT + (abs - s->dict.recs[f.rec].first_field);
  if (s->has_schema) {
    int i = ddl_field_index(s->schema, number);
    if (i >= 0) return s->schema.fields[i].name;
  }
  return std::to_string(number);
}

std::string rec_name(tvdb_session* s, int rel) {
  if (s->has_schema && rel < (int)s->schema.records.size()) return s->schema.records[rel].name;
  return std::to_string(DBK_RECORD_BASE + rel);
}

// Formats a stored field value.
std::string show_value(const dbk_field_info& f, const uint8_t* p) {
  char buf[64];
  bool uns = f.flags & DBK_FLD_UNSIGNED;
  int elems = 1;
  for (int d = 0; d < 3; d++)
    if (f.dims[d]) elems *= f.dims[d];
  if (f.type == 'c') {
    if (f.dims[0] && !f.dims[1]) {
      std::string out = "\"";
      for (int i = 0; i < f.len && p[i]; i++)
        out += (p[i] >= 32 && p[i] < 127 && p[i] != '"' && p[i] != '\\')
                   ? std::string(1, (char)p[i])
                   : (snprintf(buf, sizeof buf, "\\x%02x", p[i]), std::string(buf));
      return out + "\"";
    }
    if (!f.dims[0]) return std::to_string(uns ? (int)p[0] : (int)(int8_t)p[0]);
    std::string out = "0x";
    for (int i = 0; i < f.len; i++) snprintf(buf, sizeof buf, "%02x", p[i]), out += buf;
    return out;
  }
  std::string out;
  int w = f.type == 's' ? 2 : (f.type == 'F' || f.type == 'd') ? 8 : 4;
  for (int e = 0; e < elems; e++, p += w) {
    if (e) out += ",";
    switch (f.type) {
      case 's':
        snprintf(buf, sizeof buf, "%d", uns ? (int)os_le16(p) : (int)(int16_t)os_le16(p));
        break;
      case 'i':
      case 'l':
        snprintf(buf, sizeof buf, "%lld",
                 uns ? (long long)os_le32(p) : (long long)(int32_t)os_le32(p));
        break;
      case 'f': {
        float v;
        uint32_t u = os_le32(p);
        memcpy(&v, &u, 4);
        snprintf(buf, sizeof buf, "%g", v);
        break;
      }
      case 'F': {
        double v;
        uint64_t u = os_le64(p);
        memcpy(&v, &u, 8);
        snprintf(buf, sizeof buf, "%g", v);
        break;
      }
      case 'd':
        snprintf(buf, sizeof buf, "%s", tvdb_addr_str(os_le64(p)).c_str());
        break;
      default:
        snprintf(buf, sizeof buf, "?");
        break;
    }
    out += buf;
  }
  return out;
}

// Parses a value into a field's stored form; false with a message when bad.
bool put_value(const dbk_field_info& f, const std::string& v, uint8_t* p) {
  memset(p, 0, f.len);
  if (f.type == 'c' && f.dims[0] && !f.dims[1]) {
    if ((int)v.size() >= f.len) {
      fprintf(stderr, "tvdb: value '%s' longer than %d characters\n", v.c_str(), f.len - 1);
      return false;
    }
    memcpy(p, v.data(), v.size());
    return true;
  }
  if (f.type == 'g' || (f.type == 'c' && f.dims[1])) {
    fprintf(stderr, "tvdb: give the members of a group or byte array one by one\n");
    return false;
  }
  if (f.type == 'd') {
    dbk_addr_t a;
    if (!parse_addr(v, &a)) return fprintf(stderr, "tvdb: bad address '%s'\n", v.c_str()), false;
    os_put_le64(p, a);
    return true;
  }
  long long n = 0;
  double d = 0;
  if (f.type == 'f' || f.type == 'F') {
    char* end;
    d = strtod(v.c_str(), &end);
    if (v.empty() || *end) return fprintf(stderr, "tvdb: bad number '%s'\n", v.c_str()), false;
  } else if (!parse_int(v, &n)) {
    return fprintf(stderr, "tvdb: bad number '%s'\n", v.c_str()), false;
  }
  switch (f.type) {
    case 'c':
      p[0] = (uint8_t)n;
      break;
    case 's':
      os_put_le16(p, (uint16_t)n);
      break;
    case 'i':
    case 'l':
      os_put_le32(p, (uint32_t)n);
      break;
    case 'f': {
      float x = (float)d;
      uint32_t u;
      memcpy(&u, &x, 4);
      os_put_le32(p, u);
      break;
    }
    case 'F': {
      uint64_t u;
      memcpy(&u, &d, 8);
      os_put_le64(p, u);
      break;
    }
  }
  return true;
}

// How many entries the key file's pages can hold; a walk beyond it loops.
int64_t key_entry_limit(tvdb_session* s, const dbk_field_info& f) {
  dbk_page_zero_info z;
  if (dbk_inspect_page_zero(f.key_file, &z, s->task, 0)) return 0;
  return (int64_t)z.next * s->dict.files[f.key_file].slots;
}

int report(int rc, const char* what) {
  if (rc < 0) fprintf(stderr, "tvdb: %s failed: status %d\n", what, rc);
  return rc < 0 ? 1 : 0;
}

int print_current(tvdb_session* s) {
  dbk_task_t* t = s->task;
  dbk_addr_t a;
  int rtype;
  if (dbk_cur_get_addr(&a, t, 0) || dbk_cur_get_type(&rtype, t, 0)) return 1;
  const dbk_rec_info& r = s->dict.recs[rtype - DBK_RECORD_BASE];
  std::vector<uint8_t> img(r.length - r.data_off);
  if (int rc = dbk_rec_read(img.data(), t, 0)) return report(rc, "read");
  std::string line = rec_name(s, rtype - DBK_RECORD_BASE) + " " + tvdb_addr_str(a);
  for (int f = r.first_field; f < r.first_field + std::max(r.nfields, 0); f++) {
    const dbk_field_info& fd = s->dict.fields[f];
    if (fd.type == 'g' || fd.type == 'k') continue;
    line.append(" ").append(field_name(s, f)).append("=");
    line.append(show_value(fd, img.data() + (fd.offset - r.data_off)));
  }
  printf("%s\n", line.c_str());
  return 0;
}

int cmd_init(tvdb_session* s, const tvdb_args& a) {
  const std::string& dict = a.pos[0];
  std::string dir = a.pos[1];
  if (dir.back() != '/') dir += '/';
  std::string bytes;
  if (!read_file(dict, &bytes)) return fprintf(stderr, "tvdb: cannot read %s\n", dict.c_str()), 1;
  std::string base = dict.substr(dict.rfind('/') + 1);
  if (base.size() < 5 || base.substr(base.size() - 4) != ".dbd")
    return fprintf(stderr, "tvdb: %s: a dictionary is named NAME.dbd\n", dict.c_str()), 1;
  mkdir(dir.c_str(), 0700);
  std::string copy = dir + base;
  std::string existing;
  if (!read_file(copy, &existing) || existing != bytes) {
    std::ofstream o(copy, std::ios::binary | std::ios::trunc);
    if (!o || !o.write(bytes.data(), (std::streamsize)bytes.size()))
      return fprintf(stderr, "tvdb: cannot write %s\n", copy.c_str()), 1;
  }
  if (!tvdb_open(dict, dir, s)) return 1;
  int rc = dbk_init_files(s->task, 0);
  if (rc) return report(rc, "init");
  printf("initialised %s in %s (%zu files)\n", s->name.c_str(), dir.c_str(), s->dict.files.size());
  return 0;
}

int cmd_check(tvdb_session* s, const tvdb_args&) {
  return tvdb_check(s);
}

int cmd_info(tvdb_session* s, const tvdb_args&) {
  const dbk_dict_info& d = s->dict;
  printf("database %s page %d: %zu files, %zu records, %zu fields, %zu sets\n", s->name.c_str(),
         d.page_size, d.files.size(), d.recs.size(), d.fields.size(), d.sets.size());
  for (int f = 0; f < (int)d.files.size(); f++) {
    const dbk_file_info& file = d.files[f];
    dbk_page_zero_info z;
    int rc = dbk_inspect_page_zero(f, &z, s->task, 0);
    if (rc) return report(rc, "page zero");
    printf("  %d %s %s: next %s %" PRIu64 ", delete chain %s, timestamp %u\n", f,
           file.path.c_str() + s->dir.size(), file.kind == 'd' ? "data" : "key",
           file.kind == 'd' ? "slot" : "page", z.next,
           z.dchain == (file.kind == 'd' ? 0 : DBK_NODE_LEAF) ? "empty"
                                                              : std::to_string(z.dchain).c_str(),
           z.tstamp);
  }
  return 0;
}

int cmd_insert(tvdb_session* s, const tvdb_args& a) {
  dbk_task_t* t = s->task;
  const dbk_dict_info& d = s->dict;
  int rec = resolve(s, "record", DBK_RECORD_BASE, a.pos[2]);
  if (rec < 0) return 2;
  if (rec < DBK_RECORD_BASE || rec - DBK_RECORD_BASE >= (int)d.recs.size())
    return fprintf(stderr, "tvdb: no record type %d\n", rec), 2;
  const dbk_rec_info& r = d.recs[rec - DBK_RECORD_BASE];
  std::vector<uint8_t> img(r.length - r.data_off, 0);
  for (size_t i = 3; i < a.pos.size(); i++) {
    size_t eq = a.pos[i].find('=');
    if (eq == std::string::npos)
      return fprintf(stderr, "tvdb: FIELD=VALUE expected, not '%s'\n", a.pos[i].c_str()), 2;
    std::string fname = a.pos[i].substr(0, eq);
    if (s->has_schema && fname.find('.') == std::string::npos)
      fname = s->schema.records[rec - DBK_RECORD_BASE].name + "." + fname;
    int fnum = resolve(s, "field", 0, fname);
    int fa = fnum < 0 ? -1 : field_abs(s, fnum);
    if (fa < 0 || d.fields[fa].rec != rec - DBK_RECORD_BASE || d.fields[fa].type == 'k')
      return fprintf(stderr, "tvdb: '%s' is no field of the record\n", fname.c_str()), 2;
    if (!put_value(d.fields[fa], a.pos[i].substr(eq + 1),
                   img.data() + (d.fields[fa].offset - r.data_off)))
      return 2;
  }
  int rc = dbk_rec_create(rec, img.data(), t, 0);
  if (rc == DBK_DUPLICATE) return fprintf(stderr, "tvdb: a unique key value exists already\n"), 1;
  if (rc) return report(rc, "create");
  dbk_addr_t addr;
  dbk_cur_get_addr(&addr, t, 0);
  s->inserted.push_back(addr);
  printf("%s\n", tvdb_addr_str(addr).c_str());
  return 0;
}

int cmd_find(tvdb_session* s, const tvdb_args& a) {
  dbk_task_t* t = s->task;
  const dbk_dict_info& d = s->dict;
  int fnum = resolve(s, "field", 0, a.pos[2]);
  int fa = fnum < 0 ? -1 : field_abs(s, fnum);
  if (fa < 0 || d.fields[fa].key == 'n')
    return fprintf(stderr, "tvdb: '%s' is no key\n", a.pos[2].c_str()), 2;
  const dbk_field_info& f = d.fields[fa];
  std::vector<uint8_t> v(f.len, 0);
  if (f.type == 'k') {
    std::stringstream ss(a.pos[3]);
    std::string part;
    for (int c = f.first_comp; c < f.first_comp + f.ncomp; c++) {
      if (!std::getline(ss, part, ','))
        return fprintf(stderr, "tvdb: give %d comma-separated values\n", f.ncomp), 2;
      const dbk_cmpkey_info& ck = d.cmpkeys[c];
      if (!put_value(d.fields[ck.field], part, v.data() + ck.key_off)) return 2;
    }
  } else if (!put_value(f, a.pos[3], v.data())) {
    return 2;
  }
  int rc = dbk_key_find(fnum, v.data(), t, 0);
  if (rc == DBK_NOT_FOUND) return printf("not found\n"), 1;
  if (rc) return report(rc, "find");
  // A duplicate key: every entry with the same value, in address order.
  std::vector<uint8_t> first(f.len), cur(f.len);
  dbk_key_read(first.data(), t);
  for (int64_t n = 0, limit = key_entry_limit(s, f);; n++) {
    if (n >= limit)
      return fprintf(stderr, "tvdb: more entries than the key file can hold: damaged\n"), 1;
    if (print_current(s)) return 1;
    if (f.key == 'u') return 0;
    rc = dbk_key_next(fnum, t, 0);
    if (rc == DBK_NOT_FOUND) return 0;
    if (rc) return report(rc, "next");
    dbk_key_read(cur.data(), t);
    if (cur != first) return 0;
  }
}

int cmd_scan(tvdb_session* s, const tvdb_args& a) {
  int rec = resolve(s, "record", DBK_RECORD_BASE, a.pos[2]);
  if (rec < 0) return 2;
  int rc = dbk_rec_scan_first(rec, s->task, 0);
  int n = 0;
  while (rc == 0) {
    if (print_current(s)) return 1;
    n++;
    rc = dbk_rec_scan_next(s->task, 0);
  }
  if (rc != DBK_NOT_FOUND) return report(rc, "scan");
  printf("%d records\n", n);
  return 0;
}

int cmd_keys(tvdb_session* s, const tvdb_args& a) {
  dbk_task_t* t = s->task;
  const dbk_dict_info& d = s->dict;
  int fnum = resolve(s, "field", 0, a.pos[2]);
  int fa = fnum < 0 ? -1 : field_abs(s, fnum);
  if (fa < 0 || d.fields[fa].key == 'n')
    return fprintf(stderr, "tvdb: '%s' is no key\n", a.pos[2].c_str()), 2;
  const dbk_field_info& f = d.fields[fa];
  std::vector<uint8_t> v(f.len);
  int rc = dbk_key_first(fnum, t, 0), n = 0;
  int64_t limit = key_entry_limit(s, f);
  while (rc == 0) {
    if (n >= limit)
      return fprintf(stderr, "tvdb: more entries than the key file can hold: damaged\n"), 1;
    dbk_addr_t addr;
    dbk_cur_get_addr(&addr, t, 0);
    dbk_key_read(v.data(), t);
    std::string shown;
    if (f.type == 'k') {
      for (int c = f.first_comp; c < f.first_comp + f.ncomp; c++) {
        const dbk_cmpkey_info& ck = d.cmpkeys[c];
        if (c > f.first_comp) shown.append(",");
        shown.append(show_value(d.fields[ck.field], v.data() + ck.key_off));
      }
    } else {
      shown = show_value(f, v.data());
    }
    printf("%s %s\n", shown.c_str(), tvdb_addr_str(addr).c_str());
    n++;
    rc = dbk_key_next(fnum, t, 0);
  }
  if (rc != DBK_NOT_FOUND) return report(rc, "key scan");
  printf("%d entries\n", n);
  return 0;
}

int cmd_connect(tvdb_session* s, const tvdb_args& a) {
  dbk_task_t* t = s->task;
  int set = resolve(s, "set", DBK_SET_BASE, a.pos[2]);
  dbk_addr_t owner, member;
  if (set < 0) return 2;
  if (!parse_addr(a.pos[3], &owner) || !parse_addr(a.pos[4], &member))
    return fprintf(stderr, "tvdb: addresses are FILE:SLOT\n"), 2;
  int rc;
  if ((rc = dbk_cur_set_addr(&owner, t, 0)) || (rc = dbk_set_owner_from_cur(set, t, 0)) ||
      (rc = dbk_cur_set_addr(&member, t, 0)) || (rc = dbk_set_connect(set, t, 0)))
    return report(rc, "connect");
  return 0;
}

int cmd_members(tvdb_session* s, const tvdb_args& a) {
  dbk_task_t* t = s->task;
  int set = resolve(s, "set", DBK_SET_BASE, a.pos[2]);
  dbk_addr_t owner;
  if (set < 0) return 2;
  if (!parse_addr(a.pos[3], &owner)) return fprintf(stderr, "tvdb: addresses are FILE:SLOT\n"), 2;
  int rc;
  if ((rc = dbk_cur_set_addr(&owner, t, 0)) || (rc = dbk_set_owner_from_cur(set, t, 0)))
    return report(rc, "owner");
  int32_t count = 0;
  dbk_set_count_members(set, &count, t, 0);
  // A damaged chain may loop: never walk more members than the count says.
  int64_t seen = 0;
  for (rc = dbk_set_find_first(set, t, 0); rc == 0; rc = dbk_set_find_next(set, t, 0)) {
    if (++seen > (int64_t)(uint32_t)count)
      return fprintf(stderr, "tvdb: the chain holds more members than its count\n"), 1;
    if (print_current(s)) return 1;
  }
  if (rc != DBK_END_OF_SET) return report(rc, "members");
  printf("%d members\n", count);
  return 0;
}

int cmd_delete(tvdb_session* s, const tvdb_args& a) {
  dbk_addr_t addr;
  if (!parse_addr(a.pos[2], &addr)) return fprintf(stderr, "tvdb: addresses are FILE:SLOT\n"), 2;
  int rc;
  if ((rc = dbk_cur_set_addr(&addr, s->task, 0)) || (rc = dbk_rec_disconnect_delete(s->task, 0)))
    return report(rc, "delete");
  return 0;
}

// Splits a script line into words; "..." keeps blanks inside a word.
bool split_line(const std::string& line, std::vector<std::string>* out) {
  size_t i = 0;
  while (i < line.size()) {
    if (isspace((unsigned char)line[i])) {
      i++;
      continue;
    }
    if (line[i] == '#') break;
    std::string w;
    bool quoted = false;
    while (i < line.size() && (quoted || !isspace((unsigned char)line[i]))) {
      if (line[i] == '"')
        quoted = !quoted;
      else
        w += line[i];
      i++;
    }
    if (quoted) return false;
    out->push_back(w);
  }
  return true;
}

int cmd_run(tvdb_session* s, const tvdb_args& a) {
  std::string text;
  if (a.pos[2] == "-") {
    std::stringstream ss;
    ss << std::cin.rdbuf();
    text = ss.str();
  } else if (!read_file(a.pos[2], &text)) {
    return fprintf(stderr, "tvdb: cannot read %s\n", a.pos[2].c_str()), 2;
  }
  std::istringstream in(text);
  std::string line;
  int worst = 0, n = 0;
  while (std::getline(in, line)) {
    n++;
    std::vector<std::string> w;
    if (!split_line(line, &w)) {
      fprintf(stderr, "tvdb: line %d: unbalanced quote\n", n);
      worst = std::max(worst, 2);
      continue;
    }
    if (w.empty()) continue;
    const tvdb_cmd* cmd = nullptr;
    for (const tvdb_cmd& c : commands)
      if (w[0] == c.name && (c.flags & TVDB_IN_RUN)) cmd = &c;
    if (!cmd) {
      fprintf(stderr, "tvdb: line %d: unknown command '%s'\n", n, w[0].c_str());
      worst = std::max(worst, 2);
      continue;
    }
    tvdb_args sub;
    sub.pos = {a.pos[0], a.pos[1]};
    bool ok = true;
    for (size_t i = 1; i < w.size(); i++) {
      std::string v = w[i];
      size_t pct = v.find('%');
      if (pct != std::string::npos) {
        std::string ref = v.substr(pct + 1);
        long long k = 0;
        size_t idx =
            ref == "last" ? s->inserted.size() : (parse_int(ref, &k) && k > 0 ? (size_t)k : 0);
        if (idx == 0 || idx > s->inserted.size()) {
          fprintf(stderr, "tvdb: line %d: no insert %s\n", n, v.c_str());
          ok = false;
          break;
        }
        v = v.substr(0, pct) + tvdb_addr_str(s->inserted[idx - 1]);
      }
      sub.pos.push_back(v);
    }
    if (ok && ((int)sub.pos.size() < cmd->min_args ||
               (cmd->max_args >= 0 && (int)sub.pos.size() > cmd->max_args))) {
      fprintf(stderr, "tvdb: line %d: usage: %s\n", n, cmd->usage);
      ok = false;
    }
    int rc = ok ? cmd->run(s, sub) : 2;
    fflush(stdout);
    worst = std::max(worst, rc);
  }
  return worst;
}

}  // namespace

std::string tvdb_addr_str(dbk_addr_t a) {
  char buf[48];
  snprintf(buf, sizeof buf, "%u:%" PRIu64, DBK_ADDR_FILE(a), (uint64_t)DBK_ADDR_SLOT(a));
  return buf;
}

bool tvdb_open(const std::string& dict, const std::string& dir_in, tvdb_session* s) {
  std::string base = dict.substr(dict.rfind('/') + 1);
  if (base.size() < 5 || base.substr(base.size() - 4) != ".dbd") {
    fprintf(stderr, "tvdb: %s: a dictionary is named NAME.dbd\n", dict.c_str());
    return false;
  }
  s->name = base.substr(0, base.size() - 4);
  s->dir = dir_in.back() == '/' ? dir_in : dir_in + "/";
  std::string mine, theirs;
  if (!read_file(dict, &mine)) {
    fprintf(stderr, "tvdb: cannot read %s\n", dict.c_str());
    return false;
  }
  if (!read_file(s->dir + base, &theirs)) {
    fprintf(stderr, "tvdb: %s holds no %s (run tvdb init)\n", s->dir.c_str(), base.c_str());
    return false;
  }
  if (mine != theirs) {
    fprintf(stderr, "tvdb: %s differs from %s%s\n", dict.c_str(), s->dir.c_str(), base.c_str());
    return false;
  }
  int rc;
  if ((rc = dbk_task_open(&s->task)) || (rc = dbk_set_db_dir(s->dir.c_str(), s->task)) ||
      (rc = dbk_open(s->name.c_str(), "c", s->task)) ||
      (rc = dbk_inspect_dict(&s->dict, s->task, 0))) {
    fprintf(stderr, "tvdb: cannot open %s in %s: status %d\n", s->name.c_str(), s->dir.c_str(), rc);
    return false;
  }
  return true;
}

void tvdb_close(tvdb_session* s) {
  if (!s->task) return;
  int rc = dbk_close(s->task);
  if (rc) fprintf(stderr, "tvdb: closing failed: status %d\n", rc);
  dbk_task_close(&s->task);
}

int main(int argc, char** argv) {
  tvdb_args a;
  tvdb_options o;
  // The command ends the options: its own arguments may begin with "-".
  clp_parse_t how{CLP_PARSE_NO_DASHDASH | CLP_PARSE_LONE_DASH_OPTION | CLP_PARSE_STOP_AT_OPERAND,
                  -1, CLP_PARSED, 0, -1};
  clp_list_t words{};
  int bad = clp_parse_options_ex(argc - 1, argv + 1, o.rows, &words, &how, nullptr, 0);
  std::vector<std::string> rest(words.items, words.items + words.count);
  clp_list_free(&words);
  if (bad) return usage(stderr, 2);
  if (o.help) return usage(stdout, 0);
  if (o.schema) a.schema = o.schema;
  if (rest.empty()) return usage(stderr, 2);
  const tvdb_cmd* cmd = nullptr;
  for (const tvdb_cmd& c : commands)
    if (c.name == rest[0]) cmd = &c;
  if (!cmd) return usage(stderr, 2);
  a.pos.assign(rest.begin() + 1, rest.end());
  if ((int)a.pos.size() < cmd->min_args ||
      (cmd->max_args >= 0 && (int)a.pos.size() > cmd->max_args)) {
    fprintf(stderr, "usage: tvdb [-s SCHEMA] %s\n", cmd->usage);
    return 2;
  }
  for (const std::string& p : a.pos)
    if (p.empty()) return fprintf(stderr, "tvdb: empty argument\n"), 2;
  tvdb_session s;
  if (!a.schema.empty()) {
    std::string text, err;
    if (!read_file(a.schema, &text))
      return fprintf(stderr, "tvdb: cannot read %s\n", a.schema.c_str()), 2;
    if (!ddl_compile(text, &s.schema, &err))
      return fprintf(stderr, "tvdb: %s: %s\n", a.schema.c_str(), err.c_str()), 2;
    s.has_schema = true;
    // Names are only right for the dictionary the schema compiles to.
    std::string dict;
    std::vector<uint8_t> mine = ddl_emit(s.schema);
    if (!a.pos.empty() && read_file(a.pos[0], &dict) &&
        dict != std::string(mine.begin(), mine.end()))
      return fprintf(stderr, "tvdb: %s does not compile to %s\n", a.schema.c_str(),
                     a.pos[0].c_str()),
             2;
  }
  if ((cmd->flags & TVDB_OPEN_DB) && !tvdb_open(a.pos[0], a.pos[1], &s)) return 1;
  int rc = cmd->run(&s, a);
  tvdb_close(&s);
  return rc;
}
