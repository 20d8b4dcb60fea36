// The contributor list: command-line building and normalising, the limits
// of validation, a second base, identical contributors.

#include "xmlc/contributors.h"
#include "xmlc/engine_options.h"
#include "xmlc/message.h"
#include "xmlc/settings.h"
#include "xmlc/strings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class ContributorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessage::state() = CMessageState{};
    CMessage::state().sink = &sink_;
  }
  void TearDown() override { CMessage::state() = CMessageState{}; }
  struct Sink : CMessageSink {
    std::string debug;
    int show_box(const std::string&, const std::string&, unsigned) override { return 0; }
    void debug_output(const std::string& t) override { debug += t; }
  } sink_;
};

// Arguments as the command line hands them over.
CContributorArray build(const std::vector<std::string>& args) {
  CContributorArray list;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-base")
      list.set_base(args[++i]);
    else if (args[i] == "-to")
      list.set_to(args[++i]);
    else if (args[i] == "-fname")
      list.next_for_name().name = args[++i];
    else
      list.next_for_path().path = args[i];
  }
  return list;
}

std::vector<std::string> summary(const CContributorArray& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.count(); ++i)
    out.push_back(l.at(i).display_name() + ":" + std::to_string(l.at(i).id) +
                  (l.at(i).first ? "f" : ""));
  return out;
}

TEST_F(ContributorsTest, NormalisingPutsBaseFirstAndToLast) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> want;
  } cases[] = {
      {{"-base", "b.xml", "a.xml", "c.xml"}, {"b.xml:1f", "a.xml:2", "c.xml:3"}},
      {{"-to", "t.xml", "x.xml", "y.xml"}, {"x.xml:1f", "y.xml:2", "t.xml:3"}},
      {{"-to", "t.xml", "x.xml", "-base", "b.xml"}, {"b.xml:1f", "x.xml:2", "t.xml:3"}},
      {{"-fname", "First", "a.xml", "b.xml", "-fname", "Second"}, {"First:1f", "Second:2"}},
  };
  for (const auto& c : cases) {
    CContributorArray l = build(c.args);
    l.normalize();
    EXPECT_EQ(summary(l), c.want);
  }
  CContributorArray l = build({"-fname", "First", "a.xml"});
  EXPECT_EQ(l.at(0).path, "a.xml");
}

TEST_F(ContributorsTest, ValidationLimits) {
  CCmdOptions merge;
  merge.operation = 9;
  CContributorArray two = build({"a.xml", "b.xml"});
  EXPECT_EQ(two.validate(merge), 0);
  EXPECT_NE(sink_.debug.find("When only two files are merged"), std::string::npos);
  merge.auto_merge_mode = 2;  // -query
  EXPECT_EQ(two.validate(merge), 1);

  CContributorArray eight;
  for (int i = 0; i < 8; ++i) eight.append_path("f" + std::to_string(i) + ".xml");
  sink_.debug.clear();
  CCmdOptions compare;
  compare.operation = 4;
  EXPECT_EQ(eight.validate(compare), 0);
  EXPECT_EQ(sink_.debug, xmlc_text(61207) + "\n");
  EXPECT_EQ(eight.at(0).id, 0);  // left as it is

  CCmdOptions view;
  view.operation = 3;
  CContributorArray one = build({"only.xml"});
  EXPECT_EQ(one.validate(view), 1);
  EXPECT_EQ(one.find(1), &one.at(0));
  EXPECT_EQ(one.find(2), nullptr);
  EXPECT_EQ(two.validate(view), 0);
  CCmdOptions none;
  none.operation = 1;
  EXPECT_EQ(one.validate(none), 0);
}

TEST_F(ContributorsTest, SecondBaseIsFatal) {
  CContributorArray l;
  l.set_base("b.xml");
  try {
    l.set_base("c.xml");
    FAIL();
  } catch (const CErrorFatal& e) {
    EXPECT_EQ(e.text(), xmlc_format(61216, "b.xml"));
  }
  EXPECT_TRUE(CMessage::state().error);
  l.set_to("t.xml");
  EXPECT_THROW(l.set_to("u.xml"), CErrorFatal);
}

TEST_F(ContributorsTest, IdenticalAndCopies) {
  CContributorArray l;
  EXPECT_EQ(l.identical(0), 1);
  l.append_dropped({"a.xml", "b.xml"});
  EXPECT_EQ(l.identical(1), 1);
  l.at(1).line_ending = 1;
  EXPECT_EQ(l.identical(0), 0);
  EXPECT_EQ(l.identical(1), 1);
  EXPECT_THROW(l.identical(2), CErrorFatal);

  CContributorArray copy(l);
  copy.at(0).path = "changed.xml";
  EXPECT_EQ(l.at(0).path, "a.xml");
  CContributor c;
  c.name = "label";
  EXPECT_EQ(copy.append_copy(c), 2);
  EXPECT_EQ(copy.next_for_name().name, "");
}

TEST_F(ContributorsTest, AutomaticMergeModeSetsTheAcceptFlags) {
  struct Case {
    int mode;
    int accept[4];  // by id 1..3
  } cases[] = {{1, {0, 1, 1, 1}}, {2, {0, 0, 0, 1}}, {3, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    CContributorArray list;
    for (const char* p : {"a", "b", "c"}) list.append_path(p);
    list.normalize();
    CCmdOptions cmd;
    cmd.auto_merge_mode = c.mode;
    cmd.match_by_position = 0;
    const XmlCompareOptions o = xmlc_engine_options(list, cmd, COutputOptions{});
    EXPECT_EQ(o.contributor_count, 3);
    EXPECT_FALSE(o.match_by_position);
    for (int id = 1; id <= 3; ++id) {
      EXPECT_EQ(o.accept[id], c.accept[id]) << "mode " << c.mode << " id " << id;
      EXPECT_EQ(list.find(id)->accept_automatic, c.accept[id]);
    }
  }
}

}  // namespace
