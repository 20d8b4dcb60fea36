// cmd_utl_stgloc.cpp - server storage locations: the usable ones of a
// region, one chosen automatically, and the storage directory of a new
// repository in a location.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "adm/adm.h"
#include "cmd_utl_int.h"
#include "ks/fileutl.h"
#include "ks/fileutl_host.h"
#include "ks/strutl.h"
#include "tbs/log.h"
#include "xdr2/brkd.h"
#include "xdr2/rgy.h"

namespace {

struct cmd__cand {
  bool responsive, local, hetero, no_gpath;
  int entry;
};

// The locations of the kind in the region, without the older form and
// private ones.
int cmd__stgloc_entries(const void* registry, const char* region, int vob,
                        std::vector<stgloc_entry_t>* out) {
  std::string reg;
  if (region && *region) {
    reg = region;
  } else {
    const char* def = nullptr;
    int32_t st = rgy_get_default_region(&def);
    if (st != 0) return st;
    reg = def ? def : "";
  }
  int32_t kind = 0;
  int32_t st = stgloc_rgy_kind_val(vob ? 0 : 1, vob ? 1 : 0, &kind);
  if (st != 0) return st;
  stgloc_entry_t* all = nullptr;
  int32_t n = 0;
  st = stgloc_get_entries(registry, reg.c_str(), kind, &all, &n);
  if (st != 0) return st;
  for (int32_t i = 0; i < n; i++) {
    if (strcmp(all[i].name, ADM_MISSING_NAME) == 0 || all[i].is_private) {
      stgloc_entry_dtor(&all[i]);
      continue;
    }
    out->push_back(all[i]);
  }
  free(all);
  return 0;
}

stgloc_entry_t* cmd__to_heap(std::vector<stgloc_entry_t>& v) {
  auto* a =
      static_cast<stgloc_entry_t*>(malloc((v.empty() ? 1 : v.size()) * sizeof(stgloc_entry_t)));
  if (a && !v.empty()) memcpy(a, v.data(), v.size() * sizeof(stgloc_entry_t));
  return a;
}

void cmd__release(std::vector<stgloc_entry_t>& v) {
  for (auto& e : v) stgloc_entry_dtor(&e);
  v.clear();
}

std::vector<cmd__cand> cmd__candidates(const std::vector<stgloc_entry_t>& es) {
  std::vector<cmd__cand> c;
  for (size_t i = 0; i < es.size(); i++) {
    cmd__cand k{};
    k.entry = static_cast<int>(i);
    brkd_hostinfo_t info;
    k.responsive = brkd_hostinfo(es[i].host, &info) == 0;
    if (k.responsive) brkd_hostinfo_free(&info);
    k.no_gpath = strcmp(es[i].gpath, ADM_NO_GPATH) == 0;
    k.local = fileutl_is_localhost(es[i].host) != 0;
    if (!k.local && k.responsive) {
      int32_t h = 0;
      if (cmd_utl_is_hetero_server(es[i].host, &h) != 0) k.responsive = false;
      k.hetero = h != 0;
    }
    if (!k.responsive && imsg_get_desired_verbosity() >= 1 && imsg_should_trace("cmd", 1))
      imsg_print(IMSG_WARNING, nullptr, -1, "Marked stgloc \"%s\" as non-responsive.\n",
                 es[i].name);
    c.push_back(k);
  }
  return c;
}

// Keeps the entries the candidates point to, in order; *chosen follows.
template <class X>
void cmd__compact(std::vector<stgloc_entry_t>& es, std::vector<X>& extra,
                  const std::vector<cmd__cand>& cands, int chosen_entry, int* chosen) {
  std::vector<stgloc_entry_t> keep_e;
  std::vector<X> keep_x;
  std::vector<bool> used(es.size(), false);
  for (const auto& c : cands) used[static_cast<size_t>(c.entry)] = true;
  for (size_t i = 0; i < es.size(); i++) {
    if (!used[i]) {
      stgloc_entry_dtor(&es[i]);
      continue;
    }
    if (static_cast<int>(i) == chosen_entry) *chosen = static_cast<int>(keep_e.size());
    keep_e.push_back(es[i]);
    keep_x.push_back(extra[i]);
  }
  es.swap(keep_e);
  extra.swap(keep_x);
}

}  // namespace

extern "C" {

int cmd_utl_get_view_stgloc_entrs(const void* registry, const char* region,
                                  stgloc_entry_t** entries, int* count) {
  if (!entries || !count) return CMD_INT_ERROR("cmd_utl_get_view_stgloc_entrs", "lib/cmd/cmd_utl");
  std::vector<stgloc_entry_t> es;
  int st = cmd__stgloc_entries(registry, region, 0, &es);
  if (st != 0) return st;
  *entries = cmd__to_heap(es);
  if (!*entries) {
    cmd__release(es);
    return CMD_ST_NO_MEMORY;
  }
  *count = static_cast<int>(es.size());
  return 0;
}

void cmd_utl_free_view_stgloc_entrs(stgloc_entry_t** entries, int count) {
  stgloc_free_entries(entries, count);
}

int cmd_utl_get_view_stgloc_info(const void* registry, const char* region, int hetero_allowed,
                                 stgloc_entry_t** entries, int** status_words, int* count,
                                 int* chosen) {
  if (!entries || !status_words || !count || !chosen)
    return CMD_INT_ERROR("cmd_utl_get_view_stgloc_info", "lib/cmd/cmd_utl");
  std::vector<stgloc_entry_t> es;
  int st = cmd__stgloc_entries(registry, region, 0, &es);
  if (st != 0) return st == CMD_ST_NOT_FOUND ? CMD_ST_FAIL : st;
  std::vector<int> status(es.size(), -1);
  std::vector<cmd__cand> all = cmd__candidates(es), cands;
  for (auto& c : all) {
    if (!c.responsive) status[static_cast<size_t>(c.entry)] = -2;
    bool remote_hetero = !c.local && c.hetero;
    if (hetero_allowed ? (remote_hetero && !c.no_gpath) : (remote_hetero || c.no_gpath)) continue;
    cands.push_back(c);
  }
  std::vector<const cmd__cand*> local, any;
  for (const auto& c : cands) {
    if (!c.responsive) continue;
    any.push_back(&c);
    if (c.local) local.push_back(&c);
  }
  if (any.empty()) {
    cmd__release(es);
    return CMD_ST_NOT_FOUND;
  }
  srand(static_cast<unsigned>(time(nullptr)));
  const auto& pool = local.empty() ? any : local;
  int r = rand() % static_cast<int>(pool.size());
  int chosen_entry = pool[static_cast<size_t>(r)]->entry;
  cmd__compact(es, status, cands, chosen_entry, chosen);
  *entries = cmd__to_heap(es);
  *status_words = static_cast<int*>(stg_malloc((status.empty() ? 1 : status.size()) * sizeof(int)));
  if (!*entries || !*status_words) {
    free(*entries);
    stg_free(*status_words);
    cmd__release(es);
    return CMD_ST_NO_MEMORY;
  }
  if (!status.empty()) memcpy(*status_words, status.data(), status.size() * sizeof(int));
  *count = static_cast<int>(es.size());
  return 0;
}

void cmd_utl_free_view_stgloc_info(stgloc_entry_t** entries, int** status_words, int count) {
  stgloc_free_entries(entries, count);
  if (status_words) {
    stg_free(*status_words);
    *status_words = nullptr;
  }
}

int cmd_utl_get_vob_stgloc_info(const void* registry, const char* region, stgloc_entry_t** entries,
                                double** free_space, int* count, int* chosen) {
  if (!entries || !free_space || !count || !chosen)
    return CMD_INT_ERROR("cmd_utl_get_vob_stgloc_info", "lib/cmd/cmd_utl");
  std::vector<stgloc_entry_t> es;
  int st = cmd__stgloc_entries(registry, region, 1, &es);
  if (st != 0) return st == CMD_ST_NOT_FOUND ? CMD_ST_FAIL : st;
  std::vector<double> space(es.size(), -1.0);
  for (size_t i = 0; i < es.size(); i++) {
    const char* dir = fileutl_is_localhost(es[i].host) ? es[i].hpath : es[i].gpath;
    fileutl_statfs_rec_t s;
    if (fileutl_statfs(dir, &s) == 0 && s.bsize != 0xffffffffu && s.bavail != ~0ull)
      space[i] = static_cast<double>(s.bsize) * static_cast<double>(s.bavail);
  }
  std::vector<cmd__cand> all = cmd__candidates(es), cands;
  for (auto& c : all) {
    if (!c.responsive) space[static_cast<size_t>(c.entry)] = -2.0;
    if (!c.local && (c.hetero || c.no_gpath)) continue;
    cands.push_back(c);
  }
  if (cands.empty()) {
    cmd__release(es);
    return CMD_ST_NOT_FOUND;
  }
  size_t best = 0;
  for (size_t i = 1; i < cands.size(); i++) {
    const cmd__cand &b = cands[best], &c = cands[i];
    if (!b.responsive) continue;
    if (!b.local && c.local) {
      best = i;
    } else if (b.local == c.local) {
      if (b.no_gpath && !c.no_gpath)
        best = i;
      else if (b.no_gpath == c.no_gpath &&
               space[static_cast<size_t>(c.entry)] > space[static_cast<size_t>(b.entry)])
        best = i;
    }
  }
  cmd__compact(es, space, cands, cands[best].entry, chosen);
  *entries = cmd__to_heap(es);
  *free_space =
      static_cast<double*>(stg_malloc((space.empty() ? 1 : space.size()) * sizeof(double)));
  if (!*entries || !*free_space) {
    free(*entries);
    stg_free(*free_space);
    cmd__release(es);
    return CMD_ST_NO_MEMORY;
  }
  if (!space.empty()) memcpy(*free_space, space.data(), space.size() * sizeof(double));
  *count = static_cast<int>(es.size());
  return 0;
}

void cmd_utl_free_vob_stgloc_info(stgloc_entry_t** entries, double** free_space, int count) {
  stgloc_free_entries(entries, count);
  if (free_space) {
    stg_free(*free_space);
    *free_space = nullptr;
  }
}

int cmd_utl_get_vob_loc_by_stgloc(const void* registry, const char* region, const char* loc_name,
                                  const char* vob_pname, char* host, size_t host_size, char* hpath,
                                  size_t hpath_size, char* gpath, size_t gpath_size) {
  if (!vob_pname || !host || !hpath || !gpath)
    return CMD_INT_ERROR("cmd_utl_get_vob_loc_by_stgloc", "lib/cmd/cmd_utl");
  std::string name;
  if (loc_name && *loc_name && strcmp(loc_name, "-auto") != 0) {
    int32_t kind = 0;
    int32_t st = stgloc_rgy_kind_val(0, 1, &kind);
    stgloc_entry_t* e = nullptr;
    if (st == 0) st = stgloc_get_entry(nullptr, region, loc_name, kind, &e);
    if (st == CMD_ST_NOT_FOUND) {
      imsg_print(IMSG_ERROR, cmd__cat(), 1442, loc_name);
      return CMD_ST_FAIL;
    }
    if (st != 0) return st;
    name = e->name;
    int r = cmd__put(e->host, host_size, host);
    if (r == 0) r = cmd__put(e->hpath, hpath_size, hpath);
    if (r == 0) r = cmd__put(e->gpath, gpath_size, gpath);
    stgloc_free_entries(&e, 1);
    if (r != 0) return r;
  } else {
    stgloc_entry_t* es = nullptr;
    double* space = nullptr;
    int n = 0, chosen = 0;
    int st = cmd_utl_get_vob_stgloc_info(registry, region, &es, &space, &n, &chosen);
    if (st == CMD_ST_NOT_FOUND) {
      imsg_print(IMSG_ERROR, cmd__cat(), 1443);
      return CMD_ST_FAIL;
    }
    if (st != 0) return st;
    name = es[chosen].name;
    imsg_print(IMSG_OUTPUT, cmd__cat(), 1444, name.c_str());
    int r = cmd__put(es[chosen].host, host_size, host);
    if (r == 0) r = cmd__put(es[chosen].hpath, hpath_size, hpath);
    if (r == 0) r = cmd__put(es[chosen].gpath, gpath_size, gpath);
    cmd_utl_free_vob_stgloc_info(&es, &space, n);
    if (r != 0) return r;
  }
  const char* dir = fileutl_is_localhost(host) ? hpath : gpath;
  char pdir[1024], leaf[256];
  if (fileutl_strip_leaf(vob_pname, pdir, sizeof pdir, leaf, sizeof leaf) != 0)
    return CMD_INT_ERROR("cmd_utl_get_vob_loc_by_stgloc", "lib/cmd/cmd_utl");
  // A leaf is reserved by creating it exclusively: a name another creator
  // took meanwhile moves the choice to the next number.
  std::string chosen_leaf;
  for (int n = 0; n < 100 && chosen_leaf.empty(); n++) {
    std::string cand = std::string(leaf) + (n ? "." + std::to_string(n) : "") + ".vbs";
    std::string path = std::string(dir) + "/" + cand;
    if (mkdir(path.c_str(), 0755) == 0) chosen_leaf = cand;
  }
  if (chosen_leaf.empty()) {
    imsg_print(IMSG_ERROR, cmd__cat(), 1459, "100", vob_pname, name.c_str());
    return CMD_ST_FAIL;
  }
  for (auto p : {std::make_pair(hpath, hpath_size), std::make_pair(gpath, gpath_size)}) {
    if (p.first == gpath && strcmp(gpath, ADM_NO_GPATH) == 0) continue;
    std::string joined = std::string(p.first) + "/" + chosen_leaf;
    int r = cmd__put(joined, p.second, p.first);
    if (r != 0) return r;
  }
  return 0;
}

}  // extern "C"
