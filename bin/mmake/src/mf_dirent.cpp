// mf_dirent.cpp - directory-entry cache: the names of each directory,
// confirmed once per generation.

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <unordered_map>

#include "ks/fileutl.h"
#include "mf_int.h"
#include "mmake/mf_stat.h"

unsigned long mf_dirent_reads = 0;

namespace {

struct dir_rec {
  uint32_t gen = 0;
  int exists = 0;
  uint32_t mtime[2] = {0, 0};
  bool has_names = false;
  std::unordered_map<std::string, int> names;  // name -> deleted flag
};

uint32_t g_generation = 1;
std::unordered_map<std::string, dir_rec>* g_dirs;

const char* const kDirentMsgs[] = {"Unknown dir-ent update request (%d)\n"};

void dirent__fold(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Canonical directory and leaf; status 0, 1 failure, 2 volume unknown.
int dirent__canon(const char* pn, std::string& dir, std::string& leaf, int* case_sens) {
  if (std::strlen(pn) >= 1024) return 1;
  std::string p = pn;
  for (char& c : p)
    if (c == '\\') c = '/';
  int st = mf_stat_path_is_in_case_sens_kfs(p.c_str(), case_sens);
  if (st == 0 && !*case_sens) dirent__fold(p);
  size_t s = p.rfind('/');
  if (s == std::string::npos) {
    dir.assign(1, '.');
    leaf.assign(p);
  } else {
    if (s == 0)
      dir.assign(1, '/');
    else
      dir.assign(p, 0, s);
    leaf.assign(p, s + 1, std::string::npos);
  }
  return st;
}

int dirent__fresh(int case_sens, const std::string& name, dir_rec& r) {
  if (r.gen == g_generation) return 0;
  view_vstat_t v{};
  int st = mf_stat_view_lget_xstat(name.c_str(), &v, nullptr, nullptr, nullptr, nullptr);
  bool is_dir = st == 0 && v.fstat.type == VIEW_FTYPE_DIR;
  if (st == 0 && v.fstat.type == VIEW_FTYPE_LNK) {
    struct stat sb;
    is_dir = stat(name.c_str(), &sb) == 0 && sb.st_nlink != 0 && S_ISDIR(sb.st_mode);
  }
  if (!is_dir) {
    r.gen = g_generation;
    r.exists = 0;
    r.names.clear();
    r.has_names = false;
    MF_TRACE("mf_dirent", 4, nullptr, -1, "mf_dirent_ensure_fresh() didn't find dir %s\n",
             name.c_str());
    return 0;
  }
  // A plain directory's time stamp may not change when its names do, so
  // it is read again in every generation.
  DIR* d = opendir(name.c_str());
  if (!d) {
    MF_TRACE("mf_dirent", 4, nullptr, -1, "mf_dirent_ensure_fresh() read_whole_dir failed: %s\n",
             name.c_str());
    return 1;
  }
  ++mf_dirent_reads;
  r.mtime[0] = v.fstat.mtime.sec;
  r.mtime[1] = v.fstat.mtime.usec;
  r.exists = 1;
  r.names.clear();
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (!case_sens) dirent__fold(n);
    r.names[n] = 0;
  }
  closedir(d);
  r.has_names = true;
  MF_TRACE("mf_dirent", 4, nullptr, -1,
           "mf_dirent_ensure_fresh() updated %s (case_sens_kfs:%s), gen: %u->%u, mtime: %ld->%ld, "
           "name_count: %d\n",
           name.c_str(), case_sens ? "true" : "false", r.gen, g_generation,
           static_cast<long>(r.mtime[0]), static_cast<long>(r.mtime[0]),
           static_cast<int>(r.names.size()));
  r.gen = g_generation;
  return 0;
}

const char* dirent__stname(int st) {
  return st == KS_ST_OK          ? "KS_ST_OK"
         : st == KS_ST_ERR       ? "KS_ST_ERR"
         : st == KS_ST_NOT_FOUND ? "KS_ST_NOT_FOUND"
                                 : "unknown";
}

int dirent__claim(const char* pn, int deleted) {
  std::string dir, leaf;
  int cs = 1;
  int st = dirent__canon(pn, dir, leaf, &cs);
  if (st == 1) return KS_ST_ERR;
  if (st == 2 || !g_dirs) return KS_ST_OK;
  auto it = g_dirs->find(dir);
  if (it == g_dirs->end()) return KS_ST_OK;
  dir_rec& r = it->second;
  if (!r.exists) {
    r.exists = 1;
    r.has_names = true;
  }
  r.names[leaf] = deleted;
  return KS_ST_OK;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _mf_dirent_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c{"mmake_bin", "mf/mf_dirent", 80, 1, kDirentMsgs, nullptr};
  return &c;
}

void mf_dirent_init(stg_area_t) {
  MF_TRACE("mf_dirent", 4, nullptr, -1, "mf_dirent_init() called\n");
  g_generation = 1;
  delete g_dirs;
  g_dirs = new std::unordered_map<std::string, dir_rec>;
}

void mf_dirent_term(void) {
  MF_TRACE("mf_dirent", 4, nullptr, -1, "mf_dirent_term() called\n");
  delete g_dirs;
  g_dirs = nullptr;
  g_generation = 1;
}

int mf_dirent_exists(const char* pn) {
  std::string dir, leaf;
  int cs = 1, result;
  int st = dirent__canon(pn, dir, leaf, &cs);
  if (!g_dirs) g_dirs = new std::unordered_map<std::string, dir_rec>;
  if (st == 1) {
    result = KS_ST_ERR;
  } else if (st == 2) {
    auto& r = (*g_dirs)[dir];
    if (r.gen == 0) r.gen = g_generation;
    result = KS_ST_NOT_FOUND;
  } else {
    char abs[1024];
    if (mf_stat_cached_resolve_abspn(dir.c_str(), abs, sizeof abs, 0) != 0) {
      result = KS_ST_ERR;
    } else {
      dir_rec& r = (*g_dirs)[abs];
      if (dirent__fresh(cs, abs, r) != 0) {
        result = KS_ST_ERR;
      } else {
        auto it = r.names.find(leaf);
        result = r.exists && r.has_names && it != r.names.end() && it->second == 0
                     ? KS_ST_OK
                     : KS_ST_NOT_FOUND;
      }
    }
  }
  MF_TRACE("mf_dirent", 4, nullptr, -1, "mf_dirent_exists(%s) => %s\n", pn, dirent__stname(result));
  return result;
}

int mf_dirent_update(int request, const char* pn) {
  switch (request) {
    case MF_DIRENT_BUMP_GENERATION:
      MF_TRACE("mf_dirent", 4, nullptr, -1, "mf_dirent_bump_generation() called\n");
      if (++g_generation == 0) g_generation = 1;
      return KS_ST_OK;
    case MF_DIRENT_CLAIM_FILE_CREATE:
      return dirent__claim(pn, 0);
    case MF_DIRENT_CLAIM_FILE_DELETE:
      return dirent__claim(pn, 1);
    case MF_DIRENT_CLAIM_DIR_DELETE: {
      int st = dirent__claim(pn, 1);
      if (st != KS_ST_OK) return st;
      std::string p = pn;
      if (p.size() >= 1024) return KS_ST_ERR;
      for (char& c : p)
        if (c == '\\') c = '/';
      int cs = 1;
      int s2 = mf_stat_path_is_in_case_sens_kfs(p.c_str(), &cs);
      if (s2 == 1) return KS_ST_ERR;
      if (s2 == 2) return KS_ST_OK;
      if (!cs) dirent__fold(p);
      if (g_dirs) {
        auto it = g_dirs->find(p);
        if (it != g_dirs->end()) {
          it->second.exists = 0;
          it->second.names.clear();
          it->second.has_names = false;
        }
      }
      return KS_ST_OK;
    }
    default:
      MF_INT_ERROR("mf/mf_dirent", _mf_dirent_mmake_msg_table_adr(), 0, request);
      return KS_ST_ERR;
  }
}

}  // extern "C"
