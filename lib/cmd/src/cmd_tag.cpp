// cmd_tag.cpp - mktag and rmtag, the registration of view and repository
// tags that mkview and mkvob share, and the mntrpc helpers that write and
// remove repository tag entries. Built into libcmdtag, which maps the
// registry alone: what it needs of libcmd's tree is bound on first use
// (cmdtag_late.h).
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_tag.h"
#include "cmd/mntrpc.h"
#include "cmd_msgcat_int.h"
#include "cmd_rgy_int.h"

#include "adm/adm.h"
#include "ks/credutl.h"
#include "ks/fileutl.h"
#include "ks/fileutl_host.h"
#include "ks/ntpfxmap.h"
#include "ks/wild.h"
#include "tbs/edition.h"
#include "tbs/log.h"
#include "view/view.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"
#include "xdr2/brkd.h"
#include "xdr2/rgy.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using namespace cmd_rgy;

constexpr int kRetry = 1026;
constexpr size_t kOptionMax = 1024;
constexpr int kExportMax = 511;

// Texts of the "mntrpc" catalog (defined below): those the tag helpers
// print, then the mount commands' (cmd_mount.cpp).
enum {
  MNT_CREATE_PERMISSION = 1,
  MNT_REMOVE_PERMISSION = 2,
  MNT_INVALID_TAG = 3,
  MNT_NO_EXPORT_ID = 4,
  MNT_TAG_EXISTS = 5,
  MNT_WITHIN_REGION = 6,
  MNT_NO_NEW_ENTRY = 7,
  MNT_UNABLE_CREATE = 8,
  MNT_ALREADY_HAS = 9,
  MNT_HAS_TAG_WITHIN = 10,
  MNT_NO_KEYS = 11,
  MNT_NO_ADD = 12,
  MNT_STILL_MOUNTED = 15,
  MNT_NOT_REGISTERED = 20,
  MNT_NO_STORAGE = 22,
  MNT_NO_TAG_INFO = 27,
  MNT_NOT_DIR = 37,
  MNT_PERMISSION = 0,
  MNT_DUPLICATE = 13,
  MNT_DUPLICATE_WHERE = 14,
  MNT_NO_KEY = 18,
  MNT_NO_GPATH = 19,
  MNT_ALREADY = 30,
  MNT_NOT_MOUNTED = 31,
  MNT_MOUNTING = 34,
  MNT_UNMOUNTING = 35,
  MNT_UNABLE_MOUNT = 54,
  MNT_UNABLE_UMOUNT = 55
};

// Texts of the "cmd" catalog.
enum {
  MSG_CURRENT_VIEW = 271,
  MSG_INVALID_VIEW_TAG = 527,
  MSG_REGION_FAILED = 529,
  MSG_BAD_UUID = 611,
  MSG_VIEW_STG_NOT_FOUND = 814,
  MSG_PREFIX_MAP = 815,
  MSG_ILLEGAL_TAG = 1558,
  MSG_ILLEGAL_COMMENT = 1559
};

const imsg_catalog_t* mnt_cat() {
  return _mntrpc_mntrpc_msg_table_adr();
}
void outcome_is(int* outcome, int code) {
  if (outcome) *outcome = code;
}

// Separators made "/", doubled separators collapsed, "." and ".." taken out.
std::string normalise(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  bool abs = !p.empty() && p[0] == '/';
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= p.size()) {
    size_t next = p.find('/', at);
    if (next == std::string::npos) next = p.size();
    std::string part = p.substr(at, next - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = next + 1;
  }
  std::string out = abs ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// The pathname through which this process reaches the storage: the host
// path when the host is this one, else the name as given.
std::string local_storage(const std::string& pname, const std::string& host,
                          const std::string& hpath) {
  if (!hpath.empty() && (host.empty() || fileutl_is_localhost(host.c_str()))) return hpath;
  return pname;
}

bool is_directory(const std::string& path) {
  struct stat sb;
  return fileutl_stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode) && sb.st_nlink > 0;
}

// Whether the snapshot-view storage lies at or under a storage location of
// the region (then the default region) advertised without a global path.
bool in_no_gpath_stgloc(const std::string& stg, const char* region) {
  std::vector<std::string> regions;
  if (region && *region) regions.push_back(region);
  const char* def = nullptr;
  int32_t st = rgy_get_default_region(&def);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_REGION_FAILED, tbs_strerror(st));
  } else if (def) {
    regions.push_back(def);
  }
  char abs[1024] = "";
  if (fileutl_abspn(stg.c_str(), abs, sizeof abs) != 0) return false;
  std::string path = normalise(abs);
  for (const std::string& r : regions) {
    stgloc_entry_t* list = nullptr;
    int32_t count = 0;
    if (stgloc_get_entries(nullptr, r.c_str(), STGLOC_KIND_VIEW, &list, &count) != 0) continue;
    bool found = false;
    for (int32_t i = 0; i < count && !found; ++i) {
      std::string loc = normalise(list[i].hpath);
      bool under = !loc.empty() && (path == loc || path.rfind(loc + "/", 0) == 0);
      found = under && strcmp(list[i].gpath, ADM_NO_GPATH) == 0;
    }
    stgloc_free_entries(&list, count);
    if (found) return true;
  }
  return false;
}

// Whether the view storage holds a snapshot view: 0 and *snapshot, or
// 1001 after a message.
int view_is_snapshot(const char* stg, int* snapshot) {
  view_handle_t* h = nullptr;
  int st = view_get_handle(stg, 0, &h);
  if (st == 0) st = view_ws_is_ws_view(h, snapshot);
  if (h) view_free_handle(h);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_VIEW_STG_NOT_FOUND, stg);
    return kFailed;
  }
  return 0;
}

// The lowest free export ID of the region, or the one the tag has already.
// 0 and *id (-1 none free), or the registry's status.
int32_t choose_export_id(const std::string& region, const std::string& tag, int* id) {
  std::vector<bool> used(kExportMax + 1, false);
  int kept = -1;
  entries found;
  for (;;) {
    rgy_entry_t batch[kBatch];
    int32_t n = 0;
    int32_t st =
        rgy_get_entry(RGY_CLASS_VOB_TAG, nullptr, region.c_str(), &found.cursor, kBatch, batch, &n);
    if (st == RGY_ST_NOT_FOUND) break;
    if (st != 0) return st;
    for (int32_t i = 0; i < n; ++i) {
      int eid = mntrpc_tag_export_id(field(batch[i], RGY_F_MOUNT_OPTS).c_str());
      if (eid >= 1 && eid <= kExportMax) {
        used[eid] = true;
        if (field(batch[i], RGY_F_NAME) == tag && kept < 0) kept = eid;
      }
      rgy_delete_entry(&batch[i]);
    }
    if (n == 0 || found.cursor == 0) break;
  }
  *id = kept;
  for (int i = 1; i <= kExportMax && *id < 0; ++i)
    if (!used[i]) *id = i;
  return 0;
}

// The region's entry of the tag, as a copy the caller deletes: 0 (entry or
// null), or the registry's status.
int32_t tag_entry(const std::string& region, const char* tag, rgy_entry_t* out) {
  *out = nullptr;
  entries found;
  rgy_entry_t batch[1];
  int32_t n = 0;
  int32_t st = rgy_findbystring_entry(RGY_CLASS_VOB_TAG, nullptr, region.c_str(), RGY_F_NAME, tag,
                                      &found.cursor, 1, batch, &n);
  if (st == RGY_ST_NOT_FOUND) return 0;
  if (st != 0) return st;
  if (n > 0) *out = batch[0];
  return 0;
}

// Whether any repository tag of the region carries the replica.
int32_t replica_has_tag(const std::string& region, const tbs_uuid_t& replica, std::string* tag) {
  entries found;
  rgy_entry_t batch[1];
  int32_t n = 0;
  int32_t st = rgy_findbyuuid_entry(RGY_CLASS_VOB_TAG, nullptr, region.c_str(), RGY_F_REPLICA_UUID,
                                    &replica, &found.cursor, 1, batch, &n);
  if (st == RGY_ST_NOT_FOUND) return 0;
  if (st != 0) return st;
  if (n > 0) {
    found.list.push_back(batch[0]);
    *tag = field(batch[0], RGY_F_NAME);
    return 1;
  }
  return 0;
}

// The privilege question of public tags, with an empty password when none
// was given.  The password is never printed.
int32_t check_tag_priv(const char* password) {
  char empty[MNTRPC_PASSWORD_SIZE] = "";
  int32_t st = rgy_chk_tag_priv(RGY_CLASS_VOB_TAG, password ? password : empty);
  if (st != 0)
    imsg_print(IMSG_ERROR, nullptr, -1, "The tag-registry password was refused: %s.\n",
               rgy_status_text(st));
  return st;
}

// One attempt at the new entry: keys set on an entry in memory, added in
// one call.  0, kRetry, or 1001 after a message with *outcome set.
int add_attempt(const std::string& tag, const std::string& region, const std::string& stg,
                const char* comment, const std::string& host, const std::string& gpath,
                const std::string& options, int is_public, int export_id, const tbs_uuid_t& replica,
                int* outcome) {
  entry_holder fresh;
  int32_t st = rgy_create_entry(RGY_CLASS_VOB_TAG, nullptr, &fresh.e);
  if (st != 0) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_NEW_ENTRY, tag.c_str(), rgy_why(st).c_str());
    outcome_is(outcome, MNTRPC_TAG_REGISTRY);
    return kFailed;
  }
  std::string other;
  st = replica_has_tag(region, replica, &other);
  if (st < 0 || st > 1) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_TAG_INFO, tag.c_str(), rgy_why(st).c_str());
    outcome_is(outcome, MNTRPC_TAG_REGISTRY);
    return kFailed;
  }
  if (st == 1) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_UNABLE_CREATE, tag.c_str());
    imsg_print(IMSG_FOLLOWUP, mnt_cat(), MNT_ALREADY_HAS, stg.c_str());
    imsg_print(IMSG_FOLLOWUP, mnt_cat(), MNT_HAS_TAG_WITHIN, other.c_str(), region.c_str());
    outcome_is(outcome, MNTRPC_TAG_HAS_TAG);
    return kFailed;
  }
  std::string opts = options;
  if (export_id > 0)
    opts = "exportid=" + std::to_string(export_id) + (opts.empty() ? "" : ",") + opts;
  st = rgy_setstring_in_entry(fresh.e, RGY_F_NAME, tag.c_str());
  if (st == 0 && comment && *comment) st = rgy_setstring_in_entry(fresh.e, RGY_F_COMMENT, comment);
  if (st == 0) st = rgy_setstring_in_entry(fresh.e, RGY_F_GPATH, gpath.c_str());
  if (st == 0 && !host.empty()) st = rgy_setstring_in_entry(fresh.e, RGY_F_HOST, host.c_str());
  if (st == 0) st = rgy_setstring_in_entry(fresh.e, RGY_F_ACCESS, is_public ? "public" : "private");
  if (st == 0 && !opts.empty())
    st = rgy_setstring_in_entry(fresh.e, RGY_F_MOUNT_OPTS, opts.c_str());
  if (st == 0) st = rgy_setstring_in_entry(fresh.e, RGY_F_REGION, region.c_str());
  if (st == 0) st = rgy_setuuid_in_entry(fresh.e, RGY_F_REPLICA_UUID, &replica);
  if (st != 0) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_KEYS, tag.c_str(), rgy_why(st).c_str());
    outcome_is(outcome, MNTRPC_TAG_REGISTRY);
    return kFailed;
  }
  st = rgy_add_entry(RGY_CLASS_VOB_TAG, fresh.e);
  if (st == kRetry) {
    int32_t del = rgy_delete_entry(&fresh.e);
    fresh.e = nullptr;
    if (del != 0) {
      call_failed("rgy_delete_entry", del);
      outcome_is(outcome, MNTRPC_TAG_REGISTRY);
      return kFailed;
    }
    return kRetry;
  }
  if (st != 0) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_ADD, tag.c_str(), rgy_why(st).c_str());
    outcome_is(outcome, MNTRPC_TAG_REGISTRY);
    return st == kDenied ? kDenied : kFailed;
  }
  return 0;
}

}  // namespace

extern "C" {

// The catalog is the tag helpers' own, so that their refusals print without
// libcmd; libcmd's mount commands bind it late from here (cmd_late.h).
const imsg_catalog_t* _mntrpc_mntrpc_msg_table_adr(void) {
  // Built once, by the first caller, as a local static's initialisation
  // (std::call_once would cost every load of this library its TLS slots).
  static msgcat c;
  static const bool built =
      (msgcat_build(
           &c, "mntrpc", MNTRPC_MSG_COUNT,
           {{MNT_PERMISSION, "Permission to mount the VOB tag \"%s\"\n"},
            {MNT_DUPLICATE, "An unexpected duplicate VOB tag was found\n"},
            {MNT_DUPLICATE_WHERE, "for \"%s\" within the \"%s\" region.\n"},
            {MNT_NO_KEY, "VOB tag entry does not contain a required key.\n"},
            {MNT_NO_GPATH, "The VOB tag entry for \"%s\" does not contain a global path.\n"},
            {MNT_NOT_REGISTERED, "%s is not a registered VOB tag.\n"},
            {MNT_NO_STORAGE, "The VOB storage directory \"%s\" was not found.\n"},
            {MNT_NO_TAG_INFO, "Unable to get VOB tag registry information for tag \"%s\":%s.\n"},
            {MNT_ALREADY, "%s is already mounted.\n"},
            {MNT_NOT_MOUNTED, "%s is not currently mounted.\n"},
            {MNT_MOUNTING, "Mounting KFS filesystem %s.\n"},
            {MNT_UNMOUNTING, "Unmounting KFS filesystem %s.\n"},
            {MNT_NOT_DIR, "was denied. \"%s\" is not a directory.\n"},
            {MNT_UNABLE_MOUNT, "Unable to mount: %s\n"},
            {MNT_UNABLE_UMOUNT, "Unable to unmount: %s\n"},
            // The tag helpers'.
            {MNT_CREATE_PERMISSION, "Permission to create the VOB tag \"%s\"\n"},
            {MNT_REMOVE_PERMISSION, "Permission to remove the VOB tag \"%s\"\n"},
            {MNT_INVALID_TAG, "Invalid VOB tag: \"%s\".\n"},
            {MNT_NO_EXPORT_ID, "Region '%s' has no free VOB export ID numbers\n"},
            {MNT_TAG_EXISTS, "A VOB tag already exists for \"%s\"\n"},
            {MNT_WITHIN_REGION, "within the \"%s\" region.\n"},
            {MNT_NO_NEW_ENTRY, "Unable to create a new VOB tag entry for \"%s\":%s\n"},
            {MNT_UNABLE_CREATE, "Unable to create the VOB tag \"%s\"\n"},
            {MNT_ALREADY_HAS, "The VOB \"%s\" already has a VOB\n"},
            {MNT_HAS_TAG_WITHIN, "tag \"%s\" within the \"%s\" region.\n"},
            {MNT_NO_KEYS, "Unable to add all keys to entry for VOB tag \"%s\":%s\n"},
            {MNT_NO_ADD, "Unable to add a VOB tag entry for \"%s\":%s\n"},
            {MNT_STILL_MOUNTED, "%s is still mounted.  Please unmount it first.\n"}}),
       true);
  (void)built;
  return &c.cat;
}

int mntrpc_tag_export_id(const char* options) {
  std::string o = str(options);
  size_t at = 0;
  while (at <= o.size()) {
    size_t comma = o.find(',', at);
    if (comma == std::string::npos) comma = o.size();
    std::string item = o.substr(at, comma - at);
    size_t eq = item.find('=');
    if (item.rfind("exportid", 0) == 0 && eq != std::string::npos && eq + 1 < item.size() &&
        isdigit(static_cast<unsigned char>(item[eq + 1]))) {
      errno = 0;
      long v = strtol(item.c_str() + eq + 1, nullptr, 0);
      return errno == 0 && v >= 0 && v <= 0x7fffffff ? static_cast<int>(v) : -1;
    }
    at = comma + 1;
  }
  return -1;
}

int mntrpc_mount_options_need_priv(char** options, int count) {
  for (int i = 0; options && i < count; ++i)
    if (options[i] && strstr(options[i], "suid") && !strstr(options[i], "nosuid")) return 1;
  return 0;
}

int mntrpc_check_tag_collision(const char*, const char*, const void*, const void*,
                               const char** colliding) {
  if (colliding) *colliding = nullptr;
  return 0;
}

int mntrpc_chk_tag_priv(const char* password, int flag) {
  if (!flag) return 0;
  return check_tag_priv(password);
}

int mntrpc_register_vob_tag(const char* stg_pname, const char* comment, const char* tag,
                            const char* host, const char* gpath, const char* region,
                            const void* /*registry*/, const char* options, int is_public,
                            int replace, const char* password, int export_id,
                            const tbs_uuid_t* replica, int* outcome) {
  outcome_is(outcome, MNTRPC_TAG_OK);
  int eltv = 0;
  int st = tbs_product_is_eltv(&eltv);
  if (st != 0) return st;
  std::string g = eltv ? ADM_NO_GPATH : str(gpath);
  if (!tag || !*tag || !stg_pname || !*stg_pname || g.empty()) {
    shared(TBS_MSG_MISSING_OPERAND);
    outcome_is(outcome, MNTRPC_TAG_MISSING_ARG);
    return kFailed;
  }
  int single = 0;
  if (!cmd_utl_is_valid_vob_tag_syntax(tag, &single)) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_INVALID_TAG, tag);
    outcome_is(outcome, MNTRPC_TAG_INVALID);
    return kFailed;
  }
  std::string opts = str(options);
  char* opt_vec[1] = {const_cast<char*>(opts.c_str())};
  if (is_public || mntrpc_mount_options_need_priv(opt_vec, 1)) {
    int32_t p = check_tag_priv(password);
    if (p != 0) {
      outcome_is(outcome, MNTRPC_TAG_PRIVILEGE);
      return p;
    }
  }
  tbs_uuid_t uuid{};
  struct stat sb;
  if (replica) {
    uuid = *replica;
  } else if (vob_ob_stg_pname_to_replica_uuid(stg_pname, &uuid) != 0 ||
             fileutl_stat(stg_pname, &sb) != 0) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_STORAGE, stg_pname);
    outcome_is(outcome, MNTRPC_TAG_NOT_FOUND);
    return kFailed;
  }
  if (!is_public && !is_directory(stg_pname)) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_CREATE_PERMISSION, tag);
    imsg_print(IMSG_FOLLOWUP, mnt_cat(), MNT_NOT_DIR, stg_pname);
    outcome_is(outcome, MNTRPC_TAG_NOT_DIR_CREATE);
    return kFailed;
  }
  std::string reg;
  if (region_or_default(region, &reg) != 0) {
    outcome_is(outcome, MNTRPC_TAG_REGISTRY);
    return kFailed;
  }
  std::string h = str(host);
  // The old entry of a replaced tag is kept until the new one is in, and
  // goes back when the new one cannot be added.
  entry_holder old;
  bool removed_old = false;
  int result = kFailed;
  for (int attempt = 1; attempt <= MNTRPC_TAG_ATTEMPTS; ++attempt) {
    int id = 0;
    if (export_id) {
      int32_t e = choose_export_id(reg, tag, &id);
      if (e != 0) {
        imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_TAG_INFO, tag, rgy_why(e).c_str());
        outcome_is(outcome, MNTRPC_TAG_REGISTRY);
        break;
      }
      if (id < 0) {
        imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_EXPORT_ID, reg.c_str());
        outcome_is(outcome, MNTRPC_TAG_REGISTRY);
        break;
      }
    }
    rgy_entry_t existing = nullptr;
    int32_t e = tag_entry(reg, tag, &existing);
    if (e != 0) {
      imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_TAG_INFO, tag, rgy_why(e).c_str());
      outcome_is(outcome, MNTRPC_TAG_REGISTRY);
      break;
    }
    if (existing) {
      if (!replace || removed_old) {
        rgy_delete_entry(&existing);
        imsg_print(IMSG_ERROR, mnt_cat(), MNT_TAG_EXISTS, tag);
        imsg_print(IMSG_FOLLOWUP, mnt_cat(), MNT_WITHIN_REGION, reg.c_str());
        outcome_is(outcome, MNTRPC_TAG_EXISTS);
        break;
      }
      // Between the removal and the put-back nothing is bound late: a refused
      // add prints from this library's own catalog, so no failed load can
      // end the command with the old entry gone.
      old.e = existing;
      e = rgy_remove_entry(RGY_CLASS_VOB_TAG, nullptr, old.e);
      if (e != 0) {
        imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_TAG_INFO, tag, rgy_why(e).c_str());
        outcome_is(outcome, MNTRPC_TAG_REGISTRY);
        result = e == kDenied ? kDenied : kFailed;
        break;
      }
      removed_old = true;
    }
    const char* colliding = nullptr;
    if (mntrpc_check_tag_collision(tag, reg.c_str(), nullptr, nullptr, &colliding) != 0 ||
        colliding) {
      outcome_is(outcome, MNTRPC_TAG_REGISTRY);
      break;
    }
    int rc = add_attempt(tag, reg, stg_pname, comment, h, g, opts, is_public, id, uuid, outcome);
    if (rc == kRetry) {
      if (attempt == MNTRPC_TAG_ATTEMPTS) {
        imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_ADD, tag, tbs_strerror(kRetry));
        outcome_is(outcome, MNTRPC_TAG_REGISTRY);
      }
      continue;
    }
    result = rc;
    break;
  }
  if (result != 0 && removed_old && old.e) {
    int32_t back = rgy_add_entry(RGY_CLASS_VOB_TAG, old.e);
    if (back != 0) call_failed("rgy_add_entry", back);
  }
  return result;
}

int mntrpc_mkmount_tag(const char* stg_pname, const char* comment, const char* tag,
                       const char* host, const char* gpath, const char* region,
                       const void* registry, const char* options, int is_public, int replace,
                       const char* password, int export_id) {
  return mntrpc_register_vob_tag(stg_pname, comment, tag, host, gpath, region, registry, options,
                                 is_public, replace, password, export_id, nullptr, nullptr);
}

int mntrpc_mkmount_tag_with_status(const char* stg_pname, const char* comment, const char* tag,
                                   const char* host, const char* gpath, const char* region,
                                   const void* registry, const char* options, int is_public,
                                   int replace, const char* password, int export_id, int* outcome) {
  return mntrpc_register_vob_tag(stg_pname, comment, tag, host, gpath, region, registry, options,
                                 is_public, replace, password, export_id, nullptr, outcome);
}

int mntrpc_mkmount_tag_replica(const char* stg_pname, const char* comment, const char* tag,
                               const char* host, const char* gpath, const char* region,
                               const void* registry, const char* options, int is_public,
                               int replace, const char* password, int export_id,
                               const tbs_uuid_t* replica) {
  return mntrpc_register_vob_tag(stg_pname, comment, tag, host, gpath, region, registry, options,
                                 is_public, replace, password, export_id, replica, nullptr);
}

int mntrpc_rmmount_tag_with_status(const char* tag, const char* region, const void* registry,
                                   int* outcome) {
  outcome_is(outcome, MNTRPC_TAG_OK);
  if (!tag || !*tag) {
    shared(TBS_MSG_MISSING_OPERAND);
    outcome_is(outcome, MNTRPC_TAG_MISSING_ARG);
    return kFailed;
  }
  int single = 0;
  if (!cmd_utl_is_valid_vob_tag_syntax(tag, &single)) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_INVALID_TAG, tag);
    outcome_is(outcome, MNTRPC_TAG_INVALID);
    return kFailed;
  }
  // A null region stands for every region.
  std::string reg = str(region);
  rgy_entry_t found = nullptr;
  int32_t st = tag_entry(reg, tag, &found);
  if (st != 0) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_TAG_INFO, tag, rgy_why(st).c_str());
    outcome_is(outcome, MNTRPC_TAG_REGISTRY);
    return kFailed;
  }
  if (!found) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NOT_REGISTERED, tag);
    outcome_is(outcome, MNTRPC_TAG_NOT_FOUND);
    return kFailed;
  }
  std::string path = field(found, RGY_F_GPATH);
  rgy_delete_entry(&found);
  const char* def = nullptr;
  bool other_region = !reg.empty() && rgy_get_default_region(&def) == 0 && def && reg != def;
  if (!other_region && vob_utl_is_mounted_vob_pname(tag)) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_STILL_MOUNTED, tag);
    outcome_is(outcome, MNTRPC_TAG_PRIVILEGE);
    return kFailed;
  }
  struct stat sb;
  if (!credutl_is_privileged() && !path.empty() && fileutl_stat(path.c_str(), &sb) == 0 &&
      (!S_ISDIR(sb.st_mode) || sb.st_nlink == 0)) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_REMOVE_PERMISSION, tag);
    imsg_print(IMSG_FOLLOWUP, mnt_cat(), MNT_NOT_DIR, path.c_str());
    outcome_is(outcome, MNTRPC_TAG_NOT_DIR_REMOVE);
    return kFailed;
  }
  // By name, not by the repository's UUID: the repository's tags of other
  // names (in other regions) stay.
  st = rgy_remove_by_string(RGY_CLASS_VOB_TAG, registry, reg.c_str(), RGY_F_NAME, tag);
  if (st == RGY_ST_NOT_FOUND) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NOT_REGISTERED, tag);
    outcome_is(outcome, MNTRPC_TAG_NOT_FOUND);
    return kFailed;
  }
  if (st != 0) {
    imsg_print(IMSG_ERROR, mnt_cat(), MNT_NO_TAG_INFO, tag, rgy_why(st).c_str());
    outcome_is(outcome, MNTRPC_TAG_EXISTS);
    return st == kDenied ? kDenied : kFailed;
  }
  return 0;
}

int mntrpc_rmmount_tag(const char* tag, const char* region, const void* registry) {
  return mntrpc_rmmount_tag_with_status(tag, region, registry, nullptr);
}

int cmd_mktag_register_viewtag(const char* tag, const char* stg_pname, const char* comment,
                               const char* host, const char* gpath, const char* region,
                               const void* registry, int replace, int no_register, int view_flag,
                               int export_id, const char* uuid_text) {
  if (!cmd_utl_validate_rgy_string(str(tag).c_str())) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_ILLEGAL_TAG, str(tag).c_str());
    return kFailed;
  }
  if (comment && *comment && !cmd_utl_validate_rgy_string(comment)) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_ILLEGAL_COMMENT, comment);
    return kFailed;
  }
  const char* def = nullptr;
  int32_t st = rgy_get_default_region(&def);
  bool given = region && *region;
  if (st != 0 && !given) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_REGION_FAILED, tbs_strerror(st));
    return kFailed;
  }
  std::string reg = given ? region : str(def);
  bool own_region = !given || st != 0 || !def || reg == def;
  if (export_id) {
    brkd_hostinfo_t info{};
    int32_t h = brkd_hostinfo(host, &info);
    if (h != 0) return h;
    brkd_hostinfo_free(&info);
    // The broker knows the default region of this host only.
    std::string host_region = host && fileutl_is_localhost(host) && st == 0 && def ? def : "";
    if (host_region.empty()) return kBadArg;
    if (host_region != reg) {
      imsg_print(IMSG_ERROR, nullptr, -1,
                 "To assign an export-ID to a view tag, you must create\nthe tag in the view "
                 "server host's default region.  The default region\nfor host \"%s\" is "
                 "\"%s\".\n",
                 str(host).c_str(), host_region.c_str());
      return kBadArg;
    }
  }
  tbs_uuid_t uuid{};
  if (uuid_text && *uuid_text && tbs_str_to_uuid(uuid_text, &uuid) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_BAD_UUID, uuid_text);
    return kBadArg;
  }
  st = view_create_view_tag_uuid(tag, stg_pname, comment, host, gpath, reg.c_str(), registry,
                                 replace, view_flag, export_id, &uuid);
  if (st != 0) {
    if (st == RGY_ST_DUPLICATE)
      imsg_print(IMSG_ERROR, cmd__cat(), 461, tag);
    else
      call_failed("view_create_view_tag_uuid", st);
    return st;
  }
  if (no_register || !own_region) return 0;
  int already = 0;
  st = view_register_view_tag_ws(tag, view_flag, &already);
  if (st == kFailed && already) st = 0;
  return st;
}

int cmd_mktag_register_vobtag(const char* tag, const char* stg_pname, const char* comment,
                              const char* host, const char* gpath, const char* region,
                              const void* registry, int option_count, char** options, int replace,
                              int is_public, const char* password, int export_id,
                              const char* uuid_text) {
  std::string reg;
  if (region_or_default(region, &reg) != 0) return kFailed;
  if (!cmd_utl_valid_vob_tag_syntax(reg.c_str(), tag)) return kFailed;
  if (comment && *comment && !cmd_utl_validate_rgy_string(comment)) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_ILLEGAL_COMMENT, comment);
    return kFailed;
  }
  std::string joined;
  bool has_export = false;
  for (int i = 0; options && i < option_count; ++i) {
    const char* o = options[i] ? options[i] : "";
    if (i) joined += ',';
    joined += o;
    if (strncmp(o, "exportid=", 9) == 0) has_export = true;
  }
  if (joined.size() >= kOptionMax) {
    shared(TBS_MSG_PATH_LONG);
    return kFailed;
  }
  tbs_uuid_t uuid{};
  bool have_uuid = uuid_text && *uuid_text;
  if (have_uuid && tbs_str_to_uuid(uuid_text, &uuid) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_BAD_UUID, uuid_text);
    return kBadArg;
  }
  return mntrpc_mkmount_tag_replica(stg_pname, comment, tag, host, gpath, reg.c_str(), registry,
                                    joined.c_str(), is_public, replace, password,
                                    export_id && !has_export, have_uuid ? &uuid : nullptr);
}

}  // extern "C"

namespace {

int mktag(cmd_mktag_args_t* args) {
  if (!args) return kFailed;
  if (!args->tag || !*args->tag || !args->pname || !*args->pname) {
    shared(TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  int view = args->view;
  if (!args->vob && !view) {
    imsg_print(IMSG_WARNING, nullptr, -1, "Must specify tag registry. Defaulting to -view.\n");
    view = 1;
  }
  std::string host = str(args->host), gpath = str(args->gpath), hpath;
  bool no_gpath = false;
  if (args->vob && !view) {
    if (args->ngpath) {
      if (!gpath.empty()) return shared(TBS_MSG_BAD_COMBINATION), kFailed;
      no_gpath = true;
    } else if (!host.empty()) {
      if (gpath.empty()) return shared(TBS_MSG_MISSING_OPERAND), kFailed;
      if (normalise(args->tag) == normalise(gpath)) {
        imsg_print(IMSG_ERROR, nullptr, -1, "VOB tag and global pathname cannot be the same.\n");
        return kFailed;
      }
    } else if (!gpath.empty()) {
      return shared(TBS_MSG_BAD_COMBINATION), kFailed;
    }
  } else {
    int snapshot = 0;
    if (view_is_snapshot(args->pname, &snapshot) != 0) return kFailed;
    if (!snapshot) {
      if (args->ngpath) return shared(TBS_MSG_BAD_COMBINATION), kFailed;
      if (!host.empty() && gpath.empty()) return shared(TBS_MSG_MISSING_OPERAND), kFailed;
      if (host.empty() && !gpath.empty()) return shared(TBS_MSG_BAD_COMBINATION), kFailed;
    } else {
      if (host.empty() && !gpath.empty()) return shared(TBS_MSG_BAD_COMBINATION), kFailed;
      no_gpath = args->ngpath || in_no_gpath_stgloc(args->pname, args->region);
    }
    if (!cmd_utl_is_ok_view_tag(args->tag)) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_INVALID_VIEW_TAG, args->tag);
      return kFailed;
    }
  }
  std::string pname = args->pname;
  if (!host.empty()) {
    char abs[1024] = "";
    if (fileutl_abspn(args->pname, abs, sizeof abs) != 0) {
      int err = errno;
      imsg_print(IMSG_ERROR, nullptr, -1, "Unable to get absolute pathname for \"%s\".\n",
                 args->pname);
      return tbs_errno2status(err);
    }
    pname = hpath = abs;
    if (no_gpath) gpath = ADM_NO_GPATH;
    if (!cmd_utl_check_hostpaths(args->region, nullptr, host.c_str(), hpath.c_str(), gpath.c_str(),
                                 nullptr))
      return kFailed;
  } else {
    std::string g;
    int st = locate(args->pname, &host, &hpath, &g);
    if (st != 0) return kFailed;
    gpath = no_gpath ? ADM_NO_GPATH : g;
  }
  if (!region_ok(args->region)) return kFailed;
  // The storage is reached through the host's prefix map while it is
  // registered.
  if (ntpfxmap_register(pname.c_str()) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_PREFIX_MAP);
    return kFailed;
  }
  char stg[1024] = "";
  snprintf(stg, sizeof stg, "%s", local_storage(pname, host, hpath).c_str());
  ntpfxmap_convert(stg, sizeof stg);
  if (view) {
    return cmd_mktag_register_viewtag(args->tag, stg, args->tcomment, host.c_str(), gpath.c_str(),
                                      args->region, nullptr, args->replace, args->nstart, 1,
                                      args->ncaexported, args->uuid);
  }
  if (args->replace && !args->password) {
    std::string reg;
    if (region_or_default(args->region, &reg) != 0) return kFailed;
    char access[256] = "";
    int32_t st = rgy_getstring_by_string(RGY_CLASS_VOB_TAG, nullptr, reg.c_str(), RGY_F_NAME,
                                         args->tag, RGY_F_ACCESS, sizeof access, access, nullptr);
    bool old_public = st == 0 && strstr(access, "public");
    if (old_public || args->is_public ||
        mntrpc_mount_options_need_priv(args->options.vec, args->options.count)) {
      if (check_tag_priv(nullptr) != 0) return kDenied;
    }
  }
  return cmd_mktag_register_vobtag(args->tag, stg, args->tcomment, host.c_str(), gpath.c_str(),
                                   args->region, nullptr, args->options.count, args->options.vec,
                                   args->replace, args->is_public, args->password,
                                   args->ncaexported, args->uuid);
}

int rmtag(cmd_rmtag_args_t* args) {
  if (!args) return kFailed;
  int view = args->view;
  if (!args->vob && !view) {
    imsg_print(IMSG_WARNING, nullptr, -1, "Must specify tag registry. Defaulting to -view.\n");
    view = 1;
  }
  std::string reg;
  const char* region = nullptr;
  if (!args->all) {
    if (!region_ok(args->region)) return kFailed;
    if (region_or_default(args->region, &reg) != 0) return kFailed;
    region = reg.c_str();
  }
  int result = 0;
  if (view) {
    char current[256] = "", working[256] = "";
    int st = view_current_view_info(current, sizeof current, nullptr, 0, nullptr, 0, nullptr, 0,
                                    nullptr);
    if (st != 0 && st != 1003) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_CURRENT_VIEW, tbs_strerror(st));
      current[0] = '\0';
    }
    st =
        view_cdview_view_info(working, sizeof working, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
    if (st != 0 && st != 1003) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_CURRENT_VIEW, tbs_strerror(st));
      working[0] = '\0';
    }
    for (int i = 0; i < args->tags.count; ++i) {
      const char* tag = args->tags.vec[i] ? args->tags.vec[i] : "";
      if ((current[0] && strcmp(current, tag) == 0) || (working[0] && strcmp(working, tag) == 0)) {
        imsg_print(IMSG_ERROR, nullptr, -1, "Unable to remove tag \"%s\": view is in use\n", tag);
        result = kFailed;
        continue;
      }
      st = view_rm_view_tag(tag, region, nullptr, 1);
      if (st != 0) {
        if (st == kMissing)
          imsg_print(IMSG_ERROR, cmd__cat(), 229, tag);
        else
          call_failed("view_rm_view_tag", st);
        result = kFailed;
      }
    }
    return result;
  }
  for (int i = 0; i < args->tags.count; ++i) {
    char access[256] = "";
    int32_t st = rgy_getstring_by_string(RGY_CLASS_VOB_TAG, nullptr, region, RGY_F_NAME,
                                         args->tags.vec[i] ? args->tags.vec[i] : "", RGY_F_ACCESS,
                                         sizeof access, access, nullptr);
    if (st == RGY_ST_NOT_FOUND) continue;
    if (st != 0) {
      call_failed("rgy_getstring_by_string", st);
      return st;
    }
    if (strstr(access, "public")) {
      if (check_tag_priv(args->password) != 0) return kDenied;
      break;
    }
  }
  for (int i = 0; i < args->tags.count; ++i) {
    int st = mntrpc_rmmount_tag(args->tags.vec[i], region, nullptr);
    if (st != 0) result = st;
  }
  return result;
}

}  // namespace

extern "C" {

int cmd_mktag(cmd_mktag_args_t* args) {
  return named_command("mktag", [&] { return mktag(args); });
}

int cmd_rmtag(cmd_rmtag_args_t* args) {
  return named_command("rmtag", [&] { return rmtag(args); });
}

}  // extern "C"
