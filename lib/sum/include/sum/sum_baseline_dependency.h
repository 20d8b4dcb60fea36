// sum_baseline_dependency.h - SUM_BaselineDependency, one member baseline
// of a composite as its document stores it: the universal selectors of the
// member baseline and of its component, and the composite that owns the
// record.  Selectors resolve lazily, once per shared representation, so a
// member that was removed or whose repository is unavailable is reported by
// a status rather than failing the caller.
//
// The document form ("dep" per member, no attributes):
//   <container><dep><dep_sel>member</dep_sel><comp_sel>component</comp_sel></dep>...</container>
#pragma once

#include <cstdint>
#include <vector>

#include "sum/sum_baseline.h"
#include "sum/sum_handle.h"
#include "sum/sum_string.h"
#include "sum/xml_element.h"

class SUM_BaselineDependencyRep {
 public:
  int ref_count = 0;
  SUM_String dep_sel;     // the member baseline's universal selector; empty: a null record
  SUM_Baseline member;    // null until resolved
  int member_status = 5;  // DependencyStatus of dep_sel; 5 until the first resolution
  SUM_String comp_sel;    // the member component's universal selector
  SUM_VobObject comp;     // null until resolved
  int comp_status = 5;
  SUM_Baseline owner;  // the composite whose document holds the record
};

class SUM_BaselineDependency : public SUM_Handle<SUM_BaselineDependencyRep> {
 public:
  enum DependencyStatus {
    RESOLVED = 0,
    NOT_FOUND_OTHER_VOB = 1,  // not found, selector names another repository than the owner's
    NOT_FOUND = 2,            // not found in the owner's own repository
    VOB_UNAVAILABLE = 3,
    UNRESOLVABLE = 4,  // bad selector, failed lookup, or an object of another kind
    UNRESOLVED = 5     // not asked yet; never returned
  };

  // A null record.  It holds no representation: every answer of a null
  // record is fixed, and lists construct their spare slots with this.
  SUM_BaselineDependency();
  SUM_BaselineDependency(const SUM_BaselineDependency&) = default;
  SUM_BaselineDependency& operator=(const SUM_BaselineDependency&) = default;
  virtual ~SUM_BaselineDependency() = default;

  int dependency_selector(SUM_String& out) const;
  int component_selector(SUM_String& out) const;
  int is_null() const { return !repp() || rep().dep_sel.IsEmpty() ? 1 : 0; }
  // The owner (the composite); 1072 for a null record.
  int baseline(SUM_Baseline& out) const;
  // The member baseline and its status; quiet silences messages 48, 50, 51.
  DependencyStatus dependency(SUM_Baseline& out, int quiet) const;
  // Resolves many records of one repository's composites together: the
  // members named "oid:<OID>@<part>" (or "baseline:oid:..."), the part naming that
  // repository, are looked up in one read; each record so answered holds
  // the outcome its own resolution gives.  Every other record, and any the
  // read does not find, resolves on its own when asked, as before.
  class BatchResolver {
   public:
    explicit BatchResolver(const SUM_Vob& vob) : m_vob(vob) {}
    void resolve(const std::vector<const SUM_BaselineDependency*>& records);
    // A baseline of the repository with its OID, as a listing read it: a
    // record naming that OID here then takes it without a lookup.
    void know(const tbs_oid_s& oid, uint32_t baseline);

   private:
    // The known baselines: an open-addressed table (a power of two, at most
    // half full), dbid 0 an empty slot.
    struct Known {
      uint64_t a = 0, b = 0;
      uint32_t dbid = 0;
    };
    Known* slot_of(const tbs_oid_s& oid, uint64_t* a, uint64_t* b);
    bool names_here(const char* part);
    std::vector<Known> m_known;
    size_t m_known_count = 0;
    SUM_Vob m_vob;
    SUM_String m_part;   // the repository part seen to name m_vob
    SUM_String m_other;  // the last one seen to name another
  };
  // The member component (as a repository object) and its status.
  DependencyStatus component_object(SUM_VobObject& out, int quiet) const;
  // A display name of the owner for messages; the four most recent stay valid.
  const char* any_name() const;

  int operator==(const SUM_BaselineDependency& o) const {
    if (!repp() || !o.repp()) return is_null() && o.is_null() ? 1 : 0;
    return rep().dep_sel == o.rep().dep_sel;
  }
  int operator!=(const SUM_BaselineDependency& o) const { return *this == o ? 0 : 1; }

  static int deps_to_xml(const SUM_BaselineList& members, XML_Element& container);
  static int xml_to_deps(SUM_Baseline owner, const XML_Element& container,
                         SUM_BaselineDependencyList& out);
  // The records of a "bl_info" text in the plain shape baseline creation
  // writes ("deps_v1" its only child, each "dep" a "dep_sel" then a
  // "comp_sel" text, whitespace only between tags), read without building
  // the tree: 1 with out filled as parsing and xml_to_deps would fill it,
  // 0 (out untouched) for a text of any other shape, which the caller parses.
  static int read_plain_deps(const SUM_Baseline& owner, const SUM_String& text,
                             SUM_BaselineDependencyList& out);

 protected:
  SUM_BaselineDependency(const SUM_Baseline& owner, const SUM_String& dep_sel,
                         const SUM_String& comp_sel);
};
