// Baselines and timelines for the method tests: a project repository with
// a project, its streams and components, stream timelines founded on
// baselines, baselines on timelines and on components, and integration
// arcs, on either storage scheme.  Everything goes through libvob, so the
// entries are the ones the library itself records; only add_raw_entry
// writes the engine's list directly (entries libvob never makes).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testing/support.h"
#include "vob/vob.h"

namespace tv_testing {

// Flags the repository as replicated straight through the engine (as a
// replica copy would); 0 or the engine's status.
int mark_replicated(vob_vob_h_t_struct* vob);

class BlFixture {
 public:
  // A new project repository in dir with the tag and a project "proj", at
  // the feature level (0: 7, first-class objects; 6: the older scheme).
  BlFixture(const std::string& dir, const std::string& tag, int feature_level = 0);
  // Works in an open project repository with the project (kept open).
  BlFixture(vob_vob_h_t_struct* vob, uint32_t project) : vob_(vob), project_(project) {}
  ~BlFixture();
  BlFixture(const BlFixture&) = delete;
  BlFixture& operator=(const BlFixture&) = delete;

  vob_vob_h_t_struct* vob() const { return vob_; }
  // 0 when the fixture could not be made; the failing step is in error().
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  uint32_t make_stream(const char* name);
  // Gives a stream its branch type of the same name (global), as stream
  // creation does: a stream without one is read-only. 0 or the status.
  static int bind_stream_brtype(vob_vob_h_t_struct* vob, uint32_t stream, const char* name);
  // A component with its initial baseline "<name>_INITIAL".
  uint32_t make_component(const char* name, uint32_t* initial = nullptr);
  // A baseline recorded on the component itself (its main timeline).
  uint32_t component_baseline(uint32_t component, const char* name, const char* info = "");
  // A stream timeline for the component: the foundation link from the
  // baseline (of any open repository) is its first entry.
  uint32_t make_timeline(uint32_t stream, uint32_t component, vob_vob_h_t_struct* fdn_vob,
                         uint32_t foundation);
  uint32_t add_baseline(uint32_t timeline, const char* name, const char* info = "");
  // A composite baseline on the timeline recording the member baselines,
  // each with its component (all in this repository).
  uint32_t add_composite(uint32_t timeline, const char* name,
                         const std::vector<std::pair<uint32_t, uint32_t>>& members);
  // A deliver link from the baseline to the timeline: an integration arc.
  uint32_t add_integration_arc(uint32_t timeline, vob_vob_h_t_struct* from_vob, uint32_t baseline);
  // A further foundation link (a rebase): a foundation arc.
  uint32_t add_foundation_arc(uint32_t timeline, vob_vob_h_t_struct* from_vob, uint32_t baseline);
  // An entry of any stored kind, straight into the timeline's list.
  void add_raw_entry(uint32_t timeline, int32_t kind, uint32_t id);
  // An activity of the stream (its change set stays empty).
  uint32_t make_activity(uint32_t stream, const char* name);
  // A baseline on the timeline recording the (activity, count) pairs.
  uint32_t add_baseline_cset(uint32_t timeline, const char* name,
                             const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
  // Rewrites the timeline's list with only the entries at the given
  // positions, in that order (damaged histories; first-class scheme only).
  void reorder_entries(uint32_t timeline, const std::vector<int>& order);
  // Gives the component a root directory: a ComponentRootDir link to the
  // root of the repository (the project repository when null).
  void set_root(uint32_t component, vob_vob_h_t_struct* root_vob = nullptr);
  // A label type as the baseline's version map; incremental marks it so.
  uint32_t add_vermap(uint32_t baseline, const char* name, bool incremental);
  // A replica object that is not this one (for mastership cases).
  uint32_t make_replica(const char* name);
  // Deletes an object straight through the engine (a member removed
  // behind the method's back).
  void remove_object(uint32_t dbid);

 private:
  uint32_t link(uint32_t timeline, vob_vob_h_t_struct* from_vob, uint32_t baseline, int wk);
  // "<kind>:oid:<oid>@<repository>", as the method's records name objects.
  std::string oid_selector(uint32_t dbid);
  void fail(const std::string& step, int st);

  vob_vob_h_t_struct* vob_ = nullptr;
  uint32_t project_ = 0;
  std::string error_;
};

}  // namespace tv_testing
