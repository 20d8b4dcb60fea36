// cmd_utl_vtree.cpp - an element's version tree in memory (checkouts in
// their places, labels, merge hyperlinks), thinned to the interesting
// versions when asked, and its indented listing.
//
// Every node lives in the caller's area.  A branch reached twice (a damaged
// tree) is built once, so the walk always ends.
#include <string.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "cmd_event_int.h"
#include "tbs/log.h"
#include "tbs/vpath.h"

namespace {

struct branch_entry {
  uint32_t branch, pred, latest;
};

struct vtree_ctx {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t elem = 0;
  int recurse = 0, prune = 0, with_ckouts = 0, label_limit = 0, merges_out = 0, merges_in = 0;
  stg_area_t area = nullptr;
  uint32_t merge_type = 0;
  std::vector<vob_ckout_info_t*> ckouts;
  std::vector<int32_t> ckout_nums;
  std::vector<branch_entry> branches;
  std::vector<std::pair<uint32_t, uint32_t>> labels;  // label type, version
  std::set<uint32_t> built;
  // Made once both lists are read, so a node finds its sub-branches and
  // labels without scanning every branch and label of the element.
  std::unordered_map<uint32_t, std::vector<uint32_t>> subs_of;  // version -> branches, in order
  std::unordered_map<uint32_t, std::vector<uint32_t>>
      labels_of;  // version -> label types, in order
  void index() {
    for (const auto& e : branches) subs_of[e.pred].push_back(e.branch);
    for (const auto& p : labels) labels_of[p.second].push_back(p.first);
  }
};

template <typename T>
T* area_array(stg_area_t area, const std::vector<T>& v) {
  if (v.empty()) return nullptr;
  auto* out = static_cast<T*>(stg_alloc(area, v.size() * sizeof(T)));
  if (out) memcpy(out, v.data(), v.size() * sizeof(T));
  return out;
}

int walk_branches(vtree_ctx& c, uint32_t branch, std::set<uint32_t>& seen) {
  if (!seen.insert(branch).second) return 0;
  branch_entry e{branch, 0, 0};
  vob_branch_get_pred_ver(c.vob, branch, &e.pred);
  vob_branch_get_latest_ver(c.vob, branch, &e.latest);
  c.branches.push_back(e);
  if (!c.recurse && !c.prune) return 0;
  std::vector<uint32_t> subs;
  vob_cursor_h_t_struct* cursor = nullptr;
  do {
    uint32_t batch[16];
    int n = 0;
    int st = vob_branch_next_sub_branches(c.vob, branch, &cursor, 16, batch, &n);
    if (st != 0) {
      if (cursor) vob_ob_cursor_close(c.vob, &cursor);
      return st;
    }
    subs.insert(subs.end(), batch, batch + n);
    if (n == 0) break;
  } while (cursor);
  for (uint32_t s : subs)
    if (int st = walk_branches(c, s, seen)) return st;
  return 0;
}

int build_branch(vtree_ctx& c, uint32_t branch, cmd_vtree_branch_t** out);

int make_node(vtree_ctx& c, uint32_t ver, const vob_ckout_info_t* ck, cmd_vtree_ver_t** out) {
  auto* n = static_cast<cmd_vtree_ver_t*>(stg_alloc(c.area, sizeof(cmd_vtree_ver_t)));
  if (!n) return CMD_ST_NO_MEMORY;
  memset(n, 0, sizeof *n);
  n->ver = ver;
  n->ckout = ck;
  if (c.recurse && ver) {
    std::vector<cmd_vtree_branch_t*> subs;
    auto found = c.subs_of.find(ver);
    if (found != c.subs_of.end())
      for (uint32_t branch : found->second) {
        cmd_vtree_branch_t* b = nullptr;
        if (int st = build_branch(c, branch, &b)) return st;
        if (b) subs.push_back(b);
      }
    n->subs = area_array(c.area, subs);
    n->nsubs = static_cast<int32_t>(subs.size());
  }
  auto labels = c.labels_of.find(ver);
  if (labels != c.labels_of.end()) {
    n->labels = area_array(c.area, labels->second);
    n->nlabels = static_cast<int32_t>(labels->second.size());
  }
  *out = n;
  return 0;
}

int node_number(vtree_ctx& c, const cmd_vtree_ver_t* n, int32_t* num) {
  if (n->ckout) {
    for (size_t i = 0; i < c.ckouts.size(); i++)
      if (c.ckouts[i] == n->ckout) {
        *num = c.ckout_nums[i];
        return 0;
      }
  }
  return vob_ver_get_ver_num(c.vob, n->ver, num);
}

int build_branch(vtree_ctx& c, uint32_t branch, cmd_vtree_branch_t** out) {
  *out = nullptr;
  if (!c.built.insert(branch).second) return 0;
  std::set<uint32_t> ckout_vers;
  for (auto* ck : c.ckouts) ckout_vers.insert(ck->ver);
  std::vector<uint32_t> vers;
  vob_cursor_h_t_struct* cursor = nullptr;
  do {
    uint32_t batch[64];
    int n = 0;
    int st = vob_branch_next_vers(c.vob, branch, &cursor, 64, batch, &n);
    if (st != 0) {
      if (cursor) vob_ob_cursor_close(c.vob, &cursor);
      return st;
    }
    vers.insert(vers.end(), batch, batch + n);
    if (n == 0) break;
  } while (cursor);
  std::vector<cmd_vtree_ver_t*> nodes;
  for (uint32_t v : vers) {
    // The checkout records place checked-out versions themselves.
    if (ckout_vers.count(v)) continue;
    cmd_vtree_ver_t* node = nullptr;
    if (int st = make_node(c, v, nullptr, &node)) return st;
    nodes.push_back(node);
  }
  for (size_t i = 0; i < c.ckouts.size(); i++) {
    vob_ckout_info_t* ck = c.ckouts[i];
    if (ck->branch != branch) continue;
    cmd_vtree_ver_t* node = nullptr;
    if (int st = make_node(c, ck->ver, ck, &node)) return st;
    if (ck->pred) {
      size_t at = nodes.size();
      for (size_t j = nodes.size(); j-- > 0;)
        if (nodes[j]->ver == ck->pred) {
          at = j;
          break;
        }
      if (at == nodes.size()) return CMD_INT_STATE("lib/cmd/cmd_utl");
      nodes.insert(nodes.begin() + static_cast<long>(at) + 1, node);
      continue;
    }
    int32_t num = c.ckout_nums[i], prev = 0;
    bool placed = false;
    for (size_t j = 0; j < nodes.size(); j++) {
      int32_t nn = 0;
      if (int st = node_number(c, nodes[j], &nn)) return st;
      if (nn > num && prev <= num) {
        nodes.insert(nodes.begin() + static_cast<long>(j), node);
        placed = true;
        break;
      }
      prev = nn;
    }
    if (!placed) {
      if (num < prev) return CMD_INT_STATE("lib/cmd/cmd_utl");
      nodes.push_back(node);
    }
  }
  auto* b = static_cast<cmd_vtree_branch_t*>(stg_alloc(c.area, sizeof(cmd_vtree_branch_t)));
  if (!b) return CMD_ST_NO_MEMORY;
  b->branch = branch;
  b->vers = area_array(c.area, nodes);
  b->nvers = static_cast<int32_t>(nodes.size());
  *out = b;
  return 0;
}

int hlink_pass(vtree_ctx& c, cmd_vtree_branch_t* b) {
  for (int i = 0; i < b->nvers; i++) {
    cmd_vtree_ver_t* n = b->vers[i];
    for (int dir = 1; dir <= 2; dir++) {
      if ((dir == 1 && !c.merges_out) || (dir == 2 && !c.merges_in)) continue;
      vob_hlink_info_t* list = nullptr;
      int count = 0;
      int st = cmd_utl_get_batch_hlinks(c.vob, n->ver, c.merge_type, dir, c.area, 0, &list, &count);
      if (st == 1005) {
        int found = 1;
        if (vob_obj_exists(c.vob, n->ver, &found) == 0 && !found) {
          n->ver = 0;
          break;
        }
      }
      if (st != 0) return st;
      if (dir == 1) {
        n->merges_out = list;
        n->nmerges_out = count;
      } else {
        n->merges_in = list;
        n->nmerges_in = count;
      }
    }
    for (int s = 0; s < n->nsubs; s++)
      if (int st = hlink_pass(c, n->subs[s])) return st;
  }
  return 0;
}

void drop_pass(cmd_vtree_branch_t* b) {
  int k = 0;
  for (int i = 0; i < b->nvers; i++) {
    cmd_vtree_ver_t* n = b->vers[i];
    for (int s = 0; s < n->nsubs; s++) drop_pass(n->subs[s]);
    if (n->ver) b->vers[k++] = n;
  }
  b->nvers = k;
}

void prune_pass(vtree_ctx& c, cmd_vtree_branch_t* b) {
  if (b->nvers == 0) return;
  uint32_t last = b->vers[b->nvers - 1]->ver;
  std::vector<cmd_vtree_ver_t*> kept;
  for (int i = 0; i < b->nvers; i++) {
    cmd_vtree_ver_t* n = b->vers[i];
    bool keep =
        n->nmerges_in > 0 || n->nmerges_out > 0 || n->nlabels > 0 || n->ckout || n->ver == last;
    if (!keep && c.subs_of.count(n->ver)) keep = true;
    for (int j = 1; !keep && j < b->nvers; j++)
      if (b->vers[j]->ckout && b->vers[j]->ckout->pred == n->ver) keep = true;
    if (keep) kept.push_back(n);
  }
  for (size_t i = 0; i < kept.size(); i++) b->vers[i] = kept[i];
  b->nvers = static_cast<int32_t>(kept.size());
  for (int i = 0; i < b->nvers; i++)
    for (int s = 0; s < b->vers[i]->nsubs; s++) prune_pass(c, b->vers[i]->subs[s]);
}

// 1005 for an object that is gone; other statuses stand.
bool vanished(vob_vob_h_t_struct* vob, uint32_t obj, int st) {
  if (st != 1005) return false;
  int found = 1;
  return vob_obj_exists(vob, obj, &found) == 0 && !found;
}

struct print_opts {
  const char* pname;
  vob_vob_h_t_struct* vob;
  uint32_t elem;
  int compress, label_limit, merges_out, merges_in, show_view, include_obsolete;
  // Whole lines not yet printed: a tree of thousands of versions printed
  // line by line wrote each on its own.  Printed before any other message
  // and when the tree is done.
  std::string* pending;
};

void flush(const print_opts& o) {
  if (o.pending->empty()) return;
  cmd__common(2, TBS_MSG_TEXT, o.pending->c_str());
  o.pending->clear();
}

void put_line(const print_opts& o, const std::string& line) {
  *o.pending += line;
  *o.pending += cmd__common_text(TBS_MSG_NEWLINE);
  if (o.pending->size() >= 65536) flush(o);
}

std::string ext_pname(const char* pname, const char* ext) {
  char buf[2048];
  if (tbs_version_ext_pname(buf, sizeof buf, pname, ext) != 0) return std::string(pname) + ext;
  return buf;
}

int print_merges(const print_opts& o, const vob_hlink_info_t* list, int count, bool out) {
  if (count > 0) flush(o);
  for (int i = 0; i < count; i++) {
    const vob_hlink_info_t& h = list[i];
    if (h.from_vob != o.vob || h.to_vob != o.vob) continue;
    uint32_t other = out ? h.to_dbid : h.from_dbid;
    vob_mtype_t m = 0;
    int st = vob_obj_get_mtype(o.vob, other, &m);
    if (st != 0) {
      if (vanished(o.vob, other, st)) continue;
      return st;
    }
    if (!cmd_mtype_is_version(m)) continue;
    uint32_t elem = 0;
    st = vob_ver_get_elem(o.vob, other, &elem);
    if (st != 0) {
      if (vanished(o.vob, other, st)) continue;
      return st;
    }
    if (elem != o.elem) continue;
    char id[1024];
    st = vob_ver_get_idstr(o.vob, other, sizeof id, id);
    if (st != 0) {
      if (vanished(o.vob, other, st)) continue;
      return st;
    }
    cmd__msg(out ? 384 : 386, id);
  }
  return 0;
}

int print_version(const print_opts& o, const char* bpname, const cmd_vtree_ver_t* n) {
  char id[1024];
  int st;
  if (n->ckout) {
    st = vob_ver_get_idstr(o.vob, n->ver, sizeof id, id);
  } else {
    int32_t num = 0;
    st = vob_ver_get_ver_num(o.vob, n->ver, &num);
    if (st == 0) {
      std::string t = std::string(bpname) + '/' + std::to_string(static_cast<unsigned long>(num));
      if (t.size() >= sizeof id) return CMD_ST_TOO_SMALL;
      memcpy(id, t.c_str(), t.size() + 1);
    }
  }
  if (st != 0) return vanished(o.vob, n->ver, st) ? 0 : st;
  // The line is gathered whole (name, labels, line end).
  std::string line = ext_pname(o.pname, id);
  if (n->ckout && o.show_view) {
    char tag[1024];
    std::string v = cmd_utl_view_uuid_to_tag(&n->ckout->view_uuid, sizeof tag, tag) == 0
                        ? std::string(tag)
                        : std::string(n->ckout->view_host) + ":" + n->ckout->view_storage;
    *o.pending += line;
    line.clear();
    flush(o);
    cmd__msg(385, v.c_str());
  }
  if (n->nlabels > 0 && (o.label_limit == -1 || o.label_limit > 0)) {
    int printed = 0;
    for (int i = 0; i < n->nlabels; i++) {
      if (o.label_limit != -1 && printed == o.label_limit) {
        line += cmd__common_text(TBS_MSG_LIST_SEP);
        line += cmd__common_text(TBS_MSG_ELLIPSIS);
        break;
      }
      char name[256];
      st = vob_type_get_name(o.vob, n->labels[i], sizeof name, name);
      if (st != 0) {
        if (vanished(o.vob, n->labels[i], st)) continue;
        *o.pending += line;
        return st;
      }
      line += cmd__common_text(printed == 0 ? TBS_MSG_LIST_OPEN : TBS_MSG_LIST_SEP);
      if (printed == 0) line += cmd__common_text(TBS_MSG_BRACKET_OPEN);
      line += name;
      printed++;
    }
    if (printed > 0) line += cmd__common_text(TBS_MSG_BRACKET_CLOSE);
  }
  put_line(o, line);
  if (o.merges_out)
    if (int s = print_merges(o, n->merges_out, n->nmerges_out, true)) return s;
  if (o.merges_in)
    if (int s = print_merges(o, n->merges_in, n->nmerges_in, false)) return s;
  return 0;
}

int print_branch(const print_opts& o, const cmd_vtree_branch_t* b) {
  bool hidden = false;
  if (!o.include_obsolete) {
    uint32_t type = 0;
    int st = vob_obj_get_type(o.vob, b->branch, &type);
    if (st == 1005) return vanished(o.vob, b->branch, st) ? 0 : st;
    int obs = 0;
    if (st == 0 && type) {
      st = vob_obj_get_obsolete(o.vob, type, &obs);
      if (st == 1005) return vanished(o.vob, type, st) ? 0 : st;
      if (st == 0 && obs) hidden = true;
    }
    if (!hidden) {
      st = vob_obj_get_obsolete(o.vob, b->branch, &obs);
      if (st == 1005) return vanished(o.vob, b->branch, st) ? 0 : st;
      if (st == 0 && obs) hidden = true;
    }
  }
  char bp[1024] = "";
  int st = vob_branch_get_pname(o.vob, b->branch, sizeof bp, bp);
  if (st != 0) return vanished(o.vob, b->branch, st) ? 0 : st;
  if (!hidden) put_line(o, ext_pname(o.pname, bp));
  for (int i = 0; i < b->nvers; i++) {
    const cmd_vtree_ver_t* n = b->vers[i];
    bool worth = true;
    if (o.compress) {
      const cmd_vtree_ver_t* next = i + 1 < b->nvers ? b->vers[i + 1] : nullptr;
      worth = i + 1 == b->nvers || n->nsubs > 0 || n->nlabels > 0 ||
              (n->nmerges_out > 0 && o.merges_out) || (n->nmerges_in > 0 && o.merges_in) ||
              (next && next->ckout && next->ckout->pred == n->ver);
    }
    if (!hidden && worth)
      if (int s = print_version(o, bp, n)) return s;
    for (int s = 0; s < n->nsubs; s++)
      if (int r = print_branch(o, n->subs[s])) return r;
  }
  return 0;
}

}  // namespace

extern "C" {

int cmd_utl_get_vtree(vob_vob_h_t_struct* vob, uint32_t elem, uint32_t branch, int recurse,
                      int prune, int with_ckouts, int label_limit, int merges_out, int merges_in,
                      stg_area_t area, cmd_vtree_branch_t** root) {
  if (!vob || !elem || !root || !cmd__area_ok(area))
    return CMD_INT_ERROR("cmd_utl_get_vtree", "lib/cmd/cmd_utl");
  *root = nullptr;
  if (imsg_get_desired_verbosity() > 1 && imsg_should_trace("cmd", 2))
    imsg_print_shared(IMSG_TRACE, "cmd", nullptr, -1, "cmd_utl_get_vtree  recurse:%d\n", recurse);
  vtree_ctx c;
  c.vob = vob;
  c.elem = elem;
  c.recurse = recurse;
  c.prune = prune;
  c.with_ckouts = with_ckouts;
  c.label_limit = label_limit;
  c.merges_out = merges_out;
  c.merges_in = merges_in;
  c.area = area;
  auto fail = [&](int st) {
    int open = 0;
    if (vob_ob_is_in_trans(vob, &open) == 0 && open) vob_ob_end_trans(vob);
    return st;
  };
  if ((merges_out || merges_in) &&
      vob_ob_get_wk_obj(vob, VOB_WKOBJ_HLTYPE_MERGE, &c.merge_type) != 0)
    c.merge_type = 0;
  if (!branch) {
    int st = vob_elem_get_main_branch(vob, elem, &branch);
    if (st != 0) return fail(st);
  }
  std::set<uint32_t> seen;
  if (int st = walk_branches(c, branch, seen)) return fail(st);
  vob_cursor_h_t_struct* cursor = nullptr;
  if (prune || label_limit != 0) {
    do {
      uint32_t vers[64], types[64];
      int n = 0;
      int st = vob_elem_next_label_vers(vob, elem, &cursor, 64, vers, types, &n);
      if (st != 0) {
        if (cursor) vob_ob_cursor_close(vob, &cursor);
        return fail(st);
      }
      for (int i = 0; i < n; i++) c.labels.emplace_back(types[i], vers[i]);
      if (n == 0) break;
    } while (cursor);
  }
  if (with_ckouts) {
    do {
      uint32_t vers[4];
      int n = 0;
      int st = vob_elem_next_ckouts(vob, elem, nullptr, &cursor, 4, vers, &n);
      if (st != 0) {
        if (cursor) vob_ob_cursor_close(vob, &cursor);
        return fail(st);
      }
      for (int i = 0; i < n; i++) {
        auto* ck = static_cast<vob_ckout_info_t*>(stg_alloc(area, sizeof(vob_ckout_info_t)));
        if (!ck) {
          if (cursor) vob_ob_cursor_close(vob, &cursor);
          return fail(CMD_ST_NO_MEMORY);
        }
        if (vob_ver_get_ckout_info(vob, vers[i], ck) != 0) continue;
        int32_t num = 0;
        if (vob_ver_get_ver_num(vob, vers[i], &num) != 0) num = 0;
        c.ckouts.push_back(ck);
        c.ckout_nums.push_back(num);
      }
      if (n == 0) break;
    } while (cursor);
  }
  c.index();
  cmd_vtree_branch_t* top = nullptr;
  if (int st = build_branch(c, branch, &top)) return fail(st);
  if (!top) return fail(CMD_INT_STATE("lib/cmd/cmd_utl"));
  if (int st = hlink_pass(c, top)) return fail(st);
  drop_pass(top);
  if (prune) prune_pass(c, top);
  *root = top;
  return 0;
}

int cmd_utl_print_vtree(const char* elem_pname, vob_vob_h_t_struct* vob,
                        const cmd_vtree_branch_t* root, int compress, int, int label_limit,
                        int merges_out, int merges_in, int show_view, int include_obsolete) {
  if (!elem_pname || !vob || !root || root->nvers == 0 || !root->vers[0] || !root->vers[0]->ver)
    return CMD_INT_ERROR("cmd_utl_print_vtree", "lib/cmd/cmd_utl");
  uint32_t elem = 0;
  int st = vob_ver_get_elem(vob, root->vers[0]->ver, &elem);
  if (st != 0) return vanished(vob, root->vers[0]->ver, st) ? 0 : st;
  std::string pending;
  print_opts o{elem_pname, vob,       elem,      compress,         label_limit,
               merges_out, merges_in, show_view, include_obsolete, &pending};
  st = print_branch(o, root);
  flush(o);
  return st;
}

}  // extern "C"
