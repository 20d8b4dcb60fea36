// Folders, projects and streams of libsum on a project repository of each
// storage scheme: conversion and selectors, renames with their triggers,
// parents and children at every depth, moves and their refusals, removal
// refusals in order, iterators that skip other kinds, the repository's
// test-and-set of a named variable raced by two processes.
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sum/sum_folder.h"
#include "sum/sum_names.h"
#include "sum/sum_stream.h"
#include "sum/sum_trigger.h"
#include "sum_method_fixture.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

// Counts the firings and refuses the pre-operation part while asked to.
struct Watch {
  int pre = 0, post = 0, refuse = 0;
  std::vector<int> ops;
  static int fire(const SUM_TriggerBase& t, int post, void* data) {
    auto* w = static_cast<Watch*>(data);
    (post ? w->post : w->pre)++;
    if (!post) w->ops.push_back(t.op());
    return post ? 0 : w->refuse;
  }
  Watch() { SUM_TriggerBase::set_watcher(fire, this); }
  ~Watch() { SUM_TriggerBase::set_watcher(nullptr, nullptr); }
};

class SumTree : public MethodTest {
 protected:
  SUM_Folder root() {
    unsigned r = 0;
    EXPECT_EQ(0, pvob.wk_obj(VOB_WKOBJ_ROOT_FOLDER, r));
    return SUM_Folder(pvob, r);
  }
  SUM_Folder folder(const char* name, const SUM_Folder& parent) {
    SUM_Folder f;
    EXPECT_EQ(0, SUM_Folder::create(name, nullptr, parent, nullptr, "", f)) << name;
    return f;
  }
  SUM_Project project() {
    SUM_Project p;
    EXPECT_EQ(0, SUM_Project::construct_from_selector(std::string("project:proj@/pv").c_str(),
                                                      SUM_Vob(), p));
    return p;
  }
  std::string name(const SUM_NamedObject& o) {
    SUM_String n;
    EXPECT_EQ(0, o.name(n));
    return static_cast<const char*>(n);
  }
  template <class Iter>
  std::vector<std::string> names(Iter* it) {
    std::vector<std::string> out;
    for (it->first(); !it->is_done(); it->next()) out.push_back(name(it->current_item()));
    EXPECT_EQ(0, it->status());
    delete it;
    return out;
  }
  std::vector<std::string> names(const SUM_StreamList& l) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < l.length(); i++) out.push_back(name(l[i]));
    return out;
  }
};

TEST_P(SumTree, FoldersFromTheRootDown) {
  SUM_Folder r = root();
  int is_root = 0;
  ASSERT_EQ(0, r.is_root(is_root));
  EXPECT_EQ(1, is_root);
  EXPECT_EQ("RootFolder", name(r));
  SUM_Folder none;
  EXPECT_EQ(1002, r.parent_folder(none));
  SUM_Folder f1 = folder("f1", r), f2 = folder("f2", f1);
  SUM_Folder up;
  ASSERT_EQ(0, f2.parent_folder(up));
  EXPECT_TRUE(up == f1);
  // The root holds the project and f1: each iterator yields its own kind.
  EXPECT_EQ(std::vector<std::string>{"f1"}, names(r.subfolders()));
  EXPECT_EQ(std::vector<std::string>{"proj"}, names(r.projects()));
  EXPECT_TRUE(names(r.project_templates()).empty());
  EXPECT_EQ(std::vector<std::string>{"proj"}, names(SUM_Project::list_projects(pvob)));

  // Conversions and selectors name only folders.
  SUM_Folder by_sel;
  EXPECT_EQ(0, SUM_Folder::construct_from_selector("folder:f2@/pv", SUM_Vob(), by_sel));
  EXPECT_TRUE(by_sel == f2);
  EXPECT_EQ(1001, SUM_Folder::construct_from_selector("project:proj@/pv", SUM_Vob(), by_sel));
  EXPECT_TRUE(SUM_Folder::convert(project()).is_null());
  EXPECT_TRUE(SUM_Folder::convert(SUM_VobObject()).is_null());
  EXPECT_FALSE(SUM_Project::convert(project()).is_null());

  // A generated name when none is given.
  SUM_Folder gen;
  ASSERT_EQ(0, f1.create_subfolder(nullptr, nullptr, nullptr, "", gen));
  EXPECT_EQ("folder_1", name(gen));
}

TEST_P(SumTree, RenamesCheckTheNameAndFireTheTrigger) {
  SUM_Folder f = folder("ren", root());
  folder("other", root());
  fx->make_stream("s_int");
  SUM_Stream s(pvob, fx->make_stream("s_dev"));
  SUM_Project p = project();
  static const std::string too_long(256, 'x');
  struct Case {
    SUM_NamedObject* obj;
    const char* name;
    int status;
    const char* message;  // "" when none
  };
  const Case cases[] = {
      {&f, "..", 1001, "The name is not permitted.\n"},
      {&f, "other", 1001, "The name is already in use.\n"},
      {&f, "", 1001, "The name is empty.\n"},
      {&f, "a b", 1001, "The name has illegal characters.\n"},
      {&f, "a\"b", 1001, "The name has illegal characters.\n"},
      {&s, "12345", 1001, "Tolvane does not support names that are integers: \"12345\".\n"},
      {&s, "...", 1001, "The name is not permitted.\n"},
      {&p, "...", 1001, "The name is not permitted.\n"},
      {&s, too_long.c_str(), 1001, "The name is too long.\n"},
  };
  for (const auto& c : cases) {
    Watch w;
    PrintCapture cap;
    EXPECT_EQ(c.status, c.obj->set_name(c.name, "")) << c.name;
    EXPECT_EQ(c.message, cap.all(IMSG_ERROR)) << c.name;
    EXPECT_EQ(0, w.pre) << "no trigger for a refused name: " << c.name;
  }
  {
    // A refusing pre-operation trigger changes nothing.
    Watch w;
    w.refuse = 1001;
    EXPECT_EQ(1001, f.set_name("ren2", ""));
    EXPECT_EQ(1001, s.set_name("s_dev2", ""));
    EXPECT_EQ("ren", name(f));
    EXPECT_EQ("s_dev", name(s));
    EXPECT_EQ(2, w.pre);
    EXPECT_EQ(0, w.post);
  }
  Watch w;
  EXPECT_EQ(0, sum_folder_set_name(f.dbid(), pvob.handle(), "ren2", "c"));
  EXPECT_EQ(0, sum_stream_set_name(s.dbid(), pvob.handle(), "s_dev2", "c"));
  EXPECT_EQ(0, sum_project_set_name(p.dbid(), pvob.handle(), "proj2", "c"));
  EXPECT_EQ("ren2", name(f));
  EXPECT_EQ("s_dev2", name(s));
  EXPECT_EQ("proj2", name(p));
  EXPECT_EQ((std::vector<int>{108, 97, 103}), w.ops);
  EXPECT_EQ(3, w.post);
  // A project renamed to its own name: nothing asked, nothing fired.
  EXPECT_EQ(0, p.set_name("proj2", ""));
  EXPECT_EQ(3, w.pre);
  // The title is the name in the first-class scheme, a text of its own in
  // the older one; either way set_title fires the change trigger.
  SUM_String t;
  EXPECT_EQ(0, f.set_title("Ren_Title", "", 0));
  if (first_class()) {
    // There the title is a name, with the name rules.
    PrintCapture cap;
    EXPECT_EQ(1001, f.set_title("Ren Title", "", 0));
  }
  ASSERT_EQ(0, f.title(t));
  EXPECT_STREQ("Ren_Title", t);
  if (first_class()) {
    EXPECT_EQ("Ren_Title", name(f));
  } else {
    EXPECT_EQ("ren2", name(f));
  }
  ASSERT_EQ(0, f.set_title("ren3", "", 0));
  ASSERT_EQ(0, f.title(t));
  EXPECT_STREQ("ren3", t);
  // A stream's title the same way.
  SUM_String st_title;
  ASSERT_EQ(0, s.title(st_title));
  EXPECT_STREQ("s_dev2", st_title);
}

TEST_P(SumTree, MovesStayInsideTheTree) {
  SUM_Folder r = root(), a = folder("a", r), a1 = folder("a1", a), b = folder("b", r);
  SUM_Stream s(pvob, fx->make_stream("mv_dev"));
  // Under itself, under a descendant, under a stream: refused, no change.
  struct Bad {
    SUM_Folder to;
  };
  for (const SUM_Folder& to : {a, a1, SUM_Folder(pvob, s.dbid())}) {
    PrintCapture cap;
    EXPECT_NE(0, a.change_parent(to, nullptr, ""));
    SUM_Folder up;
    ASSERT_EQ(0, a.parent_folder(up));
    EXPECT_TRUE(up == r);
  }
  // The root folder never moves.
  {
    PrintCapture cap;
    EXPECT_NE(0, r.change_parent(b, nullptr, ""));
  }
  // A refusing trigger keeps the folder where it was.
  {
    Watch w;
    w.refuse = 1001;
    EXPECT_EQ(1001, a.change_parent(b, nullptr, ""));
    SUM_Folder up;
    ASSERT_EQ(0, a.parent_folder(up));
    EXPECT_TRUE(up == r);
  }
  ASSERT_EQ(0, a.change_parent(b, nullptr, ""));
  SUM_Folder up;
  ASSERT_EQ(0, a.parent_folder(up));
  EXPECT_TRUE(up == b);
  // The project moves into a folder and back; the breadth-first listing
  // follows it.
  SUM_Project p = project();
  ASSERT_EQ(0, p.change_parent(a1, nullptr, ""));
  SUM_Folder pf;
  ASSERT_EQ(0, p.folder(pf));
  EXPECT_TRUE(pf == a1);
  EXPECT_EQ(std::vector<std::string>{"proj"}, names(SUM_Project::list_projects(pvob)));
  EXPECT_TRUE(names(r.projects()).empty());
  ASSERT_EQ(0, p.change_parent(r, nullptr, ""));
}

TEST_P(SumTree, RemovalRefusalsInOrder) {
  SUM_Folder r = root(), full = folder("full", r), empty = folder("empty", r);
  folder("child", full);
  struct Case {
    SUM_Folder f;
    int ok;
    const char* message;
  };
  const Case cases[] = {
      {r, 0, "Cannot remove root folder.\n"},  // not also the children's message
      {full, 0, "Cannot remove folder that has sub projects or folders.\n"},
      {empty, 1, ""},
  };
  for (const auto& c : cases) {
    PrintCapture cap;
    int ok = -1;
    EXPECT_EQ(0, c.f.ok_to_destroy(ok));
    EXPECT_EQ(c.ok, ok);
    EXPECT_EQ(c.message, cap.all(IMSG_ERROR));
  }
  {
    PrintCapture cap;
    SUM_Folder f = full;
    EXPECT_EQ(1001, f.destroy(nullptr, "", SUM_NamedObject::OV_DEFAULT));
    EXPECT_FALSE(f.is_null());
  }
  {
    Watch w;
    w.refuse = 1001;
    SUM_Folder f = empty;
    EXPECT_EQ(1001, f.destroy(nullptr, "", SUM_NamedObject::OV_DEFAULT));
    EXPECT_FALSE(f.is_null());
  }
  SUM_Folder f = empty;
  ASSERT_EQ(0, f.destroy(nullptr, "", SUM_NamedObject::OV_DEFAULT));
  EXPECT_TRUE(f.is_null());
  SUM_Folder gone;
  EXPECT_NE(0, SUM_Folder::construct_from_selector("folder:empty@/pv", SUM_Vob(), 1, gone));
  // A project with streams is not removed (message 5).
  fx->make_stream("rm_int");
  PrintCapture cap;
  SUM_Project p = project();
  int ok = -1;
  EXPECT_EQ(0, p.ok_to_destroy(ok));
  EXPECT_EQ(0, ok);
  EXPECT_EQ("Cannot remove project that has streams.\n", cap.all(IMSG_ERROR));
}

// The node operations every method object of the older tree shares,
// reached through the base class: children, titles, activation, moves and
// removals that ask the object's own kind whether they may go.
TEST_P(SumTree, NodeOperationsOfTheOlderTree) {
  SUM_Folder r = root(), a = folder("na", r), a1 = folder("na1", a), b = folder("nb", r);
  SUM_Stream s(pvob, fx->make_stream("n_int"));
  SUM_Project p = project();
  // The named variable changes only from the value the caller read.
  EXPECT_EQ(0, p.test_and_set_pvar("NODE_VAR", nullptr, "v1", 0));
  EXPECT_EQ(VOB_ST_PVAR_CHANGED, p.test_and_set_pvar("NODE_VAR", nullptr, "v2", 0));
  EXPECT_EQ(0, p.test_and_set_pvar("NODE_VAR", "v1", "v2", 0));
  SUM_String v;
  ASSERT_EQ(0, p.pvar("NODE_VAR", v));
  EXPECT_EQ("v2", std::string(v));
  const SUM_ActivityBase& base_a1 = a1;
  const SUM_ActivityBase& base_s = s;
  if (first_class()) {
    // Node operations belong to the older tree alone.
    PrintCapture cap;
    int out = 0;
    SUM_String t;
    EXPECT_EQ(1072, base_a1.has_children(out));
    EXPECT_EQ(1072, base_a1.make_active(out, nullptr, "", 0));
    EXPECT_EQ(1072, base_a1.title(t));
    EXPECT_EQ(1072, base_a1.reparent(b, nullptr, "", 108));
    SUM_ActivityBaseIter* it = base_a1.children();
    it->first();
    EXPECT_EQ(1072, it->status());
    delete it;
    return;
  }
  // Every child node, of whatever kind, comes from the base iterator.
  std::set<std::string> kids;
  SUM_ActivityBaseIter* it = r.SUM_ActivityBase::children();
  for (it->first(); !it->is_done(); it->next()) kids.insert(name(it->current_item()));
  EXPECT_EQ(0, it->status());
  delete it;
  EXPECT_EQ((std::set<std::string>{"na", "nb", "proj"}), kids);
  int has = -1;
  ASSERT_EQ(0, a.SUM_ActivityBase::has_children(has));
  EXPECT_EQ(1, has);
  ASSERT_EQ(0, a1.SUM_ActivityBase::has_children(has));
  EXPECT_EQ(0, has);

  ASSERT_EQ(0, base_a1.set_title("Node title", "", 108));
  SUM_String t;
  ASSERT_EQ(0, base_a1.title(t));
  EXPECT_EQ("Node title", std::string(t));
  ASSERT_EQ(0, a1.title(t));
  EXPECT_EQ("Node title", std::string(t));

  // A made folder node is active; what is no method node cannot be made so.
  int active = 0;
  EXPECT_EQ(0, base_a1.make_active(active, nullptr, "", 108));
  EXPECT_EQ(1, active);
  {
    PrintCapture cap;
    SUM_ActivityBase act(pvob, fx->make_activity(s.dbid(), "n_act"));
    EXPECT_EQ(1001, act.make_active(active, nullptr, "", 108));
    EXPECT_EQ(0, active);
    EXPECT_EQ("Cannot activate activity \"n_act\"\n", cap.all(IMSG_ERROR));
  }

  // Moves ask the object's kind: a folder goes, a stream never does.
  ASSERT_EQ(0, base_a1.reparent(b, nullptr, "", 108));
  SUM_Folder up;
  ASSERT_EQ(0, a1.parent_folder(up));
  EXPECT_TRUE(up == b);
  EXPECT_EQ(1001, base_s.reparent(b, nullptr, "", 108));

  // Removal asks the kind's own refusals, root first, then children.
  struct Case {
    SUM_ActivityBase* obj;
    int status;
    const char* message;
  };
  SUM_Folder rr = r, bb = b, aa = a;
  const Case cases[] = {
      {&rr, 1001, "Cannot remove root folder.\n"},
      {&bb, 1001, "Cannot remove folder that has sub projects or folders.\n"},
      {&aa, 0, ""},
  };
  for (const auto& c : cases) {
    PrintCapture cap;
    EXPECT_EQ(c.status, c.obj->destroy_util(0, nullptr, "", 109)) << c.message;
    EXPECT_EQ(c.message, cap.all(IMSG_ERROR));
  }
  SUM_Folder gone;
  EXPECT_NE(0, SUM_Folder::construct_from_selector("folder:na@/pv", SUM_Vob(), 1, gone));
  // The repository's own node removal keeps a folder that has children,
  // and never takes a stream as a plain node.
  {
    PrintCapture cap;
    EXPECT_NE(0, vob_act_delete(pvob.handle(), b.dbid(), 0, 0, 0, nullptr, nullptr));
  }
  ASSERT_EQ(0, a1.parent_folder(up));
  EXPECT_TRUE(up == b);
  {
    PrintCapture cap;
    EXPECT_NE(0, vob_act_delete(pvob.handle(), s.dbid(), 0, 0, 0, nullptr, nullptr));
  }
  SUM_Stream still;
  EXPECT_EQ(0, SUM_Stream::construct_from_selector("stream:n_int@/pv", SUM_Vob(), still));
}

// Copies carry the stream's foundation-closure slot; a copy set anew
// leaves the original's.
TEST(SumStreamSlot, FoundationClosureTravelsWithCopies) {
  SUM_Stream s;
  SUM_BaselineList got;
  EXPECT_FALSE(s.is_fdn_closure_computed());
  ASSERT_EQ(0, s.get_fdn_closure_bls(got));
  EXPECT_EQ(0u, got.length());
  SUM_BaselineList two;
  two.append(SUM_Baseline(SUM_Vob(), 5));
  two.append(SUM_Baseline(SUM_Vob(), 6));
  EXPECT_EQ(0, s.set_fdn_closure_bls(two));
  EXPECT_EQ(0, s.set_fdn_closure_computed(7));
  SUM_Stream copy = s;
  SUM_StreamList list;
  list.append(s);
  for (const SUM_Stream* c : {&copy, &list[0]}) {
    EXPECT_TRUE(c->is_fdn_closure_computed());
    ASSERT_EQ(0, c->get_fdn_closure_bls(got));
    ASSERT_EQ(2u, got.length());
    EXPECT_EQ(6u, got[1].dbid());
  }
  copy.set_fdn_closure_bls(SUM_BaselineList());
  copy.set_fdn_closure_computed(0);
  EXPECT_FALSE(copy.is_fdn_closure_computed());
  ASSERT_EQ(0, s.get_fdn_closure_bls(got));
  EXPECT_EQ(2u, got.length());
}

TEST_P(SumTree, StreamsOfAProjectAtEveryDepth) {
  SUM_Project p = project();
  SUM_Stream integration;
  EXPECT_EQ(1002, p.default_integration_stream(integration));
  int has = 0;
  {
    PrintCapture cap;
    EXPECT_EQ(1002, p.has_devstreams(has));
    EXPECT_EQ("Unable to determine the integration stream for project \"proj\".\n",
              cap.all(IMSG_ERROR));
  }
  const unsigned first = fx->make_stream("int");
  ASSERT_EQ(0, p.default_integration_stream(integration));
  EXPECT_EQ(first, integration.dbid());
  // The project names it by identity: a rename keeps it the integration
  // stream.
  ASSERT_EQ(0, integration.set_name("int_renamed", ""));
  SUM_Stream again;
  ASSERT_EQ(0, p.default_integration_stream(again));
  EXPECT_TRUE(again == integration);
  SUM_Stream d1(pvob, fx->make_stream("d1")), d2(pvob, fx->make_stream("d2"));
  int is_int = -1;
  ASSERT_EQ(0, integration.is_integration_stream(is_int));
  EXPECT_EQ(1, is_int);
  ASSERT_EQ(0, d1.is_integration_stream(is_int));
  EXPECT_EQ(0, is_int);
  SUM_Project of;
  ASSERT_EQ(0, d1.project(of));
  EXPECT_TRUE(of == p);
  SUM_Stream parent;
  ASSERT_EQ(0, d1.parent_stream(parent));
  EXPECT_TRUE(parent == integration);
  EXPECT_EQ(1001, integration.parent_stream(parent));

  // streams(list, 0) clears the list; (list, 1) appends.
  SUM_StreamList l;
  l.append(d2);
  ASSERT_EQ(0, integration.streams(l, 0));
  EXPECT_EQ((std::vector<std::string>{"d1", "d2"}), names(l));
  l.clear();
  l.append(d2);
  ASSERT_EQ(0, integration.streams(l, 1));
  EXPECT_EQ((std::vector<std::string>{"d2", "d1", "d2"}), names(l));
  ASSERT_EQ(0, d1.streams(l, 0));
  EXPECT_TRUE(l.is_empty());

  // The project's streams: all (integration first), devstreams without it.
  std::vector<std::string> all = names(p.streams());
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(name(integration), all[0]);
  ASSERT_EQ(0, p.devstreams(l, 1));
  for (const auto& n : names(l)) EXPECT_NE(name(integration), n);
  EXPECT_EQ(all.size() - 1, l.length());
  ASSERT_EQ(0, p.has_devstreams(has));
  EXPECT_EQ(1, has);

  // Selectors and conversions name only streams.
  SUM_Stream s;
  EXPECT_EQ(0, SUM_Stream::construct_from_selector("stream:d1@/pv", SUM_Vob(), s));
  EXPECT_TRUE(s == d1);
  EXPECT_EQ(1001, SUM_Stream::construct_from_selector("project:proj@/pv", SUM_Vob(), s));
  EXPECT_TRUE(SUM_Stream::convert(p).is_null());
  EXPECT_TRUE(SUM_Stream::convert(root()).is_null());

  // The integration stream as the project records it: set, refused
  // without replace, cleared.
  PrintCapture cap;
  EXPECT_EQ(1001, p.set_default_integration_stream(d1, 0));
  EXPECT_EQ("Project already has a default integration stream\n", cap.all(IMSG_ERROR));
  ASSERT_EQ(0, p.set_default_integration_stream(d1, 1));
  ASSERT_EQ(0, p.default_integration_stream(s));
  EXPECT_TRUE(s == d1);
  ASSERT_EQ(0, p.set_default_integration_stream(SUM_Stream(), 1));
  EXPECT_EQ(1002, p.default_integration_stream(s));
  ASSERT_EQ(0, d1.is_integration_stream(is_int));
  EXPECT_EQ(0, is_int);
}

// A stream's child streams and activities as identities alone: the order
// and the members of streams() and activities(), across the reads of 32,
// the vector cleared first, and nothing for a stream without any.
TEST_P(SumTree, StreamIdentitiesAsTheirListsGiveThem) {
  SUM_Stream integration(pvob, fx->make_stream("int"));
  SUM_Stream child;
  for (int i = 0; i < 70; i++) {
    const std::string n = "k" + std::to_string(i);
    const uint32_t id = fx->make_stream(n.c_str());
    if (i == 0) child = SUM_Stream(pvob, id);
    if (i < 40) fx->make_activity(integration.dbid(), ("a" + n).c_str());
  }
  ASSERT_TRUE(fx->ok()) << fx->error();
  SUM_StreamList streams;
  SUM_ActivityList acts;
  ASSERT_EQ(0, integration.streams(streams, 0));
  ASSERT_EQ(0, integration.activities(acts));
  ASSERT_EQ(70u, streams.length());
  ASSERT_EQ(40u, acts.length());
  std::vector<uint32_t> want_streams, want_acts, ids{7, 8};
  for (unsigned i = 0; i < streams.length(); i++) want_streams.push_back(streams[i].dbid());
  for (unsigned i = 0; i < acts.length(); i++) want_acts.push_back(acts[i].dbid());
  ASSERT_EQ(0, integration.child_stream_ids(ids));
  EXPECT_EQ(want_streams, ids);
  ids.assign({7, 8});
  ASSERT_EQ(0, integration.activity_ids(ids));
  EXPECT_EQ(want_acts, ids);
  ASSERT_EQ(0, child.child_stream_ids(ids));
  EXPECT_TRUE(ids.empty());
  ids.assign({7});
  ASSERT_EQ(0, child.activity_ids(ids));
  EXPECT_TRUE(ids.empty());
}

TEST_P(SumTree, MasteredHereAndDeliverTargets) {
  fx->make_stream("md_int");
  SUM_Stream d(pvob, fx->make_stream("md"));
  int local = 0;
  PrintCapture cap;
  ASSERT_EQ(0, d.check_local_mastership(0, local));
  EXPECT_EQ(1, local);
  int all_local = 0;
  ASSERT_EQ(0, d.child_streams_local_mastership(all_local));
  EXPECT_EQ(1, all_local);
  // A development stream delivers to its parent; the integration stream
  // to none until one is set.
  SUM_Stream target;
  ASSERT_EQ(0, d.deliver_stream(target));
  SUM_Stream integration;
  ASSERT_EQ(0, project().default_integration_stream(integration));
  EXPECT_TRUE(target == integration);
  SUM_Stream none;
  ASSERT_EQ(0, integration.deliver_stream(none));
  EXPECT_TRUE(none.is_null());
  EXPECT_EQ(1001, integration.set_deliver_stream(integration, "", 0));
  EXPECT_TRUE(tv_testing::contains(
      cap.all(IMSG_ERROR), "Unable to set default deliver target of a stream to itself.\n"));
  // A project repository that is not replicated changes nothing.
  EXPECT_EQ(0, d.chmaster_all(SUM_Replica(), 0, ""));
  EXPECT_EQ("VOB is not replicated.\n", cap.all(IMSG_WARNING));
}

// In a replicated project repository the stream, its activities and
// timelines move to the other replica; the stream is then mastered
// elsewhere (warning 41 unless quiet).
TEST_P(SumTree, ChmasterAllMovesWhatTheStreamOwns) {
  fx->make_stream("cm_int");
  const unsigned dev = fx->make_stream("cm_dev");
  const uint32_t act = fx->make_activity(dev, "cm_act");
  uint32_t initial = 0;
  const uint32_t comp = fx->make_component("cm_c", &initial);
  const uint32_t tl = fx->make_timeline(dev, comp, nullptr, initial);
  const uint32_t other = fx->make_replica("other");
  ASSERT_TRUE(fx->ok()) << fx->error();
  unsigned original = 0;
  ASSERT_EQ(0, pvob.wk_obj(VOB_WKOBJ_THIS_REPLICA, original));
  ASSERT_EQ(0, tv_testing::mark_replicated(pvob.handle()));
  SUM_Stream s(pvob, dev);
  SUM_BranchType own;
  ASSERT_EQ(0, s.branch_type(own));
  vob_event_info_t ev{};
  vob_event_info_get_curr(pvob.handle(), nullptr, &ev);
  uint32_t extra = 0, hlink = 0;
  ASSERT_EQ(0, vob_brtype_create(pvob.handle(), "cm_br", 0, &ev, &extra));
  ASSERT_EQ(0, vob_wkf_stream_bind_brtype(pvob.handle(), dev, pvob.handle(), extra, &ev, &hlink));
  PrintCapture cap;
  {
    // With two branch types neither the read-only state nor the branch
    // type can be read: the associated objects are incomplete, and the move
    // needs -override, which goes on and reports it.
    PrintCapture quiet;
    EXPECT_EQ(1001, s.chmaster_all(SUM_Replica(pvob, other), 0, ""));
    EXPECT_TRUE(
        tv_testing::contains(quiet.all(IMSG_ERROR), "Internal error on associated objects.\n"));
    EXPECT_EQ(0, s.chmaster_all(SUM_Replica(pvob, other), 1, ""));
    EXPECT_EQ("Having error messages are normal on override mode.\n", quiet.all(IMSG_OUTPUT));
  }
  ASSERT_EQ(0, s.remove_hyperlink_to(SUM_VobObject(pvob, extra), VOB_WKOBJ_HLTYPE_STREAM_BRTYPE,
                                     nullptr, ""));
  const uint32_t brtype = own.dbid();
  ASSERT_EQ(0, s.chmaster_all(SUM_Replica(pvob, other), 0, "")) << cap.all(IMSG_ERROR);
  EXPECT_EQ("Mastership was changed for all objects associated with stream \"cm_dev\".\n",
            cap.all(IMSG_OUTPUT))
      << cap.all(IMSG_ERROR);
  for (uint32_t obj : {static_cast<uint32_t>(dev), act, tl, brtype}) {
    SUM_Replica m;
    ASSERT_EQ(0, SUM_VobObject(pvob, obj).master(m));
    EXPECT_EQ(other, m.dbid()) << obj;
  }
  int local = 1;
  ASSERT_EQ(0, s.check_local_mastership(1, local));
  EXPECT_EQ(0, local);
  EXPECT_EQ("", cap.all(IMSG_WARNING));
  ASSERT_EQ(0, s.check_local_mastership(0, local));
  EXPECT_TRUE(tv_testing::contains(cap.all(IMSG_WARNING), "Stream \"cm_dev\" is mastered at"))
      << cap.all(IMSG_WARNING);
  // As the other replica (one storage, the process naming its replica) the
  // stream is mastered here, and it can hand the stream back.
  {
    tv_testing::ScopedEnv as_other("TOLVANE_REPLICA", std::string("other"));
    ASSERT_EQ(0, s.check_local_mastership(1, local));
    EXPECT_EQ(1, local);
    uint32_t master = 0, here = 0;
    ASSERT_EQ(0, vob_obj_has_local_mastership(pvob.handle(), act, &local, &master, &here));
    EXPECT_EQ(1, local);
    EXPECT_EQ(other, here);
    ASSERT_EQ(0, s.chmaster_all(SUM_Replica(pvob, original), 0, ""));
  }
  ASSERT_EQ(0, s.check_local_mastership(1, local));
  EXPECT_EQ(1, local);
}

// A deliver recorded twice links each baseline to the target's timeline
// once; undoing it removes the link, and a baseline whose component has no
// timeline in the stream is passed over.
TEST_P(SumTree, RecordedDeliversLinkOnce) {
  const unsigned integration = fx->make_stream("rd_int");
  const unsigned dev = fx->make_stream("rd_dev");
  uint32_t initial = 0, other_initial = 0;
  const uint32_t comp = fx->make_component("rd_c", &initial);
  fx->make_component("rd_o", &other_initial);
  const uint32_t dev_tl = fx->make_timeline(dev, comp, nullptr, initial);
  fx->make_timeline(integration, comp, nullptr, initial);
  const uint32_t b1 = fx->add_baseline(dev_tl, "rd_b1");
  ASSERT_TRUE(fx->ok()) << fx->error();
  SUM_BaselineList bls;
  bls.append(bl(b1));
  SUM_Stream target(pvob, integration);
  SUM_View view;
  auto links = [&] {
    int n = 0;
    SUM_VobObjectIter* it = bl(b1).hyperlinked_objects(23, 1);
    for (it->first(); !it->is_done(); it->next()) n++;
    delete it;
    return n;
  };
  ASSERT_EQ(0, target.record_deliver(bls, view, ""));
  ASSERT_EQ(0, target.record_deliver(bls, view, ""));
  EXPECT_EQ(1, links());
  SUM_BaselineList with_other = bls;
  with_other.append(bl(other_initial));
  ASSERT_EQ(0, target.undo_recorded_deliver(with_other, view, ""));
  EXPECT_EQ(0, links());
}

// Two processes set one named variable from the same expected value: one
// wins, the other gets 1087, and the value is the winner's.  Each is this
// program again (its own repository handle and lock manager link), running
// only the step below.
TEST(SumTasChild, Step) {
  const char* obj = getenv("SUM_TAS_OBJECT");
  if (!obj) GTEST_SKIP() << "run by TestAndSetHasOneWinner";
  vob_vob_h_t_struct* h = nullptr;
  ASSERT_EQ(0, vob_resolve_vob(getenv("SUM_TAS_VOB"), 0, &h));
  // Both wait for the same moment, so that they race.
  while (access(getenv("SUM_TAS_GO"), F_OK) != 0) usleep(1000);
  int st = vob_obj_test_and_set_process_var(h, static_cast<uint32_t>(std::stoul(obj)), "TAS_VAR",
                                            nullptr, getenv("SUM_TAS_VALUE"), nullptr);
  printf("TAS=%d\n", st);
  vob_ob_close_all();
}

TEST_P(SumTree, TestAndSetHasOneWinner) {
  SUM_Project p = project();
  vob_ob_end_reads();
  const std::string go = (home / "tas.go").string();
  std::vector<std::unique_ptr<tv_testing::Background>> kids;
  std::vector<std::string> outs;
  for (int i = 0; i < 2; i++) {
    const std::string out = (home / ("tas" + std::to_string(i))).string();
    outs.push_back(out);
    kids.push_back(std::make_unique<tv_testing::Background>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec /proc/" + std::to_string(getpid()) +
                                     "/exe --gtest_filter=SumTasChild.Step > " + out},
        std::vector<std::string>{"SUM_TAS_OBJECT=" + std::to_string(p.dbid()), "SUM_TAS_VOB=/pv",
                                 "SUM_TAS_GO=" + go, "SUM_TAS_VALUE=winner" + std::to_string(i)}));
  }
  usleep(300000);
  tv_testing::write_file(go, "go");
  std::multiset<std::string> codes;
  int winner = -1;
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(0, kids[i]->wait());
    const std::string text = tv_testing::read_file(outs[i]);
    const size_t at = text.find("TAS=");
    ASSERT_NE(std::string::npos, at) << text;
    const std::string code = text.substr(at + 4, text.find('\n', at) - at - 4);
    codes.insert(code);
    if (code == "0") winner = i;
  }
  EXPECT_EQ((std::multiset<std::string>{"0", "1087"}), codes);
  SUM_String v;
  ASSERT_EQ(0, p.pvar("TAS_VAR", v));
  EXPECT_EQ("winner" + std::to_string(winner), std::string(v));
  // From the value read, the next change goes; from a stale one it does not.
  EXPECT_EQ(
      0, vob_obj_test_and_set_process_var(pvob.handle(), p.dbid(), "TAS_VAR", v, "next", nullptr));
  EXPECT_EQ(VOB_ST_PVAR_CHANGED, vob_obj_test_and_set_process_var(pvob.handle(), p.dbid(),
                                                                  "TAS_VAR", v, "again", nullptr));
}

INSTANTIATE_TEST_SUITE_P(Schemes, SumTree, ::testing::Values(7, 6), [](const auto& info) {
  return info.param >= 7 ? "first_class" : "older";
});

}  // namespace
