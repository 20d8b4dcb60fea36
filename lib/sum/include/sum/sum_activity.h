// sum_activity.h - SUM_Activity, an activity of the change method and its
// change set: the versions it holds, those recorded within a range of its
// modification counts, its checkouts, the components it touches and the
// stream that owns it, on either storage scheme.
#pragma once

#include "sum/sum_activity_base.h"
#include "sum/sum_iter.h"
#include "sum/sum_lists.h"
#include "sum/sum_oid.h"
#include "sum/sum_version.h"

class SUM_Stream;
class SUM_Component;

class SUM_Activity : public SUM_ActivityBase {
 public:
  // The cached modification count when no caller has set one.
  static constexpr unsigned UNKNOWN_MOD_COUNT = 0xFFFFFFFFu;

  SUM_Activity() = default;
  SUM_Activity(const SUM_Vob& vob, unsigned dbid) : SUM_ActivityBase(vob, dbid) {}
  SUM_Activity(const SUM_Activity& other) = default;
  SUM_Activity& operator=(const SUM_Activity& other) = default;
  ~SUM_Activity() override;

  int is_reparent_ok() const { return 0; }

  static SUM_Activity convert(const SUM_VobObject& object);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                     SUM_Activity& out);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                     SUM_Activity& out);

  int stream(SUM_Stream& out) const;
  int has_change_set(int& has) const;
  int change_set(SUM_VersionList& out, int& unreadable) const;
  int change_set_in_range(unsigned low, unsigned high, const SUM_Oid& vob_oid,
                          const SUM_Oid& elem_oid, SUM_VersionList& out) const;
  int checkouts(SUM_VersionList& out) const;
  int has_checkouts(int& has) const;
  int has_checkins(int& has) const;
  int fix_checkin(const SUM_Version& version) const;
  int fix_checkout(const SUM_Version& version) const;

  // The count a caller set (1002 while none is known), and the one the
  // repository holds now.
  int mod_count(unsigned& out) const;
  int set_mod_count(unsigned count);
  int current_mod_count(unsigned& out) const;

  // The components the change set touches, with the count recorded for
  // each (entry i of one belongs to entry i of the other).
  int components_modcnts(SUM_ComponentList& components, SUM_ModCntList& counts) const;
  int components(SUM_ComponentList& components) const;

 private:
  int fix(const SUM_Version& version, int checked_out, const char* comment) const;

  unsigned m_mod_count = UNKNOWN_MOD_COUNT;
};
