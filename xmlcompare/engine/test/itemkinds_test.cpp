// Item kinds: contexts from child lists and the dependency order.
#include "xmlc/itemkinds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/support.h"
#include "xmlc/loader.h"

namespace {

std::string names() {
  std::string s;
  for (XmlItemDesc* k : XmlItemKinds::instance().kinds()) s += k->name->str() + " ";
  return s;
}

TEST(XmlItemKinds, KindsFollowTheirContext) {
  XmlSession::destroy();
  tv_testing::TempDir dir("xmlk");
  const std::string path = (dir / "a.xml").string();
  // "c" is met before its parent "b" is.
  std::ofstream(path) << "<r><c/><b><c/><d/></b></r>";
  XmlContributorFile f;
  f.path = path;
  XmlLoadOptions opt;
  opt.drop_blank_text = true;
  CNewXmlContributor b(f, opt);
  ASSERT_EQ(b.parse(), 1);
  const std::string order = names();
  auto pos = [&](const char* n) { return order.find(std::string(n) + " "); };
  EXPECT_LT(pos("@RootNode"), pos("r"));
  EXPECT_LT(pos("r"), pos("b"));
  EXPECT_LT(pos("b"), pos("c"));
  EXPECT_LT(pos("b"), pos("d"));
  XmlItemDesc* c = XmlItemKinds::instance().find(XmlSession::instance().intern("c"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->context.size(), 2u);  // r and b
  EXPECT_EQ(c->pending_nodes.size(), 2u);
  XmlSession::destroy();
  EXPECT_TRUE(XmlItemKinds::instance().kinds().empty());
}

TEST(XmlItemKinds, CycleIsBrokenAtTheHead) {
  XmlSession::destroy();
  XmlItemKinds& k = XmlItemKinds::instance();
  XmlItemDesc* a = k.get(XmlSession::instance().intern("a"));
  XmlItemDesc* b = k.get(XmlSession::instance().intern("b"));
  a->add_list_kind(b);
  a->register_list();
  b->add_list_kind(a);
  b->register_list();
  k.order_by_context();
  EXPECT_EQ(k.kinds().size(), 2u);
  XmlSession::destroy();
}

TEST(XmlItemKinds, ChildKindsMetLaterJoinTheirContextOnce) {
  XmlSession::destroy();
  XmlItemKinds& k = XmlItemKinds::instance();
  auto kind = [&](const char* n) { return k.get(XmlSession::instance().intern(n)); };
  XmlItemDesc *a = kind("a"), *b = kind("b"), *c = kind("c"), *x = kind("x");
  a->add_list_kind(b);
  a->register_list();
  a->add_list_kind(b);
  a->register_list();
  // A second list of a holds a kind the first did not.
  a->add_list_kind(c);
  a->add_list_kind(b);
  a->register_list();
  x->add_list_kind(b);
  x->register_list();
  EXPECT_EQ(b->context, (std::vector<XmlItemDesc*>{a, x}));
  EXPECT_EQ(c->context, (std::vector<XmlItemDesc*>{a}));
  EXPECT_TRUE(a->context.empty());
  XmlSession::destroy();
}

}  // namespace
