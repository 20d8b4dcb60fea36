// bldr_int.h - the build engine's private records: the target table and its
// records, the build control handle and its descriptors, and the calls the
// engine's files make of one another.
#ifndef MMAKE_BLDR_INT_H
#define MMAKE_BLDR_INT_H

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ks/rt.h"
#include "mf_int.h"
#include "mf_strtab.h"
#include "mmake/bld.h"
#include "mmake/bldr_host.h"
#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake/bldr_script.h"
#include "mmake/bldr_utl.h"
#include "mmake/mf_stat.h"
#include "mmake/mf_tgt.h"

// One rule instance that counts for this build.
struct bldr_tgt_inst_info_t {
  list_handle_t deps = nullptr;
  const char* primary = nullptr;
  std::vector<const char*> changed;
  bool changed_set = false;
  list_handle_t script_deps = nullptr;
  const char* tgt_base_pname = nullptr;
  list_handle_t bld_script = nullptr;
  list_handle_t bogus_deps = nullptr;
  const char* member_name = nullptr;
  int32_t inst_flags = 0;
};

// Names are looked up from the makefile's C strings thousands of times a
// make: a transparent hash finds them without building a string each time.
struct bldr_name_hash {
  using is_transparent = void;
  // The target table's inline hash: the library's is a call per name.
  size_t operator()(std::string_view v) const { return MfStrtab::hash(v); }
};

// Nodes of one size and alignment, carved from blocks of many: a build's
// name maps make a node for every target, each else a heap call of its own.
// A freed node waits for the next; the blocks stay to the process's end,
// linked from here.  Any thread may take and give nodes.
template <size_t Size, size_t Align>
class bldr_node_pool {
 public:
  static void* take() {
    const hold h;
    if (free_) {
      node* n = free_;
      free_ = n->next;
      return n;
    }
    if (left_ == 0) refill();
    void* p = next_;
    next_ += kStride;
    --left_;
    return p;
  }
  static void give(void* p) noexcept {
    const hold h;
    node* n = static_cast<node*>(p);
    n->next = free_;
    free_ = n;
  }

 private:
  struct node {
    node* next;
  };
  struct alignas(Align > alignof(void*) ? Align : alignof(void*)) block_head {
    block_head* prev;
  };
  static constexpr size_t kAlign = alignof(block_head);
  static constexpr size_t kStride = (Size + kAlign - 1) / kAlign * kAlign;
  static constexpr size_t kPerBlock = 64;
  static_assert(kAlign <= alignof(std::max_align_t), "a node's alignment is the heap's at most");
  struct hold {
    hold() noexcept {
      while (lock_.test_and_set(std::memory_order_acquire)) {
      }
    }
    ~hold() { lock_.clear(std::memory_order_release); }
  };
  static void refill() {
    auto* b = static_cast<block_head*>(::operator new(sizeof(block_head) + kStride * kPerBlock));
    b->prev = blocks_;
    blocks_ = b;
    next_ = reinterpret_cast<char*>(b + 1);
    left_ = kPerBlock;
  }
  static inline std::atomic_flag lock_;  // clear from the start
  static inline node* free_ = nullptr;
  static inline block_head* blocks_ = nullptr;
  static inline char* next_ = nullptr;
  static inline size_t left_ = 0;
};

// The name maps' allocator: single nodes from their pool, anything larger
// (the bucket arrays) from the heap.  Sanitized builds take every node from
// the heap, so a node used after its erase is still reported.
template <class T>
struct bldr_node_alloc {
  using value_type = T;
  bldr_node_alloc() noexcept = default;
  template <class U>
  bldr_node_alloc(const bldr_node_alloc<U>&) noexcept {}
  T* allocate(size_t n) {
#if !defined(__SANITIZE_ADDRESS__)
    if (n == 1) return static_cast<T*>(bldr_node_pool<sizeof(T), alignof(T)>::take());
#endif
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
#if !defined(__SANITIZE_ADDRESS__)
    if (n == 1) return bldr_node_pool<sizeof(T), alignof(T)>::give(p);
#endif
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const bldr_node_alloc<U>&) const noexcept {
    return true;
  }
};

template <class V>
using bldr_name_map = std::unordered_map<std::string, V, bldr_name_hash, std::equal_to<>,
                                         bldr_node_alloc<std::pair<const std::string, V>>>;

struct bldr_tgt_rec_t {
  int tgt_status = BLDR_CM_TGT_ST_LOOKUP_PENDING;
  uint32_t tgt_attrs = 0;
  bool is_archive = false, has_script = false;
  bool rbld_done = false, lookup_done = false, no_script = false;
  std::string act_pn;
  mf_tgt_ent_t* entry = nullptr;
  std::vector<bldr_tgt_inst_info_t> insts;
  list_handle_t rbld_script = nullptr;    // per-instance line lists (heap)
  list_handle_t lookup_script = nullptr;  // may be rbld_script
  // Line lists (heap) in a heap list, made by the first: most targets
  // defer nothing.
  list_handle_t deferred = nullptr;
};

// The target records by name.  A record's name that the model's table
// holds is numbered there when the record is made, so a name the table
// handed out finds its record, or that it has none, by that number.
// Records are only added, never removed, and a node keeps its address: a
// record kept by number stays that name's record while the table lives.
class bldr_tgt_recs_t {
 public:
  using map_t = bldr_name_map<bldr_tgt_rec_t>;
  explicit bldr_tgt_recs_t(mf_tgt_table_t* mft) : mft_(mft) {}
  // The record of `name`, or null.
  bldr_tgt_rec_t* find(const char* name);
  // The record of `name`, made when there is none (*fresh then set).
  map_t::value_type& get(const char* name, bool* fresh = nullptr);
  map_t::iterator begin() { return map_.begin(); }
  map_t::iterator end() { return map_.end(); }

 private:
  // The number of `name` when it is the model's own copy (else npos), and
  // whether a record is kept by it.
  size_t number(const char* name, bool* known) const;
  mf_tgt_table_t* mft_;
  map_t map_;
  // By the model's name number: the record, or null when the name has none.
  std::vector<map_t::value_type*> by_num_;
  // Records whose name the model's table did not hold when they were made:
  // while there are any, a name without a numbered record may still have one.
  size_t unnumbered_ = 0;
};

struct bldr_tgt_table_t {
  explicit bldr_tgt_table_t(mf_tgt_table_t* m) : mft(m), recs(m) {}
  bldr_cm_sess_t* cm = nullptr;
  mf_tgt_table_t* mft = nullptr;
  mf_stat_cache_t* stat = nullptr;
  bldr_tgt_recs_t recs;
  std::vector<list_handle_t> epilog_lines;  // line lists, in finishing order
  bool epilog_set = false;
  // A released record's emptied instance list, whose room the next record
  // to list its instances takes.
  std::vector<bldr_tgt_inst_info_t> spare_insts;
};

struct bldr_ctl_tgt_desc_t;
// A descriptor's node in the handle's map: the target's name and its
// descriptor.
using bldr_ctl_desc_node_t = std::pair<const std::string, bldr_ctl_tgt_desc_t>;

// A descriptor's parents, in the order they were added.  Most targets have
// one parent, kept inline: a heap block is made only for a second.
class bldr_ctl_parents_t {
 public:
  bldr_ctl_desc_node_t* const* begin() const { return more_.empty() ? &one_ : more_.data(); }
  bldr_ctl_desc_node_t* const* end() const {
    return more_.empty() ? &one_ + (one_ ? 1 : 0) : more_.data() + more_.size();
  }
  void push_back(bldr_ctl_desc_node_t* p) {
    if (!one_) {
      one_ = p;
      return;
    }
    if (more_.empty()) more_.push_back(one_);
    more_.push_back(p);
  }

 private:
  bldr_ctl_desc_node_t* one_ = nullptr;
  std::vector<bldr_ctl_desc_node_t*> more_;
};

// A descriptor is named by its key in the handle's map; its parents are
// the nodes of their own descriptors there (a node never moves and no
// descriptor leaves the map before the handle goes).
struct bldr_ctl_tgt_desc_t {
  int sub_tgts_needed = 0, sub_tgts_built = 0, sub_tgts_failed = 0;
  bool accounted = false, evaluated = false;
  bldr_ctl_parents_t parents;
  list_handle_t eval_mac = nullptr;
};

struct bldr_ctl_bch_t {
  bldr_tgt_table_t* tt = nullptr;
  mf_tgt_table_t* mft = nullptr;
  bldr_name_map<bldr_ctl_tgt_desc_t> descs;
  // The node of the parent added last: a target's dependencies are added
  // under it one after another.
  bldr_ctl_desc_node_t* last_parent = nullptr;
  std::deque<std::string> lookup_list, ready_list, in_progress, np_in_progress;
  int to_resolve = 0, built = 0, failed = 0, in_prog = 0;
  int retry_count = 0, retry_time = 15;
  bool aborted = false, all_eval = false, all_started = false;
  rt_handle_t prog_event = nullptr;   // a progress step scheduled by a completion
  rt_handle_t retry_event = nullptr;  // a retry while no host is acceptable
  bool no_hosts = false;              // the last host question found none
  std::string last_unlaunchable;
  // The walk's trace gates, asked as a goal's walk begins: nothing a walk
  // does changes their answers, and each target of it would ask them.
  struct walk_gates {
    bool ctl2 = false, ctl3 = false, ctl4 = false, tgt3 = false, sbrk = false, timed = false;
  } gates;
};

// Traces the handle's counters and lists.
void bldr_ctl_dump_bch(bldr_ctl_bch_t* bch);

// Target records (bldr_tgt.cpp).
bldr_tgt_table_t* bldr_tgt_init(mf_tgt_table_t* mft, mf_stat_cache_t* stat);
// With leave, the table's memory is kept for the process's end; what the
// session writes and closes goes as ever.
void bldr_tgt_term(bldr_tgt_table_t* t, bool leave = false);
void bldr_tgt_note_entry(bldr_tgt_table_t* t, const char* name, mf_tgt_ent_t* entry);
int bldr_tgt_lookup_tgt(bldr_tgt_table_t* t, mf_tgt_table_t* mft, const char* name, int is_goal);
int bldr_tgt_rbld_tgt(bldr_tgt_table_t* t, mf_tgt_table_t* mft, const char* name);
int bldr_tgt_start_rbld_tgt(bldr_tgt_table_t* t, mf_tgt_table_t* mft, const char* name,
                            list_handle_t mactabs, void (*done_cb)(void*), void* done_cb_data,
                            int* failed);
int bldr_tgt_chk_rblds(bldr_tgt_table_t* t, std::string* name, int* failed);
int bldr_tgt_process_epilog(bldr_tgt_table_t* t);
int bldr_tgt_check_tgt_status(bldr_tgt_table_t* t, const char* name);
bldr_tgt_rec_t* bldr_tgt_get_tgt_handle(bldr_tgt_table_t* t, const char* name);
int bldr_tgt_set_tgt_status(bldr_tgt_rec_t* r, int status, int expected, int force);
int bldr_tgt_claim_tgt_was_reused(bldr_tgt_table_t* t, mf_tgt_table_t* mft, const char* name);
int bldr_tgt_claim_cotarget_was_rebuilt(bldr_tgt_table_t* t, const char* name,
                                        const char* cotarget);
void bldr_tgt_release_transient_build_state(bldr_tgt_table_t* t, mf_tgt_table_t* mft,
                                            const char* name);
int bldr_tgt_has_non_empty_script(const bldr_tgt_rec_t* r);
int bldr_tgt_is_null_rbld_tgt(bldr_tgt_table_t* t, const char* name);
int bldr_tgt_add_vpath_subst(bldr_tgt_table_t* t, const char* mf_name, const char* found);
bldr_cm_sess_t* bldr_tgt_get_cm_handle(bldr_tgt_table_t* t);
// bldr_cm_term, keeping the session's memory when leave is set.
extern "C" void bldr_cm_term_leaving(bldr_cm_sess_t* s, bool leave);
const imsg_catalog_t* _bldr_tgt_mmake_msg_table_adr(void);

// Modification-time check (bldr_tgt_time.cpp).
int bldr_tgt_time_check(bldr_tgt_rec_t* r, const char* name, bldr_tgt_table_t* t,
                        mf_tgt_table_t* mft);

// Build control (bldr_ctl_eval.cpp) and polling (bldr_ctl_poll.cpp).
bldr_ctl_bch_t* bldr_ctl_init(bldr_tgt_table_t* tt, mf_tgt_table_t* mft);
void bldr_ctl_term(bldr_ctl_bch_t** bch, bool leave = false);
// Evaluates `name`; `act_pn` is given the path it was found under, or is
// left empty when that is the name itself (or nothing was found).
int bldr_ctl_eval_do_tgt(bldr_ctl_bch_t* bch, const char* name, const char* parent,
                         mf_compat_variant_t variant, int depth,
                         std::vector<std::string_view>* chain, std::string* act_pn);
bldr_ctl_tgt_desc_t* bldr_ctl_get_tgt_desc(bldr_ctl_bch_t* bch, const std::string& name);
int bldr_ctl_add_tgt(const std::string& name, bldr_ctl_bch_t* bch, const char* parent,
                     list_handle_t mactab);
int bldr_ctl_is_tgt_lookup_ready(const std::string& name, bldr_ctl_bch_t* bch);
int bldr_ctl_lookup_build(const std::string& name, bldr_ctl_bch_t* bch, const char* context,
                          int dep_rebuilt);
void bldr_ctl_update(bldr_ctl_bch_t* bch, const std::string& name, bool built);
void bldr_ctl_update_parent(bldr_ctl_bch_t* bch, const std::string& parent, bool built);
void bldr_ctl_progress(bldr_ctl_bch_t* bch);
int bldr_ctl_rebuild_poll(bldr_ctl_bch_t* bch, int final, const char* origin);
void bldr_ctl_abort_builds(bldr_ctl_bch_t* bch);
extern "C" void bldr_ctl_release_kept_bindings(void);
const imsg_catalog_t* _bldr_control_mmake_msg_table_adr(void);

// Tells the script execution that the next script runs under its audit
// (the level-3 note that configuration records are made).
extern "C" void bldr_exec_set_audited(int audited);

// Builder utilities kept between makes.
extern "C" void bldr_utl_forget_shell(void);
// Says that this library moved the working directory (bldr_cm_walk_scope).
extern "C" void bldr_cm_cwd_moved(void);
// Say that this build is about to change files or has changed them (a
// script, a checkout or checkin), and that an asynchronous rebuild was
// submitted or collected: the next lookup reads the view's files afresh.
extern "C" void bldr_cm_files_change(void);
extern "C" void bldr_cm_rebuild_started(void);
extern "C" void bldr_cm_rebuild_ended(void);

// Asynchronous rebuilds through the build service (bldr_exec.cpp): a
// start is 0 (submitted), 1 (finished at once, under no-execute) or -1; a
// collection is 0 (none finished), above 0 (tgt_name, exit_status and
// reused filled) or below 0.
int bldr_exec_start_script(list_handle_t script, const char* tgt_name, list_handle_t mactabs,
                           int no_execute, int silent, int ignore_errors, int one_shell,
                           list_handle_t cond_evs, list_handle_t mand_evs, const char* shell,
                           const char* shell_flags, int gnu_like, void (*done_cb)(void*),
                           void* done_cb_data);
int bldr_exec_chk_for_completion(std::string* tgt_name, int* exit_status, int* reused);

// Traces of the engine's categories.
#define BLDR_TRACE(category, level, ...)                                   \
  do {                                                                     \
    if (mf_trace_gate_fast((category), (level)))                           \
      imsg_print_shared(IMSG_TRACE, (category), nullptr, -1, __VA_ARGS__); \
  } while (0)

// bldr_utl_tgt_is_gnu_order_only_specifier, answered inline while its
// trace is closed: asked for every dependency of every target.
inline int bldr_is_order_only_fast(const char* tgt_pn) {
  if (mf_trace_gate_fast("bld/bldr_utl", 4))
    return bldr_utl_tgt_is_gnu_order_only_specifier(tgt_pn);
  return tgt_pn[0] == '|' && tgt_pn[1] == '\0';
}

inline bool bldr_needs_rebuild(int st) {
  return st == BLDR_CM_TGT_ST_CANT_REUSE || st == BLDR_CM_TGT_ST_DEP_MISMATCH ||
         st == BLDR_CM_TGT_ST_DEP_CHECKEDOUT;
}

#endif  // MMAKE_BLDR_INT_H
