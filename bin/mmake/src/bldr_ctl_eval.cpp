// bldr_ctl_eval.cpp - the build control: walks one goal's dependency graph,
// validating each name against the makefile, evaluating every dependency
// of every rule instance, rewriting the instance's dependency list with the
// actual pathnames found, and asking for a lookup and, where needed, a
// rebuild.  Results travel up through the targets' descriptors.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "bldr_int.h"
#include "ks/fileutl.h"
#include "ks/wild.h"
#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake/bldr_javac.h"
#include "mmake/bldr_utl.h"
#include "mf_tgt_int.h"

namespace {

const char kProg[] = "bldr_ctl";

const char* const kBldrCtl[] = {
    "Unable to perform configuration match for target \"%s\"\n",
    "`%s' is up to date.\n",
    "Instance list was EMPTY for target \"%s\"\n",
    "Unable to obtain target table entry handle for \"%s\"\n",
    "\"%s\" will be rebuilt.\n",
    "\"%s\" depends on itself.\n",
    "Cycle in dependency graph?\n",
    "Too many recursions - \"%s\" depending on \"%s\"\n",
    "\"%s\" was already seen.\n",
    "No builds could be started because no build hosts are acceptable, waiting %d seconds...\n",
    "No more acceptable hosts available to achieve maximum rebuild concurrency.\n",
    "No builds can be started because all build hosts have been eliminated due to errors.\n",
    "No rebuilds in-progress and none which can be started.\n",
    "Aborting...\n",
    "Build found reusable:%s\n",
    "Build evaluating %.*s%s\n",
    "",
    "bldr_ctl_lookup_build: Lookup rtn:%d (%s) for tgt:%s\n",
    "bldr_ctl_lookup_build: Target not ready in single-pass mode:%s\n",
    "bldr_ctl_get_tgt_desc(): Returned NULL on tgt:%s\n",
    "Perform the delayed lookup of \"%s\"\n",
    "Build appears completed. About to shutdown.\n",
    "bldr_ctl_update_parent: parent:%s state:%d\n",
    "bldr_ctl_update: target:%s state:%d\n",
    "bldr_ctl_start_readies: started tgt:%s st:%d rbld_st:%d\n",
    "bldr_ctl_rebuild_poll: About to call:%s()\n",
    "bldr_ctl_eval: lookup&build on \"%s\" returned %d (%s)\n",
    "bldr_ctl_eval: recursive eval returned:%d (%s) on dep. tgt:%s\n",
    "",
    "\"%s\" is ready to build, but another target in the\nsame .NOTPARALLEL group is building "
    "now.\n",
    "Will not look for discovered dependencies file of target \"%s\".\n",
    "Error reading %s: %s\n",
    ".JAVAC implies .SIBLINGS_AFFECT_REUSE, but\n",
    ".SIBLING_IGNORED_FOR_REUSE has been asserted for \"%s\".\n",
    "(Did you mean to apply it to an inner class file?)\n",
    "",
    "",
    "No discovered dependency file was found for target \"%s\",\n",
    "but the target's file exists.  This may result in incorrect rebuild decisions.\n",
    "(Class files should always be deleted when their dependency file is deleted.)\n",
    "No builds can be started because all concurrency is in use.\n",
    "PHONY target: %s is not defined. Skip the evaluating\n",
    "\"%s\" is an order-only dependency; parent target will ignore build event.\n",
};

#define CTL_CAT (_bldr_control_mmake_msg_table_adr())

bool trace(int level) {
  return mf_trace_gate_fast(kProg, level);
}

const char* spell(int st) {
  return bldr_cm_printable_status_spelling(st);
}

bool single_pass() {
  return bldr_command_handle && bldr_command_handle->single_pass;
}

std::string dir_of(const std::string& pn) {
  size_t s = pn.find_last_of('/');
  if (s == std::string::npos) return ".";
  return s == 0 ? "/" : pn.substr(0, s);
}

// The Java directory of a class target: the directory of its Java source
// when the makefile knows it by an absolute name, else the working
// directory; none when that is the class's own directory.
std::string java_dir(mf_tgt_table_t* mft, const char* name) {
  std::string own = dir_of(name);
  if (mf_tgt_ent_t* e = mf_tgt_lookup(mft, name)) {
    for (size_t i = 0; i < list_count_inl(e->instances); ++i) {
      auto* in = static_cast<mf_tgt_inst_t*>(list_nth_inl(e->instances, i));
      for (size_t k = 0; k < list_count_inl(in->dep_list); ++k) {
        std::string d = static_cast<const char*>(list_nth_inl(in->dep_list, k));
        if (d.size() > 5 && d[0] == '/' && d.compare(d.size() - 5, 5, ".java") == 0) {
          std::string jd = dir_of(d);
          return jd == own ? std::string() : jd;
        }
      }
    }
  }
  char cwd[1024];
  if (own == "." || fileutl_getcwd(cwd, sizeof cwd) != 0 || own == cwd) return std::string();
  return cwd;
}

// The macro table nearest the front of the search list that defines VPATH.
bldr_macro_table_t* vpath_table() {
  list_handle_t l = bldr_ctl_get_expansion_list();
  for (size_t i = 0; i < list_count_inl(l); ++i) {
    auto* t = static_cast<bldr_macro_table_t*>(list_nth_inl(l, i));
    if (bldr_macro_lookup_in_table(t, "VPATH", nullptr)) return t;
  }
  return l ? static_cast<bldr_macro_table_t*>(list_first(l)) : nullptr;
}

// The discovered dependencies of a class target from its ".dep" file: the
// ordinary ones (conservative ones dropped), and the members of its
// compile cycle, declared to the makefile as one target group.
list_handle_t java_dependencies(mf_tgt_table_t* mft, const char* name) {
  char abs[1024];
  int st = bldr_utl_cwd_accessible_abs_pn(name, sizeof abs, abs);
  const char* dp = st == 0 ? bldr_utl_javac_dep_file_pn(abs) : nullptr;
  if (!dp) {
    if (st == MF_ST_TOO_BIG) MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
    MF_MSG(IMSG_WARNING, kProg, CTL_CAT, 30, name);
    return nullptr;
  }
  std::string dep_pn = dp;
  mf_stat_cache_t* sc = bldr_utl_javac_dep_stat_cache();
  bool exists =
      sc ? mf_stat_obj_exists(sc, dep_pn.c_str()) == 0 : access(dep_pn.c_str(), F_OK) == 0;
  if (!exists) {
    if (mf_utl_obj_exists(abs) == 0) {
      MF_MSG(IMSG_WARNING, kProg, CTL_CAT, 37, name);
      MF_MSG(IMSG_NOTE, kProg, CTL_CAT, 38);
      MF_MSG(IMSG_NOTE, kProg, CTL_CAT, 39);
    }
    return nullptr;
  }
  if (!bldr_utl_javac_dep_cache_exists()) return nullptr;
  list_handle_t all = nullptr;
  if (!bldr_utl_javac_dep_cache_has_dep_file(dep_pn.c_str(), &all)) {
    const char* java = nullptr;
    int rst = bldr_utl_read_javac_dep_file(dep_pn.c_str(), &all, &java);
    if (rst != 0) {
      MF_MSG(IMSG_ERROR, kProg, CTL_CAT, 31, dep_pn.c_str(), spell(rst));
      bldr_utl_require_destroy_javac_dep_list(&all);
      return nullptr;
    }
    if (java) mf_tgt_require_class_java_dependency(mft, name, java);
  }
  list_handle_t out = list_create(nullptr, 0);
  std::vector<std::string> members;
  for (size_t i = 0; i < list_count_inl(all); ++i) {
    auto* d = static_cast<javac_dep_t*>(list_nth_inl(all, i));
    if (d->conservative) {
      bldr_utl_destroy_javac_dep(&d);
      continue;
    }
    if (d->cotarget && !d->inner) {
      members.emplace_back(d->name);
      mf_tgt_ent_t* me = nullptr;
      mf_tgt_validate_tgt(mft, d->name, &me);
    }
    list_append(out, d);
  }
  list_destroy(&all);
  if (members.empty()) return out;
  // The cycle's dependencies: those of every member's own file, each once.
  std::vector<std::string> cycle_deps;
  std::unordered_set<std::string> seen;
  for (const std::string& m : members) {
    char mabs[1024];
    const char* mdp = bldr_utl_cwd_accessible_abs_pn(m.c_str(), sizeof mabs, mabs) == 0
                          ? bldr_utl_javac_dep_file_pn(mabs)
                          : nullptr;
    if (!mdp) continue;
    std::string mdep = mdp;
    list_handle_t md = nullptr;
    if (!bldr_utl_javac_dep_cache_has_dep_file(mdep.c_str(), &md) &&
        access(mdep.c_str(), F_OK) == 0) {
      const char* java = nullptr;
      if (bldr_utl_read_javac_dep_file(mdep.c_str(), &md, &java) == 0 && java)
        mf_tgt_require_class_java_dependency(mft, m.c_str(), java);
    }
    for (size_t i = 0; i < list_count_inl(md); ++i) {
      auto* d = static_cast<javac_dep_t*>(list_nth_inl(md, i));
      if (!d->cotarget && !d->precotarget && seen.insert(d->name).second)
        cycle_deps.emplace_back(d->name);
    }
    bldr_utl_require_destroy_javac_dep_list(&md);
  }
  members.emplace_back(name);
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  if (members.size() < 2) return out;
  list_handle_t ml = list_create(nullptr, 0), dl = list_create(nullptr, 0);
  for (const std::string& m : members)
    list_append(ml, const_cast<char*>(mf_tgt_enter_dep_in_table(mft, m.c_str())));
  for (const std::string& d : cycle_deps)
    list_append(dl, const_cast<char*>(mf_tgt_enter_dep_in_table(mft, d.c_str())));
  int gst =
      ml && dl ? mf_tgt_require_java_class_dependency_cycle_target_group(mft, ml, dl) : MF_ST_ERROR;
  list_destroy(&ml);
  list_destroy(&dl);
  if (gst != 0) bldr_utl_require_destroy_javac_dep_list(&out);
  return out;
}

// A class target under .JAVAC: the sibling warning, its discovered
// dependencies, and VPATH widened to its Java directory until the
// makefile has validated it.  The restore value is set when VPATH changed.
void java_mode(mf_tgt_table_t* mft, const char* name, bldr_macro_table_t** table,
               std::string* old_vpath, bool* had_vpath, int* old_simple,
               list_handle_t* discovered) {
  list_handle_t sib = bldr_opts_current
                          ? bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_SIB_IGNORED)
                          : nullptr;
  if (sib && fileutl_patt_list_match(sib, name)) {
    MF_MSG(IMSG_WARNING, kProg, CTL_CAT, 32);
    MF_MSG(IMSG_NOTE, kProg, CTL_CAT, 33, name);
    MF_MSG(IMSG_NOTE, kProg, CTL_CAT, 34);
  }
  *discovered = java_dependencies(mft, name);
  std::string jd = java_dir(mft, name);
  if (jd.empty()) return;
  bldr_macro_table_t* t = vpath_table();
  if (!t) return;
  int simple = 0;
  const char* cur = bldr_macro_lookup_in_table(t, "VPATH", &simple);
  *had_vpath = cur != nullptr;
  char* expanded = nullptr;
  mf_compat_variant_t v = MF_COMPAT_VARIANT_GNU;
  if (bldr_command_handle)
    v = static_cast<mf_compat_variant_t>(bldr_command_handle->compat_variant);
  bldr_macro_expand_line_list(bldr_ctl_get_expansion_list(), bldr_macro_compat_to_macro_flavor(v),
                              "$(VPATH)", 1, MF_AREA_HEAP, &expanded, nullptr, nullptr);
  std::string old = expanded ? expanded : "";
  std::free(expanded);
  *old_vpath = cur ? cur : "";
  *old_simple = simple;
  std::string nv = dir_of(name) + ";" + jd;
  if (!old.empty()) nv += ";" + old;
  bldr_macro_define(t, "VPATH", nv.c_str(), 1);
  *table = t;
}

bool keep_going() {
  return bldr_command_handle && bldr_command_handle->keep_going;
}

bool bsd_fatal_cycles(mf_compat_variant_t v) {
  return v == MF_COMPAT_VARIANT_SGISMAKE || v == MF_COMPAT_VARIANT_SGIPMAKE ||
         v == MF_COMPAT_VARIANT_BSDNETR2;
}

// Whether two names are the same: names of one length in one directory
// mostly differ in their last eight bytes, looked at first as one word.
[[gnu::always_inline]] inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() >= 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + a.size() - 8, 8);
    std::memcpy(&y, b.data() + b.size() - 8, 8);
    if (x != y) return false;
  }
  return a == b;
}

// Marks each item of a dependency list that an earlier item names too.  A
// list of many names (an aggregate target's) is marked through an index of
// the names met so far, made here and gone on return, so the walk below
// the aggregate does not keep it alive.
// Empty when no item repeats: most lists name each dependency once.
// With `keys`, every item is the model's own key of its text, kept once a
// text: items name the same when they are the same pointer.
std::vector<bool> later_repeats(list_handle_t l, bool keys) {
  const size_t n = list_count_inl(l);
  auto at = [l](size_t i) {
    return std::string_view(static_cast<const char*>(list_nth_inl(l, i)));
  };
  if (keys && n <= 16) {
    const void* few[16];
    bool mark[16] = {};
    bool any = false;
    for (size_t i = 0; i < n; ++i) few[i] = list_nth_inl(l, i);
    for (size_t i = 1; i < n; ++i) {
      for (size_t j = 0; j < i && !mark[i]; ++j) mark[i] = few[j] == few[i];
      any = any || mark[i];
    }
    return any ? std::vector<bool>(mark, mark + n) : std::vector<bool>();
  }
  if (n <= 16) {
    std::string_view few[16];
    bool mark[16] = {};
    bool any = false;
    for (size_t i = 0; i < n; ++i) few[i] = at(i);
    for (size_t i = 1; i < n; ++i) {
      for (size_t j = 0; j < i && !mark[i]; ++j) mark[i] = same_name(few[j], few[i]);
      any = any || mark[i];
    }
    return any ? std::vector<bool>(mark, mark + n) : std::vector<bool>();
  }
  std::vector<bool> dup(n, false);
  // Open addressing, at most half full: a slot holds an item's index + 1.
  size_t size = 32;
  while (size < 2 * n) size *= 2;
  std::vector<uint32_t> slots(size, 0);
  const size_t mask = size - 1;
  if (keys) {
    // Keys: a slot's item is the same name exactly when it is the pointer.
    for (size_t i = 0; i < n; ++i) {
      const void* p = list_nth_inl(l, i);
      const uint64_t h = reinterpret_cast<uintptr_t>(p) * 0x9e3779b97f4a7c15ull;
      for (size_t k = (h >> 32) & mask;; k = (k + 1) & mask) {
        if (slots[k] == 0) {
          slots[k] = static_cast<uint32_t>(i + 1);
          break;
        }
        if (list_nth_inl(l, slots[k] - 1) == p) {
          dup[i] = true;
          break;
        }
      }
    }
    return dup;
  }
  for (size_t i = 0; i < n; ++i) {
    const std::string_view name = at(i);
    for (size_t k = MfStrtab::hash(name) & mask;; k = (k + 1) & mask) {
      if (slots[k] == 0) {
        slots[k] = static_cast<uint32_t>(i + 1);
        break;
      }
      if (same_name(at(slots[k] - 1), name)) {
        dup[i] = true;
        break;
      }
    }
  }
  return dup;
}

// The names of a rewritten dependency list, the first 16 inline: most
// lists are a few names, and one is rewritten for every target evaluated.
class dep_names {
 public:
  void push_back(const char* n) {
    if (size_ < kInline) {
      inline_[size_++] = n;
      return;
    }
    if (size_ == kInline) more_.assign(inline_, inline_ + kInline);
    more_.push_back(n);
    ++size_;
  }
  size_t size() const { return size_; }
  const char* const* begin() const { return size_ <= kInline ? inline_ : more_.data(); }
  const char* const* end() const { return begin() + size_; }

 private:
  static constexpr size_t kInline = 16;
  const char* inline_[kInline];
  std::vector<const char*> more_;
  size_t size_ = 0;
};

bool on_chain(const std::vector<std::string_view>& chain, std::string_view name) {
  for (const std::string_view c : chain)
    if (c == name) return true;
  return false;
}

}  // namespace

const imsg_catalog_t* _bldr_control_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c = {
      "mmake_bin", "bldr_ctl", 84, static_cast<uint16_t>(sizeof kBldrCtl / sizeof kBldrCtl[0]),
      kBldrCtl,    nullptr};
  return &c;
}

bldr_ctl_bch_t* bldr_ctl_init(bldr_tgt_table_t* tt, mf_tgt_table_t* mft) {
  auto* b = new bldr_ctl_bch_t;
  b->tt = tt;
  b->mft = mft;
  return b;
}

void bldr_ctl_term(bldr_ctl_bch_t** bch, bool leave) {
  if (!*bch) return;
  pfm_inhibit();
  if ((*bch)->prog_event) rt_unsched((*bch)->prog_event);
  if ((*bch)->retry_event) rt_unsched((*bch)->retry_event);
  if (!leave) delete *bch;
  *bch = nullptr;
  bldr_ctl_release_kept_bindings();
  pfm_enable();
}

bldr_ctl_tgt_desc_t* bldr_ctl_get_tgt_desc(bldr_ctl_bch_t* bch, const std::string& name) {
  auto [it, fresh] = bch->descs.try_emplace(name);
  if (fresh) ++bch->to_resolve;
  return &it->second;
}

// bldr_ctl_add_tgt, giving the target's descriptor (an insertion moves no
// other descriptor, so it stays the target's).
static bldr_ctl_tgt_desc_t* add_tgt(const std::string& name, bldr_ctl_bch_t* bch,
                                    const char* parent, list_handle_t mactab) {
  bldr_ctl_tgt_desc_t* d = bldr_ctl_get_tgt_desc(bch, name);
  if (!d->evaluated && mactab) {
    d->eval_mac = mactab;
    d->evaluated = true;
  }
  if (parent) {
    for (const bldr_ctl_desc_node_t* p : d->parents)
      if (p->first == parent) return d;
    bldr_ctl_desc_node_t* pn = bch->last_parent;
    if (!pn || pn->first != parent) {
      auto [pit, fresh] = bch->descs.try_emplace(parent);
      if (fresh) ++bch->to_resolve;
      pn = bch->last_parent = &*pit;
    }
    ++pn->second.sub_tgts_needed;
    d->parents.push_back(pn);
  }
  return d;
}

int bldr_ctl_add_tgt(const std::string& name, bldr_ctl_bch_t* bch, const char* parent,
                     list_handle_t mactab) {
  add_tgt(name, bch, parent, mactab);
  return 0;
}

// `key` is the name's text, the model's own copy where there is one: its
// record is found by the copy's number.
static bool is_tgt_seen_and_done(const std::string& name, const char* key, int* status,
                                 bldr_ctl_bch_t* bch) {
  *status = BLDR_CM_TGT_ST_UNDEFINED;
  auto it = bch->descs.find(name);
  if (it == bch->descs.end() || !it->second.evaluated) return false;
  *status = bldr_tgt_check_tgt_status(bch->tt, key);
  if (*status == BLDR_CM_TGT_ST_LOOKUP_PENDING) {
    if (it->second.accounted && it->second.sub_tgts_failed > 0) {
      *status = BLDR_CM_TGT_ST_REBUILD_FAILED;
      return true;
    }
    return false;
  }
  return true;
}

// The descriptor of a target the evaluation has met; a missing one is a
// fault of the caller.
static bldr_ctl_tgt_desc_t& desc_of(bldr_ctl_bch_t* bch, const std::string& name) {
  auto it = bch->descs.find(name);
  if (it == bch->descs.end()) {
    MF_INT_ERROR(kProg, CTL_CAT, 19, name.c_str());
    pfm_panic(__FILE__, __LINE__);
  }
  return it->second;
}

static void update_desc(bldr_ctl_bch_t* bch, const std::string& name, bldr_ctl_tgt_desc_t& d,
                        bool built, const char* key = nullptr);

static int lookup_ready(bldr_ctl_bch_t* bch, const std::string& name, bldr_ctl_tgt_desc_t& d) {
  PFM_ASSERT(d.sub_tgts_needed >= d.sub_tgts_built + d.sub_tgts_failed);
  if (!d.evaluated) return 0;
  if (d.sub_tgts_failed > 0) {
    if (!d.accounted) update_desc(bch, name, d, false);
    return 2;
  }
  return d.sub_tgts_built == d.sub_tgts_needed ? 1 : 0;
}

int bldr_ctl_is_tgt_lookup_ready(const std::string& name, bldr_ctl_bch_t* bch) {
  return lookup_ready(bch, name, desc_of(bch, name));
}

// bldr_ctl_update_parent of the parent's node in the map.
static void update_parent(bldr_ctl_bch_t* bch, bldr_ctl_desc_node_t& node, bool built) {
  const std::string& parent = node.first;
  BLDR_TRACE(kProg, 4, "bldr_ctl_update_parent: parent:%s state:%d\n", parent.c_str(),
             built ? 1 : 0);
  bldr_ctl_tgt_desc_t& p = node.second;
  if (p.accounted) return;
  if (built)
    ++p.sub_tgts_built;
  else
    ++p.sub_tgts_failed;
  BLDR_TRACE(kProg, 4, "update parent %s: built:%d failed:%d needed:%d\n", parent.c_str(),
             p.sub_tgts_built, p.sub_tgts_failed, p.sub_tgts_needed);
  if (!p.evaluated || single_pass()) return;
  if (p.sub_tgts_built == p.sub_tgts_needed) {
    BLDR_TRACE(kProg, 4, "bldr_ctl_update_parent moving %s to lookup_list.\n", parent.c_str());
    bch->lookup_list.push_back(parent);
  } else if (p.sub_tgts_built + p.sub_tgts_failed == p.sub_tgts_needed) {
    p.accounted = true;
    ++bch->failed;
    BLDR_TRACE(kProg, 4, "bldr_ctl_update_parent target %s has failed.\n", parent.c_str());
    // Updating a parent changes counters and lists, never a parents list
    // or the map's nodes: this one is walked in place.
    for (bldr_ctl_desc_node_t* pp : p.parents) update_parent(bch, *pp, false);
  }
}

void bldr_ctl_update_parent(bldr_ctl_bch_t* bch, const std::string& parent, bool built) {
  auto it = bch->descs.find(std::string_view(parent));
  if (it == bch->descs.end()) {
    BLDR_TRACE(kProg, 4, "bldr_ctl_update_parent: parent:%s state:%d\n", parent.c_str(),
               built ? 1 : 0);
    MF_INT_ERROR(kProg, CTL_CAT, 19, parent.c_str());
    pfm_panic(__FILE__, __LINE__);
  }
  update_parent(bch, *it, built);
}

void bldr_ctl_update(bldr_ctl_bch_t* bch, const std::string& name, bool built) {
  update_desc(bch, name, desc_of(bch, name), built);
}

// Descriptors never leave the map while the handle lives, so one found
// before a lookup or a rebuild is still the target's after it.
// `key`, when given, is the name's text as the model holds it (its record is
// found by the copy's number); else the name's own.
static void update_desc(bldr_ctl_bch_t* bch, const std::string& name, bldr_ctl_tgt_desc_t& d,
                        bool built, const char* key) {
  if (!key) key = name.c_str();
  if (!d.accounted) {
    d.accounted = true;
    if (built)
      ++bch->built;
    else
      ++bch->failed;
  }
  // Walked in place, as bldr_ctl_update_parent changes no parents list.
  for (bldr_ctl_desc_node_t* p : d.parents) update_parent(bch, *p, built);
  int st = bldr_tgt_check_tgt_status(bch->tt, key);
  list_handle_t cot = nullptr;
  if ((st == BLDR_CM_TGT_ST_REBUILT || st == BLDR_CM_TGT_ST_WINKED_IN) &&
      mf_tgt_has_cotargets(bch->mft, key, &cot)) {
    for (size_t i = 0; i < list_count_inl(cot); ++i)
      bldr_tgt_claim_cotarget_was_rebuilt(bch->tt, name.c_str(),
                                          static_cast<const char*>(list_nth_inl(cot, i)));
  }
  list_destroy(&cot);
  bldr_tgt_release_transient_build_state(bch->tt, bch->mft, key);
  BLDR_TRACE(kProg, 4, "bldr_ctl_update: target:%s state:%d\n", name.c_str(), built ? 1 : 0);
}

// bldr_ctl_lookup_build on the target's descriptor, already found.
static int lookup_build(const std::string& name, bldr_ctl_bch_t* bch, bldr_ctl_tgt_desc_t* d,
                        const char* context, int dep_rebuilt, const char* key = nullptr) {
  if (!key) key = name.c_str();
  int ready = lookup_ready(bch, name, *d);
  if (ready == 0) {
    if (single_pass()) {
      MF_INT_ERROR(kProg, CTL_CAT, 18, name.c_str());
      pfm_panic(__FILE__, __LINE__);
    }
    return BLDR_CM_TGT_ST_LOOKUP_PENDING;
  }
  if (ready == 2) return BLDR_CM_TGT_ST_REBUILD_FAILED;
  list_handle_t saved = bldr_ctl_get_expansion_list();
  if (d->eval_mac) bldr_ctl_set_expansion_list(d->eval_mac);
  int st = bldr_tgt_lookup_tgt(bch->tt, bch->mft, key, context == nullptr);
  int result = st;
  if (st < 0) {
    if (trace(3)) MF_MSG(IMSG_ERROR, kProg, CTL_CAT, 0, name.c_str());
    result = BLDR_CM_TGT_ST_ERROR;
  } else if (st == BLDR_CM_TGT_ST_REUSED || st == BLDR_CM_TGT_ST_WINKED_IN) {
    BLDR_TRACE(kProg, 2, "Build found reusable:%s\n", name.c_str());
    update_desc(bch, name, *d, true, key);
  } else if (st == BLDR_CM_TGT_ST_REBUILT) {
    update_desc(bch, name, *d, true, key);
  } else if (bldr_needs_rebuild(st)) {
    if (single_pass()) {
      int r = bldr_tgt_rbld_tgt(bch->tt, bch->mft, name.c_str());
      bool ok = r == BLDR_CM_TGT_ST_REBUILT || r == BLDR_CM_TGT_ST_WINKED_IN;
      result = r < 0 && r != BLDR_CM_TGT_ST_REBUILD_FAILED ? BLDR_CM_TGT_ST_ERROR : r;
      update_desc(bch, name, *d, ok);
      bldr_tgt_rec_t* rec = bldr_tgt_get_tgt_handle(bch->tt, name.c_str());
      // A script-less rule "rebuilt" because it was out of date changed
      // nothing its parents could see.
      if (!dep_rebuilt && r == BLDR_CM_TGT_ST_REBUILT && rec &&
          !bldr_tgt_has_non_empty_script(rec)) {
        result = BLDR_CM_TGT_ST_REUSED;
        if (!(rec->tgt_attrs & BLDR_OPTS_TGT_ATTR_PHONY)) rec->tgt_status = BLDR_CM_TGT_ST_REUSED;
      }
    } else {
      bool in_prog = false, on_ready = false;
      for (auto& n : bch->in_progress) in_prog = in_prog || n == name;
      for (auto& n : bch->ready_list) on_ready = on_ready || n == name;
      if (!in_prog && !on_ready) bch->ready_list.push_back(name);
      if (!in_prog) BLDR_TRACE(kProg, 2, "\"%s\" will be rebuilt.\n", name.c_str());
      result = BLDR_CM_TGT_ST_BUILD_PENDING;
    }
  } else {
    BLDR_TRACE(kProg, 4, "bldr_ctl_lookup_build: Lookup rtn:%d (%s) for tgt:%s\n", st, spell(st),
               name.c_str());
    MF_INT_ERROR(kProg, CTL_CAT, 17, st, spell(st), name.c_str());
    pfm_panic(__FILE__, __LINE__);
  }
  bldr_ctl_set_expansion_list(saved);
  return result;
}

int bldr_ctl_lookup_build(const std::string& name, bldr_ctl_bch_t* bch, const char* context,
                          int dep_rebuilt) {
  return lookup_build(name, bch, &desc_of(bch, name), context, dep_rebuilt);
}

void bldr_ctl_dump_bch(bldr_ctl_bch_t* bch) {
  auto tf = [](bool b) { return b ? "T" : "F"; };
  auto line = [](const char* fmt, auto... a) {
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, fmt, a...);
  };
  bldr_command_handle_t* o = bldr_command_handle;
  line("\tbldr max_rbld_conc:%d, keep_going:%s, ignore_status:%s\n",
       o ? static_cast<int>(o->max_rbld_conc) : 0, tf(o && o->keep_going),
       tf(o && o->ignore_errors));
  line("\tbch to_resolve:%d, built:%d, failed:%d\n", bch->to_resolve, bch->built, bch->failed);
  line("\tbch in_progress:%d all[started:%s eval:%s] aborted:%s\n", bch->in_prog,
       tf(bch->all_started), tf(bch->all_eval), tf(bch->aborted));
  line("\tbch rbld_progress_event:%x retry[count:%d time:%d]\n", 0u, bch->retry_count,
       bch->retry_time);
  const std::pair<const char*, const std::deque<std::string>*> lists[] = {
      {"\tbch lookup list", &bch->lookup_list},
      {"\tbch ready list", &bch->ready_list},
      {"\tbch in-progress list", &bch->in_progress},
      {"\tbch .NOTPARALLEL in-progress list", &bch->np_in_progress}};
  for (const auto& [head, l] : lists) {
    line("%s%s\n", head, l->empty() ? " (EMPTY)" : "");
    for (const std::string& n : *l) line("\t\t%s\n", n.c_str());
  }
}

int bldr_ctl_eval_do_tgt(bldr_ctl_bch_t* bch, const char* name, const char* parent,
                         mf_compat_variant_t variant, int depth,
                         std::vector<std::string_view>* chain, std::string* act_pn) {
  if (depth == 0)
    bch->gates = {trace(2),
                  trace(3),
                  trace(4),
                  mf_trace_gate_fast("mf_tgt", 3) != 0,
                  mf_trace_gate_fast("bldr_sbrk", 3) != 0,
                  mf_trace_gate_fast("bldr_show_times", 2) != 0};
  const bldr_ctl_bch_t::walk_gates& gates = bch->gates;
  if (gates.ctl3)
    imsg_print_shared(IMSG_TRACE, kProg, CTL_CAT, 15, depth < 256 ? depth : 256, "", name);
  if (gates.sbrk) {
    static void* last_break = nullptr;
    void* now = sbrk(0);
    if (now != last_break) {
      std::printf("tolvmake evaluating %s\tsbrk = %X\n", name,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(now)));
      last_break = now;
    }
  }
  const bool timed = gates.timed;
  const double began = timed ? bldr_cm_now() : 0;
  act_pn->clear();
  if (parent && std::strcmp(name, parent) == 0) {
    MF_MSG(IMSG_ERROR, kProg, CTL_CAT, 5, name);
    return BLDR_CM_TGT_ST_ERROR;
  }
  if (depth >= 256 && depth % 32 == 0 && trace(2)) {
    BLDR_TRACE(kProg, 2, "Depth of the dependency graph evaluation has reached %d levels.\n",
               depth);
    imsg_print_shared(IMSG_TRACE, kProg, CTL_CAT, 7, parent ? parent : "", name);
    BLDR_TRACE(kProg, 2, "This could indicate a very complex makefile or\n");
    BLDR_TRACE(kProg, 2, "indicate a dependency graph cycle.\n");
  }
  mf_tgt_table_t* mft = bch->mft;
  bldr_macro_table_t* vpath_tab = nullptr;
  std::string old_vpath;
  bool had_vpath = false;
  int vpath_simple = 1;
  list_handle_t discovered = nullptr;
  bool java = bldr_command_handle && bldr_command_handle->javac && bldr_utl_is_dot_class_pn(name);
  if (java) java_mode(mft, name, &vpath_tab, &old_vpath, &had_vpath, &vpath_simple, &discovered);
  std::unique_ptr<ks_list, void (*)(ks_list*)> discovered_guard(
      discovered, [](ks_list* l) { bldr_utl_require_destroy_javac_dep_list(&l); });
  // Cycle members and the dependencies found in the audit may close a
  // loop through this target: those are no cycle of the makefile.
  auto is_discovered = [&](const char* dep) {
    for (size_t i = 0; i < list_count_inl(discovered); ++i)
      if (std::strcmp(static_cast<javac_dep_t*>(list_nth_inl(discovered, i))->name, dep) == 0)
        return true;
    return false;
  };
  mf_tgt_ent_t* e = nullptr;
  int v = mf_tgt_validate_tgt(mft, name, &e);
  if (vpath_tab)
    bldr_macro_define(vpath_tab, "VPATH", had_vpath ? old_vpath.c_str() : "", vpath_simple);
  // The path stays empty when it is the name itself, as most are: callers
  // read an empty one as the name.
  auto set_act_pn = [&](const char* a) {
    if (a != name && std::strcmp(a, name) != 0) *act_pn = a;
  };
  if (v != 0 || !e || list_count_inl(e->instances) == 0) {
    if (v == 0 && e) {
      if (const char* a = mf_tgt__act_pn(e, gates.tgt3)) set_act_pn(a);
      if (variant == MF_COMPAT_VARIANT_SUN && !act_pn->empty())
        bldr_tgt_add_vpath_subst(bch->tt, name, act_pn->c_str());
    }
    return BLDR_CM_TGT_ST_NOT_DEFINED;
  }
  const char* a = mf_tgt__act_pn(e, gates.tgt3);
  if (!mf_tgt_is_archive(mft, e) && a) set_act_pn(a);
  if (variant == MF_COMPAT_VARIANT_SUN && !act_pn->empty())
    bldr_tgt_add_vpath_subst(bch->tt, name, act_pn->c_str());
  std::string me = act_pn->empty() ? std::string(name) : *act_pn;
  if (gates.tgt3)
    imsg_print_shared(IMSG_TRACE, "mf_tgt", nullptr, -1, " ctl-validate tgt: tgt_pn:%s act_pn:%s\n",
                      name, me.c_str());
  // The name as the model holds it, when the target is named by it.
  const char* me_key = act_pn->empty() ? name : me.c_str();
  bldr_tgt_note_entry(bch->tt, me_key, e);

  int result = BLDR_CM_TGT_ST_UNDEFINED;
  int seen_st = 0;
  bool seen = is_tgt_seen_and_done(me, me_key, &seen_st, bch);
  list_handle_t saved = nullptr;
  bool pushed = false;
  bool failed_dep = false;
  if (seen || (seen_st == BLDR_CM_TGT_ST_LOOKUP_PENDING && !single_pass())) {
    if (bldr_needs_rebuild(seen_st) || (seen_st == BLDR_CM_TGT_ST_REBUILD_FAILED && parent))
      bldr_ctl_add_tgt(me, bch, parent, nullptr);
    if (bldr_needs_rebuild(seen_st)) {
      result = BLDR_CM_TGT_ST_BUILD_PENDING;
    } else if (seen_st == BLDR_CM_TGT_ST_REBUILD_FAILED) {
      if (parent) bldr_ctl_update_parent(bch, parent, false);
      result = BLDR_CM_TGT_ST_REBUILD_FAILED;
    } else if (seen_st == BLDR_CM_TGT_ST_LOOKUP_PENDING) {
      bldr_ctl_add_tgt(me, bch, parent, bldr_ctl_get_expansion_list());
      result = BLDR_CM_TGT_ST_LOOKUP_PENDING;
    } else {
      result = seen_st;
    }
  } else {
    saved = bldr_ctl_push_tgt_scoped_bindings(bldr_opts_current, name, variant, nullptr);
    if (!saved) return BLDR_CM_TGT_ST_ERROR;
    pushed = true;
    bool dep_rebuilt = false;
    bool ended = false;
    bool gnu = MF_GNUMAKE_VARIANT(variant);
    for (int c = mf_tgt_next_instance(mft, e, 0); c != 0 && !ended;
         c = mf_tgt_next_instance(mft, e, c)) {
      list_handle_t deps = mf_tgt_get_dep_list(mft, e, c);
      list_handle_t expanded =
          deps ? mf_tgt_expand_dep_list(mft, e, c, me.c_str(), deps, mf_tgt_table_area(mft))
               : nullptr;
      for (size_t i = 0; i < list_count_inl(discovered); ++i) {
        auto* d = static_cast<javac_dep_t*>(list_nth_inl(discovered, i));
        if (d->cotarget || d->precotarget) continue;
        if (!expanded) expanded = list_create(mf_tgt_table_area(mft), 0);
        const char* n = mf_tgt_enter_dep_in_table(mft, d->name);
        bool have = false;
        for (size_t k = 0; k < list_count_inl(expanded) && !have; ++k)
          have = std::strcmp(static_cast<const char*>(list_nth_inl(expanded, k)), n) == 0;
        if (!have && n) list_append(expanded, const_cast<char*>(n));
      }
      if (list_count_inl(expanded) == 0) {
        if (gates.ctl4)
          imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                            "bldr-ctl: mf dep list for %s: (EMPTY)\n", me.c_str());
        mf_tgt_set_dep_list(mft, e, c, nullptr);
        continue;
      }
      dep_names new_list;
      bool changed = false;
      bool order_only = false;
      const size_t marked = list_count_inl(expanded);
      // The model's own list comes back only when each item is its text's
      // key (mf_tgt_expand_dep_list); a discovered name may join it.
      const std::vector<bool> repeat =
          later_repeats(expanded, expanded == deps && list_count_inl(discovered) == 0);
      // Whether item i names what an earlier one does (items past the
      // marked ones, should the list grow under the walk, by a scan).
      auto repeated = [&](size_t i, const char* dep) {
        if (i < marked) return i < repeat.size() && repeat[i];
        for (size_t j = 0; j < i; ++j)
          if (std::strcmp(static_cast<const char*>(list_nth_inl(expanded, j)), dep) == 0)
            return true;
        return false;
      };
      for (size_t i = 0; i < list_count_inl(expanded) && !ended; ++i) {
        const char* dep = static_cast<const char*>(list_nth_inl(expanded, i));
        const std::string_view dep_v(dep);  // measured once for the compares below
        // A target naming itself goes on to the recursive call, which
        // reports that it depends on itself.
        const bool looped = me != dep_v && on_chain(*chain, dep_v);
        if (looped && java && (list_count_inl(discovered) == 0 || is_discovered(dep))) {
          changed = true;  // a loop through discovered dependencies: dropped quietly
          continue;
        }
        if (looped) {
          if (bsd_fatal_cycles(variant)) {
            MF_MSG(IMSG_ERROR, kProg, CTL_CAT, 6);
            MF_MSG(IMSG_ERROR, kProg, CTL_CAT, 8, dep);
            result = BLDR_CM_TGT_ST_ERROR;
            ended = true;
            break;
          }
          MF_MSG(IMSG_WARNING, kProg, CTL_CAT, 6);
          MF_MSG(IMSG_WARNING, kProg, CTL_CAT, 8, dep);
          changed = true;
          if (mf_tgt_is_implicit_target(mft, e)) {
            result = BLDR_CM_TGT_ST_NOT_DEFINED;
            ended = true;
          }
          continue;
        }
        if (repeated(i, dep)) {
          mf_tgt_ent_t* de = mf_tgt_lookup(mft, dep);
          const char* da = de && list_count_inl(de->instances) ? mf_tgt_act_pn(mft, de) : nullptr;
          const char* use = da ? da : dep;
          if (std::strcmp(use, dep) != 0) changed = true;
          if (me != use) new_list.push_back(use);
          continue;
        }
        if (bldr_is_order_only_fast(dep)) {
          BLDR_TRACE(kProg, 3, "Encountered GNU order-only specifier \"%s\".\n", dep);
          order_only = true;
          mf_tgt_claim_tgt_was_validated(mft, dep);
          bldr_tgt_claim_tgt_was_reused(bch->tt, mft, dep);
          new_list.push_back(dep);
          continue;
        }
        // The variable is asked only for a phony dependency: the
        // environment is searched once, not once per dependency.
        if (gnu && mf_tgt_is_undefined_phony_dependency(dep) &&
            !mf_getenv("TVANE_PHONY_DEPS_IMPLICIT_LOOKUP")) {
          if (mf_trace_gate_fast(kProg, 1)) MF_MSG(IMSG_WARNING, kProg, CTL_CAT, 41, dep);
          changed = true;
          continue;
        }
        chain->emplace_back(dep_v);
        std::string dep_act;
        int r = bldr_ctl_eval_do_tgt(bch, dep, me.c_str(), variant, depth + 1, chain, &dep_act);
        chain->pop_back();
        if (gates.ctl4)
          imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                            "bldr_ctl_eval: recursive eval returned:%d (%s) on dep. tgt:%s\n", r,
                            spell(r), dep);
        bool stop = false;
        switch (r) {
          case BLDR_CM_TGT_ST_REBUILD_FAILED:
            result = BLDR_CM_TGT_ST_REBUILD_FAILED;
            failed_dep = true;
            if (!keep_going()) stop = true;
            break;
          case BLDR_CM_TGT_ST_ERROR:
            result = BLDR_CM_TGT_ST_ERROR;
            stop = true;
            break;
          case BLDR_CM_TGT_ST_OUTDATED:
            result = BLDR_CM_TGT_ST_OUTDATED;
            stop = true;
            break;
          case BLDR_CM_TGT_ST_REUSED:
            if (gates.ctl2)
              imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "`%s' is up to date.\n",
                                dep_act.empty() ? dep : dep_act.c_str());
            break;
          case BLDR_CM_TGT_ST_REBUILT:
          case BLDR_CM_TGT_ST_WINKED_IN:
            if (order_only) {
              BLDR_TRACE(kProg, 2,
                         "\"%s\" is an order-only dependency; parent target will ignore build "
                         "event.\n",
                         dep);
              bldr_tgt_claim_tgt_was_reused(bch->tt, mft, dep_act.empty() ? dep : dep_act.c_str());
            } else {
              dep_rebuilt = true;
            }
            break;
          default:
            break;
        }
        if (stop) {
          ended = true;
          break;
        }
        const char* use = dep;
        if (!dep_act.empty() && dep_act != dep_v) {
          use = mf_tgt_enter_dep_in_table(mft, dep_act.c_str());
          changed = true;
        }
        new_list.push_back(use);
      }
      if (ended) break;
      if (changed || new_list.size() != list_count_inl(expanded)) {
        list_handle_t nl = list_create(nullptr, 0);
        for (const char* n : new_list) list_append(nl, const_cast<char*>(n));
        list_handle_t copy =
            list_count_inl(nl) ? mf_tgt_copy_dep_list(mft, nl, gnu ? 0 : 1) : nullptr;
        list_destroy(&nl);
        mf_tgt_set_dep_list(mft, e, c, copy);
      } else {
        mf_tgt_set_dep_list(mft, e, c, expanded);
      }
      // The script's dependency list follows the rewritten one.
      static_cast<mf_tgt_inst_t*>(list_nth_inl(e->instances, static_cast<size_t>(c - 1)))
          ->script_dep_list = nullptr;
    }
    if (!ended) {
      if (failed_dep && mf_trace_gate_fast(kProg, 4)) {
        imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "eval cant bld tgt:%s:%d\n", me.c_str(),
                          result);
        bldr_ctl_dump_bch(bch);
      }
      if (!single_pass()) bldr_ctl_progress(bch);
      if (bch->aborted) {
        result = BLDR_CM_TGT_ST_ERROR;
      } else {
        bldr_ctl_tgt_desc_t* d = add_tgt(me, bch, parent, bldr_ctl_get_expansion_list());
        int st = lookup_build(me, bch, d, parent, dep_rebuilt ? 1 : 0, me_key);
        if (gates.ctl4)
          imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                            "bldr_ctl_eval: lookup&build on \"%s\" returned %d (%s)\n", me.c_str(),
                            st, spell(st));
        bldr_command_handle_t* o = bldr_command_handle;
        if (st == BLDR_CM_TGT_ST_ERROR || st == BLDR_CM_TGT_ST_BUILD_PENDING) {
          result = st;
        } else if (o && o->question &&
                   (st == BLDR_CM_TGT_ST_REUSED || st == BLDR_CM_TGT_ST_REBUILT ||
                    st == BLDR_CM_TGT_ST_WINKED_IN)) {
          result = st == BLDR_CM_TGT_ST_REUSED ? BLDR_CM_TGT_ST_UPTODATE : BLDR_CM_TGT_ST_OUTDATED;
        } else {
          result = st;
          if (!single_pass()) {
            bldr_ctl_progress(bch);
            if (bch->aborted) result = BLDR_CM_TGT_ST_ERROR;
          }
        }
      }
    }
  }
  if (pushed) bldr_ctl_pop_tgt_scoped_bindings(saved, result);
  if (depth == 0 && keep_going() && result == BLDR_CM_TGT_ST_REBUILD_FAILED && failed_dep)
    imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1,
                      "\"%s\" not remade because of sub-target rebuild errors.\n", me.c_str());
  if (!single_pass() && !bch->aborted &&
      bldr_ctl_rebuild_poll(bch, 0, "Polling after evaluating one target.") != 0 &&
      (bch->aborted || !keep_going()))
    result = BLDR_CM_TGT_ST_ERROR;
  if (timed) {
    double spent = bldr_cm_now() - began;
    // A target's time holds its dependencies' own: only the goals add up.
    if (depth == 0) bldr_cm_add_time(bldr_tgt_get_cm_handle(bch->tt), BLDR_CM_TIME_EVAL, spent);
    if (mf_trace_gate_fast("bldr_show_times", 3))
      imsg_print_shared(IMSG_TRACE, "bldr_show_times", nullptr, -1,
                        "Build evaluated  %.*s%s in (s): %f\n", depth < 256 ? depth : 256, "",
                        me.c_str(), spent);
  }
  if (gates.ctl2) {
    if (gates.ctl3)
      imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "Build evaluated  %.*s%s :%d (%s)\n",
                        depth < 256 ? depth : 256, "", me.c_str(), result, spell(result));
    else
      imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "Build evaluated  %.*s%s .\n",
                        depth < 256 ? depth : 256, "", me.c_str());
  }
  if (result != BLDR_CM_TGT_ST_REUSED && result != BLDR_CM_TGT_ST_WINKED_IN &&
      result != BLDR_CM_TGT_ST_UPTODATE && bldr_command_handle)
    bldr_command_handle->not_all_avoided = 1;
  return result;
}
