// Making streams through libsum: the integration stream and its children
// with their branch types, refusals that change nothing and fire no
// trigger, and a failed creation taken back so the name can be used again.
#include <string>

#include "ks/imsg.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_config_change.h"
#include "sum/sum_stream.h"
#include "sum/sum_trigger.h"
#include "sum_method_fixture.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

constexpr int kNotFound = 1002;

struct Watch {
  int pre = 0, post = 0;
  static int fire(const SUM_TriggerBase&, int post, void* data) {
    auto* w = static_cast<Watch*>(data);
    (post ? w->post : w->pre)++;
    return 0;
  }
  Watch() { SUM_TriggerBase::set_watcher(fire, this); }
  ~Watch() { SUM_TriggerBase::set_watcher(nullptr, nullptr); }
};

class StreamCreate : public MethodTest {
 protected:
  SUM_Project project() {
    SUM_Project p;
    EXPECT_EQ(0, SUM_Project::construct_from_selector("project:proj@/pv", SUM_Vob(), p));
    return p;
  }
  int make(const char* name, const SUM_Stream& parent, SUM_Stream& out, int integration) {
    SUM_NewConfig cfg;
    SUM_BaselineList none;
    int st = parent.is_null() ? cfg.validate_new_istream_config(none)
                              : cfg.validate_new_dstream_config(parent, none, 0);
    if (st) return st;
    SUM_Project p = project();
    return SUM_Stream::create_extended(name, p, parent, cfg, nullptr, "c", out, 0, integration,
                                       nullptr, 0, nullptr, 0, nullptr, nullptr);
  }
  bool brtype_exists(const char* name) {
    uint32_t t = 0;
    return vob_type_lookup(pvob.handle(), 14, name, &t) == 0;
  }
};

TEST_P(StreamCreate, IntegrationAndDevelopmentStreams) {
  SUM_Stream integ, dev, none;
  {
    Watch w;
    ASSERT_EQ(0, make("int", none, integ, 1));
    EXPECT_EQ(1, w.pre);
    EXPECT_EQ(1, w.post);
  }
  SUM_Stream have;
  ASSERT_EQ(0, project().default_integration_stream(have));
  EXPECT_EQ(integ, have);
  {
    Watch w;
    ASSERT_EQ(0, make("dev", integ, dev, 0));
    EXPECT_EQ(2, w.pre);  // the project's side and the parent's
    EXPECT_EQ(2, w.post);
  }
  SUM_Stream parent;
  ASSERT_EQ(0, dev.parent_stream(parent));
  EXPECT_EQ(integ, parent);
  SUM_BranchType bt;
  ASSERT_EQ(0, dev.branch_type(bt));
  EXPECT_TRUE(brtype_exists("dev"));
}

// Each refusal leaves no stream, no branch type and fires no trigger.
TEST_P(StreamCreate, RefusalsChangeNothing) {
  SUM_Stream integ, none, out;
  ASSERT_EQ(0, make("int", none, integ, 1));
  SUM_Stream modparent;
  ASSERT_EQ(0, make("modp", integ, modparent, 0));
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_obj_set_process_var(pvob.handle(), modparent.dbid(), "SUM_STREAM_MOD_COMPS", "x",
                                       &ev));
  struct Case {
    const char* what;
    const char* name;
    SUM_Stream parent;
    int integration;
  } cases[] = {
      {"second integration stream", "int2", none, 1},
      {"name with a blank", "a b", integ, 0},
      {"name taken", "int", integ, 0},
      {"parent with stream-only components", "below_mod", modparent, 0},
  };
  for (const Case& c : cases) {
    Watch w;
    EXPECT_EQ(1001, make(c.name, c.parent, out, c.integration)) << c.what;
    EXPECT_EQ(0, w.pre) << c.what;
    EXPECT_EQ(0, w.post) << c.what;
    if (std::string(c.name) != "int") {
      EXPECT_FALSE(brtype_exists(c.name)) << c.what;
    }
  }
}

// A branch type of the stream's name already there: the half-made stream is
// removed, and once the type is gone the same name is made.
TEST_P(StreamCreate, FailedCreationIsTakenBack) {
  SUM_Stream integ, none, dev;
  ASSERT_EQ(0, make("int", none, integ, 1));
  vob_event_info_t ev{};
  uint32_t clash = 0;
  ASSERT_EQ(0, vob_brtype_create(pvob.handle(), "dev", 1, &ev, &clash));
  EXPECT_NE(0, make("dev", integ, dev, 0));
  SUM_StreamList kids;
  ASSERT_EQ(0, integ.streams(kids, 0));
  EXPECT_EQ(0u, kids.length());
  ASSERT_EQ(0, vob_brtype_delete(pvob.handle(), clash, &ev));
  ASSERT_EQ(0, make("dev", integ, dev, 0));
  ASSERT_EQ(0, integ.streams(kids, 0));
  EXPECT_EQ(1u, kids.length());
}

// Options that cannot be applied give 1033 with the stream kept; a deliver
// target for a development stream is refused before any trigger.
TEST_P(StreamCreate, OptionsAndWarnings) {
  SUM_Project p = project();
  SUM_Stream none, integ, dev;
  SUM_BaselineList fdn;
  SUM_NewConfig icfg;
  ASSERT_EQ(0, icfg.validate_new_istream_config(fdn));
  EXPECT_EQ(1033,
            SUM_Stream::create_extended("int", p, none, icfg, nullptr, "c", integ, 0, 1,
                                        "stream:nosuch@/pv", 0, nullptr, 0, nullptr, nullptr));
  ASSERT_FALSE(integ.is_null());
  SUM_Stream have;
  ASSERT_EQ(0, p.default_integration_stream(have));
  EXPECT_EQ(integ, have);
  SUM_NewConfig dcfg;
  ASSERT_EQ(0, dcfg.validate_new_dstream_config(integ, fdn, 0));
  {
    Watch w;
    EXPECT_EQ(1001, SUM_Stream::create_extended("dev", p, integ, dcfg, nullptr, "c", dev, 0, 0,
                                                "stream:int@/pv", 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(0, w.pre);
    EXPECT_TRUE(dev.is_null());
  }
  char pol[] = "POLICY_DELIVER_NCO_DEVSTR";
  char* pols[] = {pol};
  // The policy goes into the new stream's own list.
  EXPECT_EQ(0, SUM_Stream::create_extended("dev", p, integ, dcfg, nullptr, "c", dev, 0, 0, nullptr,
                                           1, pols, 0, nullptr, nullptr));
  EXPECT_FALSE(dev.is_null());
  SUM_String own;
  EXPECT_EQ(0, dev.pvar("POLICY_STREAM_PVAR", own));
  EXPECT_NE(std::string::npos, std::string(own).find("<5>ENABLED</5>")) << own;
  // A read-only stream takes no policy and no branch type; that alone is
  // no warning.
  SUM_Stream ro;
  EXPECT_EQ(0, SUM_Stream::create_extended("ro", p, integ, dcfg, nullptr, "c", ro, 1, 0, nullptr, 1,
                                           pols, 0, nullptr, nullptr));
  SUM_BranchType bt;
  EXPECT_NE(0, ro.branch_type(bt));
  EXPECT_FALSE(brtype_exists("ro"));
}

// A failure after the branch type is made (the foundation baseline gone
// before the commit) takes the type back too, so the same name is made on
// the next try.
TEST_P(StreamCreate, RollbackRemovesTheBranchType) {
  SUM_Stream integ, none, dev;
  ASSERT_EQ(0, make("int", none, integ, 1));
  uint32_t initial = 0;
  fx->make_component("cx", &initial);
  unsigned extra = fx->component_baseline(fx->make_component("cy"), "cy_BL1");
  ASSERT_TRUE(fx->ok()) << fx->error();
  SUM_BaselineList fdn;
  fdn.append(bl(initial));
  fdn.append(bl(extra));
  SUM_NewConfig cfg;
  ASSERT_EQ(0, cfg.validate_new_dstream_config(integ, fdn, 0));
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_wkf_baseline_delete(pvob.handle(), extra, &ev));
  SUM_Project p = project();
  EXPECT_NE(0, SUM_Stream::create_extended("dev", p, integ, cfg, nullptr, "c", dev, 0, 0, nullptr,
                                           0, nullptr, 0, nullptr, nullptr));
  EXPECT_TRUE(dev.is_null());
  EXPECT_FALSE(brtype_exists("dev"));
  SUM_StreamList kids;
  ASSERT_EQ(0, integ.streams(kids, 0));
  EXPECT_EQ(0u, kids.length());
  ASSERT_EQ(0, make("dev", integ, dev, 0));
  EXPECT_TRUE(brtype_exists("dev"));
}

// With an administrative repository above the project repository, a
// stream's branch types are made there, global from the start, and go with
// the stream.
TEST_P(StreamCreate, BranchTypesLiveInTheAdministrativeRepository) {
  auto adm = open_pvob("adm", "/adm");
  ASSERT_TRUE(adm->ok()) << adm->error();
  vob_event_info_t ev{};
  vob_event_info_get_curr(pvob.handle(), nullptr, &ev);
  uint32_t from = 0, to = 0, hl = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(pvob.handle(), VOB_WKOBJ_VOB, &from));
  ASSERT_EQ(0, vob_ob_get_wk_obj(adm->vob(), VOB_WKOBJ_VOB, &to));
  ASSERT_EQ(0, vob_hlink_create_wk(pvob.handle(), from, adm->vob(), to, VOB_WKOBJ_HLTYPE_ADMIN_VOB,
                                   "", "", &ev, &hl));
  SUM_Vob admin;
  ASSERT_EQ(0, pvob.admin_vob(admin, 1));
  EXPECT_EQ(adm->vob(), admin.handle());
  SUM_Vob none_above;
  EXPECT_EQ(kNotFound, admin.admin_vob(none_above, 1));

  SUM_Stream integ, dev, none;
  ASSERT_EQ(0, make("int", none, integ, 1));
  ASSERT_EQ(0, make("dev", integ, dev, 0));
  auto in_admin = [&](const char* name) {
    uint32_t t = 0;
    return vob_type_lookup(adm->vob(), 14, name, &t) == 0 ? t : 0u;
  };
  SUM_BranchType bt;
  ASSERT_EQ(0, dev.branch_type(bt));
  EXPECT_EQ(adm->vob(), bt.vob().handle());
  EXPECT_EQ(in_admin("dev"), bt.dbid());
  EXPECT_FALSE(brtype_exists("dev"));
  int global = 0;
  ASSERT_EQ(0, vob_type_get_globalness(adm->vob(), bt.dbid(), &global));
  EXPECT_EQ(1, global);
  int ro = 1;
  ASSERT_EQ(0, dev.is_read_only(ro));
  EXPECT_EQ(0, ro);

  // The branch of the stream-only modifiable components joins it there.
  uint32_t initial = 0;
  uint32_t c = fx->make_component("cm", &initial);
  fx->set_root(c);
  fx->make_timeline(dev.dbid(), c, pvob.handle(), initial);
  ASSERT_TRUE(fx->ok()) << fx->error();
  // The project itself modifies none.
  ASSERT_EQ(0, project().set_pvar("SUM_PROJ_MOD_COMPS", ",", 0, nullptr));
  SUM_ComponentList mods;
  mods.append(SUM_Component(pvob, c));
  {
    PrintCapture cap;
    ASSERT_EQ(0, dev.add_mod_comps(mods, "c")) << cap.all(IMSG_ERROR);
    EXPECT_EQ("", cap.all(IMSG_WARNING));
  }
  EXPECT_NE(0u, in_admin("dev_nonmod"));
  EXPECT_FALSE(brtype_exists("dev_nonmod"));

  // A name the administrative repository already uses is refused and the
  // half-made stream taken back.
  uint32_t taken = 0;
  ASSERT_EQ(0, vob_brtype_create(adm->vob(), "dev2", 0, &ev, &taken));
  SUM_Stream dev2;
  EXPECT_NE(0, make("dev2", integ, dev2, 0));
  EXPECT_TRUE(dev2.is_null());
  SUM_StreamList kids;
  ASSERT_EQ(0, integ.streams(kids, 0));
  EXPECT_EQ(1u, kids.length());

  ASSERT_EQ(0, dev.destroy(nullptr, "c", 0));
  EXPECT_EQ(0u, in_admin("dev"));
  EXPECT_EQ(0u, in_admin("dev_nonmod"));
  EXPECT_NE(0u, in_admin("int"));
}

// A command keeps the project's integration stream once read; changing it
// within the same command is seen at once, and a project without one is
// asked again.
TEST_P(StreamCreate, CachedIntegrationStreamFollowsItsChange) {
  SUM_CacheControl scope;
  SUM_Stream integ, dev, none, have;
  EXPECT_EQ(kNotFound, project().default_integration_stream(have));
  ASSERT_EQ(0, make("int", none, integ, 1));
  ASSERT_EQ(0, make("dev", integ, dev, 0));
  ASSERT_EQ(0, project().default_integration_stream(have));
  EXPECT_EQ(integ, have);
  ASSERT_EQ(0, project().set_default_integration_stream(dev, 1));
  ASSERT_EQ(0, project().default_integration_stream(have));
  EXPECT_EQ(dev, have);
  ASSERT_EQ(0, project().set_default_integration_stream(SUM_Stream(), 1));
  EXPECT_EQ(kNotFound, project().default_integration_stream(have));
}

INSTANTIATE_TEST_SUITE_P(FirstClass, StreamCreate, ::testing::Values(7));

}  // namespace
