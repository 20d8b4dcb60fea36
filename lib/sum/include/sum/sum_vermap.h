// sum_vermap.h - SUM_Vermap, the version map of a baseline: a label type of
// the repository that holds the component's versions.  An incremental map
// labels only what changed since the map it stands on; a full map labels
// every version (the library's layout is in vob/vob_wkf_bl.h).  Also the
// callback holder of the labeling runs.
#pragma once

#include "sum/sum_lists.h"
#include "sum/sum_vob_object.h"

class SUM_Baseline;
class SUM_Component;
class SUM_Element;
class SUM_Version;

class SUM_Vermap : public SUM_NamedObject {
 public:
  // Progress of a long map operation (promotion, creation): i of n done;
  // nonzero asks it to stop.  Reserved: the library does each map in one
  // transaction, so nothing calls it yet.
  typedef int (*Callback)(void* data, int i, int n);

  SUM_Vermap() = default;
  SUM_Vermap(const SUM_Vob& vob, unsigned dbid) : SUM_NamedObject(vob, dbid) {}

  // The map an object is, or a null map when it is no label type.
  static SUM_Vermap convert(const SUM_VobObject& object);

  int is_incremental(int& answer) const;
  // 1002 when the map (with the maps it stands on) holds no version of it.
  int lookup_version(const SUM_Element& element, SUM_Version& out) const;

  // A new incremental map over base (a null base, or base_is_initial, for
  // the empty map of an initial baseline) labelling the versions.
  static int create(const SUM_Vob& vob, const char* name, const SUM_Vermap& base,
                    const SUM_VersionList& versions, int base_is_initial, const char* view_tag,
                    const char* comment, void* cb_data, Callback cb, SUM_Vermap& out);
  int promote(const char* view_tag, const char* comment, void* cb_data, Callback cb) const;
  // The label type becomes the map of a baseline of the component.
  static int import_lbtype(const SUM_VobObject& lbtype, const char* view_tag,
                           const SUM_Component& component, const char* baseline_name,
                           const char* comment, SUM_Vermap& out);
  // Gives the map back as a plain label type.
  int export_lbtype(const char* view_tag, const char* comment) const;
  int destroy(const char* view_tag, const char* comment) const;
  // 0 in ok (with a message) while another map stands on this one.
  int ok_to_destroy(int& ok) const;
  // Maps here are not mastered apart from their repository: never blocked.
  int modmaster_blocked(int& blocked) const;
};

// What upgrade_baselines tells its caller around each baseline.
class LabelBaselinesCb {
 public:
  enum SumOpStatus { SumOpStarting = 0, SumOpDone = 1, SumOpFailed = 2 };
  typedef void (*Fn)(LabelBaselinesCb& holder, int& answer);

  LabelBaselinesCb() = default;
  LabelBaselinesCb(Fn fn, void* data) : m_fn(fn), m_data(data) {}

  // Stores the arguments and asks the function; 0 without one.
  int invoke(const SUM_Baseline& baseline, int pass, SumOpStatus status, int percent);

  void* data() const { return m_data; }
  const SUM_Baseline* baseline() const { return m_baseline; }
  int pass() const { return m_pass; }
  SumOpStatus status() const { return m_status; }
  int percent() const { return m_percent; }

 private:
  Fn m_fn = nullptr;
  void* m_data = nullptr;
  const SUM_Baseline* m_baseline = nullptr;  // valid during the call only
  int m_pass = 0;
  SumOpStatus m_status = SumOpStarting;
  int m_percent = 0;
};

// The integer part of (i * 100) / n + 0.5: the percentage reported for the
// item at position i (from 0) of n.
int sum_percent(int i, int n);
