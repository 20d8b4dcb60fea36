// sum_repair.h - the check and repair of the method's metadata: one run
// control (SUM_RepairControl) and one scanner per kind of object.  A
// scanner walks from its object down through the objects below it, prints
// each inconsistency as a warning of the catalog "sum/repair" and, with
// the control's fix flag, repairs what it can after asking (or at once
// with the force flag).  A scan returns 0 or the first failing status of a
// repository or method call; findings are printed, not returned.
//
// Hyperlink types of this repository layer: Change 25, the stream's own
// branch type 26 (the guard of a stream's versions), Foundation 32,
// ComponentRootDir 66, UseBaseline 67, BaselineLbtype 69.  A branch type
// is owned by its stream directly (the 26 arrow arriving at it), so the
// branch-type checks have no separate global type to pass through.
#pragma once

#include <vector>

#include "ks/imsg.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_folder.h"
#include "sum/sum_hyperlink.h"
#include "sum/sum_oid.h"
#include "sum/sum_stream.h"
#include "sum/sum_version.h"
#include "vob/vob_wkf.h"

// Project-repository scan types: 4 repository and tracker checks, 5
// repository checks only, 6 tracker checks only; 1 and 3 are the first
// scan type's values (3 for a tracker-side scan).
enum RepairScanType {
  REPAIR_SCAN_1 = 1,
  REPAIR_SCAN_3 = 3,
  REPAIR_SCAN_ALL = 4,
  REPAIR_SCAN_VOB = 5,
  REPAIR_SCAN_TRACKER = 6
};

// The catalog "sum/repair" (library "sum_lib", facility 22).
extern "C" const imsg_catalog_t* sum_repair_catalog(void);

class SUM_RepairControl {
 public:
  SUM_RepairControl(int fix, int force, int verbose, int deep_check, RepairScanType scan_type,
                    RepairScanType pvob_scan_type, const SUM_Component& component,
                    const SUM_View& view, const SUM_Replica& replica, int suppress_int_msg);
  ~SUM_RepairControl();

  // 1 once any control has been built in this process.
  static int is_valid();
  RepairScanType scan_type() const { return m_scan_type; }
  RepairScanType pvob_scan_type() const { return m_pvob_scan_type; }
  int is_fix() const { return m_fix; }
  int is_force() const { return m_force; }
  int verbose() const { return m_verbose; }
  int deep_check() const { return m_deep_check; }
  int suppress_int_msg() const { return m_suppress_int_msg; }
  // 1 when a component was given and lives in vob.
  int component(const SUM_Vob& vob, SUM_Component& out) const;
  // 1 with the family identifier of the repository holding the given
  // component's root directory, else 0 and the null identifier.
  int comp_vob(const SUM_Vob& vob, SUM_Oid& out) const;
  int cur_view(SUM_View& out) const;
  // The tag of the control's view ("" without one).
  SUM_String view_tag() const;

  // Asks question (kind 4, yes/no, default no) unless forced: 1 to go on.
  int confirm(const char* question) const;
  int confirm(int index) const;
  // Prints catalog message index with kind, and its arguments.
  static void say(int kind, int index, ...);
  // The tracker checks run for these scan types.
  int repo_checks() const { return m_pvob_scan_type != REPAIR_SCAN_TRACKER; }
  int tracker_checks() const { return m_pvob_scan_type != REPAIR_SCAN_VOB; }

  // What the scanners learn of facts no scan or repair changes (a
  // branch's type, the stream owning a branch type, a stream's project, a
  // project bound to no tracker), kept while the control lives so that
  // each is read once (sum_repair_int.h).
  struct Memo;
  Memo& memo() const;

 private:
  // A control is never copied: the copy is empty, assignment does nothing.
  SUM_RepairControl(const SUM_RepairControl&) {}
  SUM_RepairControl& operator=(const SUM_RepairControl&) { return *this; }

  RepairScanType m_scan_type = REPAIR_SCAN_1;
  RepairScanType m_pvob_scan_type = REPAIR_SCAN_ALL;
  int m_fix = 0;
  int m_force = 0;
  int m_verbose = 0;
  int m_deep_check = 0;
  SUM_Component m_component;
  SUM_Replica m_replica;  // kept for the caller; no scanner reads it
  SUM_View m_view;
  int m_suppress_int_msg = 0;
  mutable Memo* m_memo = nullptr;
};

enum HowConnectBroken {
  CONNECT_OK = 0,
  CONNECT_NO_VOB = 1,
  CONNECT_NO_OBJECT = 2,
  CONNECT_UNKNOWN = 3
};

// A hyperlink leaving the scanned object: does its to-end still exist?
class SUM_RepairHyperlink {
 public:
  SUM_RepairHyperlink(SUM_RepairControl* control, const SUM_Hyperlink& hyperlink)
      : m_control(control), m_hlink(hyperlink) {}
  unsigned dbid() const;
  int scan(int& broken, HowConnectBroken& how, int quiet);
  int scan(int& broken, int quiet);
  int cleanup();
  const SUM_Hyperlink& hyperlink() const { return m_hlink; }
  // The to-end object the last scan found connected (null otherwise).
  SUM_VobObject to_end() const;

 protected:
  int check_hlink(int& broken, HowConnectBroken& how) const;

 private:
  SUM_RepairControl* m_control;
  SUM_Hyperlink m_hlink;
  mutable vob_vob_h_t_struct* m_to_vob = nullptr;
  mutable uint32_t m_to_dbid = 0;
};

// A hyperlink arriving at the scanned object: does its from-end exist?
class SUM_RepairObjectArrow {
 public:
  SUM_RepairObjectArrow(SUM_RepairControl* control, const SUM_Hyperlink& hyperlink)
      : m_control(control), m_hlink(hyperlink) {}
  unsigned dbid() const;
  int scan(int& broken, HowConnectBroken& how, int quiet);
  int scan(int& broken, int quiet);
  int cleanup();

 protected:
  int check_arrow(int& broken, HowConnectBroken& how) const;

 private:
  SUM_RepairControl* m_control;
  SUM_Hyperlink m_hlink;
};

class SUM_RepairActivity : public SUM_Activity {
 public:
  SUM_RepairActivity(SUM_RepairControl* control, const SUM_Activity& activity)
      : SUM_Activity(activity), m_control(control) {}
  int scan();

  // "ACT_VOB_MODCNT" split into its entries (sum_repair_activity.cpp).
  static int parse_vob_modcnt(const SUM_String& text, int& format,
                              std::vector<vob_modcnt_entry_t>& entries);

 protected:
  int check_vob_modcnt(int& bad);
  int repair_vob_modcnt();
  int check_changeset();
  int cset_hlinks(SUM_HyperlinkList& out) const;
  // The activity's own stream, read once for its whole change set when a
  // version first needs it.
  struct OwnStream {
    int read = 0;
    SUM_Stream stream;
  };
  // One version of the change set; branch is the version's when already
  // read, else 0.
  int check_version(const SUM_VobObject& object, uint32_t branch, int& bad, OwnStream& mine) const;

 private:
  int delete_bad_vers(SUM_HyperlinkList broken);

  SUM_RepairControl* m_control;
  std::vector<vob_modcnt_entry_t> m_bad;  // bad entries found by check_vob_modcnt
  OwnStream m_own;
};

enum HowStreamBroken {
  STREAM_FOUND = 1,
  STREAM_NONE = 2,
  STREAM_GLOBAL_BROKEN = 3,
  STREAM_GUARD_BROKEN = 4,
  STREAM_MULTIPLE = 5,
  STREAM_NOT_STREAM = 6
};

class SUM_RepairBrtype {
 public:
  SUM_RepairBrtype(SUM_RepairControl* control, const SUM_BranchType& type)
      : m_control(control), m_brtype(type) {}
  int scan();
  int stream(int& found, HowStreamBroken& how);
  int cur_stream(SUM_Stream& out) const;
  // The versions found with no valid activity and with broken arrows.
  const SUM_VersionList& orphans() const { return m_orphans; }

 protected:
  int versions(SUM_VersionList& out) const;
  int check_versions(const SUM_VersionList& list);
  int check_change_arrows(const SUM_Version& version, const SUM_String& path, int& bad,
                          SUM_VersionList& orphans);
  int get_cset_ent_kind(const SUM_Activity& activity, unsigned hlink, unsigned& kind) const;
  int cleanup_illegal_change_hlink(const SUM_Hyperlink& hyperlink);
  int clean_broken_arrow(const SUM_Version& version);
  int make_activity();
  int repair_versions();

 private:
  SUM_RepairControl* m_control;
  SUM_BranchType m_brtype;
  SUM_Stream m_stream;
  SUM_Activity m_repair_act;
  SUM_VersionList m_orphans;
  SUM_VersionList m_broken_arrows;
};

class SUM_RepairBaseline {
 public:
  SUM_RepairBaseline(SUM_RepairControl* control, const SUM_Baseline& baseline)
      : m_control(control), m_baseline(baseline) {}
  int scan();
  static int is_composite_bl(const SUM_Baseline& baseline, int& composite);

 protected:
  int check_lbtype_hlink();
  int check_foundation_hlink();
  int check_usebaseline_arrow();
  int check_dep_bls(const SUM_BaselineDependencyList& deps, int& bad_count, SUM_String& xml);
  int repair_deps(const SUM_String& xml);

 private:
  SUM_RepairControl* m_control;
  SUM_Baseline m_baseline;
};

class SUM_RepairComponent {
 public:
  SUM_RepairComponent(SUM_RepairControl* control, const SUM_Component& component)
      : m_control(control), m_component(component) {}
  int scan();

 protected:
  int check_root_hlink();
  int check_baseline();

 private:
  SUM_RepairControl* m_control;
  SUM_Component m_component;
};

class SUM_RepairComponentVob {
 public:
  SUM_RepairComponentVob(SUM_RepairControl* control, const SUM_Vob& vob)
      : m_control(control), m_vob(vob) {}
  int scan();

 protected:
  int check_comp_root();
  int check_root_arrows(const SUM_VobObject& element, const char* name);

 private:
  SUM_RepairControl* m_control;
  SUM_Vob m_vob;
};

// A label type, which this layer has no class of its own for.
class SUM_RepairLbtype {
 public:
  SUM_RepairLbtype(SUM_RepairControl* control, const SUM_NamedObject& type)
      : m_control(control), m_lbtype(type) {}
  int scan();

 private:
  SUM_RepairControl* m_control;
  SUM_NamedObject m_lbtype;
};

enum PvarFormatType { PVAR_MOD_COMPS = 0, PVAR_RECBLS = 1 };

class SUM_RepairPvar {
 public:
  SUM_RepairPvar(SUM_RepairControl* control, const SUM_ActivityBase& owner, PvarFormatType format,
                 const SUM_String& text)
      : m_control(control), m_owner(owner), m_format(format), m_text(text) {}
  int scan(int& bad_count, SUM_String& fixed_text);

 protected:
  int check_one_uni_sel(const SUM_String& selector, int& bad);
  int check_proj_modcomp(int& bad_count, SUM_String& fixed_text);
  int check_stream_recbls(int& bad_count, SUM_String& fixed_text);

 private:
  SUM_RepairControl* m_control;
  SUM_ActivityBase m_owner;
  PvarFormatType m_format;
  SUM_String m_text;
};

class SUM_RepairStream {
 public:
  SUM_RepairStream(SUM_RepairControl* control, const SUM_Stream& stream)
      : m_control(control), m_stream(stream) {}
  int scan();

 protected:
  int check_iguard_hlink();
  int check_usebaseline_hlink();
  int check_baseline();
  int check_recbls_pvar();
  int repair_recbls_pvar(const SUM_String& old_text, const SUM_String& new_text);

 private:
  SUM_RepairControl* m_control;
  SUM_Stream m_stream;
};

class SUM_RepairProject {
 public:
  SUM_RepairProject(SUM_RepairControl* control, const SUM_Project& project)
      : m_control(control), m_project(project) {}
  int scan();
  int check_mod_comps();

 protected:
  int repair_modcomp_pvar(const SUM_String& old_text, const SUM_String& new_text);

 private:
  SUM_RepairControl* m_control;
  SUM_Project m_project;
};

class SUM_RepairFolder {
 public:
  SUM_RepairFolder(SUM_RepairControl* control, const SUM_Folder& folder)
      : m_control(control), m_folder(folder) {}
  int scan();

 private:
  SUM_RepairControl* m_control;
  SUM_Folder m_folder;
};

class SUM_RepairProjectVob {
 public:
  SUM_RepairProjectVob(SUM_RepairControl* control, const SUM_Vob& vob)
      : m_control(control), m_vob(vob) {}
  // Always 0: the statuses of its component, folder and tracker scans are
  // not passed on.
  int scan();

 private:
  SUM_RepairControl* m_control;
  SUM_Vob m_vob;
};
