// cmd_label.cpp - mklabel and rmlabel, and the directory walk the metadata
// commands share.
//
// Versions are queued and handed to the repository library 64 at a time,
// one repository per batch: a recursive run over a large tree costs one
// transaction per 64 versions instead of one per version.  Every operand
// flushes the batch first, so a plain operand is one call of its own.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "cm/cr.h"
#include "cmd/cmd_meta_args.h"
#include "cmd_comment_int.h"
#include "cmd_create_int.h"
#include "cmd_frame_int.h"
#include "cmd_meta_int.h"
#include "cmd_type_int.h"
#include "cmd_utl_int.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "vob/vob_ver.h"

// ---- shared by the metadata commands ----

int cmd__meta_missing() {
  imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_MISSING_OPERAND);
  return CMD_ST_FAIL;
}

bool cmd__meta_name_ok(const char* what, const char* name) {
  // A selector may carry "@repository": only the name before it counts.
  const char* at = strchr(name, '@');
  size_t len = at ? static_cast<size_t>(at - name) : strlen(name);
  if (len < cmd__meta_name_max) return true;
  imsg_print(IMSG_ERROR, nullptr, -1, "The %s name is longer than %d bytes: \"%.40s...\".\n", what,
             static_cast<int>(cmd__meta_name_max - 1), name);
  return false;
}

int cmd__meta_cant_operate(vob_mtype_t kind, const char* operand) {
  imsg_print(IMSG_ERROR, cmd__cat(), CMD_META_MSG_CANT_OPERATE, vob_utl_mtype_to_str(kind),
             operand);
  return CMD_ST_FAIL;
}

std::string cmd__meta_ver_id(vob_vob_h_t_struct* vob, uint32_t ver) {
  char id[1024];
  if (!vob || !ver || vob_ver_get_idstr(vob, ver, sizeof id, id) != 0) return "?";
  return id;
}

std::string cmd__meta_ext_pname(vob_vob_h_t_struct* vob, uint32_t ver, const char* pname,
                                std::string* id) {
  char vid[1024], out[2048];
  if (id) id->clear();
  if (vob_ver_get_idstr(vob, ver, sizeof vid, vid) != 0) return pname;
  if (id) *id = vid;
  if (tbs_version_ext_pname(out, sizeof out, pname, vid) != 0) return pname;
  return out;
}

bool cmd__meta_walk(
    vob_vob_h_t_struct* vob, uint32_t dirver, const std::string& pname, const char* tag,
    const char* version, const std::function<bool(const cmd__meta_entry&)>& visit,
    const std::function<uint32_t(const std::string&, vob_vob_h_t_struct**, std::string*)>& slink) {
  struct item {
    uint32_t dbid;
    vob_mtype_t kind;
    std::string name;
  };
  std::vector<item> items;
  {
    stg_area_t area = stg_create_area(8192);
    if (!area) return false;
    cmd_nsdir_entry_t* e = nullptr;
    vob_mtype_t* k = nullptr;
    int n = 0;
    int st = cmd_utl_read_nsdir(vob, dirver, pname.c_str(), 1, area, &e, &k, &n);
    if (st == 0)
      for (int i = 0; i < n; i++) items.push_back({e[i].dbid, k[i], e[i].name ? e[i].name : ""});
    stg_free_area(area);
    if (st != 0) return false;
  }
  struct sub {
    vob_vob_h_t_struct* vob;
    uint32_t ver;
    std::string pname;
  };
  std::vector<sub> subs;
  bool ok = true;
  for (const item& it : items) {
    std::string full = pname + "/" + it.name;
    if (it.kind == CMD_MT_SLINK) {
      if (!slink) continue;
      vob_vob_h_t_struct* tv = nullptr;
      std::string target;
      if (uint32_t d = slink(full, &tv, &target)) subs.push_back({tv, d, target});
      continue;
    }
    if (it.kind != CMD_MT_NSDIR_ELEM && it.kind != CMD_MT_FILE_ELEM) continue;
    uint32_t ver = 0;
    int st;
    if (version && *version) {
      st = vob_resolve_ver_idstr(vob, it.dbid, version, &ver);
      if (st == CMD_ST_NOT_FOUND)
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_META_MSG_ELEM_VERSION, full.c_str(), version);
    } else {
      st = vob_elem_get_view_version(vob, it.dbid, tag, 0, &ver);
    }
    if (st != 0) ver = 0;
    if (!visit(cmd__meta_entry{vob, it.dbid, it.kind, ver, full})) ok = false;
    if (it.kind == CMD_MT_NSDIR_ELEM && ver) subs.push_back({vob, ver, full});
  }
  for (const sub& s : subs)
    if (!cmd__meta_walk(s.vob, s.ver, s.pname, tag, version, visit, slink)) ok = false;
  return ok;
}

namespace {

constexpr size_t kPath = 1024, kTag = 256;
constexpr int kBatch = 64;
constexpr int kUnlockWaitMs = 30000;
constexpr int kFailed = CMD_ST_FAIL;

// What one mklabel or rmlabel run keeps: the batch, the label type of the
// batch's repository, the counters and the links already followed.
struct label_run {
  bool mk;
  const char* lbsel;
  const char* version;  // null or empty: the view's version
  bool replace, silent, recurse, follow;
  cmd__comment cmt;

  label_run(bool m, const char* lb, const char* ver, bool rep, bool sil, bool rec, bool fol)
      : mk(m), lbsel(lb), version(ver), replace(rep), silent(sil), recurse(rec), follow(fol) {}

  // the batch
  vob_vob_h_t_struct* vob = nullptr;
  std::string tag;
  std::string comment;
  bool has_comment = false;
  std::vector<uint32_t> vers;
  std::vector<std::string> pnames;
  // Each version's id as read for its operand (empty: read it again); a
  // label written or removed leaves a checked-in version's id as it was.
  std::vector<std::string> ids;
  bool error = false;

  // the label type in the last repository seen
  vob_vob_h_t_struct* cvob = nullptr;
  uint32_t lbtype = 0;
  std::string lbname;
  bool cfail = false;

  int attempted = 0, applied = 0, removed = 0, moved = 0, already = 0, failed = 0;
  std::set<std::string> visited;

  vob_event_info_t event() {
    vob_event_info_t ev = cmd__ln_event(vob, has_comment ? comment.c_str() : nullptr);
    return ev;
  }

  void set_comment(const char* text) {
    has_comment = text != nullptr;
    comment = text ? text : "";
  }

  // Resolves the label type in the batch's repository; mklabel makes the
  // local copy of a global label type and refuses the reserved ones.
  void resolve_type(vob_vob_h_t_struct* v) {
    cvob = v;
    cfail = false;
    lbtype = 0;
    lbname = lbsel;
    vob_vob_h_t_struct* tv = nullptr;
    // mklabel looks for a global type when there is none: quiet first.
    int st = vob_resolve_general(lbsel, VOB_OBJSEL_LBTYPE, v, mk ? 5 : 0, &tv, &lbtype, 0, 0);
    if (st == CMD_ST_NOT_FOUND && mk) {
      vob_vob_h_t_struct* list[1] = {v};
      vob_utl_wait4_unlock_voblist(list, 1, kUnlockWaitMs);
      char name[kPath], repo[kPath];
      vob_mtype_t okind = 0;
      vob_vob_h_t_struct* gvob = nullptr;
      uint32_t gtype = 0;
      int found = 0;
      st = cmd_utl_find_global_alternate_type(lbsel, VOB_OBJSEL_LBTYPE, sizeof name, name, &okind,
                                              sizeof repo, repo, &gvob, &gtype, &found);
      if (st == 0 && found) {
        vob_event_info_t ev = cmd__ln_event(v, nullptr);
        st = vob_type_make_local_copy(v, gvob, gtype, &ev, &lbtype);
      } else if (st == 0) {
        // A global label type of the repository's administrative hierarchy.
        vob_event_info_t ev = cmd__ln_event(v, nullptr);
        st = cmd__local_type(v, 20, name, &ev, &lbtype, false);
      }
    }
    if (st != 0) {
      cfail = true;
      return;
    }
    char name[kPath];
    if (vob_obj_get_name(v, lbtype, sizeof name, name) == 0) lbname = name;
    if (!mk) return;
    const int reserved[] = {VOB_WKOBJ_LBTYPE_LATEST, VOB_WKOBJ_LBTYPE_CHECKEDOUT, 75};
    for (int wk : reserved) {
      uint32_t obj = 0;
      int s = vob_ob_get_wk_obj(v, wk, &obj);
      if (s == CMD_ST_NOT_FOUND && wk == 75) continue;
      if (s == 0 && !obj && wk != 75) s = CMD_ST_NOT_FOUND;
      if (s != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_LB_MSG_WK_VERIFY, wk, tbs_strerror(s));
        cfail = true;
        return;
      }
      if (obj && obj == lbtype) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_LB_MSG_RESERVED, lbname.c_str());
        cfail = true;
        return;
      }
    }
  }

  void flush() {
    if (vers.empty()) return;
    vob_vob_h_t_struct* list[1] = {vob};
    vob_utl_wait4_unlock_voblist(list, 1, kUnlockWaitMs);
    int n = static_cast<int>(vers.size());
    std::vector<int> st(n, kFailed);
    std::vector<uint32_t> prev(n, 0);
    vob_event_info_t ev = event();
    const char* t = tag.empty() ? nullptr : tag.c_str();
    // Versions a pre-operation trigger refuses stay out of the batch.
    const int op = mk ? VOB_TRIG_OP_MKLABEL : VOB_TRIG_OP_RMLABEL;
    int watched = 0;
    if (vob_trig_watched(vob, op, &watched) != 0) watched = 1;
    vob_trig_args_t targs{};
    targs.lbtype = lbtype;
    std::vector<uint32_t> go;
    std::vector<int> at;
    for (int i = 0; i < n; i++) {
      if (watched && vob_trig_fire_obj(vob, vers[i], op, 1, pnames[i].c_str(), &targs) != 0)
        continue;
      go.push_back(vers[i]);
      at.push_back(i);
    }
    int m = static_cast<int>(go.size());
    std::vector<int> gst(m, kFailed);
    std::vector<uint32_t> gprev(m, 0);
    if (m > 0 && mk)
      vob_vers_add_label(vob, go.data(), m, lbtype, replace ? 1 : 0, t, &ev, gprev.data(),
                         gst.data());
    else if (m > 0)
      vob_vers_drop_label(vob, go.data(), m, lbtype, t, &ev, gst.data());
    for (int j = 0; j < m; j++) {
      st[at[j]] = gst[j];
      prev[at[j]] = gprev[j];
      if (watched && gst[j] == 0)
        vob_trig_fire_obj(vob, go[j], op, 0, pnames[at[j]].c_str(), &targs);
    }
    for (int i = 0; i < n; i++) {
      attempted++;
      const char* pn = pnames[i].c_str();
      if (st[i] == 0) {
        int index;
        if (!mk) {
          removed++;
          index = CMD_LB_MSG_REMOVED;
        } else if (!prev[i]) {
          applied++;
          index = CMD_LB_MSG_CREATED;
        } else if (prev[i] == vers[i]) {
          already++;
          index = CMD_LB_MSG_ALREADY;
        } else {
          moved++;
          index = CMD_LB_MSG_MOVED;
        }
        if (silent) continue;
        std::string id = known_id(i, watched) ? ids[i] : cmd__meta_ver_id(vob, vers[i]);
        if (index == CMD_LB_MSG_MOVED)
          imsg_print(IMSG_OUTPUT, cmd__cat(), index, lbname.c_str(), pn,
                     cmd__meta_ver_id(vob, prev[i]).c_str(), id.c_str());
        else
          imsg_print(IMSG_OUTPUT, cmd__cat(), index, lbname.c_str(), pn, id.c_str());
      } else if (!mk && st[i] == CMD_ST_NOT_FOUND) {
        attempted--;  // the version never carried the label
      } else {
        error = true;
        failed++;
        if (!silent)
          imsg_print(IMSG_ERROR, cmd__cat(), mk ? CMD_LB_MSG_CANT_CREATE : CMD_LB_MSG_CANT_REMOVE,
                     lbname.c_str(), pn,
                     (known_id(i, watched) ? ids[i] : cmd__meta_ver_id(vob, vers[i])).c_str());
      }
    }
    vers.clear();
    pnames.clear();
    ids.clear();
  }

  // Whether the id read for the batch's i-th version stands: not when a
  // trigger ran meanwhile (its action may change anything) nor for a
  // checkout, whose id a check-in changes.
  bool known_id(int i, int watched) const {
    return !watched && !ids[i].empty() && !ids[i].ends_with("/CHECKEDOUT");
  }

  // Queues one version; false when it was refused on the spot.
  bool queue(vob_vob_h_t_struct* v, uint32_t ver, const std::string& pname, std::string id = {}) {
    if (static_cast<int>(vers.size()) >= kBatch || (v != vob && !vers.empty())) flush();
    vob = v;
    if (v != cvob) resolve_type(v);
    if (cfail) {
      imsg_print(IMSG_ERROR, cmd__cat(), mk ? CMD_LB_MSG_CANT_CREATE : CMD_LB_MSG_CANT_REMOVE,
                 lbsel, pname.c_str(), cmd__meta_ver_id(v, ver).c_str());
      error = true;
      return false;
    }
    vers.push_back(ver);
    pnames.push_back(pname);
    ids.push_back(std::move(id));
    return true;
  }

  // The comment of one version or operand; false after an aborted prompt.
  bool comment_for(const std::string& shown) {
    if (cmt.mode != CMD_COMMENT_QUERY && cmt.mode != CMD_COMMENT_QEACH) {
      const char* text = nullptr;
      cmd__comment_for(&cmt, nullptr, &text);
      set_comment(text);
      return true;
    }
    char each[kPath + 128];
    if (imsg_sprintf(each, sizeof each, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH,
                     shown.c_str()) < 0)
      each[0] = '\0';
    vob_ob_end_reads();
    const char* text = nullptr;
    if (cmd__comment_for(&cmt, each, &text) != 0) return false;
    set_comment(text);
    return true;
  }

  // A repository symbolic link to follow: its target's directory version
  // to walk (0 when it is none or was visited already).  The link's text is
  // taken relative to the link's directory.
  uint32_t follow_link(const std::string& pname, vob_vob_h_t_struct** tv, std::string* target) {
    vob_vob_h_t_struct* v = nullptr;
    uint32_t link = 0;
    vob_mtype_t k = 0;
    char text[kPath];
    if (vob_resolve_l_vob_obj(pname.c_str(), 0, &v, &link) != 0 ||
        vob_obj_get_mtype(v, link, &k) != 0 || k != CMD_MT_SLINK ||
        vob_slink_get_text(v, link, sizeof text, text) != 0)
      return 0;
    std::string joined = text;
    if (joined.empty() || joined[0] != '/') {
      size_t slash = pname.rfind('/');
      joined =
          (slash == std::string::npos ? std::string(".") : pname.substr(0, slash)) + "/" + joined;
    }
    if (joined.size() >= kPath) return 0;
    char resolved[kPath];
    strcpy(resolved, joined.c_str());
    fileutl_remove_embedded_dots(resolved);
    if (!visited.insert(resolved).second) {
      imsg_print(IMSG_WARNING, cmd__cat(), CMD_LB_MSG_VISITED, pname.c_str(), resolved);
      return 0;
    }
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_LB_MSG_FOLLOWING, pname.c_str(), resolved);
    *target = resolved;
    uint32_t dirver = 0, elem = 0;
    char pn[kPath];
    if (cmd_resolve_vob_obj_idstr_long(resolved, nullptr, 1, 1, 1, tv, &dirver, &elem, &k,
                                       sizeof pn, pn) != 0 ||
        k != CMD_MT_NSDIR_VERSION)
      return 0;
    return dirver;
  }

  // The walk below a directory version; false when anything in it failed.
  bool walk(vob_vob_h_t_struct* v, uint32_t dirver, const std::string& pname) {
    bool aborted = false;
    auto visit = [&](const cmd__meta_entry& e) {
      if (aborted) return true;
      if (!e.ver) return false;
      std::string id;
      std::string shown = cmd__meta_ext_pname(e.vob, e.ver, e.pname.c_str(), &id);
      if (cmt.mode == CMD_COMMENT_QEACH) {
        flush();
        if (!comment_for(shown)) {
          aborted = true;
          return true;
        }
      }
      return queue(e.vob, e.ver, e.pname, std::move(id));
    };
    auto link = [&](const std::string& p, vob_vob_h_t_struct** tv, std::string* t) -> uint32_t {
      return follow ? follow_link(p, tv, t) : 0;
    };
    return cmd__meta_walk(v, dirver, pname, tag.c_str(), version, visit, link);
  }
};

bool is_slink(const char* pname) {
  struct stat st;
  return lstat(pname, &st) == 0 && S_ISLNK(st.st_mode);
}

// One operand of either command; false when it failed.  *stop is set when
// a prompt was aborted (the command ends without flushing).
bool label_operand(label_run& r, const char* operand, bool* stop) {
  std::string name = operand;
  if (r.follow && is_slink(operand)) {
    // The operand is walked as its target.
    vob_vob_h_t_struct* tv = nullptr;
    std::string target;
    r.follow_link(operand, &tv, &target);
    if (target.empty()) return true;  // visited already, or no link to follow
    name = target;
  }
  const char* ver_sel = r.version && *r.version ? r.version : nullptr;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t ver = 0, elem = 0;
  vob_mtype_t kind = 0;
  char pname[kPath] = "";
  char tag[kTag] = "";
  cmd_utl_get_view_tag(name.c_str(), 1, sizeof tag, tag);
  r.tag = tag;
  int st;
  if (r.mk) {
    st = cmd_resolve_vob_obj_idstr_long(name.c_str(), ver_sel, 1, 1, 0, &vob, &ver, &elem, &kind,
                                        sizeof pname, pname);
    if (st != 0 && r.recurse && ver_sel) {
      // The directory itself lacks that version: its walk decides.
      uint32_t dver = 0, delem = 0;
      vob_mtype_t dkind = 0;
      char dp[kPath] = "";
      if (cmd_resolve_vob_obj_idstr_long(name.c_str(), nullptr, 1, 1, 1, &vob, &dver, &delem,
                                         &dkind, sizeof dp, dp) == 0 &&
          dkind == CMD_MT_NSDIR_VERSION)
        return r.walk(vob, dver, dp);
    }
    if (st != 0) return false;
  } else {
    st = cmd_resolve_vob_obj_idstr_long(name.c_str(), ver_sel, 1, ver_sel ? 1 : 0, 0, &vob, &ver,
                                        &elem, &kind, sizeof pname, pname);
    if (st != 0) return false;
    if (vob != r.cvob) r.resolve_type(vob);
    if (r.cfail) return false;
    uint32_t labelled = 0;
    if (cmd_mtype_is_version(kind)) {
      int has = 0;
      if (vob_ver_has_label(vob, ver, r.lbtype, &has) == 0 && has) labelled = ver;
    } else if (kind == CMD_MT_BRANCH) {
      if (vob_branch_get_label_ver(vob, ver, r.lbtype, &labelled) != 0) labelled = 0;
    } else if (vob_elem_get_label_ver(vob, elem, r.lbtype, &labelled) != 0) {
      labelled = 0;
    }
    if (!labelled) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_LB_MSG_NOT_ON_ELEM, r.lbname.c_str(), pname);
      if (r.recurse && kind == CMD_MT_NSDIR_VERSION) r.walk(vob, ver, pname);
      return false;
    }
    ver = labelled;
  }
  std::string id;
  std::string shown = cmd__meta_ext_pname(vob, ver, pname, &id);
  if (!r.comment_for(shown)) {
    *stop = true;
    return false;
  }
  bool ok = r.queue(vob, ver, pname, std::move(id));
  if (r.recurse && kind == CMD_MT_NSDIR_VERSION && !r.walk(vob, ver, pname)) ok = false;
  return ok;
}

int mklabel(cmd_mklabel_args_t* a) {
  if (!a->lbtype || (a->pnames.count <= 0 && a->dos.count <= 0)) return cmd__meta_missing();
  if (!cmd__meta_name_ok("label type", a->lbtype)) return kFailed;
  label_run r(true, a->lbtype, a->version, a->replace != 0, a->silent != 0, a->recurse != 0,
              a->follow != 0);
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mklabel), &r.cmt) != 0)
    return kFailed;
  bool failed = false;
  if (a->dos.count > 0) {
    // The configuration records of the derived objects name the versions.
    for (int i = 0; i < a->dos.count; i++) {
      cmd_catobj_t* rec = new cmd_catobj_t;
      int st = cmd_resolve_catobj(a->dos.vec[i], 1, 0, 2, 0, rec);
      bool is_do = st == 0 && (rec->kind == CMD_MT_DO_VERSION || rec->kind == CMD_MT_DO ||
                               rec->kind == CMD_MT_VIEW_DO || rec->kind == CMD_MT_NSHAREABLE_DO);
      if (st == 0 && !is_do) imsg_print(IMSG_ERROR, cmd__cat(), CMD_META_MSG_NOT_DO, a->dos.vec[i]);
      if (is_do) {
        r.tag = rec->view_tag;
        auto enter = [](void* ctx, vob_vob_h_t_struct* v, uint32_t ver, const char* pn) {
          label_run* run = static_cast<label_run*>(ctx);
          std::string id;
          if (!run->comment_for(cmd__meta_ext_pname(v, ver, pn, &id))) return 1;
          return run->queue(v, ver, pn, std::move(id)) ? 0 : 0;
        };
        const tbs_uuid_t* view =
            rec->kind == CMD_MT_NSHAREABLE_DO ? &rec->identity.view_uuid : nullptr;
        st = cr_utl_walk_cr_versions(&rec->oid, view, a->ci ? 2 : 0, enter, &r);
        if (st == CMD_ST_NOT_FOUND)
          imsg_print(IMSG_ERROR, cmd__cat(), CMD_LB_MSG_NO_CR, a->dos.vec[i]);
      }
      delete rec;
      if (!is_do || st != 0) return kFailed;
    }
  } else {
    for (int i = 0; i < a->pnames.count; i++) {
      r.flush();
      if (r.error) failed = true;
      bool stop = false;
      if (!label_operand(r, a->pnames.vec[i], &stop)) failed = true;
      if (stop) return kFailed;
    }
  }
  r.flush();
  if (a->recurse || a->dos.count > 0) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_LB_MSG_SUM_APPLY, r.attempted);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_LB_MSG_SUM_NEW, r.applied);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_LB_MSG_SUM_MOVED, r.moved);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_LB_MSG_SUM_ALREADY, r.already);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_LB_MSG_SUM_FAILED, r.failed);
  }
  return failed || r.error ? kFailed : 0;
}

int rmlabel(cmd_rmlabel_args_t* a) {
  if (!a->lbtype || a->pnames.count <= 0) return cmd__meta_missing();
  if (!cmd__meta_name_ok("label type", a->lbtype)) return kFailed;
  label_run r(false, a->lbtype, a->version, false, a->silent != 0, a->recurse != 0, a->follow != 0);
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_rmlabel), &r.cmt) != 0)
    return kFailed;
  bool failed = false;
  for (int i = 0; i < a->pnames.count; i++) {
    r.flush();
    bool stop = false;
    if (!label_operand(r, a->pnames.vec[i], &stop)) failed = true;
    if (stop) return kFailed;
  }
  r.flush();
  if (a->recurse) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_LB_MSG_SUM_REMOVE, r.attempted);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_LB_MSG_SUM_REMOVED, r.removed);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_LB_MSG_SUM_FAILED, r.failed);
  }
  return failed || r.error ? kFailed : 0;
}

}  // namespace

extern "C" {

int cmd_mklabel(cmd_mklabel_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mklabel", "lib/cmd/cmd_label");
  return cmd__frame("cmd_mklabel", cmd__frame_end::end_reads, [&] {
    cmd__naming_hold naming;
    return mklabel(args);
  });
}

int cmd_rmlabel(cmd_rmlabel_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmlabel", "lib/cmd/cmd_label");
  return cmd__frame("cmd_rmlabel", cmd__frame_end::end_reads, [&] {
    cmd__naming_hold naming;
    return rmlabel(args);
  });
}

}  // extern "C"
