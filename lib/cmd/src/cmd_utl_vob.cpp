// cmd_utl_vob.cpp - repository lists (all repositories, the repository and
// view tags of a host), host, region and registry checks, and the uuids
// of the replicated repositories.
//
// Module state: the count of host verdicts computed, for the caches.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>
#include <string.h>

#include <string>
#include <vector>

#include "adm/adm.h"
#include "cmd_rgy_check_int.h"
#include "cmd_utl_int.h"
#include "ks/fileutl.h"
#include "ks/fileutl_host.h"
#include "ks/hash.h"
#include "ks/strutl.h"
#include "tbs/edition.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "view/view.h"
#include "vob/vob_replica.h"
#include "xdr2/brkd.h"
#include "xdr2/rgy.h"

namespace {

constexpr size_t kHostField = 64;
long g_host_computed = 0;

int cmd__host_list(stg_area_t area, int32_t cls, const char* host, const char* region, char*** tags,
                   int* count) {
  if (!tags || !count) return CMD_INT_ERROR("cmd_utl_get_host_vobs", "lib/cmd/cmd_utl");
  *tags = nullptr;
  *count = 0;
  std::string me;
  if (!host) {
    char buf[256] = "";
    gethostname(buf, sizeof buf - 1);
    me = buf;
    host = me.c_str();
  }
  cmd__strlist out(area, 16);
  rgy_cursor_t cursor = 0;
  do {
    rgy_entry_t batch[10];
    int32_t n = 0;
    if (rgy_get_entry(cls, nullptr, nullptr, &cursor, 10, batch, &n) != 0) {
      if (cursor) rgy_close_cursor(&cursor);
      break;
    }
    for (int32_t i = 0; i < n; i++) {
      char reg[256] = "", tag[256] = "", h[256] = "";
      if (rgy_getstring_from_entry(batch[i], RGY_F_REGION, sizeof reg, reg) == 0 &&
          rgy_getstring_from_entry(batch[i], RGY_F_NAME, sizeof tag, tag) == 0 &&
          rgy_getstring_from_entry(batch[i], RGY_F_HOST, sizeof h, h) == 0 && region &&
          strcmp(reg, region) == 0 && fileutl_hosts_equal(h, host))
        out.add(tag);
      rgy_delete_entry(&batch[i]);
    }
  } while (cursor != 0);
  *tags = out.items;
  *count = out.count;
  return 0;
}

// A name in a copy area lies under no mount point: its repository's root
// directory is where the view loads it.  Else the mount lookup's status.
int cmd__copy_area_vobroot(const char* pname, int mount_st, char root[1024],
                           vob_vob_h_t_struct** vob) {
  char tag[256] = "";
  int is_ws = 0;
  if (view_get_view_info_ws(pname, 1, tag, sizeof tag, &is_ws) != 0 || !is_ws) return mount_st;
  vob_vob_h_t_struct* v = nullptr;
  uint32_t dbid = 0, top = 0;
  vob_mtype_t kind = 0;
  if (cmd_resolve_general(pname, 0, CMD_RESOLVE_PNAMES | CMD_RESOLVE_QUIET, 0, &v, &dbid, nullptr,
                          &kind, 0, nullptr, 0, nullptr) != 0 ||
      !v)
    return mount_st;
  char buf[1024];
  int st = vob_ob_get_root_nsdir_elem(v, &top);
  if (st == 0) st = vob_obj_to_pname(v, top, tag, sizeof buf, buf);
  if (st != 0) return st;
  if (cmd__put(buf, 1024, root) != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_PATH_LONG);
    return CMD_ST_FAIL;
  }
  *vob = v;
  return 0;
}

}  // namespace

extern "C" {

int cmd_utl_split_avobs(stg_area_t area, const char* value, const char* prefix, char*** names,
                        int* count) {
  if (!value || !names || !count) return CMD_INT_ERROR("cmd_utl_get_avobs", "lib/cmd/cmd_utl");
  *names = nullptr;
  *count = 0;
  cmd__strlist out(area, 16);
  std::string token;
  auto flush = [&]() {
    if (token.empty()) return true;
    bool ok = out.add(std::string(prefix ? prefix : "") + token);
    token.clear();
    return ok;
  };
  for (const char* p = value;; p++) {
    if (*p == '\0' || strchr(" ;,\t", *p)) {
      if (!flush()) return CMD_ST_NO_MEMORY;
      if (*p == '\0') break;
    } else {
      token += *p;
    }
  }
  *names = out.items;
  *count = out.count;
  return 0;
}

int cmd_utl_get_avobs(stg_area_t area, int use_view_prefix, char*** names, int* count) {
  if (!names || !count) return CMD_INT_ERROR("cmd_utl_get_avobs", "lib/cmd/cmd_utl");
  std::string prefix;
  if (use_view_prefix) {
    char cd[256] = "", set[256] = "";
    int cd_st = view_cdview_view_info(cd, sizeof cd, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
    int set_st =
        view_current_view_info(set, sizeof set, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
    if (cd_st != 0 && set_st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), 271, tbs_strerror(cd_st));
      return cd_st;
    }
    if (cd_st == 0) {
      char root[1024];
      int st = tbs_view_root(root, sizeof root, cd);
      if (st != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), 273, tbs_strerror(st));
        return st;
      }
      prefix = root;
    }
  }
  const char* env = getenv("TOLVANE_AVOBS");
  if (env)
    return cmd_utl_split_avobs(area, env, prefix.empty() ? nullptr : prefix.c_str(), names, count);
  if (tbs_kfs_ws_flags() & TBS_KFS_ABSENT) {
    imsg_print(IMSG_ERROR, cmd__cat(), 990);
    return CMD_ST_FAIL;
  }
  return vob_utl_get_mounted_vob_pnames(cmd__area(area), prefix.c_str(), names, count);
}

int cmd_utl_get_free(char*** names, int count) {
  // Only heap lists are released here; area lists go with their area.
  if (!names || !*names) return 0;
  for (int i = 0; i < count; i++) stg_free((*names)[i]);
  stg_free(*names);
  *names = nullptr;
  return 0;
}

int cmd_utl_get_avobs_free(char*** names, int count) {
  return cmd_utl_get_free(names, count);
}

int cmd_utl_get_host_vobs(stg_area_t area, const char* host, const char* region, char*** tags,
                          int* count) {
  return cmd__host_list(area, RGY_CLASS_VOB_TAG, host, region, tags, count);
}

int cmd_utl_get_host_views(stg_area_t area, const char* host, const char* region, char*** tags,
                           int* count) {
  return cmd__host_list(area, RGY_CLASS_VIEW_TAG, host, region, tags, count);
}

int cmd_utl_validate_region(const char* region, const void* registry) {
  return cmd__region_registered(region, registry);
}

int cmd_utl_validate_rgy_string(const char* text) {
  return cmd__rgy_string_ok(text);
}

int cmd_utl_hostinfo(const char* host, int msg_kind, struct adm_hostinfo_rec* record) {
  int32_t st = adm_hostinfo(host, record);
  if (st == 0) return 0;
  int index = st == 1002 ? 797 : st == 1004 ? 794 : st == 1007 ? 796 : 798;
  imsg_print(msg_kind, cmd__cat(), index, host ? host : "");
  return st;
}

int cmd_utl_is_hetero_server(const char* host, int32_t* hetero) {
  return brkd_is_hetero_server(host, hetero);
}

int cmd_utl_path_locate(const char* stg_pname, int strip_leaf, int force_local, char* host,
                        char* hpath, char* gpath) {
  if (!stg_pname || !host || !hpath || !gpath)
    return CMD_INT_ERROR("cmd_utl_path_locate", "lib/cmd/cmd_utl");
  int eltv = 0;
  int st = tbs_product_is_eltv(&eltv);
  if (st != 0) return st;
  if (eltv || force_local) {
    char where[1024];
    if (fileutl_where(stg_pname, where, sizeof where) != 0) {
      int err = errno;
      imsg_print(IMSG_ERROR, cmd__cat(), 1446, stg_pname, imsg_strerror(err));
      return tbs_errno2status(err);
    }
    if (fileutl_strip_hostname(where, host, kHostField, hpath, 1024) != 0) {
      int err = errno;
      imsg_print(IMSG_ERROR, cmd__cat(), 1446, stg_pname, imsg_strerror(err));
      return tbs_errno2status(err);
    }
    return cmd__put(VIEW_NO_GPATH, 1024, gpath);
  }
  if (!fileutl_is_unc_pn(stg_pname)) {
    imsg_print(IMSG_ERROR, cmd__cat(), 665);
    return CMD_ST_FAIL;
  }
  if (strpbrk(stg_pname, " \t")) {
    imsg_print(IMSG_ERROR, cmd__cat(), 1048, stg_pname);
    return CMD_ST_FAIL;
  }
  char dir[1024] = "", leaf[256] = "";
  const char* locate = stg_pname;
  if (strip_leaf) {
    if (fileutl_strip_leaf(stg_pname, dir, sizeof dir, leaf, sizeof leaf) != 0)
      cmd__int_error("cmd_utl_path_locate", "lib/cmd/cmd_utl", __LINE__);
    if (!dir[0]) strutl_cpy_buf(dir, sizeof dir, ".");
    locate = dir;
  }
  if (fileutl_path_locate(locate, host, kHostField, hpath, 1024, gpath, 1024) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 528, stg_pname, imsg_strerror(errno));
    return CMD_ST_FAIL;
  }
  if (strip_leaf) {
    for (char* p : {hpath, gpath}) {
      size_t len = strlen(p);
      bool sep = len > 0 && p[len - 1] == '/';
      if (strutl_concat(p, 1024, sep ? "" : "/", leaf, static_cast<char*>(nullptr)) != 0) {
        imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), 47, "strutl_concat", p,
                          imsg_strerror(ERANGE));
        return CMD_ST_FAIL;
      }
    }
  }
  return 0;
}

hash_table_t* cmd_utl_host_cache_create(void) {
  hash_table_t* t = hash_flen_create(10, 2 * kHostField, sizeof(int32_t));
  if (t) hash_set_dynamic(t, 1);
  return t;
}

long cmd_utl_host_cache_computed(void) {
  return g_host_computed;
}

int cmd_utl_hosts_equal_cached(const char* host, const char* other, hash_table_t* cache) {
  if (!other) return 0;
  // Key: two zero-filled 64-byte fields, the lower-sorting name first, so
  // the order of the question does not matter; a local-host question puts
  // a fixed word first.
  char key[2 * kHostField] = {};
  const char* a = host ? host : "HOSTKEY_is_local_host";
  const char* b = other;
  if (host && strcmp(a, b) > 0) std::swap(a, b);
  bool fits = strlen(a) < kHostField && strlen(b) < kHostField;
  if (fits) {
    memcpy(key, a, strlen(a));
    memcpy(key + kHostField, b, strlen(b));
    if (cache)
      if (void* slot = hash_flen_lookup(cache, key)) return *static_cast<int32_t*>(slot);
  }
  g_host_computed++;
  int32_t verdict = host ? fileutl_hosts_equal(other, host) : fileutl_is_localhost(other);
  if (cache && fits) {
    void* slot = nullptr;
    // 0: a new key, whose slot takes the verdict.
    if (hash_flen_enter(cache, key, &slot) == 0 && slot) *static_cast<int32_t*>(slot) = verdict;
  }
  return verdict;
}

int cmd_utl_get_rep_vob_uuids(const void* registry, const char* host, int local,
                              tbs_uuid_t** family_uuids, tbs_uuid_t** replica_uuids, int* count) {
  if (!count) return CMD_INT_ERROR("cmd_utl_get_rep_vob_uuids", "lib/cmd/cmd_utl");
  *count = 0;
  if (!family_uuids && !replica_uuids) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), 38, "cmd_utl_get_rep_vob_uuids");
    return CMD_ST_BAD_ARG;
  }
  bool filter = host && *host;
  std::vector<tbs_uuid_t> fam, rep;
  std::vector<std::pair<std::string, bool>> verdicts;
  bool partial = false;
  int32_t st = 0;
  rgy_cursor_t cursor = 0;
  do {
    rgy_entry_t batch[32];
    int32_t n = 0;
    st = rgy_findbyattr_entry(RGY_CLASS_VOB_OBJECT, registry, nullptr, RGY_F_KEYWORDS, "replicated",
                              "managed", &cursor, 32, batch, &n);
    if (st == RGY_ST_NOT_FOUND) st = 0;
    for (int32_t i = 0; i < n; i++) {
      bool keep = true;
      if (filter) {
        const char* h = nullptr;
        int32_t hst = rgy_getstring_from_entry_const(batch[i], RGY_F_HOST, &h);
        if (hst != 0 || !h) {
          imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED,
                            "rgy_getstring_from_entry_const",
                            tbs_strerror(hst != 0 ? hst : RGY_ST_NOT_FOUND));
          partial = true;
          keep = false;
        } else {
          int v = -1;
          for (const auto& p : verdicts)
            if (p.first == h) v = p.second;
          if (v < 0) {
            v = local ? fileutl_is_localhost(h) : fileutl_hosts_equal(h, host);
            verdicts.push_back({h, v != 0});
          }
          keep = v != 0;
        }
      }
      // An entry whose uuid cannot be read is dropped from both lists, so
      // that they stay parallel.
      tbs_uuid_t f{}, r{};
      if (keep &&
          ((family_uuids && rgy_getuuid_from_entry_fast(batch[i], RGY_F_FAMILY_UUID, &f) != 0) ||
           (replica_uuids && rgy_getuuid_from_entry_fast(batch[i], RGY_F_REPLICA_UUID, &r) != 0))) {
        imsg_print(IMSG_ERROR, cmd__cat(), 1625);
        keep = false;
        partial = true;
      }
      if (keep) {
        fam.push_back(f);
        rep.push_back(r);
      }
      rgy_delete_entry(&batch[i]);
    }
  } while (st == 0 && cursor != 0);
  if (cursor) rgy_close_cursor(&cursor);
  if (st != 0) return st;
  auto heap_copy = [](const std::vector<tbs_uuid_t>& v) {
    auto* a = static_cast<tbs_uuid_t*>(
        stg_array_create(nullptr, v.empty() ? 1 : v.size(), sizeof(tbs_uuid_t)));
    if (a && !v.empty()) memcpy(a, v.data(), v.size() * sizeof(tbs_uuid_t));
    return a;
  };
  tbs_uuid_t* fa = family_uuids ? heap_copy(fam) : nullptr;
  tbs_uuid_t* ra = replica_uuids ? heap_copy(rep) : nullptr;
  if ((family_uuids && !fa) || (replica_uuids && !ra)) {
    cmd_utl_free_rep_vob_uuids(fa, ra);
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    return CMD_ST_NO_MEMORY;
  }
  if (family_uuids) *family_uuids = fa;
  if (replica_uuids) *replica_uuids = ra;
  *count = static_cast<int>(fam.size());
  return partial ? CMD_ST_PARTIAL : 0;
}

void cmd_utl_free_rep_vob_uuids(tbs_uuid_t* family_uuids, tbs_uuid_t* replica_uuids) {
  if (family_uuids) stg_array_free(family_uuids);
  if (replica_uuids) stg_array_free(replica_uuids);
}

int cmd_utl_vob_uuid_to_tag(const void* registry, const char* region, const tbs_uuid_t* family,
                            char tag[1024]) {
  if (!family || !tag) return CMD_INT_ERROR("cmd_utl_vob_uuid_to_tag", "lib/cmd/cmd_utl");
  tag[0] = '\0';
  rgy_cursor_t cursor = 0;
  rgy_entry_t e = nullptr;
  int32_t n = 0;
  int32_t st = rgy_findbyuuid_entry(RGY_CLASS_VOB_TAG, registry, region, RGY_F_FAMILY_UUID, family,
                                    &cursor, 1, &e, &n);
  if (cursor) rgy_close_cursor(&cursor);
  if (st != 0) return st;
  if (n < 1) return CMD_ST_NOT_FOUND;
  st = rgy_getstring_from_entry(e, RGY_F_NAME, 1024, tag);
  rgy_delete_entry(&e);
  return st;
}

int cmd_utl_vob_uuid_to_vobh(const void* registry, const tbs_uuid_t* family,
                             vob_vob_h_t_struct** vob) {
  if (!vob) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), 38, "cmd_utl_vob_uuid_to_vobh");
    return CMD_ST_BAD_ARG;
  }
  if (!family) return CMD_INT_ERROR("cmd_utl_vob_uuid_to_vobh", "lib/cmd/cmd_utl");
  rgy_cursor_t cursor = 0;
  rgy_entry_t e = nullptr;
  int32_t n = 0;
  int32_t st = rgy_findbyuuid_entry(RGY_CLASS_VOB_OBJECT, registry, nullptr, RGY_F_FAMILY_UUID,
                                    family, &cursor, 1, &e, &n);
  if (cursor) rgy_close_cursor(&cursor);
  if (st != 0) return st;
  if (n < 1) return CMD_ST_NOT_FOUND;
  tbs_uuid_t replica{};
  char host[256] = "", stg[1024] = "";
  st = rgy_getuuid_from_entry(e, RGY_F_REPLICA_UUID, &replica);
  if (st == 0 && rgy_getstring_from_entry(e, RGY_F_HOST, sizeof host, host) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 1624);
    st = CMD_ST_FAIL;
  }
  if (st == 0) st = rgy_getstring_from_entry(e, RGY_F_HPATH, sizeof stg, stg);
  if (st == 0) st = vob_ob_register_replica_long(family, &replica, host, stg, nullptr, 0, vob);
  if (st != 0) {
    char text[64] = "";
    tbs_uuid_to_str(family, text, sizeof text);
    imsg_print(IMSG_ERROR, cmd__cat(), 1623, text, tbs_strerror(st));
  }
  rgy_delete_entry(&e);
  return st;
}

int cmd_utl_expand_rptype(vob_vob_h_t_struct* vob, uint32_t rptype, stg_area_t area,
                          const uint32_t* excluded, int* count, uint32_t** objs, char*** names,
                          cmd_utl_host_t** hosts) {
  if (!vob || !cmd__area_ok(area) || !count || !objs || !names || !hosts)
    return CMD_INT_ERROR("cmd_utl_expand_rptype", "lib/cmd/cmd_utl");
  *count = 0;
  std::vector<uint32_t> o;
  std::vector<char*> n;
  std::vector<vob_replica_info_t> h;
  vob_cursor_h_t_struct* cursor = nullptr;
  uint32_t batch[10];
  int st = 0;
  do {
    int got = 0;
    st = vob_ob_next_objs(vob, CMD_MT_REPLICA, &cursor, 10, batch, &got);
    for (int i = 0; st == 0 && i < got; i++) {
      uint32_t r = batch[i];
      if (excluded && r == *excluded) continue;
      if (rptype) {
        uint32_t t = 0;
        st = vob_obj_get_type(vob, r, &t);
        if (st != 0 || t != rptype) continue;
      }
      int deleted = 0;
      st = vob_replica_is_deleted(vob, r, &deleted);
      if (st != 0 || deleted) continue;
      char* name = static_cast<char*>(stg_alloc(area, 256));
      if (!name) {
        imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
        st = CMD_ST_FAIL;
        break;
      }
      vob_replica_info_t info{};
      st = vob_obj_get_name(vob, r, 256, name);
      if (st == 0) st = vob_replica_get_info(vob, r, &info);
      if (st == 0) {
        o.push_back(r);
        n.push_back(name);
        h.push_back(info);
      }
    }
  } while (st == 0 && cursor);
  if (cursor) vob_ob_cursor_close(vob, &cursor);
  if (st != 0) return st;
  size_t nn = o.empty() ? 1 : o.size();
  auto* ao = static_cast<uint32_t*>(stg_alloc(area, nn * sizeof(uint32_t)));
  auto* an = static_cast<char**>(stg_alloc(area, nn * sizeof(char*)));
  auto* ah = static_cast<cmd_utl_host_t*>(stg_alloc(area, nn * sizeof(cmd_utl_host_t)));
  if (!ao || !an || !ah) return CMD_ST_NO_MEMORY;
  for (size_t i = 0; i < o.size(); i++) {
    ao[i] = o[i];
    an[i] = n[i];
    strutl_cpy_buf(ah[i], sizeof ah[i], h[i].host);
  }
  *objs = ao;
  *names = an;
  *hosts = ah;
  *count = static_cast<int>(o.size());
  return 0;
}

int cmd_utl_get_replica_info(stg_area_t area, vob_vob_h_t_struct* vob, char name[256],
                             cmd_utl_replica_info_t* info) {
  if (!area || !vob || !name || !info) return CMD_ST_FAIL;
  info->vob = vob;
  if (vob_ob_get_vob_oid(vob, &info->vob_oid) != 0 ||
      vob_ob_get_wk_obj(vob, 21, &info->replica) != 0 ||
      vob_obj_get_name(vob, info->replica, 256, name) != 0 ||
      vob_obj_get_oid(vob, info->replica, &info->replica_oid) != 0)
    return CMD_ST_FAIL;
  info->host = static_cast<char*>(stg_alloc(area, 64));
  info->hpath = static_cast<char*>(stg_alloc(area, 1024));
  info->stg_pname = static_cast<char*>(stg_alloc(area, 1024));
  if (!info->host || !info->hpath || !info->stg_pname) return CMD_ST_FAIL;
  if (vob_ob_get_stg_pname(vob, 1024, info->stg_pname) != 0 ||
      vob_ob_get_fsname(vob, 64, info->host, 1024, info->hpath) != 0)
    return CMD_ST_FAIL;
  return 0;
}

int cmd_utl_validate_replicas_to_dbids(stg_area_t area, int nsel, const char* const* selectors,
                                       int same_type, int no_dups, int allow_rptypes,
                                       vob_vob_h_t_struct* def_vob, uint32_t excluded, int* count,
                                       uint32_t** objs, char*** names, cmd_utl_host_t** hosts,
                                       vob_vob_h_t_struct*** vobs, uint32_t* rptype,
                                       int* excluded_found) {
  if (!cmd__area_ok(area) || nsel < 0 || (nsel && !selectors) || !count || !objs || !names ||
      (same_type && !rptype))
    return CMD_INT_ERROR("cmd_utl_validate_replicas_to_dbids", "lib/cmd/cmd_utl");
  if (same_type) *rptype = 0;
  if (excluded && excluded_found) *excluded_found = 0;
  *count = 0;
  std::vector<uint32_t> ro;
  std::vector<char*> rn;
  std::vector<std::string> rh;
  std::vector<vob_vob_h_t_struct*> rv;
  for (int s = 0; s < nsel; s++) {
    const char* sel = selectors[s];
    vob_vob_h_t_struct* v = nullptr;
    uint32_t obj = 0;
    vob_mtype_t k = 0;
    int st = vob_resolve_general(sel, VOB_OBJSEL_REPLICA, def_vob, 8, &v, &obj, 0, 0);
    if (st == 0) st = vob_obj_get_mtype(v, obj, &k);
    if (st != 0) return st;
    std::vector<uint32_t> lo;
    std::vector<char*> ln;
    std::vector<std::string> lh;
    if (k == CMD_MT_REPLICA) {
      vob_replica_info_t info{};
      st = vob_replica_get_info(v, obj, &info);
      if (st != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), 727, sel);
        return st;
      }
      char* copy = stg_area_strdup(area, sel);
      if (!copy) return CMD_ST_NO_MEMORY;
      lo.push_back(obj);
      ln.push_back(copy);
      lh.push_back(info.host);
    } else if (k == CMD_MT_REPLICA_TYPE && allow_rptypes) {
      int n = 0;
      uint32_t* eo = nullptr;
      char** en = nullptr;
      cmd_utl_host_t* eh = nullptr;
      if (cmd_utl_expand_rptype(v, obj, area, nullptr, &n, &eo, &en, &eh) != 0) return CMD_ST_FAIL;
      for (int i = 0; i < n; i++) {
        lo.push_back(eo[i]);
        ln.push_back(en[i]);
        lh.push_back(eh[i]);
      }
    } else {
      imsg_print(IMSG_ERROR, cmd__cat(), 260, vob_utl_mtype_to_str(k), sel);
      return CMD_ST_FAIL;
    }
    for (size_t i = 0; i < lo.size(); i++) {
      if (excluded && lo[i] == excluded) {
        if (excluded_found) *excluded_found = 1;
        break;
      }
      bool dup = false;
      for (size_t j = 0; no_dups && j < ro.size(); j++) dup = dup || ro[j] == lo[i];
      if (dup) continue;
      if (same_type) {
        uint32_t t = 0;
        if (vob_obj_get_type(v, lo[i], &t) != 0) return CMD_ST_FAIL;
        if (*rptype && *rptype != t) {
          imsg_print(IMSG_ERROR, cmd__cat(), 608);
          return CMD_ST_FAIL;
        }
        *rptype = t;
      }
      ro.push_back(lo[i]);
      rn.push_back(ln[i]);
      rh.push_back(lh[i]);
      rv.push_back(v);
    }
  }
  size_t nn = ro.empty() ? 1 : ro.size();
  auto* ao = static_cast<uint32_t*>(stg_alloc(area, nn * sizeof(uint32_t)));
  auto* an = static_cast<char**>(stg_alloc(area, nn * sizeof(char*)));
  auto* ah = static_cast<cmd_utl_host_t*>(stg_alloc(area, nn * sizeof(cmd_utl_host_t)));
  auto* av = static_cast<vob_vob_h_t_struct**>(stg_alloc(area, nn * sizeof(void*)));
  if (!ao || !an || !ah || !av) return CMD_ST_NO_MEMORY;
  for (size_t i = 0; i < ro.size(); i++) {
    ao[i] = ro[i];
    an[i] = rn[i];
    strutl_cpy_buf(ah[i], sizeof ah[i], rh[i].c_str());
    av[i] = rv[i];
  }
  *objs = ao;
  *names = an;
  if (hosts) *hosts = ah;
  if (vobs) *vobs = av;
  *count = static_cast<int>(ro.size());
  return 0;
}

int cmd_utl_replicas_to_dbids(stg_area_t area, int nsel, const char* const* selectors,
                              int same_type, int no_dups, int allow_rptypes,
                              vob_vob_h_t_struct* def_vob, int* count, uint32_t** objs,
                              char*** names, cmd_utl_host_t** hosts, vob_vob_h_t_struct*** vobs,
                              uint32_t* rptype) {
  return cmd_utl_validate_replicas_to_dbids(area, nsel, selectors, same_type, no_dups,
                                            allow_rptypes, def_vob, 0, count, objs, names, hosts,
                                            vobs, rptype, nullptr);
}

int cmd_utl_get_vobroot_dir(const char* pname, char root[1024], vob_vob_h_t_struct** vob) {
  if (!pname || !root || !vob) return CMD_INT_ERROR("cmd_utl_get_vobroot_dir", "lib/cmd/cmd_utl");
  root[0] = '\0';
  int st = vob_ob_mount_pname_to_vobh(pname, vob);
  if (st != 0) return cmd__copy_area_vobroot(pname, st, root, vob);
  char mount[1024];
  st = vob_ob_get_mount_dir_pname(*vob, sizeof mount, mount);
  if (st != 0) return st;
  char tag[256] = "", set_tag[256] = "";
  int is_ws = 0;
  st = view_get_view_info_ws(pname, 1, tag, sizeof tag, &is_ws);
  if (st != 0) return st;
  if (view_current_view_info(set_tag, sizeof set_tag, nullptr, 0, nullptr, 0, nullptr, 0,
                             nullptr) != 0)
    set_tag[0] = '\0';
  if (strcmp(tag, set_tag) == 0) return cmd__put(mount, 1024, root) == 0 ? 0 : CMD_ST_FAIL;
  char vroot[1024] = "";
  if (is_ws) {
    ws_handle_t* ws = nullptr;
    st = ws_get_handle(pname, 1, &ws);
    if (st != 0) return st;
    st = ws_get_pname(ws, sizeof vroot, vroot);
    ws_free_handle(ws);
    if (st != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_PATH_LONG);
      return CMD_ST_FAIL;
    }
  } else {
    st = tbs_view_root(vroot, sizeof vroot, tag);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), 273, tbs_strerror(st));
      return st;
    }
  }
  if (cmd__put(std::string(vroot) + mount, 1024, root) != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_PATH_LONG);
    return CMD_ST_FAIL;
  }
  return 0;
}

int cmd_utl_get_vobroot_ext_dir(const char* pname, char root[1024], vob_vob_h_t_struct** vob) {
  return cmd_utl_get_vobroot_dir(pname, root, vob);
}

int cmd_utl_get_current_view_root(char root[1024]) {
  if (!root) return CMD_INT_ERROR("cmd_utl_get_current_view_root", "lib/cmd/cmd_utl");
  root[0] = '\0';
  ws_handle_t* ws = nullptr;
  int st = ws_get_handle(".", 1, &ws);
  if (st == 0) {
    char p[1024];
    st = ws_get_pname(ws, sizeof p, p);
    ws_free_handle(ws);
    if (st != 0 || cmd__put(p, 1024, root) != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_PATH_LONG);
      return CMD_ST_FAIL;
    }
    return 0;
  }
  if (st != CMD_ST_NOT_OBJECT) {
    imsg_print(IMSG_ERROR, cmd__cat(), 942, tbs_strerror(st));
    return st;
  }
  char tag[256] = "", set_tag[256] = "";
  int dot_st = view_get_view_info(".", 1, tag, sizeof tag);
  int set_st =
      view_current_view_info(set_tag, sizeof set_tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  if (dot_st != 0 && set_st != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_OPT_ERROR,
                      tbs_strerror(1032));
    return dot_st;
  }
  if (dot_st == 0 && set_st == 0 && strcmp(tag, set_tag) == 0) return 0;
  st = tbs_view_root(root, 1024, dot_st == 0 ? tag : set_tag);
  if (st != 0) {
    root[0] = '\0';
    imsg_print(IMSG_ERROR, cmd__cat(), 273, tbs_strerror(st));
  }
  return st;
}

int cmd_utl_get_ws_info(view_handle_t* view, int* is_snapshot, ws_handle_t** ws) {
  if (!is_snapshot || !ws) return CMD_INT_ERROR("cmd_utl_get_ws_info", "lib/cmd/cmd_utl");
  *is_snapshot = 0;
  *ws = nullptr;
  int is_ws = 0;
  int st = view_ws_is_ws_view(view, &is_ws);
  if (st != 0 || !is_ws) return st;
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) {
    int err = errno;
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "getcwd",
                      imsg_strerror(err));
    return tbs_errno2status(err);
  }
  tbs_uuid_t here{}, mine{};
  st = ws_get_view(cwd, &here);
  if (st == 0) st = view_get_uuid(view, &mine);
  if (st != 0) return st;
  if (!tbs_uuid_eq(&here, &mine)) {
    imsg_print(IMSG_ERROR, cmd__cat(), 941);
    return CMD_ST_FAIL;
  }
  st = ws_get_handle(cwd, 0, ws);
  if (st == 0) *is_snapshot = 1;
  return st;
}

int cmd_utl_update_make_log_pname(ws_handle_t* ws, int preview, size_t size, char* buf) {
  if (!buf || !size) return CMD_INT_ERROR("cmd_utl_update_make_log_pname", "lib/cmd/cmd_utl");
  int st = ws_get_pname(ws, size, buf);
  if (st == CMD_ST_TOO_SMALL) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_PATH_LONG);
    return st;
  }
  if (st != 0) return st;
  char base[256];
  imsg_snprintf(base, sizeof base, cmd__cat(), preview ? 980 : 979);
  st = ws_log_make_def_pname(base, size, buf);
  if (st != 0)
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED,
                      "ws_log_make_def_pname", tbs_strerror(st));
  return st;
}

int cmd_utl_view_tag_to_handle(const char* tag, size_t tag_size, char* tag_out, size_t stg_size,
                               char* stg_out, view_handle_t** view) {
  if (!view) return CMD_INT_ERROR("cmd_utl_view_tag_to_handle", "lib/cmd/cmd_utl");
  *view = nullptr;
  if (stg_size && stg_out) stg_out[0] = '\0';
  char stg[1024] = "";
  // A storage path that cannot serve opens the view by tag or uuid.
  auto usable = [&]() { return stg[0] && strcmp(stg, VIEW_NO_GPATH) != 0; };
  if (tag && *tag) {
    int st = cmd_utl_view_tag_to_pname(tag, sizeof stg, stg);
    if (st != 0) return st;
    if (tag_out && tag_size) strutl_cpy_buf(tag_out, tag_size, tag);
    if (stg_out && stg_size) strutl_cpy_buf(stg_out, stg_size, stg);
    return usable() ? view_get_handle(stg, 1, view) : view_get_handle_by_tag(tag, 1, view);
  }
  char own_tag[256] = "";
  tbs_uuid_t uuid{};
  int st = cmd_utl_get_view_info(nullptr, 0, tag_out ? tag_size : sizeof own_tag,
                                 tag_out ? tag_out : own_tag, 0, nullptr, 0, nullptr, sizeof stg,
                                 stg, &uuid);
  if (st != 0) return st;
  if (stg_out && stg_size) strutl_cpy_buf(stg_out, stg_size, stg);
  return usable() ? view_get_handle(stg, 1, view)
                  : view_get_handle_by_uuid(&uuid, "<viewhost>", "<stg_path>", 1, view);
}

}  // extern "C"
