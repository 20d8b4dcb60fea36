// Baselines and timelines for the method tests: a project repository with
// streams and components, stream timelines founded on baselines, baselines
// on timelines and on components, and integration arcs.  Objects the
// client library has no call for yet (streams, components) are made
// straight through the engine; everything else goes through libvob, so the
// entries are the ones the library itself records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/support.h"
#include "vob/vob.h"

namespace tv_testing {

class BlFixture {
 public:
  // A new project repository in dir with the tag, at the feature level
  // (0: the library's current level); first-class method objects need 7.
  BlFixture(const std::string& dir, const std::string& tag, int feature_level = 0);
  ~BlFixture();
  BlFixture(const BlFixture&) = delete;
  BlFixture& operator=(const BlFixture&) = delete;

  vob_vob_h_t_struct* vob() const { return vob_; }
  // 0 when the fixture could not be made; the failing step is in error().
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  uint32_t make_stream(const char* name);
  uint32_t make_component(const char* name);
  // A baseline recorded on the component itself (its main timeline).
  uint32_t component_baseline(uint32_t component, const char* name, const char* info = "");
  // A stream timeline for the component: the foundation link from the
  // baseline (of any open repository) is its first entry.
  uint32_t make_timeline(uint32_t stream, uint32_t component, vob_vob_h_t_struct* fdn_vob,
                         uint32_t foundation);
  uint32_t add_baseline(uint32_t timeline, const char* name, const char* info = "");
  // A deliver link from the baseline to the timeline: an integration arc.
  uint32_t add_integration_arc(uint32_t timeline, vob_vob_h_t_struct* from_vob, uint32_t baseline);
  // A further foundation link (a rebase): a foundation arc.
  uint32_t add_foundation_arc(uint32_t timeline, vob_vob_h_t_struct* from_vob, uint32_t baseline);
  // An entry of any stored kind, straight into the timeline's list.
  void add_raw_entry(uint32_t timeline, int32_t kind, uint32_t id);

 private:
  uint32_t make_raw(int32_t mtype, const char* name);
  uint32_t link(uint32_t timeline, vob_vob_h_t_struct* from_vob, uint32_t baseline, int wk);
  void fail(const std::string& step, int st);

  vob_vob_h_t_struct* vob_ = nullptr;
  std::string error_;
};

}  // namespace tv_testing
