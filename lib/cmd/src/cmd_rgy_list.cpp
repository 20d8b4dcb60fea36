// cmd_rgy_list.cpp - lsvob and lsview: the registry's repository and view
// tags, one region at a time, in the short, default, long and dump forms.
#include "cmd/cmd_admin_args.h"
#include "cmd_rgy_int.h"

#include "adm/adm.h"
#include "ks/date_fmt.h"
#include "ks/fileutl.h"
#include "ks/hash.h"
#include "ks/sysutl.h"
#include "ks/wild.h"
#include "tbs/edition.h"
#include "tbs/product.h"
#include "tbs/vpath.h"
#include "view/view.h"
#include "view/view_stg.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace cmd_rgy;

enum {
  MSG_CURRENT_VIEW = 271,
  MSG_BAD_VIEW_TAG = 527,
  MSG_NO_VIEW_TAG_MATCH = 547,
  MSG_NO_VIEW_TAGS = 548,
  MSG_NO_VIEW_OBJECT = 550,
  MSG_NO_VIEW_TAG = 551,
  MSG_VIEW_KEY = 567,
  MSG_NO_VOB_TAG_MATCH = 578,
  MSG_NO_VOB_TAGS = 579,
  MSG_NO_VOB_OBJECT = 581,
  MSG_NO_VOB_TAG = 582,
  MSG_VOB_KEY = 601,
  MSG_BAD_UUID = 611,
  MSG_NO_VOB_UUID_MATCH = 885,
  MSG_NO_VIEW_UUID_MATCH = 886,
  MSG_MULTIPLE_OBJECTS = 1181
};

// Listing lines are gathered and handed to the output layer in large
// pieces: it writes every print at once, and a listing has a line or a
// dozen a tag.  Every message flushes them first, so the order holds.
std::string g_pending;
const size_t kPendingMax = 64 * 1024;

void flush_out() {
  if (g_pending.empty()) return;
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", g_pending.c_str());
  g_pending.clear();
}

struct flush_at_end {
  ~flush_at_end() { flush_out(); }
};

// Formats onto the end of *to: a line fits a buffer on the stack, and only
// a longer one is formatted a second time, in place.
void append_vformat(std::string* to, const char* fmt, va_list ap) {
  char buf[1024];
  va_list again;
  va_copy(again, ap);
  const int n = vsnprintf(buf, sizeof buf, fmt, ap);
  if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
    to->append(buf, static_cast<size_t>(n));
  } else if (n >= 0) {
    const size_t at = to->size();
    to->resize(at + static_cast<size_t>(n) + 1);
    vsnprintf(&(*to)[at], static_cast<size_t>(n) + 1, fmt, again);
    to->resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

void out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void out(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  append_vformat(&g_pending, fmt, ap);
  va_end(ap);
  if (g_pending.size() >= kPendingMax) flush_out();
}

// One line of text as it stands: the short listings print a tag a line,
// with no formatting to do.
void out_line(const std::string& text) {
  g_pending.append(text);
  g_pending.push_back('\n');
  if (g_pending.size() >= kPendingMax) flush_out();
}

void msg(int kind, const imsg_catalog_t* cat, int index, ...) {
  flush_out();
  va_list ap;
  va_start(ap, index);
  imsg_vprint(kind, cat, index, ap);
  va_end(ap);
}

void msg_shared(int kind, const char* library, const imsg_catalog_t* cat, int index, ...) {
  flush_out();
  va_list ap;
  va_start(ap, index);
  imsg_vprint_shared(kind, library, cat, index, ap);
  va_end(ap);
}

// The lines of one tag, written together: the output layer flushes every
// print, and a long listing has a dozen lines a tag.
struct block {
  std::string text;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void flush() {
    if (!text.empty()) {
      g_pending.append(text);
      if (g_pending.size() >= kPendingMax) flush_out();
    }
    text.clear();
  }
  ~block() { flush(); }
};

void block::add(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  append_vformat(&text, fmt, ap);
  va_end(ap);
}

void dump_entry(rgy_entry_t e, const char* indent) {
  rgy_entry_walk(
      e,
      [](int32_t f, const char* text, void* arg) -> int32_t {
        out("%s%s: %s\n", static_cast<const char*>(arg), rgy_field_name(f), text);
        return 0;
      },
      const_cast<char*>(indent));
}

// Replaces every occurrence of from by to.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// What every listing shares: the region pattern, the host filter.
struct listing {
  std::string region;  // the region text, a wildcard pattern
  char compiled[2050] = "";
  bool other_region = false;
  std::string host;
  bool quick = false;
  int eltv = 0;
  hash_table_t* hosts = nullptr;
  int result = 0;
  ~listing() { hash_delete_ht(hosts); }

  bool keep(rgy_entry_t e) {
    if (!wild_match(compiled, field(e, RGY_F_REGION).c_str(), 0)) return false;
    if (host.empty()) return true;
    return cmd_utl_hosts_equal_cached(host.c_str(), field(e, RGY_F_HOST).c_str(), hosts) != 0;
  }
  void fail(int st) {
    if (st != 0 && result == 0) result = st;
  }
};

int start(listing* ls, const char* region, const char* host, int quick) {
  const char* def = nullptr;
  int32_t st = rgy_get_default_region(&def);
  if (st != 0) {
    msg(IMSG_ERROR, cmd__cat(), kMsgRegionFailed, rgy_status_text(st));
    return st;
  }
  ls->region = region && *region ? region : def;
  if (wild_compile_pattern(ls->region.c_str(), ls->compiled, sizeof ls->compiled) < 0) {
    msg_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_PATTERN, ls->region.c_str());
    return kFailed;
  }
  if (region && *region && !has_wildcard(region) && !cmd_utl_validate_region(region, nullptr)) {
    invalid_region(region);
    return kFailed;
  }
  ls->other_region = region && *region && !wild_match(ls->compiled, def, 0);
  ls->host = str(host);
  ls->quick = quick || getenv("TOLVANE_RGY_QUICK") != nullptr;
  ls->hosts = cmd_utl_host_cache_create();
  if (tbs_product_is_eltv(&ls->eltv) != 0) ls->eltv = 0;
  return 0;
}

// Hands each entry a search gives to fn, batch by batch; the search's
// status (1002 read as none found).
using search_fn = std::function<int32_t(rgy_cursor_t*, int32_t, rgy_entry_t*, int32_t*)>;
int32_t each(const search_fn& search, const std::function<void(rgy_entry_t)>& fn) {
  entries held;
  for (;;) {
    rgy_entry_t batch[kBatch];
    int32_t n = 0;
    int32_t st = search(&held.cursor, kBatch, batch, &n);
    if (st == kMissing) return 0;
    if (st != 0) return st;
    for (int32_t i = 0; i < n; ++i) {
      fn(batch[i]);
      rgy_delete_entry(&batch[i]);
    }
    if (n == 0 || held.cursor == 0) return 0;
  }
}

// The selection shared by both commands; print shows one entry and
// answers its status.  Returns the command's status.
int select_tags(listing* ls, int32_t cls, const cmd_str_vec_t& ops, bool storage,
                const std::vector<tbs_uuid_t>& by_uuid, bool have_uuid,
                const std::function<int(rgy_entry_t)>& print,
                const std::function<int(const char*, tbs_uuid_t*)>& storage_uuid, int no_match,
                int no_storage, int no_uuid, const char* uuid_text) {
  const char* reg = has_wildcard(ls->region.c_str()) ? nullptr : ls->region.c_str();
  auto show = [&](rgy_entry_t e) {
    if (ls->keep(e)) ls->fail(print(e) != 0 ? kFailed : 0);
  };
  if (storage && ops.count > 0) {
    for (int i = 0; i < ops.count; ++i) {
      tbs_uuid_t u{};
      int st = storage_uuid(ops.vec[i], &u);
      if (st != 0) {
        ls->fail(st);
        continue;
      }
      bool any = false;
      int32_t s = each(
          [&](rgy_cursor_t* c, int32_t max, rgy_entry_t* b, int32_t* n) {
            return rgy_findbyuuid_entry(
                cls, nullptr, reg, cls == RGY_CLASS_VIEW_TAG ? RGY_F_VIEW_UUID : RGY_F_REPLICA_UUID,
                &u, c, max, b, n);
          },
          [&](rgy_entry_t e) {
            if (ls->keep(e)) {
              any = true;
              ls->fail(print(e) != 0 ? kFailed : 0);
            }
          });
      if (s != 0) return s;
      if (!any) {
        msg(IMSG_ERROR, cmd__cat(), no_storage, ops.vec[i]);
        ls->fail(kFailed);
      }
    }
    return ls->result;
  }
  if (ops.count > 0) {
    bool wild = reg == nullptr;
    for (int i = 0; i < ops.count && !wild; ++i) wild = has_wildcard(ops.vec[i]);
    if (!wild) {
      for (int i = 0; i < ops.count; ++i) {
        bool any = false;
        rgy_cursor_t cursor = 0;
        rgy_entry_t e = nullptr;
        int32_t n = 0;
        int32_t st =
            rgy_findbystring_entry(cls, nullptr, reg, RGY_F_NAME, ops.vec[i], &cursor, 1, &e, &n);
        if (cursor) rgy_close_cursor(&cursor);
        if (st != 0 && st != kMissing) return st;
        if (n > 0) {
          if (ls->keep(e)) {
            any = true;
            ls->fail(print(e) != 0 ? kFailed : 0);
          }
          rgy_delete_entry(&e);
        }
        if (!any) {
          msg(IMSG_ERROR, cmd__cat(), no_match, ops.vec[i]);
          ls->fail(kFailed);
        }
      }
      return ls->result;
    }
    std::vector<std::string> compiled;
    for (int i = 0; i < ops.count; ++i) {
      char c[2050];
      if (wild_compile_pattern(ops.vec[i], c, sizeof c) < 0) {
        msg_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_PATTERN, ops.vec[i]);
        return kFailed;
      }
      compiled.emplace_back(c);
    }
    std::vector<bool> matched(compiled.size(), false);
    auto on_entry = [&](rgy_entry_t e) {
      if (!ls->keep(e)) return;
      std::string name = field(e, RGY_F_NAME);
      bool hit = false;
      for (size_t k = 0; k < compiled.size(); ++k)
        if (wild_match(compiled[k].c_str(), name.c_str(), 0)) matched[k] = hit = true;
      if (hit) ls->fail(print(e) != 0 ? kFailed : 0);
    };
    std::vector<const char*> pats(ops.vec, ops.vec + ops.count);
    int32_t st = each(
        [&](rgy_cursor_t* c, int32_t max, rgy_entry_t* b, int32_t* n) {
          return rgy_get_pattern_entry(cls, nullptr, ls->region.c_str(), RGY_F_NAME, pats.data(),
                                       ops.count, c, max, b, n);
        },
        on_entry);
    if (st == RGY_ST_NO_PATTERN)
      st = each([&](rgy_cursor_t* c, int32_t max, rgy_entry_t* b,
                    int32_t* n) { return rgy_get_entry(cls, nullptr, nullptr, c, max, b, n); },
                on_entry);
    if (st != 0) return st;
    for (size_t k = 0; k < compiled.size(); ++k)
      if (!matched[k]) {
        msg(IMSG_ERROR, cmd__cat(), no_match, ops.vec[k]);
        ls->fail(kFailed);
      }
    return ls->result;
  }
  if (have_uuid) {
    bool any = false;
    for (const tbs_uuid_t& u : by_uuid) {
      int32_t st = each(
          [&](rgy_cursor_t* c, int32_t max, rgy_entry_t* b, int32_t* n) {
            return rgy_findbyuuid_entry(
                cls, nullptr, reg, cls == RGY_CLASS_VIEW_TAG ? RGY_F_VIEW_UUID : RGY_F_REPLICA_UUID,
                &u, c, max, b, n);
          },
          [&](rgy_entry_t e) {
            if (ls->keep(e)) {
              any = true;
              ls->fail(print(e) != 0 ? kFailed : 0);
            }
          });
      if (st != 0) return st;
    }
    if (!any) {
      msg(IMSG_ERROR, cmd__cat(), no_uuid, uuid_text);
      ls->fail(kFailed);
    }
    return ls->result;
  }
  int32_t st;
  if (ls->quick && !ls->host.empty() && reg)
    st = each(
        [&](rgy_cursor_t* c, int32_t max, rgy_entry_t* b, int32_t* n) {
          return rgy_findbystring_entry(cls, nullptr, reg, RGY_F_HOST, ls->host.c_str(), c, max, b,
                                        n);
        },
        show);
  else
    st = each([&](rgy_cursor_t* c, int32_t max, rgy_entry_t* b,
                  int32_t* n) { return rgy_get_entry(cls, nullptr, nullptr, c, max, b, n); },
              show);
  return st != 0 ? st : ls->result;
}

// The object entry of a class found by a UUID field; the first of several
// (after 1181 and the dumps of the others when warn).  0 with *out (null
// when none), or the registry's status.
int32_t object_entry(int32_t cls, int32_t key, const tbs_uuid_t& u, bool warn, rgy_entry_t* out) {
  *out = nullptr;
  std::vector<rgy_entry_t> found;
  int32_t st = each(
      [&](rgy_cursor_t* c, int32_t max, rgy_entry_t* b, int32_t* n) {
        return rgy_findbyuuid_entry(cls, nullptr, nullptr, key, &u, c, max, b, n);
      },
      [&](rgy_entry_t e) {
        rgy_entry_t copy = nullptr;
        if (rgy_create_entry(cls, nullptr, &copy) != 0) return;
        rgy_entry_walk(
            e,
            [](int32_t f, const char* text, void* arg) -> int32_t {
              return rgy_setstring_in_entry(static_cast<rgy_entry_t>(arg), f, text);
            },
            copy);
        found.push_back(copy);
      });
  if (st != 0) {
    for (rgy_entry_t& e : found) rgy_delete_entry(&e);
    return st;
  }
  if (found.size() > 1 && warn) {
    msg(IMSG_ERROR, cmd__cat(), MSG_MULTIPLE_OBJECTS);
    for (size_t i = 1; i < found.size(); ++i) dump_entry(found[i], "");
  }
  for (size_t i = 1; i < found.size(); ++i) rgy_delete_entry(&found[i]);
  if (!found.empty()) *out = found[0];
  return 0;
}

// ---- repository tags ----

int print_vob_tag(listing* ls, const cmd_lsvob_args_t* a, rgy_entry_t e) {
  int form = a->format.form;
  if (!e) {
    msg(IMSG_OUTPUT, cmd__cat(), MSG_NO_VOB_TAG);
    return kMissing;
  }
  tbs_uuid_t replica{};
  entry_holder obj;
  if ((a->dump || form != CMD_FORMAT_SHORT) &&
      rgy_getuuid_from_entry(e, RGY_F_REPLICA_UUID, &replica) == 0) {
    int32_t st = object_entry(RGY_CLASS_VOB_OBJECT, RGY_F_REPLICA_UUID, replica, false, &obj.e);
    if (st != 0) return st;
  }
  if (a->dump) {
    dump_entry(e, "");
    if (obj.e)
      dump_entry(obj.e, "  ");
    else
      msg(IMSG_OUTPUT, cmd__cat(), MSG_NO_VOB_OBJECT, "");
    out("\n");
    return 0;
  }
  // A key the entry lacks shows the missing-value text; the listing goes on.
  auto key = [&](int32_t f) -> std::string {
    const char* t = nullptr;
    int32_t st = rgy_getstring_from_entry_const(e, f, &t);
    return st == 0 && t ? t : missing_value();
  };
  std::string tag = key(RGY_F_NAME);
  if (form == CMD_FORMAT_SHORT) {
    out_line(tag);
    return 0;
  }
  std::string gpath = key(RGY_F_GPATH), host = key(RGY_F_HOST), access = key(RGY_F_ACCESS);
  // The registry keeps no empty texts: a tag without mount options has no
  // field 7, which is not a missing value.
  std::string opts = field(e, RGY_F_MOUNT_OPTS), region = key(RGY_F_REGION);
  std::string uuid = key(RGY_F_REPLICA_UUID), comment = field(e, RGY_F_COMMENT);
  std::string attrs = obj.e ? field(obj.e, RGY_F_KEYWORDS) : "";
  attrs = replace_all(replace_all(attrs, "pvob,sumvob", "wkfvob"), "sumvob", "wkfvob");
  attrs = replace_all(attrs, "replicated=managed", "replicated");
  bool active = !ls->other_region && vob_utl_is_mounted_vob_pname(tag.c_str());
  if (form == CMD_FORMAT_LONG) {
    block b;
    if (comment.empty())
      b.add("Tag: %s\n", tag.c_str());
    else
      b.add("Tag: %s \"%s\"\n", tag.c_str(), comment.c_str());
    if (!ls->eltv) b.add("  Global path: %s\n", gpath.c_str());
    b.add("  Server host: %s\n", host.c_str());
    if (!ls->eltv) b.add("  Access: %s\n", access.c_str());
    if (!ls->eltv || !opts.empty()) b.add("  Mount options: %s\n", opts.c_str());
    if (!ls->eltv) {
      b.add("  Region: %s\n", region.c_str());
      b.add("  Active: %s\n", active ? "YES" : "NO");
    }
    b.add("  Vob tag replica uuid: %s\n", uuid.c_str());
    if (obj.e) {
      b.add("Vob on host: %s\n", field(obj.e, RGY_F_HOST).c_str());
      b.add("Vob server access path: %s\n", field(obj.e, RGY_F_HPATH).c_str());
      b.add("Vob family uuid:  %s\n", field(obj.e, RGY_F_FAMILY_UUID).c_str());
      b.add("Vob replica uuid: %s\n", field(obj.e, RGY_F_REPLICA_UUID).c_str());
      if (!attrs.empty()) b.add("Vob registry attributes: %s\n", attrs.c_str());
    } else {
      b.flush();
      msg(IMSG_OUTPUT, cmd__cat(), MSG_NO_VOB_OBJECT, tag.c_str());
    }
    b.add("\n");
    return 0;
  }
  std::string shown = ls->eltv ? "" : access;
  if (!attrs.empty()) shown += " (" + attrs.substr(0, 2048) + ")";
  if (gpath == ADM_NO_GPATH) {
    if (obj.e) {
      out("  %-20s %s:%s %s\n", tag.c_str(), host.c_str(), field(obj.e, RGY_F_HPATH).c_str(),
          shown.c_str());
    } else {
      msg(IMSG_OUTPUT, cmd__cat(), MSG_NO_VOB_OBJECT, tag.c_str());
      out("  %-20s %s:<unknown-hpath> %s\n", tag.c_str(), host.c_str(), shown.c_str());
    }
    return 0;
  }
  out("%c %-20s %s %s\n", active ? '*' : ' ', tag.c_str(), gpath.c_str(), shown.c_str());
  return 0;
}

// The administration console, by argument vector from the tool folder.
int start_console(const cmd_lsvob_args_t* a) {
  int eltv = 0;
  int st = tbs_product_is_eltv(&eltv);
  if (st != 0) return st;
  char program[4096] = "", console[4096] = "";
  tbs_product_tool_dir("mmc.exe", program, sizeof program);
  tbs_product_tool_dir("tvadminconsole.msc", console, sizeof console);
  std::vector<std::string> args{program, "/s", console};
  if (a->region && *a->region && !eltv) {
    args.push_back(std::string("/region:") + a->region);
    args.push_back("/vobtags");
  } else {
    args.push_back("/vob_navigator");
  }
  std::vector<const char*> argv;
  for (auto& s : args) argv.push_back(s.c_str());
  argv.push_back(nullptr);
  int status = 0;
  if (sysutl_invokev_redirect(argv.data(), &status) != 0) {
    msg_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, program, imsg_strerror(errno));
    return kFailed;
  }
  return status;
}

int lsvob(cmd_lsvob_args_t* a) {
  if (!a) return kFailed;
  if (a->graphical) return start_console(a);
  listing ls;
  int st = start(&ls, a->region, a->host, a->quick);
  if (st != 0) return st;
  std::vector<tbs_uuid_t> uuids;
  bool have_uuid = a->uuid && *a->uuid;
  if (have_uuid && a->vobs.count == 0) {
    tbs_uuid_t u{};
    st = tbs_str_to_uuid(a->uuid, &u);
    if (st != 0) {
      msg(IMSG_ERROR, cmd__cat(), MSG_BAD_UUID, a->uuid);
      return st;
    }
    if (!a->family) {
      uuids.push_back(u);
    } else {
      int32_t s = each(
          [&](rgy_cursor_t* c, int32_t max, rgy_entry_t* b, int32_t* n) {
            return rgy_findbyuuid_entry(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_FAMILY_UUID,
                                        &u, c, max, b, n);
          },
          [&](rgy_entry_t e) {
            tbs_uuid_t r{};
            if (rgy_getuuid_from_entry_fast(e, RGY_F_REPLICA_UUID, &r) == 0) uuids.push_back(r);
          });
      if (s != 0) return s;
    }
  }
  return select_tags(
      &ls, RGY_CLASS_VOB_TAG, a->vobs, a->storage, uuids, have_uuid,
      [&](rgy_entry_t e) { return print_vob_tag(&ls, a, e); },
      [](const char* pname, tbs_uuid_t* u) { return vob_ob_stg_pname_to_replica_uuid(pname, u); },
      MSG_NO_VOB_TAG_MATCH, MSG_NO_VOB_TAGS, MSG_NO_VOB_UUID_MATCH, str(a->uuid).c_str());
}

// ---- view tags ----

const char* const kPerm[] = {"--- (none)", "--x",        "-w-", "-wx",
                             "r--",        "r-x (read)", "rw-", "rwx (all)"};

// A user's or group's name, or its number when it has none.
std::string user_name(uid_t uid) {
  struct passwd pw, *pwp = nullptr;
  char buf[1024];
  return getpwuid_r(uid, &pw, buf, sizeof buf, &pwp) == 0 && pwp ? pwp->pw_name
                                                                 : std::to_string(uid);
}
std::string group_name(gid_t gid) {
  struct group gr, *grp = nullptr;
  char buf[4096];
  return getgrgid_r(gid, &gr, buf, sizeof buf, &grp) == 0 && grp ? grp->gr_name
                                                                 : std::to_string(gid);
}

// The properties and owner lines of a view, from its storage.
int print_view_properties(const cmd_lsview_args_t* a, rgy_entry_t obj) {
  flush_out();  // the view layer may print on its own
  std::string hpath = field(obj, RGY_F_HPATH);
  view_handle_t* h = nullptr;
  int st = view_get_handle(hpath.c_str(), 0, &h);
  int snapshot = 0, readonly = 0, nshare = 0;
  if (st == 0) st = view_ws_is_ws_view(h, &snapshot);
  if (st == 0) view_getprop(h, VIEW_PROP_READONLY, &readonly);
  if (st == 0) view_getprop(h, VIEW_PROP_NSHAREABLE_DOS, &nshare);
  if (h) view_free_handle(h);
  struct stat sb;
  if (st == 0 && fileutl_stat(hpath.c_str(), &sb) != 0) st = kMissing;
  if (st != 0) {
    msg_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, "view_get_info",
               tbs_strerror(st));
    return kFailed;
  }
  // The view's history: the storage keeps its creation (time, owner,
  // host) and no later events, so that one record is every kind's latest.
  view::ViewIdent id;
  std::string why;
  if (view::ident_read(hpath, &id, &why) == 0) {
    char when[64] = "";
    date_fmt_token_date_time(id.created, sizeof when, when);
    const std::string by =
        std::string(when) + " by " + user_name(id.uid) + "." + group_name(id.gid) + "@" + id.host;
    if (a->age) {
      out("Last accessed %s\n", by.c_str());
    } else {
      out("Created %s\n", by.c_str());
      out("Last modified %s\n", by.c_str());
      out("Last accessed %s\n", by.c_str());
    }
  }
  std::string attrs = field(obj, RGY_F_KEYWORDS);
  std::string line = "Properties:";
  line += snapshot ? " snapshot" : " dynamic";
  if (attrs.find("sumview") != std::string::npos) line += " wkfview";
  if (attrs.find("webview") != std::string::npos) line += " webview";
  if (attrs.find("automatic") != std::string::npos) line += " automatic";
  line += readonly ? " readonly" : " readwrite";
  if (!snapshot) line += nshare ? " nshareable_dos" : " shareable_dos";
  if (a->full || a->text_mode) out("Text mode: %s\n", "unix");
  if (a->full || (!a->text_mode && !a->age)) out("%s\n", line.c_str());
  const std::string owner = user_name(sb.st_uid), group = group_name(sb.st_gid);
  out("Owner: %-16s : %s\n", owner.c_str(), kPerm[(sb.st_mode >> 6) & 7]);
  out("Group: %-16s : %s\n", group.c_str(), kPerm[(sb.st_mode >> 3) & 7]);
  out("Other: %-16s : %s\n", "", kPerm[sb.st_mode & 7]);
  return 0;
}

int print_view_tag(listing* ls, const cmd_lsview_args_t* a, rgy_entry_t e) {
  int form = a->format.form;
  if (!e) {
    msg(IMSG_OUTPUT, cmd__cat(), MSG_NO_VIEW_TAG);
    return kMissing;
  }
  std::string tag, gpath, host, region, uuid_text;
  for (auto& [f, dst] :
       std::vector<std::pair<int32_t, std::string*>>{{RGY_F_NAME, &tag},
                                                     {RGY_F_GPATH, &gpath},
                                                     {RGY_F_HOST, &host},
                                                     {RGY_F_REGION, &region},
                                                     {RGY_F_VIEW_UUID, &uuid_text}}) {
    const char* t = nullptr;
    if (rgy_getstring_from_entry_const(e, f, &t) != 0 || !t) {
      msg(IMSG_ERROR, cmd__cat(), MSG_VIEW_KEY);
      return kFailed;
    }
    *dst = t;
  }
  bool need_obj = a->dump || a->properties || a->age || form == CMD_FORMAT_LONG ||
                  (form == CMD_FORMAT_DEFAULT && gpath == ADM_NO_GPATH);
  entry_holder obj;
  if (need_obj) {
    tbs_uuid_t u{};
    rgy_getuuid_from_entry(e, RGY_F_VIEW_UUID, &u);
    int32_t st = object_entry(RGY_CLASS_VIEW_OBJECT, RGY_F_VIEW_UUID, u, true, &obj.e);
    if (st != 0) return st;
    if (!obj.e && !a->dump) {
      msg(IMSG_OUTPUT, cmd__cat(), MSG_NO_VIEW_OBJECT, tag.c_str());
      if (form != CMD_FORMAT_DEFAULT || gpath != ADM_NO_GPATH) return kMissing;
    }
  }
  if (a->dump) {
    dump_entry(e, "");
    if (obj.e)
      dump_entry(obj.e, "  ");
    else
      msg(IMSG_OUTPUT, cmd__cat(), MSG_NO_VIEW_OBJECT, "");
    out("\n");
    return 0;
  }
  bool active = false;
  if (!ls->other_region && form != CMD_FORMAT_SHORT) {
    char root[1024] = "";
    active = tbs_view_root(root, sizeof root, tag.c_str()) == 0 && fileutl_exists(root, 1);
  }
  if (form == CMD_FORMAT_SHORT) {
    out_line(tag);
  } else if (form == CMD_FORMAT_LONG) {
    block b;
    std::string comment = field(e, RGY_F_COMMENT), export_id = field(e, RGY_F_EXPORT_ID);
    if (comment.empty())
      b.add("Tag: %s\n", tag.c_str());
    else
      b.add("Tag: %s \"%s\"\n", tag.c_str(), comment.c_str());
    if (!ls->eltv) b.add("  Global path: %s\n", gpath.c_str());
    b.add("  Server host: %s\n", host.c_str());
    if (!ls->eltv) {
      b.add("  Region: %s\n", region.c_str());
      b.add("  Active: %s\n", active ? "YES" : "NO");
    }
    b.add("  View tag uuid:%s\n", uuid_text.c_str());
    if (!export_id.empty()) b.add("  View export ID (registry): %s\n", export_id.c_str());
    int kfs_id = 0;
    if (active && view_mfs_get_tag_exportid(tag.c_str(), &kfs_id) == 0)
      b.add("  View export ID (KFS): %d\n", kfs_id);
    if (obj.e) {
      std::string attrs = replace_all(field(obj.e, RGY_F_KEYWORDS), "sumview", "wkfview");
      std::string owner = field(obj.e, RGY_F_OWNER);
      b.add("View on host: %s\n", field(obj.e, RGY_F_HOST).c_str());
      b.add("View server access path: %s\n", field(obj.e, RGY_F_HPATH).c_str());
      b.add("View uuid: %s\n", field(obj.e, RGY_F_VIEW_UUID).c_str());
      if (!attrs.empty()) b.add("View attributes: %s\n", attrs.substr(0, 1024).c_str());
      if (!owner.empty()) b.add("View owner: %s\n", owner.c_str());
    }
    b.add("\n");
  } else if (gpath == ADM_NO_GPATH) {
    if (obj.e)
      out("  %-20s %s:%s\n", tag.c_str(), host.c_str(), field(obj.e, RGY_F_HPATH).c_str());
    else
      out("  %-20s %s:<unknown-hpath>\n", tag.c_str(), host.c_str());
  } else {
    out("%c %-20s %s\n", active ? '*' : ' ', tag.c_str(), gpath.c_str());
  }
  if ((a->properties || a->age) && obj.e) return print_view_properties(a, obj.e);
  return 0;
}

int lsview(cmd_lsview_args_t* a) {
  if (!a) return kFailed;
  listing ls;
  int st = start(&ls, a->region, a->host, a->quick);
  if (st != 0) return st;
  // The operands as tags: "-cview" stands for the current view's tag.
  std::vector<std::string> tags;
  for (int i = 0; i < a->views.count; ++i) {
    if (!a->views.vec[i]) {
      char tag[256] = "";
      st = view_current_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
      if (st != 0) {
        msg(IMSG_ERROR, cmd__cat(), MSG_CURRENT_VIEW, tbs_strerror(st));
        return kFailed;
      }
      tags.push_back(tag);
      continue;
    }
    const char* t = a->views.vec[i];
    if (!a->storage && (strlen(t) >= 256 || strchr(t, '/') || strchr(t, '\\'))) {
      msg(IMSG_ERROR, cmd__cat(), MSG_BAD_VIEW_TAG, t);
      return kFailed;
    }
    tags.push_back(t);
  }
  std::vector<char*> vec;
  for (auto& t : tags) vec.push_back(const_cast<char*>(t.c_str()));
  cmd_str_vec_t ops{};
  ops.count = static_cast<int>(vec.size());
  ops.vec = vec.data();
  std::vector<tbs_uuid_t> uuids;
  bool have_uuid = a->uuid && *a->uuid;
  if (have_uuid) {
    tbs_uuid_t u{};
    st = tbs_str_to_uuid(a->uuid, &u);
    if (st != 0) {
      msg(IMSG_ERROR, cmd__cat(), MSG_BAD_UUID, a->uuid);
      return st;
    }
    uuids.push_back(u);
  }
  return select_tags(
      &ls, RGY_CLASS_VIEW_TAG, ops, a->storage, uuids, have_uuid,
      [&](rgy_entry_t e) { return print_view_tag(&ls, a, e); },
      [](const char* pname, tbs_uuid_t* u) {
        view_handle_t* h = nullptr;
        int s = view_get_handle(pname, 0, &h);
        if (s == 0) s = view_get_uuid(h, u);
        if (h) view_free_handle(h);
        return s;
      },
      MSG_NO_VIEW_TAG_MATCH, MSG_NO_VIEW_TAGS, MSG_NO_VIEW_UUID_MATCH, str(a->uuid).c_str());
}

}  // namespace

extern "C" {

int cmd_lsvob(cmd_lsvob_args_t* args) {
  return named_command("lsvob", [&] {
    flush_at_end f;
    return lsvob(args);
  });
}

int cmd_lsview(cmd_lsview_args_t* args) {
  return named_command("lsview", [&] {
    flush_at_end f;
    return lsview(args);
  });
}

}  // extern "C"
