// bldr_cr_merge.cpp - an incremental target's new record keeps what its
// previous record depended on and this build did not touch: each such
// object with the directories it lies in, a link with its text, and a
// directory whose version changed between the builds kept once, under its
// new version, with the carried-over objects below it following it.

#include <cstring>
#include <string>
#include <vector>

#include "bldr_audit.h"
#include "bldr_cr_table.h"
#include "ks/imsg.h"
#include "mmake/mf.h"

namespace {

const char kCat[] = "bld/bldr_cr";

bool traced(int level) {
  return mf_trace_gate(kCat, level) != 0;
}

// Merge bookkeeping per previous object.
enum : uint8_t { kNone = 0, kInNew = 1, kFromPrev = 2 };

bool written(const tbs_cr_mfs_obj_t& o) {
  if (o.ftype == TBS_CR_FTYPE_DIR && (o.flags & OBJDESC_PREDEF) && (o.flags & OBJDESC_WRITTEN))
    return false;
  return (o.flags & (OBJDESC_WRITTEN | OBJDESC_CREATED | OBJDESC_NEW_DO)) != 0;
}

void trace_obj(const char* what, const tbs_oid_t& oid, const char* name) {
  imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1, what, bldr_cr_oid_text(oid).c_str(), name);
}

}  // namespace

int bldr_cr_merge_prev_cr(const tbs_cr_t& prev, bldr_cr_draft_t* d) {
  if (traced(3)) imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1, "Attempting to merge CRs...\n");
  const size_t have = d->mfs.size();
  std::vector<tbs_cr_mfs_obj_t> p(prev.mfs_objs, prev.mfs_objs + prev.n_mfs);
  std::vector<uint8_t> mark(p.size(), kNone);
  int adds = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    tbs_cr_mfs_obj_t& l = p[i];
    const char* lname = l.name ? l.name : "";
    // The new object at the same place: same directory, same name.
    size_t n = have;
    for (size_t k = 0; k < have && n == have; ++k)
      if (tbs_oid_eq(&d->mfs[k].dir_oid, &l.dir_oid) && d->names[k] == lname) n = k;
    if (n < have) {
      const tbs_cr_mfs_obj_t& nn = d->mfs[n];
      if (!tbs_oid_eq(&nn.oid, &l.oid)) {
        if (nn.ftype == TBS_CR_FTYPE_DIR && l.ftype == TBS_CR_FTYPE_DIR &&
            tbs_oid_eq(&nn.elem_oid, &l.elem_oid)) {
          // Another version of the directory: what lies in it follows it.
          if (traced(3))
            trace_obj("CR merge - Different version of dir \n\t\t(%s-%s) \n", nn.oid,
                      d->names[n].c_str());
          const tbs_oid_t old = l.oid;
          for (size_t j = i; j < p.size(); ++j)
            if (tbs_oid_eq(&p[j].dir_oid, &old)) p[j].dir_oid = nn.oid;
          l.oid = nn.oid;
        } else if (traced(3)) {
          trace_obj("CR merge - Different object in new build\n\t\t(%s-%s) \n", nn.oid,
                    d->names[n].c_str());
        }
      }
      mark[i] = kInNew;
      continue;
    }
    if (traced(3)) trace_obj("CR merge - missing in new build\n\t\t(%s-%s) \n", l.oid, lname);
    // What the earlier build wrote is this build's to make; a directory
    // comes only with what lies in it.
    if (written(l) || l.ftype == TBS_CR_FTYPE_DIR) continue;
    tbs_oid_t cur = l.dir_oid;
    size_t q = i;
    while (!tbs_oid_is_null(&cur)) {
      bool found = false;
      while (!found && q-- > 0) found = tbs_oid_eq(&p[q].oid, &cur);
      if (!found) {
        imsg_print_shared(IMSG_ERROR, kCat, nullptr, -1,
                          "Unable to find ancestor directory of audited object \"%s\"\n", lname);
        bldr_cr_keep_audit_files = true;
        return 1001;
      }
      if (mark[q] != kNone) break;
      mark[q] = kFromPrev;
      ++adds;
      cur = p[q].dir_oid;
    }
    mark[i] = kFromPrev;
    ++adds;
  }
  if (adds == 0) return 0;
  if (traced(3))
    imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1,
                      "CR merge: %d new objects added from previous CR\n", adds);
  for (size_t i = 0; i < p.size(); ++i) {
    if (mark[i] != kFromPrev) continue;
    tbs_cr_mfs_obj_t copy = p[i];
    copy.flags = (copy.flags & ~OBJDESC_IN_NEW) | OBJDESC_FROM_PREV;
    // The repository's descriptor is given again when the record is stored.
    copy.vob_index = TBS_CR_VOB_NONE;
    copy.name = nullptr;
    const uint32_t at = static_cast<uint32_t>(d->mfs.size());
    if (copy.ftype == TBS_CR_FTYPE_SLINK && copy.mtype != BLDR_MT_SLINK)
      if (const char* text = tbs_cr_slink_text(&prev, static_cast<uint32_t>(i))) {
        d->link_texts.push_back(text);
        d->link_objs.push_back(at);
      }
    d->names.push_back(p[i].name ? p[i].name : "");
    d->mfs.push_back(copy);
  }
  return 0;
}
