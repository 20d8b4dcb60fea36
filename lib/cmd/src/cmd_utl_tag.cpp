// cmd_utl_tag.cpp - the checks of tag names, regions and host paths that
// the tag commands make before they reach the registry. They need the
// registry alone, so they live with mktag and rmtag in libcmdtag.
#include <string.h>

#include <string>

#include "cmd_utl_int.h"
#include "ks/fileutl.h"
#include "ks/fileutl_host.h"
#include "tbs/edition.h"
#include "tbs/log.h"
#include "xdr2/rgy.h"

namespace {

// The region check of the host-path and tag checks: whether the region is
// an edition region and whether it is the default one.  0 or the status
// (message 529 printed).
int cmd__region_check(const char* region, int32_t* eltv, bool* is_default) {
  int32_t st = rgy_is_eltv_region(region, eltv);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 529, tbs_strerror(st));
    return st;
  }
  if (!region || !*region) {
    *is_default = true;
    return 0;
  }
  const char* def = nullptr;
  st = rgy_get_default_region(&def);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 529, tbs_strerror(st));
    return st;
  }
  *is_default = def && strcmp(def, region) == 0;
  return 0;
}

}  // namespace

extern "C" {

int cmd_utl_check_hostpaths(const char* region, const void*, const char* host, const char* hpath,
                            const char* gpath, const void*) {
  if (!host || !hpath || !gpath) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_MISSING_OPERAND);
    return 0;
  }
  if (!fileutl_is_abspn(hpath)) {
    imsg_print(IMSG_ERROR, cmd__cat(), 536);
    return 0;
  }
  int32_t eltv = 0;
  bool def = false;
  if (cmd__region_check(region, &eltv, &def) != 0) return 0;
  if (strpbrk(hpath, " \t")) {
    imsg_print(IMSG_ERROR, cmd__cat(), 1047, hpath);
    return 0;
  }
  return 1;
}

int cmd_utl_valid_vob_tag_syntax(const char* region, const char* tag) {
  int eltv_product = 0;
  int32_t eltv_region = 0;
  bool def = false;
  if (tbs_product_is_eltv(&eltv_product) != 0) return 0;
  if (cmd__region_check(region, &eltv_region, &def) != 0) return 0;
  bool need_single = eltv_product || eltv_region || def;
  int single = 0;
  if (!cmd_utl_is_valid_vob_tag_syntax(tag, &single)) {
    imsg_print(IMSG_ERROR, cmd__cat(), 716, tag ? tag : "");
    return 0;
  }
  if (need_single && !single) {
    imsg_print(IMSG_ERROR, cmd__cat(), 1438, tag);
    return 0;
  }
  return 1;
}

int cmd_utl_is_ok_view_tag(const char* tag) {
  if (!tag || !*tag || strlen(tag) >= 256 || fileutl_find_pname_sep_left(tag)) return 0;
  if (!strcmp(tag, ".specdev") || !strcmp(tag, ".") || !strcmp(tag, "..")) return 0;
  return cmd_utl_validate_rgy_string(tag);
}

int cmd_utl_is_valid_vob_tag_syntax(const char* tag, int* single) {
  if (!tag || tag[0] != '/' || strlen(tag) >= 1024) return 0;
  int components = 0;
  const char* p = tag;
  while (*p == '/') {
    const char* start = ++p;
    while (*p && *p != '/') {
      if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) return 0;
      p++;
    }
    std::string c(start, p);
    if (c.empty() || c == "." || c == "..") return 0;
    components++;
  }
  if (single) *single = components == 1;
  return 1;
}

}  // extern "C"
