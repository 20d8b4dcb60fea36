// sum_baseline_diffvers.cpp - the latest versions behind a list of
// differences: of each element, and of each element on one stream's
// branches (the deliver engine's versions to merge).
#include <vector>

#include "ks/imsg.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_cache.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_version.h"
#include "sum/sum_vob.h"
#include "sum_int_error.h"
#include "vob/vob_diffchkpnt.h"
#include "vob/vob_ver.h"

namespace {

enum { MSG_NO_STREAM_FOR_BRTYPE = 81, MSG_CHECKED_OUT = 85, MSG_NOT_REPLICATED = 86 };

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

// Kept on even with object caching off: a branch type's owner never
// changes while a command runs.
SUM_Cache<SUM_BranchType, SUM_Stream>& brtype_cache() {
  static auto* cache = new SUM_Cache<SUM_BranchType, SUM_Stream>("Brtype_to_stream", 1);
  return *cache;
}

// The positions of the versions, grouped by repository in order of first
// appearance: ids mean something only in their own repository.
std::vector<std::vector<unsigned>> by_vob(const SUM_VersionList& vers) {
  std::vector<std::vector<unsigned>> groups;
  std::vector<bool> done(vers.length(), false);
  for (unsigned j = 0; j < vers.length(); j++) {
    if (done[j]) continue;
    groups.emplace_back();
    for (unsigned k = j; k < vers.length(); k++)
      if (!done[k] && vers[k].vob() == vers[j].vob()) {
        groups.back().push_back(k);
        done[k] = true;
      }
  }
  return groups;
}

}  // namespace

int LatestVersion::init(const SUM_Version& version) {
  if (version.is_null()) return SUM_LOG_INT_ERROR();
  uint32_t ver = version.dbid(), elem = 0, branch = 0, number = 0;
  int st = vob_ver_get_details(version.vob().handle(), 1, &ver, &elem, &branch, &number);
  if (st) return st;
  return init(version, SUM_Element(version.vob(), elem), SUM_NamedObject(version.vob(), branch),
              number);
}

int LatestVersion::init(const SUM_Version& version, const SUM_Element& element,
                        const SUM_NamedObject& branch, uint32_t number) {
  m_version = version;
  m_element = element;
  m_branch = branch;
  m_number = number;
  return 0;
}

int LatestVersion::is_later_than(const LatestVersion& o) const {
  if (m_element != o.m_element || m_branch != o.m_branch) {
    SUM_LOG_INT_ERROR();
    return 1;
  }
  return m_number > o.m_number ? 1 : 0;
}

int BaselineDiff::derive_LatestVersionList(const SUM_VersionList& versions,
                                           LatestVersionList& out) {
  SUM_Trace t("BaselineDiff::derive_LatestVersionList");
  if (versions.is_empty()) return 0;
  out.clear();
  unsigned n = versions.length();
  for (unsigned j = 0; j < n; j++)
    if (versions[j].is_null()) return failed(t, __LINE__, SUM_FAILED);
  std::vector<uint32_t> elems(n), branches(n), numbers(n);
  // One request per repository rather than taking all to be in the first
  // one's: a difference's versions may lie in several.
  for (const std::vector<unsigned>& at : by_vob(versions)) {
    std::vector<uint32_t> ids, e(at.size()), b(at.size()), num(at.size());
    for (unsigned k : at) ids.push_back(versions[k].dbid());
    if (vob_ver_get_details(versions[at[0]].vob().handle(), static_cast<int>(ids.size()),
                            ids.data(), e.data(), b.data(), num.data()))
      return failed(t, __LINE__, 1);
    for (size_t k = 0; k < at.size(); k++) {
      elems[at[k]] = e[k];
      branches[at[k]] = b[k];
      numbers[at[k]] = num[k];
    }
  }
  for (unsigned j = 0; j < n; j++) {
    const SUM_Vob& v = versions[j].vob();
    LatestVersion lv;
    lv.init(versions[j], SUM_Element(v, elems[j]), SUM_NamedObject(v, branches[j]), numbers[j]);
    out.append(lv);
  }
  return 0;
}

int BaselineDiff::diffs_to_vers(const BaselineDiffList& diffs, SUM_VersionList& out) {
  SUM_Trace t("BaselineDiff::diffs_to_vers");
  out.clear();
  // Elements in order of first appearance, each found through a table: a
  // full baseline's thousands of elements are not searched once a version.
  std::vector<LatestVersion> work;
  SUM_HashTab<SUM_Element, unsigned> at(1024);
  for (unsigned i = 0; i < diffs.length(); i++) {
    SUM_VersionList vers;
    int st = diffs[i].versions(vers);
    if (st) return failed(t, __LINE__, st);
    LatestVersionList entries;
    if ((st = derive_LatestVersionList(vers, entries)) != 0) return failed(t, __LINE__, st);
    for (unsigned j = 0; j < entries.length(); j++) {
      const LatestVersion& e = entries[j];
      if (const unsigned* k = at.lookup(e.element())) {
        if (e.is_later_than(work[*k])) work[*k] = e;
        continue;
      }
      at.enter(e.element(), static_cast<unsigned>(work.size()));
      work.push_back(e);
    }
  }
  // Each version carries its element, so its callers need not read it again.
  for (const LatestVersion& lv : work)
    out.append(SUM_Version(lv.version().vob(), lv.version().dbid(), lv.element()));
  return 0;
}

int BaselineDiff::diffs_to_vers_in_stream(const BaselineDiffList& diffs, const SUM_Stream& stream,
                                          SUM_HashTab<SUM_Element, SUM_Version>& table) {
  std::vector<SUM_VersionList> read;
  const int st = diffs_versions(diffs, read);
  return st ? st : diffs_to_vers_in_stream(read, stream, table);
}

int BaselineDiff::diffs_to_vers_in_stream(const std::vector<SUM_VersionList>& diff_versions,
                                          const SUM_Stream& stream,
                                          SUM_HashTab<SUM_Element, SUM_Version>& table) {
  SUM_Trace t("BaselineDiff::diffs_to_vers_in_stream");
  SUM_CacheControl caching;  // the stream of each branch type is asked once
  const imsg_catalog_t* cat = _sum_baseline_sum_msg_table_adr();
  SUM_VobList replicated;
  unsigned reported = 0;  // each replicated repository is named once per call
  for (const SUM_VersionList& vers : diff_versions) {
    int st = 0;
    unsigned n = vers.length();
    for (unsigned j = 0; j < n; j++)
      if (vers[j].is_null()) return failed(t, __LINE__, SUM_FAILED);

    std::vector<SUM_BranchType> brtypes(n);
    for (const std::vector<unsigned>& at : by_vob(vers)) {
      const SUM_Vob& v = vers[at[0]].vob();
      std::vector<uint32_t> ids, types(at.size());
      for (unsigned k : at) ids.push_back(vers[k].dbid());
      st = vob_ver_get_branch_types(v.handle(), static_cast<int>(ids.size()), ids.data(),
                                    types.data());
      if (st) {
        // Asked again one by one, only to name the version that fails.
        for (unsigned k : at) {
          uint32_t branch = 0, type = 0;
          if (vob_ver_get_branch(v.handle(), vers[k].dbid(), &branch) == 0 &&
              vob_obj_get_type(v.handle(), branch, &type) == 0)
            continue;
          t.info(1, "problem ver.vob \"%s\", ver.name \"%s\", ver.dbid=%d\n", v.any_name(),
                 vers[k].any_name(), static_cast<int>(vers[k].dbid()));
          break;
        }
        return failed(t, __LINE__, st);
      }
      for (size_t k = 0; k < at.size(); k++) brtypes[at[k]] = SUM_BranchType(v, types[k]);
    }

    int met_checkout = 0;
    for (unsigned j = 0; j < n; j++) {
      const SUM_Version& ver = vers[j];
      SUM_Stream owner;
      if (!brtype_cache().lookup(brtypes[j], owner)) {
        st = brtypes[j].stream(owner);
        if (st) {
          if (owner.is_null()) {
            SUM_String sel;
            const char* name = brtypes[j].selector(sel) == 0 ? static_cast<const char*>(sel)
                                                             : brtypes[j].any_name();
            imsg_print(IMSG_ERROR, cat, MSG_NO_STREAM_FOR_BRTYPE, name, ver.any_name());
          }
          return failed(t, __LINE__, st);
        }
        brtype_cache().enter(brtypes[j], owner);
      }
      if (owner != stream) continue;

      int out = 0;
      if ((st = ver.is_checked_out(out)) != 0) return failed(t, __LINE__, st);
      if (out) {
        imsg_print(IMSG_ERROR, cat, MSG_CHECKED_OUT, ver.any_name());
        met_checkout = 1;
        int rep = 0;
        if ((st = ver.vob().is_replicated(rep)) != 0) return failed(t, __LINE__, st);
        if (rep && replicated.find(ver.vob()) < 0) replicated.append(ver.vob());
      }

      SUM_Element elem;
      if ((st = ver.element(elem)) != 0) return failed(t, __LINE__, st);
      const SUM_Version* stored = table.lookup(elem);
      // A caller may enter its elements beforehand with null versions.
      if (!stored || stored->is_null()) {
        table.enter(elem, ver);
        continue;
      }
      LatestVersion mine, theirs;
      if ((st = mine.init(ver)) != 0) return failed(t, __LINE__, st);
      if ((st = theirs.init(*stored)) != 0) {
        // A checkout cancelled since the table got it: the stored entry stays.
        if (st == SUM_NOT_FOUND && met_checkout) continue;
        return failed(t, __LINE__, st);
      }
      if (mine.is_later_than(theirs)) table.enter(elem, ver);
    }
    for (; reported < replicated.length(); reported++)
      imsg_print(IMSG_ERROR, cat, MSG_NOT_REPLICATED, replicated[reported].any_name());
  }
  return 0;
}
