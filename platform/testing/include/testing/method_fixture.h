// A small world of the change method, made through the repository client
// library in real repositories, for tests and for `tvsum demo`: a project
// repository with a project, its integration stream and three components,
// two component repositories, and activities whose change sets reach into
// both.  Either storage scheme: first-class objects (feature level 7) or
// the older form (feature level 6).
//
//   <tag>_pvob   project repository: project "proj", stream "proj_int",
//                components "ca" (VOB-level, root of <tag>_cvob1),
//                "cb" (sub-VOB, root "cb_root" in <tag>_cvob2) and "cc"
//                (rootless); each with its initial baseline "<c>_INITIAL"
//   <tag>_cvob1  directory elements d1, d2 (component ca)
//   <tag>_cvob2  cb_root and cb_root/e1 (component cb), loose (no component)
//
// Activities of proj_int, each change set in the order recorded:
//   act_one   d1 /main/1, d1 /main/2, cb_root/e1 /main/1
//   act_two   d2 /main/1, loose /main/1, then d1 checked out (left so)
//   act_empty nothing
//
// The directory elements keep the fixture free of type managers.  A caller
// that needs more (baselines, timelines) extends it through the handles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vob/vob.h"

namespace tv_testing {

enum class MethodScheme { first_class, older };

struct MethodVersion {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t elem = 0;
  uint32_t ver = 0;
  bool checked_out = false;
};

struct MethodActivity {
  std::string name;
  uint32_t dbid = 0;
  std::vector<MethodVersion> versions;  // in the order recorded
};

struct MethodComponent {
  std::string name;
  uint32_t dbid = 0;
  uint32_t initial = 0;                    // its initial baseline
  vob_vob_h_t_struct* root_vob = nullptr;  // null for a rootless component
  uint32_t root = 0;                       // its root directory element
};

struct MethodFixture {
  MethodScheme scheme = MethodScheme::first_class;
  std::string tag;  // prefix of the repository tags
  vob_vob_h_t_struct* pvob = nullptr;
  vob_vob_h_t_struct* cvob1 = nullptr;
  vob_vob_h_t_struct* cvob2 = nullptr;
  uint32_t project = 0;
  uint32_t stream = 0;
  std::vector<MethodComponent> components;  // ca, cb, cc
  std::vector<MethodActivity> activities;   // act_one, act_two, act_empty
  uint32_t loose = 0;                       // cvob2's element in no component

  // Makes the world with its repositories' storage in dir, tags
  // "/vobs/<tag>_pvob" and so on.  0, or the failing status with what
  // failed in *why.
  static int make(const std::string& dir, const std::string& tag, MethodScheme scheme,
                  MethodFixture* out, std::string* why);

  // Histories over the world (both components with roots):
  //   stream "proj_dev", activities "dev_fix" (proj_dev), "deliver_dev",
  //   "deliver_running" (proj_int), "rebase_dev" (proj_dev);
  //   ca in proj_int: [fdn ca_INITIAL, INT_1 {act_one:2}, deliver DEV_1,
  //                    INT_2 {act_one:2, act_two:1}]
  //   ca in proj_dev: [fdn ca_INITIAL, DEV_1 {dev_fix:1}]
  //   cb in proj_int: [fdn cb_INITIAL, INT_CB {act_one:1}]
  //   stream "proj_rel": ca founded on INT_2, cb on INT_CB, and
  //   cc: [fdn cc_INITIAL, REL_ALL, a composite of INT_2 and INT_CB]
  // deliver_dev is a finished deliver of DEV_1, deliver_running one still
  // running, rebase_dev a finished rebase of proj_dev onto INT_1.
  int add_history(std::string* why);

  // Additions to a made world; 0 or the failing status with *why.  A
  // directory element under parent (its CRDE set to crde_root unless 0);
  // a new version of the element on main, checked in for the activity
  // (numbered so when number is above 0).
  int add_element(vob_vob_h_t_struct* vob, uint32_t parent, const char* name, uint32_t crde_root,
                  uint32_t* elem, std::string* why);
  int add_version(uint32_t activity, vob_vob_h_t_struct* vob, uint32_t elem, uint32_t* ver,
                  std::string* why, int32_t number = 0);
  // A named text on a method object (an integration record, say).
  int set_record(uint32_t object, const char* var, const std::string& value) const;

  const MethodComponent& component(const std::string& name) const;
  const MethodActivity& activity(const std::string& name) const;
};

}  // namespace tv_testing
