// cmd_event_fmt.cpp - the -fmt renderer: the conversion handler the format
// engine calls once per directive, the directive letters and the growable
// text buffer they fill.
//
// A directive never fails the render: a lookup that fails leaves its text
// empty.  Only a buffer that cannot grow ends the render (1001), so nothing
// is ever written past the end of what a buffer holds.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "cm/cr.h"
#include "cmd_event_int.h"
#include "cmd_utl_int.h"
#include "ks/date_fmt.h"
#include "ks/strfmt.h"
#include "ks/strutl.h"
#include "tbs/log.h"
#include "tbs/oid.h"
#include "tbs/vpath.h"

namespace {

constexpr const char* kLetters = "acdefhilmnoptu";

const char* or_unknown(const char* s) {
  return s && *s ? s : "???";
}

// Copies text into the directive's output (size bytes available).
void put_out(char** out, int size, const std::string& text) {
  if (!out || !*out || size < 1) return;
  size_t n = text.size();
  if (n > static_cast<size_t>(size) - 1) n = static_cast<size_t>(size) - 1;
  memcpy(*out, text.data(), n);
  (*out)[n] = '\0';
}

bool has(const char* mods, char c) {
  return mods && strchr(mods, c) != nullptr;
}

// Attribute list (letter a).
std::string sprint_attrs(const cmd_fmt_ctx_t* ctx, const char* bracket, const char* mods) {
  vob_mtype_t m = ctx->mtype;
  bool ok = (m >= 1 && m <= 3) || (m >= 5 && m <= 18) || m == 20 || m == 24 || (m >= 27 && m <= 44);
  if (!ok || !ctx->vob) return "";
  uint32_t atype = 0;
  if (bracket && *bracket &&
      vob_resolve_type(ctx->vob, CMD_MT_ATTR_TYPE, bracket, 0, 0, &atype) != 0)
    return "";
  stg_area_t area = stg_create_area(1000);
  if (!area) return "";
  cmd_attr_entry_t* attrs = nullptr;
  int count = 0;
  std::string text;
  if (cmd_utl_get_attrs(ctx->vob, ctx->dbid, atype, -1, area, &attrs, &count) == 0 && count > 0) {
    bool plain = has(mods, 'N');
    text = plain ? "" : "(";
    bool first = true;
    for (int i = 0; i < count; i++) {
      std::string piece = first ? "" : (plain ? " " : ", ");
      vob_attr_value_t v{};
      if (vob_obj_get_attr(ctx->vob, ctx->dbid, attrs[i].attr_type, &v) != 0) continue;
      char val[1024];
      int vst = vob_val_value_to_str(&v, sizeof val, val);
      vob_attr_value_free(&v);
      if (vst != 0) continue;
      if (!has(mods, 'S')) {
        char name[256];
        if (bracket && *bracket) {
          strutl_cpy_buf(name, sizeof name, bracket);
        } else if (vob_obj_get_name(ctx->vob, attrs[i].attr_type, sizeof name, name) != 0) {
          continue;
        }
        piece += std::string(name) + "=" + val;
      } else {
        piece += val;
      }
      text += piece;
      first = false;
    }
    if (first)
      text.clear();
    else if (!plain)
      text += ")";
  }
  stg_free_area(area);
  return text;
}

std::string sprint_date(const cmd_fmt_ctx_t* ctx, const char* mods) {
  if (!ctx->event) return "";
  return cmd__sprint_time(cmd__event_time(ctx->event), mods);
}

}  // namespace

std::string cmd__sprint_time(int64_t t, const char* mods) {
  if (t == 0) return cmd__msg_text(893);
  char buf[128];
  if (has(mods, 'A')) {
    int64_t now = static_cast<int64_t>(time(nullptr));
    int64_t days = now > t ? (now - t) / 86400 : 0;
    static const char* const bars[6] = {"#####", "#### ", "###  ", "##   ", "#    ", "     "};
    int idx = days < 7         ? 0
              : days < 30.4375 ? 1
              : days < 91.3125 ? 2
              : days < 182.625 ? 3
              : days < 365.25  ? 4
                               : 5;
    if (has(mods, 'M')) {
      snprintf(buf, sizeof buf, "%0.0f", static_cast<double>(days) / 30.4375);
      return buf;
    }
    if (has(mods, 'B')) return bars[idx];
    if (has(mods, 'O')) return bars[5 - idx];
    snprintf(buf, sizeof buf, "%0.0f", static_cast<double>(days));
    return buf;
  }
  if (has(mods, 'V')) return date_fmt_long_date_time(t, sizeof buf, buf) == 0 ? buf : "";
  if (has(mods, 'N')) return date_fmt_token_numeric(t, 1, sizeof buf, buf) == 0 ? buf : "";
  char* s = date_fmt_token_general(t, has(mods, 'S') ? 1 : 0,
                                   has(mods, 'I')   ? 2
                                   : has(mods, 'C') ? 1
                                                    : 0,
                                   0, 0, 0);
  std::string text = s ? s : "";
  free(s);
  return text;
}

namespace {

// Checkout facts (letter f).
std::string sprint_ckout(const cmd_fmt_ctx_t* ctx, const char* bracket, const char* mods) {
  if (!ctx->event || ctx->event->kind != VOB_EVKIND_CHECKOUT || !cmd_mtype_is_version(ctx->mtype) ||
      !ctx->vob)
    return "";
  vob_ckout_info_t ck{};
  std::string text;
  if (has(mods, 'T') || has(mods, 'R') || has(mods, 'M')) {
    if (vob_ver_get_ckout_info(ctx->vob, ctx->dbid, &ck) != 0) return "";
    if (has(mods, 'T')) {
      if (has(mods, 'U')) {
        char u[64];
        if (tbs_uuid_to_str(&ck.view_uuid, u, sizeof u) == 0) text = u;
      } else {
        char tag[256];
        text = cmd_utl_view_uuid_to_tag(&ck.view_uuid, sizeof tag, tag) == 0 ? std::string(tag)
                                                                             : cmd__msg_text(747);
      }
    } else if (has(mods, 'R')) {
      if (!ck.reserved) {
        text = cmd__msg_text(748);
      } else {
        int pending = 0, local = 0;
        if (vob_obj_has_pending_res_ckout(ctx->vob, ctx->dbid, &pending, &local) == 0 && pending)
          text = cmd__msg_text(local ? 1832 : 1833);
        else
          text = cmd__msg_text(749);
      }
    } else {
      // A checkout mastered by another replica than this one is nonmastered.
      uint32_t replica = 0, self = 0;
      vob_ob_get_wk_obj(ctx->vob, VOB_WKOBJ_THIS_REPLICA, &self);
      bool nonmastered = vob_ver_ckout_get_master(ctx->vob, ctx->dbid, &replica) == 0 &&
                         replica != 0 && replica != self;
      text = cmd__msg_text(nonmastered ? 1700 : 1699);
    }
  } else {
    uint32_t pred = 0;
    char name[1024];
    if (vob_ver_get_pred_ver(ctx->vob, ctx->dbid, &pred) == 0 && pred &&
        vob_obj_get_name_ext(ctx->vob, pred, sizeof name, name) == 0)
      text = name;
  }
  if (!text.empty() && bracket && *bracket) text = bracket + text;
  return text;
}

std::string sprint_indent(const cmd_fmt_ctx_t* ctx, const char* bracket) {
  std::string unit = "\t";
  if (bracket) {
    unit.clear();
    std::string b(bracket, strnlen(bracket, 255));
    for (size_t i = 0; i < b.size(); i++) {
      if (b[i] == '\\' && i + 1 < b.size() && (b[i + 1] == 't' || b[i + 1] == 'n')) {
        unit += b[i + 1] == 't' ? '\t' : '\n';
        i++;
      } else {
        unit += b[i];
      }
    }
  }
  std::string text;
  for (int i = 0; i < ctx->indent && text.size() < 65536; i++) text += unit;
  return text;
}

std::string sprint_user(const cmd_fmt_ctx_t* ctx, const char* mods) {
  if (!ctx->event) return "";
  const cmd_event_rec_t* e = ctx->event;
  if (has(mods, 'L')) {
    char buf[600];
    imsg_sprintf(buf, sizeof buf, cmd__cat(), 279, or_unknown(e->user), or_unknown(e->group));
    return buf;
  }
  if (has(mods, 'G')) return or_unknown(e->group);
  if (has(mods, 'F')) return e->fullname && *e->fullname ? e->fullname : or_unknown(e->user);
  return or_unknown(e->user);
}

// The letter's text; "grows" marks letters that append to *out themselves.
int convert(void* vctx, char** out, int size, int width, int precision, const char* bracket,
            const char* second, const char* mods, const char* letter) {
  auto* ctx = static_cast<cmd_fmt_ctx_t*>(vctx);
  (*out)[0] = '\0';
  bool have_width = width != STRFMT_NONE, have_prec = precision != STRFMT_NONE;
  int w = 0, prec = -1;
  bool prec_neg = false, width_neg = false;
  if (have_width) {
    width_neg = width < 0;
    w = width < 0 ? -width : width;
    if (w > size - 1) w = size - 1;
  }
  if (have_prec) {
    prec_neg = precision < 0;
    prec = precision < 0 ? -precision : precision;
  }
  std::string text;
  bool direct = false;  // the renderer wrote into *out itself
  switch (*letter) {
    case 'a':
      text = sprint_attrs(ctx, bracket, mods);
      break;
    case 'c':
      if (ctx->event && ctx->event->comment && *ctx->event->comment) {
        text = ctx->event->comment;
        if (has(mods, 'N')) {
          if (!text.empty() && text.back() == '\n') text.pop_back();
        } else if (text.back() != '\n' && text.size() + 1 < static_cast<size_t>(size)) {
          text += '\n';
        }
      }
      break;
    case 'd':
      text = sprint_date(ctx, mods);
      break;
    case 'e':
      if (ctx->event)
        text = vob_utl_event_to_str(ctx->vob, ctx->event->kind, ctx->event->op, ctx->mtype);
      break;
    case 'f':
      text = sprint_ckout(ctx, bracket, mods);
      break;
    case 'h':
      if (ctx->event) text = or_unknown(ctx->event->host);
      break;
    case 'i':
      text = sprint_indent(ctx, bracket);
      break;
    case 'l': {
      int limit = -1;
      if (has(mods, 'C')) {
        limit = 3;
        if (have_prec) {
          limit = prec;
          have_prec = false;
          prec = -1;
        }
      }
      bool plain = has(mods, 'N');
      if (cmd_event_sprint_labels(ctx->vob, ctx->dbid, ctx->mtype, limit, plain ? "" : "(",
                                  plain ? " " : ", ", plain ? "" : ")", size, out) != 0)
        ctx->failed = 1;
      direct = true;
      break;
    }
    case 'm':
      text = cmd_event_sprint_kind(ctx, mods);
      break;
    case 'n':
      text = cmd_event_sprint_name(ctx, mods, have_prec ? prec : -1);
      break;
    case 'o':
      if (ctx->event) text = vob_utl_op_to_str(ctx->event->op);
      break;
    case 'p':
      if (cmd_event_sprint_prop(out, size, bracket, ctx, second, mods, have_prec ? precision : -1,
                                prec) != 0)
        ctx->failed = 1;
      direct = true;
      break;
    case 'u':
      text = sprint_user(ctx, mods);
      break;
    default:  // t: no text of its own; the engine places its column stop
      break;
  }
  if (ctx->failed) return CMD_ST_FAIL;
  if (!direct) put_out(out, size, text);
  if (have_width || have_prec) {
    // A text grown past size keeps its length; the width step works within
    // the buffer's real capacity.
    size_t cap = strfmt_gbuf_capacity(*out);
    imsg_make_width(*out, have_width ? w : 0, have_prec ? prec : -1, prec_neg ? 1 : 0,
                    width_neg ? 0 : 1, cap);
  }
  return 0;
}

}  // namespace

int64_t cmd__event_time(const cmd_event_rec_t* e) {
  if (!e) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(e->time_hi)) << 32) |
                              static_cast<uint32_t>(e->time));
}

void cmd__common(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(kind, _tbs_tbs_msg_table_adr(), index, ap);
  va_end(ap);
}

std::string cmd__common_text(int index) {
  const char* t = imsg_get_text(_tbs_tbs_msg_table_adr(), index);
  return t ? t : "";
}

int cmd__gbuf_append(char** buf, const std::string& text) {
  return strfmt_gbuf_append(buf, text.data(), text.size()) == 0 ? 0 : CMD_ST_FAIL;
}

std::string cmd_event_sprint_kind(const cmd_fmt_ctx_t* ctx, const char* mods) {
  if (has(mods, 'K')) {
    if (!cmd_mtype_is_named_kind(ctx->mtype)) return "";
    vob_objsel_kind_t k = 0;
    if (!ctx->vob || vob_obj_get_selector_kind(ctx->vob, ctx->dbid, &k) != 0)
      k = vob_utl_mtype_to_objsel_kind(ctx->mtype);
    if (k == 0) return "";
    const char* s = vob_utl_objsel_kind_to_str(k);
    return s ? s : "";
  }
  if (ctx->kind_name) return ctx->kind_name;
  const char* s = vob_utl_mtype_to_str(ctx->mtype);
  return s ? s : "";
}

std::string cmd_event_sprint_name(const cmd_fmt_ctx_t* ctx, const char* mods, int precision) {
  vob_mtype_t m = ctx->mtype;
  bool path_kind = cmd_mtype_is_pathname_kind(m) || m == CMD_MT_SLINK;
  std::string name = ctx->name ? ctx->name : "";
  // Read only by the forms that show it.
  auto ext_of = [ctx]() -> std::string {
    const char* xn = cmd__fmt_ext_name(ctx);
    return xn ? xn : "";
  };
  std::string text;
  if (has(mods, 'E')) {
    text = name;
  } else if (has(mods, 'X')) {
    text = ext_of();
  } else if (has(mods, 'D') || has(mods, 'O')) {
    uint32_t dbid = ctx->dbid;
    tbs_oid_t oid{};
    bool have_oid = false;
    if (m == CMD_MT_NSHAREABLE_DO) {
      auto* rec = new cmd_catobj_t;
      if (cmd_resolve_catobj(ext_of().c_str(), 1, 0, 2, 0, rec) == 0) {
        dbid = rec->has_dbid ? rec->identity.db.dbid : 0;
        oid = rec->oid;
        have_oid = true;
      } else {
        dbid = 0;
      }
      delete rec;
    } else if (ctx->vob && vob_obj_get_oid(ctx->vob, ctx->dbid, &oid) == 0) {
      have_oid = true;
    }
    if (has(mods, 'D')) {
      text = std::to_string(static_cast<unsigned long>(dbid));
    } else if (ctx->vob && have_oid) {
      char buf[64];
      if (tbs_oid_to_str(&oid, buf, sizeof buf) == 0) text = buf;
    }
  } else if (has(mods, 'V') || has(mods, 'S')) {
    if (!cmd_mtype_is_pathname_kind(m)) return "";
    uint32_t obj = ctx->dbid;
    if (has(mods, 'P')) {
      if (!cmd_mtype_is_version(m)) return "";
      uint32_t pred = 0;
      if (!ctx->vob || vob_ver_get_pred_ver(ctx->vob, obj, &pred) != 0 || !pred) return "";
      obj = pred;
    }
    // The version extension; the configuration-record library names no
    // versions yet, so a version's own identifier stands in for it.
    char buf[1024];
    int st = ctx->vob
                 ? cr_utl_get_name_ext(ctx->vob, m, obj, name.c_str(), nullptr, sizeof buf, buf)
                 : CMD_ST_BAD_ARG;
    if (st != 0 && ctx->vob && cmd_mtype_is_version(m) &&
        vob_ver_get_idstr(ctx->vob, obj, sizeof buf, buf) == 0)
      st = 0;
    char xbuf[2048];
    // A version or branch named by its own extended name joins the
    // identifier to its element's part, not to the whole name.
    const std::string base = buf[0] && tbs_pname_contains_version_suffix(name.c_str()) && ctx->vob
                                 ? cmd__xpn_elem_part(name.c_str(), ctx->vob, ctx->dbid, m)
                                 : name;
    if (st != 0)
      text = cmd_event_id_unknown_str();
    else if (!buf[0])
      text = name;  // an element is named by its pathname
    else if (tbs_version_ext_pname(xbuf, sizeof xbuf, base.c_str(), buf) == 0)
      text = xbuf;
    else
      text = cmd_event_id_unknown_str();
  } else if (path_kind) {
    text = ctx->event && ctx->event->kind == VOB_EVKIND_CHECKOUT ? name : ext_of();
  } else {
    text = name;
  }
  if (has(mods, 'L')) {
    if (path_kind) {
      size_t slash = text.find_last_of('/');
      if (slash != std::string::npos && slash + 1 < text.size()) text = text.substr(slash + 1);
    } else {
      text = name;
    }
  } else if (has(mods, 'S') && precision >= 0) {
    char buf[4096];
    cmd_event_shorten_pname(text.c_str(), precision, sizeof buf, buf);
    text = buf;
  }
  return text;
}

int cmd_event_sprint_labels(vob_vob_h_t_struct* vob, uint32_t ver, vob_mtype_t mtype, int limit,
                            const char* prefix, const char* sep, const char* suffix, int size,
                            char** buf) {
  if (!cmd_mtype_is_version(mtype) || !vob) return 0;
  if (limit != -1 && limit < 0) limit = 0;
  (void)size;
  auto emit = [&](const std::string& piece) -> int {
    if (piece.empty()) return 0;
    if (!buf) {
      cmd__common(2, TBS_MSG_TEXT, piece.c_str());
      return 0;
    }
    return cmd__gbuf_append(buf, piece);
  };
  vob_cursor_h_t_struct* cursor = nullptr;
  int count = 0, st = 0;
  bool seen = false, ended = false;
  do {
    uint32_t types[10];
    int n = 0;
    int batch = limit == -1 ? 10 : (limit - count + 1 < 10 ? limit - count + 1 : 10);
    if (batch < 1) batch = 1;
    if (vob_ver_next_labels(vob, ver, &cursor, batch, types, &n) != 0) break;
    for (int i = 0; i < n && !ended; i++) {
      st = emit(seen ? sep : prefix);
      seen = true;
      if (st) break;
      count++;
      if (limit == -1 || count <= limit) {
        char name[256];
        if (vob_type_get_name(vob, types[i], sizeof name, name) != 0) {
          ended = true;
          seen = false;  // the list ends without its suffix
          break;
        }
        st = emit(name);
        if (st) break;
      } else {
        st = emit(cmd__common_text(TBS_MSG_ELLIPSIS));
        ended = true;
      }
    }
    if (st || ended || n == 0) break;
  } while (cursor);
  if (cursor) vob_ob_cursor_close(vob, &cursor);
  if (st) return st;
  if (seen) return emit(suffix);
  return 0;
}

void cmd_event_shorten_pname(const char* text, int limit, size_t size, char* out) {
  if (!out || size == 0) return;
  std::string t = text ? text : "";
  std::string result = t;
  if (limit >= 0 && t.size() > static_cast<size_t>(limit)) {
    for (size_t pos = t.find('/'); pos != std::string::npos; pos = t.find('/', pos + 1)) {
      std::string tail = t.substr(pos + 1);
      if (tail.size() > static_cast<size_t>(limit)) continue;
      if (tail.find('/') != std::string::npos) {
        result = tail.size() + 4 <= static_cast<size_t>(limit) ? ".../" + tail : tail;
      }
      break;
    }
  }
  strutl_cpy_buf(out, size, result.c_str());
}

void cmd_event_from_stored(const vob_event_t* stored, stg_area_t area, cmd_event_rec_t* event) {
  if (!stored || !event) return;
  memset(event, 0, sizeof *event);
  event->area = area;
  event->kind = stored->kind;
  event->op = stored->op;
  event->time = static_cast<int32_t>(static_cast<uint64_t>(stored->time) & 0xffffffffu);
  event->time_hi = static_cast<int32_t>(static_cast<uint64_t>(stored->time) >> 32);
  event->user = stored->login;
  event->group = stored->group;
  event->host = stored->host;
  event->comment = stored->comment;
  event->fullname = stored->fullname && *stored->fullname ? stored->fullname : nullptr;
}

const char* cmd__fmt_ext_name(const cmd_fmt_ctx_t* ctx) {
  if (ctx->ext_pending) {
    // The context is the renderer's own for this one call: filling it in
    // is what the pending buffer is for.
    auto* c = const_cast<cmd_fmt_ctx_t*>(ctx);
    char* buf = c->ext_pending;
    c->ext_pending = nullptr;
    if (!c->vob || vob_obj_get_selector(c->vob, c->dbid, CMD_FMT_EXT_NAME_SIZE, buf) != 0)
      cmd__put(cmd_event_name_unknown_str(), CMD_FMT_EXT_NAME_SIZE, buf);
    c->ext_name = buf;
  }
  return ctx->ext_name;
}

extern "C" {

int cmd_utl_format_event(vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t mtype,
                         const char* name, const char* ext_name, const char* context_pname,
                         int indent, int lock_sel, cmd_event_rec_t* event, const char* format,
                         int size, char** buffer) {
  return cmd_utl_format_event_kind(vob, dbid, mtype, nullptr, name, ext_name, context_pname, indent,
                                   lock_sel, event, format, size, buffer);
}

int cmd_utl_format_event_kind(vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t mtype,
                              const char* kind_name, const char* name, const char* ext_name,
                              const char* context_pname, int indent, int lock_sel,
                              cmd_event_rec_t* event, const char* format, int size, char** buffer) {
  if (!buffer || !*buffer || !format || size < 1) return CMD_ST_FAIL;
  if (mtype == 0 && vob && vob_obj_get_mtype(vob, dbid, &mtype) != 0) return CMD_ST_FAIL;
  char nbuf[1024], xbuf[CMD_FMT_EXT_NAME_SIZE];
  // A named object's selector is a read of its own: it waits for the first
  // directive that shows it.
  const bool ext_later = name && !ext_name && cmd_mtype_is_named_kind(mtype);
  if (!ext_later && (!name || !ext_name)) {
    cmd_event_get_names(vob, dbid, mtype, name, nullptr, sizeof nbuf, nbuf, sizeof xbuf, xbuf);
    name = nbuf;
    ext_name = xbuf;
  }
  cmd_fmt_ctx_t ctx{};
  if (ext_later) ctx.ext_pending = xbuf;
  ctx.vob = vob;
  ctx.dbid = dbid;
  ctx.mtype = mtype;
  ctx.kind_name = kind_name;
  ctx.name = name;
  ctx.ext_name = ext_name;
  ctx.context_pname = context_pname;
  ctx.indent = indent;
  ctx.lock_sel = lock_sel;
  ctx.event = event;
  int st = strfmt_gsprintf_fmt(buffer, size, kLetters, format, &ctx, &convert);
  return st == 0 && !ctx.failed ? 0 : CMD_ST_FAIL;
}

}  // extern "C"
