// cmd_mount.cpp - mount and umount of repository tags: the registry
// lookups, the option string, the driver's mount record and its requests.
#include "cmd/cmd_session_args.h"
#include "cmd/mntrpc.h"
#include "cmd_msgcat_int.h"
#include "cmd_utl_int.h"

#include "adm/adm.h"
#include "ks/credutl.h"
#include "ks/fileutl.h"
#include "ks/ntpfxmap.h"
#include "ks/wild.h"
#include "nt/ntregy.h"
#include "tbs/log.h"
#include "vob/vob_ver.h"
#include "xdr2/brkd.h"
#include "xdr2/rgy.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

extern "C" {
static char* mntrpc__hasmntopt(const kfs_mount_args_t* request, const char* name);
}

namespace {

constexpr int kFailed = 1001;
constexpr int kMissing = 1002;
constexpr int kNotDir = 1051;
constexpr int kAlreadyMounted = 1067;
constexpr int kNoConvert = 1084;
constexpr int kBatch = 50;
constexpr size_t kOptionMax = 1024;

enum {
  MNT_PERMISSION = 0,
  MNT_DUPLICATE = 13,
  MNT_DUPLICATE_WHERE = 14,
  MNT_NO_KEY = 18,
  MNT_NO_GPATH = 19,
  MNT_NOT_REGISTERED = 20,
  MNT_NO_STORAGE = 22,
  MNT_NO_TAG_INFO = 27,
  MNT_ALREADY = 30,
  MNT_NOT_MOUNTED = 31,
  MNT_MOUNTING = 34,
  MNT_UNMOUNTING = 35,
  MNT_NOT_DIR = 37,
  MNT_UNABLE_MOUNT = 54,
  MNT_UNABLE_UMOUNT = 55
};

enum {
  KFS_OBSOLETE = 11,
  KFS_NO_PORT = 13,
  KFS_BAD_UUID = 14,
  KFS_NOT_RESPONDING = 15,
  KFS_NO_VOB_ID = 16,
  KFS_BAD_NUMBER = 17
};

enum { MSG_ROOT_OPTIONS = 643 };

const imsg_catalog_t* mnt_cat() {
  return _mntrpc_mntrpc_msg_table_adr();
}
const imsg_catalog_t* kfs_cat() {
  return _mount_kfs_mntrpc_msg_table_adr();
}
const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

bool tracing() {
  return imsg_get_desired_verbosity() > 1 && imsg_should_trace("mntrpc", 2);
}
#define MNT_TRACE(...) \
  if (tracing()) imsg_print(IMSG_OUTPUT, nullptr, -1, __VA_ARGS__)

// Entries of one registry search, released when it ends.
struct entries {
  std::vector<rgy_entry_t> list;
  rgy_cursor_t cursor = 0;
  ~entries() {
    for (rgy_entry_t& e : list) rgy_delete_entry(&e);
    if (cursor) rgy_close_cursor(&cursor);
  }
};

// The entries of the region's tags whose key 10 is the tag (at most 50).
int32_t find_tag(const char* region, const char* tag, entries* out) {
  rgy_entry_t batch[kBatch];
  int32_t n = 0;
  int32_t st = rgy_findbystring_entry(RGY_CLASS_VOB_TAG, nullptr, region, RGY_F_NAME, tag,
                                      &out->cursor, kBatch, batch, &n);
  for (int32_t i = 0; i < n; ++i) out->list.push_back(batch[i]);
  return st == RGY_ST_NOT_FOUND ? 0 : st;
}

std::string field(rgy_entry_t e, int32_t f, int32_t* st) {
  const char* t = nullptr;
  *st = rgy_getstring_from_entry_const(e, f, &t);
  return (*st == 0 && t) ? t : "";
}

bool is_dir(const std::string& path) {
  struct stat st;
  return fileutl_stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool exists(const std::string& path) {
  struct stat st;
  return fileutl_stat(path.c_str(), &st) == 0;
}

// The token of `options` whose name is `name` (option-name match).
bool has_option(const std::string& options, const char* name) {
  kfs_mount_args_t req{nullptr, nullptr, nullptr, options.c_str()};
  return mntrpc__hasmntopt(&req, name) != nullptr;
}

std::string strip_separator(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

int driver(int op, const void* data, size_t size) {
  kfs_request_t req{};
  req.op = op;
  req.size = static_cast<int32_t>(size);
  req.data = data;
  int32_t result = 0;
  int rc = kfs_ioctl(&req, &result);
  return rc != 0 ? rc : result;
}

// Request 37: the tag as counted text (offset of the bytes after the 28
// bytes), then the 16-byte uuid.
int unmount_request(const std::string& tag, const tbs_uuid_t& uuid) {
  std::vector<uint8_t> data(28 + tag.size() + 1, 0);
  auto put = [&](size_t off, uint32_t v) {
    for (int b = 0; b < 4; ++b) data[off + b] = static_cast<uint8_t>(v >> (8 * b));
  };
  put(0, 28);
  put(4, static_cast<uint32_t>(tag.size()));
  put(8, static_cast<uint32_t>(tag.size() + 1));
  memcpy(data.data() + 12, uuid.bytes, 16);
  memcpy(data.data() + 28, tag.c_str(), tag.size() + 1);
  return driver(KFS_OP_UNMOUNT, data.data(), data.size());
}

int mount_entry(const char* options, rgy_entry_t entry, const char* region);
int umount_entry(rgy_entry_t entry);
int umount_by_name(const char* tag);

int mount_entry(const char* options, rgy_entry_t entry, const char* /*region*/) {
  int32_t st10 = 0, st2 = 0, st7 = 0, st6 = 0, st16 = 0;
  std::string tag = field(entry, RGY_F_NAME, &st10);
  if (st10 == 0 && kfs_tag_is_mounted(tag.c_str())) {
    imsg_print(IMSG_OUTPUT, mnt_cat(), MNT_ALREADY, tag.c_str());
    return kAlreadyMounted;
  }
  std::string gpath = field(entry, RGY_F_GPATH, &st2);
  std::string stored = field(entry, RGY_F_MOUNT_OPTS, &st7);
  char converted[PATH_MAX];
  if (st10 != 0 || st2 != 0 || (st7 != 0 && st7 != RGY_ST_NOT_FOUND) ||
      gpath.size() >= sizeof converted) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_KEY);
    return kMissing;
  }
  memcpy(converted, gpath.c_str(), gpath.size() + 1);
  if (ntpfxmap_convert(converted, sizeof converted) != 0) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_KEY);
    return kMissing;
  }
  if (gpath == "<no-gpath>" || ntpfxmap_register(gpath.c_str()) != 0) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_STORAGE, gpath.c_str());
    return kMissing;
  }
  // Pool paths of the stored options must exist.
  {
    char area[1024];
    kfs_poolmap_t pools[64];
    int npools = 0;
    if (poolmap_crack_mntopts(stored.c_str(), area, sizeof area, pools, 64, &npools) != 0) {
      imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_KEY);
      return kNoConvert;
    }
    for (int i = 0; i < npools; ++i) {
      std::string p = strip_separator(pools[i].path);
      if (ntpfxmap_register(p.c_str()) != 0) {
        imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_STORAGE, gpath.c_str());
        return kMissing;
      }
      if (!exists(p)) {
        imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_STORAGE, p.c_str());
        return kMissing;
      }
    }
  }
  std::string uuid = field(entry, RGY_F_REPLICA_UUID, &st16);
  if (st16 != 0 || uuid.empty() || uuid.size() > 51) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_KEY);
    return kMissing;
  }
  std::string access = field(entry, RGY_F_ACCESS, &st6);
  const bool is_public = st6 == 0 && access == "public";
  if (!exists(converted)) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_STORAGE, gpath.c_str());
    return kMissing;
  }
  if (!is_public && !is_dir(converted)) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_PERMISSION, tag.c_str());
    imsg_print(IMSG_FOLLOWUP, mnt_cat(), MNT_NOT_DIR, gpath.c_str());
    return kNotDir;
  }
  std::string opts;
  if (credutl_is_privileged() && options && *options) {
    opts = options;
  } else {
    opts = stored;
    // A private tag never runs set-id programs unless its options say so:
    // "suid" or "nosuid" decided by option name, never by substring.
    if (!is_public && !has_option(opts, "suid") && !has_option(opts, "nosuid")) {
      std::string more = opts.empty() ? "nosuid" : opts + ",nosuid";
      if (more.size() > kOptionMax - 1) {
        imsg_print(IMSG_ERROR, mnt_cat(), MNT_UNABLE_MOUNT, "the mount options are too long");
        return kFailed;
      }
      opts = more;
    }
  }
  imsg_print(IMSG_OUTPUT, mnt_cat(), MNT_MOUNTING, tag.c_str());
  std::string text = "uuid=" + uuid + (opts.empty() ? "" : ",") + opts;
  if (text.size() > kOptionMax - 1) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_UNABLE_MOUNT, "the mount options are too long");
    return kFailed;
  }
  kfs_mount_args_t req{converted, tag.c_str(), "-t kfs", text.c_str()};
  kfs_mount_rec_t rec;
  int status = 0;
  if (mount_kfs(&req, &rec, 0, imsg_get_app_name()) != 0) {
    status = kFailed;
  } else {
    std::vector<uint8_t> bytes(kfs_mount_rec_size(&rec));
    size_t used = 0;
    status = kfs_mount_rec_encode(&rec, bytes.data(), bytes.size(), &used);
    if (status == 0) status = driver(KFS_OP_MOUNT, bytes.data(), used);
    if (status != 0) imsg_print(IMSG_ERROR, mnt_cat(), MNT_UNABLE_MOUNT, tbs_strerror(status));
  }
  MNT_TRACE("mntrpc_mount_tag final status:%d cmd_status:%d\n", status, status ? kFailed : 0);
  return status;
}

int umount_entry(rgy_entry_t entry) {
  int32_t st10 = 0, st2 = 0, st16 = 0, st7 = 0;
  std::string tag = field(entry, RGY_F_NAME, &st10);
  std::string gpath = field(entry, RGY_F_GPATH, &st2);
  char converted[PATH_MAX];
  if (st10 != 0 || st2 != 0 || gpath.size() >= sizeof converted) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_KEY);
    return kMissing;
  }
  memcpy(converted, gpath.c_str(), gpath.size() + 1);
  if (ntpfxmap_convert(converted, sizeof converted) != 0) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_KEY);
    return kMissing;
  }
  if (!kfs_tag_is_mounted(tag.c_str())) {
    imsg_print(IMSG_OUTPUT, mnt_cat(), MNT_NOT_MOUNTED, tag.c_str());
    return kFailed;
  }
  imsg_print(IMSG_OUTPUT, mnt_cat(), MNT_UNMOUNTING, tag.c_str());
  tbs_uuid_t uuid{};
  std::string text = field(entry, RGY_F_REPLICA_UUID, &st16);
  if (st16 != 0 || tbs_str_to_uuid(text.c_str(), &uuid) != 0) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_KEY);
    return kMissing;
  }
  int status = unmount_request(tag, uuid);
  if (status != 0) imsg_print(IMSG_ERROR, mnt_cat(), MNT_UNABLE_UMOUNT, tbs_strerror(status));
  (void)st7;
  MNT_TRACE("mntrpc_umount1_tag final status:%d cmd_status:%d\n", status, status ? kFailed : 0);
  return status;
}

int umount_by_name(const char* tag) {
  if (!kfs_tag_is_mounted(tag)) {
    imsg_print(IMSG_OUTPUT, mnt_cat(), MNT_NOT_MOUNTED, tag);
    return kFailed;
  }
  imsg_print(IMSG_OUTPUT, mnt_cat(), MNT_UNMOUNTING, tag);
  int status = unmount_request(tag, tbs_uuid_t{});
  if (status != 0) imsg_print(IMSG_ERROR, mnt_cat(), MNT_UNABLE_UMOUNT, tbs_strerror(status));
  MNT_TRACE("mntrpc_umount1_tag_noent final status:%d cmd_status:%d\n", status,
            status ? kFailed : 0);
  return status;
}

// The flags word with " -a " removed: true when it was there.
bool take_all(const char* flags) {
  return flags && strstr(flags, " -a ") != nullptr;
}

// Records every public tag of the default region that is mounted now.
void persist_public(const char* region) {
  rgy_cursor_t cursor = 0;
  int32_t st;
  do {
    rgy_entry_t batch[kBatch];
    int32_t n = 0;
    st = rgy_get_entry(RGY_CLASS_VOB_TAG, nullptr, region, &cursor, kBatch, batch, &n);
    for (int32_t i = 0; i < n; ++i) {
      int32_t s6 = 0, s10 = 0;
      std::string access = field(batch[i], RGY_F_ACCESS, &s6);
      std::string tag = field(batch[i], RGY_F_NAME, &s10);
      if (s6 == 0 && s10 == 0 && access == "public" && kfs_tag_is_mounted(tag.c_str()))
        ntregy_add_persistent_vob(tag.c_str());
      rgy_delete_entry(&batch[i]);
    }
  } while (st == 0 && cursor != 0);
  if (cursor) rgy_close_cursor(&cursor);
}

// Checks of -all and the tag shared by mount and umount: 0 or 1001.
int check_tag(int all, const char* tag) {
  if (all && tag && *tag) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CONFLICT, "-all", tag);
    return kFailed;
  }
  if (!all && (!tag || !*tag)) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  return 0;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _mount_kfs_mntrpc_msg_table_adr(void) {
  static msgcat c;
  static std::once_flag once;
  std::call_once(once, [] {
    msgcat_build(
        &c, "mount_kfs", MOUNT_KFS_MSG_COUNT,
        {{KFS_OBSOLETE, "obsolete use of viewroot mount retry/timeout options - options ignored\n"},
         {KFS_NO_PORT, "Unable to get brkd port number\n"},
         {KFS_BAD_UUID, "uuid option value is not valid\n"},
         {KFS_NOT_RESPONDING, "VOB %s is not responding\n"},
         {KFS_NO_VOB_ID, "unable to determine VOB identifier\n"},
         {KFS_BAD_NUMBER, "bad numeric option '%s'\n"}});
  });
  return &c.cat;
}

// The C library exports a function of the same name (of another argument
// type): calls from this file go to this one by its own name, never through
// the process's symbol table, whichever library comes first there.
static char* mntrpc__hasmntopt(const kfs_mount_args_t* request, const char* name) {
  static char copy[kOptionMax];
  if (!request || !request->options || !name || !*name) return nullptr;
  size_t len = strnlen(request->options, kOptionMax - 1);
  memcpy(copy, request->options, len);
  copy[len] = '\0';
  const size_t n = strlen(name);
  char* token = copy;
  while (token) {
    char* comma = strchr(token, ',');
    if (comma) *comma = '\0';
    if (strncmp(token, name, n) == 0 && (token[n] == '\0' || token[n] == '=')) return token;
    token = comma ? comma + 1 : nullptr;
  }
  return nullptr;
}

char* hasmntopt(const kfs_mount_args_t* request, const char* name) {
  return mntrpc__hasmntopt(request, name);
}

int mntrpc_mount_num_opt(const char* name, const kfs_mount_args_t* request) {
  char* token = mntrpc__hasmntopt(request, name);
  if (!token) return 0;
  char* eq = strchr(token, '=');
  const char* digits = eq ? eq + 1 : nullptr;
  bool ok = digits && *digits >= '0' && *digits <= '9';
  long long value = 0;
  if (ok) {
    errno = 0;
    char* end = nullptr;
    value = strtoll(digits, &end, 0);
    // A value that does not fit the record's 32-bit word is as bad as no
    // number at all.
    ok = errno == 0 && end != digits && value >= 0 && value <= INT32_MAX;
  }
  if (!ok) {
    imsg_print(IMSG_ERROR, kfs_cat(), KFS_BAD_NUMBER, token);
    return 0;
  }
  return static_cast<int>(value);
}

char* mntrpc_mount_str_opt(const char* name, const kfs_mount_args_t* request) {
  char* token = mntrpc__hasmntopt(request, name);
  if (!token) return nullptr;
  char* eq = strchr(token, '=');
  if (!eq) return nullptr;
  const char* v = eq + 1;
  while (*v == ' ' || *v == '\t') ++v;
  size_t len = strcspn(v, " ,\t");
  if (len == 0) return nullptr;
  char* out = static_cast<char*>(malloc(len + 1));
  if (!out) return nullptr;
  memcpy(out, v, len);
  out[len] = '\0';
  return out;
}

int mount_kfs(const kfs_mount_args_t* request, kfs_mount_rec_t* rec, int, const char*) {
  static char storage[PATH_MAX], abs_path[PATH_MAX], abs_obj[PATH_MAX], host[64], suffix[256],
      replica_text[1024];
  static std::vector<kfs_pool_entry_t> pool_entries;
  static std::vector<std::string> pool_texts;
  if (!request || !rec) return 1;
  memset(rec, 0, sizeof *rec);
  pool_entries.clear();
  pool_texts.clear();
  rec->mount_point = kfs_text(request->mount_point);
  if (mntrpc__hasmntopt(request, "soft")) rec->flags |= KFS_MNT_SOFT;
  if (!mntrpc__hasmntopt(request, "intr")) rec->flags |= KFS_MNT_HARD;
  rec->timeo = static_cast<uint32_t>(mntrpc_mount_num_opt("timeo", request));
  rec->retrans = static_cast<uint32_t>(mntrpc_mount_num_opt("retrans", request));

  const bool viewroot = mntrpc__hasmntopt(request, "viewroot") != nullptr;
  const bool rviewroot = mntrpc__hasmntopt(request, "rviewroot") != nullptr;
  if (viewroot || rviewroot) {
    if (mntrpc__hasmntopt(request, "soft") || mntrpc__hasmntopt(request, "intr") ||
        mntrpc__hasmntopt(request, "timeo") || mntrpc__hasmntopt(request, "retrans"))
      imsg_print(IMSG_WARNING, kfs_cat(), KFS_OBSOLETE);
    rec->flags &= ~static_cast<uint32_t>(KFS_MNT_SOFT | KFS_MNT_HARD);
    rec->timeo = rec->retrans = 0;
    if (viewroot) {
      rec->flags |= KFS_MNT_VIEWROOT;
      int32_t port = 0;
      if (gethostname(host, sizeof host) != 0 || (host[sizeof host - 1] = '\0', false) ||
          brkd_get_port(host, &port) != 0) {
        imsg_print(IMSG_ERROR, kfs_cat(), KFS_NO_PORT);
        return 1;
      }
      rec->host = kfs_text(host);
      rec->port = static_cast<uint32_t>(port);
    } else {
      rec->flags |= KFS_MNT_RVIEWROOT;
    }
    char* sfx = mntrpc_mount_str_opt("xnsuffix", request);
    snprintf(suffix, sizeof suffix, "%s", sfx ? sfx : "@@");
    free(sfx);
    rec->suffix = kfs_text(suffix);
    int32_t st = adm_kfs_get_tunables(rec->tunables, sizeof rec->tunables);
    if (st != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, "adm_kfs_get_tunables",
                        tbs_strerror(st));
      return 1;
    }
    return 0;
  }

  rec->flags |= KFS_MNT_VOB;
  rec->exportid = static_cast<uint32_t>(mntrpc_mount_num_opt("exportid", request));
  snprintf(storage, sizeof storage, "%s", request->storage ? request->storage : "");
  if (char* semi = strchr(storage, ';')) *semi = '\0';
  tbs_uuid_t replica{};
  if (mntrpc__hasmntopt(request, "uuid")) {
    char* text = mntrpc_mount_str_opt("uuid", request);
    int bad = !text || tbs_str_to_uuid(text, &replica) != 0;
    free(text);
    if (bad) {
      imsg_print(IMSG_ERROR, kfs_cat(), KFS_BAD_UUID);
      return 1;
    }
  } else if (vob_ob_stg_pname_to_replica_uuid(storage, &replica) != 0) {
    imsg_print(IMSG_ERROR, kfs_cat(), KFS_NOT_RESPONDING, storage);
    return 1;
  }
  memcpy(rec->replica_uuid, replica.bytes, 16);

  if (!mntrpc__hasmntopt(request, "no_rgy_pools")) {
    char* map = mntrpc_mount_str_opt("poolmap", request);
    if (map) {
      char area[1024];
      kfs_poolmap_t pools[64];
      int n = 0;
      int bad = poolmap_crack_mapstring(map, area, sizeof area, pools, 64, &n);
      free(map);
      if (bad) return 1;
      pool_texts.reserve(static_cast<size_t>(n) * 3);
      for (int i = 0; i < n; ++i) {
        char path[PATH_MAX], absp[PATH_MAX], absobj[PATH_MAX];
        snprintf(path, sizeof path, "%s", pools[i].path);
        if (ntpfxmap_convert(path, sizeof path) != 0 ||
            fileutl_abspn(path, absp, sizeof absp) != 0 ||
            fileutl_absobjpn(path, absobj, sizeof absobj) != 0) {
          imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, "crack_poolmaps",
                            "Cannot allocate poolmap storage area");
          return 1;
        }
        pool_texts.push_back(pools[i].name);
        pool_texts.push_back(absp);
        pool_texts.push_back(absobj);
      }
      for (int i = 0; i < n; ++i)
        pool_entries.push_back({kfs_text(pool_texts[i * 3].c_str()),
                                kfs_text(pool_texts[i * 3 + 1].c_str()),
                                kfs_text(pool_texts[i * 3 + 2].c_str())});
      rec->npools = static_cast<uint32_t>(n);
      rec->pools = pool_entries.empty() ? nullptr : pool_entries.data();
    }
  }

  char uuid_text[64];
  tbs_uuid_to_str(&replica, uuid_text, sizeof uuid_text);
  int32_t st =
      rgy_getinfo_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID, &replica, 0,
                          nullptr, sizeof replica_text, replica_text, 0, nullptr, 0, nullptr);
  if (st != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED_ON, "rgy_getinfo_by_uuid",
                      uuid_text, rgy_status_text(st));
    return 1;
  }
  rec->replica_text = kfs_text(replica_text);
  const char* region = nullptr;
  if ((st = rgy_get_default_region(&region)) != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, "rgy_get_default_region",
                      rgy_status_text(st));
    return 1;
  }
  st = rgy_getinfo_by_uuid(RGY_CLASS_VOB_TAG, nullptr, region, RGY_F_REPLICA_UUID, &replica,
                           sizeof host, host, 0, nullptr, 0, nullptr, 0, nullptr);
  if (st != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED_ON, "rgy_getinfo_by_uuid",
                      uuid_text, rgy_status_text(st));
    return 1;
  }
  rec->host = kfs_text(host);
  tbs_uuid_t family{};
  if (rgy_getuuid_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID, &replica,
                          RGY_F_FAMILY_UUID, &family) != 0) {
    imsg_print(IMSG_ERROR, kfs_cat(), KFS_NO_VOB_ID);
    return 1;
  }
  memcpy(rec->vob_uuid, family.bytes, 16);
  if (fileutl_abspn(storage, abs_path, sizeof abs_path) != 0 ||
      fileutl_absobjpn(storage, abs_obj, sizeof abs_obj) != 0)
    return 1;
  rec->stg_abs = kfs_text(abs_path);
  rec->stg_absobj = kfs_text(abs_obj);
  if (mntrpc__hasmntopt(request, "actimeo")) {
    uint32_t t = static_cast<uint32_t>(mntrpc_mount_num_opt("actimeo", request));
    rec->acregmax = rec->acregmin = rec->acdirmax = rec->acdirmin = t;
  }
  if (mntrpc__hasmntopt(request, "acregmax"))
    rec->acregmax = static_cast<uint32_t>(mntrpc_mount_num_opt("acregmax", request));
  if (mntrpc__hasmntopt(request, "acregmin"))
    rec->acregmin = static_cast<uint32_t>(mntrpc_mount_num_opt("acregmin", request));
  if (mntrpc__hasmntopt(request, "acdirmax"))
    rec->acdirmax = static_cast<uint32_t>(mntrpc_mount_num_opt("acdirmax", request));
  if (mntrpc__hasmntopt(request, "acdirmin"))
    rec->acdirmin = static_cast<uint32_t>(mntrpc_mount_num_opt("acdirmin", request));
  if (mntrpc__hasmntopt(request, "noac")) rec->flags |= KFS_MNT_NOAC;
  if (mntrpc__hasmntopt(request, "nodnlc")) rec->flags |= KFS_MNT_NODNLC;
  if (mntrpc__hasmntopt(request, "ro")) rec->flags |= KFS_MNT_RO;
  return 0;
}

int mntrpc_mount_tag(const char* tag, const char* options, const char* flags) {
  MNT_TRACE("mntrpc_mount_tag:tag:%s, options:%s\n flags:%s\n", tag ? tag : "",
            options ? options : "", flags ? flags : "");
  const char* reg = nullptr;
  int32_t st = rgy_get_default_region(&reg);
  if (st != 0) return st;
  std::string region = reg ? reg : "";
  int result = 0;
  if (take_all(flags)) {
    rgy_cursor_t cursor = 0;
    do {
      rgy_entry_t batch[kBatch];
      int32_t n = 0;
      st = rgy_get_entry(RGY_CLASS_VOB_TAG, nullptr, region.c_str(), &cursor, kBatch, batch, &n);
      for (int32_t i = 0; i < n; ++i) {
        int32_t s6 = 0, s7 = 0, s2 = 0;
        std::string access = field(batch[i], RGY_F_ACCESS, &s6);
        std::string stored = field(batch[i], RGY_F_MOUNT_OPTS, &s7);
        int rc = 0;
        if (s6 != 0 || (s7 != 0 && s7 != RGY_ST_NOT_FOUND)) {
          rc = s6 != 0 ? s6 : s7;
        } else if (access == "public" && !has_option(stored, "noauto")) {
          rc = mount_entry(options, batch[i], region.c_str());
          if (rc == kAlreadyMounted) {
            rc = kFailed;
          } else if (rc != 0) {
            std::string gpath = field(batch[i], RGY_F_GPATH, &s2);
            (void)gpath;  // drive-prefix maps are the identity here
          }
        }
        if (result == 0 && rc != 0) result = rc;
        rgy_delete_entry(&batch[i]);
      }
    } while (st == 0 && cursor != 0);
    if (cursor) rgy_close_cursor(&cursor);
    if (st != 0 && st != RGY_ST_NOT_FOUND && result == 0) result = st;
    return result;
  }
  entries found;
  st = find_tag(region.c_str(), tag ? tag : "", &found);
  MNT_TRACE("mntrpc_mount_tag: findbystr stat:%d count:%d\n", st,
            static_cast<int>(found.list.size()));
  if (st != 0) return st;
  if (found.list.empty()) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NOT_REGISTERED, tag ? tag : "");
    return kFailed;
  }
  if (found.list.size() > 1) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_DUPLICATE);
    imsg_print(IMSG_FOLLOWUP, mnt_cat(), MNT_DUPLICATE_WHERE, tag, region.c_str());
    return kFailed;
  }
  result = mount_entry(options, found.list[0], region.c_str());
  return result == kAlreadyMounted ? kFailed : result;
}

int mntrpc_umount_tag(const char* tag, const char* flags) {
  MNT_TRACE("mntrpc_umount_tag:tag:%s flags:%s\n", tag ? tag : "", flags ? flags : "");
  const char* reg = nullptr;
  int32_t st = rgy_get_default_region(&reg);
  if (st != 0) return st;
  std::string region = reg ? reg : "";
  int result = 0;
  auto one = [&](const char* name) {
    entries found;
    int32_t fst = find_tag(region.c_str(), name, &found);
    if (fst != 0) return static_cast<int>(fst);
    if (found.list.empty()) {
      imsg_print(IMSG_ERROR, mnt_cat(), MNT_NOT_REGISTERED, name);
      return umount_by_name(name);
    }
    int rc = 0;
    if (found.list.size() > 1) {
      imsg_print(IMSG_ERROR, mnt_cat(), MNT_DUPLICATE);
      imsg_print(IMSG_FOLLOWUP, mnt_cat(), MNT_DUPLICATE_WHERE, name, region.c_str());
      rc = kFailed;
    }
    int u = umount_entry(found.list[0]);
    return rc != 0 ? rc : u;
  };
  if (take_all(flags)) {
    if (!mntrpc_is_kfs_avail_sil()) return 0;
    char** tags = nullptr;
    int count = 0;
    if (kfs_mounted_tags(&tags, &count) != 0) return kFailed;
    for (int i = 0; i < count; ++i) {
      int rc = one(tags[i]);
      if (result == 0 && rc != 0) result = rc;
    }
    kfs_free_tags(tags, count);
    return result;
  }
  return one(tag ? tag : "");
}

int mntrpc_get_tag_info(const char* tag, const char* region, int, int* is_public, char* gpath,
                        int size, tbs_uuid_t* uuid) {
  const char* reg = region;
  if (!reg || !*reg) {
    int32_t st = rgy_get_default_region(&reg);
    if (st != 0) return st;
  }
  entries found;
  int32_t st = find_tag(reg, tag ? tag : "", &found);
  if (st != 0) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_TAG_INFO, tag ? tag : "", rgy_status_text(st));
    return st;
  }
  if (found.list.empty()) return kMissing;
  int32_t s6 = 0, s2 = 0, s16 = 0;
  std::string access = field(found.list[0], RGY_F_ACCESS, &s6);
  if (is_public) *is_public = s6 == 0 && access == "public";
  std::string g = field(found.list[0], RGY_F_GPATH, &s2);
  if (gpath && size > 0) {
    gpath[0] = '\0';
    if (s2 == 0 && g.size() < static_cast<size_t>(size)) memcpy(gpath, g.c_str(), g.size() + 1);
    if (s2 == kMissing) imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_GPATH, tag);
  }
  if (uuid) {
    *uuid = tbs_uuid_t{};
    std::string u = field(found.list[0], RGY_F_REPLICA_UUID, &s16);
    if (s16 != 0 || tbs_str_to_uuid(u.c_str(), uuid) != 0) {
      *uuid = tbs_uuid_t{};
      if (s16 == kMissing) imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_KEY);
    }
  }
  return 0;
}

int mntrpc_umount_alltags(void) {
  return driver(KFS_OP_UNMOUNT_ALL, nullptr, 0);
}

int mntrpc_kfs_avail_test(int silent) {
  int handle = -1;
  if (kfs_view_root_open_sil(silent, &handle) != 0) return 0;
  kfs_view_root_close(handle);
  return 1;
}

int mntrpc_is_kfs_avail(void) {
  return mntrpc_kfs_avail_test(0);
}

int mntrpc_is_kfs_avail_sil(void) {
  return mntrpc_kfs_avail_test(1);
}

int cmd_mount(cmd_mount_args_t* args) {
  if (!args) return kFailed;
  std::string options;
  if (args->options.count > 0) {
    if (!credutl_is_privileged()) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_ROOT_OPTIONS);
      return kFailed;
    }
    for (int i = 0; i < args->options.count; ++i) {
      if (i) options += ',';
      options += args->options.vec[i] ? args->options.vec[i] : "";
    }
    if (options.size() > kOptionMax - 1) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_PATH_LONG);
      return kFailed;
    }
  }
  if (check_tag(args->all, args->tag) != 0) return kFailed;
  uint32_t mounted = 0, reached = 0;
  ntpfxmap_get_drive_maps(&mounted, &reached);
  int status =
      mntrpc_mount_tag(args->all ? nullptr : args->tag, options.empty() ? nullptr : options.c_str(),
                       args->all ? " -a " : "");
  if (args->persistent) {
    if (status == 0 && !args->all) {
      ntregy_add_persistent_vob(args->tag);
    } else {
      const char* region = nullptr;
      if (rgy_get_default_region(&region) == 0) persist_public(region);
    }
  }
  return status;
}

int cmd_umount(cmd_umount_args_t* args) {
  if (!args) return kFailed;
  if (check_tag(args->all, args->tag) != 0) return kFailed;
  uint32_t mounted = 0, reached = 0;
  ntpfxmap_get_drive_maps(&mounted, &reached);
  int status = mntrpc_umount_tag(args->all ? nullptr : args->tag, args->all ? " -a " : "");
  ntregy_remove_persistent_vob(args->all ? nullptr : args->tag);
  return status;
}

}  // extern "C"
