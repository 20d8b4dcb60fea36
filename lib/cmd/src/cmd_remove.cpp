// cmd_remove.cpp - rmname, rmelem, rmbranch and rmver: names out of
// directory versions, and elements, branches and versions out of the
// repository.
//
// rmelem, rmbranch and rmver run inside an integration session, so the
// provider can withdraw the task associations of what disappears; a session
// that was opened is always committed, also when the command ends early.
// Privileged means the superuser or the repository's owner, by the process
// identity (vob_ob_is_privileged).
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cmd/cmd_meta_args.h"
#include "cmd_comment_int.h"
#include "cmd_create_int.h"
#include "cmd_trig_int.h"
#include "cmi/cmi_status.h"
#include "ks/imsg.h"
#include "os/watch.h"
#include "sum/sum_components.h"
#include "view/view.h"
#include "vob/vob_ver.h"

namespace {

constexpr size_t kPath = 1024, kLeaf = 256, kTag = 256;
constexpr vob_mtype_t kDirElem = 2, kSlink = 7, kBranch = 11;
constexpr int kFailed = 1001;
// rmelem asks its long question from these sizes on.
constexpr int kManyVersions = 1500, kManyBranches = 200;

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

std::string msg(int index, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, index);
  std::string f = cmd__msg_text(index);
  vsnprintf(buf, sizeof buf, f.c_str(), ap);
  va_end(ap);
  return buf;
}

// The yes/no questions of removal: yes, no and abort, default no.  1 yes,
// 0 no, -1 abort (after "Command aborted.").
int ask_remove(const std::string& question) {
  int ans = cmd__ln_ask(question.c_str(), IMSG_ANSWER_YES | IMSG_ANSWER_NO | IMSG_ANSWER_ABORT,
                        IMSG_ANSWER_NO);
  if (ans == IMSG_ANSWER_ABORT) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_MSG_ABORTED);
    return -1;
  }
  return ans == IMSG_ANSWER_YES ? 1 : 0;
}

bool comment_of(cmd__comment* c, const char* name, const char** text) {
  char each[kPath + 128];
  if (imsg_sprintf(each, sizeof each, tbs_cat(), TBS_MSG_COMMENT_EACH, name) < 0) each[0] = '\0';
  vob_ob_end_reads();
  return cmd__comment_for(c, each, text) == 0;
}

std::string my_login() {
  struct passwd* pw = getpwuid(geteuid());
  return pw && pw->pw_name ? pw->pw_name : std::to_string(geteuid());
}

// What the integration layer gets for the versions that go.
struct version_list {
  std::vector<cmi_task_check_t> entries;
  version_list() { entries.reserve(32); }
  void add(vob_vob_h_t_struct* vob, uint32_t ver, uint32_t brtype, uint32_t branch) {
    cmi_task_check_t e{};
    e.vob = vob;
    e.ckout_ver = ver;
    e.brtype = brtype;
    e.word = static_cast<int32_t>(branch);
    entries.push_back(e);
  }
};

// Walks a branch and its sub-branches: counts them and their versions,
// fills the version list with a session, and for a user who is not
// privileged refuses an element with another's branch or an interesting
// version.
struct removal_check {
  vob_vob_h_t_struct* vob;
  const char* pname;
  bool privileged;
  cmi_session_t* session;
  version_list* list;
  int branches = 0, versions = 0;

  bool refuse(int index) {
    imsg_print(IMSG_ERROR, cmd__cat(), index, pname);
    return false;
  }

  bool walk(uint32_t branch) {
    branches++;
    if (!privileged) {
      stg_area_t area = stg_create_area(1024);
      vob_event_t ev{};
      bool mine = area && vob_obj_find_event(vob, branch, VOB_EVKIND_CREATE, area, &ev) == 0 &&
                  ev.login && my_login() == ev.login;
      if (area) stg_free_area(area);
      if (!mine) {
        refuse(CMD_RM_MSG_NOT_CREATOR);
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_PRIVILEGE);
        return false;
      }
    }
    uint32_t brtype = 0;
    if (session) vob_obj_get_type(vob, branch, &brtype);
    std::vector<uint32_t> vers;
    vob_cursor_h_t_struct* cur = nullptr;
    uint32_t batch[32];
    int n = 0;
    do {
      if (vob_branch_next_vers(vob, branch, &cur, 32, batch, &n) != 0) {
        if (cur) vob_ob_cursor_close(vob, &cur);
        return false;
      }
      vers.insert(vers.end(), batch, batch + n);
    } while (n > 0);
    for (uint32_t v : vers) {
      if (session) list->add(vob, v, brtype, branch);
      versions++;
      if (privileged) continue;
      int f = 0;
      if (vob_ver_get_interests(vob, v, 31 & ~VOB_VER_INTEREST_SUBBRANCHES, &f) != 0) return false;
      if (f) {
        if (f & VOB_VER_INTEREST_LABELS) refuse(CMD_RM_MSG_HAS_LABELED);
        if (f & VOB_VER_INTEREST_ATTRS) refuse(CMD_RM_MSG_HAS_ATTRS);
        if (f & VOB_VER_INTEREST_HLINKS) refuse(CMD_RM_MSG_HAS_HLINKS);
        if (f & VOB_VER_INTEREST_TASKS) refuse(CMD_RM_MSG_HAS_TASKS);
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_PRIVILEGE);
        return false;
      }
    }
    for (uint32_t v : vers) {
      std::vector<uint32_t> subs;
      uint32_t sb[8];
      cur = nullptr;
      do {
        if (vob_ver_next_sub_branches(vob, v, &cur, 8, sb, &n) != 0) {
          if (cur) vob_ob_cursor_close(vob, &cur);
          return false;
        }
        subs.insert(subs.end(), sb, sb + n);
      } while (n > 0);
      for (uint32_t b : subs)
        if (!walk(b)) return false;
    }
    return true;
  }
};

// After a failed removal the layer hears of every version that stays.
void withdraw_after_failure(cmi_session_t* session, const char* tag, vob_vob_h_t_struct* vob,
                            const version_list& list, const char* pname) {
  for (const auto& e : list.entries) cmi_postop(session, tag, vob, 0, nullptr, e.ckout_ver, pname);
}

// Runs cmi_preop_list over the list: false when the operand fails its
// policy check (the removal still goes on); *withdraw false when the layer
// needs no later call.
bool preop_list(cmi_session_t* session, const char* tag, version_list* list, bool* withdraw) {
  *withdraw = false;
  if (!session) return true;
  *withdraw = true;
  if (list->entries.empty()) return true;
  int st = cmi_preop_list(session, tag, nullptr, static_cast<int>(list->entries.size()),
                          list->entries.data());
  if (st == CMI_ST_NOT_IN_FORCE) {
    *withdraw = false;
    return true;
  }
  return st == 0;
}

// ---- rmname ----

int rmname(cmd_rmname_args_t* a) {
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_rmname), &cmt) != 0)
    return kFailed;
  vob_vob_h_t_struct* cwd_vob = nullptr;
  uint32_t cwd = 0, cwd_elem = 0;
  vob_mtype_t cwd_kind = 0;
  char cwd_pname[kPath];
  cmd_resolve_obj_long(".", 1, 0, &cwd_vob, &cwd, &cwd_elem, &cwd_kind, sizeof cwd_pname,
                       cwd_pname);
  bool failed = false;
  for (int i = 0; i < a->pnames.count; i++) {
    const char* operand = a->pnames.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t obj = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pname[kPath] = "";
    if (cmd_resolve_obj_long(operand, 0, 0, &vob, &obj, &elem, &kind, sizeof pname, pname) != 0) {
      failed = true;
      continue;
    }
    if (!elem && kind != kSlink) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_MSG_CANT_OPERATE, vob_utl_mtype_to_str(kind), pname);
      failed = true;
      continue;
    }
    if (cwd_elem && vob == cwd_vob && elem == cwd_elem) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_CWD);
      failed = true;
      continue;
    }
    if (!a->force && kind != kSlink) {
      vob_cursor_h_t_struct* cur = nullptr;
      uint32_t co = 0;
      int n = 0;
      int st = vob_elem_next_ckouts(vob, elem, nullptr, &cur, 1, &co, &n);
      if (cur) vob_ob_cursor_close(vob, &cur);
      if (st != 0) {
        imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, "vob_elem_next_ckouts",
                          tbs_strerror(st));
        failed = true;
        continue;
      }
      if (n > 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_HAS_CKOUTS, pname);
        failed = true;
        continue;
      }
    }
    // A name a checked-in directory version holds stays in it.
    cmd__ln_dir xdirv;
    std::string xdir;
    if (cmd__ln_xpn_parent(operand, vob, elem ? elem : obj, &xdirv, nullptr, &xdir)) {
      cmd_utl_check_dir_writable(xdirv.vob, xdirv.ver, xdir.c_str());
      failed = true;
      continue;
    }
    char named[kPath];
    cmd__ln_named(operand, pname, elem ? elem : obj, sizeof named, named);
    memcpy(pname, named, sizeof pname);
    char dir[kPath], leaf[kLeaf], tag[kTag] = "";
    if (!cmd__ln_split(pname, dir, leaf)) {
      failed = true;
      continue;
    }
    cmd_utl_get_view_tag(dir, 1, sizeof tag, tag);
    cmd__ln_dir d;
    if (cmd__ln_dir_version(dir, tag, &d) != 0) {
      failed = true;
      continue;
    }
    if (a->nco) {
      int privileged = 0;
      if (vob_ob_is_privileged(d.vob, &privileged) != 0 || !privileged) return 1051;
      if (!d.checked_out && !a->force) {
        int ans = ask_remove(msg(CMD_LN_MSG_MODIFY_NCO, dir));
        if (ans < 0) return kFailed;
        if (ans == 0) return failed ? kFailed : 0;
      }
    } else if (cmd_utl_check_dir_writable(d.vob, d.ver, dir) != 0) {
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (!comment_of(&cmt, pname, &comment)) return kFailed;
    vob_event_info_t ev = cmd__ln_event(d.vob, comment);
    cmd__op_triggers trig(vob, elem ? elem : obj, VOB_TRIG_OP_RMNAME, pname);
    if (!trig.allowed() ||
        vob_nsdir_uncatalog_obj_ext(d.vob, d.ver, leaf, a->nco ? 0 : 1, &ev) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_CANT_REMOVE, pname);
      failed = true;
      continue;
    }
    trig.after();
    cmd__comment_remember(comment);
    ws_loaded_remove(pname);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_RM_MSG_REMOVED, pname);
  }
  return failed ? kFailed : 0;
}

// ---- rmelem ----

// The directory versions that hold obj.
int parent_dirvers(vob_vob_h_t_struct* vob, uint32_t obj, std::vector<uint32_t>* out) {
  vob_cursor_h_t_struct* cur = nullptr;
  uint32_t batch[30];
  int n = 0;
  do {
    int st = vob_obj_next_parent_nsdirs(vob, obj, &cur, 30, batch, &n);
    if (st != 0) {
      if (cur) vob_ob_cursor_close(vob, &cur);
      return st;
    }
    out->insert(out->end(), batch, batch + n);
  } while (n > 0);
  return 0;
}

// The label, hyperlink and attribute counts of a large element's question.
void large_counts(vob_vob_h_t_struct* vob, uint32_t elem, int* labels, int* hlinks, int* attrs) {
  *labels = *hlinks = *attrs = 0;
  vob_cursor_h_t_struct* cur = nullptr;
  uint32_t vers[64], types[64];
  int n = 0;
  do {
    if (vob_elem_next_label_vers(vob, elem, &cur, 64, vers, types, &n) != 0) break;
    *labels += n;
  } while (n > 0);
  if (cur) vob_ob_cursor_close(vob, &cur);
  stg_area_t area = stg_create_area(4096);
  if (!area) return;
  vob_hlink_info_t* hl = nullptr;
  cmd_attr_entry_t* at = nullptr;
  if (cmd_utl_get_hlinks(vob, elem, 0, 3, area, &hl, hlinks) != 0) *hlinks = 0;
  if (cmd_utl_get_attrs(vob, elem, 0, -1, area, &at, attrs) != 0) *attrs = 0;
  stg_free_area(area);
}

struct rm_session {
  cmi_session_t* session = nullptr;
  ~rm_session() {
    if (session) cmi_commit(session, 1);
  }
  // The end of a run: committed with 0; a failed commit fails the command.
  int commit(int status) {
    if (!session) return status;
    int st = cmi_commit(session, 0);
    session = nullptr;
    return st != 0 ? kFailed : status;
  }
  // An early end drops what was queued.
  int abandon(int status) {
    if (session) cmi_commit(session, 1);
    session = nullptr;
    return status;
  }
};

// What became of one operand (cmd_utl_int.h).
using one_result = cmd__one_result;

// The repository whose change a batch holds open (null outside a batch),
// and the names whose copies go once the change is written.
struct rm_batch {
  vob_vob_h_t_struct* vob = nullptr;
  std::vector<std::string> names;
  std::unordered_set<std::string> named;  // names, for holds()
  std::unordered_set<uint32_t> gone;      // the elements and links removed so far
  // Whether pname is, or lies below, a name whose removal the batch holds:
  // the view still shows it until the batch is written.
  bool holds(const std::string& pname) const {
    size_t at = pname.size();
    while (at > 0 && at != std::string::npos) {
      if (named.count(pname.substr(0, at))) return true;
      at = pname.rfind('/', at - 1);
    }
    return false;
  }
  // The directory version of the operand before: operands of one folder
  // name it once.  Nothing in a batch changes which version it is.
  std::string dir, tag;
  cmd__ln_dir parent;
  bool have_parent = false;
  uint32_t lost = 0;  // the repository's lost+found (the batch has one repository)
};

// A batch holds the repository's write lock: never while a question is
// asked, while the integration (which hears of each element) is in force
// for the repository, or while a trigger (whose actions write the
// repository) watches the removal.
bool batch_can_open(const cmd_rmelem_args_t* a, const rm_session& s, vob_vob_h_t_struct* vob) {
  int watched = 1, in_force = 1;
  if (!a->force || vob_trig_watched(vob, VOB_TRIG_OP_RMELEM, &watched) != 0 || watched)
    return false;
  if (s.session && (cmi_repository_in_force(vob, &in_force) != 0 || in_force)) return false;
  return vob_change_begin(vob) == 0;
}

one_result rmelem_one(cmd_rmelem_args_t* a, const char* operand, cmd__comment* cmt, rm_session* ses,
                      rm_batch* b) {
  rm_session& s = *ses;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t obj = 0, elem = 0;
  vob_mtype_t kind = 0;
  char pname[kPath] = "", tag[kTag] = "";
  // An operand that names what the batch removed (or below it) waits for
  // the batch's write, and then sees what it would see after the removal:
  // the view shows the old names until then.
  if (cmd_resolve_obj_long(operand, 0, 0, &vob, &obj, &elem, &kind, sizeof pname, pname) != 0)
    return b && !b->names.empty() ? one_result::not_in_batch : one_result::failed;
  if (b) {
    if (b->holds(pname) || b->gone.count(kind == kSlink ? obj : elem))
      return one_result::not_in_batch;
    if (b->vob && b->vob != vob) return one_result::not_in_batch;
    if (!b->vob) {
      if (!batch_can_open(a, s, vob)) return one_result::not_in_batch;
      b->vob = vob;
    }
  }
  char dir[kPath], leaf[kLeaf];
  const bool split = cmd__ln_split(pname, dir, leaf);
  // Operands of the folder before lie in its view and directory version.
  const bool same_dir = b && b->have_parent && split && b->dir == dir;
  if (same_dir)
    snprintf(tag, sizeof tag, "%s", b->tag.c_str());
  else
    cmd_utl_get_view_tag(pname, 1, sizeof tag, tag);
  bool slink = kind == kSlink;
  // A version or branch named by an extended name is not its element.
  const char* ext = strstr(operand, "@@");
  if ((!elem && !slink) || kind == kBranch || (ext && ext[2])) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_MSG_NOT_ELEMENT, operand);
    return one_result::failed;
  }
  uint32_t target = slink ? obj : elem;
  int privileged = 0;
  vob_ob_is_privileged(vob, &privileged);
  cmd__ln_dir parent;
  uint32_t lost = 0;
  if (!split) return one_result::failed;
  if (same_dir) {
    parent = b->parent;
  } else {
    if (cmd__ln_dir_version(dir, tag, &parent) != 0) return one_result::failed;
    if (b) {
      b->dir = dir;
      b->tag = tag;
      b->parent = parent;
      b->have_parent = true;
    }
  }
  if (b && b->lost) {
    lost = b->lost;
  } else {
    if (vob_ob_get_wk_obj(vob, VOB_WKOBJ_LOST_FOUND, &lost) != 0) return one_result::failed;
    if (b) b->lost = lost;
  }
  bool in_lost = parent.elem == lost;
  version_list list;
  removal_check check{vob, pname, privileged != 0, s.session, &list};
  if (!slink && !(a->force && privileged && !in_lost && !s.session)) {
    uint32_t main = 0;
    if (vob_elem_get_main_branch(vob, elem, &main) != 0 || !check.walk(main))
      return one_result::failed;
  }
  std::vector<uint32_t> dirvers;
  if (!(a->force && privileged && !in_lost)) {
    if (parent_dirvers(vob, target, &dirvers) != 0) return one_result::failed;
    if (in_lost) {
      for (uint32_t dv : dirvers) {
        uint32_t e = 0;
        if (vob_ver_get_elem(vob, dv, &e) == 0 && e == lost) continue;
        char where[kPath] = "";
        vob_obj_get_name_ext(vob, dv, sizeof where, where);
        imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_RM_MSG_CATALOGED_IN, pname, where);
      }
      if (dirvers.size() > 1) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_LOST_FOUND_ELSEWHERE);
        return one_result::failed;
      }
    }
  }
  if (!a->force) {
    int ndirs = static_cast<int>(dirvers.size());
    std::string q;
    if (slink) {
      q = msg(CMD_RM_MSG_SLINK_CAUTION) + msg(CMD_RM_MSG_SLINK_ENTERED, pname, ndirs) +
          msg(CMD_RM_MSG_SLINK_Q);
    } else if (check.versions < kManyVersions && check.branches < kManyBranches) {
      q = msg(CMD_RM_MSG_ELEM_CAUTION) +
          msg(CMD_RM_MSG_ELEM_COUNTS, pname, check.branches, check.versions, ndirs) +
          msg(CMD_RM_MSG_ELEM_Q);
    } else {
      int labels, hlinks, attrs;
      large_counts(vob, elem, &labels, &hlinks, &attrs);
      q = msg(CMD_RM_MSG_ELEM_CAUTION) +
          msg(CMD_RM_MSG_ELEM_COUNTS_LARGE, pname, check.branches, check.versions, labels, hlinks,
              attrs, ndirs) +
          msg(CMD_RM_MSG_ELEM_Q);
    }
    int ans = ask_remove(q);
    if (ans < 0) return one_result::aborted;
    if (ans == 0) return one_result::ok;
  }
  const char* comment = nullptr;
  if (!comment_of(cmt, pname, &comment)) return one_result::aborted;
  vob_event_info_t ev = cmd__ln_event(vob, comment);
  // Inside a batch the copy goes once the change is written.
  auto forget_copy = [&] {
    if (b) {
      b->names.push_back(pname);
      b->named.insert(pname);
      b->gone.insert(slink ? obj : elem);
    } else {
      ws_loaded_remove(pname);
    }
  };
  if (slink) {
    // The link's name goes from its directory's checkout, and the link
    // with its last name.
    int st = parent.checked_out ? vob_slink_delete(vob, parent.ver, leaf, &ev) : kFailed;
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_SLINK_CANT, pname);
      return b && parent.checked_out ? one_result::change_failed : one_result::failed;
    }
    forget_copy();
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_RM_MSG_SLINK_REMOVED, pname);
    return one_result::ok;
  }
  // A batch is opened only when no trigger watches the removal, so only an
  // operand on its own has triggers to fire.
  std::unique_ptr<cmd__op_triggers> trig;
  if (!b) {
    trig = std::make_unique<cmd__op_triggers>(vob, elem, VOB_TRIG_OP_RMELEM, pname);
    if (!trig->allowed()) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_ELEM_CANT, pname);
      return one_result::failed;
    }
  }
  bool withdraw = false;
  bool policy_failed = !preop_list(s.session, tag, &list, &withdraw);
  if (vob_elem_delete_at(vob, elem, parent.ver, leaf, &ev) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_ELEM_CANT, pname);
    if (b) return one_result::change_failed;
    if (withdraw) withdraw_after_failure(s.session, tag, vob, list, pname);
    return one_result::failed;
  }
  if (trig) trig->after();
  cmd__comment_remember(comment);
  forget_copy();
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_RM_MSG_ELEM_REMOVED, pname);
  return policy_failed ? one_result::failed : one_result::ok;
}

using watch_hold = os_watch_scope;

// Elements removed in one change of their repository, at most this many:
// one write and sync, and one rewrite of each view's load state, instead
// of one each.
constexpr int kBatch = 1000;

int rmelem(cmd_rmelem_args_t* a) {
  if (a->pnames.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_rmelem), &cmt) != 0)
    return kFailed;
  rm_session s;
  cmi_init(CMI_OP_RMELEM, &s.session);
  bool failed = false;
  rm_batch b;
  // The registry's and view's files stay as they are until a batch is
  // written: they are looked at once for all its operands.
  std::optional<watch_hold> files;
  cmd__batch_steps steps;
  // Questions, and prompts for each operand, are never asked while a change
  // is open.
  steps.may_batch = [&] {
    return a->force && cmt.mode != CMD_COMMENT_QEACH &&
           (cmt.mode != CMD_COMMENT_QUERY || cmt.asked);
  };
  steps.begin = [&] {
    b = rm_batch{};
    files.emplace();
  };
  // A batch's change alters a few thousand pages: the page cache holds them
  // from the first batch on (its repository is open by then) to the end.
  struct removal_pages {
    bool on = false;
    void take() {
      if (!on) vob_ob_removal_pages(1);
      on = true;
    }
    ~removal_pages() {
      if (on) vob_ob_removal_pages(0);
    }
  } pages;
  // The storage files a batch's change drops are removed by a helper while
  // the copies go and the view's load state is rewritten.
  struct litter {
    vob_vob_h_t_struct* vob = nullptr;
    void take(vob_vob_h_t_struct* v) {
      if (vob) return;
      vob = v;
      vob_litter_hold(vob, 1);
    }
    ~litter() {
      if (vob) vob_litter_hold(vob, 0);
    }
  } behind;
  steps.one = [&](int k, bool in_batch) {
    one_result r = rmelem_one(a, a->pnames.vec[k], &cmt, &s, in_batch ? &b : nullptr);
    if (in_batch && b.vob) {
      pages.take();
      behind.take(b.vob);
    }
    return r;
  };
  steps.end = [&](bool keep) {
    const bool ok = cmd__end_batch_change(b.vob, keep);
    files.reset();
    return ok;
  };
  // The copies go once the repository no longer has their elements.
  steps.written = [&] {
    if (b.names.empty()) return;
    std::vector<const char*> names;
    names.reserve(b.names.size());
    for (const auto& n : b.names) names.push_back(n.c_str());
    std::vector<int> results(names.size());
    ws_loaded_remove_names(static_cast<int>(names.size()), names.data(), results.data());
  };
  if (!cmd__run_batches(a->pnames.count, kBatch, steps, &failed)) return s.abandon(kFailed);
  return s.commit(failed ? kFailed : 0);
}

// ---- rmbranch ----

int rmbranch(cmd_rmbranch_args_t* a) {
  if (a->pnames.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_rmbranch), &cmt) != 0)
    return kFailed;
  rm_session s;
  cmi_init(CMI_OP_RMBRANCH, &s.session);
  bool failed = false;
  for (int i = 0; i < a->pnames.count; i++) {
    const char* operand = a->pnames.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t obj = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pname[kPath] = "";
    if (cmd_resolve_obj_long(operand, 0, 0, &vob, &obj, &elem, &kind, sizeof pname, pname) != 0) {
      failed = true;
      continue;
    }
    if (kind != kBranch) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_NOT_BRANCH, operand);
      failed = true;
      continue;
    }
    // The branch's name as the messages show it: the element's pathname
    // and the branch path.
    char bpath[kPath] = "";
    vob_branch_get_pname(vob, obj, sizeof bpath, bpath);
    std::string shown = pname;
    size_t at = shown.find("@@");
    if (at != std::string::npos) shown.erase(at);
    shown += std::string("@@") + bpath;
    uint32_t main = 0;
    if (vob_elem_get_main_branch(vob, elem, &main) == 0 && main == obj) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_MAIN_BRANCH, shown.c_str());
      failed = true;
      continue;
    }
    version_list list;
    removal_check check{vob, shown.c_str(), true, s.session, &list};
    if (!(a->force && !s.session) && !check.walk(obj)) {
      failed = true;
      continue;
    }
    if (!a->force) {
      int ans = ask_remove(
          msg(CMD_RM_MSG_BRANCH_COUNTS, shown.c_str(), check.branches - 1, check.versions) +
          msg(CMD_RM_MSG_BRANCH_Q));
      if (ans < 0) return s.abandon(kFailed);
      if (ans == 0) continue;
    }
    const char* comment = nullptr;
    if (!comment_of(&cmt, shown.c_str(), &comment)) return s.abandon(kFailed);
    vob_event_info_t ev = cmd__ln_event(vob, comment);
    char tag[kTag] = "";
    if (cmd_utl_get_view_tag(pname, 0, sizeof tag, tag) != 0) {
      failed = true;
      break;
    }
    cmd__op_triggers trig(vob, obj, VOB_TRIG_OP_RMBRANCH, pname);
    if (!trig.allowed()) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_BRANCH_CANT, shown.c_str());
      failed = true;
      continue;
    }
    bool withdraw = false;
    if (!preop_list(s.session, tag, &list, &withdraw)) failed = true;
    if (vob_branch_delete(vob, obj, &ev) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_BRANCH_CANT, shown.c_str());
      failed = true;
      if (withdraw) withdraw_after_failure(s.session, tag, vob, list, pname);
      continue;
    }
    trig.after();
    cmd__comment_remember(comment);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_RM_MSG_BRANCH_REMOVED, shown.c_str());
  }
  return s.commit(failed ? kFailed : 0);
}

// ---- rmver ----

// The names of a version's interests, in message order.
std::string interest_names(int f) {
  static const struct {
    int bit;
    const char* name;
  } kNames[] = {{VOB_VER_INTEREST_SUBBRANCHES, "subbranches"},
                {VOB_VER_INTEREST_LABELS, "labels"},
                {VOB_VER_INTEREST_ATTRS, "attributes"},
                {VOB_VER_INTEREST_HLINKS, "hyperlinks"},
                {VOB_VER_INTEREST_TASKS, "tasks"}};
  char sep[16] = ", ";
  imsg_sprintf(sep, sizeof sep, tbs_cat(), TBS_MSG_LIST_SEP);
  std::string out;
  for (const auto& n : kNames)
    if (f & n.bit) out += (out.empty() ? "" : sep) + std::string(n.name);
  return out;
}

std::string version_line(vob_vob_h_t_struct* vob, uint32_t ver, int flags) {
  char id[kPath] = "?";
  vob_ver_get_idstr(vob, ver, sizeof id, id);
  std::string line = std::string("  ") + id;
  if (flags) line += " " + msg(CMD_RM_MSG_HAS, interest_names(flags).c_str());
  return line + "\n";
}

// The candidates of one operand: the version, or those strictly between
// the ends of the range.  false after the operand's message.
bool candidates(cmd_rmver_args_t* a, vob_vob_h_t_struct* vob, uint32_t elem, uint32_t low,
                const char* pname, std::vector<uint32_t>* out) {
  uint32_t high = low;
  if (a->high_version) {
    int st = vob_elem_idstr_to_version(vob, elem, a->high_version, &high);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_MSG_VERSION_NOT_FOUND, pname, a->high_version);
      return false;
    }
  }
  int co_low = 0, co_high = 0;
  vob_ver_is_checked_out(vob, low, &co_low);
  vob_ver_is_checked_out(vob, high, &co_high);
  if (co_low || co_high) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_CKOUT, pname);
    return false;
  }
  uint32_t bl = 0, bh = 0;
  int32_t nl = 0, nh = 0;
  if (vob_ver_get_branch(vob, low, &bl) != 0 || vob_ver_get_branch(vob, high, &bh) != 0 ||
      vob_ver_get_ver_num(vob, low, &nl) != 0 || vob_ver_get_ver_num(vob, high, &nh) != 0)
    return false;
  if (bl != bh) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_RANGE_BRANCHES, pname);
    return false;
  }
  if (nh < nl) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_RANGE_BAD, pname);
    return false;
  }
  if (!a->high_version) {
    if (nl == 0 && !a->data) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_VERSION_ZERO, pname);
      return false;
    }
    out->push_back(low);
    return true;
  }
  for (int32_t n = nl + 1; n < nh; n++) {
    uint32_t v = 0;
    if (vob_branch_get_ver(vob, bl, n, &v) == 0) out->push_back(v);  // a gone number is skipped
  }
  return true;
}

int rmver_operand(cmd_rmver_args_t* a, rm_session* s, cmd__comment* cmt, const char* operand,
                  bool* stop) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t ver = 0, elem = 0;
  vob_mtype_t kind = 0;
  char pname[kPath] = "";
  const char* idstr = a->version ? a->version : a->low_version;
  if (cmd_resolve_vob_obj_idstr_long(operand, idstr, 1, 1, 0, &vob, &ver, &elem, &kind,
                                     sizeof pname, pname) != 0)
    return kFailed;
  vob_mtype_t ekind = 0;
  if (a->data && vob_obj_get_mtype(vob, elem, &ekind) == 0 && ekind == kDirElem) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_DIR_DATA);
    return kFailed;
  }
  std::vector<uint32_t> cands;
  if (!candidates(a, vob, elem, ver, pname, &cands)) return kFailed;
  // The filter: what is interesting stays unless each kind may go.
  std::vector<uint32_t> go;
  std::string kept_text, go_text;
  bool baseline_kept = false;
  for (uint32_t v : cands) {
    int f = 0;
    if (!a->data && vob_ver_get_interests(vob, v, 31, &f) != 0) return kFailed;
    int blocking =
        f & ~((a->xbranch ? VOB_VER_INTEREST_SUBBRANCHES : 0) |
              (a->xlabel ? VOB_VER_INTEREST_LABELS : 0) | (a->xattr ? VOB_VER_INTEREST_ATTRS : 0) |
              (a->xhlink ? VOB_VER_INTEREST_HLINKS : 0) | (a->xtask ? VOB_VER_INTEREST_TASKS : 0));
    if (!blocking && (f & VOB_VER_INTEREST_LABELS) && (f & VOB_VER_INTEREST_HLINKS)) {
      int in_baseline = 0;
      if (sum_version_has_baseline(vob, v, &in_baseline) == 0 && in_baseline) {
        blocking = f;
        baseline_kept = true;
      }
    }
    if (blocking) {
      kept_text += version_line(vob, v, f);
    } else {
      go.push_back(v);
      go_text += version_line(vob, v, f);
    }
  }
  std::string report;
  if (!kept_text.empty())
    report = (baseline_kept ? msg(CMD_RM_MSG_BASELINE) : msg(CMD_RM_MSG_INTERESTING)) +
             msg(CMD_RM_MSG_NOT_REMOVING, pname) + kept_text;
  if (!go.empty()) {
    report += msg(a->data ? CMD_RM_MSG_REMOVING_DATA : CMD_RM_MSG_REMOVING, pname) + go_text;
    if (a->force) {
      cmd__text(report.c_str(), IMSG_OUTPUT);
    } else {
      report += msg(a->data ? CMD_RM_MSG_DATA_Q : CMD_RM_MSG_VERS_Q);
      if (cmd__ln_ask(report.c_str(), IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) !=
          IMSG_ANSWER_YES)
        return 0;  // declined: nothing removed, no failure
    }
  } else {
    if (!report.empty()) cmd__text(report.c_str(), IMSG_ERROR);
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_RM_MSG_NONE_LEFT, pname);
    return kFailed;
  }
  const char* comment = nullptr;
  if (!comment_of(cmt, pname, &comment)) {
    *stop = true;
    return kFailed;
  }
  vob_event_info_t ev = cmd__ln_event(vob, comment);
  char tag[kTag] = "";
  cmd_utl_get_view_tag(operand, 1, sizeof tag, tag);
  // Each version's triggers; one refusal keeps every version.
  std::vector<std::unique_ptr<cmd__op_triggers>> trig;
  for (uint32_t v : go)
    trig.push_back(std::make_unique<cmd__op_triggers>(vob, v, VOB_TRIG_OP_RMVER, pname));
  for (auto& t : trig)
    if (!t->allowed()) {
      imsg_print(IMSG_ERROR, cmd__cat(), a->data ? CMD_RM_MSG_DATA_CANT : CMD_RM_MSG_VERS_CANT,
                 pname);
      return kFailed;
    }
  bool withdraw = s->session != nullptr;
  int status = 0;
  for (size_t i = 0; s->session && i < go.size(); i++) {
    int st = cmi_preop(s->session, tag, vob, 0, go[i], pname);
    if (st == CMI_ST_NOT_IN_FORCE) {
      withdraw = false;
    } else if (st == CMI_ST_NO_PROVIDER) {
      imsg_print(IMSG_WARNING, cmd__cat(), CMD_RM_MSG_CMI_WARNING);
      status = kFailed;
    } else if (st != 0) {
      if (imsg_should_trace("cmd", 2)) imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_RM_MSG_CMI_TRACE);
      status = kFailed;
    }
  }
  int st = vob_elem_delete_vers_ext(vob, elem, go.data(), static_cast<int>(go.size()),
                                    a->data ? 1 : 0, &ev);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), a->data ? CMD_RM_MSG_DATA_CANT : CMD_RM_MSG_VERS_CANT,
               pname);
    if (withdraw)
      for (uint32_t v : go) cmi_postop(s->session, tag, vob, 0, nullptr, v, pname);
    return kFailed;
  }
  for (auto& t : trig) t->after();
  cmd__comment_remember(comment);
  imsg_print(IMSG_OUTPUT, cmd__cat(), a->data ? CMD_RM_MSG_DATA_REMOVED : CMD_RM_MSG_VERS_REMOVED,
             pname);
  return status;
}

int rmver(cmd_rmver_args_t* a) {
  if ((a->low_version == nullptr) != (a->high_version == nullptr))
    return CMD_INT_ERROR("cmd_rmver", "lib/cmd/cmd_remove");
  if (a->pnames.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  if (a->version && a->low_version) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_BAD_COMBINATION);
    return kFailed;
  }
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_rmver), &cmt) != 0)
    return kFailed;
  rm_session s;
  cmi_init(CMI_OP_RMVER, &s.session);
  bool failed = false, stop = false;
  for (int i = 0; i < a->pnames.count && !stop; i++)
    if (rmver_operand(a, &s, &cmt, a->pnames.vec[i], &stop) != 0) failed = true;
  // An abort at the comment prompt drops the session like the others' early ends.
  if (stop) return s.abandon(kFailed);
  return s.commit(failed ? kFailed : 0);
}

}  // namespace

extern "C" {

int cmd_rmname(cmd_rmname_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmname", "lib/cmd/cmd_remove");
  return cmd__create_frame("cmd_rmname", [&] { return rmname(args); });
}

int cmd_rmelem(cmd_rmelem_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmelem", "lib/cmd/cmd_remove");
  return cmd__create_frame("cmd_rmelem", [&] { return rmelem(args); });
}

int cmd_rmbranch(cmd_rmbranch_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmbranch", "lib/cmd/cmd_remove");
  return cmd__create_frame("cmd_rmbranch", [&] { return rmbranch(args); });
}

int cmd_rmver(cmd_rmver_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmver", "lib/cmd/cmd_remove");
  return cmd__create_frame("cmd_rmver", [&] { return rmver(args); });
}

}  // extern "C"
