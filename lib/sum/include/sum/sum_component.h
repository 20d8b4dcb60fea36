// sum_component.h - SUM_Component, a component of the change method: the
// unit baselined as a whole, whose object lives in a project repository and
// whose elements lie below its root directory element in a component
// repository (or nowhere, for a rootless component); the lookups between
// components, their roots and their repositories; CompIter over a project
// repository's components; the catalog "sum/component".
#pragma once

#include "ks/imsg.h"
#include "sum/sum_iter.h"
#include "sum/sum_lists.h"
#include "sum/sum_oid.h"
#include "sum/sum_version.h"
#include "sum/sum_vob_cursor.h"
#include "sum/sum_vob_object.h"

class SUM_Timeline;
class SUM_Baseline;

class SUM_Component : public SUM_NamedObject {
 public:
  SUM_Component() = default;
  SUM_Component(const SUM_Vob& vob, unsigned dbid) : SUM_NamedObject(vob, dbid) {}
  SUM_Component(const SUM_Component&) = default;
  SUM_Component& operator=(const SUM_Component&) = default;
  ~SUM_Component() override;

  static SUM_Component convert(const SUM_VobObject& object);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                     SUM_Component& out);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                     SUM_Component& out);
  // The VOB-level component of a component repository.
  static int construct_from_vob(const SUM_Vob& vob, SUM_Component& out);
  // The component whose root directory element this is; quiet: 1002 and
  // no message when there is none.
  static int construct_from_crde(const SUM_Element& element, SUM_Component& out, int quiet);
  // A new iterator over the project repository's components; the caller
  // deletes it.
  static SUM_ComponentIter* list_components(const SUM_Vob& pvob);

  int has_crde(int& has) const;
  int crde(SUM_Element& element, int& unavailable) const;
  int crde(SUM_Element& element) const;
  int root_directory_element(SUM_Element& element) const { return crde(element); }
  int crde_vob_family_oid(SUM_Oid& oid) const;
  int crde_relpath(SUM_String& path) const;
  int crde_path(SUM_String& path) const;
  int is_subvob(int& sub, int& unavailable) const;
  int is_subvob(int& sub) const;

  // Defined with the timelines and baselines (sum_timeline.cpp,
  // sum_baseline.cpp), whose classes they return.
  int main_timeline(SUM_Timeline& timeline) const;
  int initial_baseline(SUM_Baseline& baseline) const;

  // ---- making and removing (sum_component_life.cpp) ----
  // A rootless component (null root, no path), a repository-level one (the
  // root is the repository's root directory) or one below it (the root is
  // catalogued in the repository root).  The project repository's owner
  // or the superuser only (1051).
  static int create(const SUM_Vob& pvob, const char* name, const SUM_Element& root,
                    const char* root_pname, const char* view_tag, const char* comment,
                    SUM_Component& out);
  static int create(const SUM_Vob& pvob, const char* name, const SUM_Element& root,
                    const char* view_tag, const char* comment, SUM_Component& out);
  // The projects that list the component as modifiable, each warned of.
  int destroy_check(SUM_ProjectList& projects) const;
  // Removes the component when ok_to_destroy allows it; the value becomes
  // null.  The project repository's owner or the superuser only (1051).
  int destroy(const char* view_tag, const char* comment, SUM_ProjectList& projects);

 protected:
  int ok_to_destroy(int& ok) const;
};

template <>
struct SUM_HashKey<SUM_Component> {
  static uint32_t hash(const SUM_Component& k) { return SUM_HashKey<SUM_VobObject>::hash(k); }
  static int equal(const SUM_Component& a, const SUM_Component& b) { return a == b; }
};
template <>
struct SUM_HashKey<SUM_Element> {
  static uint32_t hash(const SUM_Element& k) { return SUM_HashKey<SUM_VobObject>::hash(k); }
  static int equal(const SUM_Element& a, const SUM_Element& b) { return a == b; }
};

// The components of one project repository, 32 ids per repository call.
class CompIter : public SUM_ComponentIter {
 public:
  explicit CompIter(const SUM_Vob& pvob);
  ~CompIter() override;
  void first() override;
  void next() override;
  int is_done() const override;
  int status() const override;
  SUM_Component& current_item() override;

 private:
  void read_chunk();

  SUM_Vob m_vob;
  SUM_Component m_current;
  SUM_VobCursor m_cursor;
  uint32_t m_ids[32] = {};
  int m_count = 0;
  int m_pos = 0;
  int m_status = 0;
  unsigned m_parent = 0;  // older repositories: the components' parent, 0 when unknown
};

extern "C" const imsg_catalog_t* _sum_component_sum_msg_table_adr(void);
