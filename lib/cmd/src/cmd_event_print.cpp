// cmd_event_print.cpp - one event of one object in the history, describe
// and -fmt forms, and the commands that change recorded events (chevent)
// and the process's default event identity (setevent).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cmd/cmd_admin_args.h"
#include "cmd_event_int.h"
#include "cmd_frame_int.h"
#include "cmd_trig_int.h"
#include "ks/clp.h"
#include "ks/date_fmt.h"
#include "ks/strfmt.h"
#include "tbs/log.h"

namespace {

// The -fmt form's buffer: it starts large enough that ordinary formats
// never grow it, and one buffer serves every event of the command.
constexpr size_t kFmtCapacity = 153599;
constexpr int kFmtSize = 153099;
char* g_fmt_buf = nullptr;

bool g_sep_read = false;
bool g_sep_set = false;
std::string g_sep;

bool host_known(const char* h) {
  return h && *h && strcmp(h, "UnknownHost") != 0;
}

const char* q(const char* s) {
  return s && *s ? s : "???";
}

// What the details of a checkout tell the long and describe forms.
struct view_facts {
  bool known = false;
  std::string host, path, tag;
};

void print_user(const cmd_event_rec_t* e, int flags) {
  const char* user = q(e->user);
  const char* group = q(e->group);
  bool use_host = !(flags & CMD_EVPRINT_NO_HOST) && host_known(e->host);
  char text[1024];
  if (!(flags & CMD_EVPRINT_NO_GROUP)) {
    if (use_host)
      imsg_sprintf(text, sizeof text, cmd__cat(), 277, user, group, e->host);
    else
      imsg_sprintf(text, sizeof text, cmd__cat(), 279, user, group);
  } else if (use_host) {
    imsg_sprintf(text, sizeof text, cmd__cat(), 278, user, e->host);
  } else {
    snprintf(text, sizeof text, "%s", user);
  }
  if (!(flags & CMD_EVPRINT_NO_FULLNAME) && e->fullname && *e->fullname &&
      strcmp(e->fullname, user) != 0)
    cmd__msg(244, e->fullname, text);
  else
    cmd__msg(1768, text);
}

void print_details(vob_vob_h_t_struct* vob, uint32_t obj, vob_mtype_t m, int lock_sel,
                   const cmd_event_rec_t* e, int flags, int label_limit, view_facts* facts) {
  if (!vob) return;
  if (m == CMD_MT_SLINK) {
    char text[1024];
    if (vob_slink_get_text(vob, obj, sizeof text, text) == 0) cmd__msg(254, text);
    return;
  }
  if ((m >= 1 && m <= 3) || m == 5 || m == 6 || m == 8 || (m >= 11 && m <= 18) || m == 20 ||
      (m >= 27 && m <= 39) || (m >= 41 && m <= 44)) {
    vob_lock_info_t li{};
    if (vob_obj_get_lock(vob, obj, lock_sel, 1, &li) == 0) {
      cmd__msg(li.obsolete ? 256 : 353);
      vob_ob_free_lock_info(vob, &li);
    }
  }
  if (!cmd_mtype_is_version(m)) return;
  vob_ckout_info_t ck{};
  if (e && e->kind == VOB_EVKIND_CHECKOUT && vob_ver_get_ckout_info(vob, obj, &ck) == 0) {
    char from[1024];
    bool ok = false;
    if (ck.pred) {
      ok = vob_ver_get_idstr(vob, ck.pred, sizeof from, from) == 0;
    } else {
      char bp[1024];
      int32_t num = 0;
      // A removed predecessor still has its number in the checkout.
      if (vob_branch_get_pname(vob, ck.branch, sizeof bp, bp) == 0 &&
          (ck.pred_num >= 0 ? (num = ck.pred_num, true)
                            : vob_ver_get_ver_num(vob, obj, &num) == 0)) {
        std::string id = std::string(bp) + '/' + std::to_string(static_cast<unsigned long>(num));
        ok = id.size() < sizeof from;
        if (ok) memcpy(from, id.c_str(), id.size() + 1);
      }
    }
    cmd__msg(251, ok ? from : cmd_event_id_unknown_str());
    if (!ck.reserved) {
      cmd__msg(252);
    } else {
      int pending = 0, local = 0;
      int st = vob_obj_has_pending_res_ckout(vob, obj, &pending, &local);
      if (st != 0) cmd__msg(1830);
      if (st == 0 && pending)
        cmd__msg(local ? 1829 : 1844);
      else
        cmd__msg(253);
    }
    if (facts) {
      facts->known = ck.view_host[0] && ck.view_storage[0];
      facts->host = ck.view_host;
      facts->path = ck.view_storage;
      char tag[256];
      facts->tag = cmd_utl_view_uuid_to_tag(&ck.view_uuid, sizeof tag, tag) == 0
                       ? std::string(tag)
                       : cmd__msg_text(747);
    }
  }
  if (!(flags & CMD_EVPRINT_NO_LABELS))
    cmd_event_sprint_labels(vob, obj, m, label_limit, " (", ", ", ")", 0, nullptr);
}

void print_by_view(const cmd_event_rec_t* e, int flags, const view_facts& f) {
  if (!e || e->kind != VOB_EVKIND_CHECKOUT || (flags & CMD_EVPRINT_NO_BYVIEW) || !f.known) return;
  cmd__msg(750, "  ", f.tag.c_str(), f.host.c_str(), f.path.c_str());
  cmd__common(2, TBS_MSG_NEWLINE);
}

void print_comment(const cmd_event_rec_t* e) {
  if (!e || !e->comment || !*e->comment) return;
  std::string c = e->comment;
  if (c.find('\n') == std::string::npos) {
    cmd__msg(245, "  ", c.c_str());
    return;
  }
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t nl = c.find('\n', start);
    if (nl == std::string::npos) {
      cmd__msg(248, "  ", c.substr(start).c_str());
      break;
    }
    std::string piece = c.substr(start, nl - start);
    if (first)
      cmd__msg(246, "  ", piece.c_str());
    else
      cmd__msg(247, "  ", piece.c_str());
    first = false;
    start = nl + 1;
    if (start == c.size()) {
      // A comment ending in a newline closes with a line of its own.
      cmd__msg(248, "  ", "");
      break;
    }
  }
}

std::string date_token(int64_t t, bool shortform) {
  char buf[64];
  int st = shortform ? date_fmt_token_short_date_time(t, sizeof buf, buf)
                     : date_fmt_token_date_time(t, sizeof buf, buf);
  return st == 0 ? buf : "";
}

int print_fmt(vob_vob_h_t_struct* vob, uint32_t obj, vob_mtype_t m, const char* kind, const char* n,
              const char* d, const char* ctx_pname, int indent, int lock_sel, cmd_event_rec_t* e,
              const char* format) {
  if (!g_fmt_buf) g_fmt_buf = strfmt_gbuf_alloc(kFmtCapacity);
  if (!g_fmt_buf) return CMD_ST_FAIL;
  int st = cmd_utl_format_event_kind(vob, obj, m, kind, n, d, ctx_pname, indent, lock_sel, e,
                                     format ? format : "", kFmtSize, &g_fmt_buf);
  if (st != 0) {
    g_fmt_buf[0] = '\0';
    return st;
  }
  size_t len = strlen(g_fmt_buf);
  if (len + 1 <= kFmtCapacity) {
    cmd__common(2, TBS_MSG_TEXT, g_fmt_buf);
  } else {
    const char* p = g_fmt_buf;
    while (const char* nl = strchr(p, '\n')) {
      std::string line(p, static_cast<size_t>(nl - p));
      cmd__common(2, TBS_MSG_TEXT_LINE, line.c_str());
      p = nl + 1;
    }
    if (*p) cmd__common(2, TBS_MSG_TEXT, p);
  }
  // A buffer a long list grew is not kept for the next event.
  if (strfmt_gbuf_capacity(g_fmt_buf) > 4 * kFmtCapacity) {
    strfmt_gbuf_free(g_fmt_buf);
    g_fmt_buf = nullptr;
  } else {
    g_fmt_buf[0] = '\0';
  }
  return 0;
}

}  // namespace

extern "C" {

int cmd_utl_print_event(vob_vob_h_t_struct* vob, uint32_t obj, vob_mtype_t m, int lock_sel,
                        const char* name, int name_final, const char* ctx_pname, int indent,
                        cmd_event_rec_t* e, int form, const char* format, int flags,
                        const void* view) {
  if (!g_sep_read) {
    g_sep_read = true;
    if (const char* s = getenv("TOLVANE_EVNT_SEP")) {
      g_sep_set = true;
      g_sep = s;
    }
  } else if (g_sep_set) {
    cmd__common(2, TBS_MSG_TEXT_LINE, g_sep.c_str());
  }
  if (m == 0 && vob && vob_obj_get_mtype(vob, obj, &m) != 0) return CMD_ST_FAIL;
  const char* kind = nullptr;
  if (vob) {
    int st = cmd_event_get_kind_str(vob, obj, m, &kind);
    if (st != 0) return st;
  } else {
    kind = vob_utl_mtype_to_str(m);
  }
  if (!kind) kind = "";
  char nbuf[1024], dbuf[1024];
  std::string N, D;
  bool fmt_ext_later = false;
  bool path_kind = cmd_mtype_is_pathname_kind(m) || m == CMD_MT_SLINK;
  if (!path_kind) {
    // The selector costs a read of its own: only the forms that show it ask,
    // and a format of a named object reads it at its first directive that
    // shows it.
    fmt_ext_later = form == CMD_FORMAT_FMT && name && cmd_mtype_is_named_kind(m);
    const bool selector =
        !fmt_ext_later && (form == CMD_FORMAT_FMT || (flags & CMD_EVPRINT_SELECTOR));
    cmd_event_get_names(vob, obj, m, name, view, sizeof nbuf, nbuf, selector ? sizeof dbuf : 0,
                        selector ? dbuf : nullptr);
    N = nbuf;
    D = selector ? dbuf : nbuf;
  } else if (name_final ||
             (e && e->kind == VOB_EVKIND_CHECKOUT && form != 3 && form != CMD_FORMAT_FMT &&
              (form != CMD_FORMAT_SHORT || (flags & CMD_EVPRINT_DETAILS)))) {
    N = D = name ? name : cmd_event_name_unknown_str();
  } else {
    cmd_event_get_names(vob, obj, m, name, view, sizeof nbuf, nbuf, sizeof dbuf, dbuf);
    N = nbuf;
    D = dbuf;
  }
  cmd_event_rec_t none{};
  cmd_event_rec_t* ev = e ? e : &none;
  int64_t t = cmd__event_time(ev);
  switch (form) {
    case CMD_FORMAT_FMT:
      return print_fmt(vob, obj, m, kind, N.c_str(), fmt_ext_later ? nullptr : D.c_str(), ctx_pname,
                       indent, lock_sel, e, format);
    case CMD_FORMAT_SHORT:
      if (!(flags & CMD_EVPRINT_DETAILS)) {
        cmd__common(2, TBS_MSG_TEXT_LINE, D.c_str());
        return 0;
      }
      cmd__common(2, TBS_MSG_TEXT, D.c_str());
      print_details(vob, obj, m, lock_sel, ev, flags, 5, nullptr);
      cmd__common(2, TBS_MSG_NEWLINE);
      return 0;
    case CMD_FORMAT_LONG: {
      cmd__msg(240, date_token(t, false).c_str());
      cmd__common(2, TBS_MSG_LIST_OPEN);
      print_user(ev, flags);
      cmd__common(2, TBS_MSG_NEWLINE);
      cmd__common(2, TBS_MSG_TEXT, "  ");
      if (!(flags & (CMD_EVPRINT_NO_EVKIND | CMD_EVPRINT_NO_KIND))) {
        char what[256];
        if (vob_utl_event_to_str_obj(vob, ev->kind, ev->op, obj, m, sizeof what, what) == 0)
          cmd__common(2, TBS_MSG_TEXT, what);
        cmd__msg(236, D.c_str());
      } else {
        bool any = false;
        if (!(flags & CMD_EVPRINT_NO_EVKIND)) {
          cmd__common(2, TBS_MSG_TEXT, vob_utl_evkind_to_str(ev->kind));
          any = true;
        }
        if (!(flags & CMD_EVPRINT_NO_KIND)) {
          if (any)
            cmd__msg(241, kind);
          else
            cmd__common(2, TBS_MSG_TEXT, kind);
          any = true;
        }
        if (any)
          cmd__msg(236, D.c_str());
        else
          cmd__msg(235, D.c_str());
      }
      view_facts f;
      print_details(vob, obj, m, lock_sel, ev, flags, -1, &f);
      cmd__common(2, TBS_MSG_NEWLINE);
      print_by_view(ev, flags, f);
      break;
    }
    case 3: {
      if (flags & CMD_EVPRINT_NO_KIND) {
        cmd__msg(235, D.c_str());
      } else {
        cmd__common(2, TBS_MSG_TEXT, kind);
        cmd__msg(236, D.c_str());
      }
      view_facts f;
      print_details(vob, obj, m, lock_sel, ev, flags, -1, &f);
      cmd__common(2, TBS_MSG_NEWLINE);
      if (!(flags & CMD_EVPRINT_NO_EVKIND)) {
        if (ev->kind == VOB_EVKIND_CREATE) {
          cmd__msg(249, "  ");
        } else if (ev->kind == VOB_EVKIND_CHECKOUT) {
          cmd__msg(250, "  ");
        } else {
          cmd__common(2, TBS_MSG_TEXT, "  ");
          cmd__common(2, TBS_MSG_TEXT, vob_utl_evkind_to_str(ev->kind));
          cmd__msg(241, kind);
        }
        cmd__msg(241, date_token(t, false).c_str());
        if (ev->kind == VOB_EVKIND_CREATE || ev->kind == VOB_EVKIND_CHECKOUT) cmd__msg(243);
        print_user(ev, flags);
        cmd__common(2, TBS_MSG_NEWLINE);
      }
      print_by_view(ev, flags, f);
      break;
    }
    default: {
      cmd__msg(239, date_token(t, true).c_str());
      if (m != CMD_MT_DO && m != CMD_MT_NSHAREABLE_DO) cmd__msg(242, q(ev->user));
      if (!(flags & (CMD_EVPRINT_NO_EVKIND | CMD_EVPRINT_NO_KIND))) {
        char what[256];
        if (vob_utl_event_to_str_obj(vob, ev->kind, ev->op, obj, m, sizeof what, what) == 0)
          cmd__common(2, TBS_MSG_TEXT, what);
      } else {
        if (!(flags & CMD_EVPRINT_NO_EVKIND)) cmd__msg(241, vob_utl_evkind_to_str(ev->kind));
        if (!(flags & CMD_EVPRINT_NO_KIND)) cmd__msg(241, kind);
      }
      cmd__msg(236, D.c_str());
      print_details(vob, obj, m, lock_sel, ev, flags, 5, nullptr);
      if ((m == CMD_MT_DO || m == CMD_MT_NSHAREABLE_DO) && !(flags & CMD_EVPRINT_NO_HOST) &&
          host_known(ev->host))
        cmd__msg(280, ev->host);
      cmd__common(2, TBS_MSG_NEWLINE);
      break;
    }
  }
  if (!(flags & CMD_EVPRINT_NO_COMMENT) && form != CMD_FORMAT_SHORT) print_comment(ev);
  return 0;
}

}  // extern "C"

namespace {

// The comment chevent applies; 0 with *comment set (null: none), or 1001.
int chevent_comment(const cmd_chevent_args_t* a, int* mode, std::string* comment) {
  *mode = a->comment.mode;
  if (*mode == CMD_COMMENT_DEFAULT)
    *mode = cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_chevent));
  if (*mode == CMD_COMMENT_FILE) {
    std::ifstream in(a->comment.file ? a->comment.file : "", std::ios::binary);
    if (!in) {
      cmd__common(IMSG_ERROR, TBS_MSG_READ, a->comment.file ? a->comment.file : "",
                  strerror(errno));
      return CMD_ST_FAIL;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    *comment = ss.str();
  } else if (*mode == CMD_COMMENT_TEXT) {
    *comment = a->comment.text ? a->comment.text : "";
  }
  return 0;
}

int chevent_run(cmd_chevent_args_t* a) {
  if (a->objects.count == 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_MISSING_OPERAND);
    return CMD_ST_FAIL;
  }
  if ((a->event && a->pname) || (a->invob && !a->event)) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_BAD_COMBINATION);
    return CMD_ST_FAIL;
  }
  int cmode = 0;
  std::string comment;
  if (int st = chevent_comment(a, &cmode, &comment)) return st;
  int change = a->mode == 0 ? CMD_CHEVENT_APPEND : a->mode;
  vob_vob_h_t_struct* evob = nullptr;
  if (a->event) {
    uint32_t d = 0, el = 0;
    vob_mtype_t k = 0;
    int st = cmd_resolve_general(a->invob ? a->invob : ".", 4, 0, 0, &evob, &d, &el, &k, 0, nullptr,
                                 0, nullptr);
    if (st != 0) return st;
  }
  bool failed = false, asked = false;
  for (int i = 0; i < a->objects.count; i++) {
    const char* op = a->objects.vec[i];
    vob_vob_h_t_struct* vob = evob;
    uint32_t event = 0, dbid = 0, elem = 0;
    vob_mtype_t m = 0;
    char name[1024];
    snprintf(name, sizeof name, "%s", op);
    if (a->event) {
      if (vob_resolve_event(vob, op, &event) != 0) {
        cmd__msgk(IMSG_ERROR, 499, op);
        failed = true;
        continue;
      }
    } else {
      char tag[256];
      int st = cmd_resolve_general(op, a->pname ? 1 : 0, 0, 0, &vob, &dbid, &elem, &m, sizeof name,
                                   name, sizeof tag, tag);
      if (st != 0) {
        failed = true;
        continue;
      }
      // Named objects are reported by their plain name.
      if (!cmd_mtype_is_pathname_kind(m) && m != CMD_MT_SLINK) {
        char plain[1024];
        if (vob_obj_get_name(vob, dbid, sizeof plain, plain) == 0 && plain[0])
          snprintf(name, sizeof name, "%s", plain);
      }
      if (!name[0]) snprintf(name, sizeof name, "%s", op);
      int co = 0;
      if (cmd_mtype_is_version(m)) vob_ver_is_checked_out(vob, dbid, &co);
      st = vob_obj_find_eventh(vob, dbid, co ? VOB_EVKIND_CHECKOUT : VOB_EVKIND_CREATE, &event);
      if (st != 0) {
        if (st == 1002) cmd__msgk(IMSG_ERROR, 499, name);
        failed = true;
        continue;
      }
    }
    if ((cmode == CMD_COMMENT_QUERY && !asked) || cmode == CMD_COMMENT_QEACH) {
      std::string prompt = cmode == CMD_COMMENT_QUERY ? cmd__common_text(TBS_MSG_COMMENT_ONCE) : "";
      if (cmode == CMD_COMMENT_QEACH) {
        char p[1200];
        imsg_sprintf(p, sizeof p, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH, name);
        prompt = p;
      }
      std::string dflt;
      if (cmode == CMD_COMMENT_QEACH && change == CMD_CHEVENT_REPLACE) {
        stg_area_t area = stg_create_area(0);
        vob_event_t cur{};
        int st = vob_event_get_info(vob, event, area, &cur);
        if (st == 0 && cur.comment) dflt = cur.comment;
        stg_free_area(area);
        if (st != 0) return st;
      }
      char* answer = nullptr;
      if (cmd_utl_prompt_text(prompt.c_str(), dflt.empty() ? nullptr : dflt.c_str(), 0, a->area,
                              &answer) != 0) {
        failed = true;
        break;
      }
      comment = answer ? answer : "";
      asked = true;
    }
    const char* kind = nullptr;
    if (!a->event && cmd_event_get_kind_str(vob, dbid, m, &kind) != 0) {
      failed = true;
      continue;
    }
    std::string text = comment;
    int vmode = change == CMD_CHEVENT_REPLACE ? 3 : 1;
    if (change == CMD_CHEVENT_INSERT) {
      // Insert: the new text before the recorded one.
      stg_area_t area = stg_create_area(0);
      vob_event_t cur{};
      int st = vob_event_get_info(vob, event, area, &cur);
      if (st == 0) text = comment + (cur.comment ? cur.comment : "");
      stg_free_area(area);
      if (st != 0) {
        failed = true;
        continue;
      }
      vmode = 3;
    }
    // The chevent triggers of the object (none for an event named by id).
    cmd__op_triggers trig(vob, dbid, VOB_TRIG_OP_CHEVENT, name);
    int st = trig.allowed() ? vob_event_change_comment(vob, event, text.c_str(), nullptr, vmode)
                            : CMD_ST_FAIL;
    if (st == 0) trig.after();
    if (st != 0) {
      if (a->event)
        cmd__msgk(IMSG_ERROR, 534, op);
      else
        cmd__msgk(IMSG_ERROR, 498, kind ? kind : "", name);
      failed = true;
      continue;
    }
    if (a->event)
      cmd__msgk(IMSG_OUTPUT, 533, op);
    else
      cmd__msgk(IMSG_OUTPUT, 497, kind ? kind : "", name);
  }
  return failed ? CMD_ST_FAIL : 0;
}

int setevent_run(cmd_setevent_args_t* a) {
  if (a->unset) return vob_event_info_clear_default();
  int64_t t = 0;
  // An event records its time in 31 bits: a time outside them is refused
  // as a bad time, not stored wrapped.
  if (!a->time || date_str_to_time(a->time, &t) != 0 || t < 1 || t > INT32_MAX) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_BAD_DATE,
                      a->time ? a->time : "");
    date_usage_date_time(IMSG_OUTPUT);
    return CMD_ST_FAIL;
  }
  uint64_t u = static_cast<uint64_t>(t);
  return vob_event_info_set_default(a->user, a->group, a->name, a->host,
                                    static_cast<int32_t>(u & 0xffffffffu),
                                    static_cast<int32_t>(u >> 32));
}

}  // namespace

extern "C" {

int cmd_chevent(cmd_chevent_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_chevent", "lib/cmd/cmd_event");
  return cmd__frame("cmd_chevent", cmd__frame_end::end_reads, [&] {
    int st = chevent_run(args);
    // The repositories the command changed are closed cleanly when the
    // process ends, whoever ran it; registered after the library's own
    // state exists, so it runs before that goes.
    static bool close_at_exit = atexit(&vob_ob_close_all) == 0;
    (void)close_at_exit;
    return st;
  });
}

int cmd_setevent(cmd_setevent_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_setevent", "lib/cmd/cmd_event");
  return cmd__frame("cmd_setevent", cmd__frame_end::keep, [&] { return setevent_run(args); });
}

}  // extern "C"
