// The integration merge engine against a scripted findmerge engine: each
// element's answers are set by the test, every call is recorded.  The
// versions are real (directory and file elements of the method fixture's
// component repository); the engine never touches them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sum/sum_cache_control.h"
#include "sum/sum_event_info.h"
#include "sum/sum_integration.h"
#include "sum/sum_integration_merge.h"
#include "sum/sum_rebase_misc.h"
#include "sum/sum_rebase_scan.h"
#include "sum/sum_verctl.h"
#include "os/watch.h"
#include "sum_capture.h"
#include "testing/method_fixture.h"
#include "testing/support.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"
#include "vob/vob_wkf.h"

// The engine's record is opaque to libsum; this program does not link the
// engine, so a stand-in of the record is enough to hand around.
struct cmd_findmerge_cb {
  int stop_at_kind = -1;  // the verctl kind whose report asks to stop
  int reports = 0;
};

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

// ---- the scripted engine ----

// What the engine answers for one element: the check's fmu status (0 for
// success), whether a checkout and a merge are needed, the merge's status.
struct Answer {
  Answer(int c = 0, int co = 0, int m = 1, int mst = 0, std::vector<int> later = {})
      : check(c), needs_co(co), needs_merge(m), merge(mst), later_checks(std::move(later)) {}
  int check = 0;
  int needs_co = 0;
  int needs_merge = 1;
  int merge = 0;
  // Answers of later directory passes, in order (the last one stays).
  std::vector<int> later_checks;
};

struct Script {
  std::map<uint32_t, Answer> answers;
  std::map<uint32_t, int> check_calls;
  std::vector<std::string> calls;         // "check <elem>", "merge <elem>", ...
  std::vector<std::vector<int>> batches;  // checkout batches: count, first, last
  std::vector<uint32_t> never_reported;
  int checkout_result = 0;
  // Called before the n-th check (1-based); lets a test act as another
  // process.
  int hook_at = -1;
  void (*hook)() = nullptr;
  int checks = 0;
  // The watch hold (os/watch.h) the view's selections and the checkouts saw,
  // and how many selections came before each checkout batch.
  std::vector<uint64_t> held_at_selection, held_at_checkout;
  std::vector<size_t> selections_before_checkout;
  // With reads_on set, each check and merge reads its element and ends its
  // reads as a command of the engine does; whether cvob's read was still
  // open after that and at each merge batch's end.
  vob_vob_h_t_struct* reads_on = nullptr;
  int unheard = 0, batching = 0;
  std::vector<int> open_after_check, open_after_merge, open_at_batch_end;
};
Script* g_script = nullptr;

int read_open(vob_vob_h_t_struct* h) {
  int open = -1;
  EXPECT_EQ(0, vob_ob_is_in_trans(h, &open));
  return open;
}
// A command of the engine: it reads the element, then ends its reads.
void command_reads(const SUM_FcsetKey& key, std::vector<int>& open_after) {
  vob_vob_h_t_struct* h = g_script->reads_on;
  if (!h) return;
  uint32_t type = 0;
  EXPECT_EQ(0, vob_obj_get_type(h, key.elem, &type));
  vob_ob_end_command_reads();
  open_after.push_back(read_open(h));
}

int answer_check(const SUM_FcsetKey& key, int* st, int* co, int* merge) {
  Script& s = *g_script;
  if (++s.checks == s.hook_at && s.hook) s.hook();
  Answer& a = s.answers[key.elem];
  int n = s.check_calls[key.elem]++;
  int check = a.check;
  if (n > 0 && !a.later_checks.empty())
    check = a.later_checks[std::min<size_t>(n - 1, a.later_checks.size() - 1)];
  *st = check;
  *co = check ? 0 : a.needs_co;
  *merge = check ? 0 : a.needs_merge;
  return check ? 1001 : 0;
}

int s_wkf(stg_area_t_struct*, const char* tag, const tbs_uuid_t&, const SUM_FcsetKey& key,
          int check_only, int, int, int, int, int* st, const cmd_findmerge_cb*, int* co,
          int* merge) {
  EXPECT_STREQ("tv", tag);
  g_script->calls.push_back((check_only ? "check " : "merge ") + std::to_string(key.elem));
  if (check_only) return answer_check(key, st, co, merge);
  *st = g_script->answers[key.elem].merge;
  return *st ? 1001 : 0;
}
int s_needs(stg_area_t_struct*, const char*, const tbs_uuid_t&, const SUM_FcsetKey& key,
            const cmd_findmerge_cb*, int* st, int* co, int* merge, uint32_t* from, uint32_t* base,
            uint32_t* base_to, char* path) {
  g_script->calls.push_back("check " + std::to_string(key.elem));
  *from = key.ver;
  *base = 0;
  *base_to = key.elem;
  std::snprintf(path, 1024, "/tv/from/%u", key.elem);
  command_reads(key, g_script->open_after_check);
  return answer_check(key, st, co, merge);
}
int s_merge(stg_area_t_struct*, const char*, const tbs_uuid_t&, const SUM_FcsetKey& key,
            uint32_t from, uint32_t, uint32_t base_to, const char* path, int, int, int, int,
            const cmd_findmerge_cb*, int* st) {
  EXPECT_EQ(key.ver, from);
  EXPECT_EQ(key.elem, base_to);  // what the check pass gave for the same element
  EXPECT_EQ("/tv/from/" + std::to_string(key.elem), std::string(path));
  g_script->calls.push_back("merge " + std::to_string(key.elem));
  command_reads(key, g_script->open_after_merge);
  *st = g_script->answers[key.elem].merge;
  return *st ? 1001 : 0;
}
int s_never(const SUM_FcsetKey& key, const char*, const cmd_findmerge_cb*, int* cancelled) {
  g_script->never_reported.push_back(key.elem);
  *cancelled = 0;
  return 0;
}
int s_checkouts(stg_area_t_struct*, const tbs_uuid_t&, char (*)[1024], vob_vob_h_t_struct**,
                const uint32_t* elems, const uint32_t*, int count, int first, int last,
                int* results) {
  g_script->batches.push_back({count, first, last});
  g_script->held_at_checkout.push_back(os_watch_held());
  g_script->selections_before_checkout.push_back(g_script->held_at_selection.size());
  for (int i = 0; i < count; i++) {
    g_script->calls.push_back("checkout " + std::to_string(elems[i]));
    if (results[i] == 1000) results[i] = g_script->checkout_result;
  }
  return 0;
}
void s_sort(SUM_FcsetKey*, int) {}
int s_batch_begin(const cmd_findmerge_cb*, int, int) {
  return g_script->batching;
}
int s_batch_end() {
  if (g_script->reads_on) g_script->open_at_batch_end.push_back(read_open(g_script->reads_on));
  return 0;
}
int s_unheard(const cmd_findmerge_cb*) {
  return g_script->unheard;
}

// The version-control reports, answered from the record's stop kind.
int v_invoke(cmd_findmerge_cb* cb, int, int kind) {
  cb->reports++;
  return kind == cb->stop_at_kind ? 1 : 0;
}
int v_invokeall(cmd_findmerge_cb* cb, int, int kind, vob_vob_h_t_struct*, uint32_t, const char*,
                uint32_t, vob_mtype_t) {
  cb->reports++;
  return kind == cb->stop_at_kind ? 1 : 0;
}
void v_sort(SUM_VerctlKey*, int) {}

// ---- the operation ----

class MergeOp : public SUM_Integration {
 public:
  using SUM_Integration::do_checkin;
  using SUM_Integration::do_context_merge;
  using SUM_Integration::do_merge;
  using SUM_Integration::get_dirs_merged;
  using SUM_Integration::get_failed_dirs;
  using SUM_Integration::get_files_merged;
  using SUM_Integration::set_integration_activity;
  using SUM_Integration::set_state;
  using SUM_Integration::set_state_and_save_to_pvar;
  using SUM_Integration::set_stream;
  using SUM_Integration::set_target_view;
  using SUM_Integration::undo_checkin;
  using SUM_Integration::undo_merge;
  using SUM_Integration::verify_checkouts;
  int operation_name_lc(SUM_String& o) const override {
    o = "rebase";
    return 0;
  }
  int operation_name_cap(SUM_String& o) const override {
    o = "Rebase";
    return 0;
  }
  SUM_String status_msg() const override { return status_msg_common(); }
  SUM_Stream target_stream() override { return SUM_Stream(); }
  int start(const SUM_Stream&) override { return 0; }
  int restart(const SUM_Stream&) override { return 0; }
  int prepare_view(const SUM_View&) override { return 0; }
  int activities(SUM_ActivityList&) const override { return 0; }
  int check_merge() override { return 0; }
  int cancel() override { return 0; }
  int do_integration(OpnState) override { return 0; }
  int versions_to_merge(SUM_VersionList& out, int& cancelled) const override {
    out = versions;
    cancelled = cancel_listing;
    return 0;
  }
  int augment_context_merge(SUM_ContextMerge&) override { return 0; }
  int restore_from_pvar(const int&) override { return 0; }
  int save_to_pvar() override {
    SUM_AVList l(SUM_Integration_RebaseMap());
    set_format(3);
    return save_operation("WKF_REBASE", l);
  }
  int check_operation_pvar() override {
    pvar_checks++;
    return check_integration_info("WKF_REBASE");
  }
  SUM_VersionList versions;
  int cancel_listing = 0;
  int pvar_checks = 0;
};

// A view "tv" answered by hooks: it selects the version the test set for
// each element (the element's version 0 unless told otherwise).
std::map<uint32_t, uint32_t>* g_selected = nullptr;
int selected_ver(void*, const char* tag, vob_vob_h_t_struct*, uint32_t elem, uint32_t* sel,
                 uint32_t* loaded) {
  if (std::strcmp(tag, "tv") != 0) return 1002;
  if (g_script) g_script->held_at_selection.push_back(os_watch_held());
  auto it = g_selected->find(elem);
  if (it == g_selected->end()) return 1002;
  *sel = it->second;
  *loaded = it->second;
  return 0;
}

class SumIntegrationMerge : public tv_testing::WithLockManager<::testing::Test> {
 protected:
  tv_testing::TempHome home;
  MethodFixture f;
  SUM_Vob pvob, cvob;
  Script script;
  std::map<uint32_t, uint32_t> selected;
  vob_view_hooks_t hooks{};
  cmd_findmerge_cb cb;
  SUM_ElementCB element_cb;
  SUM_SortedVersionListCB list_cb;
  MergeOp op;

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    { SUM_CacheControl flush; }
    home.install_templates();
    home.install_type_managers();
    std::string why;
    ASSERT_EQ(
        0, MethodFixture::make((home / "var").string(), "m", MethodScheme::first_class, &f, &why))
        << why;
    pvob = SUM_Vob(f.pvob);
    cvob = SUM_Vob(f.cvob1);
    g_script = &script;
    g_selected = &selected;
    const SUM_MergeSeam engine = {s_wkf,  s_needs,       s_merge,     s_never,  s_checkouts,
                                  s_sort, s_batch_begin, s_batch_end, s_unheard};
    sum_set_merge_seam(&engine);
    const SUM_VerctlSeam verctl = {v_invoke, v_invokeall, v_sort, nullptr};
    sum_set_verctl_seam(&verctl);
    hooks.version = VOB_VIEW_HOOKS_VERSION;
    hooks.size = sizeof hooks;
    hooks.get_selected_ver = selected_ver;
    hooks.view_by_tag = [](void*, const char* tag, vob_view_ident_t* v) {
      if (std::strcmp(tag, "tv") != 0) return 1002;
      *v = vob_view_ident_t{};
      std::memset(&v->uuid, 7, sizeof v->uuid);
      std::snprintf(v->tag, sizeof v->tag, "tv");
      std::snprintf(v->host, sizeof v->host, "localhost");
      std::snprintf(v->storage, sizeof v->storage, "/tmp/tv.vws");
      return 0;
    };
    hooks.obj_to_pname = [](void*, const char* tag, vob_vob_h_t_struct*, uint32_t elem, size_t size,
                            char* out) {
      if (std::strcmp(tag, "tv") != 0) return 1002;
      std::snprintf(out, size, "/tv/%u", elem);
      return 0;
    };
    ASSERT_EQ(0, vob_view_set_hooks(&hooks));
    sum_integration_reset_user_merge_pass();
    op.set_stream(SUM_Stream(pvob, f.stream));
    SUM_View view;
    ASSERT_EQ(0, SUM_View::construct_from_tag("tv", view));
    op.set_target_view(view);
    op.set_integration_activity(SUM_Activity(pvob, f.activity("act_empty").dbid));
    ASSERT_EQ(0, op.save_to_pvar());
  }
  void TearDown() override {
    sum_set_merge_seam(nullptr);
    sum_set_verctl_seam(nullptr);
    vob_view_set_hooks(nullptr);
    g_script = nullptr;
    vob_ob_close_all();
  }

  // A new element under cvob1's root: a directory, or a file of the type
  // (its merge kind set when mergetype is above 0).  Its version 0 is the
  // version to merge.
  SUM_Version element(const char* name, bool dir, int mergetype = 0) {
    vob_vob_h_t_struct* h = f.cvob1;
    uint32_t root = 0, type = 0, dirver = 0, elem = 0, v0 = 0, branch = 0, next = 0;
    vob_event_info_t ev{};
    EXPECT_EQ(0, vob_event_info_get_curr(h, nullptr, &ev));
    EXPECT_EQ(0, vob_ob_get_root_nsdir_elem(h, &root));
    if (dir) {
      EXPECT_EQ(0, vob_resolve_type(h, 13, "directory", 0, 0, &type));
    } else if (mergetype) {
      std::string tname = "t" + std::to_string(mergetype);
      if (vob_resolve_type(h, 13, tname.c_str(), 0, 0, &type) != 0) {
        EXPECT_EQ(0, vob_eltype_create(h, tname.c_str(), 0, nullptr, &ev, &type));
        EXPECT_EQ(0, vob_eltype_set_mergetype(h, type, mergetype, &ev));
      }
    } else {
      EXPECT_EQ(0, vob_resolve_type(h, 13, "text_file", 0, 0, &type));
    }
    EXPECT_EQ(0, vob_utl_checkout_pvt(h, nullptr, nullptr, root, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &dirver));
    EXPECT_EQ(0, vob_elem_create_cat_pname_update(h, dirver, name, type, &ev, &elem, &v0));
    uint32_t main = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(h, elem, &main));
    EXPECT_EQ(0, vob_branch_get_ver(h, main, 0, &v0));
    EXPECT_EQ(0, vob_elem_get_main_branch(h, root, &branch));
    EXPECT_EQ(0, vob_utl_checkin(h, nullptr, nullptr, root, branch, nullptr, 1, 0, 0, 0, 1, 0, &ev,
                                 &next));
    selected[elem] = v0;
    return SUM_Version(cvob, v0);
  }
  uint32_t elem_of(const SUM_Version& v) {
    SUM_Element e;
    EXPECT_EQ(0, v.element(e));
    return e.dbid();
  }
  int run() { return op.do_merge(cb, element_cb, list_cb); }
};

TEST_F(SumIntegrationMerge, NoVersionsSaysSoAsOutput) {
  PrintCapture cap;
  EXPECT_EQ(0, run());
  EXPECT_EQ(0, op.op_status());
  EXPECT_EQ("No versions require merging in stream \"proj_int\".\n", cap.all(IMSG_OUTPUT));
  EXPECT_EQ(0, op.get_files_merged() + op.get_dirs_merged() + op.get_failed_dirs());
  EXPECT_TRUE(script.calls.empty());
}

// Single-pass file merges (not a command-line run): the final status and
// its text for each sequence of answers.
TEST_F(SumIntegrationMerge, SinglePassOutcomes) {
  SUM_Version a = element("a", false), b = element("b", false);
  const uint32_t ea = elem_of(a), eb = elem_of(b);
  struct Case {
    const char* what;
    Answer a, b;
    int skip;
    int result, status, merged;
    const char* text;
  } cases[] = {
      {"both merge", {}, {}, 0, 0, 0, 2, ""},
      {"one needs nothing", {0, 0, 0}, {}, 0, 0, 0, 1, ""},
      {"one unexpected check error",
       {2},
       {},
       0,
       1001,
       33,
       0,
       "Some files encountered an unexpected merge error.\n"},
      {"unexpected error with skip: the other merges, then 33",
       {2},
       {},
       1,
       1001,
       33,
       1,
       "Some files encountered an unexpected merge error.\n"},
      {"in a checked-out directory",
       {1},
       {},
       0,
       1001,
       34,
       0,
       "Some files are invisible in the target view.\n"},
      {"merge fails",
       {0, 0, 1, 2},
       {},
       0,
       1001,
       36,
       1,
       "An error occurred while merging file elements in the target view.\n"},
      {"merge deferred",
       {0, 0, 1, 5},
       {},
       0,
       1001,
       36,
       1,
       "An error occurred while merging file elements in the target view.\n"},
      {"cancelled at the check",
       {3},
       {},
       0,
       1001,
       2,
       0,
       "Rebase operation interrupted by the user.\n"},
      {"cancelled at the last merge keeps the first",
       {},
       {0, 0, 1, 3},
       0,
       1001,
       2,
       1,
       "Rebase operation interrupted by the user.\n"},
  };
  for (const Case& c : cases) {
    script.answers = {{ea, c.a}, {eb, c.b}};
    script.calls.clear();
    op.versions.clear();
    op.versions.append(a);
    op.versions.append(b);
    op.set_skip(c.skip);
    PrintCapture cap;
    EXPECT_EQ(c.result, run()) << c.what;
    EXPECT_EQ(c.status, op.op_status()) << c.what;
    EXPECT_EQ(c.merged, op.get_files_merged()) << c.what;
    EXPECT_EQ(c.text, cap.all(IMSG_ERROR)) << c.what;
  }
}

TEST_F(SumIntegrationMerge, CheckoutsGoThroughTheViewAndConflictsAreRefused) {
  SUM_Version a = element("a", false);
  const uint32_t ea = elem_of(a);
  op.versions.append(a);
  script.answers[ea] = Answer{0, 1, 1, 0};
  EXPECT_EQ(0, run());
  EXPECT_EQ(
      (std::vector<std::string>{"check " + std::to_string(ea), "checkout " + std::to_string(ea),
                                "merge " + std::to_string(ea)}),
      script.calls);
  // A checkout that fails: 32, nothing merged.
  script.calls.clear();
  script.checkout_result = 1001;
  PrintCapture cap;
  EXPECT_EQ(1001, run());
  EXPECT_EQ(32, op.op_status());
  EXPECT_EQ(0, op.get_files_merged());
  // Already checked out, by an activity that is not the integration
  // activity: the conflict error, then 35.
  script.checkout_result = 0;
  SUM_EventInfo ev(nullptr, cvob, 0);
  uint32_t co = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(f.cvob1, nullptr, nullptr, ea, 0, 0, "tv", VOB_CO_NDATA,
                                    nullptr, 0, ev, nullptr, nullptr, 0, &co));
  script.answers[ea] = Answer{0, 0, 1, 0};
  // Checked out there by no activity: the no-activity warning, then 35.
  {
    PrintCapture none;
    EXPECT_EQ(1001, run());
    EXPECT_EQ(35, op.op_status());
    EXPECT_NE(std::string::npos,
              none.all(IMSG_WARNING).find("is checked out in target view \nbut is not attached"))
        << none.all(IMSG_WARNING);
  }
  SUM_Activity other(pvob, f.activity("act_one").dbid);
  ASSERT_EQ(0, other.fix_checkout(SUM_Version(cvob, co)));
  PrintCapture cap2;
  EXPECT_EQ(1001, run());
  EXPECT_EQ(35, op.op_status());
  EXPECT_NE(std::string::npos, cap2.all(IMSG_ERROR).find("has a checkout conflict"));
}

// Directories go first and pass again while the number skipped as not
// visible changes; a directory failure stops before any file.
TEST_F(SumIntegrationMerge, DirectoryPasses) {
  SUM_Version d1 = element("x1", true), d2 = element("x2", true), fa = element("fa", false);
  const uint32_t e1 = elem_of(d1), e2 = elem_of(d2), ef = elem_of(fa);
  op.versions.append(fa);
  op.versions.append(d1);
  op.versions.append(d2);
  // d2 invisible in pass 0, visible once d1 is merged: two passes.
  script.answers[e1] = Answer{};
  script.answers[e2] = Answer{4, 0, 1, 0, {0}};
  {
    PrintCapture cap;
    EXPECT_EQ(0, run());
    EXPECT_EQ(2, script.check_calls[e1]);
    EXPECT_EQ(2, script.check_calls[e2]);
    EXPECT_EQ(3, op.get_dirs_merged());  // d1 in both passes, d2 in the second
    EXPECT_EQ(1, op.get_files_merged());
    EXPECT_EQ("", cap.all(IMSG_WARNING));
    ASSERT_FALSE(script.calls.empty());
    EXPECT_EQ("check " + std::to_string(e1), script.calls.front());
    EXPECT_EQ("merge " + std::to_string(ef), script.calls.back());
  }
  // Skipped in every pass: the second pass skips as many, the passes end
  // and the warning counts it.
  script = Script{};
  script.answers[e2] = Answer{4};
  {
    PrintCapture cap;
    EXPECT_EQ(0, run());
    EXPECT_EQ(2, script.check_calls[e2]);
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_WARNING).find("1 elements were skipped because they are not\nvisible."));
  }
  // A failing directory: no second pass, no file touched, 31.
  script = Script{};
  script.answers[e1] = Answer{2};
  script.answers[e2] = Answer{4};
  {
    PrintCapture cap;
    EXPECT_EQ(1001, run());
    EXPECT_EQ(31, op.op_status());
    EXPECT_EQ(1, script.check_calls[e2]);
    EXPECT_EQ(0, script.check_calls[ef]);
    EXPECT_EQ(1, op.get_failed_dirs());
  }
  // With skip the files still go, and the run still ends in 31.
  script = Script{};
  script.answers[e1] = Answer{2};
  op.set_skip(1);
  {
    PrintCapture cap;
    EXPECT_EQ(1001, run());
    EXPECT_EQ(31, op.op_status());
    EXPECT_EQ(1, op.get_files_merged());
  }
}

TEST_F(SumIntegrationMerge, VersionControlOffTouchesNothing) {
  SUM_Version d1 = element("x1", true), fa = element("fa", false);
  op.versions.append(d1);
  op.versions.append(fa);
  op.set_version_control(0);
  script.answers[elem_of(d1)] = Answer{0, 1, 1, 0};
  EXPECT_EQ(0, run());
  EXPECT_EQ(97, op.op_status());
  for (const std::string& c : script.calls) EXPECT_EQ(0u, c.find("check ")) << c;
  // Only the file needs work: still 97, and nothing but checks.
  script = Script{};
  script.answers[elem_of(d1)] = Answer{0, 0, 0};
  EXPECT_EQ(0, run());
  EXPECT_EQ(97, op.op_status());
  EXPECT_EQ(2u, script.calls.size());
  // Nothing needs work: the checkout verification ends it with 0.
  script = Script{};
  script.answers[elem_of(d1)] = Answer{0, 0, 0};
  script.answers[elem_of(fa)] = Answer{0, 0, 0};
  EXPECT_EQ(0, run());
  EXPECT_EQ(0, op.op_status());
}

TEST_F(SumIntegrationMerge, CancelFromCallbacks) {
  SUM_Version fa = element("fa", false), fb = element("fb", false);
  op.versions.append(fa);
  op.versions.append(fb);
  struct Stopper {
    static void element(SUM_ElementCB& h, int& stop) { stop = h.index() == 1; }
    static void list(SUM_SortedVersionListCB& h, int& stop) { stop = h.file_count() == 2; }
  };
  PrintCapture cap;
  element_cb = SUM_ElementCB(Stopper::element, nullptr);
  EXPECT_EQ(1001, run());
  EXPECT_EQ(2, op.op_status());
  element_cb = SUM_ElementCB();
  list_cb = SUM_SortedVersionListCB(Stopper::list, nullptr);
  EXPECT_EQ(1001, run());
  EXPECT_EQ(2, op.op_status());
  EXPECT_TRUE(script.calls.empty());
  list_cb = SUM_SortedVersionListCB();
  op.cancel_listing = 1;
  EXPECT_EQ(1001, run());
  EXPECT_EQ(2, op.op_status());
  op.cancel_listing = 0;
  // A stop answered at a checkout's first report.
  script.answers[elem_of(fa)] = Answer{0, 1, 1, 0};
  cb.stop_at_kind = 0;
  EXPECT_EQ(1001, run());
  EXPECT_EQ(2, op.op_status());
  EXPECT_EQ(0, op.get_files_merged());
}

// Another process completes the operation: the loop reads the record at
// elements 0 and 100 and stops there, with the corruption text.
SUM_Stream* g_stream = nullptr;

TEST_F(SumIntegrationMerge, RecordChangedByAnotherProcessEndsTheLoop) {
  for (int i = 0; i < 130; i++)
    op.versions.append(element(("f" + std::to_string(i)).c_str(), false));
  SUM_Stream s = op.op_stream();
  g_stream = &s;
  script.hook_at = 50;
  script.hook = [] {
    ASSERT_EQ(0, g_stream->set_pvar("WKF_REBASE", "ver=3\nstate=completed\n", 0, nullptr));
  };
  PrintCapture cap;
  EXPECT_EQ(1001, run());
  EXPECT_EQ(41, op.op_status());
  EXPECT_EQ(100, script.checks);
  EXPECT_EQ(2, op.pvar_checks);
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("This rebase operation is corrupted"));
  g_stream = nullptr;
}

// The command-line file phase: checkouts in batches of 50, user merges in
// a second pass, never merges reported once per process.
TEST_F(SumIntegrationMerge, CommandLineBatchesAndUserPass) {
  for (int i = 0; i < 120; i++) {
    SUM_Version v = element(("c" + std::to_string(i)).c_str(), false);
    op.versions.append(v);
    script.answers[elem_of(v)] = Answer{0, 1, 1, 0};
  }
  SUM_Version never = element("never", false, 2), user = element("user", false, 3);
  op.versions.append(never);
  op.versions.append(user);
  script.answers[elem_of(user)] = Answer{0, 0, 1, 0};
  op.set_cli(1);
  ASSERT_EQ(0, run());
  EXPECT_EQ((std::vector<std::vector<int>>{{50, 1, 0}, {50, 0, 0}, {20, 0, 1}}), script.batches);
  EXPECT_EQ(121, op.get_files_merged());
  EXPECT_EQ("merge " + std::to_string(elem_of(user)), script.calls.back());
  EXPECT_EQ(std::vector<uint32_t>{elem_of(never)}, script.never_reported);
  EXPECT_EQ(0, script.check_calls[elem_of(never)]);
  EXPECT_EQ(0, sum_integration_user_merge_pass_enabled());
  // A second run of the process: no user pass, nothing reported.
  script.calls.clear();
  script.batches.clear();
  script.never_reported.clear();
  ASSERT_EQ(0, run());
  EXPECT_TRUE(script.never_reported.empty());
  EXPECT_EQ(120, op.get_files_merged());
  // A new command run sets the pass again.
  sum_integration_reset_user_merge_pass();
  script.never_reported.clear();
  ASSERT_EQ(0, run());
  EXPECT_EQ(std::vector<uint32_t>{elem_of(never)}, script.never_reported);
  // TOLVANE_DO_MERGE_OLD takes the single pass: one checkout at a time.
  setenv("TOLVANE_DO_MERGE_OLD", "", 1);
  script.batches.clear();
  ASSERT_EQ(0, run());
  unsetenv("TOLVANE_DO_MERGE_OLD");
  EXPECT_EQ(120u, script.batches.size());
}

// A batch's names and versions are read under one watch hold, which ends
// before its checkouts (they must see each other's writes to the view); the
// check of the view's checkouts after the merges reads under a hold of its
// own.
TEST_F(SumIntegrationMerge, BatchReadsShareOneHoldThatEndsBeforeTheCheckouts) {
  for (int i = 0; i < 3; i++) {
    SUM_Version v = element(("h" + std::to_string(i)).c_str(), false);
    op.versions.append(v);
    script.answers[elem_of(v)] = Answer{0, 1, 1, 0};
  }
  op.set_cli(1);
  ASSERT_EQ(0, run());
  EXPECT_EQ(3, op.get_files_merged());
  EXPECT_EQ(std::vector<uint64_t>{0}, script.held_at_checkout);
  // The batch's selections, then those of the check after the merges.
  const std::vector<uint64_t>& held = script.held_at_selection;
  ASSERT_EQ(1u, script.selections_before_checkout.size());
  const size_t split = script.selections_before_checkout[0];
  ASSERT_GE(split, 3u);
  ASSERT_GE(held.size(), split + 3);
  EXPECT_NE(0u, held[0]);
  EXPECT_EQ(std::vector<uint64_t>(split, held[0]),
            std::vector<uint64_t>(held.begin(), held.begin() + split));
  EXPECT_NE(0u, held[split]);
  EXPECT_NE(held[0], held[split]);
  EXPECT_EQ(std::vector<uint64_t>(held.size() - split, held[split]),
            std::vector<uint64_t>(held.begin() + split, held.end()));
  EXPECT_EQ(0u, os_watch_held());
}

// When nobody hears the engine's steps, the end of each check's reads and
// of each batched merge's leaves them open for the next, up to the end of
// the check pass and of each batch, which end them; a listener, or merges
// one at a time, end them at every step.
TEST_F(SumIntegrationMerge, UnheardChecksAndBatchedMergesShareTheirReads) {
  for (int i = 0; i < 3; i++) {
    SUM_Version v = element(("r" + std::to_string(i)).c_str(), false);
    op.versions.append(v);
    script.answers[elem_of(v)] = Answer{0, 1, 1, 0};
  }
  op.set_cli(1);
  struct Case {
    int unheard, batching;
    std::vector<int> after_check, after_merge, at_batch_end;
  };
  const Case cases[] = {
      {1, 1, {1, 1, 1}, {1, 1, 1}, {0}},
      {1, 0, {1, 1, 1}, {0, 0, 0}, {}},
      {0, 1, {0, 0, 0}, {1, 1, 1}, {0}},
      {0, 0, {0, 0, 0}, {0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    const std::string what =
        "unheard " + std::to_string(c.unheard) + " batching " + std::to_string(c.batching);
    script.reads_on = f.cvob1;
    script.unheard = c.unheard;
    script.batching = c.batching;
    script.open_after_check.clear();
    script.open_after_merge.clear();
    script.open_at_batch_end.clear();
    ASSERT_EQ(0, run()) << what;
    EXPECT_EQ(3, op.get_files_merged()) << what;
    EXPECT_EQ(c.after_check, script.open_after_check) << what;
    EXPECT_EQ(c.after_merge, script.open_after_merge) << what;
    EXPECT_EQ(c.at_batch_end, script.open_at_batch_end) << what;
    // Nothing is left held: a command's end ends its reads again.
    uint32_t type = 0;
    EXPECT_EQ(0, vob_obj_get_type(f.cvob1, elem_of(op.versions[0]), &type));
    vob_ob_end_command_reads();
    EXPECT_EQ(0, read_open(f.cvob1)) << what;
  }
}

TEST_F(SumIntegrationMerge, ContextMergeOnlyWhenAskedWithOne) {
  for (const char* v : {"yes", "0", ""}) {
    setenv("TVANE_WILL_CONTEXT_MERGE", v, 1);
    EXPECT_EQ(0, op.do_context_merge()) << v;
  }
  unsetenv("TVANE_WILL_CONTEXT_MERGE");
  EXPECT_EQ(0, op.do_context_merge());
}

TEST_F(SumIntegrationMerge, CheckoutListAsLongAsTheActivitysIsTakenAsIs) {
  // act_two records one checkout (d1); any one-version list matches it.
  op.set_integration_activity(SUM_Activity(pvob, f.activity("act_two").dbid));
  SUM_VersionList one;
  one.append(element("x1", false));
  PrintCapture cap;
  EXPECT_EQ(0, op.verify_checkouts(one));
  EXPECT_EQ("", cap.all(IMSG_WARNING));
}

// A checkin that fails with nothing checked in sends the operation back to
// "merging", saved, so that a resume merges and checks in again.
TEST_F(SumIntegrationMerge, FailedCheckinGoesBackToMerging) {
  SUM_Version a = element("a", false);
  SUM_EventInfo ev(nullptr, cvob, 0);
  uint32_t co = 0;
  // No copy of the file exists in the view: its checkin cannot read it.
  ASSERT_EQ(0, vob_utl_checkout_pvt(f.cvob1, nullptr, nullptr, elem_of(a), 0, 0, "tv", VOB_CO_NDATA,
                                    nullptr, 0, ev, nullptr, nullptr, 0, &co));
  SUM_Activity act(pvob, f.activity("act_empty").dbid);
  ASSERT_EQ(0, act.fix_checkout(SUM_Version(cvob, co)));
  op.set_state(SUM_Integration::merged);
  PrintCapture cap;
  EXPECT_EQ(1001, op.do_checkin(cb));
  EXPECT_EQ(17, op.op_status());
  EXPECT_NE(std::string::npos,
            cap.all(IMSG_ERROR).find("Unable to checkin versions in activity  \"act_empty\".\n"))
      << cap.all(IMSG_ERROR);
  EXPECT_EQ(SUM_Integration::merging, op.op_state());
  SUM_String stored;
  ASSERT_EQ(0, op.op_stream().pvar("WKF_REBASE", stored));
  EXPECT_NE(std::string::npos, std::string(stored).find("state=merging\n")) << stored;
}

TEST_F(SumIntegrationMerge, CheckinAndUndo) {
  // Nothing checked in: undo_checkin lets the cancel go on, and undo_merge
  // has nothing to take back.
  EXPECT_EQ(0, op.undo_checkin());
  EXPECT_EQ(0, op.undo_merge(cb));
  EXPECT_EQ(0, op.op_status());
  // act_one has checked-in versions: the cannot-cancel error and 18.
  op.set_integration_activity(SUM_Activity(pvob, f.activity("act_one").dbid));
  PrintCapture cap;
  EXPECT_EQ(1001, op.undo_checkin());
  EXPECT_EQ(18, op.op_status());
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Cannot cancel because the integration"));
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("has checkedin\nversions."));
}

}  // namespace

// ---- the rebase scans' strategy ----

namespace {

struct ScanEnv {
  const char* limit;
  const char* newconfig;
  const char* streammods;
};
void set_or_unset(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

TEST(SumRebaseScan, LookupLimitAndWhichSetIsWalked) {
  struct Case {
    ScanEnv env;
    int limit;
    int stream_count, newconfig_count, walk_newconfig;
  } cases[] = {
      {{nullptr, nullptr, nullptr}, 100, 10, 9, 1},
      {{"", nullptr, nullptr}, 100, 10, 10, 0},  // ties walk the stream's
      {{"5", nullptr, nullptr}, 5, 10, 11, 0},
      {{"0", nullptr, nullptr}, 0, 1, 0, 1},
      {{"-3", nullptr, nullptr}, -3, 1, 1, 0},
      {{"many", nullptr, nullptr}, 0, 1, 1, 0},
      {{nullptr, "true", nullptr}, 100, 1, 50, 1},
      {{nullptr, nullptr, "TRUE"}, 100, 50, 1, 0},
      {{nullptr, "TRUE", "TRUE"}, 100, 50, 1, 1},
      {{nullptr, "yes", nullptr}, 100, 1, 50, 0},
  };
  for (const Case& c : cases) {
    set_or_unset("WKF_SCAN_LOOKUP_LIMIT", c.env.limit);
    set_or_unset("WKF_SCAN_NEWCONFIG", c.env.newconfig);
    set_or_unset("WKF_SCAN_STREAMMODS", c.env.streammods);
    EXPECT_EQ(c.limit, sum_rebase_scan_lookup_limit()) << (c.env.limit ? c.env.limit : "unset");
    EXPECT_EQ(c.walk_newconfig, sum_rebase_scan_newconfig(c.stream_count, c.newconfig_count))
        << c.stream_count << " " << c.newconfig_count;
  }
  for (const char* n : {"WKF_SCAN_LOOKUP_LIMIT", "WKF_SCAN_NEWCONFIG", "WKF_SCAN_STREAMMODS"})
    unsetenv(n);
  // Below the limit the lookup strategy runs: 99 of 100 does, 100 does not.
  EXPECT_TRUE(99 < sum_rebase_scan_lookup_limit());
  EXPECT_FALSE(100 < sum_rebase_scan_lookup_limit());
}

TEST(SumRebaseScan, NothingModifiedGivesNothingAndAMissingBaselineIsAnInternalError) {
  tv_testing::TempHome home;
  SUM_StreamMods mods;
  SUM_CompBaselines none;
  SUM_ElementSet changed;
  SUM_VersionList out;
  EXPECT_EQ(0, sum_rebase_scan_stream_mods_manual_lookup(mods, none, none, out));
  EXPECT_EQ(0, sum_rebase_scan_stream_mods(mods, changed, none, out));
  EXPECT_EQ(0, sum_rebase_scan_newconfig_mods(mods, changed, none, out));
  EXPECT_TRUE(out.is_empty());
  // A modified component whose baselines are not known.
  SUM_Vob v(reinterpret_cast<vob_vob_h_t_struct*>(0x10));
  mods.add(SUM_Component(v, 7), SUM_Element(v, 9));
  EXPECT_EQ(1072, sum_rebase_scan_stream_mods_manual_lookup(mods, none, none, out));
  changed.enter(SUM_Element(v, 9), 1);
  EXPECT_EQ(1072, sum_rebase_scan_stream_mods(mods, changed, none, out));
  // An element the new configuration does not change is skipped at once.
  SUM_ElementSet other;
  EXPECT_EQ(0, sum_rebase_scan_stream_mods(mods, other, none, out));
  EXPECT_TRUE(out.is_empty());
}

}  // namespace

// ---- the rebase view's former activity ----

namespace {

TEST(SumRebaseMisc, PackedRecordAndDamagedOnes) {
  tv_testing::TempHome home;
  SUM_String text;
  ASSERT_EQ(0, sum_rebase_misc_pack("activity:a@/pv", text));
  EXPECT_EQ("<WKF_REBASE_MISC><0>1</0><1>activity:a@/pv</1></WKF_REBASE_MISC>",
            std::string(text).substr(0, std::string(text).find_last_not_of('\n') + 1));
  SUM_String none;
  ASSERT_EQ(0, sum_rebase_misc_pack("", none));
  EXPECT_TRUE(none.IsEmpty());
  struct Case {
    const char* text;
    int rc, damaged;
    const char* selector;
  } cases[] = {
      {"", 0, 0, ""},
      {"<WKF_REBASE_MISC><0>1</0><1>activity:a@/pv</1></WKF_REBASE_MISC>", 0, 0, "activity:a@/pv"},
      // A later version keeps its first entry; what follows is left alone.
      {"<WKF_REBASE_MISC><0>2</0><1>activity:b@/pv</1><2>x</2></WKF_REBASE_MISC>", 0, 0,
       "activity:b@/pv"},
      {"<WKF_REBASE_MISC><0>0</0></WKF_REBASE_MISC>", 0, 0, ""},
      {"<WKF_REBASE_MISC><1>activity:a@/pv</1></WKF_REBASE_MISC>", 0, 1, ""},
      {"<WKF_REBASE_MISC><0>1</0><7>activity:a@/pv</7></WKF_REBASE_MISC>", 0, 1, ""},
      {"<WKF_REBASE_MISC><0>one</0></WKF_REBASE_MISC>", 0, 1, ""},
      {"<WKF_REBASE_MISC><0>1", 1001, 0, ""},
  };
  for (const Case& c : cases) {
    PrintCapture cap;
    SUM_String sel = "stale";
    int damaged = -1;
    EXPECT_EQ(c.rc, sum_rebase_misc_unpack(c.text, sel, &damaged)) << c.text;
    EXPECT_EQ(c.damaged, damaged) << c.text;
    EXPECT_EQ(c.selector, std::string(sel)) << c.text;
    EXPECT_EQ(c.damaged ? "WKF_REBASE_MISC PVAR is corrupted.\n" : "", cap.all(IMSG_ERROR))
        << c.text;
  }
}

}  // namespace
