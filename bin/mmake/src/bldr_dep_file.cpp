// bldr_dep_file.cpp - the discovered dependency files of .JAVAC builds: the
// pathname rules, the javac_dep records, the reader and writer of the
// ".dep" format (drawn in mmake/bldr_javac.h), and the process-wide cache
// of parsed files with the object identifiers that tell whether a cached
// file is still what is on disk.
//
// The cache keeps its entries in insertion order; a replaced entry is
// doomed and kept until finalisation so that entries handed out by the
// iteration stay valid.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bldr_int.h"
#include "ks/wild.h"
#include "mmake/bld.h"
#include "mmake/bldr_cr_cache.h"
#include "mmake/bldr_javac.h"
#include "mmake/bldr_utl.h"
#include "view/view_bld.h"

namespace {

const char kProg[] = "bld/bldr_utl";
constexpr size_t kPathMax = 1024;
// A line with its line end fits 3067 characters when read; a written line
// fits 3069 bytes with its terminating NUL.
constexpr size_t kReadLine = 3068;
constexpr size_t kWriteLine = 3069;

#define UTL_CAT (_bldr_utl_mmake_msg_table_adr())

enum {
  MSG_MALFORMED = 47,
  MSG_SKIP_LINE = 48,
  MSG_MISSING_CLAUSE = 49,
  MSG_BAD_CLAUSE = 50,
  MSG_CLAUSE_PLACE = 51,
  MSG_TABLES = 52,
  MSG_UNKNOWN_CLAUSE = 53,
  MSG_UNEXPECTED_NAME = 54,
  MSG_GENERATING = 55,
  MSG_READ = 56,
  MSG_WROTE = 57,
  MSG_DEP_MISSING = 58,
  MSG_JAVA_MISSING = 59,
  MSG_NO_JAVA = 60,
  MSG_VERSION = 76,
  MSG_SKIP_FILE = 82,
  MSG_NOT_COMPATIBLE = 83,
  MSG_JAVA_UNKNOWN = 84,
};

// The clause keywords by kind number; the reader checks the numbering once.
enum clause_kind { CL_NONESUCH, CL_NAME, CL_PATH, CL_CONSERVATIVE, CL_PRECOTARGET, CL_INNER };
struct clause_row {
  int kind;
  const char* keyword;
};
const clause_row kClauses[] = {{CL_NONESUCH, "nonesuch"},
                               {CL_NAME, "name="},
                               {CL_PATH, "path="},
                               {CL_CONSERVATIVE, "conservative="},
                               {CL_PRECOTARGET, "precotarget="},
                               {CL_INNER, "inner="}};

struct cache_entry_deleter {
  void operator()(javac_dep_cache_entry_t* e) const;
};
using entry_ptr = std::unique_ptr<javac_dep_cache_entry_t, cache_entry_deleter>;

// The cache: entries in insertion order, a key index, and the doomers.
struct dep_cache {
  std::vector<entry_ptr> entries;
  std::unordered_map<std::string, size_t> index;
  std::vector<entry_ptr> doomers;
};
dep_cache* javac_dep_cache = nullptr;

bool trace(int level) {
  return mf_trace_gate(kProg, level) != 0;
}

bool oid_is_null(const view_oid_t& o) {
  for (unsigned char b : o.bytes)
    if (b) return false;
  return true;
}

bool oid_eq(const view_oid_t& a, const view_oid_t& b) {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

char* dup(const char* s) {
  return s ? stg_strdup(s) : nullptr;
}

void free_entry(javac_dep_cache_entry_t* e) {
  PFM_ASSERT(e != nullptr && "cache_entry_p != NULL");
  stg_free(e->dep_file_pn);
  stg_free(e->my_class_tgt_name);
  stg_free(e->java_file_pn);
  bldr_utl_require_destroy_javac_dep_list(&e->dep_list);
  stg_free(e);
}

void cache_entry_deleter::operator()(javac_dep_cache_entry_t* e) const {
  if (e) free_entry(e);
}

void require_cache() {
  PFM_ASSERT(javac_dep_cache != nullptr && "javac_dep_cache != HASH_HT_NULL");
}

javac_dep_cache_entry_t* cached(const char* dep_file_pn) {
  auto it = javac_dep_cache->index.find(dep_file_pn);
  return it == javac_dep_cache->index.end() ? nullptr : javac_dep_cache->entries[it->second].get();
}

// The current object identifier of pn from the view's object table: 0
// and the OID (null for a file that is no object of a view), 1002 when
// nothing is there, or another status.
int current_oid(const char* pn, view_oid_t* oid) {
  *oid = view_oid_t{};
  tbs_oid_t o{}, elem{};
  uint32_t mtype = 0;
  char abs[kPathMax];
  if (bldr_utl_cwd_accessible_abs_pn(pn, sizeof abs, abs) != 0) return MF_ST_ERROR;
  int st = view_get_oids(abs, 0, &o, &elem, &mtype);
  if (st == 1052) return MF_ST_NOT_FOUND;
  if (st == 1003) {
    struct stat sb;
    return stat(abs, &sb) == 0 ? 0 : MF_ST_NOT_FOUND;
  }
  if (st != 0) return st;
  std::memcpy(oid->bytes, &o, sizeof oid->bytes);
  return 0;
}

}  // namespace

extern "C" int bldr_utl_javac_current_oid(const char* pn, view_oid_t* oid) {
  return current_oid(pn, oid);
}

namespace {

// Caching what a read found or a write wrote.
int cache_file(const char* dep_file_pn, const view_oid_t* java_file_oid_p, int conservative,
               const char* my_class_tgt_name, list_handle_t dep_list, const char* java_file_pn) {
  require_cache();
  PFM_ASSERT(my_class_tgt_name && *my_class_tgt_name && "! STRUTL_IS_NULL (my_class_tgt_name)");
  PFM_ASSERT(java_file_oid_p != nullptr && "java_file_oid_p != NULL");
  auto* e = static_cast<javac_dep_cache_entry_t*>(stg_calloc(1, sizeof(javac_dep_cache_entry_t)));
  if (!e) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
    return MF_ST_ERROR;
  }
  entry_ptr fresh(e);
  int st = current_oid(dep_file_pn, &e->dep_file_oid);
  if (st == MF_ST_NOT_FOUND) {
    MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_DEP_MISSING, dep_file_pn);
    return MF_ST_ERROR;
  }
  if (st != 0) return st;
  if (!oid_is_null(*java_file_oid_p)) {
    e->java_file_oid = *java_file_oid_p;
  } else if (java_file_pn && *java_file_pn) {
    st = current_oid(java_file_pn, &e->java_file_oid);
    if (st == MF_ST_NOT_FOUND) {
      MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_JAVA_MISSING, java_file_pn);
      return MF_ST_ERROR;
    }
    if (st != 0) return st;
  }
  e->is_conservative = conservative;
  e->dep_list = bldr_utl_clone_javac_dep_list(dep_list);
  e->my_class_tgt_name = dup(my_class_tgt_name);
  e->dep_file_pn = dup(dep_file_pn);
  e->java_file_pn = java_file_pn && *java_file_pn ? dup(java_file_pn) : nullptr;
  if (!e->dep_list || !e->my_class_tgt_name || !e->dep_file_pn ||
      (java_file_pn && *java_file_pn && !e->java_file_pn)) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
    return MF_ST_ERROR;
  }
  auto it = javac_dep_cache->index.find(dep_file_pn);
  if (it != javac_dep_cache->index.end()) {
    entry_ptr& slot = javac_dep_cache->entries[it->second];
    slot->doomed = 1;
    javac_dep_cache->doomers.push_back(std::move(slot));
    slot = std::move(fresh);
  } else {
    javac_dep_cache->index.emplace(dep_file_pn, javac_dep_cache->entries.size());
    javac_dep_cache->entries.push_back(std::move(fresh));
  }
  return 0;
}

bool blank(char c) {
  return c == ' ' || c == '\t';
}

const char* skip_blanks(const char* p) {
  while (blank(*p)) ++p;
  return p;
}

// A statement keyword at p: it must be followed by a blank, a tab, "/" or
// the line end.
bool keyword_at(const char* p, const char* kw, const char** after) {
  size_t n = std::strlen(kw);
  if (std::strncmp(p, kw, n) != 0) return false;
  char c = p[n];
  if (c && !blank(c) && c != '/' && c != '\n' && c != '\r') return false;
  *after = p + n;
  return true;
}

// One statement's clauses.
struct clause {
  int kind = CL_NONESUCH;
  std::string value;
};

// Parses the clauses of a statement up to its "/>".  False after the
// errors of an unknown clause, a value without its terminator or a missing
// end.
bool parse_clauses(const char* p, const char* stmt, const char* file, int line,
                   std::vector<clause>* out) {
  for (;;) {
    p = skip_blanks(p);
    if (p[0] == '/' && p[1] == '>') return true;
    if (!*p || *p == '\n' || *p == '\r') return false;
    int kind = CL_NONESUCH;
    for (const clause_row& r : kClauses) {
      if (r.kind == CL_NONESUCH) continue;
      size_t n = std::strlen(r.keyword);
      if (std::strncmp(p, r.keyword, n) == 0) {
        kind = r.kind;
        p += n;
        break;
      }
    }
    if (kind == CL_NONESUCH) {
      MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_UNKNOWN_CLAUSE, stmt, file, line);
      return false;
    }
    p = skip_blanks(p);
    clause c;
    c.kind = kind;
    if (*p == '"') {
      const char* end = std::strchr(p + 1, '"');
      if (!end) {
        MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_BAD_CLAUSE, stmt, kClauses[kind].keyword, file,
               line);
        MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_UNKNOWN_CLAUSE, stmt, file, line);
        return false;
      }
      c.value.assign(p + 1, end);
      p = end + 1;
    } else {
      const char* end = p;
      while (*end && !blank(*end) && *end != '\n' && *end != '\r') ++end;
      if (!blank(*end)) {
        MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_BAD_CLAUSE, stmt, kClauses[kind].keyword, file,
               line);
        MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_UNKNOWN_CLAUSE, stmt, file, line);
        return false;
      }
      c.value.assign(p, end);
      p = end + 1;
    }
    out->push_back(std::move(c));
  }
}

// "true" 1, "false" 0, else -1.
int flag_value(const std::string& v) {
  if (v == "true") return 1;
  if (v == "false") return 0;
  return -1;
}

bool check_clause_table() {
  for (size_t i = 0; i < sizeof kClauses / sizeof kClauses[0]; ++i)
    if (kClauses[i].kind != static_cast<int>(i)) {
      MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_TABLES);
      return false;
    }
  return true;
}

// A value is written as it is; one holding a blank or a tab would split
// into two clauses when read, so it goes in double quotes, which the
// reader takes off again.
std::string clause_value(const char* v) {
  std::string s = v ? v : "";
  if (s.find_first_of(" \t") != std::string::npos && s.find('"') == std::string::npos)
    return "\"" + s + "\"";
  return s;
}

// The source's identifier as the record of the dependency file names it,
// when the file is a derived object whose record the directory's record
// cache holds; null otherwise (the source's current identifier counts).
view_oid_t recorded_java_oid(const char* dep_file_pn) {
  view_oid_t none{};
  tbs_oid_t oid{}, elem{};
  uint32_t mtype = 0;
  char abs[kPathMax];
  if (bldr_utl_cwd_accessible_abs_pn(dep_file_pn, sizeof abs, abs) != 0 ||
      view_get_oids(abs, 0, &oid, &elem, &mtype) != 0 ||
      !(mtype == 6 || mtype == 9 || mtype == 22 || mtype == 26))
    return none;
  tbs_cr_t cr{};
  if (bldr_cr_cache_fetch_own_or_dir(&oid, &cr) != 1) return none;
  for (uint32_t i = 0; i < cr.n_mfs; ++i) {
    const tbs_cr_mfs_obj_t& o = cr.mfs_objs[i];
    if (o.flags & TBS_CR_OBJ_BUILT_DO) continue;
    if (!o.name || !bldr_utl_is_dot_java_pn(o.name)) break;
    view_oid_t j{};
    std::memcpy(j.bytes, o.oid.bytes, sizeof j.bytes);
    return j;
  }
  MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_NO_JAVA, dep_file_pn);
  return none;
}

struct file_closer {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

extern "C" {

int bldr_utl_is_inner_class_pn(const char* pn) {
  if (!bldr_utl_is_dot_class_pn(pn)) return 0;
  const char* leaf = std::strrchr(pn, '/');
  leaf = leaf ? leaf + 1 : pn;
  return std::strchr(leaf, '$') != nullptr ? 1 : 0;
}

int bldr_utl_is_dot_java_pn(const char* pn) {
  return pn && fileutl_patt_match("%.java", pn) ? 1 : 0;
}

const char* bldr_utl_javac_dep_file_pn(const char* class_pn) {
  static char buf[kPathMax];
  if (!class_pn || !*class_pn) return nullptr;
  std::string pn = class_pn;
  if (bldr_utl_is_inner_class_pn(class_pn)) {
    size_t slash = pn.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : pn.substr(0, slash);
    std::string leaf = slash == std::string::npos ? pn : pn.substr(slash + 1);
    size_t dollar = leaf.find('$'), dot = leaf.find_last_of('.');
    if (dollar != std::string::npos && dot != std::string::npos && dollar < dot)
      leaf.erase(dollar, dot - dollar);
    pn = (slash == 0 ? std::string() : dir) + "/" + leaf;
  }
  pn += ".dep";
  int st = bldr_utl_cwd_accessible_abs_pn(pn.c_str(), sizeof buf, buf);
  if (st != 0) {
    if (st == MF_ST_TOO_BIG) MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
    return nullptr;
  }
  return buf;
}

// Snapshot views hold their files at plain pathnames: the view-independent
// name of a file is the file's own absolute pathname.
const char* bldr_utl_javac_dep_file_target_pn(const char* dep_file_pn) {
  PFM_ASSERT(dep_file_pn != nullptr && "dep_file_pn != NULL");
  static char buf[kPathMax];
  if (std::strlen(dep_file_pn) >= sizeof buf) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
    return nullptr;
  }
  std::strcpy(buf, dep_file_pn);
  return buf;
}

const char* bldr_utl_javac_dep_file_class_pn(const char* dep_file_pn) {
  static char buf[kPathMax];
  if (!dep_file_pn) return nullptr;
  size_t n = std::strlen(dep_file_pn);
  if (n >= sizeof buf) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
    return nullptr;
  }
  // Only the trailing ".dep" is cut: a directory named "x.deps" stays whole.
  if (n < 4 || std::strcmp(dep_file_pn + n - 4, ".dep") != 0) {
    MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_UNEXPECTED_NAME, dep_file_pn);
    return nullptr;
  }
  std::memcpy(buf, dep_file_pn, n - 4);
  buf[n - 4] = '\0';
  return buf;
}

javac_dep_t* bldr_utl_new_javac_dep(const char* class_tgt_name, const char* class_abs_pn,
                                    int conservative, int inner) {
  PFM_ASSERT(class_tgt_name && *class_tgt_name && "! STRUTL_IS_NULL (class_tgt_name)");
  PFM_ASSERT(class_abs_pn && *class_abs_pn && "! STRUTL_IS_NULL (class_abs_pn)");
  auto* d = static_cast<javac_dep_t*>(stg_calloc(1, sizeof(javac_dep_t)));
  if (!d) return nullptr;
  d->name = dup(class_tgt_name);
  d->path = dup(class_abs_pn);
  if (!d->name || !d->path) {
    bldr_utl_destroy_javac_dep(&d);
    return nullptr;
  }
  d->conservative = conservative;
  d->inner = inner;
  return d;
}

javac_dep_t* bldr_utl_clone_javac_dep(const javac_dep_t* dep) {
  if (!dep) return nullptr;
  auto* d = static_cast<javac_dep_t*>(stg_calloc(1, sizeof(javac_dep_t)));
  if (!d) return nullptr;
  *d = *dep;
  d->name = dup(dep->name);
  d->path = dup(dep->path);
  if ((dep->name && !d->name) || (dep->path && !d->path)) {
    bldr_utl_destroy_javac_dep(&d);
    return nullptr;
  }
  return d;
}

list_handle_t bldr_utl_clone_javac_dep_list(list_handle_t list) {
  list_handle_t out = list_create(nullptr, 0);
  if (!out) return nullptr;
  for (size_t i = 0; i < list_count(list); ++i) {
    javac_dep_t* d = bldr_utl_clone_javac_dep(static_cast<javac_dep_t*>(list_nth(list, i)));
    if (!d || list_append(out, d) != 0) {
      bldr_utl_destroy_javac_dep(&d);
      bldr_utl_require_destroy_javac_dep_list(&out);
      return nullptr;
    }
  }
  return out;
}

void bldr_utl_destroy_javac_dep(javac_dep_t** dep_p) {
  if (!dep_p || !*dep_p) return;
  stg_free((*dep_p)->name);
  stg_free((*dep_p)->path);
  stg_free(*dep_p);
  *dep_p = nullptr;
}

void bldr_utl_require_destroy_javac_dep_list(list_handle_t* javac_dep_list_p) {
  PFM_ASSERT(javac_dep_list_p != nullptr && "javac_dep_list_p != NULL");
  if (!*javac_dep_list_p) return;
  for (size_t i = 0; i < list_count(*javac_dep_list_p); ++i) {
    auto* d = static_cast<javac_dep_t*>(list_nth(*javac_dep_list_p, i));
    bldr_utl_destroy_javac_dep(&d);
  }
  list_destroy(javac_dep_list_p);
}

int bldr_utl_read_javac_dep_file(const char* dep_file_pn, list_handle_t* dep_list_p,
                                 const char** java_file_pn) {
  PFM_ASSERT(dep_file_pn != nullptr && "dep_file_pn != NULL");
  PFM_ASSERT(dep_list_p != nullptr && "dep_list_p != NULL");
  PFM_ASSERT(java_file_pn != nullptr && "java_file_pn != NULL");
  static char java_buf[kPathMax];
  *java_file_pn = nullptr;
  if (!check_clause_table()) return MF_ST_ERROR;
  if (!*dep_list_p && !(*dep_list_p = list_create(nullptr, 0))) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
    return MF_ST_ERROR;
  }
  int fd = open(dep_file_pn, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? MF_ST_NOT_FOUND : MF_ST_ERROR;
  std::unique_ptr<FILE, file_closer> f(fdopen(fd, "r"));
  if (!f) {
    close(fd);
    return MF_ST_ERROR;
  }
  int version = -1;
  std::string class_tgt, java;
  int dflt_conservative = 1, file_conservative = 0;
  std::vector<char> line(kReadLine + 1);
  int line_no = 0;
  while (std::fgets(line.data(), static_cast<int>(line.size()), f.get())) {
    ++line_no;
    size_t len = std::strlen(line.data());
    if (len == 0 || line[len - 1] != '\n') {
      // A line longer than the format allows, or a last line without its end.
      if (std::feof(f.get())) break;
      MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
      return MF_ST_ERROR;
    }
    line[len - 1] = '\0';
    if (len >= 2 && line[len - 2] == '\r') line[len - 2] = '\0';
    const char* p = skip_blanks(line.data());
    if (*p != '<') {
      MF_MSG(IMSG_WARNING, kProg, UTL_CAT, MSG_MALFORMED, dep_file_pn, line_no, line.data());
      MF_MSG(IMSG_NOTE, kProg, UTL_CAT, MSG_SKIP_FILE);
      return MF_ST_ERROR;
    }
    if (std::strncmp(p, "<!--", 4) == 0) continue;
    const char* rest = nullptr;
    bool ok = false;
    if (keyword_at(p, "<version", &rest)) {
      const char* q = skip_blanks(rest);
      bool good = false;
      long v = 0;
      if (std::strncmp(q, "value=", 6) == 0) {
        q = skip_blanks(q + 6);
        if (*q >= '0' && *q <= '9') {
          char* end = nullptr;
          errno = 0;
          v = std::strtol(q, &end, 10);
          good = errno == 0 && v >= 0 && v <= 0x7fffffff;
        }
      }
      if (good) {
        if (v > 1) {
          if (trace(2))
            MF_MSG(IMSG_TRACE, kProg, UTL_CAT, MSG_VERSION, static_cast<int>(v), dep_file_pn);
          return MF_ST_ERROR;
        }
        if (version < 0) version = static_cast<int>(v);
        continue;
      }
      MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_BAD_CLAUSE, "version", "value=", dep_file_pn, line_no);
    } else if (keyword_at(p, "<mytarget", &rest)) {
      std::vector<clause> cs;
      ok = parse_clauses(rest, "mytarget", dep_file_pn, line_no, &cs);
      int cons = 0;
      std::string name;
      for (const clause& c : cs) {
        if (!ok) break;
        if (c.kind == CL_NAME) {
          if (c.value.size() >= kPathMax) {
            MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
            ok = false;
          }
          name = c.value;
        } else if (c.kind == CL_CONSERVATIVE) {
          cons = flag_value(c.value);
          if (cons < 0) {
            MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_BAD_CLAUSE, "mytarget",
                   "conservative=", dep_file_pn, line_no);
            ok = false;
          }
        } else {
          MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_UNKNOWN_CLAUSE, "mytarget", dep_file_pn, line_no);
        }
      }
      if (ok) {
        if (!name.empty()) class_tgt = name;
        file_conservative = cons;
        dflt_conservative = cons;
      }
    } else if (keyword_at(p, "<mysource", &rest)) {
      std::vector<clause> cs;
      ok = parse_clauses(rest, "mysource", dep_file_pn, line_no, &cs);
      for (const clause& c : cs) {
        if (!ok) break;
        if (c.kind == CL_PATH) {
          if (c.value.size() >= kPathMax) {
            MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
            ok = false;
          } else {
            java = c.value;
          }
        } else {
          MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_UNKNOWN_CLAUSE, "mysource", dep_file_pn, line_no);
        }
      }
    } else {
      bool is_target = keyword_at(p, "<target", &rest);
      bool is_cotarget = !is_target && keyword_at(p, "<cotarget", &rest);
      if (is_target || is_cotarget) {
        const char* stmt = is_target ? "target" : "cotarget";
        std::vector<clause> cs;
        ok = parse_clauses(rest, stmt, dep_file_pn, line_no, &cs);
        javac_dep_t d{};
        d.cotarget = is_cotarget;
        d.conservative = dflt_conservative;
        std::string name, path;
        bool have_name = false, have_path = false;
        for (const clause& c : cs) {
          if (!ok) break;
          switch (c.kind) {
            case CL_NAME:
              name = c.value;
              have_name = true;
              break;
            case CL_PATH:
              path = c.value;
              have_path = true;
              break;
            case CL_CONSERVATIVE:
            case CL_PRECOTARGET:
            case CL_INNER: {
              bool here = (c.kind == CL_INNER) == is_cotarget;
              if (!here) {
                MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_CLAUSE_PLACE, kClauses[c.kind].keyword,
                       c.kind == CL_INNER ? "cotarget" : "target", dep_file_pn, line_no);
                ok = false;
                break;
              }
              int v = flag_value(c.value);
              if (v < 0) {
                MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_BAD_CLAUSE, stmt, kClauses[c.kind].keyword,
                       dep_file_pn, line_no);
                ok = false;
                break;
              }
              if (c.kind == CL_CONSERVATIVE) d.conservative = v;
              if (c.kind == CL_PRECOTARGET) d.precotarget = v;
              if (c.kind == CL_INNER) d.inner = v;
              break;
            }
            default:
              break;
          }
        }
        if (ok && (!have_name || name.empty())) {
          MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_MISSING_CLAUSE, stmt, "name=", dep_file_pn,
                 line_no);
          ok = false;
        }
        if (ok) {
          auto* rec = static_cast<javac_dep_t*>(stg_calloc(1, sizeof(javac_dep_t)));
          if (rec) {
            *rec = d;
            rec->name = dup(name.c_str());
            rec->path = have_path ? dup(path.c_str()) : nullptr;
          }
          if (!rec || !rec->name || (have_path && !rec->path) ||
              list_append(*dep_list_p, rec) != 0) {
            bldr_utl_destroy_javac_dep(&rec);
            MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
            return MF_ST_ERROR;
          }
        }
      }
    }
    if (!ok) {
      MF_MSG(IMSG_WARNING, kProg, UTL_CAT, MSG_MALFORMED, dep_file_pn, line_no, line.data());
      MF_MSG(IMSG_NOTE, kProg, UTL_CAT, MSG_SKIP_LINE);
    }
  }
  if (std::ferror(f.get())) return MF_ST_ERROR;
  f.reset();
  if (version < 0 || class_tgt.empty() || java.empty()) {
    MF_MSG(IMSG_TRACE, kProg, UTL_CAT, MSG_NOT_COMPATIBLE, dep_file_pn);
    return MF_ST_ERROR;
  }
  if (trace(2)) MF_MSG(IMSG_TRACE, kProg, UTL_CAT, MSG_READ, dep_file_pn);
  std::snprintf(java_buf, sizeof java_buf, "%s", java.c_str());
  *java_file_pn = java_buf;
  if (!javac_dep_cache) return 0;
  view_oid_t java_oid = recorded_java_oid(dep_file_pn);
  if (bldr_utl_javac_dep_cache_is_current(dep_file_pn, file_conservative, *dep_list_p, java_buf))
    return 0;
  return cache_file(dep_file_pn, &java_oid, file_conservative, class_tgt.c_str(), *dep_list_p,
                    java_buf);
}

int bldr_utl_write_javac_dep_file(const char* dep_file_pn, int conservative,
                                  const char* my_class_tgt_name, list_handle_t dep_list,
                                  const char* java_file_pn) {
  PFM_ASSERT(dep_file_pn != nullptr && "dep_file_pn != NULL");
  PFM_ASSERT(my_class_tgt_name != nullptr && "my_class_tgt_name != NULL");
  const char* leaf = std::strrchr(dep_file_pn, '/');
  leaf = leaf ? leaf + 1 : dep_file_pn;
  if (!java_file_pn || !*java_file_pn) {
    MF_MSG(IMSG_WARNING, kProg, UTL_CAT, MSG_JAVA_UNKNOWN, dep_file_pn);
    java_file_pn = nullptr;
  }
  std::vector<std::string> lines;
  char buf[kWriteLine];
  bool too_long = false;
  auto add = [&](int n) {
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) too_long = true;
    lines.emplace_back(buf);
  };
  add(std::snprintf(buf, sizeof buf, "%s %s generated by tolvmake, DO NOT EDIT. %s\n", "<!--", leaf,
                    "-->"));
  add(std::snprintf(buf, sizeof buf, "%s %s%d %s\n", "<version", "value=", 1, "/>"));
  add(std::snprintf(buf, sizeof buf, "%s (A build of this target has%sbeen directly audited.) %s\n",
                    "<!--", conservative ? " not " : " ", "-->"));
  add(std::snprintf(buf, sizeof buf, "%s %s%s %s%s %s\n", "<mytarget",
                    "name=", clause_value(my_class_tgt_name).c_str(),
                    "conservative=", conservative ? "true" : "false", "/>"));
  add(std::snprintf(buf, sizeof buf, "%s %s%s %s\n", "<mysource", "path=",
                    java_file_pn ? clause_value(java_file_pn).c_str() : "??unknown??", "/>"));
  add(std::snprintf(buf, sizeof buf, "%s Target %s depends upon the following classes: %s\n",
                    "<!--", my_class_tgt_name, "-->"));
  for (size_t i = 0; i < list_count(dep_list); ++i) {
    auto* d = static_cast<const javac_dep_t*>(list_nth(dep_list, i));
    std::string l;
    l.reserve(256);
    l += "<";
    l += d->cotarget ? "cotarget" : "target";
    l += " name=";
    l += clause_value(d->name);
    // A record read without a path is written without one, so that the
    // file reads back as it was.
    if (d->path) {
      l += " path=";
      l += clause_value(d->path);
    }
    l += " ";
    if (d->cotarget) {
      l += "inner=";
      l += d->inner ? "true" : "false";
      l += " ";
    } else if (!d->conservative) {
      l += "precotarget=";
      l += d->precotarget ? "true" : "false";
      l += " ";
    }
    l += "/>\n";
    if (l.size() >= kWriteLine) too_long = true;
    lines.push_back(std::move(l));
  }
  if (too_long) {
    MF_MSG(IMSG_ERROR, kProg, UTL_CAT, MSG_GENERATING, dep_file_pn);
    return MF_ST_ERROR;
  }
  // Written beside the file and renamed over it, so that a kill never
  // leaves a torn file for the next build to read.
  // The temporary name is made afresh: whatever stands there (a file left
  // by a killed make, a planted link) is never written through.
  std::string tmp = std::string(dep_file_pn) + ".tmp" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0 && errno == EEXIST && unlink(tmp.c_str()) == 0)
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return MF_ST_ERROR;
  bool failed = false;
  for (const std::string& l : lines) {
    const char* p = l.data();
    size_t left = l.size();
    while (left > 0) {
      ssize_t w = write(fd, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failed = true;
        break;
      }
      p += w;
      left -= static_cast<size_t>(w);
    }
    if (failed) break;
  }
  if (close(fd) != 0) failed = true;
  if (failed || rename(tmp.c_str(), dep_file_pn) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    errno = e;
    return MF_ST_ERROR;
  }
  if (trace(2)) MF_MSG(IMSG_TRACE, kProg, UTL_CAT, MSG_WROTE, dep_file_pn);
  if (mf_stat_cache_t* sc = bldr_utl_javac_dep_stat_cache()) mf_stat_inval_obj(sc, dep_file_pn);
  if (!javac_dep_cache) return 0;
  view_oid_t none{};
  return cache_file(dep_file_pn, &none, conservative, my_class_tgt_name, dep_list, java_file_pn);
}

int bldr_utl_init_javac_dep_files(void) {
  PFM_ASSERT(javac_dep_cache == nullptr && "javac_dep_cache == HASH_HT_NULL");
  javac_dep_cache = new (std::nothrow) dep_cache;
  if (!javac_dep_cache) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_HASH);
    return MF_ST_ERROR;
  }
  javac_dep_cache->index.reserve(512);
  return 0;
}

int bldr_utl_finalize_javac_dep_files(void) {
  delete javac_dep_cache;
  javac_dep_cache = nullptr;
  return 0;
}

int bldr_utl_javac_dep_cache_exists(void) {
  return javac_dep_cache != nullptr;
}

int bldr_utl_javac_dep_cache_is_current(const char* dep_file_pn, int conservative,
                                        list_handle_t dep_list, const char* java_file_pn) {
  require_cache();
  javac_dep_cache_entry_t* e = cached(dep_file_pn);
  if (!e || e->is_conservative != conservative) return 0;
  view_oid_t now{};
  if (current_oid(dep_file_pn, &now) != 0 || !oid_eq(now, e->dep_file_oid)) return 0;
  if (java_file_pn && *java_file_pn) {
    if (current_oid(java_file_pn, &now) != 0 || !oid_eq(now, e->java_file_oid)) return 0;
  }
  if (list_count(dep_list) != list_count(e->dep_list)) return 0;
  // For each path the first and the last later cached record: a path may
  // stand as a target and as a cotarget.
  struct pair {
    const javac_dep_t* first = nullptr;
    const javac_dep_t* last = nullptr;
  };
  std::unordered_map<std::string, pair> by_path;
  by_path.reserve(64);
  for (size_t i = 0; i < list_count(e->dep_list); ++i) {
    auto* d = static_cast<const javac_dep_t*>(list_nth(e->dep_list, i));
    pair& p = by_path[d->path ? d->path : ""];
    if (!p.first)
      p.first = d;
    else
      p.last = d;
  }
  auto same = [](const javac_dep_t* a, const javac_dep_t* b) {
    auto eq = [](const char* x, const char* y) {
      return (!x && !y) || (x && y && std::strcmp(x, y) == 0);
    };
    return b && a->conservative == b->conservative && a->cotarget == b->cotarget &&
           a->inner == b->inner && eq(a->name, b->name) && eq(a->path, b->path);
  };
  for (size_t i = 0; i < list_count(dep_list); ++i) {
    auto* d = static_cast<const javac_dep_t*>(list_nth(dep_list, i));
    auto it = by_path.find(d->path ? d->path : "");
    if (it == by_path.end()) return 0;
    if (!same(d, it->second.first) && !same(d, it->second.last)) return 0;
  }
  return 1;
}

int bldr_utl_javac_dep_cache_has_dep_file(const char* dep_file_pn, list_handle_t* dep_list_p) {
  require_cache();
  javac_dep_cache_entry_t* e = cached(dep_file_pn);
  if (!e) return 0;
  if (!*dep_list_p) *dep_list_p = list_create(nullptr, 0);
  for (size_t i = 0; i < list_count(e->dep_list); ++i) {
    javac_dep_t* d = bldr_utl_clone_javac_dep(static_cast<javac_dep_t*>(list_nth(e->dep_list, i)));
    if (d && list_append(*dep_list_p, d) != 0) bldr_utl_destroy_javac_dep(&d);
  }
  return 1;
}

int bldr_utl_next_in_javac_dep_cache(int cursor, javac_dep_cache_entry_t** cache_entry_pp) {
  require_cache();
  PFM_ASSERT(cache_entry_pp != nullptr && "cache_entry_pp != NULL");
  if (cursor < 0 || static_cast<size_t>(cursor) >= javac_dep_cache->entries.size()) {
    *cache_entry_pp = nullptr;
    return 0;
  }
  *cache_entry_pp = javac_dep_cache->entries[static_cast<size_t>(cursor)].get();
  return cursor + 1;
}

int bldr_utl_javac_dep_cache_dep_file_was_choided(const char* dep_file_pn,
                                                  const view_oid_t* new_oid) {
  require_cache();
  javac_dep_cache_entry_t* e = cached(dep_file_pn);
  if (!e) return MF_ST_ERROR;
  e->dep_file_oid = new_oid ? *new_oid : view_oid_t{};
  return 0;
}

int bldr_utl_javac_dep_cache_dep_file_oid(const char* dep_file_pn, view_oid_t* oid) {
  require_cache();
  *oid = view_oid_t{};
  javac_dep_cache_entry_t* e = cached(dep_file_pn);
  if (!e) return MF_ST_ERROR;
  *oid = e->dep_file_oid;
  return 0;
}

}  // extern "C"

namespace {
mf_stat_cache_t* javac_stat_cache = nullptr;
}

extern "C" {

void bldr_utl_javac_dep_set_stat_cache(mf_stat_cache_t* cache) {
  javac_stat_cache = cache;
}

mf_stat_cache_t* bldr_utl_javac_dep_stat_cache(void) {
  return javac_stat_cache;
}

}  // extern "C"
