// Item kinds: contexts from child lists and the dependency order.
#include "xmlc/itemkinds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

// What later steps read of the kinds, in order: the list, each kind's child
// kinds and context, and its loaded nodes.
struct KindsState {
  std::string text;
  std::vector<std::vector<XmlTreeNode*>> nodes;
  bool operator==(const KindsState&) const = default;
};

KindsState kinds_state() {
  KindsState s;
  for (XmlItemDesc* k : XmlItemKinds::instance().kinds()) {
    s.text += k->name->str() + (k->has_list ? " list:" : " leaf:");
    for (XmlItemDesc* l : k->list_kinds) s.text += " " + l->name->str();
    s.text += " context:";
    for (XmlItemDesc* c : k->context) s.text += " " + c->name->str();
    s.text += "\n";
    s.nodes.push_back(k->pending_nodes);
  }
  return s;
}

TEST(XmlItemKinds, LoadRegistersAsAWalkOfTheTree) {
  // Kinds met deeper down before a later sibling, a kind nested in itself,
  // every node class, and more kinds than a byte a node can name.
  std::string many = "<r>";
  for (int i = 0; i < 300; ++i)
    many += "<k" + std::to_string(i) + " a" + std::to_string(i % 40) + "='v'><k" +
            std::to_string((i * 7) % 310) + "/>t</k" + std::to_string(i) + ">";
  many += "</r>";
  const std::vector<std::vector<std::string>> sets = {
      {"<r><a><b><a><c/></a></b><d/></a><e/></r>"},
      {"<r><a><b><a><c/></a><x/></b><c/></a></r>"},
      {"<?xml version='1.0'?>\n<!DOCTYPE r>\n<!--c--><?p d?><r x='1'><s><t y='2'><u/></t></s>"
       "<![CDATA[z]]> <v><?q e?><!--n-->w</v><s><w/></s><t/></r>"},
      {"<r><a><b/></a><c/></r>", "<r><c><a><d/></a></c><b><e/></b></r>", many},
  };
  tv_testing::TempDir dir("xmlkw");
  for (const auto& docs : sets) {
    for (bool drop : {false, true}) {
      XmlSession::destroy();
      std::vector<XmlContributorFile> files(docs.size());
      std::vector<std::unique_ptr<CNewXmlContributor>> loaded;
      XmlLoadOptions opt;
      opt.drop_blank_text = drop;
      for (size_t i = 0; i < docs.size(); ++i) {
        files[i].path = (dir / ("d" + std::to_string(i) + ".xml")).string();
        files[i].id = static_cast<int>(i) + 1;
        std::ofstream(files[i].path) << docs[i];
        loaded.push_back(std::make_unique<CNewXmlContributor>(files[i], opt));
        ASSERT_EQ(loaded.back()->parse(), 1) << docs[i];
      }
      const KindsState by_load = kinds_state();
      XmlItemKinds::instance().clear();
      for (auto& b : loaded) {
        xmlc_register_tree(*b->root);
        XmlItemKinds::instance().order_by_context();
      }
      const KindsState by_walk = kinds_state();
      EXPECT_EQ(by_load.text, by_walk.text) << docs[0];
      EXPECT_TRUE(by_load == by_walk) << docs[0];
    }
  }
  XmlSession::destroy();
}

}  // namespace
