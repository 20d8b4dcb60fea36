// bldr_utl_svc.cpp - the builder's services for the lookup, the executor and
// the other make programs: text records, object status, the file-handle
// and repository lookup caches, checksums, waits on locked repositories,
// the umasks of a build, the view check and the build handle.

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "ks/fileutl.h"
#include "mf_int.h"
#include "mmake/bld.h"
#include "mmake/mf_stat.h"
#include "tbs/cr.h"
#include "view/view.h"
#include "view/xstat.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

const char kTrace[] = "bld/bldr_utl";

const imsg_catalog_t* cat() {
  return _bldr_utl_mmake_msg_table_adr();
}

bool gate(int level) {
  return mf_verbosity >= level || mf_trace_gate(kTrace, level);
}

// ---- text records ----

// The string in the area asked for; the heap buffer is handed over or freed.
char* text_result(char* heap, const char* local, stg_area_t area) {
  const char* text = heap ? heap : local;
  if (area == MF_AREA_HEAP) return heap ? heap : stg_strdup(local);
  char* copy = mf_area_strdup(area, text);
  std::free(heap);
  return copy;
}

// Room for up to `want` pointers, grown as strings arrive, so a count
// that the stream does not back never reserves its memory at once.
template <class T>
bool grow(stg_area_t area, T** a, size_t* cap, size_t used, size_t want) {
  if (used < *cap) return true;
  size_t ncap = *cap ? *cap * 2 : 64;
  if (ncap > want) ncap = want;
  T* n = static_cast<T*>(mf_area_alloc(area, sizeof(T) * ncap));
  if (!n) return false;
  if (used) std::memcpy(n, *a, sizeof(T) * used);
  if (area == MF_AREA_HEAP) std::free(*a);
  *a = n;
  *cap = ncap;
  return true;
}

// ---- caches ----

std::unordered_map<std::string, view_fhandle_t>* g_fh_cache;

struct obj_key {
  vob_vob_h_t_struct* vob;
  uint32_t dbid;
  char tag[256];
  bool operator<(const obj_key& o) const {
    if (vob != o.vob) return vob < o.vob;
    if (dbid != o.dbid) return dbid < o.dbid;
    return std::strcmp(tag, o.tag) < 0;
  }
};
std::map<obj_key, char*>* g_obj_pn;
stg_area_t g_obj_pn_area = nullptr;

struct ver_key {
  vob_vob_h_t_struct* vob;
  unsigned char oid[16];
  bool operator<(const ver_key& o) const {
    if (vob != o.vob) return vob < o.vob;
    return std::memcmp(oid, o.oid, 16) < 0;
  }
};
std::map<ver_key, uint32_t>* g_ver_elem;

// ---- umasks ----

int g_do_umask = -1, g_tmp_umask = -1, g_user_umask = -1;
int g_umasks_known = 0;

int octal(const char* s) {
  if (!s || !*s) return -1;
  return static_cast<int>(std::strtol(s, nullptr, 8) & 0777);
}

template <typename Get>
void init_umasks(Get get) {
  const char* t = get("TVANE_TEMPFILE_UMASK");
  if (!t) t = get("TOLVANE_TEMPFILE_UMASK");
  const char* b = get("TVANE_BLD_UMASK");
  if (!b) b = get("TOLVANE_BLD_UMASK");
  g_tmp_umask = octal(t);
  g_do_umask = octal(b);
  g_user_umask = -1;
  if (g_do_umask >= 0) {
    g_user_umask = static_cast<int>(umask(static_cast<mode_t>(g_do_umask)));
  } else if (g_tmp_umask >= 0) {
    mode_t now = umask(0);
    umask(now);
    g_do_umask = g_user_umask = static_cast<int>(now);
  }
  g_umasks_known = 1;
}

int apply(int mask) {
  if (mask < 0) return 0;
  umask(static_cast<mode_t>(mask));
  return 1;
}

}  // namespace

extern "C" {

// ---- text records ----

char* bldr_utl_read_text(FILE* fp, size_t hint, stg_area_t area) {
  char local[2048];
  char* heap = nullptr;
  size_t cap = sizeof local;
  if (hint > sizeof local) {
    heap = static_cast<char*>(std::malloc(hint));
    if (!heap) {
      MF_TBS_MSG(IMSG_ERROR, kTrace, TBS_MSG_NO_MEMORY);
      return nullptr;
    }
    cap = hint;
  }
  size_t n = 0;
  bool any = false;
  for (;;) {
    int c = std::getc(fp);
    if (c != EOF) any = true;
    if (c == EOF) {
      if (std::ferror(fp) && errno == EINTR) {
        std::clearerr(fp);
        continue;
      }
      if (std::ferror(fp)) MF_MSG(IMSG_ERROR, kTrace, cat(), 11, fileno(fp));
      break;
    }
    if (c == '\0') break;
    char* buf = heap ? heap : local;
    buf[n++] = static_cast<char>(c);
    if (cap - n == 1) {
      size_t ncap = cap * 2;
      char* grown = heap ? static_cast<char*>(std::realloc(heap, ncap))
                         : static_cast<char*>(std::malloc(ncap));
      if (!grown) {
        MF_TBS_MSG(IMSG_ERROR, kTrace, TBS_MSG_NO_MEMORY);
        std::free(heap);
        return nullptr;
      }
      if (!heap) std::memcpy(grown, local, n);
      heap = grown;
      cap = ncap;
    }
  }
  // A stream that ended before this string began holds no string: the
  // array readers stop there instead of counting on.
  if (!any) {
    std::free(heap);
    return nullptr;
  }
  (heap ? heap : local)[n] = '\0';
  if (mf_trace_gate(kTrace, 3))
    imsg_print_shared(IMSG_TRACE, kTrace, cat(), 12, heap ? heap : local);
  return text_result(heap, local, area);
}

int bldr_utl_read_str_array(FILE* fp, stg_area_t area, size_t hint, int* count, char*** array) {
  char* cs = bldr_utl_read_text(fp, 4, area);
  if (!cs) {
    MF_MSG(IMSG_ERROR, kTrace, cat(), 4);
    return MF_ST_ERROR;
  }
  int n = std::atoi(cs);
  if (area == MF_AREA_HEAP) std::free(cs);
  if (n < 0) n = 0;
  *count = n;
  if (n == 0) return 0;
  char** a = nullptr;
  size_t cap = 0;
  for (int i = 0; i < n; ++i) {
    if (!grow(area, &a, &cap, static_cast<size_t>(i), static_cast<size_t>(n))) {
      MF_TBS_MSG(IMSG_ERROR, kTrace, TBS_MSG_NO_MEMORY);
      return MF_ST_ERROR;
    }
    a[i] = bldr_utl_read_text(fp, hint, area);
    if (!a[i]) {
      if (area == MF_AREA_HEAP) {
        for (int k = 0; k < i; ++k) std::free(a[k]);
        std::free(a);
      }
      return MF_ST_ERROR;
    }
  }
  *array = a;
  return 0;
}

int bldr_utl_read_str_arr_array(FILE* fp, stg_area_t area, size_t hint, int width, int* count,
                                char**** array) {
  char* cs = bldr_utl_read_text(fp, 4, MF_AREA_HEAP);
  if (!cs) {
    MF_MSG(IMSG_ERROR, kTrace, cat(), 4);
    return MF_ST_ERROR;
  }
  int n = std::atoi(cs);
  std::free(cs);
  if (n < 0) n = 0;
  *count = n;
  if (n == 0) return 0;
  // Rows of no strings would let a count alone take memory: a caller's
  // mistake, refused.
  if (width <= 0) {
    imsg_print_shared(IMSG_ERROR, kTrace, nullptr, -1, "Row width %d for %d rows\n", width, n);
    return MF_ST_ERROR;
  }
  char*** rows = nullptr;
  size_t cap = 0;
  // On the heap a failed read gives back what it had taken.
  auto fail = [&](int done, int in_row) {
    if (area == MF_AREA_HEAP && rows) {
      for (int r = 0; r <= done && r < n; ++r) {
        if (!rows[r]) continue;
        for (int k = 0; k < (r < done ? width : in_row); ++k) std::free(rows[r][k]);
        std::free(rows[r]);
      }
      std::free(rows);
    }
    return MF_ST_ERROR;
  };
  for (int r = 0; r < n; ++r) {
    if (!grow(area, &rows, &cap, static_cast<size_t>(r), static_cast<size_t>(n))) {
      MF_TBS_MSG(IMSG_ERROR, kTrace, TBS_MSG_NO_MEMORY);
      return fail(r - 1, width);
    }
    rows[r] = static_cast<char**>(
        mf_area_alloc(area, sizeof(char*) * static_cast<size_t>(width > 0 ? width : 1)));
    if (!rows[r]) {
      MF_TBS_MSG(IMSG_ERROR, kTrace, TBS_MSG_NO_MEMORY);
      return fail(r, 0);
    }
    for (int k = 0; k < width; ++k) {
      rows[r][k] = bldr_utl_read_text(fp, hint, area);
      if (!rows[r][k]) return fail(r, k);
    }
  }
  *array = rows;
  return 0;
}

// ---- object status and file handles ----

static void fill_outputs(const view_vstat_t& v, view_oid_t* obj_oid, view_oid_t* elem_oid,
                         uint32_t* ftype, uint32_t* mtype, tbs_cr_fs_obj_t* fs) {
  if (obj_oid) std::memcpy(obj_oid->bytes, v.obj_oid, 16);
  if (elem_oid) std::memcpy(elem_oid->bytes, v.elem_oid, 16);
  if (ftype) *ftype = v.fstat.type;
  if (mtype) *mtype = v.mtype;
  if (fs) {
    fs->ftype = v.fstat.type & 0xFF;
    fs->size = v.fstat.size;
    fs->checksum = 0;
    // The view's 32-bit time, widened with its sign.
    fs->mtime = static_cast<int64_t>(static_cast<int32_t>(v.fstat.mtime.sec));
  }
}

int bldr_utl_obj_view_info(const char* pn, int follow, view_oid_t* vob_oid, view_oid_t* obj_oid,
                           view_oid_t* elem_oid, uint32_t* ftype, uint32_t* mtype,
                           tbs_cr_fs_obj_t* fs) {
  view_vstat_t v{};
  int st = follow ? mf_stat_view_get_xstat(pn, &v, vob_oid, nullptr, nullptr, nullptr)
                  : mf_stat_view_lget_xstat(pn, &v, vob_oid, nullptr, nullptr, nullptr);
  if (st == VIEW_ST_NOT_FOUND) return MF_ST_NOT_FOUND;
  if (st != 0) return st;
  fill_outputs(v, obj_oid, elem_oid, ftype, mtype, fs);
  return v.mtype == VOB_MTYPE_NULL ? 1003 : 0;
}

int bldr_utl_obj_cache_info(const char* pn, mf_stat_cache_t* cache, int follow, view_oid_t* vob_oid,
                            view_oid_t* obj_oid, view_oid_t* elem_oid, uint32_t* ftype,
                            uint32_t* mtype, tbs_cr_fs_obj_t* fs, view_oid_t* replica,
                            view_oid_t* do_view) {
  if (!cache) {
    if (replica) *replica = view_oid_t{};
    if (do_view) *do_view = view_oid_t{};
    return bldr_utl_obj_view_info(pn, follow, vob_oid, obj_oid, elem_oid, ftype, mtype, fs);
  }
  view_vstat_t v{};
  int st = mf_stat_view_info(cache, pn, follow, &v, vob_oid, replica, do_view);
  if (st != 0 && st != 1003) return st;
  fill_outputs(v, obj_oid, elem_oid, ftype, mtype, fs);
  return st;
}

int bldr_utl_is_private_to_view(const char*, uint32_t mtype, uint32_t ftype, void*, int* is_pvt) {
  *is_pvt = mtype == 19 && ftype != VIEW_FTYPE_DIR ? 1 : 0;
  return 0;
}

int bldr_utl_get_fhandle(const char* pn, int quiet, int follow, view_fhandle_t* fh) {
  if (!g_fh_cache) {
    g_fh_cache = new (std::nothrow) std::unordered_map<std::string, view_fhandle_t>;
    if (!g_fh_cache) {
      MF_TBS_MSG(IMSG_ERROR, kTrace, TBS_MSG_NO_HASH);
      return MF_ST_ERROR;
    }
  }
  auto it = g_fh_cache->find(pn);
  if (it != g_fh_cache->end()) {
    *fh = it->second;
    return 0;
  }
  int st = view_get_fhandle(pn, follow, fh);
  if (st != 0) {
    if (!quiet) MF_MSG(IMSG_WARNING, kTrace, cat(), 1, pn, mf_strerror(st));
    return st;
  }
  (*g_fh_cache)[pn] = *fh;
  return 0;
}

void bldr_utl_flush_fh_cache(void) {
  delete g_fh_cache;
  g_fh_cache = nullptr;
}

int bldr_utl_get_crc(tbs_cr_fs_obj_t* rec, uint32_t* crc) {
  if (rec->ftype == VIEW_FTYPE_DIR) {
    *crc = static_cast<uint32_t>(rec->mtime);
    return 0;
  }
  uint32_t c = 0;
  if (fileutl_crc(rec->name, &c) != 0) {
    MF_MSG(IMSG_OUTPUT, kTrace, cat(), 13, rec->name, std::strerror(errno));
    return MF_ST_ERROR;
  }
  // 0 means that no checksum was computed.
  *crc = c ? c : 0xFFFFFFFFu;
  return 0;
}

// ---- repositories and their caches ----

void bldr_utl_wait4_unlocked_vobs(const char* pn) {
  if (mf_getenv("TVANE_BLD_NOWAIT")) return;
  std::vector<vob_vob_h_t_struct*> vobs;
  vobs.reserve(10);
  vob_vob_h_t_struct* h = nullptr;
  if (pn && vob_ob_mount_pname_to_vobh(pn, &h) == 0 && h) vobs.push_back(h);
  if (const char* list = mf_getenv("TVANE_BLD_VOBS")) {
    std::string s = list;
    size_t i = 0;
    while (i < s.size()) {
      size_t j = s.find_first_of(" \t,;", i);
      if (j == std::string::npos) j = s.size();
      if (j > i) {
        std::string name = s.substr(i, j - i);
        h = nullptr;
        if (vob_ob_mount_pname_to_vobh(name.c_str(), &h) == 0 && h) vobs.push_back(h);
      }
      i = j + 1;
    }
  }
  // The wait has no end of its own here: the repositories decide it.
  if (!vobs.empty())
    vob_utl_wait4_unlock_voblist(vobs.data(), static_cast<int>(vobs.size()), INT_MAX);
}

int bldr_utl_init_cached_vob_obj_to_pname(stg_area_t area) {
  g_obj_pn_area = area;
  if (g_obj_pn) return 0;
  g_obj_pn = new (std::nothrow) std::map<obj_key, char*>;
  if (!g_obj_pn) {
    MF_TBS_MSG(IMSG_ERROR, kTrace, TBS_MSG_NO_HASH);
    return MF_ST_ERROR;
  }
  return 0;
}

int bldr_utl_cached_vob_obj_to_pname(vob_vob_h_t_struct* vob, uint32_t dbid, const char* tag, int,
                                     int, size_t size, char* buf) {
  obj_key k{};
  k.vob = vob;
  k.dbid = dbid;
  const char* t = tag ? tag : "";
  if (std::strlen(t) >= sizeof k.tag) {
    MF_MSG(IMSG_ERROR, kTrace, cat(), 32, static_cast<int>(sizeof k.tag), t);
    return MF_ST_TOO_BIG;
  }
  std::strcpy(k.tag, t);
  if (g_obj_pn) {
    auto it = g_obj_pn->find(k);
    if (it != g_obj_pn->end()) {
      size_t n = std::strlen(it->second);
      if (n + 1 > size) {
        MF_MSG(IMSG_ERROR, kTrace, cat(), 30, static_cast<int>(size), it->second);
        return MF_ST_TOO_BIG;
      }
      std::memcpy(buf, it->second, n + 1);
      return 0;
    }
  }
  int st = vob_obj_to_pname(vob, dbid, tag, size, buf);
  if (st != 0) return st;
  if (g_obj_pn) {
    char* copy = mf_area_strdup(g_obj_pn_area ? g_obj_pn_area : MF_AREA_HEAP, buf);
    if (copy) (*g_obj_pn)[k] = copy;
  }
  return 0;
}

int bldr_utl_finalize_cached_vob_obj_to_pname(void) {
  if (g_obj_pn) {
    if (g_obj_pn_area == MF_AREA_HEAP || !g_obj_pn_area)
      for (auto& kv : *g_obj_pn) std::free(kv.second);
    delete g_obj_pn;
    g_obj_pn = nullptr;
  }
  return 0;
}

int bldr_utl_init_cached_ver_oid_to_elem_dbid(int) {
  if (g_ver_elem) return 0;
  g_ver_elem = new (std::nothrow) std::map<ver_key, uint32_t>;
  if (!g_ver_elem) {
    MF_TBS_MSG(IMSG_ERROR, kTrace, TBS_MSG_NO_HASH);
    return MF_ST_ERROR;
  }
  return 0;
}

int bldr_utl_cached_ver_oid_to_elem_dbid(vob_vob_h_t_struct* vob, const tbs_oid_t* ver,
                                         uint32_t* elem) {
  ver_key k{};
  k.vob = vob;
  std::memcpy(k.oid, ver, 16);
  if (g_ver_elem) {
    auto it = g_ver_elem->find(k);
    if (it != g_ver_elem->end()) {
      *elem = it->second;
      return 0;
    }
  }
  uint32_t vdbid = 0;
  int st = vob_obj_oid_to_dbid(vob, ver, &vdbid);
  if (st == 0) st = vob_ver_get_elem(vob, vdbid, elem);
  if (st != 0) return st;
  if (g_ver_elem) (*g_ver_elem)[k] = *elem;
  return 0;
}

int bldr_utl_finalize_cached_ver_oid_to_elem_dbid(void) {
  delete g_ver_elem;
  g_ver_elem = nullptr;
  return 0;
}

// ---- umasks ----

void bldr_utl_initialize_and_set_do_umask(char** envp) {
  init_umasks([envp](const char* name) -> const char* {
    size_t n = std::strlen(name);
    for (char** e = envp; e && *e; ++e)
      if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
    return nullptr;
  });
}

void bldr_utl_initialize_tolvaudit_umask(void) {
  init_umasks([](const char* name) { return mf_getenv(name); });
}

int bldr_utl_set_do_umask(void) {
  return apply(g_do_umask);
}
int bldr_utl_set_tempfile_umask(void) {
  return apply(g_tmp_umask);
}
int bldr_utl_set_old_user_umask(void) {
  return apply(g_user_umask);
}

// ---- the view check and the build handle ----

int bldr_utl_check_view(void) {
  // A snapshot view whose copy area holds the working directory is the
  // build view, set by being there: no other view needs setting.
  char cwd[256];
  if (fileutl_getcwd(cwd, sizeof cwd) != 0 && errno != ERANGE) {
    MF_MSG(IMSG_ERROR, kTrace, cat(), 17, std::strerror(errno));
    return MF_ST_ERROR;
  }
  return 0;
}

int bldcm_init_view(void) {
  return bldr_utl_check_view();
}

int bldr_utl_set_build_handle(int reuse, uint32_t audit_flags, const char* audit_pn,
                              const uint32_t* in, uint32_t* out) {
  if (reuse) {
    if (audit_flags & 0x10000) {
      if (gate(3)) {
        imsg_print_shared(IMSG_TRACE, kTrace, nullptr, -1, "Suspending existing KFS audit\n");
        imsg_print_shared(IMSG_TRACE, kTrace, nullptr, -1, "Audit file pathname: \"%s\"\n",
                          audit_pn ? audit_pn : "");
      }
      // The views of this build audit nothing yet, so a running audit
      // cannot be synchronised; saying so beats carrying on unaudited.
      imsg_print_shared(IMSG_ERROR, "bld/bldr", nullptr, -1,
                        "Unable to synchronize existing KFS audit - %s\n",
                        "not available in this build");
      imsg_print_shared(IMSG_FOLLOWUP, "bld/bldr", nullptr, -1, "Audit file pathname: \"%s\"\n",
                        audit_pn ? audit_pn : "");
      return MF_ST_ERROR;
    }
    out[0] = in[0];
    out[1] = in[1];
    return 0;
  }
  uint32_t session = 0;
  int st = view_bld_session_flags(static_cast<view_handle_t*>(bldr_view_server_handle), nullptr, 0,
                                  &session);
  if (st != 0) {
    imsg_print_shared(IMSG_ERROR, "bld/bldr", _bldr_mmake_msg_table_adr(), 33,
                      bldr_view_name ? bldr_view_name : "", mf_strerror(st));
    return MF_ST_ERROR;
  }
  bldr_view_bld_session = session;
  out[0] = session;
  out[1] = 1;
  return 0;
}

}  // extern "C"
