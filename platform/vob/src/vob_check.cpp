// vob_check.cpp - the checking engine of checkvob: element and pool
// sessions, hyperlink ends, evil twins, role maps and the global-type scans.
//
// A session's log directory holds:
//   session.log   one line per finding: "<kind>: <what> <where>"
//   debris/       containers nothing references, moved there by fix with
//                 their path below the storage kept ("s/sdft/...")
// Nothing a session finds is deleted: moving debris aside keeps every byte,
// and missing data has nothing to be restored from.
#include <errno.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/db_api_hlink.h"
#include "db/db_misc.h"
#include "ks/imsg.h"
#include "vob/vob_check.h"
#include "vob/vob_ver.h"
#include "vob_data.h"
#include "vob_int.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCheckData = 1, kCheckProtect = 2, kCheckDebris = 4;
// Files younger than this are never taken for debris (see the pool walk).
constexpr time_t kSettleSeconds = 3600;

bool no_log(const char* log) {
  return !log || !*log || std::strcmp(log, "NUL") == 0;
}

// Makes the session's log directory (first object only); an existing one is
// taken as the session's own.
int open_log(const char* log, int first) {
  if (no_log(log) || !first) return 0;
  if (mkdir(log, 0755) != 0 && errno != EEXIST) {
    vob__say("Unable to make the session log directory \"%s\": %s.\n", log, std::strerror(errno));
    return VOB_ST_FAIL;
  }
  struct stat sb;
  if (stat(log, &sb) != 0 || !S_ISDIR(sb.st_mode)) {
    vob__say("The session log \"%s\" is not a directory.\n", log);
    return VOB_ST_FAIL;
  }
  return 0;
}

void log_line(const char* log, const std::string& line) {
  if (no_log(log)) return;
  std::string p = std::string(log) + "/session.log";
  if (FILE* f = std::fopen(p.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// A finding: in the log and on standard error.
void finding(const char* log, const std::string& line) {
  log_line(log, line);
  imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", line.c_str());
}

// Every version of an element: its branches from the main one down.
int elem_versions(db_handle_t* d, uint32_t elem, std::vector<uint32_t>* out) {
  db_dbid_t main = 0;
  int s = vob__st(db_elem_get_main_branch(d, elem, &main));
  if (s != 0) return s;
  std::vector<db_dbid_t> bras{main};
  for (size_t i = 0; i < bras.size(); i++) {
    for (int pass = 0; pass < 2; pass++) {
      int32_t cursor = 0;
      do {
        db_dbid_t buf[64];
        int32_t n = 0;
        int32_t r = pass == 0 ? db_branch_next_vers(d, bras[i], &cursor, 64, buf, &n)
                              : db_branch_next_sub_branches(d, bras[i], &cursor, 64, buf, &n);
        if (r != 0) {
          if (cursor) db_cursor_close(d, &cursor);
          return vob__st(r);
        }
        for (int32_t k = 0; k < n; k++) (pass == 0 ? *out : bras).push_back(buf[k]);
      } while (cursor);
    }
  }
  return 0;
}

// The creation time of a version (0 when unknown).
int64_t created_at(vob_vob_h_t_struct* h, uint32_t ver) {
  db_ctime_t t{};
  int st =
      vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_dl_utl_get_ver_ctime(d, ver, &t)); });
  return st == 0 ? t.sec : 0;
}

// The containers the versions of one element reference (paths below the
// storage), each once.
int containers_of(vob_vob_h_t_struct* h, const std::vector<uint32_t>& vers,
                  std::map<std::string, uint32_t>* out) {
  for (uint32_t v : vers) {
    std::string rel;
    int st = vob__call(h, 1, [&](db_handle_t* d) {
      uint32_t cont = 0;
      return vob__ver_container(d, v, &cont, &rel);
    });
    if (st == VOB_ST_NOT_FOUND || (st == 0 && rel.empty())) continue;  // version 0, directories
    if (st != 0) return st;
    out->emplace(rel, v);
  }
  return 0;
}

// Checks referenced containers; counts what stays wrong.
int check_containers(vob_vob_h_t_struct* h, const std::map<std::string, uint32_t>& conts,
                     int checks, int fix, int64_t limit, const char* log, vob_ck_stats_t* stats) {
  int wrong = 0;
  for (const auto& c : conts) {
    const std::string path = h->storage + "/" + c.first;
    struct stat sb;
    if (lstat(path.c_str(), &sb) != 0) {
      if (!(checks & kCheckData)) continue;
      stats->missing++;
      std::string what = "missing data: " + c.first;
      if (fix && limit != VOB_CK_NEVER && created_at(h, c.second) >= limit)
        what += " (within the allowed limit, but there is nothing to restore it from)";
      finding(log, what);
      wrong++;
      continue;
    }
    if ((checks & kCheckProtect) && (sb.st_mode & 0022)) {
      stats->protect++;
      if (fix && chmod(path.c_str(), sb.st_mode & ~0222 & 07777) == 0) {
        stats->fixed++;
        log_line(log, "protection fixed: " + c.first);
      } else {
        finding(log, "protection: " + c.first + " may be written by others");
        wrong++;
      }
    }
  }
  return wrong;
}

const char* kind_folder(int kind) {
  return kind == 1 ? "s" : kind == 2 ? "d" : kind == 3 ? "c" : nullptr;
}

// Moves a container aside into the log's debris folder, keeping its path.
bool move_debris(vob_vob_h_t_struct* h, const char* log, const std::string& rel) {
  if (no_log(log)) return false;
  fs::path to = fs::path(log) / "debris" / rel;
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return false;
  fs::rename(h->storage + "/" + rel, to, ec);
  return !ec;
}

// The types of the global type's kind and name in its client repositories
// that are not local copies of it, at most limit; acquirable: only those
// that could become its local copies (branch and label types).
int eclipsing(vob_vob_h_t_struct* gvob, uint32_t gtype, int limit, bool acquirable,
              std::vector<std::pair<vob_vob_h_t_struct*, uint32_t>>* out) {
  vob_mtype_t m = 0;
  char name[256] = "";
  int st = vob_obj_get_mtype(gvob, gtype, &m);
  if (st == 0) st = vob_obj_get_name(gvob, gtype, sizeof name, name);
  if (st != 0) return st;
  if (acquirable && m != VOB_MTYPE_BRANCH_TYPE && m != VOB_MTYPE_LABEL_TYPE) return 0;
  int n = 0;
  vob_vob_h_t_struct** clients = nullptr;
  if ((st = vob_ob_get_client_vobs(gvob, &n, &clients)) != 0) return st;
  for (int i = 0; i < n && static_cast<int>(out->size()) < limit; i++) {
    uint32_t local = 0;
    if (vob_resolve_type(clients[i], m, name, 0, 0, &local) != 0 || !local) continue;
    int global = 0;
    if (vob_type_get_globalness(clients[i], local, &global) == 0 && global == 0)
      out->emplace_back(clients[i], local);
  }
  std::free(clients);
  return 0;
}

}  // namespace

extern "C" {

// ---- sessions ----

int vob_ck_elem_setup(vob_vob_h_t_struct* h, const char*, uint32_t elem, int, int, int,
                      const char* log, int first, const char* line) {
  if (!vob__valid(h) || !elem) return VOB_BAD_ARG();
  int st = open_log(log, first);
  if (st != 0) return st;
  int found = 0;
  if ((st = vob_obj_exists(h, elem, &found)) != 0) return st;
  if (!found) return VOB_ST_NOT_FOUND;
  log_line(log, std::string("setup: ") + (line ? line : "") + " dbid " + std::to_string(elem));
  return 0;
}

int vob_ck_elem_session(vob_vob_h_t_struct* h, const char*, uint32_t elem, int checks, int, int fix,
                        int, int64_t limit, int, const char* log, int first, int32_t* new_debris) {
  if (!vob__valid(h) || !elem) return VOB_BAD_ARG();
  if (new_debris) *new_debris = 0;
  int st = open_log(log, first);
  if (st != 0) return st;
  if (!checks) checks = kCheckData | kCheckProtect | kCheckDebris;
  std::vector<uint32_t> vers;
  st = vob__call(h, 1, [&](db_handle_t* d) { return elem_versions(d, elem, &vers); });
  std::map<std::string, uint32_t> conts;
  if (st == 0) st = containers_of(h, vers, &conts);
  if (st != 0) return st;
  vob_ck_stats_t stats{};
  int wrong = check_containers(h, conts, checks, fix, limit, log, &stats);
  log_line(log, "element dbid " + std::to_string(elem) + ": " + std::to_string(vers.size()) +
                    " versions, " + std::to_string(wrong) + " findings");
  return wrong ? VOB_ST_FAIL : 0;
}

int vob_ck_do_session(vob_vob_h_t_struct* h, const char*, uint32_t dobj, int, int, int,
                      const char* log, int first) {
  if (!vob__valid(h) || !dobj) return VOB_BAD_ARG();
  int st = open_log(log, first);
  if (st == 0) log_line(log, "derived object dbid " + std::to_string(dobj) + ": no data kept");
  return st;
}

int vob_ck_pool_setup(vob_vob_h_t_struct* h, const char*, const char* log, int first, int, int, int,
                      int kind, int) {
  if (!vob__valid(h) || !kind_folder(kind)) return VOB_BAD_ARG();
  int st = open_log(log, first);
  if (st == 0) log_line(log, std::string("setup: pool kind ") + kind_folder(kind));
  return st;
}

int vob_ck_pool_session(vob_vob_h_t_struct* h, const char*, const char* log, int first, int fix,
                        int, int64_t limit, int, int, int kind, int, int, int, int checks,
                        int data_log, int, vob_ck_stats_t* stats) {
  const char* folder = kind_folder(kind);
  if (!vob__valid(h) || !folder) return VOB_BAD_ARG();
  vob_ck_stats_t mine{};
  if (!stats) stats = &mine;
  *stats = vob_ck_stats_t{};
  int st = open_log(log, first);
  if (st != 0) return st;
  if (!checks) checks = kCheckData | kCheckProtect | kCheckDebris;
  // The data logs: the session log records every container looked at.
  if (data_log) log_line(log, std::string("data logs: pool kind ") + folder);
  // What the repository references in this kind of pool.
  std::map<std::string, uint32_t> refs;
  if (kind != 2) {
    std::vector<uint32_t> vers;
    st = vob__call(h, 1, [&](db_handle_t* d) {
      int32_t cursor = 0;
      do {
        db_dbid_t buf[64];
        int32_t n = 0;
        int32_t r = db_next_objs(d, VOB_MTYPE_VERSION, &cursor, 64, buf, &n);
        if (r != 0) {
          if (cursor) db_cursor_close(d, &cursor);
          return vob__st(r);
        }
        vers.insert(vers.end(), buf, buf + n);
      } while (cursor);
      return 0;
    });
    if (st != 0) return st;
    if (kind == 1) {
      if ((st = containers_of(h, vers, &refs)) != 0) return st;
    } else {
      // Each version's cleartext, and its annotated copy, lives in its
      // element's cleartext pool.
      st = vob__call(h, 1, [&](db_handle_t* d) {
        for (uint32_t v : vers) {
          std::string rel;
          if (vob__ver_cleartext_rel(d, v, &rel) != 0) continue;
          refs.emplace(rel, v);
          refs.emplace(rel + ".ann", v);
        }
        return 0;
      });
      if (st != 0) return st;
    }
  }
  int wrong = 0;
  // Referenced containers; a cleartext is only a copy, made again on use.
  if (kind == 1) {
    stats->objects = static_cast<int32_t>(refs.size());
    if (data_log)
      for (const auto& r : refs) log_line(log, "data: " + r.first);
    wrong += check_containers(h, refs, checks, fix, limit, log, stats);
  }
  // Files of the pools that nothing references.
  if (checks & kCheckDebris) {
    std::error_code ec;
    fs::path top = fs::path(h->storage) / folder;
    std::vector<std::string> stray;
    for (auto it = fs::recursive_directory_iterator(top, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::string rel = fs::relative(it->path(), h->storage, ec).string();
      if (ec || refs.count(rel)) continue;
      // A container is written and renamed into its pool before the change
      // naming it commits: a young one may be a change in flight.
      struct stat sb;
      if (lstat(it->path().c_str(), &sb) != 0 || time(nullptr) - sb.st_mtime < kSettleSeconds) {
        log_line(log, "recent, left alone: " + rel);
        continue;
      }
      stray.push_back(rel);
    }
    for (const auto& rel : stray) {
      stats->debris++;
      if (fix && move_debris(h, log, rel)) {
        stats->fixed++;
        log_line(log, "debris moved aside: " + rel);
      } else {
        finding(log, "debris: " + rel + " is referenced by no version");
        wrong++;
      }
    }
  }
  log_line(log, std::string("pool kind ") + folder + ": " + std::to_string(wrong) + " findings");
  return wrong ? VOB_ST_FAIL : 0;
}

int vob_resolve_vob_stg_or_pn(const char* text, vob_vob_h_t_struct** out) {
  if (!text || !*text || !out) return VOB_BAD_ARG();
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(text, ec), ec);
  int st = vob_resolve_vob(text, 0, out);
  if (st != 0 && !ec) st = vob_resolve_vob(p.c_str(), 0, out);
  return st;
}

// ---- hyperlinks ----

int vob_hlink_get_end_status(vob_vob_h_t_struct* h, uint32_t hlink, int32_t status[3]) {
  if (!vob__valid(h) || !hlink || !status) return VOB_BAD_ARG();
  status[0] = status[1] = status[2] = 0;
  // One read for the hyperlink and its arrow: the engine gives an end in
  // this repository the null identifier once its object is gone, so only
  // an end in another repository is looked up there.
  bool gone = false;
  db_dbid_t type = 0;
  tbs_oid_t hv, ho, fv, fo, tv, to;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t mtype = 0;
    int s = vob__st(db_obj_get_mtype(d, hlink, &mtype));
    if (s == VOB_ST_NOT_FOUND || (s == 0 && mtype == 0)) {
      gone = true;
      return 0;
    }
    return s ? s : vob__st(db_arrow_get(d, hlink, &type, &hv, &ho, &fv, &fo, &tv, &to));
  });
  if (st != 0) return st;
  if (gone) {
    status[0] = VOB_ST_NOT_FOUND;
    return 0;
  }
  tbs_oid_t mine;
  tbs_uuid_to_oid(&h->family, &mine);
  auto end = [&](const tbs_oid_t& vob_oid, const tbs_oid_t& oid, int32_t* out) -> int {
    // A hyperlink with a from end only has nothing at its to end to miss.
    if (tbs_oid_is_null(&vob_oid)) return 0;
    if (tbs_oid_eq(&vob_oid, &mine)) {
      if (tbs_oid_is_null(&oid)) *out = VOB_ST_FAIL;
      return 0;
    }
    vob_vob_h_t_struct* other = nullptr;
    uint32_t dbid = 0;
    if (vob__open_family(&vob_oid, &other) != 0) {
      *out = VOB_ST_FAIL;
      return 0;
    }
    int s = vob_obj_oid_to_dbid(other, &oid, &dbid);
    if (s == VOB_ST_NOT_FOUND) {
      *out = VOB_ST_FAIL;
      return 0;
    }
    if (s != 0) return s;
    int there = 0;
    if (vob_obj_exists(other, dbid, &there) != 0 || !there) *out = VOB_ST_NOT_FOUND;
    return 0;
  };
  if ((st = end(fv, fo, &status[1])) != 0) return st;
  return end(tv, to, &status[2]);
}

int vob_hlinks_get_end_status(vob_vob_h_t_struct* h, const uint32_t* hlinks, int count,
                              int32_t* status, int* known) {
  if (!vob__valid(h) || count < 0 || (count > 0 && (!hlinks || !status || !known)))
    return VOB_BAD_ARG();
  std::fill(known, known + count, 0);
  std::fill(status, status + 3 * (size_t)count, 0);
  // A repository without its own identity yet names no end as its own.
  if (count == 0 || tbs_uuid_is_null(&h->family)) return 0;
  std::vector<int32_t> states((size_t)count, DB_HLCHECK_ASK);
  int st = vob__call(h, 1, [&](db_handle_t* d) -> int {
    for (int done = 0; done < count;) {
      int32_t n = 0;
      int s = vob__st(db_hlinks_check_ends(d, hlinks + done, count - done, &states[done], &n));
      if (s) return s;
      if (n <= 0) return VOB_ST_FAIL;
      done += n;
    }
    return 0;
  });
  if (st != 0) return st;
  for (int i = 0; i < count; i++) {
    if (!hlinks[i] || (states[i] & DB_HLCHECK_ASK)) continue;
    known[i] = 1;
    int32_t* out = status + 3 * (size_t)i;
    if (states[i] & DB_HLCHECK_GONE) out[0] = VOB_ST_NOT_FOUND;
    if (states[i] & DB_HLCHECK_FROM_GONE) out[1] = VOB_ST_FAIL;
    if (states[i] & DB_HLCHECK_TO_GONE) out[2] = VOB_ST_FAIL;
  }
  return 0;
}

int vob_hlinks_get_to_vers(vob_vob_h_t_struct* h, const uint32_t* hlinks, int count, uint32_t* vers,
                           uint32_t* branches) {
  if (!vob__valid(h) || count < 0 || (count > 0 && (!hlinks || !vers || !branches)))
    return VOB_BAD_ARG();
  std::fill(vers, vers + count, 0u);
  std::fill(branches, branches + count, 0u);
  if (count == 0) return 0;
  const int st = vob__call(h, 1, [&](db_handle_t* d) -> int {
    for (int i = 0; i < count;) {
      int32_t got = 0;
      const int32_t ask = count - i < DB_ARROWS_PER_CALL ? count - i : DB_ARROWS_PER_CALL;
      int32_t s = db_hlinks_get_ends(d, hlinks + i, ask, 0, vers + i, &got);
      if (s != 0) return vob__st(s);
      if (got <= 0) return VOB_ST_FAIL;
      i += got;
    }
    // The versions' branches in batches; an end that is no version fails
    // its batch, and the read ends with the failure.
    std::vector<db_dbid_t> found, elems, bras;
    std::vector<int32_t> nums;
    std::vector<int> at;
    for (int i = 0; i < count; i++)
      if (vers[i]) found.push_back(vers[i]), at.push_back(i);
    elems.resize(found.size()), bras.resize(found.size()), nums.resize(found.size());
    for (size_t i = 0; i < found.size();) {
      int32_t got = 0;
      const int32_t ask = static_cast<int32_t>(found.size() - i < 100 ? found.size() - i : 100);
      int32_t s = db_ver_get_details(d, &found[i], ask, &elems[i], &bras[i], &nums[i], &got);
      if (s != 0) return vob__st(s);
      if (got <= 0) return VOB_ST_FAIL;
      i += static_cast<size_t>(got);
    }
    for (size_t k = 0; k < found.size(); k++) branches[at[k]] = bras[k];
    return 0;
  });
  if (st) {
    std::fill(vers, vers + count, 0u);
    std::fill(branches, branches + count, 0u);
  }
  return st;
}

int vob_obj_both_hlinks(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t type, int max, uint32_t* to,
                        int* n_to, uint32_t* from, int* n_from, int* whole) {
  if (!vob__valid(h) || !dbid || max <= 0 || !to || !n_to || !from || !n_from || !whole)
    return VOB_BAD_ARG();
  *n_to = *n_from = *whole = 0;
  return vob__call(h, 1, [&](db_handle_t* d) -> int {
    int32_t a = 0, b = 0;
    int32_t s = db_obj_get_both_arrows(d, dbid, type, max, to, &a, from, &b);
    if (s == DB_ST_NOTHING) return 0;
    if (s != 0) return vob__st(s);
    *n_to = a, *n_from = b, *whole = 1;
    return 0;
  });
}

// ---- evil twins ----

int vob_ob_find_evil_twins(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor,
                           vob_evil_twin_found_t* out, int* found) {
  if (!vob__valid(h) || !cursor || !out || !found) return VOB_BAD_ARG();
  *found = 0;
  if (!*cursor) {
    // The whole search at the first call: per directory element and name,
    // the elements the name was ever bound to (with a directory version
    // that binds it), in the order first met.
    struct bound {
      uint32_t elem, dirver;
    };
    std::map<uint32_t, std::map<std::string, std::vector<bound>>> dirs;
    vob_cursor_h_t_struct* vc = nullptr;
    do {
      uint32_t dvs[64];
      int n = 0;
      int st = vob_ob_next_objs(h, VOB_MTYPE_NSDIR_VERSION, &vc, 64, dvs, &n);
      if (st != 0) {
        vob_ob_cursor_close(h, &vc);
        return st;
      }
      for (int i = 0; i < n; i++) {
        uint32_t dir = 0;
        if (vob_ver_get_elem(h, dvs[i], &dir) != 0) continue;
        vob_cursor_h_t_struct* ec = nullptr;
        do {
          char* names[32];
          uint32_t objs[32];
          int m = 0;
          stg_area_t area = stg_create_area(0);
          st = vob_nsdir_next_entries(h, dvs[i], &ec, 32, area, names, objs, &m);
          for (int k = 0; st == 0 && k < m; k++) {
            auto& seen = dirs[dir][names[k]];
            bool known = false;
            for (const bound& b : seen) known = known || b.elem == objs[k];
            if (!known) seen.push_back({objs[k], dvs[i]});
          }
          stg_free_area(area);
        } while (st == 0 && ec);
        vob_ob_cursor_close(h, &ec);
        if (st != 0) {
          vob_ob_cursor_close(h, &vc);
          return st;
        }
      }
    } while (vc);
    auto* c = new vob_cursor_h_t_struct;
    c->vob = h;
    // Five words per result, the names one per result in the same order.
    std::string names;
    for (const auto& d : dirs)
      for (const auto& name : d.second)
        for (size_t k = 1; k < name.second.size(); k++) {
          for (uint32_t word : {d.first, name.second[0].elem, name.second[k].elem,
                                name.second[0].dirver, name.second[k].dirver})
            c->counts.push_back(static_cast<int32_t>(word));
          names += name.first;
          names.push_back('\0');
        }
    c->name = names;
    *cursor = c;
  }
  vob_cursor_h_t_struct* c = *cursor;
  if (static_cast<size_t>(c->pos) + 5 > c->counts.size()) {
    vob_ob_cursor_close(h, cursor);
    return 0;
  }
  const int32_t* w = &c->counts[c->pos];
  out->dir = static_cast<uint32_t>(w[0]);
  out->twin1 = static_cast<uint32_t>(w[1]);
  out->twin2 = static_cast<uint32_t>(w[2]);
  out->dirver1 = static_cast<uint32_t>(w[3]);
  out->dirver2 = static_cast<uint32_t>(w[4]);
  // The result's name: the (pos / 5)th of the list.
  size_t at = 0;
  for (int32_t i = 0; i < c->pos / 5; i++) at = c->name.find('\0', at) + 1;
  std::snprintf(out->name, sizeof out->name, "%s", c->name.c_str() + at);
  c->pos += 5;
  *found = 1;
  return 0;
}

// ---- role maps ----

int vob_ob_verify_default_rolemap(vob_vob_h_t_struct* h, vob_event_info_t*) {
  if (!vob__valid(h)) return VOB_BAD_ARG();
  return VOB_ST_NOT_FOUND;
}

// ---- global types ----

int vob_ob_get_client_vobs(vob_vob_h_t_struct* h, int* count, vob_vob_h_t_struct*** vobs) {
  if (!vob__valid(h) || !count || !vobs) return VOB_BAD_ARG();
  *count = 0;
  *vobs = nullptr;
  uint32_t vob = 0, hltype = 0;
  int st = vob_ob_get_wk_obj(h, VOB_WKOBJ_VOB, &vob);
  if (st == 0) st = vob_ob_get_wk_obj(h, VOB_WKOBJ_HLTYPE_ADMIN_VOB, &hltype);
  if (st == VOB_ST_NOT_FOUND) return 0;
  if (st != 0) return st;
  std::vector<vob_vob_h_t_struct*> found;
  vob_cursor_h_t_struct* cur = nullptr;
  do {
    vob_vob_h_t_struct* v[8];
    uint32_t d[8];
    int unavailable[8], n = 0;
    st = vob_obj_next_hlink_objs_always_true(h, vob, hltype, 0, &cur, 8, v, d, unavailable, &n);
    if (st != 0) return st;
    for (int i = 0; i < n; i++) {
      if (unavailable[i] || !v[i] || v[i] == h) continue;
      bool known = false;
      for (auto* f : found) known = known || f == v[i];
      if (!known) found.push_back(v[i]);
    }
  } while (cur);
  if (found.empty()) return 0;
  *vobs = static_cast<vob_vob_h_t_struct**>(std::malloc(found.size() * sizeof(*vobs[0])));
  if (!*vobs) return VOB_ST_FAIL;
  std::memcpy(*vobs, found.data(), found.size() * sizeof(*vobs[0]));
  *count = static_cast<int>(found.size());
  return 0;
}

int vob_utl_check_type_eclipse(vob_vob_h_t_struct* gvob, uint32_t gtype, int limit, int* count) {
  if (!vob__valid(gvob) || !gtype || !count) return VOB_BAD_ARG();
  std::vector<std::pair<vob_vob_h_t_struct*, uint32_t>> found;
  int st = eclipsing(gvob, gtype, limit, false, &found);
  *count = static_cast<int>(found.size());
  return st;
}

int vob_utl_check_type_eclipse_acquire(vob_vob_h_t_struct* gvob, uint32_t gtype, int limit,
                                       int* count) {
  if (!vob__valid(gvob) || !gtype || !count) return VOB_BAD_ARG();
  std::vector<std::pair<vob_vob_h_t_struct*, uint32_t>> found;
  int st = eclipsing(gvob, gtype, limit, true, &found);
  *count = static_cast<int>(found.size());
  return st;
}

int vob_type_acquire_locals(vob_vob_h_t_struct* gvob, uint32_t gtype, vob_event_info_t* event) {
  if (!vob__valid(gvob) || !gtype) return VOB_BAD_ARG();
  std::vector<std::pair<vob_vob_h_t_struct*, uint32_t>> found;
  int st = eclipsing(gvob, gtype, INT32_MAX, true, &found);
  for (size_t i = 0; st == 0 && i < found.size(); i++)
    st = vob__type_acquire(found[i].first, found[i].second, gvob, gtype, event);
  return st;
}

int vob_obj_set_name_ordinary(vob_vob_h_t_struct* h, uint32_t obj, const char* name,
                              vob_event_info_t* event) {
  if (!vob__valid(h) || !obj || !name || !*name) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) -> int {
    int s = vob__st(db_obj_set_name(d, obj, name));
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_obj_unlock_ordinary(vob_vob_h_t_struct* h, uint32_t obj, vob_event_info_t* event) {
  return vob_obj_unlock(h, obj, event);
}

int vob_obj_set_fstat_db(vob_vob_h_t_struct* h, uint32_t obj, const vob_fstat_db_t* st,
                         vob_event_info_t* event) {
  if (!vob__valid(h) || !obj || !st) return VOB_BAD_ARG();
  static_assert(sizeof(vob_fstat_db_t) == sizeof(fstat_db_t), "one file status block");
  fstat_db_t f;
  std::memcpy(&f, st, sizeof f);
  return vob__call(h, 2, [&](db_handle_t* d) -> int {
    int s = vob__st(db_obj_set_fstat_db(d, obj, &f));
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

}  // extern "C"

void vob_ob_bulk_pages(int on, int pages) {
  db__misc_bulk_pages(on, pages);
}
