// sum_component.cpp - SUM_Component: the three kinds of component (VOB-level,
// sub-VOB, rootless), the lookups between components, root directory
// elements and repositories with their process-wide caches, CompIter, and
// the catalog "sum/component".

#include "sum/sum_component.h"

#include "sum/sum_activity_base.h"
#include "sum/sum_cache.h"
#include "sum/sum_hyperlink.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "sum_mtypes.h"
#include "vob/vob_wkf.h"

namespace {

const char* const kTexts[48] = {
    /*  0 */ "Specified directory must be VOB root when VOB feature level is less than 3\n",
    /*  1 */ "Specified directory already contains components\n",
    /*  2 */ "Cannot link component \"%s\" to specified directory\n",
    /*  3 */ "Cannot create initial baseline for component \"%s\"\n",
    /*  4 */ "Set Admin VOB for component \"%s\"'s VOB\n",
    /*  5 */ "Component's Admin VOB must be same as WKF project VOB's\n",
    /*  6 */ "%s_INITIAL",
    /*  7 */ "Initial baseline for component \"%s\"",
    /*  8 */ "Link component \"%s\" with its root directory element",
    /*  9 */ "Configuration error: component \"%s\" missing initial baseline!\n",
    /* 10 */ "Configuration error: invalid timeline for component \"%s\"!\n",
    /* 11 */ "Specified directory's VOB does not meet minimum feature level requirement (2).\n",
    /* 12 */ "Cannot remove component that has baselines other than the initial baseline.\n",
    /* 13 */
    "Cannot remove component whose initial baseline is being used as a foundation for another "
    "baseline.\n",
    /* 14 */ "Cannot remove component whose initial baseline is being used by a stream.\n",
    /* 15 */ "Root directory element for component \"%s\" is unavailable.\n",
    /* 16 */ "Missing component root directory hlink for VOB \"%s\".\n",
    /* 17 */ "Missing root directory hlink for component \"%s\".\n",
    /* 18 */ "Specified root name is not a directory\n",
    /* 19 */ "Could not resolve root directory version: %s\n",
    /* 20 */ "Specified root name must be a top-level VOB directory\n",
    /* 21 */ "Cannot catalogue root directory in VOB root\n",
    /* 22 */ "Catalogue component \"%s\" root directory in VOB root",
    /* 23 */ "Cannot set CRDE for component root directory element.\n",
    /* 24 */ "Element \"%s\" is a member of another component.\n",
    /* 25 */ "Cannot resolve component root directory VOB: %s\n",
    /* 26 */ "Unable to obtain component root directory VOB information: %s\n",
    /* 27 */ "Could not create component root directory: %s\n",
    /* 28 */ "Cannot get type of element \"%s\".\n",
    /* 29 */ "Cannot get CRDE for element \"%s\".\n",
    /* 30 */ "Cannot set CRDE for element \"%s\".\n",
    /* 31 */ "Specified project VOB does not meet minimum feature level requirement (3).\n",
    /* 32 */
    "Component \"%s\" is invalid due to missing ComponentRootDir hyperlink; its component VOB may "
    "have been removed.\n",
    /* 33 */ "Processing subdirectory elements...\n",
    /* 34 */ "Done processing subdirectory elements.\n",
    /* 35 */ "Cannot uncatalogue root directory from VOB root: %s\n",
    /* 36 */ "Create component \"%s\" root directory in VOB root",
    /* 37 */ "Delete component \"%s\" root directory in VOB root",
    /* 38 */ "Uncatalogue component \"%s\" root directory in VOB root",
    /* 39 */
    "Component \"%s\" has an invalid ComponentRootDir hyperlink; its component VOB may have been "
    "removed.\n",
    /* 40 */ "Specified directory's VOB is already a VOB-level component\n",
    /* 41 */
    "Cannot remove component whose initial baseline is being used by a composite baseline.\n",
    /* 42 */ "Project \"%s\" lists this component as a modifiable component.\n",
    /* 43 */ "Permission denied: not project VOB owner or privileged user.\n",
    /* 44 */ "Could not read modifiable component list for project: \"%s\".\n",
    /* 45 */ "Failed to update modifiable component list for project: \"%s\".\n",
    /* 46 */ "Too many root directory hlinks for component at \"%s\".\n",
    /* 47 */
    "Can't delete component \"%s\" because of references to it in trigger type restriction "
    "lists.\n",
};

const uint16_t kNumbers[48] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                               33, 35, 36, 37, 38, 39, 40, 41, 43, 44, 45, 47, 48, 49, 50, 53};

const imsg_catalog_t kCatalog = {"sum_lib", "sum/component", 5, 48, kTexts, kNumbers};

enum {
  MSG_UNAVAILABLE_ROOT = 15,
  MSG_NO_VOB_ROOT_LINK = 16,
  MSG_NO_ROOT_LINK = 17,
  MSG_MISSING_LINK = 32,
  MSG_INVALID_LINK = 39,
  MSG_TOO_MANY_LINKS = 46
};

constexpr const char* kRootDirVar = "COMP_ROOT_DIR";
constexpr const char* kNoRootDir = "<<NoCompRootDir>>";

// Resolver kind of components and its flags.
constexpr vob_objsel_kind_t kSelComponent = VOB_OBJSEL_COMPONENT;
constexpr int kResolve = 24, kResolveFlag = 25;

int failed(const SUM_Trace& t, int line, int status) {
  sum_trace_failure(t, line, status);
  return status;
}

void say(int kind, int index, const char* name) {
  imsg_print(kind, &kCatalog, index, name);
}

// The process-wide lookups; kept on also while caching is disabled, and
// entered only after a successful lookup.
template <class K, class V>
SUM_Cache<K, V>& cache(const char* name) {
  static SUM_Cache<K, V>* c = new SUM_Cache<K, V>(SUM_String(name), 1);
  return *c;
}
SUM_Cache<SUM_Component, int>& has_crde_cache() {
  static auto& c = cache<SUM_Component, int>("Component_has_CRDE");
  return c;
}
SUM_Cache<SUM_Component, SUM_Element>& crde_cache() {
  static auto& c = cache<SUM_Component, SUM_Element>("Component_to_CRDE");
  return c;
}
SUM_Cache<SUM_Vob, SUM_Component>& vob_cache() {
  static auto& c = cache<SUM_Vob, SUM_Component>("VOB_to_component");
  return c;
}
SUM_Cache<SUM_Element, SUM_Component>& root_cache() {
  static auto& c = cache<SUM_Element, SUM_Component>("VOBCRDE_to_component");
  return c;
}

}  // namespace

extern "C" const imsg_catalog_t* _sum_component_sum_msg_table_adr(void) {
  return &kCatalog;
}

#define SUM_COMP_GUARD() \
  if (is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR())

SUM_Component::~SUM_Component() = default;

SUM_Component SUM_Component::convert(const SUM_VobObject& object) {
  if (object.is_null()) return SUM_Component();
  vob_mtype_t m = 0;
  if (object.metatype(m)) return SUM_Component();
  if (object.vob().supports_fc_objs()) {
    if (m != SUM_MT_COMPONENT) return SUM_Component();
  } else {
    unsigned type = 0, wk = 0;
    if (m != SUM_MT_ACTIVITY_OBJ || object.type(type) ||
        object.vob().wk_obj(VOB_WKOBJ_ACTYPE_COMPONENT, wk) || type != wk)
      return SUM_Component();
  }
  return SUM_Component(object.vob(), object.dbid());
}

int SUM_Component::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                           SUM_Component& out) {
  SUM_Trace t("SUM_Component::construct_from_selector");
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  int st = vob_resolve_general(selector, kSelComponent, vob.handle(),
                               flag ? kResolveFlag : kResolve, &h, &d, 0, 0);
  if (st) return failed(t, __LINE__, st);
  out = convert(SUM_VobObject(SUM_Vob(h), d));
  return out.is_null() ? failed(t, __LINE__, SUM_FAILED) : 0;
}

int SUM_Component::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                           SUM_Component& out) {
  return construct_from_selector(selector, vob, 0, out);
}

int SUM_Component::construct_from_vob(const SUM_Vob& vob, SUM_Component& out) {
  SUM_Trace t("SUM_Component::construct_from_vob");
  if (vob.is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  if (vob_cache().lookup(vob, out)) return 0;
  unsigned root = 0;
  int st = vob.wk_obj(VOB_WKOBJ_ROOT_DIR, root);
  if (st) return failed(t, __LINE__, st);
  SUM_VobObject obj;
  st = SUM_VobObject(vob, root).single_hyperlinked_object(VOB_WKOBJ_HLTYPE_COMP_ROOT, obj, 0);
  if (st) {
    // A name for the repository that can be had: its tag, its replica's
    // OID, or its root directory's name.
    SUM_String name;
    SUM_Oid oid;
    tbs_oid_s& raw = oid;
    if (vob.tag(name) != 0) {
      if (vob.replica_oid(raw) == 0)
        name = oid.string();
      else
        name = SUM_VobObject(vob, root).any_name();
    }
    say(IMSG_ERROR, MSG_NO_VOB_ROOT_LINK, name);
    return failed(t, __LINE__, st);
  }
  SUM_Component c = convert(obj);
  if (c.is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  vob_cache().enter(vob, c);
  out = c;
  return 0;
}

int SUM_Component::construct_from_crde(const SUM_Element& element, SUM_Component& out, int quiet) {
  SUM_Trace t("SUM_Component::construct_from_crde");
  if (element.is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  if (root_cache().lookup(element, out)) return 0;
  SUM_VobObject obj;
  int st = element.single_hyperlinked_object(VOB_WKOBJ_HLTYPE_COMP_ROOT, obj, 0);
  if (st) {
    if (quiet) return SUM_NOT_FOUND;
    say(IMSG_ERROR, st == SUM_INT_ERROR ? MSG_TOO_MANY_LINKS : MSG_NO_ROOT_LINK,
        element.any_name());
    return failed(t, __LINE__, st);
  }
  SUM_Component c = convert(obj);
  if (c.is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  root_cache().enter(element, c);
  out = c;
  return 0;
}

SUM_ComponentIter* SUM_Component::list_components(const SUM_Vob& pvob) {
  SUM_Trace t("SUM_Component::list_components");
  return new CompIter(pvob);
}

int SUM_Component::has_crde(int& has) const {
  SUM_Trace t("SUM_Component::has_crde");
  SUM_COMP_GUARD();
  int cached = 0;
  if (has_crde_cache().lookup(*this, cached)) {
    has = cached;
    return 0;
  }
  int link = 0;
  int st = has_hyperlink(VOB_WKOBJ_HLTYPE_COMP_ROOT, 1, link);
  if (st) return failed(t, __LINE__, st);
  if (link) {
    has_crde_cache().enter(*this, 1);
    has = 1;
    return 0;
  }
  // No hyperlink: a rootless component says so in its variable; anything
  // else lost its root (its repository may have gone), which is said on
  // every call since nothing is cached for it.
  SUM_String dir;
  st = SUM_ActivityBase(vob(), dbid()).pvar(kRootDirVar, dir);
  if (st) return failed(t, __LINE__, st);
  if (!(dir == kNoRootDir)) say(IMSG_WARNING, MSG_MISSING_LINK, any_name());
  has = 0;
  return 0;
}

int SUM_Component::crde(SUM_Element& element, int& unavailable) const {
  SUM_Trace t("SUM_Component::crde");
  SUM_COMP_GUARD();
  unavailable = 0;
  if (crde_cache().lookup(*this, element)) return 0;
  int has = 0;
  int st = has_crde(has);
  if (st) return failed(t, __LINE__, st);
  if (!has) return SUM_NOT_FOUND;
  SUM_Hyperlink link;
  SUM_VobObject root;
  st = single_hyperlink(VOB_WKOBJ_HLTYPE_COMP_ROOT, link, 1);
  if (st == 0) st = link.to_obj(root, unavailable);
  if (st) {
    say(IMSG_ERROR, MSG_NO_ROOT_LINK, any_name());
    return failed(t, __LINE__, st);
  }
  if (unavailable) return 0;
  SUM_Element e = SUM_Element::convert(root);
  if (e.is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  crde_cache().enter(*this, e);
  element = e;
  return 0;
}

int SUM_Component::crde(SUM_Element& element) const {
  SUM_Trace t("SUM_Component::crde");
  int unavailable = 0;
  int st = crde(element, unavailable);
  if (st) return failed(t, __LINE__, st);
  if (unavailable) {
    say(IMSG_ERROR, MSG_UNAVAILABLE_ROOT, any_name());
    return failed(t, __LINE__, SUM_FAILED);
  }
  return 0;
}

int SUM_Component::crde_vob_family_oid(SUM_Oid& oid) const {
  SUM_Trace t("SUM_Component::crde_vob_family_oid");
  SUM_COMP_GUARD();
  int has = 0;
  int st = has_crde(has);
  if (st) return failed(t, __LINE__, st);
  if (!has) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  // The arrow holds the far end's family, so its repository need not open.
  SUM_Hyperlink link;
  vob_arrow_info_t arrow{};
  st = single_hyperlink(VOB_WKOBJ_HLTYPE_COMP_ROOT, link, 1);
  if (st == 0) st = link.arrow(arrow);
  if (st) {
    say(IMSG_ERROR, MSG_NO_ROOT_LINK, any_name());
    return failed(t, __LINE__, st);
  }
  oid = SUM_Oid(arrow.to_vob_oid);
  return 0;
}

int SUM_Component::crde_relpath(SUM_String& path) const {
  SUM_Trace t("SUM_Component::crde_relpath");
  SUM_COMP_GUARD();
  int st = SUM_ActivityBase(vob(), dbid()).pvar(kRootDirVar, path);
  if (st) return failed(t, __LINE__, st);
  if (path == kNoRootDir) path = "";
  return 0;
}

int SUM_Component::crde_path(SUM_String& path) const {
  SUM_Trace t("SUM_Component::crde_path");
  SUM_COMP_GUARD();
  int has = 0;
  int st = has_crde(has);
  if (st) return failed(t, __LINE__, st);
  if (!has) return SUM_FAILED;
  SUM_Element root;
  st = crde(root);
  if (st) return failed(t, __LINE__, st);
  SUM_String tag;
  st = root.vob().tag(tag);
  if (st) return failed(t, __LINE__, st);
  int sub = 0;
  st = is_subvob(sub);
  if (st) return failed(t, __LINE__, st);
  path = tag;
  if (sub) {
    SUM_String rel;
    st = crde_relpath(rel);
    if (st) return failed(t, __LINE__, st);
    // The entry name joins the tag with the path separator of this system.
    path += "/";
    path += rel;
  }
  return 0;
}

int SUM_Component::is_subvob(int& sub, int& unavailable) const {
  SUM_Trace t("SUM_Component::is_subvob");
  SUM_COMP_GUARD();
  sub = 0;
  unavailable = 0;
  int has = 0;
  int st = has_crde(has);
  if (st) return failed(t, __LINE__, st);
  if (!has) return 0;
  SUM_Element root;
  st = crde(root, unavailable);
  if (st) return failed(t, __LINE__, st);
  if (unavailable) {
    say(IMSG_WARNING, MSG_INVALID_LINK, any_name());
    return 0;
  }
  unsigned vob_root = 0;
  st = root.vob().wk_obj(VOB_WKOBJ_ROOT_DIR, vob_root);
  if (st) return failed(t, __LINE__, st);
  int root_is_crde = 0;
  st = SUM_Element(root.vob(), vob_root).is_crde(root_is_crde);
  if (st) return failed(t, __LINE__, st);
  sub = root_is_crde ? 0 : 1;
  return 0;
}

int SUM_Component::is_subvob(int& sub) const {
  SUM_Trace t("SUM_Component::is_subvob");
  int unavailable = 0;
  int st = is_subvob(sub, unavailable);
  if (st) return failed(t, __LINE__, st);
  return unavailable ? failed(t, __LINE__, SUM_FAILED) : 0;
}

CompIter::CompIter(const SUM_Vob& pvob) : m_vob(pvob), m_cursor(pvob) {
  if (!pvob.supports_fc_objs() && pvob.wk_obj(VOB_WKOBJ_COMPONENT_FOLDER, m_parent)) m_parent = 0;
}

CompIter::~CompIter() = default;

void CompIter::first() {
  SUM_Trace t("CompIter::first");
  if (!m_vob.supports_fc_objs() && !m_parent) {
    m_status = SUM_FAILED;
    return;
  }
  m_status = 0;
  m_cursor.reset();
  read_chunk();
}

void CompIter::read_chunk() {
  do {
    m_count = 0;
    m_status = m_vob.supports_fc_objs()
                   ? vob_ob_next_objs(m_vob.handle(), SUM_MT_COMPONENT, &m_cursor.handle(), 32,
                                      m_ids, &m_count)
                   : vob_act_next_child_activities(m_vob.handle(), m_parent, &m_cursor.handle(), 32,
                                                   m_ids, &m_count);
  } while (m_status == 0 && m_count == 0 && !m_cursor.is_null());
  m_pos = 0;
}

void CompIter::next() {
  if (++m_pos >= m_count) read_chunk();
}

int CompIter::is_done() const {
  return (m_status || m_cursor.is_null()) ? 1 : 0;
}

int CompIter::status() const {
  return m_status;
}

SUM_Component& CompIter::current_item() {
  m_current = SUM_Component(m_vob, m_ids[m_pos]);
  return m_current;
}
