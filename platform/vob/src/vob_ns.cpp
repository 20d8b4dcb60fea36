// vob_ns.cpp - directories, versions by branch path, pools, inherited
// hyperlinks, and the names that need a view.  A pathname in a view's copy
// area names what the view loads there (asked through the view hooks); in
// no view only a repository's tag names something (its root directory
// element).
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/file.h"
#include "os/watch.h"
#include "vob/vob_view.h"
#include "vob_data.h"
#include "xdr2/rgy.h"

namespace {

// The repository whose tag is the whole pathname, and its root element.
int root_of_tag(const char* pname, vob_vob_h_t_struct** vob, uint32_t* dbid) {
  if (!pname || !vob || !dbid) return VOB_BAD_ARG();
  vob_vob_h_t_struct* v = nullptr;
  int st = vob_resolve_vob(pname, 0, &v);
  if (st != 0) return st;
  if (v->tag != pname) return VOB_ST_NOT_FOUND;  // a path below the tag: no view selects it
  uint32_t root = 0;
  st = vob_ob_get_wk_obj(v, VOB_WKOBJ_ROOT_DIR, &root);
  if (st == 0) {
    *vob = v;
    *dbid = root;
  }
  return st;
}

// An absolute pathname: the directory part resolved (links followed), the
// last component kept, as the view library names its copy-area paths.  Out
// of line: its working-directory buffer stays off the stack of the opens
// its caller makes.
__attribute__((noinline)) std::string abs_path(const std::string& p) {
  std::string a = p;
  if (a.empty() || a[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return p;
    a = std::string(cwd) + "/" + a;
  }
  while (a.size() > 1 && a.back() == '/') a.pop_back();
  size_t slash = a.rfind('/');
  std::string dir = slash == 0 ? "/" : a.substr(0, slash), leaf = a.substr(slash + 1);
  // Resolved once a directory while the name leads to what it found.
  std::string r;
  if (!os_real_path_kept(dir, &r)) return a;
  if (leaf.empty() || leaf == ".") return r;
  return (r == "/" ? "" : r) + "/" + leaf;
}

// The version a view loads for an element (else the one it selects); 1002
// when it has none.
int view_version(const vob_view_hooks_t* hooks, const char* tag, vob_vob_h_t_struct* v,
                 uint32_t elem, uint32_t* ver) {
  uint32_t sel = 0, loaded = 0;
  int st = hooks->get_selected_ver(hooks->ctx, tag, v, elem, &sel, &loaded);
  if (st != 0) return st;
  *ver = loaded ? loaded : sel;
  return *ver ? 0 : VOB_ST_NOT_FOUND;
}

// Where view tag loads v's root along the absolute path abs (its end
// there), or npos.  Out of line: its name buffer stays off the stack of the
// opens its caller makes.
__attribute__((noinline)) size_t root_end_along(const vob_view_hooks_t* hooks, const char* tag,
                                                const std::string& abs, vob_vob_h_t_struct* v,
                                                uint32_t* root) {
  char at[4096];
  if (vob_ob_get_wk_obj(v, VOB_WKOBJ_ROOT_DIR, root) != 0 ||
      hooks->obj_to_pname(hooks->ctx, tag, v, *root, sizeof at, at) != 0)
    return std::string::npos;
  const size_t n = std::strlen(at);
  if (n > abs.size() || abs.compare(0, n, at) != 0 || (n < abs.size() && abs[n] != '/'))
    return std::string::npos;
  return n;
}

// A pathname in a view's copy area: the repository whose root the view
// loads at a leading part of it, then each further name looked up in the
// directory version the view loads.  1002 when the path lies in no view or
// the view loads nothing there (a view-private name).
int resolve_in_view(const char* pname, vob_vob_h_t_struct** vob, uint32_t* elem, uint32_t* ver,
                    std::string* tag_out = nullptr) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  if (!hooks || !hooks->path_to_view || !hooks->obj_to_pname || !hooks->get_selected_ver)
    return VOB_ST_NOT_FOUND;
  vob_view_ident_t id{};
  int st = hooks->path_to_view(hooks->ctx, pname, &id);
  if (st != 0) return st;
  id.tag[sizeof id.tag - 1] = '\0';
  if (!id.tag[0]) return VOB_ST_NOT_FOUND;
  const std::string abs = abs_path(pname);
  // The view loads v's root at abs up to end: the names below it walked.
  auto walk_from = [&](vob_vob_h_t_struct* v, uint32_t cur, size_t end) {
    size_t pos = end;
    while (pos < abs.size()) {
      size_t next = abs.find('/', pos + 1);
      std::string name =
          abs.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
      pos = next == std::string::npos ? abs.size() : next;
      if (name.empty() || name == ".") continue;
      uint32_t dirver = 0, obj = 0;
      st = view_version(hooks, id.tag, v, cur, &dirver);
      if (st == 0) st = vob_nsdir_lookup_obj(v, dirver, name.c_str(), &obj);
      if (st != 0) return st == VOB_ST_NOT_FOUND || name == ".." ? VOB_ST_NOT_FOUND : st;
      cur = obj;
    }
    uint32_t got = 0;
    st = view_version(hooks, id.tag, v, cur, &got);
    if (st != 0) return st;
    *vob = v;
    *elem = cur;
    *ver = got;
    if (tag_out) *tag_out = id.tag;
    return 0;
  };
  // Where the view loads v's root along abs (its end there), or npos.
  auto root_end = [&](vob_vob_h_t_struct* v, uint32_t* root) {
    return root_end_along(hooks, id.tag, abs, v, root);
  };
  // Every entry the view loads along the path is of one repository: only
  // its root can lie here.  When its one tag ends in the component the
  // root lies at, the tags read below would answer with it: the registry's
  // tags are not read for it.
  tbs_uuid_t along{};
  std::string sole;
  if (hooks->replica_along && vob__tags_may_stay_unread() &&
      hooks->replica_along(hooks->ctx, id.tag, abs.c_str(), &along) == 0 &&
      vob__sole_tag(along, &sole)) {
    const size_t slash = sole.find_last_of('/');
    const std::string last = slash == std::string::npos ? "" : sole.substr(slash);
    // The tag's last component ends where the view loads the root.
    auto ends_last = [&](size_t end) {
      return end != std::string::npos && end >= last.size() &&
             abs.compare(end - last.size(), last.size(), last) == 0;
    };
    vob_vob_h_t_struct* v = nullptr;
    uint32_t root = 0;
    size_t end = std::string::npos;
    const size_t first = last.size() > 1 ? abs.find(last) : std::string::npos;
    if (first != std::string::npos && vob__open_replica_registered(along, &v) == 0)
      end = root_end(v, &root);
    if (ends_last(end)) return walk_from(v, root, end);
  }
  // Each leading part of the path that may hold a repository's root.  A copy area holds a
  // repository at its whole tag or, as loads lay it out, at the tag's last component.  Tried
  // in this order, each repository opened only when its turn comes (the first that the view
  // loads there answers).
  struct Part {
    size_t at;        // where the part's tag or last component starts
    const char* tag;  // the registered tag; null: the repository the path names at `at`
    size_t end;       // where the part ends (tag given)
  };
  std::vector<Part> at_parts;
  // Kept while the registry stays (shared: a re-read leaves this one whole).
  const std::shared_ptr<const vob__tag_names_t> names = vob__tag_names_for(abs);
  const vob__tag_names_t& tags = *names;
  tags.index();
  // Only a part that a registered tag leads can hold a repository at its
  // whole tag: the others need no look-up (each reads the registry).
  auto tag_leads = [&](size_t i) {
    for (size_t e = abs.find('/', i + 1);; e = abs.find('/', e + 1)) {
      if (tags.has(std::string_view(abs).substr(i, e == std::string::npos ? e : e - i)))
        return true;
      if (e == std::string::npos) return false;
    }
  };
  for (size_t i = abs.find('/'); i != std::string::npos; i = abs.find('/', i + 1)) {
    if (tag_leads(i)) at_parts.push_back({i, nullptr, 0});
    size_t next = abs.find('/', i + 1);
    std::string_view comp =
        std::string_view(abs).substr(i + 1, next == std::string::npos ? next : next - i - 1);
    if (comp.empty()) continue;
    for (size_t k : tags.with_last(comp))
      at_parts.push_back({i, tags.c_str(k), i + 1 + comp.size()});
  }
  for (const Part& part : at_parts) {
    vob_vob_h_t_struct* v = nullptr;
    size_t end = part.end;
    if (!part.tag) {
      if (vob_resolve_vob(abs.c_str() + part.at, 0, &v) != 0 || v->tag.empty() ||
          abs.compare(part.at, v->tag.size(), v->tag) != 0)
        continue;
      end = part.at + v->tag.size();
    }
    if (end < abs.size() && abs[end] != '/') continue;
    if (part.tag && vob_resolve_vob(part.tag, 0, &v) != 0) continue;
    uint32_t cur = 0;
    if (root_end(v, &cur) != end) continue;
    // The view loads this repository's root here: walk the names below it.
    return walk_from(v, cur, end);
  }
  return VOB_ST_NOT_FOUND;
}

bool all_digits(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One component of a cleaned extended part: where it starts and its text.
struct Comp {
  size_t off;
  std::string text;
};

std::vector<Comp> comps_of(const std::string& rest) {
  std::vector<Comp> out;
  for (size_t pos = 0; pos < rest.size();) {
    size_t start = pos + 1, end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) out.push_back({start, rest.substr(start, end - start)});
    pos = end;
  }
  return out;
}

// What the cleaned rest of an extended pathname names below the element
// elem, taken one component at a time against the repository: below an
// element its main branch (or a label it carries), below a branch a
// version number, LATEST, CHECKEDOUT (the view's checkout of that
// branch), a sub-branch, else a label on a version of that branch; below a
// directory version a name it holds, whose element takes a branch in turn.
// Ending on a branch gives the branch.  The steps taken go to *steps.
// 1002 for anything no version holds, a name below a file version or a
// link, CHECKEDOUT with no checkout there (or outside a view).
int walk_extended(vob_vob_h_t_struct* v, uint32_t elem, const std::string& view_tag,
                  const std::string& rest, std::vector<vob_xpn_step_t>* steps, uint32_t* out) {
  enum { kElem, kBranch, kVersion } at = kElem;
  uint32_t obj = elem, cur_elem = elem;
  size_t branch_at = 0;
  auto version_found = [&](uint32_t ver, size_t from, size_t end) {
    steps->push_back({VOB_XPN_VERSION, from, end - from});
    obj = ver;
    at = kVersion;
  };
  for (const Comp& c : comps_of(rest)) {
    const size_t end = c.off + c.text.size();
    vob_mtype_t m = 0;
    int st = 0;
    uint32_t found = 0;
    if (at == kVersion) {
      if ((st = vob_obj_get_mtype(v, obj, &m)) != 0) return st;
      if (m != VOB_MTYPE_NSDIR_VERSION) return VOB_ST_NOT_FOUND;
      if ((st = vob_nsdir_lookup_obj(v, obj, c.text.c_str(), &found)) != 0) return st;
      steps->push_back({VOB_XPN_NAME, c.off, c.text.size()});
      obj = cur_elem = found;
      at = kElem;
      continue;
    }
    if (at == kElem) {
      // A symbolic link is no element: nothing lies below it here.
      if ((st = vob_obj_get_mtype(v, obj, &m)) != 0) return st;
      if (!vob_utl_mtype_is_elem(m)) return VOB_ST_NOT_FOUND;
      if (vob_elem_get_branch(v, obj, ("/" + c.text).c_str(), &found) == 0) {
        obj = found;
        branch_at = c.off - 1;
        at = kBranch;
        continue;
      }
      uint32_t type = 0;
      if (vob_resolve_type(v, VOB_MTYPE_LABEL_TYPE, c.text.c_str(), 0, 0, &type) != 0 ||
          vob_elem_get_label_ver(v, obj, type, &found) != 0 || !found)
        return VOB_ST_NOT_FOUND;
      version_found(found, c.off - 1, end);
      continue;
    }
    // Below the branch obj of cur_elem.
    const std::string path = rest.substr(branch_at, end - branch_at);
    if (all_digits(c.text) || c.text == "LATEST") {
      st = vob_elem_idstr_to_version(v, cur_elem, path.c_str(), &found);
      if (st != 0) return st == VOB_ST_INVALID ? VOB_ST_NOT_FOUND : st;
      version_found(found, branch_at, end);
      continue;
    }
    if (c.text == "CHECKEDOUT") {
      if (view_tag.empty() || vob_branch_get_ckout_ver(v, obj, view_tag.c_str(), &found) != 0 ||
          !found)
        return VOB_ST_NOT_FOUND;
      version_found(found, branch_at, end);
      continue;
    }
    if (vob_elem_get_branch(v, cur_elem, path.c_str(), &found) == 0) {
      obj = found;
      continue;
    }
    uint32_t type = 0, on = 0;
    if (vob_resolve_type(v, VOB_MTYPE_LABEL_TYPE, c.text.c_str(), 0, 0, &type) != 0 ||
        vob_branch_get_label_ver(v, obj, type, &found) != 0 || !found ||
        vob_ver_get_branch(v, found, &on) != 0 || on != obj)
      return VOB_ST_NOT_FOUND;
    version_found(found, branch_at, end);
  }
  if (at == kBranch) {
    size_t end = rest.size();
    if (end > branch_at + 1 && rest[end - 1] == '/') end--;
    steps->push_back({VOB_XPN_BRANCH, branch_at, end - branch_at});
  }
  *out = obj;
  return 0;
}

// A version-extended pathname: the element at the part before "@@" (in a
// view, else a repository's tag), then what the rest, "." and ".." taken
// out, names below it.
int resolve_extended(const char* pname, const char* mark, vob_vob_h_t_struct** vob, uint32_t* dbid,
                     std::string* clean = nullptr, std::vector<vob_xpn_step_t>* steps = nullptr) {
  const std::string raw = mark + 2;
  if (raw.find("@@") != std::string::npos) return VOB_ST_NOT_FOUND;
  std::vector<char> buf(raw.size() + 2);
  if (vob_utl_clean_xpn(raw.c_str(), buf.size(), buf.data()) != 0) return VOB_ST_NOT_FOUND;
  const std::string rest = buf.data();
  const std::string head(pname, mark);
  vob_vob_h_t_struct* v = nullptr;
  uint32_t e = 0, ver = 0;
  std::string tag;
  int st = resolve_in_view(head.c_str(), &v, &e, &ver, &tag);
  if (st == VOB_ST_NOT_FOUND) st = root_of_tag(head.c_str(), &v, &e);
  if (st != 0) return st;
  uint32_t obj = 0;
  std::vector<vob_xpn_step_t> taken;
  if ((st = walk_extended(v, e, tag, rest, &taken, &obj)) != 0) return st;
  *vob = v;
  *dbid = obj;
  if (clean) *clean = rest;
  if (steps) *steps = std::move(taken);
  return 0;
}

// The element (or symbolic link) an extended pathname's object belongs to.
int extended_elem(const char* pname, const char* mark, vob_vob_h_t_struct** vob, uint32_t* elem) {
  vob_vob_h_t_struct* v = nullptr;
  uint32_t obj = 0;
  vob_mtype_t m = 0;
  int st = resolve_extended(pname, mark, &v, &obj);
  if (st == 0) st = vob_obj_get_mtype(v, obj, &m);
  if (st != 0) return st;
  if (vob_utl_mtype_is_version(m))
    st = vob_ver_get_elem(v, obj, &obj);
  else if (m == VOB_MTYPE_BRANCH)
    st = vob_branch_get_elem(v, obj, &obj);
  if (st != 0) return st;
  *vob = v;
  *elem = obj;
  return 0;
}

}  // namespace

extern "C" {

int vob_utl_clean_xpn(const char* rest, size_t size, char* out) {
  if (!rest || !out || !size) return VOB_BAD_ARG();
  out[0] = '\0';
  const std::string s = rest;
  if (!s.empty() && s[0] != '/') return VOB_ST_INVALID;
  std::vector<std::string> kept;
  for (size_t pos = 0; pos < s.size();) {
    size_t start = pos + 1, end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    const std::string comp = s.substr(start, end - start);
    pos = end;
    if (comp.empty()) {
      if (end == s.size()) break;  // one trailing "/"
      return VOB_ST_INVALID;
    }
    if (comp == ".") continue;
    if (comp == "..") {
      // Back one step in the element's namespace, never out of it.
      if (kept.empty()) return VOB_ST_INVALID;
      kept.pop_back();
      continue;
    }
    kept.push_back(comp);
  }
  std::string r;
  for (const std::string& k : kept) r += "/" + k;
  if (!kept.empty() && s.back() == '/') r += "/";
  if (r.size() >= size) return 1084;
  std::memcpy(out, r.c_str(), r.size() + 1);
  return 0;
}

int vob_resolve_xpn(const char* pname, size_t size, char* rest, int max, vob_xpn_step_t* steps,
                    int* count, vob_vob_h_t_struct** vob, uint32_t* dbid) {
  if (!pname || !rest || !size || !count || max < 0 || (max > 0 && !steps)) return VOB_BAD_ARG();
  rest[0] = '\0';
  *count = 0;
  const char* mark = std::strstr(pname, "@@");
  if (!mark) return VOB_ST_NOT_FOUND;
  vob_vob_h_t_struct* v = nullptr;
  uint32_t obj = 0;
  std::string clean;
  std::vector<vob_xpn_step_t> taken;
  int st = resolve_extended(pname, mark, &v, &obj, &clean, &taken);
  if (st != 0) return st;
  if (clean.size() >= size || taken.size() > static_cast<size_t>(max)) return 1084;
  std::memcpy(rest, clean.c_str(), clean.size() + 1);
  for (size_t i = 0; i < taken.size(); i++) steps[i] = taken[i];
  *count = static_cast<int>(taken.size());
  if (vob) *vob = v;
  if (dbid) *dbid = obj;
  return 0;
}

int vob_utl_parse_xpn(const char* rest, int max, vob_xpn_step_t* steps, int* count) {
  constexpr int kTooSmall = 1084;
  if (!rest || !count || max < 0 || (max > 0 && !steps)) return VOB_BAD_ARG();
  *count = 0;
  const std::string s = rest;
  if (!s.empty() && s[0] != '/') return VOB_ST_INVALID;
  int n = 0;
  auto add = [&](int kind, size_t off, size_t len) {
    if (n >= max) return false;
    steps[n++] = {kind, off, len};
    return true;
  };
  bool at_version = false;
  size_t branch_at = std::string::npos;  // where the pending branch path starts
  size_t pos = 0;
  while (pos < s.size()) {
    size_t start = pos + 1, end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    const std::string comp = s.substr(start, end - start);
    pos = end;
    if (comp.empty()) {
      if (end == s.size()) break;  // one trailing "/"
      return VOB_ST_INVALID;
    }
    if (comp == "..") return VOB_ST_INVALID;
    if (at_version) {
      if (comp == ".") continue;  // the directory version itself
      if (!add(VOB_XPN_NAME, start, comp.size())) return kTooSmall;
      at_version = false;
      continue;
    }
    if (comp == ".") return VOB_ST_INVALID;
    if (all_digits(comp) || comp == "LATEST" || comp == "CHECKEDOUT") {
      if (branch_at == std::string::npos) return VOB_ST_INVALID;
      // Branch names are type names, as a version id has them.
      if (vob_utl_parse_ver_idstr((s.substr(branch_at, start - 1 - branch_at) + "/0").c_str()) != 0)
        return VOB_ST_INVALID;
      if (!add(VOB_XPN_VERSION, branch_at, end - branch_at)) return kTooSmall;
      branch_at = std::string::npos;
      at_version = true;
      continue;
    }
    if (branch_at == std::string::npos) branch_at = start - 1;
  }
  if (branch_at != std::string::npos) {
    size_t end = s.size();
    if (s.back() == '/') end--;
    if (vob_utl_parse_ver_idstr((s.substr(branch_at, end - branch_at) + "/0").c_str()) != 0)
      return VOB_ST_INVALID;
    if (!add(VOB_XPN_BRANCH, branch_at, end - branch_at)) return kTooSmall;
  }
  *count = n;
  return 0;
}

int vob_nsdir_next_entries(vob_vob_h_t_struct* h, uint32_t dirver, vob_cursor_h_t_struct** cursor,
                           int max, stg_area_t area, char** names, uint32_t* dbids, int* count) {
  if (!h || !dirver || !cursor || max <= 0 || !area || !names || !dbids || !count)
    return VOB_BAD_ARG();
  *count = 0;
  vob_cursor_h_t_struct* c = *cursor;
  if (c && c->last) {
    delete c;
    *cursor = nullptr;
    return 0;
  }
  int32_t last = c ? c->pos : 0, n = 0, done = 0;
  std::vector<db_nsent_t> ents(static_cast<size_t>(max));
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    std::vector<char> text(8192);
    for (;;) {
      int32_t used = 0;
      int32_t s = db_nsdir_ver_next_entries(d, dirver, 0, last, text.data(),
                                            static_cast<int32_t>(text.size()), &used, ents.data(),
                                            max, &n, &done);
      if (s == 14 && text.size() < (1u << 20)) {
        text.resize(text.size() * 2);
        continue;
      }
      if (s != 0) return vob__st(s);
      for (int i = 0; i < n; i++) {
        names[i] = stg_area_strdup(area, ents[static_cast<size_t>(i)].name);
        dbids[i] = ents[static_cast<size_t>(i)].obj;
        last = ents[static_cast<size_t>(i)].number;
      }
      return 0;
    }
  });
  if (st != 0 || n == 0) {
    delete c;
    *cursor = nullptr;
    return st;
  }
  if (!c) {
    c = new vob_cursor_h_t_struct;
    c->vob = h;
  }
  c->pos = last;
  c->last = done != 0;
  *cursor = c;
  *count = n;
  return 0;
}

int vob_nsdir_check_writable(vob_vob_h_t_struct* h, uint32_t dirver) {
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(h, dirver, &m);
  if (st != 0) return st;
  if (m != VOB_MTYPE_NSDIR_VERSION) return VOB_ST_INVALID;
  int out = 0;
  st = vob_ver_is_checked_out(h, dirver, &out);
  return st ? st : out ? 0 : VOB_ST_FAIL;
}

// "/main/3", "/main/dev/LATEST": branch type names from the main branch
// down, then a version number or LATEST.
int vob_elem_idstr_to_version(vob_vob_h_t_struct* h, uint32_t elem, const char* idstr,
                              uint32_t* ver) {
  if (!h || !elem || !idstr || !ver) return VOB_BAD_ARG();
  std::vector<std::string> parts;
  std::string s = idstr;
  if (s.empty() || s[0] != '/') return VOB_ST_INVALID;
  size_t p = 1;
  while (p <= s.size()) {
    size_t q = s.find('/', p);
    if (q == std::string::npos) q = s.size();
    if (q == p) return VOB_ST_INVALID;
    parts.push_back(s.substr(p, q - p));
    p = q + 1;
  }
  if (parts.size() < 2 || (!all_digits(parts.back()) && parts.back() != "LATEST"))
    return VOB_ST_INVALID;
  db_dbid_t found = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t bra = 0, type = 0;
    int s2 = vob__st(db_elem_get_main_branch(d, elem, &bra));
    if (s2) return s2;
    if ((s2 = vob__st(db_obj_get_type(d, bra, &type))) != 0) return s2;
    char name[256] = "";
    if (db_obj_get_name(d, type, sizeof name, name) != 0 || parts[0] != name)
      return static_cast<int>(VOB_ST_NOT_FOUND);
    for (size_t i = 1; i + 1 < parts.size(); i++) {
      db_dbid_t t = 0, sub = 0;
      if ((s2 = vob__st(db_obj_resolve_name(d, VOB_MTYPE_BRANCH_TYPE, parts[i].c_str(), &t))) != 0)
        return s2;
      if (!t) return static_cast<int>(VOB_ST_NOT_FOUND);
      if ((s2 = vob__st(db_branch_lookup_sub_branch(d, bra, t, &sub))) != 0) return s2;
      bra = sub;
    }
    if (parts.back() == "LATEST") {
      db_ctime_t none{0, 0};
      int32_t latest = 0;
      return vob__st(db_branch_get_latest_ver(d, bra, &none, &found, &latest));
    }
    return vob__st(db_branch_get_ver(d, bra, std::atoi(parts.back().c_str()), &found));
  });
  if (st == 0 && !found) st = VOB_ST_NOT_FOUND;
  if (st == 0) *ver = found;
  return st;
}

int vob_pool_get_poolkind(vob_vob_h_t_struct* h, uint32_t pool, int32_t* kind) {
  if (!h || !pool || !kind) return VOB_BAD_ARG();
  int32_t k = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    pool_info_t info{};
    int s = vob__st(db_pool_get_info(d, pool, &info));
    if (s == 0) {
      k = info.words[0];
      db_pool_free_info(d, &info);
    }
    return s;
  });
  if (st == 0) *kind = k;
  return st;
}

int vob_ver_next_inh_hlinks(vob_vob_h_t_struct* h, uint32_t ver, uint32_t type,
                            vob_cursor_h_t_struct** cursor, int max, vob_inh_hlink_t* out,
                            int* count) {
  if (!h || !ver || !out || max <= 0) return VOB_BAD_ARG();
  std::vector<db_inherited_hlink_t> got(static_cast<size_t>(max));
  int st = vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_ver_next_inherited_hlinks(d, ver, 0, type, 0, id, max, got.data(), n);
  });
  for (int i = 0; st == 0 && i < *count; i++) {
    const auto& g = got[static_cast<size_t>(i)];
    out[i] = {g.ver, g.hltype, g.hlink_oid, g.depth};
  }
  return st;
}

namespace {

// What the view answered for an element named during this thread's hold
// (os/watch.h): where it loads it (name_st 0) and, once asked (ver_asked),
// which version (ver_st 0).
struct HeldName {
  int name_st = 0;
  std::string pname;
  bool ver_asked = false;
  int ver_st = 0;
  uint32_t loaded = 0;
};

// The answers of one hold and one view, by repository and element: a
// change set names many versions of one element, and within a hold the
// view answers as at its start anyway, so each element is asked once.
struct HeldNames {
  uint64_t hold = 0;
  std::string tag;
  std::map<std::pair<const vob_vob_h_t_struct*, uint32_t>, HeldName> names;
};
thread_local HeldNames t_held_names;

// Bounds the memory a rendering of a long set of distinct elements keeps.
constexpr size_t kMaxHeldNames = 4096;

// The view's answers for elem: kept for the rest of a hold, else asked.
const HeldName* view_names(const vob_view_hooks_t* hooks, const char* view_tag,
                           vob_vob_h_t_struct* h, uint32_t elem, bool version, HeldName* own) {
  const uint64_t hold = os_watch_held();
  HeldNames& held = t_held_names;
  if (!hold && held.hold) held = HeldNames{};  // the hold is over: its room goes back
  if (hold && (held.hold != hold || held.tag != view_tag)) {
    held.hold = hold;
    held.tag = view_tag;
    held.names.clear();
  }
  const auto key = std::make_pair(static_cast<const vob_vob_h_t_struct*>(h), elem);
  if (hold) {
    auto it = held.names.find(key);
    // An answer kept without the version is asked again for a version.
    if (it != held.names.end() && (!version || it->second.ver_asked)) return &it->second;
  }
  HeldName& n = *own;
  // Outside a hold too the view's files are read as of one moment for
  // these one or two questions (they write nothing).
  os_watch_scope reading;
  char pname[4096];
  n.name_st = hooks->obj_to_pname(hooks->ctx, view_tag, h, elem, sizeof pname, pname);
  if (n.name_st == 0) n.pname = pname;
  // Where nothing is loaded no version is asked.
  n.ver_asked = version || n.name_st != 0;
  if (n.name_st == 0 && version)
    n.ver_st = hooks->get_selected_ver ? view_version(hooks, view_tag, h, elem, &n.loaded)
                                       : VOB_ST_NOT_FOUND;
  reading.end();
  if (!hold || (held.names.size() >= kMaxHeldNames && !held.names.count(key))) return &n;
  return &(held.names[key] = n);
}

}  // namespace

int vob_obj_to_pname_flags(vob_vob_h_t_struct* h, uint32_t dbid, const char* view_tag, int,
                           size_t size, char* buf) {
  if (!h || !dbid || !buf || !size) return VOB_BAD_ARG();
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  if (view_tag && *view_tag && hooks && hooks->obj_to_pname) {
    // In a view: the element's name in its copy area; a version other than
    // the one loaded there is named by its version extension.
    // The kind and, for a version, its element in one read: a change set
    // names thousands of versions in a row (and reads both in bulk first).
    vob_mtype_t m = 0;
    uint32_t elem = dbid, kept_elem = 0;
    const bool kept = vob__kept_kind(h, dbid, &m, &kept_elem);
    if (kept && kept_elem) elem = kept_elem;
    int st = kept && (!vob_utl_mtype_is_version(m) || kept_elem)
                 ? 0
                 : vob__call(h, 1, [&](db_handle_t* d) {
                     int s = 0;
                     if (!kept) {
                       int32_t got = 0;
                       if ((s = vob__st(db_obj_get_mtype(d, dbid, &got))) != 0) return s;
                       m = got;
                     }
                     if (!vob_utl_mtype_is_version(m)) return 0;
                     db_dbid_t e = 0;
                     s = vob__st(db_ver_get_elem(d, dbid, &e));
                     if (s == 0) elem = e;
                     return s;
                   });
    if (st != 0) return st;
    const bool version = vob_utl_mtype_is_version(m);
    HeldName own;
    const HeldName* n = view_names(hooks, view_tag, h, elem, version, &own);
    st = n->name_st;
    if (st == 0) {
      if (version && (n->ver_st != 0 || n->loaded != dbid)) {
        char id[1024];
        if ((st = vob_ver_get_idstr(h, dbid, sizeof id, id)) != 0) return st;
        return vob__copy(n->pname + "@@" + id, size, buf);
      }
      return vob__copy(n->pname, size, buf);
    }
    if (st != VOB_ST_NOT_FOUND) return st;
  }
  uint32_t root = 0;
  int st = vob_ob_get_wk_obj(h, VOB_WKOBJ_ROOT_DIR, &root);
  if (st != 0) return st;
  if (dbid != root || h->tag.empty()) return VOB_ST_NOT_FOUND;
  return vob__copy(h->tag, size, buf);
}

int vob_obj_to_pname(vob_vob_h_t_struct* h, uint32_t dbid, const char* view_tag, size_t size,
                     char* buf) {
  return vob_obj_to_pname_flags(h, dbid, view_tag, 0, size, buf);
}

int vob_utl_get_view_from_path(const char* pname, size_t size, char* view_tag) {
  if (!pname || !view_tag || !size) return VOB_BAD_ARG();
  // The view library answers through its hook; without one no path is in a view.
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  if (!hooks || !hooks->path_to_view) return VOB_ST_NOT_FOUND;
  vob_view_ident_t v{};
  int st = hooks->path_to_view(hooks->ctx, pname, &v);
  if (st != 0) return st;
  v.tag[sizeof v.tag - 1] = '\0';
  if (!v.tag[0]) return VOB_ST_NOT_FOUND;
  return vob__copy(v.tag, size, view_tag);
}

int vob_utl_get_visible_pnames(vob_vob_h_t_struct* h, uint32_t dbid, const char* view_tag,
                               stg_area_t area, char*** pnames, int* count) {
  if (!h || !dbid || !area || !pnames || !count) return VOB_BAD_ARG();
  char buf[1024];
  int st = vob_obj_to_pname(h, dbid, view_tag, sizeof buf, buf);
  *pnames = nullptr;
  *count = 0;
  if (st == VOB_ST_NOT_FOUND) return 0;
  if (st != 0) return st;
  *pnames = static_cast<char**>(stg_alloc(area, sizeof(char*)));
  if (!*pnames) return VOB_ST_FAIL;
  (*pnames)[0] = stg_area_strdup(area, buf);
  *count = 1;
  return 0;
}

int vob_utl_get_significant_pnames(vob_vob_h_t_struct* h, uint32_t dbid, const char* view_tag,
                                   stg_area_t area, char*** pnames, int* count) {
  return vob_utl_get_visible_pnames(h, dbid, view_tag, area, pnames, count);
}

int vob_resolve_elem(const char* pname, int, vob_vob_h_t_struct** vob, uint32_t* elem) {
  if (!pname || !vob || !elem) return VOB_BAD_ARG();
  if (const char* mark = std::strstr(pname, "@@")) return extended_elem(pname, mark, vob, elem);
  vob_vob_h_t_struct* v = nullptr;
  uint32_t e = 0, ver = 0;
  int st = resolve_in_view(pname, &v, &e, &ver);
  if (st == VOB_ST_NOT_FOUND) return root_of_tag(pname, vob, elem);
  if (st == 0) *vob = v, *elem = e;
  return st;
}

int vob_resolve_nsdir(const char* pname, int, vob_vob_h_t_struct** vob, uint32_t* dir) {
  if (!pname || !vob || !dir) return VOB_BAD_ARG();
  vob_vob_h_t_struct* v = nullptr;
  uint32_t e = 0, ver = 0;
  int st = 0;
  if (const char* mark = std::strstr(pname, "@@")) {
    st = extended_elem(pname, mark, &v, &e);
  } else {
    st = resolve_in_view(pname, &v, &e, &ver);
    if (st == VOB_ST_NOT_FOUND) return root_of_tag(pname, vob, dir);
  }
  if (st != 0) return st;
  vob_mtype_t m = 0;
  if ((st = vob_obj_get_mtype(v, e, &m)) != 0) return st;
  if (m != 2) return VOB_ST_NOT_FOUND;  // loaded, but not a directory
  *vob = v;
  *dir = e;
  return 0;
}

int vob_resolve_l_vob_obj(const char* pname, int, vob_vob_h_t_struct** vob, uint32_t* dbid) {
  if (!pname || !vob || !dbid) return VOB_BAD_ARG();
  // In a view a pathname names the version loaded there.
  vob_vob_h_t_struct* v = nullptr;
  uint32_t e = 0, ver = 0;
  // A version-extended name: "name@@" the element, "name@@/main/3" a
  // version, "name@@/main" a branch, "dir@@/main/3/f.c" the element that
  // directory version holds under that name.
  if (const char* mark = std::strstr(pname, "@@")) return resolve_extended(pname, mark, vob, dbid);
  int st = resolve_in_view(pname, &v, &e, &ver);
  if (st == VOB_ST_NOT_FOUND) return root_of_tag(pname, vob, dbid);
  if (st == 0) *vob = v, *dbid = ver;
  return st;
}

int vob_elem_get_view_version(vob_vob_h_t_struct* h, uint32_t elem, const char* view_tag, int,
                              uint32_t* ver) {
  if (!h || !elem || !ver) return VOB_BAD_ARG();
  *ver = 0;
  // No tag means the process's set view, and there is none without the driver.
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  if (!view_tag || !*view_tag || !hooks || !hooks->get_selected_ver) return VOB_ST_NOT_FOUND;
  return view_version(hooks, view_tag, h, elem, ver);
}

}  // extern "C"

std::vector<std::string> vob_registered_tags() {
  const std::shared_ptr<const vob__tag_names_t> names = vob__tag_names();
  std::vector<std::string> out;
  out.reserve(names->size());
  for (size_t i = 0; i < names->size(); i++) out.emplace_back(names->name(i));
  return out;
}
