// cmd_findfixes.cpp - findfixes: for each element, the versions that went
// into the to-version but not into the from-version, found by walking both
// ancestries along predecessors and incoming merge arrows.
#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_utl_int.h"
#include "ks/imsg.h"
#include "tbs/vpath.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kBatch = 256;
constexpr size_t kPname = 1024;
constexpr int MSG_SKIPPING = 135;

bool is_dir_kind(vob_mtype_t m) {
  return m == CMD_MT_NSDIR_ELEM || m == CMD_MT_NSDIR_VERSION;
}

struct Fixes {
  explicit Fixes(cmd_findfixes_args_t* args) : a(args) {}
  cmd_findfixes_args_t* a;
  bool failed = false;
  std::string tag;
  uint32_t merge_type = 0;
  vob_vob_h_t_struct* merge_type_of = nullptr;

  // Walks an ancestry from start, marking as it goes; each version not
  // marked before goes to fn.  A version without a predecessor ends only
  // its own step: the versions still on the work list (merge sources among
  // them) are followed, so their ancestry is never taken for fixes.
  template <class Fn>
  int ancestry(vob_vob_h_t_struct* v, uint32_t start, std::unordered_set<uint32_t>* marked, Fn fn) {
    std::deque<uint32_t> work{start};
    if (merge_type_of != v) {
      merge_type_of = v;
      if (vob_ob_get_wk_obj(v, VOB_WKOBJ_HLTYPE_MERGE, &merge_type) != 0) merge_type = 0;
    }
    while (!work.empty()) {
      uint32_t ver = work.front();
      work.pop_front();
      if (!marked->insert(ver).second) continue;
      uint32_t pred = 0;
      int st = vob_ver_get_pred_ver(v, ver, &pred);
      if (st == 0)
        work.push_back(pred);
      else if (st != CMD_ST_NOT_FOUND)
        return st;
      if (merge_type) {
        stg_area_t area = stg_create_area(1024);
        vob_hlink_info_t* links = nullptr;
        int n = 0;
        if (cmd_utl_get_hlinks(v, ver, merge_type, 2, area, &links, &n) == 0)
          for (int i = 0; i < n; i++)
            if (links[i].from_vob == v && links[i].from_dbid) work.push_back(links[i].from_dbid);
        stg_delete_area(&area);
      }
      fn(ver);
    }
    return 0;
  }

  void process(const std::string& given, vob_vob_h_t_struct* v, uint32_t obj, vob_mtype_t kind) {
    uint32_t elem = 0;
    if (kind == CMD_MT_NSDIR_ELEM || kind == CMD_MT_FILE_ELEM)
      elem = obj;
    else if (!cmd_mtype_is_version(kind) || vob_ver_get_elem(v, obj, &elem) != 0) {
      failed = true;
      return;
    }
    std::string pname = given;
    const char* view = tag.empty() ? nullptr : tag.c_str();
    if (pname.empty()) {
      char made[kPname] = "";
      if (vob_obj_to_pname(v, elem, view, sizeof made, made) == 0) {
        pname = made;
        size_t ext = pname.find(TBS_VER_EXT_MARK);
        bool through_ext = ext != std::string::npos;
        if ((a->nvisible && !through_ext) || (a->visible && through_ext)) return;
        if (through_ext) pname.erase(ext);
      } else if (a->nvisible || a->visible) {
        return;
      }
    }
    uint32_t from = 0, to = 0;
    if (vob_resolve_ver(v, elem, a->fversion, &from) != 0) {
      failed = true;
      return;
    }
    int st = a->tversion ? vob_resolve_ver(v, elem, a->tversion, &to)
                         : vob_elem_get_view_version(v, elem, view, 0, &to);
    if (st != 0) {
      failed = true;
      return;
    }
    if (a->elem_fn) a->elem_fn(v, &elem, pname.empty() ? "???" : pname.c_str(), a->elem_data);
    std::unordered_set<uint32_t> marked;
    if (ancestry(v, from, &marked, [](uint32_t) {}) != 0) {
      failed = true;
      return;
    }
    st = ancestry(v, to, &marked, [&](uint32_t ver) {
      char id[kPname] = "";
      if (vob_ver_get_idstr(v, ver, sizeof id, id) != 0) id[0] = '\0';
      if (a->ver_fn) a->ver_fn(v, &ver, id, a->ver_data);
    });
    if (st != 0) failed = true;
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
      if (!a->nvisible) process(name, v, obj, kind);
      return;
    }
    if (!a->depth && !a->nvisible) process(name, v, obj, kind);
    if (!a->directory && (!a->nrecurse || top)) entries(name, v, obj, kind);
    if (a->depth && !a->nvisible) process(name, v, obj, kind);
  }

  void entries(const std::string& name, vob_vob_h_t_struct* v, uint32_t dirver, vob_mtype_t kind) {
    char buf[kPname];
    if (kind != CMD_MT_NSDIR_VERSION) {
      uint32_t e = 0;
      if (cmd_resolve_general(name.c_str(), 0, CMD_RESOLVE_QUIET | CMD_RESOLVE_PNAMES, 0, &v,
                              &dirver, &e, &kind, sizeof buf, buf, 0, nullptr) != 0 ||
          kind != CMD_MT_NSDIR_VERSION)
        return;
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
    std::vector<std::pair<std::string, std::pair<uint32_t, vob_mtype_t>>> children;
    for (int i = 0; i < count; i++) children.push_back({list[i].name, {list[i].dbid, kinds[i]}});
    stg_delete_area(&area);
    for (const auto& c : children) {
      std::string child = name + "/" + c.first;
      vob_vob_h_t_struct* cv = v;
      uint32_t cobj = c.second.first, ce = 0;
      vob_mtype_t ck = c.second.second;
      if (ck != CMD_MT_SLINK &&
          cmd_resolve_general(child.c_str(), 0, CMD_RESOLVE_QUIET | CMD_RESOLVE_PNAMES, 0, &cv,
                              &cobj, &ce, &ck, sizeof buf, buf, 0, nullptr) != 0) {
        cv = v;
        cobj = c.second.first;
        ck = c.second.second;
      }
      walk(child, cv, cobj, ck, false);
    }
  }

  void enumerate(vob_vob_h_t_struct* v) {
    uint32_t batch[kBatch];
    for (vob_mtype_t m : {CMD_MT_FILE_ELEM, CMD_MT_NSDIR_ELEM}) {
      vob_cursor_h_t_struct* cursor = nullptr;
      for (;;) {
        int n = 0;
        if (vob_ob_next_objs(v, m, &cursor, kBatch, batch, &n) != 0) {
          failed = true;
          break;
        }
        if (n == 0) break;
        std::vector<uint32_t> ids(batch, batch + n);
        for (uint32_t id : ids) process("", v, id, m);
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
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_SKIPPING, op.c_str());
      failed = true;
      return;
    }
    std::string pname = op;
    while (pname.size() > 1 && pname.back() == '/') pname.pop_back();
    if (is_dir_kind(kind) && pname != "." && !root_of_all) {
      uint32_t root = 0;
      if (vob_ob_get_root_nsdir_elem(v, &root) == 0 && root == (elem ? elem : obj)) pname += "/.";
    }
    char t[256] = "";
    if (cmd_utl_get_view_tag(op.c_str(), 0, sizeof t, t) != 0) {
      failed = true;
      return;
    }
    tag = t;
    if (a->all)
      enumerate(v);
    else
      walk(pname, v, obj, kind, true);
  }

  int run() {
    std::vector<std::string> ops;
    if (a->avobs) {
      a->all = 1;
      stg_area_t area = stg_create_area(4096);
      char** names = nullptr;
      int count = 0;
      if (cmd_utl_get_avobs(area, 0, &names, &count) != 0) failed = true;
      for (int i = 0; i < count; i++) ops.emplace_back(names[i]);
      stg_delete_area(&area);
    } else if (a->pnames.count == 0) {
      ops.emplace_back(".");
    } else {
      for (int i = 0; i < a->pnames.count; i++) ops.emplace_back(a->pnames.vec[i]);
    }
    for (auto& op : ops) {
      bool root_of_all = a->avobs;
      if (a->all && !a->avobs) {
        char root[kPname] = "";
        vob_vob_h_t_struct* rv = nullptr;
        if (cmd_utl_get_vobroot_dir(op.c_str(), root, &rv) == 0 && root[0]) {
          op = root;
          root_of_all = true;
        }
      }
      operand(op, root_of_all);
    }
    vob_ob_end_reads();
    return failed ? CMD_ST_FAIL : 0;
  }
};

}  // namespace

extern "C" int cmd_findfixes(cmd_findfixes_args_t* args) {
  if (!args || !args->fversion) return CMD_INT_ERROR("cmd_findfixes", "lib/cmd/cmd_findfixes");
  Fixes f(args);
  return f.run();
}
