// Baselines read and changed in a real project repository, on both storage
// schemes: labeling status, dependency records and their resolution,
// closures and reverse dependencies, names, promotion and renames.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sum/sum_baseline_dependency.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_blname.h"
#include "sum/sum_component.h"
#include "sum/sum_names.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stream.h"
#include "sum/xml_element.h"
#include "sum_method_fixture.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"
#include "sum_policy_set.h"
#include "testing/wkf_break.h"

namespace {

class Baseline : public MethodTest {
 protected:
  unsigned rooted = 0, rootless = 0, stream = 0, initial = 0, rootless_initial = 0, tline = 0;
  void SetUp() override {
    MethodTest::SetUp();
    SUM_Baseline::flush_reverse_dependencies();  // built from the last case's repositories
    rooted = fx->make_component("rooted", &initial);
    rootless = fx->make_component("rootless", &rootless_initial);
    fx->set_root(rooted);
    stream = fx->make_stream("s1");
    tline = fx->make_timeline(stream, rooted, nullptr, initial);
    ASSERT_TRUE(fx->ok()) << fx->error();
  }
  // A baseline of the rooted component with the dependency document.
  unsigned composite(const char* name, const SUM_BaselineList& members) {
    XML_Element doc("bl_info"), deps("deps_v1");
    EXPECT_EQ(0, SUM_BaselineDependency::deps_to_xml(members, deps));
    doc.sub_elements().append(deps);
    SUM_String text;
    EXPECT_EQ(0, doc.string(text, 0));
    return fx->add_baseline(tline, name, text);
  }
  void set_info(unsigned baseline, const char* text) {
    vob_event_info_t ev{};
    ASSERT_EQ(0, vob_wkf_baseline_set_info_text(fx->vob(), baseline, text, &ev));
  }
  SUM_PLevel level(const char* name) {
    SUM_PLevel l;
    SUM_PLevel::construct_from_string(name, pvob, 0, l);  // an unknown name: an invalid level
    return l;
  }
  std::string plevel_of(unsigned id) {
    SUM_PLevel l;
    EXPECT_EQ(0, bl(id).plevel(l));
    return static_cast<const char*>(l.string());
  }
};

TEST_P(Baseline, LabelingStatus) {
  unsigned plain = fx->add_baseline(tline, "plain");
  unsigned full = fx->add_baseline(tline, "full");
  unsigned incr = fx->add_baseline(tline, "incr");
  fx->add_vermap(full, "full_map", false);
  fx->add_vermap(incr, "incr_map", true);
  unsigned tl2 = fx->make_timeline(stream, rootless, nullptr, rootless_initial);
  unsigned bare = fx->add_baseline(tl2, "bare");
  ASSERT_TRUE(fx->ok()) << fx->error();
  struct Case {
    unsigned id;
    SUM_Baseline::LabelingStatus status;
    int labeled;
  } cases[] = {
      {plain, SUM_Baseline::NOT_LABELED, 0},
      {full, SUM_Baseline::FULLY_LABELED, 1},
      {incr, SUM_Baseline::INCREMENTALLY_LABELED, 1},
      {initial, SUM_Baseline::IS_INITIAL, 1},
      {bare, SUM_Baseline::NO_VERSIONS_TO_LABEL, 1},
      {rootless_initial, SUM_Baseline::IS_INITIAL, 1},
  };
  for (const auto& c : cases) {
    SUM_Baseline::LabelingStatus got;
    ASSERT_EQ(0, bl(c.id).labeling_status(got)) << c.id;
    EXPECT_EQ(c.status, got) << c.id;
    int labeled = -1;
    ASSERT_EQ(0, bl(c.id).is_labeled(labeled, 1)) << c.id;
    EXPECT_EQ(c.labeled, labeled) << c.id;
  }
  // The latest labeled baseline skips the unlabeled later one.
  unsigned later = fx->add_baseline(tline, "later");
  SUM_Baseline got;
  ASSERT_EQ(0, tl(tline).latest_baseline(SUM_PLevel(), 1, got));
  EXPECT_EQ(bl(incr), got);
  ASSERT_EQ(0, tl(tline).latest_baseline(got));
  EXPECT_EQ(bl(later), got);
}

TEST_P(Baseline, ComponentStreamAndKinds) {
  unsigned b = fx->add_baseline(tline, "b");
  unsigned imported = fx->component_baseline(rooted, "lb_rooted_IMPORT");
  SUM_Component c;
  ASSERT_EQ(0, bl(b).component(c));
  EXPECT_EQ(rooted, c.dbid());
  SUM_Stream s;
  ASSERT_EQ(0, bl(b).stream(s));
  EXPECT_EQ(stream, s.dbid());
  EXPECT_EQ(1002, bl(initial).stream(s));
  int answer = -1;
  ASSERT_EQ(0, bl(initial).is_initial(answer));
  EXPECT_EQ(1, answer);
  ASSERT_EQ(0, bl(imported).is_import(answer));
  EXPECT_EQ(1, answer);
  ASSERT_EQ(0, bl(initial).is_import(answer));
  EXPECT_EQ(0, answer);
  ASSERT_EQ(0, bl(b).is_import(answer));
  EXPECT_EQ(0, answer);
  EXPECT_EQ(bl(b), SUM_Baseline::convert(SUM_VobObject(pvob, b)));
  EXPECT_EQ(1, SUM_Baseline::convert(SUM_VobObject(pvob, stream)).is_null());
  EXPECT_EQ(1, SUM_Baseline::convert(SUM_VobObject(pvob, tline)).is_null());
}

TEST_P(Baseline, DependencyRecordsResolveOnceWithTheirStatus) {
  auto other = open_pvob("pvob2", "/pv2");
  unsigned oc = other->make_component("oc");
  unsigned ostream = other->make_stream("os");
  unsigned otl = other->make_timeline(ostream, oc, nullptr, 0);
  unsigned foreign = other->add_baseline(otl, "foreign");
  unsigned member = fx->add_baseline(tline, "member");
  unsigned removed = fx->add_baseline(tline, "removed");
  SUM_BaselineList members;
  members.append(bl(member));
  members.append(bl(removed));
  members.append(SUM_Baseline(SUM_Vob(other->vob()), foreign));
  unsigned comp = composite("comp", members);
  ASSERT_TRUE(fx->ok() && other->ok()) << fx->error() << other->error();
  fx->remove_object(removed);
  other->remove_object(foreign);

  SUM_BaselineDependencyList recs;
  ASSERT_EQ(0, bl(comp).dependencies(recs));
  ASSERT_EQ(3u, recs.length());
  PrintCapture cap;
  SUM_Baseline m;
  EXPECT_EQ(SUM_BaselineDependency::RESOLVED, recs[0].dependency(m, 0));
  EXPECT_EQ(bl(member), m);
  EXPECT_EQ(SUM_BaselineDependency::NOT_FOUND, recs[1].dependency(m, 0));
  EXPECT_EQ(1, m.is_null());
  EXPECT_EQ(SUM_BaselineDependency::NOT_FOUND_OTHER_VOB, recs[2].dependency(m, 0));
  std::string errors = cap.all(IMSG_ERROR);
  EXPECT_NE(std::string::npos, errors.find("Non-existent baseline:")) << errors;
  EXPECT_NE(std::string::npos, errors.find("Unavailable or non-existent baseline:")) << errors;
  // Asked again, through a copy, quietly or not: the stored answer, no message.
  SUM_BaselineDependency copy = recs[1];
  cap.lines.clear();
  EXPECT_EQ(SUM_BaselineDependency::NOT_FOUND, copy.dependency(m, 0));
  EXPECT_EQ("", cap.all(IMSG_ERROR));

  SUM_BaselineList got;
  int unavailable = 0;
  ASSERT_EQ(0, bl(comp).dependencies(got, unavailable));
  EXPECT_EQ(1u, got.length());
  EXPECT_EQ(1, unavailable);
  EXPECT_EQ(1001, bl(comp).dependencies(got));
  std::unique_ptr<SUM_BaselineIter> it(bl(comp).dependencies());
  unsigned walked = 0;
  for (it->first(); !it->is_done(); it->next()) walked++;
  EXPECT_EQ(3u, walked);
  EXPECT_EQ(0, it->status());
}

TEST_P(Baseline, DependencyDocumentsThatAreOdd) {
  unsigned comp = fx->add_baseline(tline, "odd");
  SUM_String stream_sel;
  ASSERT_EQ(0, SUM_VobObject(pvob, stream).univ_selector(stream_sel));
  tbs_oid_s oid;
  ASSERT_EQ(0, SUM_VobObject(pvob, stream).oid(oid));
  char oid_text[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&oid, oid_text, sizeof oid_text);
  std::string vob_part = static_cast<const char*>(stream_sel);
  vob_part = vob_part.substr(vob_part.find('@'));
  // A null record and one naming a stream (not a baseline).
  std::string doc =
      "<bl_info><deps_v1><dep><dep_sel></dep_sel><comp_sel>c</comp_sel></dep>"
      "<dep><dep_sel>baseline:oid:" +
      std::string(oid_text) + vob_part +
      "</dep_sel><comp_sel>c</comp_sel></dep></deps_v1></bl_info>";
  set_info(comp, doc.c_str());
  SUM_BaselineDependencyList recs;
  ASSERT_EQ(0, SUM_Baseline(pvob, comp).dependencies(recs));
  ASSERT_EQ(2u, recs.length());
  EXPECT_EQ(1, recs[0].is_null());
  EXPECT_STREQ("<null object>", recs[0].any_name());
  SUM_Baseline owner, m;
  int before = internal_errors();
  EXPECT_EQ(1072, recs[0].baseline(owner));
  EXPECT_EQ(before + 1, internal_errors());
  PrintCapture cap;
  EXPECT_EQ(SUM_BaselineDependency::UNRESOLVABLE, recs[1].dependency(m, 0));
  EXPECT_EQ(1, m.is_null());
  EXPECT_EQ("", cap.all(IMSG_ERROR));
  ASSERT_EQ(0, recs[1].baseline(owner));
  EXPECT_EQ(bl(comp), owner);

  // A child of the container that is not "dep": 1072 after the records before it.
  unsigned bad = fx->add_baseline(tline, "bad");
  set_info(bad,
           "<bl_info><deps_v1><dep><dep_sel>x</dep_sel><comp_sel>c</comp_sel></dep>"
           "<other>y</other></deps_v1></bl_info>");
  XML_Element parsed;
  ASSERT_EQ(0, XML_Element::parse(
                   "<deps_v1><dep><dep_sel>x</dep_sel><comp_sel>c</comp_sel></dep><other>y</other>"
                   "</deps_v1>",
                   parsed));
  EXPECT_EQ(1072, SUM_BaselineDependency::xml_to_deps(bl(bad), parsed, recs));
  EXPECT_EQ(1u, recs.length());
  EXPECT_EQ(1072, bl(bad).dependencies(recs));
  int has = -1;
  ASSERT_EQ(0, bl(initial).has_dependencies(has));  // an empty text: no records
  EXPECT_EQ(0, has);
}

TEST_P(Baseline, ClosuresAndReverseDependencies) {
  unsigned m1 = fx->add_baseline(tline, "m1");
  unsigned m2 = fx->add_baseline(tline, "m2");
  SUM_BaselineList a_members, b_members, top_members;
  a_members.append(bl(m1));
  a_members.append(bl(m2));
  b_members.append(bl(m2));
  unsigned a = composite("A", a_members);
  unsigned b = composite("B", b_members);
  top_members.append(bl(a));
  unsigned top = composite("TOP", top_members);
  ASSERT_TRUE(fx->ok()) << fx->error();

  SUM_BaselineList start, closure;
  start.append(bl(a));
  start.append(bl(b));
  int unavailable = 1;
  ASSERT_EQ(0, dependency_closures_util(closure, start, unavailable));
  EXPECT_EQ(0, unavailable);
  ASSERT_EQ(4u, closure.length());
  EXPECT_EQ(bl(a), closure[0]);
  EXPECT_EQ(bl(b), closure[1]);
  EXPECT_EQ(bl(m1), closure[2]);
  EXPECT_EQ(bl(m2), closure[3]);

  PrintCapture cap;
  SUM_BaselineList deps;
  ASSERT_EQ(0, bl(m2).reverse_dependency_list(1, deps));
  ASSERT_EQ(3u, deps.length());
  EXPECT_EQ(bl(a), deps[0]);
  EXPECT_EQ(bl(top), deps[1]);
  EXPECT_EQ(bl(b), deps[2]);
  EXPECT_NE(std::string::npos, cap.all(IMSG_WARNING).find("Searching PVOBs"));
  cap.lines.clear();
  deps.clear();
  ASSERT_EQ(0, bl(m1).reverse_dependency_list(0, deps));  // the tables are built once
  EXPECT_EQ(1u, deps.length());
  EXPECT_EQ("", cap.all(IMSG_WARNING));

  ASSERT_EQ(0, bl(m2).reverse_dependency_print(1, 1));
  std::string out = cap.all(IMSG_OUTPUT);
  SUM_String sa, sb, stop;
  bl(a).selector(1, sa);
  bl(b).selector(1, sb);
  bl(top).selector(1, stop);
  EXPECT_NE(std::string::npos, out.find("  " + std::string(sa) + " (")) << out;
  EXPECT_NE(std::string::npos, out.find("    " + std::string(stop) + " (")) << out;
  EXPECT_NE(std::string::npos, out.find("\n  " + std::string(sb) + " (")) << out;
}

// The scan reads the baselines' texts a batch at a time: composites and
// members on either side of a batch's end, and a damaged document late in
// the repository failing the scan as reading its records does.
TEST_P(Baseline, ReverseDependenciesOverManyBaselines) {
  std::vector<unsigned> plain;
  for (int i = 0; i < 150; i++)
    plain.push_back(fx->add_baseline(tline, ("p" + std::to_string(i)).c_str()));
  SUM_BaselineList early, late;
  early.append(bl(plain[3]));
  unsigned c1 = composite("c1", early);  // holds p3
  late.append(bl(plain[3]));
  late.append(bl(plain[140]));
  late.append(bl(c1));
  for (int i = 0; i < 70; i++) fx->add_baseline(tline, ("q" + std::to_string(i)).c_str());
  unsigned c2 = composite("c2", late);  // holds p3, p140 and c1
  ASSERT_TRUE(fx->ok()) << fx->error();
  PrintCapture cap;
  SUM_BaselineList deps;
  ASSERT_EQ(0, bl(plain[3]).reverse_dependency_list(0, deps));
  ASSERT_EQ(2u, deps.length());
  EXPECT_EQ(bl(c1), deps[0]);
  EXPECT_EQ(bl(c2), deps[1]);
  deps.clear();
  ASSERT_EQ(0, bl(plain[140]).reverse_dependency_list(1, deps));
  ASSERT_EQ(1u, deps.length());
  EXPECT_EQ(bl(c2), deps[0]);
  deps.clear();
  ASSERT_EQ(0, bl(plain[3]).reverse_dependency_list(1, deps));
  EXPECT_EQ(3u, deps.length());  // c1, c2 through c1, c2

  unsigned bad = fx->add_baseline(tline, "bad");
  set_info(bad, "<bl_info><deps_v1><other>y</other></deps_v1></bl_info>");
  SUM_Baseline::flush_reverse_dependencies();
  SUM_BaselineDependencyList recs;
  const int st = bl(bad).dependencies(recs);
  EXPECT_NE(0, st);
  EXPECT_EQ(st, bl(plain[3]).reverse_dependency_list(0, deps));
}

// The scan matches the members its walk has listed by OID, and looks up the
// rest: a holder in the first batch naming baselines made after it (one a
// batch further on, one in the same batch), a composite naming a removed
// member (warned of once) and one named twice, all as the records say.
TEST_P(Baseline, ReverseDependenciesOnMembersListedBeforeAfterOrGone) {
  std::vector<unsigned> p;
  for (int i = 0; i < 150; i++)
    p.push_back(fx->add_baseline(tline, ("p" + std::to_string(i)).c_str()));
  SUM_BaselineList m1;
  m1.append(bl(p[3]));
  unsigned c1 = composite("c1", m1);
  unsigned gone = fx->add_baseline(tline, "gone");
  SUM_BaselineList m2;
  m2.append(bl(p[140]));
  m2.append(bl(c1));
  m2.append(bl(gone));
  m2.append(bl(p[3]));
  unsigned c2 = composite("c2", m2);
  ASSERT_TRUE(fx->ok()) << fx->error();
  // p0 holds p140, p1 and c2, each made after it.
  SUM_BaselineList m0;
  m0.append(bl(p[140]));
  m0.append(bl(p[1]));
  m0.append(bl(c2));
  XML_Element doc("bl_info"), deps("deps_v1");
  ASSERT_EQ(0, SUM_BaselineDependency::deps_to_xml(m0, deps));
  doc.sub_elements().append(deps);
  SUM_String text;
  ASSERT_EQ(0, doc.string(text, 0));
  set_info(p[0], text);
  fx->remove_object(gone);
  ASSERT_TRUE(fx->ok()) << fx->error();

  PrintCapture cap;
  auto holders = [&](unsigned member) {
    SUM_BaselineList got;
    EXPECT_EQ(0, bl(member).reverse_dependency_list(0, got));
    std::vector<unsigned> ids;
    for (unsigned i = 0; i < got.length(); i++) ids.push_back(got[i].dbid());
    return ids;
  };
  EXPECT_EQ((std::vector<unsigned>{p[0], c2}), holders(p[140]));
  EXPECT_EQ((std::vector<unsigned>{p[0]}), holders(p[1]));
  EXPECT_EQ((std::vector<unsigned>{p[0]}), holders(c2));
  EXPECT_EQ((std::vector<unsigned>{c2}), holders(c1));
  EXPECT_EQ((std::vector<unsigned>{c1, c2}), holders(p[3]));
  EXPECT_EQ((std::vector<unsigned>{}), holders(p[2]));
  int warned = 0;
  for (const auto& l : cap.lines)
    warned += l.kind == IMSG_WARNING && l.text.find("c2") != std::string::npos;
  EXPECT_EQ(1, warned) << cap.all(IMSG_WARNING);
  EXPECT_EQ("", cap.all(IMSG_ERROR));
}

// A baseline whose text cannot be read (in no owner's set) fails the scan
// as reading its records alone does, whether it lies in the first batch of
// texts or a later one; the scan after its removal finds every holder.
TEST_P(Baseline, ReverseDependenciesPastAnUnreadableBaseline) {
  if (!first_class()) GTEST_SKIP() << "baseline objects are first-class only";
  for (int late : {0, 1}) {
    SUM_Baseline::flush_reverse_dependencies();
    std::vector<unsigned> plain;
    for (int i = 0; i < (late ? 100 : 3); i++)
      plain.push_back(
          fx->add_baseline(tline, ("u" + std::to_string(late) + "_" + std::to_string(i)).c_str()));
    SUM_BaselineList members;
    members.append(bl(plain[1]));
    unsigned holder = composite(("h" + std::to_string(late)).c_str(), members);
    unsigned lost = 0;
    ASSERT_EQ(0, tv_testing::make_ownerless_baseline(
                     fx->vob(), ("lost" + std::to_string(late)).c_str(), &lost));
    ASSERT_TRUE(fx->ok()) << fx->error();
    SUM_BaselineDependencyList recs;
    const int alone = bl(lost).dependencies(recs);
    ASSERT_NE(0, alone);
    PrintCapture cap;
    SUM_BaselineList deps;
    EXPECT_EQ(alone, bl(plain[1]).reverse_dependency_list(0, deps)) << late;

    ASSERT_EQ(0, tv_testing::delete_object_keep_hyperlinks(fx->vob(), lost));
    SUM_Baseline::flush_reverse_dependencies();
    deps.clear();
    ASSERT_EQ(0, bl(plain[1]).reverse_dependency_list(0, deps)) << late;
    ASSERT_EQ(1u, deps.length());
    EXPECT_EQ(bl(holder), deps[0]);
  }
}

// Members looked up together answer as each record resolving alone does:
// outcome, member and messages, for every form a record can take.
TEST_P(Baseline, BatchedMemberLookupsAnswerAsEachRecordAlone) {
  auto other = open_pvob("pvob2", "/pv2");
  unsigned otl =
      other->make_timeline(other->make_stream("os"), other->make_component("oc"), nullptr, 0);
  unsigned foreign = other->add_baseline(otl, "foreign");
  unsigned member = fx->add_baseline(tline, "member");
  unsigned removed = fx->add_baseline(tline, "removed");
  ASSERT_TRUE(fx->ok() && other->ok()) << fx->error() << other->error();
  auto sel_of = [](const SUM_VobObject& o) {
    SUM_String s;
    EXPECT_EQ(0, SUM_VobObject(o).univ_selector(s));
    std::string u = static_cast<const char*>(s);
    tbs_oid_s oid;
    EXPECT_EQ(0, o.oid(oid));
    char text[TBS_OID_STR_SIZE];
    tbs_oid_to_str(&oid, text, sizeof text);
    return std::make_pair(std::string(text), u.substr(u.find('@')));
  };
  const auto [m_oid, here] = sel_of(bl(member));
  const auto [r_oid, r_part] = sel_of(bl(removed));
  const auto [s_oid, s_part] = sel_of(SUM_VobObject(pvob, stream));
  const auto [f_oid, there] = sel_of(SUM_Baseline(SUM_Vob(other->vob()), foreign));
  fx->remove_object(removed);
  std::string upper = m_oid;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string tag_part = "@" + std::string(static_cast<const char*>(pvob.any_name()));
  const std::string sels[] = {
      "oid:" + m_oid + here,                 // as records are written
      "baseline:oid:" + m_oid + here,        // the kind named too
      "oid:" + upper + here,                 // the OID in capitals
      "oid:" + m_oid + tag_part,             // the repository by its tag
      "oid:" + r_oid + here,                 // removed
      "oid:" + s_oid + here,                 // a stream, not a baseline
      "oid:" + f_oid + there,                // another repository's
      "oid:" + f_oid + here,                 // its OID, named here
      "oid:" + m_oid + there,                // ours, named there
      "baseline:" + m_oid + here,            // no "oid:"
      "oid:oid:" + m_oid + here,             // not an OID
      "oid:" + m_oid.substr(1) + here,       // one digit short
      "oid:" + m_oid + "@",                  // empty repository part
      "oid:" + m_oid + "@vobuuid:nonsense",  // unresolvable repository part
      "oid:" + m_oid,                        // no repository part: the owner's
  };
  std::string doc = "<bl_info><deps_v1>";
  for (const auto& sel : sels)
    doc += "<dep><dep_sel>" + sel + "</dep_sel><comp_sel>c</comp_sel></dep>";
  doc += "</deps_v1></bl_info>";
  unsigned comp = fx->add_baseline(tline, "comp");
  SUM_BaselineDependencyList batched, alone;
  ASSERT_EQ(1, SUM_BaselineDependency::read_plain_deps(bl(comp), doc.c_str(), batched));
  ASSERT_EQ(1, SUM_BaselineDependency::read_plain_deps(bl(comp), doc.c_str(), alone));
  ASSERT_EQ(std::size(sels), batched.length());
  // Each record of `list`, resolved by `resolver` as one batch, answers as
  // its copy in `one_by_one` resolved alone: status, baseline and messages.
  auto expect_alike = [&](SUM_BaselineDependency::BatchResolver& resolver,
                          SUM_BaselineDependencyList& list, SUM_BaselineDependencyList& one_by_one,
                          const char* tag) {
    std::vector<const SUM_BaselineDependency*> all;
    for (unsigned i = 0; i < list.length(); i++) all.push_back(&list[i]);
    resolver.resolve(all);
    for (unsigned i = 0; i < list.length(); i++) {
      SUM_Baseline a, b;
      PrintCapture cap_a;
      const auto sa = list[i].dependency(a, 0);
      const std::string msgs_a = cap_a.all(IMSG_ERROR);
      cap_a.lines.clear();
      const auto sb = one_by_one[i].dependency(b, 0);
      EXPECT_EQ(sb, sa) << tag << sels[i];
      EXPECT_EQ(b, a) << tag << sels[i];
      EXPECT_EQ(cap_a.all(IMSG_ERROR), msgs_a) << tag << sels[i];
    }
  };
  SUM_BaselineDependency::BatchResolver plain(pvob);
  expect_alike(plain, batched, alone, "");
  // Told the baselines a listing of this repository gives, by OID, the
  // batch still answers as each record alone.
  SUM_BaselineDependencyList told, alone2;
  ASSERT_EQ(1, SUM_BaselineDependency::read_plain_deps(bl(comp), doc.c_str(), told));
  ASSERT_EQ(1, SUM_BaselineDependency::read_plain_deps(bl(comp), doc.c_str(), alone2));
  SUM_BaselineDependency::BatchResolver knowing(pvob);
  for (unsigned id : {member, comp}) {
    tbs_oid_s oid;
    ASSERT_EQ(0, bl(id).oid(oid));
    knowing.know(oid, id);
  }
  expect_alike(knowing, told, alone2, "told: ");
  SUM_Baseline got;
  EXPECT_EQ(SUM_BaselineDependency::RESOLVED, batched[0].dependency(got, 1));
  EXPECT_EQ(bl(member), got);
  EXPECT_EQ(SUM_BaselineDependency::UNRESOLVABLE, batched[5].dependency(got, 1));
  EXPECT_EQ(SUM_BaselineDependency::NOT_FOUND, batched[4].dependency(got, 1));
}

TEST_P(Baseline, ACycleInDamagedMetadataEndsTheWalk) {
  unsigned x = fx->add_baseline(tline, "x");
  unsigned y = fx->add_baseline(tline, "y");
  SUM_BaselineList only_y, only_x;
  only_y.append(bl(y));
  only_x.append(bl(x));
  XML_Element dx("deps_v1"), dy("deps_v1");
  ASSERT_EQ(0, SUM_BaselineDependency::deps_to_xml(only_y, dx));
  ASSERT_EQ(0, SUM_BaselineDependency::deps_to_xml(only_x, dy));
  for (auto [id, deps] : {std::pair{x, &dx}, std::pair{y, &dy}}) {
    XML_Element doc("bl_info");
    doc.sub_elements().append(*deps);
    SUM_String text;
    ASSERT_EQ(0, doc.string(text, 0));
    set_info(id, text);
  }
  PrintCapture cap;
  SUM_BaselineList deps;
  ASSERT_EQ(0, bl(x).reverse_dependency_list(1, deps));
  EXPECT_EQ(2u, deps.length());  // y, then x again, where the walk stops
  ASSERT_EQ(0, bl(x).reverse_dependency_print(1, 1));
  SUM_BaselineList closure, start;
  start.append(bl(x));
  int unavailable = 0;
  ASSERT_EQ(0, dependency_closures_util(closure, start, unavailable));
  EXPECT_EQ(2u, closure.length());
}

TEST_P(Baseline, NamingTemplates) {
  SUM_BlnameValues v;
  v.basename = "bl";
  v.project = "proj";
  v.stream = "s1";
  v.component = "comp";
  struct Case {
    const char* templ;
    int status;
    const char* title;
  } cases[] = {
      {"basename", 0, "bl"},
      {"project_basename_component_stream", 0, "proj_bl_comp_s1"},
      {"basename__stream", 1001, nullptr},  // an empty token between the underscores
      {"", 1001, nullptr},
      {"_basename", 1001, nullptr},
      {"basename_nonsense", 1001, nullptr},
  };
  for (const auto& c : cases) {
    SUM_StringList tokens;
    sum_blname_split(c.templ, tokens);
    SUM_String title;
    int only = 0;
    PrintCapture cap;
    EXPECT_EQ(c.status, sum_blname_expand(tokens, v, title, only)) << c.templ;
    if (c.title) {
      EXPECT_STREQ(c.title, title) << c.templ;
    }
    if (c.status) {
      EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Invalid token")) << c.templ;
    }
  }
  SUM_StringList tokens;
  sum_blname_split("component_date_time", tokens);
  v.component = nullptr;
  SUM_String first, second;
  int only = 0;
  sum_blname_start_group();
  ASSERT_EQ(0, sum_blname_expand(tokens, v, first, only));
  EXPECT_EQ(0, std::string(first).find("<component>_"));
  // Inside a group every name shares the first one's date and time.
  ASSERT_TRUE(tv_testing::wait_until([&] { return time(nullptr) % 2 == 0; }));
  ASSERT_TRUE(tv_testing::wait_until([&] { return time(nullptr) % 2 == 1; }));
  ASSERT_EQ(0, sum_blname_expand(tokens, v, second, only));
  sum_blname_end_group();
  EXPECT_EQ(first, second);
  ASSERT_EQ(0, sum_blname_expand(tokens, v, second, only));
  EXPECT_NE(first, second);  // outside it, the clock has moved on

  SUM_String longer(std::string(300, 'x').c_str());
  PrintCapture cap;
  sum_blname_truncate(longer);
  EXPECT_EQ(235, longer.GetLength());
  EXPECT_NE(std::string::npos, cap.all(IMSG_WARNING).find("maximum 235"));
}

TEST_P(Baseline, ComputedNamesAreUniqueInTheProjectRepository) {
  SUM_Component comp(pvob, rooted);
  SUM_Stream s(pvob, stream);
  SUM_String title, name;
  ASSERT_EQ(0, SUM_Baseline::compute_baseline_name("rel", s, comp, 0, 0, title, name));
  EXPECT_STREQ("rel", title);
  EXPECT_STREQ("rel", name);
  fx->add_baseline(tline, "rel");
  ASSERT_EQ(0, SUM_Baseline::compute_baseline_name("rel", s, comp, 0, 0, title, name));
  EXPECT_STREQ("rel", title);
  EXPECT_EQ(0, std::string(name).find("rel."));  // the title stays, the name gets a suffix
  ASSERT_EQ(0, SUM_Baseline::compute_baseline_name("fresh", s, comp, 0, 1, title, name));
  EXPECT_EQ(0, std::string(name).find("fresh."));  // more to come: a suffix from the first

  {
    tv_testing::ScopedEnv force("WKF_FORCE_UNIQUE_BLNAME", "TRUE");
    ASSERT_EQ(0, SUM_Baseline::compute_baseline_name("rel", s, comp, 0, 0, title, name));
    EXPECT_STREQ("proj_rel_rooted_s1", title);
    EXPECT_STREQ("proj_rel_rooted_s1", name);
    fx->add_baseline(tline, "proj_rel_rooted_s1");
    PrintCapture cap;
    EXPECT_EQ(1001, SUM_Baseline::compute_baseline_name("rel", s, comp, 0, 0, title, name));
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Can't generate unique object name"));
    ASSERT_EQ(0, SUM_Baseline::compute_baseline_name("rel", s, SUM_Component(), 1, 0, title, name));
    EXPECT_STREQ("proj_rel_s1", title);
  }
  ASSERT_EQ(0, SUM_Baseline::compute_import_baseline_name("LB", comp, name));
  EXPECT_STREQ("LB_rooted_IMPORT", name);
  fx->component_baseline(rooted, "LB_rooted_IMPORT");
  ASSERT_EQ(0, SUM_Baseline::compute_import_baseline_name("LB", comp, name));
  EXPECT_EQ(0, std::string(name).find("LB_rooted_IMPORT."));
  // A name that cannot be made: 1001 and no name, never an empty one used.
  PrintCapture cap;
  std::string huge(260, 'n');
  EXPECT_EQ(1001, SUM_Baseline::compute_baseline_name(huge.c_str(), SUM_Stream(), comp, 0, 0, title,
                                                      name));
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_EQ(1072, SUM_Baseline::compute_baseline_name("x", s, SUM_Component(), 0, 0, title, name));
}

TEST_P(Baseline, PromotionAndItsPermission) {
  unsigned b = fx->add_baseline(tline, "promoted");
  EXPECT_EQ(0, bl(b).set_plevel(level("TESTED"), "up", 1));
  EXPECT_EQ("TESTED", plevel_of(b));
  PrintCapture cap;
  EXPECT_EQ(1001, bl(b).set_plevel(level("NO_SUCH_LEVEL"), "", 1));
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("invalid promotion levels"));
  EXPECT_EQ("TESTED", plevel_of(b));
  EXPECT_EQ(0, bl(b).set_plevel(level("TESTED"), "again", 1));  // the same level is written again

  // Under the unrestricted stream policy, mastership decides.
  {
    SUM_Project project;
    ASSERT_EQ(0, SUM_Stream(pvob, stream).project(project));
    set_project_policy(project, SUM_POLICY_CHSTREAM_UNRESTRICTED, "ENABLED");
  }
  EXPECT_EQ(0, bl(b).set_plevel(level("RELEASED"), "", 1));
  unsigned elsewhere = fx->make_replica("far_away");
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_obj_set_master_int(fx->vob(), b, elsewhere, 0, 0, 0, &ev, 0));
  cap.lines.clear();
  EXPECT_EQ(1001, bl(b).set_plevel(level("BUILT"), "", 1));
  std::string warn = cap.all(IMSG_WARNING);
  EXPECT_NE(std::string::npos, warn.find("is mastered at project VOB replica \"far_away\""))
      << warn;
  EXPECT_EQ("RELEASED", plevel_of(b));
  // Creation writes its level without the check.
  EXPECT_EQ(0, bl(b).set_plevel(level("BUILT"), "", 0));
  EXPECT_EQ("BUILT", plevel_of(b));
  // A baseline on a main timeline asks the library with kind 1.
  EXPECT_EQ(0, bl(initial).check_permission());
  int before = internal_errors();
  EXPECT_EQ(1072, SUM_Baseline().set_plevel(level("BUILT"), "", 1));
  EXPECT_EQ(before + 1, internal_errors());
}

TEST_P(Baseline, Renames) {
  unsigned b = fx->add_baseline(tline, "old_name");
  fx->add_baseline(tline, "taken");
  PrintCapture cap;
  for (const char* bad : {"..", "123", "", "taken"})
    EXPECT_EQ(1001, bl(b).set_name(bad, "")) << bad;
  SUM_String name;
  ASSERT_EQ(0, bl(b).title(name));
  EXPECT_STREQ("old_name", name);
  EXPECT_EQ(0, sum_baseline_set_name(b, fx->vob(), "new_name", "renamed"));
  ASSERT_EQ(0, bl(b).title(name));
  EXPECT_STREQ("new_name", name);
  int before = internal_errors();
  EXPECT_EQ(1072, sum_baseline_set_name(0, fx->vob(), "x", ""));
  EXPECT_EQ(1072, sum_baseline_set_name(b, nullptr, "x", ""));
  EXPECT_EQ(before + 2, internal_errors());
}

// A process killed while it changes a baseline over and over leaves one of
// the values it wrote, whole, and a database the checker passes.
TEST_P(Baseline, AKilledChangeLeavesAWholeValue) {
  unsigned b = fx->add_baseline(tline, "steady");
  std::string storage = (home / "pvob").string();
  fx.reset();
  vob_ob_close_all();
  int pipefd[2];
  ASSERT_EQ(0, pipe(pipefd));
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    vob_vob_h_t_struct* h = nullptr;
    if (vob_resolve_vob("/pv", 0, &h)) _exit(3);
    SUM_Vob v(h);
    SUM_Baseline target(v, b);
    const char* names[] = {"BUILT", "TESTED"};
    for (unsigned i = 0;; i++) {
      SUM_PLevel l;
      if (SUM_PLevel::construct_from_string(names[i % 2], v, 0, l)) _exit(4);
      if (target.set_plevel(l, "", 1)) _exit(5);
      char name[32];
      snprintf(name, sizeof name, "steady%u", i % 2);
      if (target.set_name(name, "")) _exit(6);
      if (i == 20) (void)!write(pipefd[1], "x", 1);  // well under way
    }
  }
  close(pipefd[1]);
  char c = 0;
  ASSERT_EQ(1, read(pipefd[0], &c, 1));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pipefd[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto r = tv_testing::run(
      {tv_testing::bin_dir() + "/tvdb", "check", storage + "/db/vob_db.dbd", storage + "/db"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  vob_vob_h_t_struct* h = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/pv", 0, &h));
  pvob = SUM_Vob(h);
  std::string level = plevel_of(b);
  EXPECT_TRUE(level == "BUILT" || level == "TESTED") << level;
  SUM_String name;
  ASSERT_EQ(0, SUM_Baseline(pvob, b).title(name));
  EXPECT_TRUE(std::string(name) == "steady0" || std::string(name) == "steady1") << name;
}

// The plain reader against the parser: every text it takes gives the
// records parsing gives; every other shape is left to the parser.
TEST(BaselineDependencyText, PlainReaderAgreesWithTheParserOrLeavesTheText) {
  auto parsed = [](const std::string& text, std::vector<std::string>* recs) {
    XML_Element doc;
    if (XML_Element::parse(text.c_str(), doc) != 0) return false;
    SUM_BaselineDependencyList out;
    for (unsigned i = 0; i < doc.sub_elements().length(); i++)
      if (doc.sub_elements()[i].name == "deps_v1")
        if (SUM_BaselineDependency::xml_to_deps(SUM_Baseline(), doc.sub_elements()[i], out))
          return false;
    for (unsigned i = 0; i < out.length(); i++) {
      SUM_String d, c;
      out[i].dependency_selector(d);
      out[i].component_selector(c);
      recs->push_back(std::string(d) + "|" + static_cast<const char*>(c));
    }
    return true;
  };
  XML_Element doc("bl_info"), deps("deps_v1");
  for (const char* sel : {"baseline:oid:1@vobuuid:2", "oid:3@vobuuid:4"}) {
    XML_Element dep("dep");
    dep.sub_elements().append(XML_Element("dep_sel", sel));
    dep.sub_elements().append(XML_Element("comp_sel", "oid:5@vobuuid:6"));
    deps.sub_elements().append(dep);
  }
  doc.sub_elements().append(deps);
  SUM_String compact, indented;
  ASSERT_EQ(0, doc.string(compact, 0));
  ASSERT_EQ(0, doc.string(indented, 1));
  const std::string one = "<dep><dep_sel>a</dep_sel><comp_sel>c</comp_sel></dep>";
  auto wrap = [](const std::string& deps_text) {
    return "<bl_info><deps_v1>" + deps_text + "</deps_v1></bl_info>";
  };
  const std::vector<std::string> taken = {
      static_cast<const char*>(compact),
      static_cast<const char*>(indented),
      " \r\n" + wrap(one + one) + "\n\t",
      wrap("<dep><dep_sel>  a b\t</dep_sel><comp_sel>\nx>y </comp_sel></dep>"),
      wrap("<dep><dep_sel></dep_sel><comp_sel>c</comp_sel></dep>"),  // a null record
      wrap("<dep> <dep_sel>  </dep_sel> <comp_sel>c</comp_sel> </dep>"),
  };
  for (const std::string& text : taken) {
    std::vector<std::string> want, got;
    ASSERT_TRUE(parsed(text, &want)) << text;
    SUM_BaselineDependencyList out;
    ASSERT_EQ(1, SUM_BaselineDependency::read_plain_deps(SUM_Baseline(), text.c_str(), out))
        << text;
    for (unsigned i = 0; i < out.length(); i++) {
      SUM_String d, c;
      out[i].dependency_selector(d);
      out[i].component_selector(c);
      EXPECT_EQ(d.IsEmpty() ? 1 : 0, out[i].is_null());
      got.push_back(std::string(d) + "|" + static_cast<const char*>(c));
    }
    EXPECT_EQ(want, got) << text;
  }
  const std::vector<std::string> left = {
      "",
      "<info><deps_v1>" + one + "</deps_v1></info>",
      "<bl_info><x>y</x><deps_v1>" + one + "</deps_v1></bl_info>",
      "<bl_info><deps_v1>" + one + "</deps_v1><x>y</x></bl_info>",
      wrap(""),
      wrap("<dep><comp_sel>c</comp_sel><dep_sel>a</dep_sel></dep>"),
      wrap("<dep><dep_sel>a</dep_sel></dep>"),
      wrap("<dep><dep_sel>a</dep_sel><comp_sel> </comp_sel></dep>"),
      wrap("<dep><dep_sel>a<b>c</b></dep_sel><comp_sel>c</comp_sel></dep>"),
      wrap("<dep x='1'><dep_sel>a</dep_sel><comp_sel>c</comp_sel></dep>"),
      wrap(one) + "z",
      wrap(one + "<dep>"),
      "<bl_info><deps_v1>" + one,
  };
  for (const std::string& text : left) {
    SUM_BaselineDependencyList out(3);
    EXPECT_EQ(0, SUM_BaselineDependency::read_plain_deps(SUM_Baseline(), text.c_str(), out))
        << text;
    EXPECT_EQ(3u, out.length()) << text;
  }
}

TEST(BaselineCatalog, IndexesAndNumbers) {
  const imsg_catalog_t* c = _sum_baseline_sum_msg_table_adr();
  EXPECT_STREQ("sum_lib", c->library);
  EXPECT_STREQ("sum/baseline", c->catalog);
  EXPECT_EQ(4, c->facility);
  ASSERT_EQ(91, c->count);
  const struct {
    int index, number;
    const char* text;
  } rows[] = {
      {0, 1, "Component must be atomic\n"},
      {13, 15, "Cannot remove associated version map \"%s\".\n"},
      {72, 93, "Baseline name too long (maximum 235), it has been truncated.\n"},
      {73, 95, "<component unavailable>"},
      {90, 119,
       "Baseline \"%s\" is mastered at project VOB replica \"%s\", which does not match current "
       "operation's project VOB replica \"%s\".\n"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.number, c->numbers[r.index]) << r.index;
    EXPECT_STREQ(r.text, c->texts[r.index]) << r.index;
  }
  for (int i = 1; i < c->count; i++) EXPECT_LT(c->numbers[i - 1], c->numbers[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Schemes, Baseline, ::testing::Values(7, 6),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return i.param >= 7 ? std::string("FirstClass") : std::string("Older");
                         });

}  // namespace
