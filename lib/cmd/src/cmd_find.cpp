// cmd_find.cpp - find: the walk under pathnames, the whole-repository
// enumeration, the listing by object kind, the query of one object at its
// element, branch and version levels, and the print, exec and ok actions
// with their environment.
#include "cmd/cmd_find.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "cmd/cmd_utl.h"
#include "cmd_utl_int.h"
#include "ks/imsg.h"
#include "ks/sysutl.h"
#include "tbs/vpath.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kBatch = 256;
constexpr size_t kPname = 1024;
constexpr size_t kTypes = 99;

enum {
  MSG_SKIPPING = 135,
  MSG_CANNOT_PERFORM = 260,
  MSG_XNAME_DIFFERS = 447,
  MSG_NO_MOUNT = 1498,
  MSG_CANT_LIST = 1499,
  MSG_NO_NAME = 1500,
  MSG_BAD_KIND = 1501,
};

void skipping(const char* pname) {
  imsg_print(IMSG_WARNING, cmd__cat(), MSG_SKIPPING, pname && *pname ? pname : "???");
}

// The short words of object kinds, as selectors write them ("lbtype");
// the long names ("label type") are the library's own.
vob_mtype_t kind_word(const char* k) {
  static const struct {
    const char* word;
    vob_mtype_t kind;
  } words[] = {{"vob", CMD_MT_VOB},
               {"hlink", CMD_MT_HLINK},
               {"pool", CMD_MT_POOL},
               {"eltype", CMD_MT_ELEM_TYPE},
               {"brtype", CMD_MT_BRANCH_TYPE},
               {"attype", CMD_MT_ATTR_TYPE},
               {"hltype", CMD_MT_HLINK_TYPE},
               {"trtype", CMD_MT_TRIGGER_TYPE},
               {"lbtype", CMD_MT_LABEL_TYPE},
               {"replica", CMD_MT_REPLICA},
               {"activity", CMD_MT_ACTIVITY},
               {"stream", CMD_MT_STREAM},
               {"baseline", CMD_MT_BASELINE},
               {"component", CMD_MT_WKF_COMPONENT},
               {"folder", CMD_MT_FOLDER},
               {"project", CMD_MT_PROJECT},
               {"policy", CMD_MT_POLICY},
               {"rolemap", CMD_MT_ROLEMAP}};
  for (const auto& w : words)
    if (std::strcmp(w.word, k) == 0) return w.kind;
  return 0;
}

std::string status_text(int st) {
  return "status " + std::to_string(st);
}

bool is_dir_kind(vob_mtype_t m) {
  return m == CMD_MT_NSDIR_ELEM || m == CMD_MT_NSDIR_VERSION;
}

// The -type letters, bounded: the parser appends each value.
bool type_allows(const cmd_find_args_t* a, char letter) {
  if (!a->types || !*a->types) return true;
  return std::memchr(a->types, letter, strnlen(a->types, kTypes)) != nullptr;
}

// The owner filters on a file's status; a pathname that cannot be read
// matches no owner.
bool owner_matches(const cmd_find_args_t* a, const std::string& pname) {
  if (!a->user && !a->group) return true;
  struct stat st;
  if ((a->follow ? stat(pname.c_str(), &st) : lstat(pname.c_str(), &st)) != 0) return false;
  if (a->user) {
    struct passwd* pw = getpwnam(a->user);
    if (!pw || pw->pw_uid != st.st_uid) return false;
  }
  if (a->group) {
    struct group* gr = getgrnam(a->group);
    if (!gr || gr->gr_gid != st.st_gid) return false;
  }
  return true;
}

// Evaluates a query at one level and appends the matches.
int eval(vob_vob_h_t_struct* v, uint32_t obj, int level, const char* query, int max,
         std::vector<uint32_t>* out) {
  uint32_t* m = nullptr;
  int n = 0;
  int st = vob_elem_eval_query_level(v, obj, level, query, max, &m, &n);
  if (st == 0) out->insert(out->end(), m, m + n);
  free(m);
  return st;
}

}  // namespace

extern "C" int cmd_findutl_depends_on_brtype(const char* query, size_t size, char* buf) {
  if (!query || !buf || size == 0) return 0;
  buf[0] = '\0';
  if (std::strchr(query, '|') || std::strchr(query, '!')) return 0;
  const char* at = std::strstr(query, "brtype");
  if (!at) return 0;
  at += 6;
  auto blanks = [&] {
    while (*at == ' ' || *at == '\t' || *at == '\n') at++;
  };
  blanks();
  if (*at != '(') return 0;
  at++;
  blanks();
  const char* end = std::strchr(at, ')');
  if (!end || end == at) return 0;
  size_t len = static_cast<size_t>(end - at);
  while (len && (at[len - 1] == ' ' || at[len - 1] == '\t' || at[len - 1] == '\n')) len--;
  // A name that does not fit is no answer: the caller then searches all.
  if (len == 0 || len >= size) return 0;
  std::memcpy(buf, at, len);
  buf[len] = '\0';
  return 1;
}

extern "C" int cmd_find_query(cmd_find_query_arg_t q) {
  cmd_find_args_t* a = q.find;
  if (!a || !q.nmatches || !q.matches) return CMD_INT_ERROR("cmd_find_query", "lib/cmd/cmd_find");
  *q.nmatches = 0;
  *q.matches = nullptr;
  std::string pname = q.pname ? q.pname : "";
  vob_vob_h_t_struct* v = q.vob;
  uint32_t obj = q.obj, elem = 0;
  vob_mtype_t kind = q.kind;
  char buf[kPname];
  if (!v || !obj) {
    uint32_t e = 0;
    if (pname.empty() || cmd_resolve_general(pname.c_str(), 0, CMD_RESOLVE_PNAMES, 0, &v, &obj, &e,
                                             &kind, sizeof buf, buf, 0, nullptr) != 0) {
      skipping(pname.c_str());
      return CMD_ST_FAIL;
    }
  }
  if (kind == 0 && vob_obj_get_mtype(v, obj, &kind) != 0) {
    skipping(pname.c_str());
    return CMD_ST_FAIL;
  }
  // The element the queries run on.
  bool slink = kind == CMD_MT_SLINK;
  int st = 0;
  if (kind == CMD_MT_NSDIR_ELEM || kind == CMD_MT_FILE_ELEM)
    elem = obj;
  else if (cmd_mtype_is_version(kind))
    st = vob_ver_get_elem(v, obj, &elem);
  else if (kind == CMD_MT_BRANCH)
    st = vob_branch_get_elem(v, obj, &elem);
  else if (!slink) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_CANNOT_PERFORM, vob_utl_mtype_to_str(kind),
               pname.empty() ? "???" : pname.c_str());
    skipping(pname.c_str());
    return CMD_ST_FAIL;
  }
  if (st != 0) {
    skipping(pname.c_str());
    return st;
  }
  vob_mtype_t ekind = kind;
  if (elem && elem != obj && vob_obj_get_mtype(v, elem, &ekind) != 0) ekind = kind;
  bool dir = is_dir_kind(ekind);
  if (!type_allows(a, slink ? 'l' : dir ? 'd' : 'f')) return 0;
  auto leaf_and_owner = [&](const std::string& p) {
    return cmd_utl_check_leafname(p.c_str(), a->name) && owner_matches(a, p);
  };
  if (!pname.empty() && !leaf_and_owner(pname)) return 0;

  std::vector<uint32_t> hits;
  bool queries = a->element || a->branch || a->version;
  if (slink) {
    if (!queries) hits.push_back(obj);
  } else if (!queries && !a->cview) {
    hits.push_back(elem);
  } else {
    uint32_t selected = 0;
    if (a->cview) {
      const char* tag = q.view_tag && *q.view_tag ? q.view_tag : nullptr;
      if (vob_elem_get_view_version(v, elem, tag, 0, &selected) != 0) return 0;
    }
    int max = a->nxname ? 1 : 0;
    std::vector<uint32_t> keep;
    if (a->element) {
      if ((st = eval(v, elem, VOB_QUERY_ELEM, a->element, 1, &keep)) != 0) return st;
      if (keep.empty()) return 0;
    }
    std::vector<uint32_t> branches;
    if (a->branch) {
      uint32_t from = elem;
      if (a->cview && (st = vob_ver_get_branch(v, selected, &from)) != 0) return st;
      if ((st = eval(v, from, VOB_QUERY_BRANCH, a->branch, 0, &branches)) != 0) return st;
      if (branches.empty()) return 0;
      if (!a->version) hits = branches;
    }
    if (a->version) {
      if (a->cview) {
        st = eval(v, selected, VOB_QUERY_VERSION, a->version, 1, &hits);
      } else if (a->branch) {
        for (uint32_t b : branches) {
          if ((st = eval(v, b, VOB_QUERY_VERSION, a->version, max, &hits)) != 0) break;
          if (a->nxname && !hits.empty()) break;
        }
      } else {
        st = eval(v, elem, VOB_QUERY_VERSION, a->version, max, &hits);
      }
      if (st != 0) return st;
    } else if (a->cview && !a->branch) {
      hits.push_back(selected);
    } else if (!a->branch) {
      hits.push_back(elem);
    }
  }
  if (hits.empty()) return 0;

  // Objects reached without a pathname are named in the view.
  if (pname.empty()) {
    char made[kPname] = "";
    const char* tag = q.view_tag && *q.view_tag ? q.view_tag : nullptr;
    if (vob_obj_to_pname(v, slink ? obj : elem, tag, sizeof made, made) != 0) return 0;
    bool through_ext = std::strstr(made, TBS_VER_EXT_MARK) != nullptr;
    if (a->nvisible && !through_ext) return 0;
    if (a->visible && through_ext) return 0;
    if (!leaf_and_owner(made)) return 0;
    if (q.made_pname) snprintf(q.made_pname, kPname, "%s", made);
  }
  auto* out = static_cast<uint32_t*>(stg_alloc(a->area, hits.size() * sizeof(uint32_t)));
  if (!out) return CMD_ST_NO_MEMORY;
  std::memcpy(out, hits.data(), hits.size() * sizeof(uint32_t));
  *q.matches = out;
  *q.nmatches = static_cast<int>(hits.size());
  return 0;
}

namespace {

struct Finder {
  cmd_find_args_t* a;
  bool failed = false;
  std::string tag;  // the view of the operand being searched
  bool commands = false;

  explicit Finder(cmd_find_args_t* args) : a(args) {
    for (int i = 0; i < a->action_count; i++)
      if (a->actions[i].kind != CMD_FIND_PRINT) commands = true;
  }

  // The actions on one match, in line order; a command that fails ends
  // this match's actions.  listed: named by a kind listing.  m: the match's
  // kind when the query already tells it, else 0.
  void act(const std::string& pname, vob_vob_h_t_struct* v, uint32_t obj, bool slink, bool listed,
           vob_mtype_t m = 0) {
    std::string ext;
    if (!slink && !listed && (m != 0 || vob_obj_get_mtype(v, obj, &m) == 0)) {
      char buf[kPname] = "";
      if (cmd_mtype_is_version(m) && vob_ver_get_idstr(v, obj, sizeof buf, buf) == 0) ext = buf;
      if (m == CMD_MT_BRANCH && vob_branch_get_pname(v, obj, sizeof buf, buf) == 0) ext = buf;
    }
    bool plain = slink || listed;
    std::string sfx = plain ? "" : TBS_VER_EXT_MARK;
    std::string xpn = pname + sfx + ext;
    if (commands) {
      setenv("TOLVANE_PN", pname.c_str(), 1);
      setenv("TOLVANE_XN_SFX", sfx.c_str(), 1);
      setenv("TOLVANE_ID_STR", ext.c_str(), 1);
      setenv("TOLVANE_XPN", xpn.c_str(), 1);
    }
    const std::string& shown = plain || a->nxname ? pname : xpn;
    for (int i = 0; i < a->action_count; i++) {
      const cmd_find_action_t& act = a->actions[i];
      if (act.kind == CMD_FIND_PRINT) {
        imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", shown.c_str());
        continue;
      }
      if (!act.argument) continue;
      if (act.kind == CMD_FIND_OK) {
        vob_ob_end_reads();
        std::string question = act.argument + std::string(" \"") + shown + "\"?";
        if (imsg_prompt_yes_no(0, question.c_str(), IMSG_ANSWER_YES | IMSG_ANSWER_NO,
                               IMSG_ANSWER_NO) != IMSG_ANSWER_YES)
          continue;
      }
      if (!run(act.argument)) break;
    }
  }

  // A command of -exec or -ok, through the shell as typed.
  static bool run(const char* command) {
    vob_ob_end_reads();
    fflush(stdout);
    fflush(stderr);
    const char* argv[] = {"/bin/sh", "-c", command, nullptr};
    int status = 0;
    int ran = sysutl_invokev_redirect(argv, &status);
    cmd__listing_hold::child_done();
    return ran == 0 && status == 0;
  }

  void query_and_act(const std::string& pname, vob_vob_h_t_struct* v, uint32_t obj,
                     vob_mtype_t kind) {
    char made[kPname] = "";
    int n = 0;
    uint32_t* matches = nullptr;
    cmd_find_query_arg_t q{a, pname.c_str(), tag.c_str(), v, obj, kind, made, &n, &matches};
    if (cmd_find_query(q) != 0) {
      failed = true;
      return;
    }
    std::string name = pname.empty() ? made : pname;
    // A version query answers versions, a branch query branches: no need
    // to read each match's kind again.
    bool slink = kind == CMD_MT_SLINK;
    vob_mtype_t known = slink ? 0 : a->version ? CMD_MT_VERSION : a->branch ? CMD_MT_BRANCH : 0;
    for (int i = 0; i < n; i++) act(name, v, matches[i], slink, false, known);
  }

  void walk(const std::string& pname, vob_vob_h_t_struct* v, uint32_t obj, vob_mtype_t kind,
            bool top) {
    std::string name = pname;
    if (kind == CMD_MT_SLINK && a->follow) {
      uint32_t e = 0;
      char resolved[kPname];
      if (cmd_utl_lookup_slink(pname.c_str(), &v, &obj, &e, &kind, sizeof resolved, resolved) !=
          0) {
        failed = true;
        return;
      }
      if (is_dir_kind(kind)) name += "/.";
    }
    if (!is_dir_kind(kind)) {
      if (!a->nvisible) query_and_act(name, v, obj, kind);
      return;
    }
    if (!a->depth && !a->nvisible) query_and_act(name, v, obj, kind);
    if (!a->directory && (!a->nrecurse || top)) entries(name, v, obj, kind);
    if (a->depth && !a->nvisible) query_and_act(name, v, obj, kind);
  }

  void entries(const std::string& name, vob_vob_h_t_struct* v, uint32_t obj, vob_mtype_t kind) {
    uint32_t dirver = obj;
    if (kind != CMD_MT_NSDIR_VERSION) {
      vob_vob_h_t_struct* dv = nullptr;
      uint32_t e = 0;
      char buf[kPname];
      if (cmd_resolve_general(name.c_str(), 0, CMD_RESOLVE_QUIET | CMD_RESOLVE_PNAMES, 0, &dv,
                              &dirver, &e, &kind, sizeof buf, buf, 0, nullptr) != 0 ||
          kind != CMD_MT_NSDIR_VERSION)
        return;
      v = dv;
    }
    stg_area_t area = stg_create_area(8192);
    cmd_nsdir_entry_t* list = nullptr;
    vob_mtype_t* kinds = nullptr;
    int count = 0;
    if (cmd_utl_read_nsdir(v, dirver, name.c_str(), 1, area, &list, &kinds, &count) != 0) {
      failed = true;
      stg_delete_area(&area);
      return;
    }
    struct Child {
      std::string name;
      uint32_t dbid;
      vob_mtype_t kind;
    };
    std::vector<Child> children;
    for (int i = 0; i < count; i++) children.push_back({list[i].name, list[i].dbid, kinds[i]});
    stg_delete_area(&area);
    for (const auto& c : children) {
      std::string child = name + "/" + c.name;
      vob_vob_h_t_struct* cv = v;
      uint32_t cobj = c.dbid, ce = 0;
      vob_mtype_t ck = c.kind;
      char buf[kPname];
      // What the view selects stands for the element; a link stays a link.
      if (ck != CMD_MT_SLINK &&
          cmd_resolve_general(child.c_str(), 0, CMD_RESOLVE_QUIET | CMD_RESOLVE_PNAMES, 0, &cv,
                              &cobj, &ce, &ck, sizeof buf, buf, 0, nullptr) != 0) {
        cv = v;
        cobj = c.dbid;
        ck = c.kind;
      }
      walk(child, cv, cobj, ck, false);
    }
  }

  // Every element of the repository, in batches.
  void enumerate(vob_vob_h_t_struct* v) {
    char brtype[256];
    const char* q = nullptr;
    for (const char* t : {a->element, a->branch, a->version})
      if (!q && t && cmd_findutl_depends_on_brtype(t, sizeof brtype, brtype)) q = t;
    std::vector<std::pair<uint32_t, vob_mtype_t>> objs;
    vob_cursor_h_t_struct* cursor = nullptr;
    uint32_t batch[kBatch];
    int n = 0;
    if (q) {
      uint32_t type = 0;
      if (vob_type_lookup(v, CMD_MT_BRANCH_TYPE, brtype, &type) != 0) return;
      std::unordered_set<uint32_t> seen;
      for (;;) {
        if (vob_brtype_next_objs(v, type, &cursor, kBatch, batch, &n) != 0) {
          failed = true;
          break;
        }
        if (n == 0) break;
        for (int i = 0; i < n; i++) {
          uint32_t e = 0;
          vob_mtype_t m = 0;
          if (vob_branch_get_elem(v, batch[i], &e) != 0 || !seen.insert(e).second) continue;
          if (vob_obj_get_mtype(v, e, &m) != 0) continue;
          if (!type_allows(a, m == CMD_MT_NSDIR_ELEM ? 'd' : 'f')) continue;
          objs.emplace_back(e, m);
        }
        // Act batch by batch so a large repository is never held whole.
        for (const auto& o : objs) one_enumerated(v, o.first, o.second);
        objs.clear();
      }
      return;
    }
    std::vector<vob_mtype_t> kinds;
    if (!a->types || !*a->types) {
      kinds = {CMD_MT_FILE_ELEM, CMD_MT_NSDIR_ELEM};
    } else {
      if (type_allows(a, 'f')) kinds.push_back(CMD_MT_FILE_ELEM);
      if (type_allows(a, 'd')) kinds.push_back(CMD_MT_NSDIR_ELEM);
      if (type_allows(a, 'l')) kinds.push_back(CMD_MT_SLINK);
    }
    for (vob_mtype_t m : kinds) {
      cursor = nullptr;
      for (;;) {
        if (vob_ob_next_objs(v, m, &cursor, kBatch, batch, &n) != 0) {
          failed = true;
          break;
        }
        if (n == 0) break;
        std::vector<uint32_t> ids(batch, batch + n);
        for (uint32_t id : ids) one_enumerated(v, id, m);
      }
    }
  }

  void one_enumerated(vob_vob_h_t_struct* v, uint32_t obj, vob_mtype_t m) {
    if (m == CMD_MT_SLINK && a->follow) {
      char made[kPname] = "";
      if (vob_obj_to_pname(v, obj, tag.empty() ? nullptr : tag.c_str(), sizeof made, made) == 0) {
        walk(made, v, obj, m, true);
        return;
      }
    }
    query_and_act("", v, obj, m);
  }

  // Objects by kind: "all" or kind names.
  void list_kinds(vob_vob_h_t_struct* v) {
    std::vector<vob_mtype_t> kinds;
    for (int i = 0; i < a->kinds.count; i++) {
      const char* k = a->kinds.vec[i];
      if (std::strcmp(k, "all") == 0) {
        for (vob_mtype_t m = 1; m <= CMD_MT_MAX; m++)
          if (m != 4 && m != 19 && m != 21 && m != 22 && m != 23 && m != 26) kinds.push_back(m);
        continue;
      }
      vob_mtype_t found = kind_word(k);
      for (vob_mtype_t m = 1; m <= CMD_MT_MAX && !found; m++)
        if (std::strcmp(vob_utl_mtype_to_str(m), k) == 0) found = m;
      if (!found) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_BAD_KIND, k);
        failed = true;
        continue;
      }
      kinds.push_back(found);
    }
    std::string mount;
    if (a->dbid) {
      char buf[kPname] = "";
      int st = vob_ob_get_mount_dir_pname(v, sizeof buf, buf);
      if (st != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_MOUNT, status_text(st).c_str());
        failed = true;
        return;
      }
      mount = buf;
    }
    uint32_t batch[kBatch];
    for (vob_mtype_t m : kinds) {
      vob_cursor_h_t_struct* cursor = nullptr;
      for (;;) {
        int n = 0;
        int st = vob_ob_next_objs(v, m, &cursor, kBatch, batch, &n);
        if (st != 0) {
          imsg_print(IMSG_ERROR, cmd__cat(), MSG_CANT_LIST, vob_utl_mtype_to_str(m), m,
                     status_text(st).c_str());
          break;
        }
        if (n == 0) break;
        std::vector<uint32_t> ids(batch, batch + n);
        for (uint32_t id : ids) {
          std::string name;
          if (a->dbid) {
            name = std::to_string(id) + "@" + mount;
          } else {
            char buf[kPname] = "";
            if (vob_obj_get_name_ext(v, id, sizeof buf, buf) != 0 &&
                vob_obj_get_selector(v, id, sizeof buf, buf) != 0) {
              imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_NAME, static_cast<int>(id));
              failed = true;
              continue;
            }
            name = buf;
          }
          act(name, v, id, false, true);
        }
      }
    }
  }

  void operand(const std::string& op, bool root_of_all) {
    vob_vob_h_t_struct* v = nullptr;
    uint32_t obj = 0, elem = 0;
    vob_mtype_t kind = 0;
    char buf[kPname];
    if (cmd_resolve_general(op.c_str(), 0, CMD_RESOLVE_PNAMES, 0, &v, &obj, &elem, &kind,
                            sizeof buf, buf, 0, nullptr) != 0) {
      skipping(op.c_str());
      failed = true;
      return;
    }
    std::string pname = op;
    while (pname.size() > 1 && pname.back() == '/') pname.pop_back();
    if (a->cview && kind != CMD_MT_SLINK) {
      // The view's own version of the element stands for an extended name.
      std::string plain = pname.substr(0, pname.find(TBS_VER_EXT_MARK));
      vob_vob_h_t_struct* pv = nullptr;
      uint32_t pobj = 0, pelem = 0;
      vob_mtype_t pkind = 0;
      if (cmd_resolve_general(plain.c_str(), 0, CMD_RESOLVE_PNAMES, 0, &pv, &pobj, &pelem, &pkind,
                              sizeof buf, buf, 0, nullptr) != 0) {
        skipping(op.c_str());
        failed = true;
        return;
      }
      if (pv != v || pobj != obj) {
        imsg_print(IMSG_WARNING, cmd__cat(), MSG_XNAME_DIFFERS, op.c_str());
        v = pv;
        obj = pobj;
        elem = pelem;
        kind = pkind;
      }
      pname = plain;
    }
    if (!a->nxname && is_dir_kind(kind) && pname != "." && !root_of_all) {
      uint32_t root = 0;
      if (vob_ob_get_root_nsdir_elem(v, &root) == 0 && root == (elem ? elem : obj)) pname += "/.";
    }
    char t[256] = "";
    if (cmd_utl_get_view_tag(op.c_str(), 0, sizeof t, t) != 0) {
      failed = true;
      return;
    }
    tag = t;
    if (a->kinds.count > 0)
      list_kinds(v);
    else if (!a->all || a->cview)
      walk(pname, v, obj, kind, true);
    else
      enumerate(v);
  }

  int run() {
    std::vector<std::string> ops;
    stg_area_t area = stg_create_area(4096);
    if (a->avobs) {
      a->all = 1;
      char** names = nullptr;
      int count = 0;
      if (cmd_utl_get_avobs(area, 0, &names, &count) != 0) failed = true;
      for (int i = 0; i < count; i++) ops.emplace_back(names[i]);
    } else if (a->pnames.count == 0) {
      ops.emplace_back(".");
    } else {
      for (int i = 0; i < a->pnames.count; i++) ops.emplace_back(a->pnames.vec[i]);
    }
    stg_delete_area(&area);
    for (auto& op : ops) {
      bool root_of_all = false;
      if (a->all && !a->avobs) {
        char root[kPname] = "";
        vob_vob_h_t_struct* rv = nullptr;
        if (cmd_utl_get_vobroot_dir(op.c_str(), root, &rv) == 0 && root[0]) {
          op = root;
          root_of_all = true;
        }
      }
      operand(op, root_of_all || a->avobs);
    }
    vob_ob_end_reads();
    return failed ? CMD_ST_FAIL : 0;
  }
};

}  // namespace

extern "C" int cmd_find(cmd_find_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_find", "lib/cmd/cmd_find");
  cmd__listing_hold hold;
  Finder f(args);
  return f.run();
}
