// The method's metadata check on the method fixture's real repositories,
// one broken kind a case, on both storage schemes: a scan only reports, a
// declined question changes nothing, -fix -force repairs, and a second scan
// is clean.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nimbocore/nimbo_fake.h"
#include "sum/sum_baseline.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_repair.h"
#include "sum_capture.h"
#include "sum_read_only.h"
#include "testing/method_fixture.h"
#include "testing/support.h"
#include "testing/wkf_break.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

// The hyperlink type from a baseline to its label type.
constexpr vob_wkobj_t REPAIR_TEST_BL_LBTYPE = 69;

// Scripted answers to the yes/no questions for one scope.
struct Answers {
  explicit Answers(std::vector<const char*> a) : answers(std::move(a)) {
    imsg_set_scripted_answers(answers.data(), static_cast<int>(answers.size()));
  }
  ~Answers() { imsg_set_scripted_answers(nullptr, 0); }
  std::vector<const char*> answers;
};

class SumRepair : public tv_testing::WithLockManager<::testing::TestWithParam<MethodScheme>> {
 protected:
  tv_testing::TempHome home;
  MethodFixture f;
  SUM_Vob pvob;

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    { SUM_CacheControl flush; }
    home.install_templates();
    std::string why;
    ASSERT_EQ(0, MethodFixture::make((home / "var").string(), "m", GetParam(), &f, &why)) << why;
    pvob = SUM_Vob(f.pvob);
    // proj_int owns cvob1's main branch type, so its versions are the
    // stream's and every one of them needs an activity.
    vob_event_info_t ev{};
    uint32_t main = 0, hl = 0;
    ASSERT_EQ(0, vob_ob_get_wk_obj(f.cvob1, VOB_WKOBJ_MAIN_BRTYPE, &main));
    ASSERT_EQ(0, sum_test_make_read_only(SUM_Stream(pvob, f.stream)));
    ASSERT_EQ(0, vob_wkf_stream_bind_brtype(f.pvob, f.stream, f.cvob1, main, &ev, &hl));
  }
  void TearDown() override { vob_ob_close_all(); }

  // Runs one scan with a fresh control; what it printed as warnings.
  template <class Scanner, class Object>
  std::string scan(const Object& object, int fix, int force, int* status = nullptr,
                   std::string* output = nullptr) {
    PrintCapture cap;
    SUM_View view;
    SUM_View::construct_from_tag("repair_view", view);
    SUM_RepairControl control(fix, force, 0, 0, REPAIR_SCAN_1, REPAIR_SCAN_ALL, SUM_Component(),
                              view, SUM_Replica(), 0);
    Scanner scanner(&control, object);
    int st = scanner.scan();
    if (status) *status = st;
    if (output) *output = cap.all(IMSG_OUTPUT);
    std::string w = cap.all(IMSG_WARNING);
    // The second control of the process says so; that is not a finding.
    const std::string once = "Should have only one instance.\n";
    for (size_t p; (p = w.find(once)) != std::string::npos;) w.erase(p, once.size());
    return w;
  }
  SUM_Activity act(const char* name) { return SUM_Activity(pvob, f.activity(name).dbid); }
  SUM_Stream stream() { return SUM_Stream(pvob, f.stream); }
  SUM_Project project() { return SUM_Project(pvob, f.project); }
  std::string family_text(vob_vob_h_t_struct* v) {
    tbs_oid_s oid;
    EXPECT_EQ(0, SUM_Vob(v).family_oid(oid));
    return SUM_Oid(oid).string().operator const char*();
  }
  std::string pvar(const SUM_ActivityBase& o, const char* name) {
    SUM_String v;
    EXPECT_EQ(0, o.pvar(name, v));
    return static_cast<const char*>(v);
  }
  std::string usel(vob_vob_h_t_struct* v, uint32_t dbid) {
    char buf[1024];
    EXPECT_EQ(0, vob_obj_get_uselector(v, dbid, sizeof buf, buf));
    return buf;
  }
};

TEST_P(SumRepair, CleanWorldHasNoFindings) {
  PrintCapture cap;
  SUM_View view;
  SUM_RepairControl control(0, 0, 1, 0, REPAIR_SCAN_1, REPAIR_SCAN_ALL, SUM_Component(), view,
                            SUM_Replica(), 0);
  SUM_RepairProjectVob scanner(&control, pvob);
  EXPECT_EQ(0, scanner.scan());
  EXPECT_EQ(std::string::npos, cap.all(IMSG_WARNING).find("**")) << cap.all(IMSG_WARNING);
  std::string o = cap.all(IMSG_OUTPUT);
  EXPECT_NE(std::string::npos, o.find("Scanning PVOB: ")) << o;
  EXPECT_NE(std::string::npos, o.find("   Scanning stream: proj_int\n")) << o;
  EXPECT_NE(std::string::npos, o.find("    Scanning activity: act_one\n")) << o;
  EXPECT_NE(std::string::npos, o.find(" Scanning rooted component: ca\n")) << o;
}

TEST_P(SumRepair, BadModificationCountsAreDroppedOnlyWhenConfirmed) {
  const std::string good = family_text(f.cvob1) + "=3";
  const std::string text =
      good + "\n0123abcd-0000-0000-0000-000000000000=1\n" + std::string(60, 'f') + "=2";
  ASSERT_EQ(0, f.set_record(f.activity("act_one").dbid, "ACT_VOB_MODCNT", text));
  std::string w = scan<SUM_RepairActivity>(act("act_one"), 0, 0);
  EXPECT_NE(std::string::npos, w.find("    ** Bad modcnt VOB oid: 0123abcd")) << w;
  EXPECT_NE(std::string::npos,
            w.find("** Bad modcnt VOB oid: " + std::string(51, 'f') + " in activity:act_one\n"))
      << w;
  EXPECT_EQ(text, pvar(act("act_one"), "ACT_VOB_MODCNT"));
  {
    Answers no({"no"});
    scan<SUM_RepairActivity>(act("act_one"), 1, 0);
    EXPECT_STREQ("Do you want to clean up bad modcnt oids?\n", imsg_scripted_transcript());
  }
  EXPECT_EQ(text, pvar(act("act_one"), "ACT_VOB_MODCNT"));
  scan<SUM_RepairActivity>(act("act_one"), 1, 1);
  EXPECT_EQ(good, pvar(act("act_one"), "ACT_VOB_MODCNT"));
  EXPECT_EQ("", scan<SUM_RepairActivity>(act("act_one"), 0, 0));
}

TEST_P(SumRepair, FormatTwoChecksTheRootElement) {
  const std::string root = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
  const std::string text = root + ";" + family_text(f.cvob1) + "=4";
  ASSERT_EQ(0, f.set_record(f.activity("act_one").dbid, "ACT_VOB_MODCNT", text));
  std::string w = scan<SUM_RepairActivity>(act("act_one"), 0, 0);
  EXPECT_EQ("    ** Bad modcnt root elem oid: " + root + " in activity:act_one\n", w);
  scan<SUM_RepairActivity>(act("act_one"), 1, 1);
  EXPECT_EQ("", pvar(act("act_one"), "ACT_VOB_MODCNT"));
}

TEST_P(SumRepair, ChangeHyperlinkWhoseVersionIsGone) {
  const auto& v = f.activity("act_two").versions[1];  // loose /main/1 in cvob2
  ASSERT_EQ(0, tv_testing::delete_object_keep_hyperlinks(v.vob, v.ver));
  std::string w = scan<SUM_RepairActivity>(act("act_two"), 0, 0);
  EXPECT_EQ("    ** Has 1 broken Change hyperlinks in activity:act_two\n", w);
  {
    Answers no({"no"});
    scan<SUM_RepairActivity>(act("act_two"), 1, 0);
  }
  EXPECT_EQ(w, scan<SUM_RepairActivity>(act("act_two"), 0, 0));
  std::string out;
  scan<SUM_RepairActivity>(act("act_two"), 1, 1, nullptr, &out);
  EXPECT_NE(std::string::npos, out.find("Broken hyperlink (")) << out;
  EXPECT_NE(std::string::npos, out.find(") has been removed.\n")) << out;
  EXPECT_EQ("", scan<SUM_RepairActivity>(act("act_two"), 0, 0));
}

TEST_P(SumRepair, VersionWithoutActivityGoesIntoRepairActivity) {
  uint32_t main = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(f.cvob1, VOB_WKOBJ_MAIN_BRTYPE, &main));
  SUM_BranchType bt(SUM_Vob(f.cvob1), main);
  // The root directory's versions (made by the fixture's mkelems) belong
  // to no activity; they go first.
  int first = -1;
  std::string out0;
  std::string w0 = scan<SUM_RepairBrtype>(bt, 1, 1, &first, &out0);
  ASSERT_EQ(0, first) << w0 << out0;
  ASSERT_EQ("", scan<SUM_RepairBrtype>(bt, 0, 0));

  uint32_t elem = f.activity("act_two").versions[0].elem;  // d2
  uint32_t ver = 0;
  std::string why;
  ASSERT_EQ(0, f.add_version(f.activity("act_empty").dbid, f.cvob1, elem, &ver, &why)) << why;
  vob_event_info_t ev{};
  uint32_t empty = f.activity("act_empty").dbid;
  ASSERT_EQ(0, GetParam() == MethodScheme::first_class
                   ? vob_wkf_activity_cset_rm_ver(f.pvob, empty, f.cvob1, ver, 0, "", &ev)
                   : vob_act_cset_rm_ver(f.pvob, empty, f.cvob1, ver, 0, "", &ev));
  SUM_Version v(SUM_Vob(f.cvob1), ver);
  std::string w = scan<SUM_RepairBrtype>(bt, 0, 0);
  EXPECT_EQ(std::string("  ** Missing Change arrow in version:") + v.any_fullname() +
                "\n  ** There are 1 bad versions in brtype: main\n",
            w);
  {
    Answers no({"no"});
    scan<SUM_RepairBrtype>(bt, 1, 0);
    EXPECT_STREQ("Do you want to put versions into new activity?\n", imsg_scripted_transcript());
  }
  SUM_Activity owner;
  EXPECT_EQ(1002, v.activity(owner));
  int st = -1;
  scan<SUM_RepairBrtype>(bt, 1, 1, &st);
  EXPECT_EQ(0, st);
  ASSERT_EQ(0, v.activity(owner));
  SUM_String name;
  ASSERT_EQ(0, owner.name(name));
  EXPECT_EQ(0u, std::string(name).rfind("Repair_Activity", 0)) << name;
  SUM_Stream s;
  ASSERT_EQ(0, owner.stream(s));
  EXPECT_EQ(stream(), s);
  EXPECT_EQ("", scan<SUM_RepairBrtype>(bt, 0, 0));
}

TEST_P(SumRepair, ModifiableComponentsAndRecommendedBaselines) {
  const auto& ca = f.component("ca");
  const std::string sel = usel(f.pvob, ca.dbid);
  const std::string missing = "component:gone@" + std::string("/vobs/m_pvob");
  const std::string mods = "," + sel + "," + missing;
  ASSERT_EQ(0, f.set_record(f.project, "SUM_PROJ_MOD_COMPS", mods));
  const std::string bl = usel(f.pvob, ca.initial);
  const std::string recbls = "<recbls><bl>" + bl + "</bl><bl>baseline:nope@/vobs/m_pvob</bl>" +
                             "<bl>baseline:x@/vobs/no_such_vob</bl></recbls>";
  ASSERT_EQ(0, f.set_record(f.stream, "WKF_STREAM_RECBLS", recbls));
  std::string w = scan<SUM_RepairProject>(project(), 0, 0);
  EXPECT_NE(std::string::npos, w.find("    ** Bad obj oid in selector " + missing + " (in proj)\n"))
      << w;
  EXPECT_NE(std::string::npos, w.find("  ** There are 1 bad mod comp links in project:proj\n"))
      << w;
  EXPECT_NE(std::string::npos, w.find("** Bad vob uuid in selector baseline:x@/vobs/no_such_vob"))
      << w;
  EXPECT_NE(std::string::npos,
            w.find("   ** There are 2 broken recommended baseline links in stream:proj_int\n"))
      << w;
  {
    Answers no({"no", "no"});
    scan<SUM_RepairProject>(project(), 1, 0);
    EXPECT_STREQ(
        "Do you want to fix broken mod comp list?\nDo you want to repair the bad recbls pvar?\n",
        imsg_scripted_transcript());
  }
  EXPECT_EQ(mods, pvar(project(), "SUM_PROJ_MOD_COMPS"));
  scan<SUM_RepairProject>(project(), 1, 1);
  EXPECT_EQ("," + sel, pvar(project(), "SUM_PROJ_MOD_COMPS"));
  EXPECT_EQ("<recbls><bl>" + bl + "</bl></recbls>", pvar(stream(), "WKF_STREAM_RECBLS"));
  EXPECT_EQ("", scan<SUM_RepairProject>(project(), 0, 0));
}

TEST_P(SumRepair, BrokenDependencyOfCompositeBaseline) {
  std::string why;
  ASSERT_EQ(0, f.add_history(&why)) << why;
  uint32_t rel = 0, int_cb = 0;
  ASSERT_EQ(0, vob_wkf_baseline_lookup_name(f.pvob, "REL_ALL", &rel));
  ASSERT_EQ(0, vob_wkf_baseline_lookup_name(f.pvob, "INT_CB", &int_cb));
  SUM_Baseline composite(pvob, rel);
  EXPECT_EQ("", scan<SUM_RepairBaseline>(composite, 0, 0));
  ASSERT_EQ(0, tv_testing::delete_object_keep_hyperlinks(f.pvob, int_cb));
  std::string w = scan<SUM_RepairBaseline>(composite, 0, 0);
  EXPECT_NE(std::string::npos, w.find("    ** Broken baseline dependency to component:")) << w;
  EXPECT_NE(std::string::npos,
            w.find("    ** There are 1 broken dependencies in baseline:REL_ALL\n"))
      << w;
  {
    Answers no({"no"});
    scan<SUM_RepairBaseline>(composite, 1, 0);
  }
  EXPECT_EQ(w, scan<SUM_RepairBaseline>(composite, 0, 0));
  scan<SUM_RepairBaseline>(composite, 1, 1);
  EXPECT_EQ("", scan<SUM_RepairBaseline>(composite, 0, 0));
  SUM_BaselineList members;
  ASSERT_EQ(0, composite.dependencies(members));
  ASSERT_EQ(1u, members.length());
  SUM_String name;
  members[0].name(name);
  EXPECT_STREQ("INT_2", name);
}

TEST_P(SumRepair, ComponentWithoutRootLink) {
  SUM_Component ca(pvob, f.component("ca").dbid);
  EXPECT_EQ("", scan<SUM_RepairComponent>(ca, 0, 0));
  SUM_Hyperlink link;
  ASSERT_EQ(0, ca.single_hyperlink(VOB_WKOBJ_HLTYPE_COMP_ROOT, link, 1));
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_hlink_hlinkh_delete(link.vob().handle(), link.handle(), "", &ev));
  EXPECT_EQ(" ** Missing ComponentRootDir hyperlink in component:ca\n",
            scan<SUM_RepairComponent>(ca, 0, 0));
  // A component with "COMP_ROOT_DIR" is not checked further.
  SUM_Component cb(pvob, f.component("cb").dbid);
  PrintCapture cap;
  SUM_RepairControl control(0, 0, 1, 0, REPAIR_SCAN_1, REPAIR_SCAN_ALL, SUM_Component(), SUM_View(),
                            SUM_Replica(), 0);
  SUM_RepairComponent scanner(&control, cb);
  EXPECT_EQ(0, scanner.scan());
  EXPECT_EQ(" Scanning non-rooted component: cb\n", cap.all(IMSG_OUTPUT));
}

TEST_P(SumRepair, StreamWhoseBranchTypeIsGone) {
  vob_event_info_t ev{};
  uint32_t s2 = 0, br = 0, hl = 0;  // hl: the stream's guard hyperlink
  ASSERT_EQ(0, vob_wkf_stream_create(f.pvob, "s2", f.project, &ev, &s2));
  SUM_Stream stream2(pvob, s2);
  // Without any branch type the stream is read-only and passes unchecked.
  EXPECT_EQ("", scan<SUM_RepairStream>(stream2, 0, 0));
  ASSERT_EQ(0, vob_brtype_create(f.pvob, "s2_br", 0, &ev, &br));
  ASSERT_EQ(0, vob_wkf_stream_bind_brtype(f.pvob, s2, f.pvob, br, &ev, &hl));
  EXPECT_EQ("", scan<SUM_RepairStream>(stream2, 0, 0));
  ASSERT_EQ(0, tv_testing::delete_object_keep_hyperlinks(f.pvob, br));
  EXPECT_EQ("   ** Broken IndependentGuard hyperlink in stream:s2\n",
            scan<SUM_RepairStream>(stream2, 0, 0));
  // A verbose run also names the hyperlink and why it is broken: its far
  // end, in the same repository, is gone.
  {
    PrintCapture cap;
    SUM_RepairControl control(0, 0, 1, 0, REPAIR_SCAN_1, REPAIR_SCAN_ALL, SUM_Component(),
                              SUM_View(), SUM_Replica(), 0);
    SUM_RepairStream scanner(&control, stream2);
    EXPECT_EQ(0, scanner.scan());
    EXPECT_NE(std::string::npos, cap.all(IMSG_WARNING)
                                     .find("     ** Hyperlink (" + std::to_string(hl) +
                                           "): target object is missing.\n"))
        << cap.all(IMSG_WARNING);
  }
  // Such a hyperlink can be removed, as a repair removes broken ones.
  ASSERT_EQ(0, vob_hlink_hlinkh_delete(f.pvob, hl, nullptr, &ev));
  EXPECT_EQ("", scan<SUM_RepairStream>(stream2, 0, 0));
}

// One control checks many change sets and keeps what each branch type says
// of its owning stream: every version is still judged against its own
// activity's stream, and a type whose owner cannot be read is named at each
// of its versions in every activity, however often it is met.
TEST_P(SumRepair, VersionsAreJudgedByTheirOwnActivitysStream) {
  vob_event_info_t ev{};
  uint32_t s2 = 0, act_s2 = 0, ver = 0;
  ASSERT_EQ(0, vob_wkf_stream_create(f.pvob, "s2", f.project, &ev, &s2));
  ASSERT_EQ(0, vob_wkf_activity_create(f.pvob, "act_s2", "", s2, &ev, &act_s2));
  std::string why;
  const uint32_t d2 = f.activity("act_two").versions[0].elem;  // d1 is checked out
  ASSERT_EQ(0, f.add_version(act_s2, f.cvob1, d2, &ver, &why)) << why;
  // Several activities through one control; the warnings they printed.
  auto scan_all = [&](const std::vector<SUM_Activity>& acts, int verbose = 0) {
    PrintCapture cap;
    SUM_RepairControl control(0, 0, verbose, 0, REPAIR_SCAN_1, REPAIR_SCAN_ALL, SUM_Component(),
                              SUM_View(), SUM_Replica(), 0);
    for (const SUM_Activity& a : acts) {
      SUM_RepairActivity scanner(&control, a);
      EXPECT_EQ(0, scanner.scan());
    }
    std::string w = cap.all(IMSG_WARNING);
    const std::string once = "Should have only one instance.\n";
    for (size_t p; (p = w.find(once)) != std::string::npos;) w.erase(p, once.size());
    return w;
  };
  // cvob1's main type is proj_int's: act_s2's version of d2 on it is
  // another stream's, act_one's are its own, in whichever order they are met.
  const SUM_Activity one = act("act_one"), other(pvob, act_s2);
  const std::string mismatch =
      "    ** Mismatched stream in version:" +
      std::string(SUM_VobObject(SUM_Vob(f.cvob1), ver).any_fullname()) +
      " (in activity act_s2)\n    ** Has 1 bad versions in activity:act_s2\n";
  EXPECT_EQ(mismatch + mismatch, scan_all({one, other, one, other}));
  EXPECT_EQ(mismatch, scan_all({other, one}));

  // cvob2's main type bound to stream s3: act_one's cb_root/e1 version is
  // then s3's; once s3 is deleted its owner cannot be read, each time the
  // version is met.
  uint32_t s3 = 0, main2 = 0, hl = 0;
  ASSERT_EQ(0, vob_wkf_stream_create(f.pvob, "s3", f.project, &ev, &s3));
  ASSERT_EQ(0, vob_ob_get_wk_obj(f.cvob2, VOB_WKOBJ_MAIN_BRTYPE, &main2));
  ASSERT_EQ(0, vob_wkf_stream_bind_brtype(f.pvob, s3, f.cvob2, main2, &ev, &hl));
  const auto& e1 = f.activity("act_one").versions[2];
  const std::string e1_name(SUM_VobObject(SUM_Vob(e1.vob), e1.ver).any_fullname());
  const std::string bad_one = "    ** Has 1 bad versions in activity:act_one\n";
  const std::string elsewhere =
      "    ** Mismatched stream in version:" + e1_name + " (in activity act_one)\n" + bad_one;
  EXPECT_EQ(elsewhere + mismatch, scan_all({one, other}));
  ASSERT_EQ(0, tv_testing::delete_object_keep_hyperlinks(f.pvob, s3));
  const std::string broken = "    ** brtype hyperlink in version:" + e1_name +
                             " (in activity act_one) is broken. \n" + bad_one;
  EXPECT_EQ(broken + mismatch + broken, scan_all({one, other, one}));
  // A verbose scan also names the broken arrow at each meeting.
  const std::string w = scan_all({one, one}, 1);
  const std::string arrow = "): target object is missing.\n";
  size_t arrows = 0;
  for (size_t p = w.find(arrow); p != std::string::npos; p = w.find(arrow, p + 1)) arrows++;
  EXPECT_EQ(2u, arrows) << w;

  // A version in the activity's own repository (the fixture's others lie in
  // the component repositories) gives the same findings: on the project
  // repository's main type, which no stream owns, none; once proj_int owns
  // that type, a mismatch; once it is deleted, a broken link.
  uint32_t root = 0, here = 0, here_ver = 0, pmain = 0, phl = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(f.pvob, &root));
  ASSERT_EQ(0, f.add_element(f.pvob, root, "here", 0, &here, &why)) << why;
  ASSERT_EQ(0, f.add_version(act_s2, f.pvob, here, &here_ver, &why)) << why;
  EXPECT_EQ(mismatch, scan_all({other}));
  ASSERT_EQ(0, vob_ob_get_wk_obj(f.pvob, VOB_WKOBJ_MAIN_BRTYPE, &pmain));
  ASSERT_EQ(0, vob_wkf_stream_bind_brtype(f.pvob, f.stream, f.pvob, pmain, &ev, &phl));
  const std::string d2_line = mismatch.substr(0, mismatch.find('\n') + 1);
  EXPECT_EQ(d2_line + "    ** Mismatched stream in version:" +
                std::string(SUM_VobObject(pvob, here_ver).any_fullname()) +
                " (in activity act_s2)\n    ** Has 2 bad versions in activity:act_s2\n",
            scan_all({other}));
  ASSERT_EQ(0, tv_testing::delete_object_keep_hyperlinks(f.pvob, here_ver));
  EXPECT_EQ(d2_line + "    ** Has 1 broken Change hyperlinks in activity:act_s2\n" +
                "    ** Has 1 bad versions in activity:act_s2\n",
            scan_all({other}));
}

TEST_P(SumRepair, BaselineAndLabelTypeLinks) {
  vob_event_info_t ev{};
  uint32_t lb = 0, hl = 0;
  const auto& ca = f.component("ca");
  ASSERT_EQ(0, vob_lbtype_create(f.pvob, "CA_LB", 0, &ev, &lb));
  SUM_NamedObject lbtype(pvob, lb);
  // Scanned by itself, a label type without a baseline says so.
  EXPECT_EQ("  ** Missing BaselineLbtype hyperlink in lbtype:CA_LB\n",
            scan<SUM_RepairLbtype>(lbtype, 0, 0));
  ASSERT_EQ(0, vob_hlink_create_wk(f.pvob, ca.initial, f.pvob, lb, REPAIR_TEST_BL_LBTYPE, "", "",
                                   &ev, &hl));
  EXPECT_EQ("", scan<SUM_RepairLbtype>(lbtype, 0, 0));
  SUM_Baseline initial(pvob, ca.initial);
  EXPECT_EQ("", scan<SUM_RepairBaseline>(initial, 0, 0));
  ASSERT_EQ(0, tv_testing::delete_object_keep_hyperlinks(f.pvob, lb));
  EXPECT_EQ("    ** Broken BaselineLbtype hyperlink in baseline:ca_INITIAL\n",
            scan<SUM_RepairBaseline>(initial, 0, 0));
}

TEST_P(SumRepair, TrackerChecksRunOnlyForTheirScanTypes) {
  nimbo_fake_reset();
  SUM_Project p = project();
  ASSERT_EQ(0, p.set_pvar("NIMBO_PROJ_ENTITYDEF_NAME", "Defect", 0, ""));
  ASSERT_EQ(0, p.set_pvar("NIMBO_VOB_USER_DATABASE_NAME", "SAMPL", 0, ""));
  auto calls = [](const char* name) {
    int n = 0;
    for (const auto& c : nimbo_fake_calls()) n += c.rfind(name, 0) == 0;
    return n;
  };
  struct Case {
    RepairScanType type;
    int project_scans;
    int activity_scans;
    bool stream_scanned;
  } cases[] = {
      {REPAIR_SCAN_ALL, 1, 3, true},
      {REPAIR_SCAN_VOB, 0, 0, true},
      {REPAIR_SCAN_TRACKER, 1, 0, false},
  };
  for (const auto& c : cases) {
    nimbo_fake_reset();
    PrintCapture cap;
    SUM_RepairControl control(0, 0, 1, 0, REPAIR_SCAN_1, c.type, SUM_Component(), SUM_View(),
                              SUM_Replica(), 0);
    SUM_RepairProject scanner(&control, p);
    EXPECT_EQ(0, scanner.scan());
    EXPECT_EQ(c.project_scans, calls("TVScan_Project|")) << c.type;
    EXPECT_EQ(c.activity_scans, calls("TVScan_Activity|")) << c.type;
    EXPECT_EQ(c.stream_scanned, cap.all(IMSG_OUTPUT).find("Scanning stream") != std::string::npos)
        << c.type;
  }
  // A failing tracker scan of the project ends its scan with the status.
  nimbo_fake_set_status("TVScan_Project", 9);
  SUM_RepairControl control(0, 0, 0, 0, REPAIR_SCAN_1, REPAIR_SCAN_TRACKER, SUM_Component(),
                            SUM_View(), SUM_Replica(), 0);
  SUM_RepairProject scanner(&control, p);
  PrintCapture cap;
  EXPECT_EQ(9, scanner.scan());
  nimbo_fake_reset();
}

TEST(SumRepairControl, SecondInstanceWarnsAndIsValidStays) {
  PrintCapture cap;
  {
    SUM_RepairControl a(0, 0, 0, 0, REPAIR_SCAN_1, REPAIR_SCAN_ALL, SUM_Component(), SUM_View(),
                        SUM_Replica(), 0);
    SUM_RepairControl b(0, 0, 0, 0, REPAIR_SCAN_1, REPAIR_SCAN_ALL, SUM_Component(), SUM_View(),
                        SUM_Replica(), 0);
    SUM_Component c;
    EXPECT_EQ(0, b.component(SUM_Vob(), c));
    SUM_Oid o;
    EXPECT_EQ(0, b.comp_vob(SUM_Vob(), o));
    SUM_View v;
    EXPECT_EQ(0, b.cur_view(v));
  }
  EXPECT_NE(std::string::npos, cap.all(IMSG_WARNING).find("Should have only one instance.\n"));
  EXPECT_EQ(1, SUM_RepairControl::is_valid());
  const imsg_catalog_t* cat = sum_repair_catalog();
  EXPECT_EQ(60, cat->count);
  EXPECT_EQ(120, cat->numbers[59]);
  EXPECT_STREQ("%s** There are %d bad mod comp links in project:%s\n", imsg_get_text(cat, 59));
}

TEST(SumRepairModcnt, ParserTable) {
  struct Case {
    const char* text;
    int format;
    std::vector<int> bad;
  } cases[] = {
      {"", 1, {}},
      {"0123abcd-0000-0000-0000-000000000000=7", 1, {0}},
      {"0123abcd-0000-0000-0000-000000000000=x", 1, {1}},
      {"=7\n\nnope", 1, {1, 1}},
      {"0123abcd-0000-0000-0000-000000000000;0123abcd-0000-0000-0000-000000000000=1", 2, {0}},
      {"a;b=1\n0123abcd-0000-0000-0000-000000000000=1", 2, {1, 1}},
  };
  for (const auto& c : cases) {
    int format = 0;
    std::vector<vob_modcnt_entry_t> es;
    ASSERT_EQ(0, SUM_RepairActivity::parse_vob_modcnt(c.text, format, es)) << c.text;
    EXPECT_EQ(c.format, format) << c.text;
    ASSERT_EQ(c.bad.size(), es.size()) << c.text;
    for (size_t i = 0; i < es.size(); i++) EXPECT_EQ(c.bad[i], es[i].bad) << c.text << " " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, SumRepair,
                         ::testing::Values(MethodScheme::first_class, MethodScheme::older));

}  // namespace
