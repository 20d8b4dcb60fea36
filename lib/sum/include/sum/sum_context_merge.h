// sum_context_merge.h - SUM_ContextMerge: after a deliver or rebase has
// merged versions into the target view, each type manager that supports
// "context_merge" is run once with an XML document naming the files it
// manages among the merged versions and the baselines the operation moves.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_lists.h"
#include "sum/sum_stream.h"
#include "sum/sum_version.h"
#include "sum/xml_element.h"

class SUM_ContextMerge {
 public:
  SUM_ContextMerge() = default;
  ~SUM_ContextMerge() = default;
  SUM_ContextMerge(const SUM_ContextMerge&) = delete;
  SUM_ContextMerge& operator=(const SUM_ContextMerge&) = delete;

  enum { op_none = 0, op_deliver = 2, op_rebase = 3 };

  int enter_deliver_baselines(const SUM_BaselineList& bls);
  int enter_rebase_baselines(const SUM_Component& component, const SUM_Baseline& current,
                             const SUM_Baseline& next);
  int enter_rebase_baselines(const SUM_ComponentList& components, const SUM_BaselineList& current,
                             const SUM_BaselineList& next);
  int enter_version(const SUM_Version& version);
  int enter_version(const SUM_VersionList& versions);
  // Runs every manager that has versions, in order of their names.
  int invoke(const SUM_View& view);
  int report_baselines(XML_Element& element);

  int eltype_get_mgr(const SUM_VobObject& eltype, SUM_String& mgr);
  int mgr_has_context_merge(const SUM_String& mgr, int& supported);
  SUM_VersionList& mgr_get_ver_list(const SUM_String& mgr);
  // One manager's run with its versions.
  int invoke(const SUM_String& mgr, const SUM_VersionList& versions, const SUM_View& view);

  // The document handed to the manager (built, not written).
  int document(const SUM_VersionList& versions, const SUM_View& view, SUM_String& out);

  int op_kind() const { return m_op_kind; }
  const SUM_ComponentList& components() const { return m_components; }

 private:
  std::map<std::pair<vob_vob_h_t_struct*, unsigned>, SUM_String> m_mgr_by_eltype;
  std::map<std::string, int> m_mgr_supports;
  std::map<std::string, SUM_VersionList> m_versions_by_mgr;
  int m_op_kind = op_none;
  SUM_ComponentList m_components;
  SUM_BaselineList m_deliver_baselines;
  SUM_BaselineList m_old_foundation_baselines;
  SUM_BaselineList m_new_foundation_baselines;
};

// The baseline of the foundation arc before the baseline's own entry in
// its timeline: the foundation its stream had when it made it.
int baseline_compute_prior_foundation(const SUM_Baseline& baseline, SUM_Baseline& prior);
int baselines_compute_prior_foundations(const SUM_BaselineList& bls, SUM_BaselineList& priors,
                                        SUM_ComponentList& components);
// Text with "&", "<", ">" and '"' written as entities.
SUM_String sum_xml_escape(const SUM_String& text);
