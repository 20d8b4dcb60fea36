// cmd_event_prop.cpp - the p directive of the -fmt renderer: one named
// property of the object, dispatched by the number the repository library
// gives the name.
//
// Lists that may be long (hyperlinks, change sets, tasks) append to the
// directive's growable buffer; everything else is one short text.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "cmd_sumcmd.h"
#include "cmd_event_int.h"
#include "ks/credutl.h"
#include "ks/strfmt.h"
#include "ks/strutl.h"
#include "ks/sysutl.h"
#include "ks/sysutl_user.h"
#include "os/watch.h"
#include "tbs/log.h"
#include "view/view.h"
#include "view/xstat.h"
#include "vob/vob_act_fmt.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"

namespace {

bool has(const char* mods, char c) {
  return mods && strchr(mods, c) != nullptr;
}

bool in(vob_mtype_t m, std::initializer_list<int> kinds) {
  for (int k : kinds)
    if (m == k) return true;
  return false;
}

bool in_range(vob_mtype_t m, int lo, int hi) {
  return m >= lo && m <= hi;
}

// A parent chain longer than this is treated as a cycle.
constexpr int kMaxChainDepth = 256;
// Links followed by the link-text property before it gives up.
constexpr int kMaxLinks = 40;

// Renders one text into the directive's output (size bytes).
void put(char** out, int size, const std::string& text) {
  size_t n = text.size();
  if (n > static_cast<size_t>(size) - 1) n = static_cast<size_t>(size) - 1;
  memcpy(*out, text.data(), n);
  (*out)[n] = '\0';
}

std::string msg(int index) {
  return cmd__msg_text(index);
}

// Master replica's text (47).
std::string replica_text(vob_vob_h_t_struct* vob, uint32_t replica, const char* mods) {
  if (has(mods, 'O')) {
    tbs_oid_t oid{};
    char buf[64];
    if (vob_obj_get_oid(vob, replica, &oid) != 0 || tbs_oid_to_str(&oid, buf, sizeof buf) != 0)
      return "";
    return buf;
  }
  char sel[1024];
  return cmd_utl_get_selector_no_kind(vob, replica, sizeof sel, sel) == 0 ? sel : "";
}

// The object's status from the database (kind 26 through its view).
bool object_fstat(const cmd_fmt_ctx_t* ctx, vob_fstat_db_t* st) {
  if (ctx->mtype == CMD_MT_NSHAREABLE_DO) {
    auto* rec = new cmd_catobj_t;
    const char* xn = cmd__fmt_ext_name(ctx);
    bool ok = cmd_resolve_catobj(xn ? xn : "", 1, 1, 2, 0, rec) == 0;
    if (ok) *st = rec->do_fstat;
    delete rec;
    return ok;
  }
  return ctx->vob && vob_obj_get_fstat_db(ctx->vob, ctx->dbid, 0, st) == 0;
}

// The status of a checked-out version's file in the view that holds it;
// false when no view holds the name.
bool view_status(const cmd_fmt_ctx_t* ctx, view_vstat_t* vs) {
  int out = 0, level = 0;
  if (!ctx->vob || !cmd_mtype_is_version(ctx->mtype) ||
      vob_ob_get_feature_level(ctx->vob, &level) != 0 || level <= 1 ||
      vob_ver_is_checked_out(ctx->vob, ctx->dbid, &out) != 0 || !out)
    return false;
  // A version-extended name stands for its element's file: the part before
  // "@@" is the name the view holds.
  std::string element = ctx->name ? ctx->name : "";
  element = element.substr(0, element.find("@@"));
  for (const char* pn : {cmd__fmt_ext_name(ctx), ctx->name, element.c_str()}) {
    view_oid_t view{};
    static const view_oid_t none{};
    *vs = view_vstat_t{};
    if (pn && *pn && view_lget_xstat_credmap(pn, 1, vs, nullptr, &view, nullptr, nullptr) == 0 &&
        memcmp(&view, &none, sizeof none) != 0)
      return true;
  }
  return false;
}

std::string owner_or_group(const cmd_fmt_ctx_t* ctx, bool group, const char* mods) {
  char buf[1024] = "";
  if (ctx->mtype == CMD_MT_VOB) {
    credutl_whole_credentials_t* creds = nullptr;
    if (!ctx->vob || vob_ob_get_vob_owner_creds(ctx->vob, &creds) != 0 || !creds) return "???";
    credutl_string_credentials_t* sc = nullptr;
    std::string text;
    if (credutl_sid_credentials_to_string_credentials(creds, &sc) == 0 && sc) {
      text = group ? (sc->group ? sc->group : "???") : (sc->user ? sc->user : "???");
      if (!group && has(mods, 'F') && sc->user) {
        char full[256];
        if (sysutl_user_to_fullname(sc->user, full, sizeof full) == 0 && full[0]) text = full;
      }
    } else if (credutl_sid_to_str(group ? creds->group.bytes : creds->user.bytes, buf,
                                  sizeof buf) == 0) {
      text = buf;
    }
    credutl_free_string_credentials(sc);
    credutl_free_whole_credentials(creds);
    return text.empty() ? "???" : text;
  }
  vob_fstat_db_t st{};
  view_vstat_t vs{};
  credutl_sid_t in_view{};
  const uint8_t* sid = nullptr;
  if (view_status(ctx, &vs)) {
    // A checked-out version's file belongs to whoever owns it in the view.
    if (group)
      credutl_gid_to_sid(static_cast<gid_t>(vs.group), &in_view);
    else
      credutl_uid_to_sid(static_cast<uid_t>(vs.owner), &in_view);
    sid = in_view.bytes;
  } else if (object_fstat(ctx, &st)) {
    sid = group ? st.group : st.owner;
  }
  if (!sid || sid[0] == 0) return "???";
  int style = group ? (has(mods, 'Q') ? 2 : 1) : has(mods, 'F') ? 4 : has(mods, 'Q') ? 2 : 1;
  int r = group ? sysutl_gsid_to_group(sid, 0, style, buf, sizeof buf)
                : sysutl_usid_to_user(sid, 0, style, buf, sizeof buf);
  if (r != 0 || !buf[0]) return "???";
  if (!group && has(mods, 'F')) {
    char full[256];
    if (sysutl_user_to_fullname(buf, full, sizeof full) == 0 && full[0]) return full;
  }
  return buf;
}

std::string protection(const cmd_fmt_ctx_t* ctx) {
  vob_fstat_db_t st{};
  if (!object_fstat(ctx, &st)) return "";
  uint32_t mode = static_cast<uint32_t>(st.w[1]);
  view_vstat_t vs{};
  if (view_status(ctx, &vs)) mode = vs.fstat.mode;
  char user[256], grp[256], u[4], g[4], o[4];
  cmd_utl_format_fstat(mode, st.owner, st.group, user, sizeof user, grp, sizeof grp, u, g, o);
  return std::string(u) + g + o;
}

std::string trigger_kind(vob_vob_h_t_struct* vob, uint32_t trtype) {
  vob_trtype_info_t info{};
  if (vob_trtype_get_info(vob, trtype, 0, &info) != 0) return "";
  std::string text;
  if (info.kind == 1) text = msg(74);
  if (info.kind == 2 || info.kind == 3)
    text = (info.all ? msg(72) : "") + msg(info.kind == 2 ? 73 : 1486);
  vob_trtype_free_info(&info);
  return text;
}

// Link text (82); with T the chain of links is followed from the link's
// directory, at most kMaxLinks links.
std::string link_text(const cmd_fmt_ctx_t* ctx, const char* mods, int size) {
  std::vector<char> buf(static_cast<size_t>(size) + 1);
  if (!ctx->vob || vob_slink_get_text(ctx->vob, ctx->dbid, buf.size(), buf.data()) != 0) return "";
  std::string text = buf.data();
  if (!has(mods, 'T')) return text;
  auto dir_of = [](const std::string& p) {
    size_t s = p.find_last_of('/');
    if (s == std::string::npos) return std::string(".");
    return s == 0 ? std::string("/") : p.substr(0, s);
  };
  auto join = [](const std::string& d, const std::string& t) {
    if (!t.empty() && t[0] == '/') return t;
    return d == "/" ? "/" + t : d + "/" + t;
  };
  std::string name = ctx->name ? ctx->name : "";
  std::string result = text, cand = join(dir_of(name), text);
  for (int links = 0;; links++) {
    view_vstat_t vs{};
    int st = view_get_xstat(cand.c_str(), 1, &vs, nullptr, nullptr, nullptr, nullptr);
    if (st == 1083 || links >= kMaxLinks) {
      cmd__msgk(IMSG_ERROR, 1639, name.c_str());
      return "";
    }
    auto* rec = new cmd_catobj_t;
    bool is_link =
        cmd_resolve_catobj(cand.c_str(), 1, 1, 2, 0, rec) == 0 && rec->kind == CMD_MT_SLINK;
    std::string next;
    if (is_link && rec->has_dbid && rec->vob &&
        vob_slink_get_text(rec->vob, rec->identity.db.dbid, buf.size(), buf.data()) == 0)
      next = buf.data();
    else
      is_link = false;
    delete rec;
    if (!is_link) break;
    result = join(dir_of(result), next);
    cand = join(dir_of(cand), next);
  }
  return result;
}

// Hyperlinks (39).
int hlinks(char** out, const cmd_fmt_ctx_t* ctx, const char* second, const char* mods) {
  if (!ctx->vob || !ctx->dbid) return 0;
  uint32_t only = 0, skip1 = 0, skip2 = 0;
  if (second && *second) {
    vob_vob_h_t_struct* hv = nullptr;
    uint32_t elem = 0;
    vob_mtype_t k = 0;
    if (cmd_resolve_general(second, 10, 0, 0, &hv, &only, &elem, &k, 0, nullptr, 0, nullptr) != 0)
      return 0;
  } else {
    vob_ob_get_wk_obj(ctx->vob, 25, &skip1);
    vob_ob_get_wk_obj(ctx->vob, 26, &skip2);
  }
  long batch = 0;
  if (const char* env = getenv("TVANE_HLINK_BATCH_SIZE")) {
    char* end = nullptr;
    batch = strtol(env, &end, 10);
    if (!*env || (end && *end)) {
      imsg_print(IMSG_ERROR, nullptr, -1, "%s", "Problem with TVANE_HLINK_BATCH_SIZE variable.\n");
      return 0;
    }
  }
  char ctx_name_buf[1];
  (void)ctx_name_buf;
  char t1[256], g1[1024], h1[256], p1[1024], t2[256], g2[1024], h2[256], p2[1024];
  tbs_uuid_t u1{}, u2{};
  bool with_context =
      view_cdview_view_info(t1, sizeof t1, g1, sizeof g1, h1, sizeof h1, p1, sizeof p1, &u1) == 0 &&
      view_current_view_info(t2, sizeof t2, g2, sizeof g2, h2, sizeof h2, p2, sizeof p2, &u2) == 0;
  const char* naming = with_context ? cmd__fmt_ext_name(ctx) : nullptr;
  for (int pass = 1; pass <= 2; pass++) {
    stg_area_t area = stg_create_area(1024);
    if (!area) return CMD_ST_FAIL;
    vob_hlink_info_t* list = nullptr;
    int count = 0;
    int st = batch < 1 ? cmd_utl_get_hlinks(ctx->vob, ctx->dbid, only, pass, area, &list, &count)
                       : cmd_utl_get_batch_hlinks(
                             ctx->vob, ctx->dbid, only, pass, area,
                             static_cast<int>(batch > 1 << 20 ? 1 << 20 : batch), &list, &count);
    if (st != 0) {
      stg_free_area(area);
      return 0;
    }
    for (int i = 0; i < count; i++) {
      const vob_hlink_info_t& e = list[i];
      if ((skip1 && e.hlink_type == skip1) || (skip2 && e.hlink_type == skip2)) continue;
      if (pass == 2 && e.from_vob == e.to_vob && e.from_dbid == e.to_dbid) continue;
      char id[1024];
      if (vob_hlink_get_idstr(ctx->vob, e.hlink, sizeof id, id) != 0)
        strutl_cpy_buf(id, sizeof id, "?");
      std::string piece;
      if (has(mods, 'H')) {
        piece = std::string("\"") + id + "\" ";
      } else {
        vob_vob_h_t_struct* ov = pass == 1 ? e.to_vob : e.from_vob;
        uint32_t od = pass == 1 ? e.to_dbid : e.from_dbid;
        char other[1024] = "";
        if (!ov || !od || cmd_print_get_name(ov, od, naming, sizeof other, other) != 0)
          other[0] = '\0';
        piece = std::string("\"") + id + "\" " + (pass == 1 ? "->" : "<-") + " \"" + other + "\" ";
      }
      if (cmd__gbuf_append(out, piece) != 0) {
        cmd__msgk(IMSG_ERROR, 1923);
        stg_free_area(area);
        return CMD_ST_FAIL;
      }
    }
    stg_free_area(area);
  }
  return 0;
}

// "<kind>:<name>@<tag>" of a policy or role map.
std::string selector_of(vob_vob_h_t_struct* vob, vob_mtype_t m, const std::string& name) {
  char tag[1024] = "";
  vob_ob_get_tag(vob, 0, sizeof tag, tag);
  return std::string(vob_utl_objsel_kind_to_str(vob_utl_mtype_to_objsel_kind(m))) + ":" + name +
         "@" + tag;
}

// Collects a walk's identifiers (batches of 32).
template <typename Next>
bool collect(Next next, std::vector<uint32_t>* out) {
  vob_cursor_h_t_struct* cursor = nullptr;
  do {
    uint32_t batch[32];
    int n = 0;
    if (next(&cursor, batch, &n) != 0) return false;
    out->insert(out->end(), batch, batch + n);
    if (n == 0) break;
  } while (cursor);
  return true;
}

const char* list_sep(const char* mods) {
  bool c = has(mods, 'C'), n = has(mods, 'N');
  return c && n ? ",\n" : c ? ", " : n ? "\n" : " ";
}

// Role maps implementing a policy (40), objects a role map governs (57).
int policy_lists(char** out, const cmd_fmt_ctx_t* ctx, int number, const char* mods) {
  vob_vob_h_t_struct* vob = ctx->vob;
  std::vector<uint32_t> ids;
  bool ok =
      number == 40
          ? collect([&](vob_cursor_h_t_struct** c, uint32_t* b,
                        int* n) { return vob_policy_next_rolemaps(vob, ctx->dbid, c, 32, b, n); },
                    &ids)
          : collect([&](vob_cursor_h_t_struct** c, uint32_t* b,
                        int* n) { return vob_rolemap_next_objs(vob, ctx->dbid, c, 32, b, n); },
                    &ids);
  if (!ok || ids.empty()) return 0;
  size_t per = number == 40 ? 526 : 120, need = 0;
  if (__builtin_mul_overflow(per, ids.size(), &need) || strfmt_gbuf_reserve(out, need + 1) != 0)
    return CMD_ST_FAIL;
  const char* sep = list_sep(mods);
  int hidden = 0;
  char tag[256] = "";
  bool have_view = false, view_read = false;
  for (uint32_t id : ids) {
    std::string entry;
    char name[1024];
    if (number == 40) {
      if (vob_obj_get_name(vob, id, 256, name) != 0) {
        hidden++;
        continue;
      }
      entry = has(mods, 'X') ? selector_of(vob, CMD_MT_ROLEMAP, name) : name;
    } else {
      vob_mtype_t m = 0;
      if (vob_obj_get_mtype(vob, id, &m) != 0) {
        hidden++;
        continue;
      }
      if (m == CMD_MT_NSDIR_ELEM || m == CMD_MT_FILE_ELEM) {
        if (!view_read) {
          view_read = true;
          have_view = cmd_utl_get_view_info(nullptr, 1, sizeof tag, tag, 0, nullptr, 0, nullptr, 0,
                                            nullptr, nullptr) == 0;
        }
        if (!have_view || vob_obj_to_pname(vob, id, tag, sizeof name, name) != 0) {
          hidden++;
          continue;
        }
        entry = name;
      } else if (m == CMD_MT_VOB) {
        char vtag[1024] = "";
        vob_ob_get_tag(vob, 0, sizeof vtag, vtag);
        entry =
            std::string(vob_utl_objsel_kind_to_str(vob_utl_mtype_to_objsel_kind(m))) + ":" + vtag;
      } else {
        if (vob_obj_get_name(vob, id, sizeof name, name) != 0) {
          hidden++;
          continue;
        }
        entry =
            std::string(vob_utl_objsel_kind_to_str(vob_utl_mtype_to_objsel_kind(m))) + ":" + name;
      }
    }
    if (has(mods, 'Q')) entry = "\"" + entry + "\"";
    if (cmd__gbuf_append(out, entry + sep) != 0) return CMD_ST_FAIL;
  }
  if (hidden) cmd__msgk(IMSG_WARNING, number == 40 ? 1888 : 1890);
  return 0;
}

// A checkpoint's first (title) or second text field.
std::string checkpoint_text(vob_vob_h_t_struct* vob, uint32_t obj, bool first) {
  stg_area_t area = stg_create_area(0);
  vob_chkpnt_info_t ci{};
  std::string text;
  if (vob_chkpnt_get_info(vob, obj, area, &ci) == 0) {
    const char* t = first ? ci.title : ci.config_spec;
    if (t) text = t;
  }
  stg_free_area(area);
  return text;
}

// Change set (95) of an activity.  The text stays within the directive's
// size, unless the set holds more than 600 entries: then the limit is the
// multiplier's room per entry, and the buffer is grown to it first.
int change_set(char** out, int size, const cmd_fmt_ctx_t* ctx, const char* mods, int precision) {
  vob_vob_h_t_struct** vobs = nullptr;
  uint32_t* vers = nullptr;
  int count = 0, spare = 0;
  if (!ctx->vob ||
      vob_utl_get_change_set(ctx->vob, ctx->dbid, nullptr, 0, 0, &vobs, &vers, &count, &spare) !=
          0 ||
      count <= 0) {
    free(vobs);
    free(vers);
    return 0;
  }
  char tag[256];
  if (cmd_utl_get_view_info(ctx->context_pname ? ctx->context_pname : ".", 1, sizeof tag, tag, 0,
                            nullptr, 0, nullptr, 0, nullptr, nullptr) != 0) {
    cmd__msgk(IMSG_ERROR, 1063);
    tag[0] = '\0';
  }
  int st = 0;
  size_t limit = static_cast<size_t>(size);
  if (count > 600) {
    long mult = 300;
    if (const char* env = getenv("TVANE_FMT_BUF_MULTIPLIER")) {
      long v = atol(env);
      mult = v >= 1 && v <= 65536 ? v : 300;
    }
    size_t need = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(mult), static_cast<size_t>(count), &need) ||
        __builtin_add_overflow(need, static_cast<size_t>(2), &need) ||
        strfmt_gbuf_reserve(out, need - 1) != 0)
      st = CMD_ST_FAIL;
    limit = need - 1;
  }
  const char* sep = has(mods, 'C') ? ", " : " ";
  size_t used = strlen(*out);
  // The names are gathered and appended once: an append measures the
  // buffer's text, which made thousands of appends quadratic.
  std::string names;
  // Room for every name at once (pages are only taken as written): growing
  // by doubling copied the text and kept the old buffers' pages.
  try {
    names.reserve(std::min(limit - std::min(limit, used + 1),
                           static_cast<size_t>(count) * (1025 + strlen(sep))));
  } catch (const std::bad_alloc&) {
    // Grown as it goes instead.
  }
  const bool need_kind = mods && strpbrk(mods, "DOVSLP");
  // One view names every entry: its files are taken as of the first name.
  struct Hold {
    Hold() { os_watch_hold(); }
    ~Hold() { os_watch_release(); }
  } hold;
  const bool quote = has(mods, 'Q');
  // Appends what fits below the limit of the n bytes at p; the rest is cut.
  auto put = [&](const char* p, size_t n) {
    n = std::min(n, limit - 1 - used);
    names.append(p, n);
    used += n;
  };
  std::vector<uint32_t> ahead;
  for (int i = 0; i < count && st == 0 && used + 1 < limit; i++) {
    // The kinds and elements of the next entries of this repository in one
    // read, should the set's own read have ended.
    constexpr int kAhead = 512;
    if (i % kAhead == 0) {
      ahead.clear();
      for (int j = i; j < count && j < i + kAhead; j++)
        if (vobs[j] == vobs[i]) ahead.push_back(vers[j]);
      vob_utl_keep_kinds(vobs[i], ahead.data(), static_cast<int>(ahead.size()));
    }
    char pn[1024];
    vob_mtype_t m = CMD_MT_VERSION;
    // Only these modifiers tell one kind of entry from another; without
    // them every entry is named by its pathname.
    if (vob_obj_to_pname(vobs[i], vers[i], tag, sizeof pn, pn) != 0 ||
        (need_kind && vob_obj_get_mtype(vobs[i], vers[i], &m) != 0))
      break;
    cmd_fmt_ctx_t t{};
    t.vob = vobs[i];
    t.dbid = vers[i];
    t.mtype = m;
    t.name = t.ext_name = pn;
    const std::string text = cmd_event_sprint_name(&t, mods, precision);
    if (i) put(sep, strlen(sep));
    if (quote) put("\"", 1);
    put(text.data(), std::min<size_t>(text.size(), 1023));
    if (quote) put("\"", 1);
  }
  if (st == 0) st = cmd__gbuf_append(out, names);
  free(vobs);
  free(vers);
  return st;
}

int tasks(char** out, const cmd_fmt_ctx_t* ctx) {
  if (!cmd_mtype_is_version(ctx->mtype) || !ctx->vob) return 0;
  stg_area_t area = stg_create_area(0);
  vob_cursor_h_t_struct* cursor = nullptr;
  int st = 0;
  do {
    char* texts[10];
    int n = 0;
    if (vob_ver_get_tasks(ctx->vob, ctx->dbid, &cursor, 10, area, texts, &n) != 0 || n == 0) break;
    for (int i = 0; i < n && st == 0; i++)
      if (texts[i] && *texts[i]) st = cmd__gbuf_append(out, texts[i]);
  } while (cursor && st == 0);
  if (cursor) vob_ob_cursor_close(ctx->vob, &cursor);
  stg_free_area(area);
  return st;
}

// The parent of a method object or an older-schema activity; 0 when none.
uint32_t parent_of(vob_vob_h_t_struct* vob, uint32_t obj, vob_mtype_t m) {
  uint32_t parent = 0;
  switch (m) {
    case CMD_MT_FOLDER:
      if (vob_wkf_folder_get_parent(vob, obj, &parent) != 0) parent = 0;
      break;
    case CMD_MT_PROJECT:
      if (vob_wkf_project_get_parent(vob, obj, &parent) != 0) parent = 0;
      break;
    case CMD_MT_ACTIVITY:
      if (vob_wkf_activity_get_parent(vob, obj, &parent) != 0) parent = 0;
      break;
    case CMD_MT_STREAM: {
      stg_area_t area = stg_create_area(0);
      vob_wkf_stream_info_t si{};
      if (vob_wkf_stream_get_info(vob, obj, area, &si) == 0) parent = si.parent;
      stg_free_area(area);
      break;
    }
    case CMD_MT_CG_ACTIVITY: {
      vob_act_info_t* info = nullptr;
      if (vob_act_get_info(vob, obj, 0x40000, nullptr, &info, nullptr) == 0 && info) {
        parent = info->parent;
        vob_act_free_info(info);
      }
      break;
    }
    default:
      break;
  }
  return parent;
}

// The parent (59): its name, or with P the whole chain from the top.  A
// chain deeper than kMaxChainDepth, or one that comes back to an object
// already on it, renders nothing.
std::string parent_prop(const cmd_fmt_ctx_t* ctx, const char* mods) {
  vob_vob_h_t_struct* vob = ctx->vob;
  auto name_of = [&](uint32_t id, std::string* out) {
    char buf[1024];
    if (vob_obj_get_name(vob, id, sizeof buf, buf) != 0) return false;
    *out = buf;
    return true;
  };
  if (!has(mods, 'P')) {
    uint32_t p = parent_of(vob, ctx->dbid, ctx->mtype);
    std::string name;
    return p && name_of(p, &name) ? name : "";
  }
  const char* sep = has(mods, 'C') ? "," : has(mods, 'S') ? " " : "/";
  std::vector<uint32_t> chain{ctx->dbid};
  vob_mtype_t m = ctx->mtype;
  uint32_t cur = ctx->dbid;
  while (true) {
    uint32_t p = parent_of(vob, cur, m);
    if (!p) break;
    for (uint32_t seen : chain)
      if (seen == p) return "";  // a cycle
    if (static_cast<int>(chain.size()) >= kMaxChainDepth) return "";
    chain.push_back(p);
    if (vob_obj_get_mtype(vob, p, &m) != 0) return "";
    cur = p;
  }
  std::string path;
  for (size_t i = chain.size(); i-- > 0;) {
    std::string name;
    if (!name_of(chain[i], &name)) return "";
    path += (i + 1 == chain.size() ? "" : sep) + name;
  }
  return path;
}

// Children (10) of a folder (projects, then folders) or a project (streams).
std::string children_prop(const cmd_fmt_ctx_t* ctx, const char* mods) {
  vob_vob_h_t_struct* vob = ctx->vob;
  std::vector<uint32_t> ids;
  if (ctx->mtype == CMD_MT_FOLDER) {
    collect([&](vob_cursor_h_t_struct** c, uint32_t* b,
                int* n) { return vob_wkf_folder_get_child_projects(vob, ctx->dbid, c, 32, b, n); },
            &ids);
    collect([&](vob_cursor_h_t_struct** c, uint32_t* b,
                int* n) { return vob_wkf_folder_get_child_folders(vob, ctx->dbid, c, 32, b, n); },
            &ids);
  } else if (ctx->mtype == CMD_MT_PROJECT) {
    collect([&](vob_cursor_h_t_struct** c, uint32_t* b,
                int* n) { return vob_wkf_project_next_child_streams(vob, ctx->dbid, c, 32, b, n); },
            &ids);
  } else if (ctx->mtype == CMD_MT_CG_ACTIVITY) {
    collect([&](vob_cursor_h_t_struct** c, uint32_t* b,
                int* n) { return vob_act_next_child_activities(vob, ctx->dbid, c, 32, b, n); },
            &ids);
  } else if (ctx->mtype == CMD_MT_WKF_LEGACY_OBJ) {
    // Two named objects stand for the method's roots: the root activity's
    // children are two well-known objects, the component folder's every
    // component.
    char own[256];
    if (vob_obj_get_name(vob, ctx->dbid, sizeof own, own) != 0) return "";
    if (strcmp(own, "RootActivity") == 0) {
      for (int wk : {65, 64}) {
        uint32_t id = 0;
        if (vob_ob_get_wk_obj(vob, static_cast<vob_wkobj_t>(wk), &id) == 0 && id) ids.push_back(id);
      }
    } else if (strcmp(own, "ComponentFolder") == 0) {
      collect([&](vob_cursor_h_t_struct** c, uint32_t* b,
                  int* n) { return vob_ob_next_objs(vob, CMD_MT_WKF_COMPONENT, c, 32, b, n); },
              &ids);
    }
  }
  std::string text;
  for (size_t i = 0; i < ids.size(); i++) {
    char name[1024];
    if (vob_obj_get_name(vob, ids[i], sizeof name, name) != 0) continue;
    text += (text.empty() ? "" : (has(mods, 'C') ? ", " : " ")) + std::string(name);
  }
  return text;
}

// Texts of method objects and older-schema activities (86 headline or
// title, 11 a baseline's text).
std::string text_prop(const cmd_fmt_ctx_t* ctx) {
  // A listing reads a title on every line: the thread keeps one area for
  // them, emptied after each.
  thread_local struct Kept {
    stg_area_t area = stg_create_area(0);
    ~Kept() { stg_free_area(area); }
  } kept;
  stg_area_t area = kept.area;
  std::string text;
  if (ctx->mtype == CMD_MT_ACTIVITY) {
    vob_wkf_activity_info_t ai{};
    if (vob_wkf_activity_get_info(ctx->vob, ctx->dbid, area, &ai) == 0 && ai.headline)
      text = ai.headline;
  } else if (ctx->mtype == CMD_MT_BASELINE) {
    vob_wkf_baseline_info_t bi{};
    if (vob_wkf_baseline_get_info(ctx->vob, ctx->dbid, area, &bi) == 0 && bi.text) text = bi.text;
  } else if (ctx->mtype == CMD_MT_CG_ACTIVITY) {
    vob_act_info_t* info = nullptr;
    if (vob_act_get_info(ctx->vob, ctx->dbid, 0x1, area, &info, nullptr) == 0 && info &&
        info->title)
      text = info->title;
  }
  stg_reset_area(area);
  return text;
}

// The fields of an older-schema activity (meta-type 28), by property
// number: the info mask bit each reads.
std::string activity_field(const cmd_fmt_ctx_t* ctx, int number, const char* mods) {
  vob_vob_h_t_struct* vob = ctx->vob;
  if (number == 31) {
    int64_t t = 0;
    return vob_act_get_time(vob, ctx->dbid, &t) == 0 && t ? cmd__sprint_time(t, mods) : "";
  }
  static const struct {
    int number, bit;
  } kBits[] = {{3, 12}, {4, 17}, {5, 16},  {7, 2},   {8, 3},  {61, 4},
               {62, 6}, {63, 5}, {70, 14}, {71, 19}, {83, 20}};
  uint32_t mask = 0;
  for (const auto& b : kBits)
    if (b.number == number) mask = 1u << b.bit;
  if (!mask) return "";
  stg_area_t area = stg_create_area(0);
  vob_act_info_t* info = nullptr;
  std::string text;
  auto name_of = [&](uint32_t id) {
    char buf[256];
    return id && vob_obj_get_name(vob, id, sizeof buf, buf) == 0 ? std::string(buf) : "";
  };
  auto days = [](int64_t v) {
    if (v == -1) return std::string();
    char buf[64];
    snprintf(buf, sizeof buf, "%.2f", vob_utl_duration_to_days(v));
    return std::string(buf);
  };
  auto when = [&](int64_t t) { return t ? cmd__sprint_time(t, mods) : std::string(); };
  if (vob_act_get_info(vob, ctx->dbid, mask, area, &info, nullptr) == 0 && info) {
    switch (number) {
      case 3:
        text = days(info->actual_effort);
        break;
      case 61:
        text = days(info->planned_effort);
        break;
      case 4:
        text = when(info->actual_end);
        break;
      case 5:
        text = when(info->actual_start);
        break;
      case 62:
        text = when(info->planned_end);
        break;
      case 63:
        text = when(info->planned_start);
        break;
      case 7:
        text = name_of(info->role);
        break;
      case 8:
        for (int i = 0; i < info->user_count; i++) {
          std::string user;
          vob_user_info_t ui{};
          uint32_t dom = 0;
          if ((has(mods, 'E') || has(mods, 'F') || has(mods, 'L')) &&
              vob_user_get_info(vob, info->users[i], area, &ui) == 0) {
            if (has(mods, 'F') && ui.full_name && *ui.full_name) user = ui.full_name;
            if (has(mods, 'L') && vob_domain_lookup_curr(vob, &dom) == 0)
              for (int k = 0; k < ui.identity_count && user.empty(); k++)
                if (ui.identities[k].domain == dom && ui.identities[k].login)
                  user = ui.identities[k].login;
            if (has(mods, 'E') && ui.email) user = ui.email;
          }
          if (user.empty()) user = name_of(info->users[i]);
          text += (i ? (has(mods, 'C') ? ", " : " ") : "") + user;
        }
        break;
      case 70:
        if (info->priority != 0) {
          const char* p = vob_utl_sched_priority_to_str(info->priority);
          text = has(mods, 'N') ? std::to_string(info->priority) : std::string(p ? p : "");
        }
        break;
      case 71: {
        // No process definition recorded renders nothing; one whose version
        // is gone says so.
        static const tbs_uuid_t none{};
        if (memcmp(&info->procdef, &none, sizeof none) == 0) break;
        uint32_t ver = 0;
        if (vob_procdef_fetch_version(vob, &info->procdef, &ver) != 0) {
          text = msg(934);
          break;
        }
        char tag[256], pn[1024];
        if (cmd_utl_get_view_info(ctx->name ? ctx->name : ".", 1, sizeof tag, tag, 0, nullptr, 0,
                                  nullptr, 0, nullptr, nullptr) != 0 ||
            vob_obj_to_pname(vob, ver, tag, sizeof pn, pn) != 0)
          break;
        cmd_fmt_ctx_t t{};
        t.vob = vob;
        t.dbid = ver;
        t.mtype = CMD_MT_VERSION;
        t.name = t.ext_name = pn;
        text = cmd_event_sprint_name(&t, mods, -1);
        break;
      }
      case 83: {
        uint32_t type = 0;
        if (!has(mods, 'T'))
          text = name_of(info->state);
        else if (info->state && vob_obj_get_type(vob, info->state, &type) == 0)
          text = name_of(type);
        break;
      }
      default:
        break;
    }
  }
  stg_free_area(area);
  return text;
}

// The method-object and older-schema activity rows handled here.
std::string object_prop(const cmd_fmt_ctx_t* ctx, int number, const char* mods) {
  if (!ctx->vob) return "";
  switch (number) {
    case 10:
      return children_prop(ctx, mods);
    case 59:
      return parent_prop(ctx, mods);
    case 86:
      return text_prop(ctx);
    default:
      return ctx->mtype == CMD_MT_CG_ACTIVITY ? activity_field(ctx, number, mods) : "";
  }
}

}  // namespace

int cmd_event_sprint_prop(char** out, int size, const char* property, cmd_fmt_ctx_t* ctx,
                          const char* second, const char* mods, int precision, int abs_precision) {
  (*out)[0] = '\0';
  int number = vob_utl_str_to_property(property);
  vob_vob_h_t_struct* vob = ctx->vob;
  uint32_t obj = ctx->dbid;
  vob_mtype_t m = ctx->mtype;
  if (number > 99 || number == 80) {
    // The log names the dispatcher's line as the product always has.
    tbs_log_int_error("cmd", cmd__common_text(TBS_MSG_INT_ERROR).c_str(), "lib/cmd/cmd_event",
                      4505);
    return 0;
  }
  if (number <= 0) return 0;
  std::string text;
  auto sumcmd_ls = [&] {
    return cmd__sumcmd_ls_sprint_prop(vob, obj, number, mods, static_cast<size_t>(size), out);
  };
  switch (number) {
    case 1:
    case 2:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 30:
    case 34:
    case 35:
    case 38:
    case 42:
    case 44:
    case 50:
    case 51:
    case 54:
    case 55:
    case 66:
    case 72:
    case 73:
    case 74:
    case 84:
    case 97:
    case 98:
      sumcmd_ls();
      return 0;
    case 9:
    case 13:
    case 25:
    case 26:
    case 43:
    case 48:
    case 49:
    case 64:
    case 69:
    case 94:
      cmd__sumcmd_bl_sprint_prop(vob, obj, number, mods, static_cast<size_t>(size), *out);
      return 0;
    case 41:
    case 75:
      cmd__sumcmd_comp_sprint_prop(vob, obj, number, mods, static_cast<size_t>(size), *out);
      return 0;
    case 65:
      cmd__sumcmd_ls_sprint_plevels(vob, mods, static_cast<size_t>(size), *out);
      return 0;
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 10:
    case 31:
    case 59:
    case 61:
    case 62:
    case 63:
    case 70:
    case 71:
    case 83:
    case 95:
      if (number == 95) {
        if (m == CMD_MT_CG_ACTIVITY || m == CMD_MT_ACTIVITY)
          return change_set(out, size, ctx, mods, precision >= 0 ? abs_precision : -1);
        break;
      }
      if (m == CMD_MT_CG_ACTIVITY || in_range(m, 35, 42)) text = object_prop(ctx, number, mods);
      break;
    case 11:
      if (m == CMD_MT_CG_ACTIVITY || m == CMD_MT_STREAM) {
        sumcmd_ls();
        return 0;
      }
      if (m == CMD_MT_CHECKPOINT && vob) text = checkpoint_text(vob, obj, false);
      if (m == CMD_MT_BASELINE && vob) text = text_prop(ctx);
      break;
    case 86:
      if (m == CMD_MT_CHECKPOINT && vob) text = checkpoint_text(vob, obj, true);
      if ((m == CMD_MT_CG_ACTIVITY || m == CMD_MT_ACTIVITY || m == CMD_MT_BASELINE) && vob)
        text = text_prop(ctx);
      break;
    case 6: {
      char tag[256];
      if (cmd_utl_get_view_info(ctx->name ? ctx->name : ".", 1, sizeof tag, tag, 0, nullptr, 0,
                                nullptr, 0, nullptr, nullptr) != 0) {
        cmd__msgk(IMSG_ERROR, 1063);
        break;
      }
      uint32_t target = obj;
      if (cmd_mtype_is_version(m) && vob) vob_ver_get_elem(vob, obj, &target);
      stg_area_t area = stg_create_area(1024);
      char** pnames = nullptr;
      int count = 0;
      int st = has(mods, 'A')
                   ? cmd_utl_get_significant_pnames(vob, target, tag, area, &pnames, &count)
                   : cmd_utl_get_visible_pnames(vob, target, tag, area, &pnames, &count);
      for (int i = 0; st == 0 && i < count; i++) {
        std::string p = has(mods, 'Q') ? "\"" + std::string(pnames[i]) + "\"" : pnames[i];
        text += (i ? (has(mods, 'C') ? ", " : " ") : "") + p;
      }
      stg_free_area(area);
      break;
    }
    case 12: {
      vob_ckout_info_t ck{};
      if (!cmd_mtype_is_version(m) || !vob || vob_ver_get_ckout_info(vob, obj, &ck) != 0) break;
      uint32_t replica = 0;
      if (vob_ver_ckout_get_master(vob, obj, &replica) != 0 || !replica) {
        uint32_t branch = 0;
        if (vob_ver_get_branch(vob, obj, &branch) != 0 ||
            vob_obj_get_master(vob, branch, 0, &replica) != 0)
          break;
      }
      text = replica_text(vob, replica, mods);
      break;
    }
    case 27:
      if (m == CMD_MT_DOMAIN && vob) {
        char* id = nullptr;
        if (vob_domain_get_info(vob, obj, nullptr, &id) == 0 && id) {
          text = id;
          stg_free(id);
        }
      }
      break;
    case 28:
      if (m == CMD_MT_NSHAREABLE_DO) {
        text = msg(1320);
      } else if (in(m, {6, 9, 22}) && vob) {
        int32_t shared = 0, has_data = 0;
        if (vob_do_get_info(vob, obj, &shared, &has_data, nullptr) == 0)
          text = msg(shared ? 1318 : 1319);
      }
      break;
    case 29:
      if (m == CMD_MT_DO && vob) {
        int32_t refs = 0;
        if (vob_do_get_ref(vob, obj, &refs) == 0) text = std::to_string(refs);
      }
      break;
    case 32:
    case 36:
    case 46:
      if (m == CMD_MT_USER && vob) {
        vob_user_info_t ui{};
        stg_area_t area = stg_create_area(0);
        if (vob_user_get_info(vob, obj, area, &ui) == 0) {
          if (number == 32 && ui.email) text = ui.email;
          if (number == 36 && ui.full_name) text = ui.full_name;
          uint32_t dom = 0;
          if (number == 46 && vob_domain_lookup_curr(vob, &dom) == 0)
            for (int i = 0; i < ui.identity_count; i++)
              if (ui.identities[i].domain == dom && ui.identities[i].login &&
                  *ui.identities[i].login) {
                text = ui.identities[i].login;
                break;
              }
        }
        stg_free_area(area);
      }
      break;
    case 33:
      if (m == CMD_MT_VOB && vob) {
        int fl = 0;
        if (vob_ob_get_feature_level(vob, &fl) == 0) text = std::to_string(fl);
      }
      break;
    case 37:
    case 58:
      if (in_range(m, 1, 3) || in_range(m, 5, 18) || m == 20 || m == 24 || in_range(m, 26, 44))
        text = owner_or_group(ctx, number == 37, mods);
      break;
    case 39:
      return hlinks(out, ctx, second, mods);
    case 45:
      if ((in_range(m, 1, 3) || in(m, {5, 6, 8}) || in_range(m, 11, 18) || m == 20 ||
           in_range(m, 27, 39) || in_range(m, 41, 44)) &&
          vob) {
        vob_lock_info_t li{};
        int st = vob_obj_get_lock(vob, obj, ctx->lock_sel, 1, &li);
        if (st == 0) {
          text = msg(li.obsolete ? 1315 : 1316);
          vob_ob_free_lock_info(vob, &li);
        } else if (st == 1002) {
          text = msg(1317);
        }
      }
      break;
    case 47:
      if ((in(m, {1, 2, 5, 7, 10, 11, 20, 24}) || in_range(m, 13, 18) || in_range(m, 27, 44)) &&
          vob) {
        uint32_t replica = 0;
        if (vob_obj_get_master(vob, obj, 0, &replica) == 0 && replica)
          text = replica_text(vob, replica, mods);
      }
      break;
    case 52:
      if (m == CMD_MT_VOB && vob) {
        int flag = 0;
        if (vob_obj_get_msdos_flag(vob, obj, &flag) == 0) text = msg(flag ? 1322 : 1323);
      }
      break;
    case 53:
      text = cmd_event_sprint_name(ctx, mods, precision >= 0 ? abs_precision : -1);
      break;
    case 56:
      text = cmd_event_sprint_kind(ctx, mods);
      break;
    case 60:
      if (in_range(m, 2, 3) || in_range(m, 5, 9) || m == 11 || m == 26) text = protection(ctx);
      break;
    case 68:
      if (in(m, {2, 5}) && vob) {
        uint32_t pool = 0;
        int kind = has(mods, 'D') ? 2 : has(mods, 'C') ? 3 : 1;
        char name[256];
        if (vob_elem_get_pool(vob, obj, kind, &pool) == 0 && pool &&
            vob_type_get_name(vob, pool, sizeof name, name) == 0)
          text = name;
      } else if (m == CMD_MT_DO && vob) {
        int32_t shared = 0, has_data = 0;
        uint32_t pool = 0;
        char name[256];
        if (vob_do_get_info(vob, obj, &shared, &has_data, &pool) == 0 && pool &&
            vob_type_get_name(vob, pool, sizeof name, name) == 0)
          text = name;
      }
      break;
    case 76:
      if (m == CMD_MT_REPLICA && vob) {
        int c = 0;
        if (vob_replica_is_connected(vob, obj, &c) == 0) text = msg(c ? 1505 : 1506);
      }
      break;
    case 77:
      if (m == CMD_MT_VOB && vob) {
        uint32_t wk = 0;
        char name[1024];
        if (vob_ob_get_wk_obj(vob, 21, &wk) == 0 && wk &&
            vob_obj_get_name(vob, wk, sizeof name, name) == 0)
          text = name;
      }
      break;
    case 78:
      if (m == CMD_MT_REPLICA && vob) {
        vob_replica_info_t ri{};
        if (vob_replica_get_info(vob, obj, &ri) == 0) text = ri.host;
      }
      break;
    case 79: {
      int replicated = 0;
      if (!vob || !in(m, {11, 14, 24}) || vob_ob_is_replicated(vob, &replicated) != 0 ||
          !replicated)
        break;
      int a = 0, b = 0;
      if (m == CMD_MT_BRANCH && vob_obj_reqmaster_is_denied_object(vob, obj, &a) == 0)
        text = msg(a ? 1388 : 1387);
      if (m == CMD_MT_BRANCH_TYPE && vob_obj_reqmaster_is_denied_object(vob, obj, &a) == 0 &&
          vob_obj_reqmaster_is_denied_instances(vob, obj, &b) == 0)
        text = msg(a ? 1519 : 1518) + "\n" + msg(b ? 1407 : 1406);
      if (m == CMD_MT_REPLICA && vob_obj_reqmaster_is_enabled_replica(vob, obj, &a) == 0)
        text = msg(a ? 1322 : 1323);
      break;
    }
    case 82:
      if (m == CMD_MT_SLINK) text = link_text(ctx, mods, size);
      break;
    case 85:
      return tasks(out, ctx);
    case 87:
      if (in(m, {2, 5, 28, 33, 41, 42}) || in_range(m, 35, 39)) {
        stg_area_t area = stg_create_area(1000);
        uint32_t* trs = nullptr;
        int count = 0;
        if (vob && cmd_utl_get_triggers(vob, obj, 0, area, &trs, &count) == 0 && count > 0) {
          bool plain = has(mods, 'N');
          text = plain ? "" : "(";
          for (int i = 0; i < count; i++) {
            char name[256];
            if (vob_type_get_name(vob, trs[i], sizeof name, name) != 0) continue;
            text += (i ? (plain ? " " : ", ") : "") + std::string(name);
          }
          if (!plain) text += ")";
        }
        stg_free_area(area);
      }
      break;
    case 88:
      if (m == CMD_MT_TRIGGER_TYPE && vob) text = trigger_kind(vob, obj);
      break;
    case 89:
      if (vob &&
          (in(m, {2, 5, 10, 11, 24, 28, 30}) || in_range(m, 35, 40) || cmd_mtype_is_version(m))) {
        uint32_t target = obj, type = 0;
        if (cmd_mtype_is_version(m)) vob_ver_get_elem(vob, obj, &target);
        char name[256];
        if (vob_obj_get_type(vob, target, &type) == 0 && type &&
            vob_obj_get_name(vob, type, sizeof name, name) == 0)
          text = name;
      }
      break;
    case 90:
      if (vob && (in_range(m, 13, 18) || in(m, {20, 27, 29, 43, 44}))) {
        int32_t o = 0;
        if (vob_type_get_occurs(vob, obj, &o) == 0) text = vob_utl_occurs_to_str(o);
      }
      break;
    case 91:
      if (vob && in(m, {15, 16, 20, 27, 29})) {
        int32_t k = 0;
        if (vob_type_get_master_kind(vob, obj, &k) == 0) text = vob_utl_master_kind_to_str(k);
      }
      break;
    case 92:
      if (vob && m == CMD_MT_TRIGGER_TYPE) {
        text = trigger_kind(vob, obj);
      } else if (vob && (in_range(m, 13, 16) || m == 20)) {
        int g = 0;
        if (vob_type_get_globalness(vob, obj, &g) == 0)
          text = msg(g == 0 ? 1235 : g == 1 ? 1237 : g == 2 ? 1236 : 1238);
      }
      break;
    case 93:
      if (vob && obj) {
        char buf[1024];
        if (vob_obj_get_uselector(vob, obj, sizeof buf, buf) == 0) text = buf;
      }
      break;
    case 96:
      if (vob && cmd_mtype_is_version(m)) {
        uint32_t pred = 0;
        char buf[1024];
        if (vob_ver_get_pred_ver(vob, obj, &pred) == 0 && pred &&
            vob_obj_get_name_ext(vob, pred, sizeof buf, buf) == 0)
          text = buf;
      }
      break;
    case 99:
      if (vob &&
          (in(m, {1, 2, 5, 7, 10, 11, 20, 24}) || in_range(m, 13, 18) || in_range(m, 27, 44))) {
        int r = 0;
        if (vob_ob_is_replicated(vob, &r) == 0) text = msg(r ? 1313 : 1314);
      }
      break;
    case 40:
      if (m == CMD_MT_POLICY && vob) return policy_lists(out, ctx, 40, mods);
      break;
    case 57:
      if (m == CMD_MT_ROLEMAP && vob) return policy_lists(out, ctx, 57, mods);
      break;
    case 67:
      if (m == CMD_MT_ROLEMAP && vob) {
        uint32_t policy = 0;
        char name[256];
        if (vob_rolemap_get_policy(vob, obj, &policy) == 0 &&
            vob_obj_get_name(vob, policy, sizeof name, name) == 0)
          text = has(mods, 'X') ? selector_of(vob, CMD_MT_POLICY, name) : name;
      }
      break;
    case 81:
      if (vob && (in(m, {1, 2, 5, 43, 44}) || cmd_mtype_is_version(m))) {
        uint32_t target = obj, rolemap = 0;
        if (cmd_mtype_is_version(m)) vob_ver_get_elem(vob, obj, &target);
        char name[256];
        if (vob_obj_get_rolemap(vob, target, &rolemap) == 0 &&
            vob_obj_get_name(vob, rolemap, sizeof name, name) == 0)
          text = has(mods, 'X') ? selector_of(vob, CMD_MT_ROLEMAP, name) : name;
      }
      break;
    default:
      break;
  }
  put(out, size, text);
  return 0;
}
