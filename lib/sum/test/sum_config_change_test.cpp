// SUM_NewConfig and its foundation changes against a made world: the text
// of every kind and check status, moves classified and refused by
// validation (and a revert committed and undone), the callback that
// watches it, the "<ncfg>" text read back to the same changes
// (and corrupt texts refused with nothing), and a commit taken back by its
// undo.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "sum/sum_cache_control.h"
#include "sum/sum_config_change.h"
#include "sum/sum_event_info.h"
#include "sum/sum_foundation.h"
#include "sum/sum_timeline.h"
#include "sum_capture.h"
#include "testing/method_bl_fixture.h"
#include "testing/method_fixture.h"
#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_wkf.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

const char kAt[] = "@/vobs/r_pvob";

std::string sel(const char* kind, const char* name) {
  return std::string(kind) + ":" + name + kAt;
}

// Sets the fields a configuration's computation and checks would set.
template <class Change>
struct Poked : Change {
  Poked(int kind, int status, const SUM_Baseline& cur, const SUM_Baseline& nbl,
        const SUM_Component& comp) {
    this->m_kind = kind;
    this->m_status = static_cast<typename Change::SumOpStatus>(status);
    this->m_current = cur;
    this->m_new = nbl;
    this->m_component = comp;
  }
};

class SumConfigChange : public tv_testing::WithLockManager<::testing::Test> {
 protected:
  tv_testing::TempHome home;
  MethodFixture f;
  SUM_Stream dev, rel;

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    { SUM_CacheControl flush; }
    home.install_templates();
    std::string why;
    ASSERT_EQ(
        0, MethodFixture::make((home / "var").string(), "r", MethodScheme::first_class, &f, &why))
        << why;
    ASSERT_EQ(0, f.add_history(&why)) << why;
    ASSERT_EQ(0, SUM_Stream::construct_from_selector(sel("stream", "proj_dev").c_str(), SUM_Vob(),
                                                     1, dev));
    ASSERT_EQ(0, SUM_Stream::construct_from_selector(sel("stream", "proj_rel").c_str(), SUM_Vob(),
                                                     1, rel));
  }
  void TearDown() override { vob_ob_close_all(); }

  SUM_Baseline baseline(const char* name) {
    SUM_Baseline b;
    EXPECT_EQ(0,
              SUM_Baseline::construct_from_selector(sel("baseline", name).c_str(), SUM_Vob(), b));
    return b;
  }
  SUM_Component component(const char* name) {
    SUM_Component c;
    EXPECT_EQ(0,
              SUM_Component::construct_from_selector(sel("component", name).c_str(), SUM_Vob(), c));
    return c;
  }
  // A baseline becomes labeled: it gets a version map.
  void label(const char* name) {
    tv_testing::BlFixture bl(f.pvob, f.project);
    bl.add_vermap(baseline(name).dbid(), (std::string(name) + "_map").c_str(), false);
    ASSERT_TRUE(bl.ok()) << bl.error();
  }
  // proj_dev's foundation with the baselines added.
  std::unique_ptr<SUM_NewConfig> dev_change(std::initializer_list<const char*> adds,
                                            const SUM_NewConfigCBs& cbs, int& cancelled) {
    return change_of(dev, adds, cbs, cancelled);
  }
  std::unique_ptr<SUM_NewConfig> change_of(const SUM_Stream& stream,
                                           std::initializer_list<const char*> adds,
                                           const SUM_NewConfigCBs& cbs, int& cancelled) {
    SUM_BaselineList now, add;
    int unavailable = 0;
    EXPECT_EQ(0, stream.foundation_baselines(now, unavailable));
    for (const char* a : adds) add.append(baseline(a));
    SUM_Foundation fdn;
    EXPECT_EQ(0, SUM_Foundation::construct_from_baselines(now, fdn));
    EXPECT_EQ(0, fdn.add_baselines(add));
    return std::unique_ptr<SUM_NewConfig>(
        SUM_NewConfig::validate_config_change(stream, fdn, cbs, cancelled));
  }
  std::unique_ptr<SUM_NewConfig> restored(const std::string& text) {
    SUM_NewConfig* raw = nullptr;
    EXPECT_EQ(0, SUM_NewConfig::restore(text.c_str(), raw)) << text;
    return std::unique_ptr<SUM_NewConfig>(raw);
  }
  static std::string names(const SUM_BaselineList& l) {
    std::string out;
    for (unsigned i = 0; i < l.length(); i++) out += std::string(l[i].any_name()) + " ";
    return out;
  }
  std::string foundation_of(const SUM_Stream& s) {
    SUM_BaselineList l;
    int unavailable = 0;
    EXPECT_EQ(0, s.foundation_baselines(l, unavailable));
    EXPECT_EQ(0, unavailable);
    return names(l);
  }
  // The stream's uses-baseline hyperlinks, by the baselines' names.
  std::string used_by(const SUM_Stream& s) {
    std::unique_ptr<SUM_VobObjectIter> it(s.hyperlinked_objects(VOB_WKOBJ_HLTYPE_USE_BASELINE, 1));
    std::string out;
    for (it->first(); !it->is_done(); it->next())
      out += std::string(
                 SUM_Baseline(it->current_item().vob(), it->current_item().dbid()).any_name()) +
             " ";
    EXPECT_EQ(0, it->status());
    return out;
  }
  // Every hyperlink of the type at the object reads (none names a gone object).
  static int links(const SUM_VobObject& o, vob_wkobj_t type, int direction, int& count) {
    std::unique_ptr<SUM_VobObjectIter> it(o.hyperlinked_objects(type, direction));
    count = 0;
    for (it->first(); !it->is_done(); it->next()) count++;
    return it->status();
  }
  // The foundation arcs and baselines of the stream's timeline of comp.
  std::string timeline_of(const SUM_Stream& s, const char* comp) {
    SUM_Timeline tl;
    if (s.component_timeline(component(comp), tl) == kNotFound) return "(none)";
    SUM_TimelineEntryList ents;
    EXPECT_EQ(0, tl.entries(ents));
    std::string out;
    for (unsigned i = 0; i < ents.length(); i++) {
      SUM_Baseline b;
      ents[i].baseline(b);
      out += std::to_string(static_cast<int>(ents[i].kind())) + ":" + b.any_name() + " ";
    }
    return out;
  }
  static constexpr int kNotFound = 1002;
};

TEST_F(SumConfigChange, EveryKindAndStatusHasItsText) {
  const SUM_Baseline cur = baseline("ca_INITIAL"), nbl = baseline("INT_1");
  const SUM_Component ca = component("ca");
  using C = SUM_ConfigChange;
  using R = SUM_RecommendChange;
  struct Case {
    bool recommend;
    int kind, status;
    const char* text;
  } cases[] = {
      {false, C::none, C::status_ok, "Not changing baseline \"INT_1\" of component \"ca\"\n"},
      {false, C::changing_implied, C::status_ok,
       "Not changing baseline \"INT_1\" of component \"ca\"\n"},
      {false, C::add, C::status_ok, "Adding baseline \"INT_1\" of new component \"ca\"\n"},
      {false, C::remove, C::status_ok, "Removing component \"ca\" from stream's configuration\n"},
      {false, C::forward, C::status_ok, "Advancing to baseline \"INT_1\" of component \"ca\"\n"},
      {false, C::backward, C::status_ok,
       "Reverting to earlier baseline \"INT_1\" of component \"ca\"\n"},
      {false, C::sideways, C::status_ok, "Switching to baseline \"INT_1\" of component \"ca\"\n"},
      {false, C::rootless_sideways, C::status_ok,
       "Switching to baseline \"INT_1\" of component \"ca\"\n"},
      {false, C::forward, C::bl_not_labeled,
       "Can't rebase to baseline \"INT_1\"\nof component \"ca\" because it is not labeled.\n"},
      {false, C::forward, C::bl_created_in_stream,
       "Can't rebase to baseline \"INT_1\"\nof component \"ca\" because it was created in this "
       "stream.\n"},
      {false, C::forward, C::dev_stream_needs_parent_bl,
       "Can't rebase to baseline \"INT_1\"\nof component \"ca\".  You can only rebase a "
       "development stream to\nbaselines in its integration stream.\n"},
      {false, C::forward, C::int_stream_needs_int_bl,
       "Can't rebase to baseline \"INT_1\"\nof component \"ca\".  You can only rebase an "
       "integration stream to\nbaselines from other integration streams, or to import or "
       "initial baselines.\n"},
      {false, C::remove, C::remove_maybe_modified_in_project,
       "Can't remove component \"ca\" from the stream's configuration\nbecause it may have been "
       "modified by streams in this project.\n"},
      {false, C::remove, C::remove_modified_in_stream,
       "Can't remove component \"ca\" from the stream's configuration\nbecause it has been "
       "modified by the stream.\n"},
      {false, C::backward, C::revert_maybe_changed_in_project,
       "Can't revert to earlier baseline \"INT_1\"\nof component \"ca\" because streams in this "
       "project may have\nmade changes based on the current baseline.\n"},
      {false, C::backward, C::revert_changed_in_stream,
       "Can't revert to earlier baseline \"INT_1\"\nof component \"ca\" because the stream has "
       "made changes\nbased on the current baseline.\n"},
      {false, C::sideways, C::switch_maybe_changed_in_project,
       "Can't switch to baseline \"INT_1\"\nof component \"ca\" because streams in this project "
       "may have\nmade changes based on the current baseline.\n"},
      {false, C::sideways, C::switch_changed_in_stream,
       "Can't switch to baseline \"INT_1\"\nof component \"ca\" because the stream has made "
       "changes\nbased on the current baseline.\n"},
      {false, C::forward, C::bl_not_from_parent,
       "Can't use baseline \"INT_1\"\nof component \"ca\" because it is not from the parent "
       "stream,\nin the parent's stream foundation, from the same project or delivered to "
       "the\nparent stream.\n"},
      {false, C::forward, C::int_bl_from_own_project,
       "Can't rebase to baseline \"INT_1\"\nof component \"ca\".  You can only rebase an "
       "integration stream to\nbaselines from other integration streams, or to import or "
       "initial baselines.\n"},
      {false, C::forward, C::not_appropriate_ancestor,
       "Can't use baseline \"INT_1\"\n of component \"ca\" because it is not an appropriate "
       "ancestor of parent stream's foundation baseline.\n"},
      {false, C::forward, C::not_ancestor,
       "Can't use baseline \"INT_1\"\n of component \"ca\" because it is not an ancestor of "
       "parent stream's foundation baseline.\n"},
      {true, R::none, R::status_ok,
       "Not changing recommended baseline \"INT_1\" of component \"ca\"\n"},
      {true, R::add, R::status_ok,
       "Adding recommended baseline \"INT_1\" of new component \"ca\"\n"},
      {true, R::remove, R::status_ok, "Removing recommended baseline for component \"ca\"\n"},
      {true, R::forward, R::status_ok,
       "Changing to recommended baseline \"INT_1\" of component \"ca\"\n"},
      {true, R::forward, R::rec_not_on_stream,
       "Can't recommend baseline \"INT_1\"\nof component \"ca\" because it is not on or "
       "delivered to the stream.\n"},
      {true, R::forward, R::rec_not_containing_current,
       "Can't recommend baseline \"INT_1\"\nof component \"ca\" because it does not contain "
       "current recommended baseline \"ca_INITIAL\".\n"},
      {true, R::forward, R::rec_not_from_foundation_or_project,
       "Can't recommend baseline \"INT_1\"\nof component \"ca\" because it is not from the "
       "stream's foundation and it is not a baseline from a stream in the same project as "
       "this stream.\n"},
      {true, R::forward, R::not_appropriate_ancestor,
       "Can't use baseline \"INT_1\"\n of component \"ca\" because it is not an appropriate "
       "ancestor of the stream's foundation baseline.\n"},
      {true, R::forward, R::not_ancestor,
       "Can't use baseline \"INT_1\"\n of component \"ca\" because it is not an ancestor of the "
       "stream's foundation baseline.\n"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<SUM_FoundationChange> change;
    if (c.recommend)
      change.reset(new Poked<R>(c.kind, c.status, cur, nbl, ca));
    else
      change.reset(new Poked<C>(c.kind, c.status, cur, nbl, ca));
    EXPECT_EQ(std::string(c.text), static_cast<const char*>(change->status_msg()))
        << c.kind << "/" << c.status;
    EXPECT_EQ(c.status == 0 ? 1 : 0, change->is_valid()) << c.kind << "/" << c.status;
  }
  for (int k = 0; k < SUM_FoundationChange::KIND_COUNT; k++)
    EXPECT_EQ(k, SUM_FoundationChange::kind_from_name(SUM_FoundationChange::kind_name(k)));
  EXPECT_EQ(-1, SUM_FoundationChange::kind_from_name("sideway"));
  EXPECT_EQ(nullptr, SUM_FoundationChange::kind_name(-1));
}

TEST_F(SumConfigChange, ValidationClassifiesAndRefuses) {
  struct Case {
    const char* add;
    int kind, status;
  } cases[] = {
      // Made in the parent: accepted without the foundation checks.
      {"INT_1", SUM_FoundationChange::forward, SUM_ConfigChange::status_ok},
      {"INT_2", SUM_FoundationChange::forward, SUM_ConfigChange::bl_not_labeled},
      // Made in proj_dev itself.
      {"DEV_1", SUM_FoundationChange::forward, SUM_ConfigChange::bl_created_in_stream},
  };
  label("INT_1");
  label("DEV_1");
  for (const Case& c : cases) {
    int calls = 0;
    SUM_NewConfigCBs cbs;
    cbs.config_change_cookie = &calls;
    cbs.config_change = [](const SUM_FoundationChange&, void* cookie) {
      ++*static_cast<int*>(cookie);
      return 0;
    };
    int cancelled = -1;
    auto config = dev_change({c.add}, cbs, cancelled);
    ASSERT_TRUE(config) << c.add;
    EXPECT_EQ(0, cancelled);
    ASSERT_EQ(1u, config->changes().length());
    EXPECT_EQ(1, calls);
    const auto* change = static_cast<const SUM_ConfigChange*>(config->changes()[0]);
    EXPECT_EQ(c.kind, change->kind()) << c.add;
    EXPECT_EQ(c.status, change->status()) << c.add;
    int valid = -1, different = -1;
    ASSERT_EQ(0, config->is_valid(valid));
    ASSERT_EQ(0, config->is_different(different));
    EXPECT_EQ(c.status == 0 ? 1 : 0, valid) << c.add;
    EXPECT_EQ(1, different);
  }
  // proj_rel onto DEV_1, delivered to the parent: accepted, and older than
  // its INT_2 (which took that deliver), so a revert nothing in proj_rel
  // depends on; the other components stay.
  int cancelled = -1;
  auto config = change_of(rel, {"DEV_1"}, SUM_NewConfigCBs(), cancelled);
  ASSERT_TRUE(config);
  int valid = 0;
  ASSERT_EQ(0, config->is_valid(valid));
  EXPECT_EQ(1, valid);
  std::string kinds;
  for (unsigned i = 0; i < config->changes().length(); i++)
    kinds += std::string(config->changes()[i]->component().any_name()) + "=" +
             SUM_FoundationChange::kind_name(config->changes()[i]->kind()) + " ";
  EXPECT_EQ("ca=backward cb=none cc=none ", kinds);
  // Older than the timeline's first foundation: the component starts over
  // on DEV_1; the undo moves it forward to INT_2 again.
  EXPECT_EQ("1:INT_2 ", timeline_of(rel, "ca"));
  ASSERT_EQ(0, config->commit());
  EXPECT_EQ("1:DEV_1 ", timeline_of(rel, "ca"));
  EXPECT_NE(std::string::npos, foundation_of(rel).find("DEV_1"));
  ASSERT_EQ(0, config->undo_commit());
  EXPECT_EQ("1:DEV_1 1:INT_2 ", timeline_of(rel, "ca"));
  EXPECT_NE(std::string::npos, foundation_of(rel).find("INT_2"));
}

TEST_F(SumConfigChange, CallbackStopsOrInvalidates) {
  label("INT_1");
  SUM_NewConfigCBs cbs;
  cbs.config_change = [](const SUM_FoundationChange&, void*) { return 1; };
  int cancelled = 0;
  EXPECT_FALSE(dev_change({"INT_1"}, cbs, cancelled));
  EXPECT_EQ(1, cancelled);
  cbs.config_change = [](const SUM_FoundationChange&, void*) { return 2; };
  auto config = dev_change({"INT_1"}, cbs, cancelled);
  ASSERT_TRUE(config);
  EXPECT_EQ(2, cancelled);
  int valid = 1;
  ASSERT_EQ(0, config->is_valid(valid));
  EXPECT_EQ(0, valid);
  // Not valid: nothing to save.
  SUM_String text;
  EXPECT_EQ(1072, config->save(text));
}

TEST_F(SumConfigChange, SavedTextReadsBackToTheSameChanges) {
  const std::string strm = "<strm>" + sel("stream", "proj_rel") + "</strm>";
  auto cha = [&](const char* kind, const char* comp, const char* cbl, const char* nbl,
                 bool implied) {
    std::string s = std::string("<cha><cha_kind>") + kind + "</cha_kind><cha_comp>" +
                    sel("component", comp) + "</cha_comp>";
    if (cbl) s += "<cha_cbl>" + sel("baseline", cbl) + "</cha_cbl>";
    if (nbl)
      s += std::string(implied ? "<cha_nibl>" : "<cha_nbl>") + sel("baseline", nbl) +
           (implied ? "</cha_nibl>" : "</cha_nbl>");
    return s + "</cha>";
  };
  auto config = restored("<ncfg>" + strm + cha("remove", "cb", "INT_CB", nullptr, false) +
                         cha("changing_implied", "ca", "INT_2", "INT_2", true) +
                         cha("add", "cc", nullptr, "cc_INITIAL", false) + "</ncfg>");
  ASSERT_TRUE(config);
  SUM_String text;
  ASSERT_EQ(0, config->save(text));
  EXPECT_EQ(nullptr, strchr(text, '\n'));
  auto back = restored(static_cast<const char*>(text));
  ASSERT_TRUE(back);
  SUM_String again;
  ASSERT_EQ(0, back->save(again));
  EXPECT_EQ(std::string(text), std::string(again));
  ASSERT_EQ(3u, back->changes().length());
  const int kinds[] = {SUM_FoundationChange::remove, SUM_FoundationChange::changing_implied,
                       SUM_FoundationChange::add};
  const int implied[] = {0, 1, 0};
  for (unsigned i = 0; i < 3; i++) {
    EXPECT_EQ(kinds[i], back->changes()[i]->kind());
    EXPECT_EQ(implied[i], back->changes()[i]->new_baseline_implied());
    EXPECT_TRUE(back->changes()[i]->component() == config->changes()[i]->component());
  }
  EXPECT_TRUE(back->changes()[0]->new_baseline().is_null());
  EXPECT_TRUE(back->changes()[2]->current_baseline().is_null());
  EXPECT_TRUE(back->stream() == rel);
  SUM_BaselineList changed;
  ASSERT_EQ(0, back->changed_baselines(changed));
  EXPECT_EQ("cc_INITIAL ", names(changed));

  // A second "strm" starts over; an unknown kind is kept and passed over.
  auto later = restored("<ncfg>" + strm + cha("remove", "cb", "INT_CB", nullptr, false) + strm +
                        cha("sideway", "ca", "INT_2", "INT_2", false) + "</ncfg>");
  ASSERT_TRUE(later);
  ASSERT_EQ(1u, later->changes().length());
  EXPECT_EQ(-1, later->changes()[0]->kind());
  SUM_BaselineList none;
  ASSERT_EQ(0, later->new_config(none));
  EXPECT_EQ(0u, none.length());
  const std::string before = foundation_of(rel);
  EXPECT_EQ(0, later->commit());
  EXPECT_EQ(before, foundation_of(rel));

  // Corrupt texts: 1072 and nothing given out.
  const std::string big(SUM_NCFG_MAX_TEXT + 1, ' ');
  const std::string bad[] = {
      "",
      "<ncfg>",
      "<ncfg></ncfg>",
      "<ncfg>" + cha("add", "cc", nullptr, "cc_INITIAL", false) + strm + "</ncfg>",
      "<ncfg>" + strm + "<cha><x>1</x></cha></ncfg>",
      "<ncfg>" + strm + "<cha><cha_kind>add</cha_kind></cha></ncfg>",
      "<ncfg>" + strm + cha("forward", "ca", "INT_2", nullptr, false) + "</ncfg>",
      "<ncfg>" + strm + cha("add", "cc", nullptr, "cc_INITIAL", false) +
          cha("add", "cc", nullptr, "cc_INITIAL", false) + "</ncfg>",
      "<ncfg><strm><a>b</a></strm></ncfg>",
      "<cfg>" + strm + "</cfg>",
      "<ncfg>" + strm + "</ncfg>" + big,
  };
  for (const std::string& b : bad) {
    PrintCapture cap;
    SUM_NewConfig* raw = reinterpret_cast<SUM_NewConfig*>(&cap);
    EXPECT_EQ(1072, SUM_NewConfig::restore(b.c_str(), raw)) << b.substr(0, 200);
    EXPECT_EQ(nullptr, raw);
  }
}

TEST_F(SumConfigChange, CommitThenUndoRestoresTheStream) {
  label("INT_1");
  int cancelled = 0;
  auto forward = dev_change({"INT_1"}, SUM_NewConfigCBs(), cancelled);
  ASSERT_TRUE(forward);
  const std::string fdn = foundation_of(dev), tl = timeline_of(dev, "ca");
  EXPECT_EQ("ca_INITIAL ", fdn);
  ASSERT_EQ(0, forward->commit());
  EXPECT_EQ("INT_1 ", foundation_of(dev));
  EXPECT_EQ("INT_1 ", used_by(dev));
  // A repeated commit (a rebase resumed after a kill) writes nothing twice.
  const std::string committed = timeline_of(dev, "ca");
  ASSERT_EQ(0, forward->commit());
  EXPECT_EQ(committed, timeline_of(dev, "ca"));
  EXPECT_EQ("INT_1 ", used_by(dev));
  ASSERT_EQ(0, forward->undo_commit());
  EXPECT_EQ(fdn, foundation_of(dev));
  EXPECT_EQ(tl, timeline_of(dev, "ca"));
  EXPECT_EQ("ca_INITIAL ", used_by(dev));

  // A component leaves with its timeline and comes back founded as before.
  const std::string rel_fdn = foundation_of(rel), cb_tl = timeline_of(rel, "cb");
  auto removal =
      restored("<ncfg><strm>" + sel("stream", "proj_rel") +
               "</strm><cha><cha_kind>remove</cha_kind><cha_comp>" + sel("component", "cb") +
               "</cha_comp><cha_cbl>" + sel("baseline", "INT_CB") + "</cha_cbl></cha></ncfg>");
  ASSERT_TRUE(removal);
  ASSERT_EQ(0, removal->commit());
  EXPECT_EQ("(none)", timeline_of(rel, "cb"));
  // The timeline's arcs went with it.
  int n = -1;
  EXPECT_EQ(0, links(baseline("INT_CB"), VOB_WKOBJ_HLTYPE_FOUNDATION, 1, n));
  EXPECT_EQ(0, n);  // proj_rel founded its timeline on it, no other stream
  EXPECT_EQ(std::string::npos, foundation_of(rel).find("INT_CB"));
  ASSERT_EQ(0, removal->undo_commit());
  EXPECT_EQ(cb_tl, timeline_of(rel, "cb"));
  EXPECT_NE(std::string::npos, foundation_of(rel).find("INT_CB"));
  EXPECT_EQ("INT_CB ", used_by(rel));

  // A baseline that becomes a composite's member loses its uses-baseline
  // hyperlink; taking that back writes nothing.
  auto implied =
      restored("<ncfg><strm>" + sel("stream", "proj_rel") +
               "</strm><cha><cha_kind>changing_implied</cha_kind><cha_comp>" +
               sel("component", "cb") + "</cha_comp><cha_cbl>" + sel("baseline", "INT_CB") +
               "</cha_cbl><cha_nibl>" + sel("baseline", "INT_CB") + "</cha_nibl></cha></ncfg>");
  ASSERT_TRUE(implied);
  ASSERT_EQ(0, implied->commit());
  EXPECT_EQ("", used_by(rel));
  ASSERT_EQ(0, implied->undo_commit());
  EXPECT_EQ("", used_by(rel));
  EXPECT_EQ(cb_tl, timeline_of(rel, "cb"));
}

// A stream that goes takes its uses-baseline hyperlinks along: the
// baseline's side names no hyperlink that is gone.
TEST_F(SumConfigChange, RemovedStreamLeavesNoUsesBaselineLink) {
  tv_testing::BlFixture bl(f.pvob, f.project);
  const uint32_t x = bl.make_stream("proj_x");
  ASSERT_TRUE(bl.ok()) << bl.error();
  const SUM_Stream s(SUM_Vob(f.pvob), x);
  const SUM_Baseline int1 = baseline("INT_1");
  ASSERT_EQ(0,
            s.create_hyperlink_to(int1, VOB_WKOBJ_HLTYPE_USE_BASELINE, nullptr, nullptr, nullptr));
  int n = 0;
  ASSERT_EQ(0, links(int1, VOB_WKOBJ_HLTYPE_USE_BASELINE, 0, n));
  EXPECT_EQ(1, n);
  SUM_EventInfo ev(nullptr, s.vob(), 0);
  ASSERT_EQ(0, vob_wkf_stream_delete(f.pvob, x, ev));
  EXPECT_EQ(0, links(int1, VOB_WKOBJ_HLTYPE_USE_BASELINE, 0, n));
  EXPECT_EQ(0, n);
}

// A new stream takes its parent's foundation: a timeline founded on each
// baseline and a uses-baseline hyperlink to each, made once.
TEST_F(SumConfigChange, NewStreamUsesItsFoundation) {
  SUM_Stream integ, made;
  ASSERT_EQ(0, SUM_Stream::construct_from_selector(sel("stream", "proj_int").c_str(), SUM_Vob(), 1,
                                                   integ));
  SUM_Project p;
  ASSERT_EQ(0, SUM_Project::construct_from_selector(sel("project", "proj").c_str(), SUM_Vob(), p));
  SUM_NewConfig cfg;
  ASSERT_EQ(0, cfg.validate_new_dstream_config(integ, SUM_BaselineList(), 0));
  ASSERT_EQ(0, SUM_Stream::create_extended("fresh", p, integ, cfg, nullptr, "c", made, 0, 0,
                                           nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(foundation_of(integ), foundation_of(made));
  EXPECT_EQ("ca_INITIAL cb_INITIAL ", used_by(made));
  PrintCapture cap;
  EXPECT_EQ(1072, cfg.new_stream_commit(made));
  EXPECT_EQ("ca_INITIAL cb_INITIAL ", used_by(made));
}

// Recommending is validated as a configuration of its own: a baseline of
// the stream itself is taken, one that never reached the stream is refused
// with its reason and the recommendation stays as it was.
TEST_F(SumConfigChange, RecommendedBaselinesAreValidated) {
  SUM_BaselineList mine, foreign;
  mine.append(baseline("DEV_1"));
  foreign.append(baseline("INT_1"));
  label("DEV_1");
  label("INT_1");
  ASSERT_EQ(0, dev.set_recbls(mine, nullptr, 0));
  SUM_BaselineList now;
  ASSERT_EQ(0, dev.recbls(now));
  EXPECT_EQ("DEV_1 ", names(now));
  PrintCapture cap;
  EXPECT_EQ(1001, dev.set_recbls(foreign, nullptr, 0));
  EXPECT_EQ(
      "Can't recommend baseline \"INT_1\"\nof component \"ca\" because it is not on or "
      "delivered to the stream.\n",
      cap.all(IMSG_ERROR));
  ASSERT_EQ(0, dev.recbls(now));
  EXPECT_EQ("DEV_1 ", names(now));
}

// A baseline of another project's stream, recommended in proj_dev: the
// project comparison refuses it unless the variable says "true" in any
// case; past the comparison it must still be an ancestor of the
// foundation's baseline, which it is not.
TEST_F(SumConfigChange, ProjectComparisonIsSkippedOnlyForTrue) {
  vob_event_info_t ev{};
  uint32_t other = 0;
  ASSERT_EQ(0, vob_wkf_project_create(f.pvob, "other", &ev, &other));
  tv_testing::BlFixture ob(f.pvob, other);
  uint32_t other_int = ob.make_stream("other_int");
  uint32_t tl =
      ob.make_timeline(other_int, f.component("ca").dbid, nullptr, f.component("ca").initial);
  ob.add_baseline(tl, "OTH_1");
  ASSERT_TRUE(ob.ok()) << ob.error();
  label("OTH_1");
  SUM_Project proj;
  ASSERT_EQ(0,
            SUM_Project::construct_from_selector(sel("project", "proj").c_str(), SUM_Vob(), proj));
  SUM_Stream integration;
  ASSERT_EQ(0, SUM_Stream::construct_from_selector(sel("stream", "proj_int").c_str(), SUM_Vob(), 1,
                                                   integration));
  ASSERT_EQ(0, proj.set_default_integration_stream(integration, 1));

  struct Case {
    std::optional<std::string> value;
    int status;
  } cases[] = {
      {std::nullopt, SUM_RecommendChange::not_appropriate_ancestor},
      {"1", SUM_RecommendChange::not_appropriate_ancestor},
      {"", SUM_RecommendChange::not_appropriate_ancestor},
      {"true", SUM_RecommendChange::not_ancestor},
      {"TRUE", SUM_RecommendChange::not_ancestor},
      {"True", SUM_RecommendChange::not_ancestor},
  };
  for (const Case& c : cases) {
    tv_testing::ScopedEnv env("WKF_OVERRIDE_TIMELINE_COMPARISON", c.value);
    SUM_BaselineList now, add;
    int unavailable = 0;
    ASSERT_EQ(0, dev.foundation_baselines(now, unavailable));
    add.append(baseline("OTH_1"));
    SUM_Foundation proposed;
    ASSERT_EQ(0, SUM_Foundation::construct_from_baselines(now, proposed));
    ASSERT_EQ(0, proposed.add_baselines(add));
    int cancelled = -1;
    std::unique_ptr<SUM_NewConfig> config(
        SUM_NewConfig::validate_new_recommend(proposed, dev, SUM_NewConfigCBs(), cancelled));
    const std::string which = c.value ? "\"" + *c.value + "\"" : "unset";
    ASSERT_TRUE(config) << which;
    const SUM_RecommendChange* change = nullptr;
    for (unsigned i = 0; i < config->changes().length(); i++)
      if (std::string(config->changes()[i]->component().any_name()) == "ca")
        change = static_cast<const SUM_RecommendChange*>(config->changes()[i]);
    ASSERT_TRUE(change) << which;
    EXPECT_EQ(c.status, change->status()) << which;
    int valid = 1;
    ASSERT_EQ(0, config->is_valid(valid));
    EXPECT_EQ(0, valid) << which;
  }
}

}  // namespace
