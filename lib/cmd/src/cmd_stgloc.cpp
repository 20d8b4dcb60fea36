// cmd_stgloc.cpp - mkstgloc, lsstgloc and rmstgloc: the server storage
// locations a region advertises for new view and repository storage.
#include "cmd/cmd_admin_args.h"
#include "cmd_rgy_int.h"

#include "adm/adm.h"
#include "ks/fileutl.h"
#include "ks/strutl.h"
#include "ks/wild.h"
#include "tbs/edition.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

using namespace cmd_rgy;

enum {
  MSG_ABORTED = 224,
  MSG_INCONSISTENT = 535,
  MSG_ILLEGAL_TAG = 1558,
  MSG_ILLEGAL_COMMENT = 1559
};

const char* kind_text(int32_t kind) {
  return kind == STGLOC_KIND_VIEW ? "view" : kind == STGLOC_KIND_VOB ? "vob" : "?";
}

void say(const char* text) {
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", text);
}

int mkstorage(cmd_mkstorage_args_t* a) {
  if (!a) return kFailed;
  if (!a->name || !*a->name) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Server Storage Location name must be specified.\n");
    return kFailed;
  }
  if (!a->pname || !*a->pname) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Pathname to server storage area must be specified.\n");
    return kFailed;
  }
  int eltv = 0;
  int st = tbs_product_is_eltv(&eltv);
  if (st != 0) return st;
  const char* def = nullptr;
  int32_t rs = rgy_get_default_region(&def);
  if (rs != 0) return rs;
  if (a->region && !region_ok(a->region)) return kFailed;
  std::string region = a->region ? a->region : def;
  if (!cmd_utl_validate_rgy_string(a->name)) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_ILLEGAL_TAG, a->name);
    return kFailed;
  }
  if (a->comment && !cmd_utl_validate_rgy_string(a->comment)) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_ILLEGAL_COMMENT, a->comment);
    return kFailed;
  }
  int32_t kind = 0;
  st = stgloc_rgy_kind_val(a->view, a->vob, &kind);
  if (st != 0) return shared(TBS_MSG_MISSING_OPERAND), kFailed;
  std::string host, hpath, gpath;
  if (a->host && *a->host) {
    host = a->host;
    hpath = str(a->hpath);
    gpath = a->ngpath ? ADM_NO_GPATH : str(a->gpath);
    if (!cmd_utl_check_hostpaths(region.c_str(), nullptr, host.c_str(), hpath.c_str(),
                                 gpath.c_str(), nullptr)) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_INCONSISTENT);
      return kFailed;
    }
  } else {
    if (locate(a->pname, &host, &hpath, &gpath) != 0) return kFailed;
    if (a->ngpath) gpath = ADM_NO_GPATH;
  }
  int32_t existing_kind = 0;
  st = stgloc_is_stgloc(a->pname, &existing_kind, nullptr);
  const char* outcome = nullptr;
  int existing = 1, old = 0;
  if (st == 0) {
    if (existing_kind != kind) {
      imsg_print(IMSG_ERROR, nullptr, -1,
                 "Existing Storage Location (\"%s\" kind %s) doesn't match the requested kind "
                 "%s.\n",
                 a->pname, kind_text(existing_kind), kind_text(kind));
      return kFailed;
    }
    outcome = "Advertised existing Server Storage Location.\n";
  } else if (st == kMissing) {
    int32_t is_old = 0;
    const char* key = gpath == ADM_NO_GPATH ? a->pname : gpath.c_str();
    if (stgloc_is_old_stgloc(nullptr, region.c_str(), key, &is_old) != 0) is_old = 0;
    old = is_old;
    if (!a->force) {
      std::string q = std::string(is_old ? "Advertise \"old\" Server Storage Location \""
                                         : "Advertise existing directory \"") +
                      a->pname + "\"? ";
      int answer = imsg_prompt_yes_no(
          0, q.c_str(), IMSG_ANSWER_YES | IMSG_ANSWER_NO | IMSG_ANSWER_ABORT, IMSG_ANSWER_NO);
      if (answer == IMSG_ANSWER_ABORT) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_ABORTED);
        return kFailed;
      }
      if (answer != IMSG_ANSWER_YES) return 0;
    }
    outcome =
        is_old ? "Advertised old Server Storage Location.\n" : "Advertised existing directory.\n";
  } else if (st == 1052) {
    existing = 0;
    outcome = "Created and advertised Server Storage Location.\n";
  } else {
    imsg_print(IMSG_ERROR, nullptr, -1, "Not a usable storage directory: \"%s\".\n", a->pname);
    return kFailed;
  }
  st = stgloc_create(nullptr, region.c_str(), a->name, a->comment, kind, a->private_, a->pname,
                     host.c_str(), hpath.c_str(), gpath.c_str(), existing, old);
  if (st != 0) {
    if (st == kFailed)
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MKDIR, a->pname,
                        imsg_strerror(errno));
    else
      imsg_print(IMSG_ERROR, nullptr, -1, "Unable to advertise \"%s\": %s.\n", a->name,
                 rgy_why(st).c_str());
    return st == kDenied ? kDenied : kFailed;
  }
  say(outcome);
  imsg_print(IMSG_OUTPUT, nullptr, -1, "Host-local path: %s:%s\n", host.c_str(), hpath.c_str());
  if (!eltv) imsg_print(IMSG_OUTPUT, nullptr, -1, "Global path:     %s\n", gpath.c_str());
  return 0;
}

// One storage location as the registry holds it; "<missing>" for a field
// it lacks.
struct loc {
  std::string region, name, comment, kind, uuid, host, hpath, gpath;
  bool old_style() const { return name == ADM_MISSING_NAME; }
};

loc read_loc(rgy_entry_t e) {
  auto f = [&](int32_t k) {
    std::string v = field(e, k);
    return v.empty() ? std::string(ADM_MISSING_NAME) : v;
  };
  loc l{f(RGY_F_REGION),    f(RGY_F_NAME), field(e, RGY_F_COMMENT), f(RGY_F_STG_KIND),
        f(RGY_F_VIEW_UUID), f(RGY_F_HOST), f(RGY_F_HPATH),          f(RGY_F_GPATH)};
  return l;
}

// A field's text as a listing shows it.
std::string shown(const std::string& v) {
  return v == ADM_MISSING_NAME ? missing_value() : v;
}

void print_loc(const loc& l, int form, int eltv) {
  if (form == CMD_FORMAT_SHORT) {
    if (l.old_style())
      imsg_print(IMSG_OUTPUT, nullptr, -1, "old-style-entry(\"%s\")\n", shown(l.gpath).c_str());
    else
      imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", l.name.c_str());
    return;
  }
  if (form == CMD_FORMAT_LONG) {
    if (l.old_style())
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Name: %s \"old style entry\"\n", shown(l.name).c_str());
    else if (l.comment.empty())
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Name: %s\n", l.name.c_str());
    else
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Name: %s \"%s\"\n", l.name.c_str(), l.comment.c_str());
    int32_t k = stgloc_kind_of_word(l.kind.c_str());
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  Type: %s\n",
               k == STGLOC_KIND_VIEW  ? "View"
               : k == STGLOC_KIND_VOB ? "VOB"
                                      : shown(l.kind).c_str());
    if (!eltv) imsg_print(IMSG_OUTPUT, nullptr, -1, "  Region: %s\n", shown(l.region).c_str());
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  Storage Location uuid: %s\n", shown(l.uuid).c_str());
    if (!eltv) imsg_print(IMSG_OUTPUT, nullptr, -1, "  Global path: %s\n", shown(l.gpath).c_str());
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  Server host: %s\n", shown(l.host).c_str());
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  Server host path: %s\n", shown(l.hpath).c_str());
    imsg_print(IMSG_OUTPUT, nullptr, -1, "\n");
    return;
  }
  if (l.old_style()) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  old-style-entry      %s\n", shown(l.gpath).c_str());
  } else if (l.gpath.empty() || l.gpath == ADM_NO_GPATH) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  %-20s %s:%s\n", l.name.c_str(), shown(l.host).c_str(),
               shown(l.hpath).c_str());
  } else {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  %-20s %s\n", l.name.c_str(), shown(l.gpath).c_str());
  }
}

int lsstorage(cmd_lsstorage_args_t* a) {
  if (!a) return kFailed;
  const char* def = nullptr;
  int32_t st = rgy_get_default_region(&def);
  if (st != 0) return st;
  std::string region = a->region && *a->region ? a->region : def;
  char region_pat[2050];
  if (wild_compile_pattern(region.c_str(), region_pat, sizeof region_pat) < 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_PATTERN, region.c_str());
    return kFailed;
  }
  if (a->region && !has_wildcard(a->region) && !region_ok(a->region)) return kFailed;
  int32_t kind = 0;
  if (a->view || a->vob) stgloc_rgy_kind_val(a->view, a->vob, &kind);
  if (a->dump) return stgloc_dump_entries(nullptr, region.c_str(), kind);
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) eltv = 0;
  int result = 0;
  // What selects an entry: name patterns, or the UUID of a storage pathname.
  std::vector<std::string> names;
  std::string uuid;
  if (a->storage && a->names.count > 0) {
    const char* p = a->names.vec[0];
    tbs_uuid_t u{};
    int32_t k = 0;
    st = stgloc_is_stgloc(p, &k, &u);
    if (st == kMissing || st == 1052) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Not a Server Storage Location \"%s\".\n", p);
      return st;
    }
    if (st != 0) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Unable to list storage location for \"%s\".\n", p);
      return kFailed;
    }
    char text[TBS_UUID_STR_SIZE] = "";
    tbs_uuid_to_str(&u, text, sizeof text);
    uuid = text;
  } else {
    for (int i = 0; i < a->names.count; ++i) names.emplace_back(str(a->names.vec[i]));
  }
  // The last compiled name pattern is kept and compiled again only when
  // the pattern changes.
  std::string cached_text;
  char cached[256] = "";
  bool cached_ok = false;
  auto name_matches = [&](const std::string& pattern, const std::string& name) {
    if (pattern != cached_text) {
      cached_text = pattern;
      cached_ok = wild_compile_pattern(pattern.c_str(), cached, sizeof cached) >= 0;
      if (!cached_ok)
        imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_PATTERN, pattern.c_str());
    }
    return cached_ok && wild_match(cached, name.c_str(), 0);
  };
  std::vector<loc> locs;
  entries all;
  for (;;) {
    rgy_entry_t batch[kBatch];
    int32_t n = 0;
    st = rgy_get_entry(RGY_CLASS_STGLOC, nullptr, nullptr, &all.cursor, kBatch, batch, &n);
    if (st == kMissing) {
      st = 0;
      break;
    }
    if (st != 0) break;
    for (int32_t i = 0; i < n; ++i) {
      locs.push_back(read_loc(batch[i]));
      rgy_delete_entry(&batch[i]);
    }
    if (n == 0 || all.cursor == 0) break;
  }
  if (st != 0) {
    call_failed("rgy_get_entry", st);
    return st;
  }
  std::vector<bool> matched(names.size(), false);
  bool uuid_matched = false;
  for (const loc& l : locs) {
    if (!wild_match(region_pat, l.region == ADM_MISSING_NAME ? "" : l.region.c_str(), 0)) continue;
    if (kind && stgloc_kind_of_word(l.kind.c_str()) != kind) continue;
    if (a->host && *a->host && strutl_stricoll(a->host, l.host.c_str()) != 0) continue;
    bool show = names.empty() && uuid.empty();
    for (size_t k = 0; k < names.size(); ++k)
      if (name_matches(names[k], l.name)) show = matched[k] = true;
    if (!uuid.empty() && strutl_stricoll(uuid.c_str(), l.uuid.c_str()) == 0)
      show = uuid_matched = true;
    if (show) print_loc(l, a->format.form, eltv);
  }
  for (size_t k = 0; k < names.size(); ++k)
    if (!matched[k]) {
      imsg_print(IMSG_ERROR, nullptr, -1,
                 "No matching entries found for storage location \"%s\".\n", names[k].c_str());
      result = kFailed;
    }
  if (!uuid.empty() && !uuid_matched) {
    imsg_print(IMSG_ERROR, nullptr, -1, "No matching entries found for storage location \"%s\".\n",
               a->names.vec[0]);
    result = kFailed;
  }
  return result;
}

int rmstorage(cmd_rmstorage_args_t* a) {
  if (!a || !a->name || !*a->name) return shared(TBS_MSG_MISSING_OPERAND), kFailed;
  std::string region;
  const char* reg = nullptr;
  if (!a->all) {
    if (!region_ok(a->region)) return kFailed;
    if (region_or_default(a->region, &region) != 0) return kFailed;
    reg = region.c_str();
  }
  int32_t st = a->storage ? stgloc_remove_by_storage(nullptr, reg, a->name)
                          : stgloc_remove_by_tag(nullptr, reg, a->name);
  if (st == 0) return 0;
  if (st == kMissing)
    imsg_print(IMSG_ERROR, nullptr, -1, "No Server Storage Location entry named \"%s\".\n",
               a->name);
  else
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to remove \"%s\": %s.\n", a->name,
               rgy_why(st).c_str());
  return st == kDenied ? kDenied : kFailed;
}

}  // namespace

extern "C" {

int cmd_mkstorage(cmd_mkstorage_args_t* args) {
  return named_command("mkstgloc", [&] { return mkstorage(args); });
}

int cmd_lsstorage(cmd_lsstorage_args_t* args) {
  return named_command("lsstgloc", [&] { return lsstorage(args); });
}

int cmd_rmstorage(cmd_rmstorage_args_t* args) {
  return named_command("rmstgloc", [&] { return rmstorage(args); });
}

}  // extern "C"
