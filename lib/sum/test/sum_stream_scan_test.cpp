// A stream's components and modifications, and its removal, on the world
// of testing/method_fixture.h: the components in scope and their split by
// the project's list; the modification scan over branches of the stream's
// branch type in each component repository (copies of the global type);
// every refusal of a removal reported in one run; the removal taking the
// stream's branch types.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_version.h"
#include "sum/sum_imsg.h"
#include "sum/sum_names.h"
#include "sum/sum_view.h"
#include "sum_capture.h"
#include "sum_read_only.h"
#include "sum_stream_view.h"
#include "testing/catalogue_view.h"
#include "testing/method_bl_fixture.h"
#include "testing/method_fixture.h"
#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_cspec.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

class StreamScan : public tv_testing::WithLockManager<::testing::Test> {
 protected:
  tv_testing::TempHome home;
  MethodFixture f;
  SUM_Stream integ, dev, rel;
  SUM_Component ca, cb, cc;

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    { SUM_CacheControl flush; }
    home.install_templates();
    std::string why;
    ASSERT_EQ(
        0, MethodFixture::make((home / "var").string(), "r", MethodScheme::first_class, &f, &why))
        << why;
    ASSERT_EQ(0, f.add_history(&why)) << why;
    for (auto [name, s] : {std::pair{"proj_int", &integ}, {"proj_dev", &dev}, {"proj_rel", &rel}})
      ASSERT_EQ(0, SUM_Stream::construct_from_selector(
                       SUM_String((std::string("stream:") + name + "@/vobs/r_pvob").c_str()),
                       SUM_Vob(), 1, *s));
    SUM_Vob pvob(f.pvob);
    ca = SUM_Component(pvob, f.component("ca").dbid);
    cb = SUM_Component(pvob, f.component("cb").dbid);
    cc = SUM_Component(pvob, f.component("cc").dbid);
  }
  void TearDown() override { vob_ob_close_all(); }

  vob_event_info_t ev(vob_vob_h_t_struct* h) {
    vob_event_info_t e{};
    vob_event_info_get_curr(h, nullptr, &e);
    return e;
  }

  // The global branch type of the stream's name the fixture bound to it, as
  // stream creation makes it.
  uint32_t give_branch_type(const SUM_Stream& s, const char* name) {
    SUM_BranchType type;
    EXPECT_EQ(0, s.branch_type(type));
    SUM_String n;
    EXPECT_EQ(0, type.name(n));
    EXPECT_STREQ(name, n);
    return type.dbid();
  }
  // The component repository takes the project repository as its
  // administrative one, and the element gets a branch of the local copy.
  void branch_in(vob_vob_h_t_struct* cvob, uint32_t gtype, uint32_t elem) {
    uint32_t cv = 0, pv = 0, hl = 0, copy = 0, main = 0, ver = 0, br = 0;
    vob_event_info_t e = ev(cvob);
    ASSERT_EQ(0, vob_ob_get_wk_obj(cvob, VOB_WKOBJ_VOB, &cv));
    ASSERT_EQ(0, vob_ob_get_wk_obj(f.pvob, VOB_WKOBJ_VOB, &pv));
    if (!admin_linked[cvob == f.cvob1 ? 0 : 1]) {
      ASSERT_EQ(0, vob_hlink_create_wk(cvob, cv, f.pvob, pv, VOB_WKOBJ_HLTYPE_ADMIN_VOB, nullptr,
                                       nullptr, &e, &hl));
      admin_linked[cvob == f.cvob1 ? 0 : 1] = true;
    }
    ASSERT_EQ(0, vob_type_make_local_copy(cvob, f.pvob, gtype, &e, &copy));
    ASSERT_EQ(0, vob_elem_get_main_branch(cvob, elem, &main));
    ASSERT_EQ(0, vob_branch_get_latest_ver(cvob, main, &ver));
    ASSERT_EQ(0, vob_elem_create_branch(cvob, ver, copy, &e, &br));
  }
  bool admin_linked[2] = {false, false};
  uint32_t elem_of(const char* act, size_t i) { return f.activity(act).versions[i].elem; }
};

std::string names(const SUM_ComponentList& l) {
  std::string s;
  for (unsigned i = 0; i < l.length(); i++) {
    SUM_String n;
    l[i].name(n);
    s += std::string(i ? "," : "") + static_cast<const char*>(n);
  }
  return s;
}

TEST_F(StreamScan, ComponentsInScopeAndTheirSplit) {
  SUM_ComponentList out, mods, nonmods;
  int incomplete = 1;
  ASSERT_EQ(0, rel.components(out, incomplete));
  EXPECT_EQ(0, incomplete);
  EXPECT_EQ(3u, out.length());
  EXPECT_GE(out.find(cc), 0);
  ASSERT_EQ(0, dev.components(out, incomplete));
  EXPECT_EQ("ca", names(out));
  // Seen by a descendant only when asked.
  int visible = 1;
  ASSERT_EQ(0, integ.component_visible(cc, visible));
  EXPECT_EQ(0, visible);
  ASSERT_EQ(0, integ.component_visible(cc, 0, visible));
  EXPECT_EQ(0, visible);
  ASSERT_EQ(0, integ.component_visible(cc, 1, visible));
  EXPECT_EQ(1, visible);
  ASSERT_EQ(0, dev.component_visible(cb, 1, visible));
  EXPECT_EQ(0, visible);
  // Without a stored list every component of the project repository is
  // modifiable; with one only those named.
  ASSERT_EQ(0, rel.sort_comps_by_mod(mods, nonmods, incomplete));
  EXPECT_EQ(3u, mods.length());
  EXPECT_EQ(0u, nonmods.length());
  SUM_String sel;
  ASSERT_EQ(0, cb.univ_selector(sel));
  ASSERT_EQ(0, f.set_record(f.project, "SUM_PROJ_MOD_COMPS",
                            std::string(",") + static_cast<const char*>(sel)));
  ASSERT_EQ(0, rel.mod_comps(mods, incomplete));
  EXPECT_EQ("cb", names(mods));
  ASSERT_EQ(0, rel.non_mod_comps(nonmods, incomplete));
  EXPECT_EQ(2u, nonmods.length());
  EXPECT_LT(nonmods.find(cb), 0);
}

TEST_F(StreamScan, ModificationScanAcrossFamilies) {
  SUM_Stream::ModifiedTable modified(32);
  SUM_Stream::ElementTable elements(32);
  int count = -1, m = -1;
  SUM_ComponentList all;
  all.append(ca);
  all.append(cb);
  all.append(cc);
  // A stream without a branch type modifies nothing.
  ASSERT_EQ(0, rel.modified_comps_and_elems(all, modified, elements, count));
  EXPECT_TRUE(modified.is_empty());
  EXPECT_EQ(0, count);
  const uint32_t type = give_branch_type(rel, "proj_rel");
  // No copy of the type in either component repository yet.
  ASSERT_EQ(0, rel.has_been_modified(ca, m));
  EXPECT_EQ(0, m);
  // d1 and d2 (ca, a whole repository) and e1 (cb, below cb_root) get
  // branches; "loose" is in cb's repository but in no component.
  branch_in(f.cvob1, type, elem_of("act_one", 0));
  branch_in(f.cvob1, type, elem_of("act_two", 0));
  ASSERT_EQ(0, rel.has_been_modified(cb, m));
  EXPECT_EQ(0, m);
  branch_in(f.cvob2, type, f.loose);
  ASSERT_EQ(0, rel.has_been_modified(cb, m));
  EXPECT_EQ(0, m);
  branch_in(f.cvob2, type, elem_of("act_one", 2));
  struct Case {
    const SUM_Component* comp;
    int want;
  } cases[] = {{&ca, 1}, {&cb, 1}, {&cc, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(0, rel.has_been_modified(*c.comp, m));
    EXPECT_EQ(c.want, m) << c.comp->any_name();
  }
  ASSERT_EQ(0, rel.modified_comps_and_elems(all, modified, elements, count));
  EXPECT_EQ(3, count);
  EXPECT_TRUE(modified.lookup(ca) && modified.lookup(cb));
  EXPECT_FALSE(modified.lookup(cc));
  SUM_ElementList** l = elements.lookup(cb);
  ASSERT_TRUE(l && *l);
  ASSERT_EQ(1u, (*l)->length());
  EXPECT_EQ(elem_of("act_one", 2), (**l)[0].dbid());
  // The whole repository's component names the branched elements themselves.
  SUM_ElementList** la = elements.lookup(ca);
  ASSERT_TRUE(la && *la);
  std::set<uint32_t> got;
  for (unsigned i = 0; i < (*la)->length(); i++) got.insert((**la)[i].dbid());
  EXPECT_EQ((std::set<uint32_t>{elem_of("act_one", 0), elem_of("act_two", 0)}), got);
  // More than one batch of 50: every element comes back.
  for (int i = 0; i < 60; i++) {
    uint32_t e = 0;
    std::string why;
    ASSERT_EQ(0, f.add_element(f.cvob1, f.component("ca").root, ("x" + std::to_string(i)).c_str(),
                               0, &e, &why))
        << why;
    branch_in(f.cvob1, type, e);
  }
  SUM_Stream::ModifiedTable m2(32);
  SUM_Stream::ElementTable e2(32);
  ASSERT_EQ(0, rel.modified_comps_and_elems(all, m2, e2, count));
  EXPECT_EQ(63, count);
  // The project keeps a component a stream has changed modifiable unless
  // forced; the others go.
  SUM_String sa, sb;
  ASSERT_EQ(0, ca.univ_selector(sa));
  ASSERT_EQ(0, cc.univ_selector(sb));
  const std::string list =
      std::string(",") + static_cast<const char*>(sa) + "," + static_cast<const char*>(sb);
  ASSERT_EQ(0, f.set_record(f.project, "SUM_PROJ_MOD_COMPS", list));
  SUM_Project proj(SUM_Vob(f.pvob), f.project);
  SUM_ComponentList drop;
  drop.append(ca);
  drop.append(cc);
  {
    PrintCapture cap;
    EXPECT_EQ(1001, proj.delete_mod_comps(drop, 0));
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR)
                                     .find("has been modified in stream \"proj_rel\", cannot make "
                                           "it unmodifiable.\n"))
        << cap.all(IMSG_ERROR);
    SUM_ComponentList left;
    ASSERT_EQ(0, proj.mod_comps(left));
    EXPECT_EQ("ca", names(left));
  }
  ASSERT_EQ(0, proj.delete_mod_comps(drop, 1));
  // A read-only stream records no work: nothing counts as modified.
  SUM_Stream::ModifiedTable m3(32);
  SUM_Stream::ElementTable e3(32);
  ASSERT_EQ(0, sum_test_make_read_only(rel));
  ASSERT_EQ(0, rel.modified_comps_and_elems(all, m3, e3, count));
  EXPECT_TRUE(m3.is_empty());
}

// Each reason is printed once (a view once per view) and the check still
// answers 0; only a trigger type's reference stops it early.
TEST_F(StreamScan, EveryRefusalOfARemovalInOneRun) {
  vob_event_info_t e = ev(f.pvob);
  for (const char* tag : {"v1", "v2"})
    ASSERT_EQ(0, vob_utl_view_set_stream(f.pvob, tag, dev.dbid(), &e));
  struct Case {
    SUM_Stream* stream;
    std::string want;
  } cases[] = {
      {&dev,
       "Cannot remove stream that has activities.\n"
       "Cannot remove stream that has baselines.\n"
       "Cannot remove stream that has a view (\"v1\") attached to it.\n"
       "Cannot remove stream that has a view (\"v2\") attached to it.\n"},
      // The integration stream's children are its project's development
      // streams.
      {&integ,
       "Cannot remove stream that has activities.\n"
       "Cannot remove a stream that has child streams.\n"
       "Cannot remove stream that has baselines.\n"},
  };
  for (const Case& c : cases) {
    PrintCapture cap;
    int ok = 1;
    ASSERT_EQ(0, c.stream->ok_to_destroy(ok));
    EXPECT_EQ(0, ok);
    EXPECT_EQ(c.want, cap.all(IMSG_ERROR)) << c.stream->any_name();
    SUM_Stream keep = *c.stream;
    EXPECT_EQ(1001, keep.destroy(nullptr, nullptr, 0));
    EXPECT_FALSE(keep.is_null());
  }
  // A trigger type restricted to the stream: that reason alone.
  vob_trtype_info_t info{};
  info.kind = 3;
  info.firing = 1;
  info.ops[0] = 1;
  vob_trtype_action_t act{1, const_cast<char*>("exit 0")};
  info.action_count = 1;
  info.actions = &act;
  vob_trtype_restriction_t r{39, dev.dbid()};  // a stream
  info.restriction_count = 1;
  info.restrictions = &r;
  uint32_t trtype = 0;
  ASSERT_EQ(0, vob_trtype_create_def(f.pvob, "watch_dev", &info, &e, &trtype));
  PrintCapture cap;
  int ok = 1;
  ASSERT_EQ(0, dev.ok_to_destroy(ok));
  EXPECT_EQ(0, ok);
  EXPECT_EQ("Can't delete stream \"" + std::string(dev.any_name()) +
                "\" because of references to it in trigger type restriction lists.\n",
            cap.all(IMSG_ERROR));
}

// Stream-only modifiable components: only one the project does not make
// modifiable, in the stream's scope and with a root; dropping splits the
// stored list at its commas and drops the attribute with the last one.
TEST_F(StreamScan, StreamOnlyModifiableComponents) {
  SUM_String sb;
  ASSERT_EQ(0, cb.univ_selector(sb));
  ASSERT_EQ(0, f.set_record(f.project, "SUM_PROJ_MOD_COMPS",
                            std::string(",") + static_cast<const char*>(sb)));
  SUM_ComponentList all;
  all.append(ca);
  all.append(cb);
  all.append(cc);
  {
    PrintCapture cap;
    ASSERT_EQ(0, rel.add_mod_comps(all, nullptr));
    EXPECT_EQ(
        "Component \"cb\" is already a modifiable component of stream \"proj_rel\".\n"
        "Skipping component \"cc\".  This component stores only baselines, not file elements, "
        "and cannot be modified directly by users.\n",
        cap.all(IMSG_WARNING));
    EXPECT_NE(std::string::npos, cap.all(IMSG_OUTPUT).find("branch \"proj_rel_nonmod\".\n"));
  }
  SUM_ComponentList only;
  ASSERT_EQ(0, rel.stream_mod_comps(only));
  EXPECT_EQ("ca", names(only));
  uint32_t type = 0;
  EXPECT_EQ(0, vob_type_lookup(f.pvob, 14, "proj_rel_nonmod", &type));
  struct Refusal {
    SUM_Stream* stream;
    bool read_only;
    std::string error;
  } refusals[] = {
      {&integ, false,
       "Changing modifiable component list for integration stream is not allowed.\n"},
      {&rel, true, "Cannot modify component for read only stream \"proj_rel\".\n"},
  };
  SUM_ComponentList one;
  one.append(ca);
  {
    PrintCapture cap;
    ASSERT_EQ(0, rel.delete_mod_comps(all, nullptr));
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_WARNING)
                  .find("Component \"cb\" is not stream-modifiable component of stream"));
  }
  int exists = 1;
  ASSERT_EQ(0, rel.pvar_exists("SUM_STREAM_MOD_COMPS", exists));
  EXPECT_EQ(0, exists);
  for (const Refusal& r : refusals) {
    if (r.read_only) {
      ASSERT_EQ(0, sum_test_make_read_only(*r.stream));
    }
    PrintCapture cap;
    EXPECT_EQ(1001, r.stream->add_mod_comps(one, nullptr));
    EXPECT_EQ(r.error, cap.all(IMSG_ERROR));
  }
  PrintCapture cap;
  EXPECT_EQ(1001, rel.delete_mod_comps(one, nullptr));
  EXPECT_EQ("Cannot modify component for read only stream \"proj_rel\".\n", cap.all(IMSG_ERROR));
}

// With TVANE_EXPANDED_MSGS a stream view checks out only what is
// modifiable in the stream: in the project, or in the stream only.
TEST_F(StreamScan, ExpandedCheckoutsNeedAModifiableComponent) {
  give_branch_type(rel, "proj_rel");
  attach_stream_view(home.path(), "sv", rel);
  view_handle_t* vh = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("sv", 0, &vh));
  // The stream's own spec version: the view is in step.
  SUM_String u;
  ASSERT_EQ(0, rel.univ_selector(u));
  const std::string cs = (home.path() / "sv.cs").string();
  auto in_step = [&] {
    SUM_ConfigSpecId id;
    ASSERT_EQ(0, rel.config_spec_id(id));
    std::FILE* fp = std::fopen(cs.c_str(), "w");
    ASSERT_TRUE(fp);
    std::fprintf(fp, "wkf\nidentity WKF.Stream stream:%s %d\nend wkf\nelement * /main/LATEST\n",
                 static_cast<const char*>(u), id.id_ver());
    std::fclose(fp);
    ASSERT_EQ(0, view_set_spec(vh, cs.c_str())) << view_last_error();
  };
  in_step();
  SUM_String sb;
  ASSERT_EQ(0, cb.univ_selector(sb));
  ASSERT_EQ(0, f.set_record(f.project, "SUM_PROJ_MOD_COMPS",
                            std::string(",") + static_cast<const char*>(sb)));
  setenv("TVANE_EXPANDED_MSGS", "1", 1);
  struct Case {
    vob_vob_h_t_struct* vob;
    uint32_t elem;
    int allowed;
    std::string error;
  };
  auto check = [&](const Case& c) {
    PrintCapture cap;
    int is_stream = 0, allowed = -1;
    ASSERT_EQ(0, sum_view_checkouts_allowed(vh, c.vob, c.elem, nullptr, &is_stream, &allowed));
    EXPECT_EQ(1, is_stream);
    EXPECT_EQ(c.allowed, allowed) << c.elem;
    EXPECT_EQ(c.error, cap.all(IMSG_ERROR)) << c.elem;
  };
  const Case before[] = {
      {f.cvob1, elem_of("act_one", 0), 0, "Component \"ca\" is not modifiable in this stream.\n"},
      {f.cvob2, elem_of("act_one", 2), 1, ""},
      {f.cvob2, f.loose, 1, ""},  // in no component
  };
  for (const Case& c : before) check(c);
  SUM_ComponentList one;
  one.append(ca);
  ASSERT_EQ(0, rel.add_mod_comps(one, nullptr));
  in_step();
  check({f.cvob1, elem_of("act_one", 0), 1, ""});
  unsetenv("TVANE_EXPANDED_MSGS");
  view_free_handle(vh);
}

// The stream a view keeps is asked of the view; the views a stream counts
// come back by their registered identities, in attach order, a tag no
// registered view holds as a null view.
TEST_F(StreamScan, TheStreamOfAViewAndTheViewsOfAStream) {
  attach_stream_view(home.path(), "wa", rel);
  attach_stream_view(home.path(), "wb", rel);
  SUM_View wa, wb;
  ASSERT_EQ(0, SUM_View::construct_from_tag("wa", wa));
  ASSERT_EQ(0, SUM_View::construct_from_tag("wb", wb));
  SUM_Stream got;
  ASSERT_EQ(0, wa.stream(got));
  EXPECT_EQ(rel, got);
  SUM_ValueList<SUM_View> views;
  ASSERT_EQ(0, rel.views(views));
  EXPECT_EQ(0u, views.length()) << "the view side alone is not counted";

  SUM_String u;
  ASSERT_EQ(0, integ.univ_selector(u));
  const std::string sel = std::string("stream:") + static_cast<const char*>(u);
  ASSERT_EQ(0, sum_view_attach_stream("wa", sel.c_str()));
  vob_event_info_t e = ev(f.pvob);
  ASSERT_EQ(0, vob_utl_view_set_stream(f.pvob, "ghost", integ.dbid(), &e));
  {
    PrintCapture cap;
    ASSERT_EQ(0, sum_view_attach_stream("wb", sel.c_str())) << cap.all(IMSG_ERROR);
  }
  ASSERT_EQ(0, wb.stream(got));
  EXPECT_EQ(integ, got);
  ASSERT_EQ(0, integ.views(views));
  ASSERT_EQ(3u, views.length());
  EXPECT_TRUE(views[0] == wa);
  EXPECT_TRUE(views[1].is_null());
  EXPECT_TRUE(views[2] == wb);

  ASSERT_EQ(0, sum_view_detach_stream("wb"));
  EXPECT_EQ(1002, wb.stream(got));
  ASSERT_EQ(0, integ.views(views));
  ASSERT_EQ(2u, views.length());
  EXPECT_TRUE(views[0] == wa);
}

// Views out of step with their stream at a checkout: a snapshot view
// refuses (message 14); a view without a copy area is given the stream's spec on the spot and
// warned of its own checkouts (13, 17), and the checkout goes on.  The
// checkout the fixture made in no view is no view's.
TEST_F(StreamScan, OutOfStepViewsAtCheckout) {
  attach_stream_view(home.path(), "snap", integ);
  std::string err;
  const std::string stg = (home.path() / "plain.vws").string();
  ASSERT_EQ(0, tv_testing::make_catalogue_view(stg, "plain", &err)) << err;
  SUM_String u;
  ASSERT_EQ(0, integ.univ_selector(u));
  view_handle_t *snap = nullptr, *plain = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag("snap", 0, &snap));
  ASSERT_EQ(0, view_get_handle_by_tag("plain", 0, &plain));
  ASSERT_EQ(0, view_wkf_set_stream(plain,
                                   (std::string("stream:") + static_cast<const char*>(u)).c_str()));
  const uint32_t elem = elem_of("act_one", 0);  // in ca, a component of the stream
  auto ask = [&](view_handle_t* v, int& allowed) {
    int is_stream = 0;
    allowed = -1;
    ASSERT_EQ(0, sum_view_checkouts_allowed(v, f.cvob1, elem, nullptr, &is_stream, &allowed));
    EXPECT_EQ(1, is_stream);
  };
  int allowed = 0;
  {
    PrintCapture cap;
    ask(snap, allowed);
    EXPECT_EQ(0, allowed);
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_ERROR).find("Checkouts are currently disallowed in this\nsnapshot view"))
        << cap.all(IMSG_ERROR);
  }
  SUM_View pv;
  ASSERT_EQ(0, SUM_View::construct_from_tag("plain", pv));
  int has = 1;
  ASSERT_EQ(0, pv.has_checkouts(has));
  EXPECT_EQ(0, has);
  const auto& comp = f.component("ca");
  uint32_t mine = 0, co = 0;
  std::string why;
  ASSERT_EQ(0, f.add_element(comp.root_vob, comp.root, "plain_co", comp.root, &mine, &why)) << why;
  vob_event_info_t e = ev(comp.root_vob);
  ASSERT_EQ(0, vob_utl_checkout_pvt(comp.root_vob, nullptr, nullptr, mine, 0, 0, "plain",
                                    VOB_CO_NDATA, nullptr, 0, &e, nullptr, nullptr, 0, &co));
  ASSERT_EQ(0, pv.has_checkouts(has));
  EXPECT_EQ(1, has);
  {
    PrintCapture cap;
    ask(plain, allowed);
    EXPECT_EQ(1, allowed);
    const std::string warn = cap.all(IMSG_WARNING);
    EXPECT_NE(std::string::npos, warn.find("Making sure the view shows the stream's new "
                                           "configuration...\n"))
        << warn;
    EXPECT_NE(std::string::npos,
              warn.find("following the checkout using \"tolvtool findmerge -flatest\""))
        << warn;
  }
  int in_sync = 0, wkf = 0;
  ASSERT_EQ(0, sum_view_config_spec_in_sync("plain", &wkf, &in_sync));
  EXPECT_EQ(1, wkf);
  EXPECT_EQ(1, in_sync);
  ASSERT_EQ(0, sum_view_config_spec_in_sync("snap", &wkf, &in_sync));
  EXPECT_EQ(0, in_sync) << "a spec without identity is never in sync";
  view_free_handle(snap);
  view_free_handle(plain);
}

// The snapshot-update decision for each state, answers scripted: in sync
// nothing is asked; out of sync a partial update asks message 21 (default
// no) and never changes the spec, a whole one asks message 19 (default
// yes) and takes the stream's spec when it goes on; no prompt goes on.
TEST_F(StreamScan, SnapshotUpdateDecisionByState) {
  attach_stream_view(home.path(), "upd", integ);
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("upd", view));
  const std::string q19 = "Do you want to update the view now?";
  const std::string q21 = "Do you want to perform a partial update anyway?";
  struct Case {
    bool in_sync;
    int whole, no_prompt;
    const char* answer;  // null: none scripted
    int allowed;
    std::string asked;  // the question's end ("" none)
    bool synced;        // in sync afterwards
  };
  const Case cases[] = {
      {true, 1, 0, nullptr, 1, "", true},  {true, 0, 0, nullptr, 1, "", true},
      {false, 0, 0, "", 0, q21, false},    {false, 0, 0, "no", 0, q21, false},
      {false, 0, 0, "yes", 1, q21, false}, {false, 0, 1, nullptr, 1, "", false},
      {false, 1, 0, "no", 0, q19, false},  {false, 1, 0, "", 1, q19, true},
      {false, 1, 0, "yes", 1, q19, true},  {false, 1, 1, nullptr, 1, "", true},
  };
  SUM_ImsgPresenter presenter;
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.whole) + std::to_string(c.no_prompt) +
                             (c.answer ? c.answer : "-") + (c.in_sync ? " in sync" : "");
    ASSERT_EQ(0, c.in_sync ? view.sync_config_spec() : view.set_config_spec("element * /main/0\n"));
    const char* answers[] = {c.answer ? c.answer : ""};
    imsg_set_scripted_answers(answers, c.answer ? 1 : 0);
    int allowed = -1, in_sync = -1;
    {
      PrintCapture cap;
      ASSERT_EQ(0, integ.snapshot_update_allowed(view, presenter, c.whole, c.no_prompt, allowed))
          << what;
    }
    const std::string transcript = c.answer ? imsg_scripted_transcript() : "";
    imsg_set_scripted_answers(nullptr, 0);
    EXPECT_EQ(c.allowed, allowed) << what;
    if (c.asked.empty())
      EXPECT_EQ("", transcript) << what;
    else
      EXPECT_NE(std::string::npos, transcript.find(c.asked)) << what << transcript;
    ASSERT_EQ(0, integ.config_spec_in_sync(view, in_sync));
    EXPECT_EQ(c.synced ? 1 : 0, in_sync) << what;
  }
}

// A snapshot view given a new spec needs a reload until it is updated.
TEST_F(StreamScan, NewSpecAsksForAReload) {
  attach_stream_view(home.path(), "reload", integ);
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("reload", view));
  int state = -1, reload = -1;
  ASSERT_EQ(0, view.get_freeze_info(state));
  ASSERT_EQ(0, view.needs_reload(reload));
  EXPECT_EQ(0, reload) << state;
  ASSERT_EQ(0, view.sync_config_spec());
  ASSERT_EQ(0, view.get_freeze_info(state));
  EXPECT_EQ(WS_LOAD_NEEDED, state);
  ASSERT_EQ(0, view.needs_reload(reload));
  EXPECT_EQ(1, reload);
}

// While caching is on a stream's timelines and foundation are read once;
// what the method changes through its own calls is seen at once, what
// another writer changed only under the next switch.
TEST_F(StreamScan, TimelinesAndFoundationCachedWhileCachingIsOn) {
  tv_testing::BlFixture b(f.pvob, f.project);
  SUM_Stream s(SUM_Vob(f.pvob), b.make_stream("cached"));
  auto count = [&](int& timelines, int& fdn) {
    SUM_TimelineList tls;
    SUM_BaselineList bls;
    int unavailable = 0;
    ASSERT_EQ(0, s.component_timelines(tls));
    ASSERT_EQ(0, s.foundation_baselines(bls, unavailable));
    timelines = static_cast<int>(tls.length());
    fdn = static_cast<int>(bls.length());
  };
  int tl = -1, fdn = -1;
  {
    SUM_CacheControl on;
    count(tl, fdn);
    EXPECT_EQ(0, tl);
    // Another writer's timeline is not seen under this switch...
    b.make_timeline(s.dbid(), ca.dbid(), nullptr, f.component("ca").initial);
    count(tl, fdn);
    EXPECT_EQ(0, tl);
    EXPECT_EQ(0, fdn);
    // ...the method's own is, with its foundation.
    SUM_Timeline made;
    ASSERT_EQ(0,
              SUM_Timeline::create(cb, s, SUM_Baseline(SUM_Vob(f.pvob), f.component("cb").initial),
                                   nullptr, nullptr, made));
    count(tl, fdn);
    EXPECT_EQ(2, tl);
    EXPECT_EQ(2, fdn);
    ASSERT_EQ(0, SUM_Timeline::destroy(made));
    count(tl, fdn);
    EXPECT_EQ(1, tl);
    EXPECT_EQ(1, fdn);
  }
  count(tl, fdn);
  EXPECT_EQ(1, tl);
  EXPECT_EQ(1, fdn);
}

// A timeline is made on demand on the foundation's baseline of the
// component (here a member of a composite); a component outside the
// foundation has none to stand on.
TEST_F(StreamScan, TimelinesMadeOnDemand) {
  tv_testing::BlFixture b(f.pvob, f.project);
  SUM_Stream s(SUM_Vob(f.pvob), b.make_stream("ondemand"));
  SUM_Baseline rel_all, int2;
  ASSERT_EQ(0, SUM_Baseline::construct_from_selector("baseline:REL_ALL@/vobs/r_pvob", SUM_Vob(),
                                                     rel_all));
  ASSERT_EQ(0,
            SUM_Baseline::construct_from_selector("baseline:INT_2@/vobs/r_pvob", SUM_Vob(), int2));
  const uint32_t tl = b.make_timeline(s.dbid(), cc.dbid(), nullptr, rel_all.dbid());
  const SUM_Baseline od1(SUM_Vob(f.pvob), b.add_baseline(tl, "OD_1"));
  SUM_Timeline made, again;
  SUM_CacheControl on;
  ASSERT_EQ(0, s.component_timeline_autocreate(ca, made));
  SUM_Baseline fdn;
  ASSERT_EQ(0, made.foundation_baseline(fdn));
  EXPECT_EQ(int2, fdn);
  ASSERT_EQ(0, s.component_timeline_autocreate(ca, again));
  EXPECT_EQ(made, again);
  SUM_TimelineList tls;
  ASSERT_EQ(0, s.component_timelines(tls));
  EXPECT_EQ(2u, tls.length());
  SUM_Baseline at;
  ASSERT_EQ(0, s.fdn_bl_at_bl(cc, od1, at));
  EXPECT_EQ(rel_all, at);
  EXPECT_EQ(1001, s.fdn_bl_at_bl(cb, od1, at));  // no history of cb
  PrintCapture cap;
  SUM_Stream bare(SUM_Vob(f.pvob), b.make_stream("bare"));
  EXPECT_EQ(1001, bare.component_timeline_autocreate(ca, made));
  EXPECT_EQ("No baseline for component \"ca\" in stream  \"bare\"\n", cap.all(IMSG_ERROR));
}

// A removed stream takes its branch type and its "_nonmod" branch type; one
// that versions still use stays, named, and the stream goes all the same.
TEST_F(StreamScan, RemovalTakesTheBranchTypes) {
  tv_testing::BlFixture b(f.pvob, f.project);
  vob_event_info_t e = ev(f.pvob);
  for (const char* name : {"gone1", "gone2"}) {
    SUM_Stream s(SUM_Vob(f.pvob), b.make_stream(name));
    ASSERT_FALSE(s.is_null());
    const uint32_t type = give_branch_type(s, name);
    uint32_t nonmod = 0;
    ASSERT_EQ(0,
              vob_brtype_create(f.pvob, (std::string(name) + "_nonmod").c_str(), 1, &e, &nonmod));
    b.make_timeline(s.dbid(), ca.dbid(), nullptr, f.component("ca").initial);
    const bool used = std::string(name) == "gone2";
    if (used) {
      // A branch of the type in the project repository itself.
      uint32_t root = 0, main = 0, ver = 0, br = 0;
      ASSERT_EQ(0, vob_ob_get_wk_obj(f.pvob, VOB_WKOBJ_ROOT_DIR, &root));
      ASSERT_EQ(0, vob_elem_get_main_branch(f.pvob, root, &main));
      ASSERT_EQ(0, vob_branch_get_latest_ver(f.pvob, main, &ver));
      ASSERT_EQ(0, vob_elem_create_branch(f.pvob, ver, type, &e, &br));
    }
    PrintCapture cap;
    ASSERT_EQ(0, s.destroy(nullptr, nullptr, 0)) << cap.all(IMSG_ERROR);
    EXPECT_TRUE(s.is_null());
    uint32_t found = 0;
    EXPECT_EQ(used ? 0 : 1002, vob_type_lookup(f.pvob, 14, name, &found)) << name;
    EXPECT_EQ(1002, vob_type_lookup(f.pvob, 14, (std::string(name) + "_nonmod").c_str(), &found));
    // The repository's own reason comes first.
    const std::string err = cap.all(IMSG_ERROR);
    if (used)
      EXPECT_NE(std::string::npos, err.find("Unable to remove branch type \"gone2\".\n")) << err;
    else
      EXPECT_EQ("", err);
    SUM_Stream again;
    EXPECT_NE(0, SUM_Stream::construct_from_selector(
                     SUM_String((std::string("stream:") + name + "@/vobs/r_pvob").c_str()),
                     SUM_Vob(), 1, again));
  }
}

}  // namespace
