// method_fixture.cpp - the change method's small world of
// testing/method_fixture.h, made through the repository client library.
#include "testing/method_fixture.h"

#include <filesystem>
#include <stdexcept>

#include "testing/method_bl_fixture.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace tv_testing {

namespace {

constexpr vob_mtype_t kElemType = 13;

// Stops the making at the first failure, naming the step.
struct Failed {
  int status;
  std::string what;
};

void check(int status, const std::string& what) {
  if (status) throw Failed{status, what};
}

class Maker {
 public:
  Maker(const std::string& dir, const std::string& tag, MethodScheme scheme, MethodFixture* f)
      : m_dir(dir), m_tag(tag), m_fl(scheme == MethodScheme::first_class ? 7 : 6), m_f(f) {}

  void run() {
    m_f->pvob = repository("pvob", true);
    m_f->cvob1 = repository("cvob1", false);
    m_f->cvob2 = repository("cvob2", false);
    vob_event_info_t ev = event(m_f->pvob, "method fixture");
    check(vob_wkf_project_create(m_f->pvob, "proj", &ev, &m_f->project), "project");
    check(vob_wkf_stream_create(m_f->pvob, "proj_int", m_f->project, &ev, &m_f->stream), "stream");
    check(BlFixture::bind_stream_brtype(m_f->pvob, m_f->stream, "proj_int"), "stream branch type");

    uint32_t root1 = root(m_f->cvob1), root2 = root(m_f->cvob2);
    crde(m_f->cvob1, root1, root1);
    MethodComponent ca = component("ca", m_f->cvob1, root1);
    uint32_t cb_root = mkdir(m_f->cvob2, root2, "cb_root");
    crde(m_f->cvob2, cb_root, cb_root);
    MethodComponent cb = component("cb", m_f->cvob2, cb_root);
    pvar(cb.dbid, "cb_root");
    MethodComponent cc = component("cc", nullptr, 0);
    pvar(cc.dbid, "<<NoCompRootDir>>");
    m_f->components = {ca, cb, cc};

    uint32_t d1 = mkdir(m_f->cvob1, root1, "d1"), d2 = mkdir(m_f->cvob1, root1, "d2");
    uint32_t e1 = mkdir(m_f->cvob2, cb_root, "e1");
    m_f->loose = mkdir(m_f->cvob2, root2, "loose");
    crde(m_f->cvob1, d1, root1);
    crde(m_f->cvob1, d2, root1);
    crde(m_f->cvob2, e1, cb_root);

    MethodActivity one = activity("act_one"), two = activity("act_two"),
                   empty = activity("act_empty");
    checkin(one, m_f->cvob1, d1);
    checkin(one, m_f->cvob1, d1);
    checkin(one, m_f->cvob2, e1);
    checkin(two, m_f->cvob1, d2);
    checkin(two, m_f->cvob2, m_f->loose);
    checkout(two, m_f->cvob1, d1);
    m_f->activities = {one, two, empty};
  }

  // The steps, also for the fixture's own additions after it is made.
  vob_event_info_t event(vob_vob_h_t_struct* h, const char* comment) {
    vob_event_info_t ev{};
    check(vob_event_info_get_curr(h, nullptr, &ev), "event");
    ev.comment = const_cast<char*>(comment);
    return ev;
  }

  vob_vob_h_t_struct* repository(const char* leaf, bool project) {
    std::string storage = (std::filesystem::path(m_dir) / (m_tag + "_" + leaf + ".vbs")).string();
    std::string tag = "/vobs/" + m_tag + "_" + leaf;
    vob_vob_h_t_struct* h = nullptr;
    check(vob_ob_create_fl_schema(storage.c_str(), tag.c_str(), "method fixture", m_fl, 0, &h),
          "create " + tag);
    vob_event_info_t ev = event(h, "method fixture");
    check(vob_wkf_ob_init(h, project ? 1 : 0, &ev), "init " + tag);
    return h;
  }

  uint32_t root(vob_vob_h_t_struct* h) {
    uint32_t r = 0;
    check(vob_ob_get_root_nsdir_elem(h, &r), "root");
    return r;
  }

  uint32_t main_branch(vob_vob_h_t_struct* h, uint32_t elem) {
    uint32_t b = 0;
    check(vob_elem_get_main_branch(h, elem, &b), "main branch");
    return b;
  }

  uint32_t co(vob_vob_h_t_struct* h, uint32_t elem) {
    vob_event_info_t ev = event(h, nullptr);
    uint32_t c = 0;
    check(vob_utl_checkout_pvt(h, nullptr, nullptr, elem, 0, 0, nullptr, VOB_CO_NDATA, nullptr, 0,
                               &ev, nullptr, nullptr, 0, &c),
          "checkout");
    return c;
  }

  uint32_t ci(vob_vob_h_t_struct* h, uint32_t elem, int32_t number = 0) {
    vob_event_info_t ev = event(h, nullptr);
    uint32_t v = 0;
    check(vob_utl_checkin(h, nullptr, nullptr, elem, main_branch(h, elem), nullptr, 1, 0, 0, 0, 1,
                          number, &ev, &v),
          "checkin");
    return v;
  }

  uint32_t mkdir(vob_vob_h_t_struct* h, uint32_t parent, const char* name) {
    uint32_t type = 0, elem = 0;
    check(vob_resolve_type(h, kElemType, "directory", 0, 0, &type), "directory type");
    uint32_t dirver = co(h, parent);
    vob_event_info_t ev = event(h, nullptr);
    check(vob_elem_create_cat_pname_update(h, dirver, name, type, &ev, &elem, nullptr),
          std::string("mkdir ") + name);
    ci(h, parent);
    return elem;
  }

  void crde(vob_vob_h_t_struct* h, uint32_t elem, uint32_t root) {
    vob_event_info_t ev = event(h, nullptr);
    check(vob_elem_set_crde(h, elem, root, &ev), "crde");
  }

  void pvar(uint32_t obj, const char* value) {
    vob_event_info_t ev = event(m_f->pvob, nullptr);
    check(vob_obj_set_process_var(m_f->pvob, obj, "COMP_ROOT_DIR", value, &ev), "COMP_ROOT_DIR");
  }

  MethodComponent component(const char* name, vob_vob_h_t_struct* root_h, uint32_t root) {
    MethodComponent c;
    c.name = name;
    c.root_vob = root_h;
    c.root = root;
    vob_event_info_t ev = event(m_f->pvob, "method fixture");
    std::string initial = c.name + "_INITIAL";
    check(vob_wkf_component_create(m_f->pvob, name, initial.c_str(), &ev, &c.dbid, &c.initial),
          std::string("component ") + name);
    if (root_h) {
      uint32_t link = 0;
      check(vob_hlink_create_wk(m_f->pvob, c.dbid, root_h, root, VOB_WKOBJ_HLTYPE_COMP_ROOT,
                                nullptr, nullptr, &ev, &link),
            std::string("root of ") + name);
    }
    return c;
  }

  MethodActivity activity(const char* name) {
    MethodActivity a;
    a.name = name;
    vob_event_info_t ev = event(m_f->pvob, "method fixture");
    std::string title = std::string("Title of ") + name;
    check(vob_wkf_activity_create(m_f->pvob, name, title.c_str(), m_f->stream, &ev, &a.dbid),
          std::string("activity ") + name);
    return a;
  }

  void record(MethodActivity& a, vob_vob_h_t_struct* h, uint32_t elem, uint32_t ver, bool out) {
    vob_event_info_t ev = event(m_f->pvob, nullptr);
    auto add = m_fl >= 7 ? vob_wkf_activity_cset_add_ver : vob_act_cset_add_ver;
    check(add(m_f->pvob, a.dbid, h, ver, out ? 1 : 0, nullptr, &ev), "change set of " + a.name);
    a.versions.push_back({h, elem, ver, out});
  }

  void checkin(MethodActivity& a, vob_vob_h_t_struct* h, uint32_t elem, int32_t number = 0) {
    co(h, elem);
    record(a, h, elem, ci(h, elem, number), false);
  }

  void checkout(MethodActivity& a, vob_vob_h_t_struct* h, uint32_t elem) {
    record(a, h, elem, co(h, elem), true);
  }

 private:
  std::string m_dir, m_tag;
  int m_fl;
  MethodFixture* m_f;
};

}  // namespace

int MethodFixture::make(const std::string& dir, const std::string& tag, MethodScheme scheme,
                        MethodFixture* out, std::string* why) {
  MethodFixture f;
  f.scheme = scheme;
  f.tag = tag;
  try {
    Maker(dir, tag, scheme, &f).run();
  } catch (const Failed& e) {
    if (why) *why = e.what + ": status " + std::to_string(e.status);
    return e.status;
  }
  *out = f;
  return 0;
}

namespace {

int caught(const Failed& e, std::string* why) {
  if (why) *why = e.what + ": status " + std::to_string(e.status);
  return e.status;
}

}  // namespace

int MethodFixture::add_element(vob_vob_h_t_struct* vob, uint32_t parent, const char* name,
                               uint32_t crde_root, uint32_t* elem, std::string* why) {
  try {
    Maker m("", tag, scheme, this);
    *elem = m.mkdir(vob, parent, name);
    if (crde_root) m.crde(vob, *elem, crde_root);
  } catch (const Failed& e) {
    return caught(e, why);
  }
  return 0;
}

int MethodFixture::add_version(uint32_t activity, vob_vob_h_t_struct* vob, uint32_t elem,
                               uint32_t* ver, std::string* why, int32_t number) {
  try {
    Maker m("", tag, scheme, this);
    MethodActivity a;
    a.dbid = activity;
    m.checkin(a, vob, elem, number);
    *ver = a.versions.back().ver;
    for (MethodActivity& known : activities)
      if (known.dbid == activity) known.versions.push_back(a.versions.back());
  } catch (const Failed& e) {
    return caught(e, why);
  }
  return 0;
}

int MethodFixture::set_record(uint32_t object, const char* var, const std::string& value) const {
  vob_event_info_t ev{};
  return scheme == MethodScheme::first_class
             ? vob_obj_set_process_var(pvob, object, var, value.c_str(), &ev)
             : vob_act_set_process_var(pvob, object, var, value.c_str(), &ev);
}

const MethodComponent& MethodFixture::component(const std::string& name) const {
  for (const auto& c : components)
    if (c.name == name) return c;
  throw std::out_of_range("no component " + name);
}

const MethodActivity& MethodFixture::activity(const std::string& name) const {
  for (const auto& a : activities)
    if (a.name == name) return a;
  throw std::out_of_range("no activity " + name);
}

}  // namespace tv_testing

// ---- histories (add_history) ----

namespace tv_testing {

int MethodFixture::add_history(std::string* why) {
  BlFixture b(pvob, project);
  const std::string at = "@/vobs/" + tag + "_pvob";
  auto sel = [&](const char* name) { return std::string("baseline:") + name + at; };
  auto pvar = [&](uint32_t act, const char* var, const std::string& value) {
    int st = set_record(act, var, value);
    if (st && why && why->empty()) *why = std::string("record ") + var;
    return st;
  };
  const MethodComponent& ca = component("ca");
  const MethodComponent& cb = component("cb");
  uint32_t one = activity("act_one").dbid, two = activity("act_two").dbid;
  uint32_t dev = b.make_stream("proj_dev");
  uint32_t fix = b.make_activity(dev, "dev_fix");
  uint32_t deliver = b.make_activity(stream, "deliver_dev");
  uint32_t running = b.make_activity(stream, "deliver_running");
  uint32_t rebase = b.make_activity(dev, "rebase_dev");
  uint32_t t_int = b.make_timeline(stream, ca.dbid, nullptr, ca.initial);
  uint32_t t_dev = b.make_timeline(dev, ca.dbid, nullptr, ca.initial);
  uint32_t t_cb = b.make_timeline(stream, cb.dbid, nullptr, cb.initial);
  b.add_baseline_cset(t_int, "INT_1", {{one, 2}});
  uint32_t dev1 = b.add_baseline_cset(t_dev, "DEV_1", {{fix, 1}});
  b.add_integration_arc(t_int, nullptr, dev1);
  uint32_t int2 = b.add_baseline_cset(t_int, "INT_2", {{one, 2}, {two, 1}});
  uint32_t int_cb = b.add_baseline_cset(t_cb, "INT_CB", {{one, 1}});
  // A release stream standing on proj_int's baselines of ca and cb, with
  // a composite of cc over them: three components in one configuration.
  const MethodComponent& cc = component("cc");
  uint32_t rel = b.make_stream("proj_rel");
  b.make_timeline(rel, ca.dbid, nullptr, int2);
  b.make_timeline(rel, cb.dbid, nullptr, int_cb);
  uint32_t t_cc = b.make_timeline(rel, cc.dbid, nullptr, cc.initial);
  b.add_composite(t_cc, "REL_ALL", {{int2, ca.dbid}, {int_cb, cb.dbid}});
  if (!b.ok()) {
    if (why) *why = b.error();
    return 1001;
  }
  int st = pvar(deliver, "WKF_INTEGRATION_ACTIVITY", "ver=1\nstate=0\n");
  if (st == 0)
    st = pvar(deliver, "WKF_DELIVER",
              "<deliver><CONTRIB_BLS>" + sel("DEV_1") + "</CONTRIB_BLS></deliver>");
  if (st == 0) st = pvar(running, "WKF_INTEGRATION_ACTIVITY", "ver=1\nstate=1\n");
  if (st == 0) st = pvar(rebase, "WKF_INTEGRATION_ACTIVITY", "ver=1\nstate=0\n");
  if (st == 0)
    st = pvar(rebase, "WKF_REBASE",
              "<rebase><CONTRIB_BLS>" + sel("INT_1") + "</CONTRIB_BLS><OLD_FOUND>" +
                  sel("ca_INITIAL") + "</OLD_FOUND></rebase>");
  return st;
}

}  // namespace tv_testing
