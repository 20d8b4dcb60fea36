// cmd_rgy_int.h - what the registry commands of libcmd share (tags,
// registry entries and listings, storage locations, site settings).
#pragma once

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "ks/clp.h"
#include "ks/fileutl_host.h"
#include "tbs/log.h"
#include "vob/vob.h"
#include "xdr2/rgy.h"

namespace cmd_rgy {

constexpr int kFailed = 1001;
constexpr int kMissing = 1002;
constexpr int kDenied = 1063;
constexpr int kBadArg = 1072;
constexpr int kBatch = 50;
constexpr int kMsgRegionFailed = 529;  // "Attempt to get host's network region failed"

// Runs body under the command's name; the repositories it opened are
// closed when it ends.
template <typename Body>
int named_command(const char* name, Body body) {
  return cmd__frame(name, cmd__frame_end::close_all, body);
}

inline std::string str(const char* s) {
  return s ? s : "";
}

inline const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}
// A basic-services message without arguments, on behalf of "cmd".
inline void shared(int index) {
  imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), index);
}
// Basic-services message 46: the call's name and the status text.
inline void call_failed(const char* call, int32_t st) {
  imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, call,
                    st >= 1002 && st <= 1072 ? rgy_status_text(st) : tbs_strerror(st));
}

// The status text of a registry failure, with the registry's reason.
inline std::string rgy_why(int32_t st) {
  std::string text = rgy_status_text(st);
  const char* detail = rgy_last_error();
  if (detail && *detail) text += std::string(" (") + detail + ")";
  return text;
}

// Entries of one registry search, released when it ends.
struct entries {
  std::vector<rgy_entry_t> list;
  rgy_cursor_t cursor = 0;
  entries() = default;
  entries(const entries&) = delete;
  entries& operator=(const entries&) = delete;
  ~entries() {
    for (rgy_entry_t& e : list) rgy_delete_entry(&e);
    if (cursor) rgy_close_cursor(&cursor);
  }
};

// One entry owned for the length of a scope.
struct entry_holder {
  rgy_entry_t e = nullptr;
  entry_holder() = default;
  entry_holder(const entry_holder&) = delete;
  entry_holder& operator=(const entry_holder&) = delete;
  ~entry_holder() {
    if (e) rgy_delete_entry(&e);
  }
};

// A field's text, "" when absent.
inline std::string field(rgy_entry_t e, int32_t f) {
  const char* t = nullptr;
  return rgy_getstring_from_entry_const(e, f, &t) == 0 && t ? t : "";
}

// The region given, else the host's default region: 0, or 1001 after 529.
inline int region_or_default(const char* region, std::string* out) {
  if (region && *region) {
    *out = region;
    return 0;
  }
  const char* def = nullptr;
  int32_t st = rgy_get_default_region(&def);
  if (st != 0 || !def) {
    imsg_print(IMSG_ERROR, cmd__cat(), kMsgRegionFailed, rgy_status_text(st ? st : kMissing));
    return kFailed;
  }
  *out = def;
  return 0;
}

// The basic-services invalid-region message.
inline void invalid_region(const char* region) {
  imsg_print(IMSG_ERROR, nullptr, -1, "Invalid region: \"%s\".\n", region ? region : "");
}

// A region named on the command line must be registered.
inline bool region_ok(const char* region) {
  if (!region) return true;
  if (cmd_utl_validate_region(region, nullptr)) return true;
  invalid_region(region);
  return false;
}

// Whether the text holds a wildcard character.
inline bool has_wildcard(const char* text) {
  return text && strpbrk(text, "*?[") != nullptr;
}

// Host, host path and global path of a storage pathname given without a
// host.  A host-qualified name ("//host/path") is located as it is; any
// other is on this host, and reaches its storage by its absolute name.
inline int locate(const char* pname, std::string* host, std::string* hpath, std::string* gpath) {
  char h[64] = "", hp[1024] = "", gp[1024] = "";
  if (fileutl_is_unc_pn(pname)) {
    int st = cmd_utl_path_locate(pname, 0, 0, h, hp, gp);
    if (st != 0) return st;
  } else if (fileutl_path_locate(pname, h, sizeof h, hp, sizeof hp, gp, sizeof gp) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 528, pname, imsg_strerror(errno));
    return kFailed;
  } else {
    snprintf(gp, sizeof gp, "%s", hp);
  }
  *host = h;
  *hpath = hp;
  *gpath = gp;
  return 0;
}

// The emphasised text a listing shows for a field the registry lacks.
inline const char* missing_value() {
  return "\x01\x01"
         "1BMissing Value\x01\x01"
         "0B";
}

}  // namespace cmd_rgy
