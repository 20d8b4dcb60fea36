// sumcmd_cmi.h - libsumcmd's calls into libcmi, bound when first made.
//
// The method commands reach the integration layer only when an activity is
// made or changed with tasks or a stream's tasks are listed. libsumcmd does
// not link libcmi, so that the others (the listings) start without libcmi's
// tree: a source that calls into libcmi includes this header after its own
// includes, which renames each call listed in SUMCMD_CMI_ENTRIES to the entry
// point the bridge hands out (cmd/cmdsum_cmi.h), bound once per process.
//
// A call missing here fails libsumcmd's link (-z defs), not a command: a new
// call into libcmi gets its X line below and its rename.
#ifndef SUMCMD_CMI_H
#define SUMCMD_CMI_H

#include <atomic>

#include "cmd/cmdsum_cmi.h"
#include "cmi/cmi_query.h"
#include "cmi/cmi_task.h"

#define SUMCMD_CMI_ENTRIES(X) \
  X(cmi_generate_activity_id) \
  X(cmi_generate_headline)    \
  X(cmi_query)                \
  X(cmi_update_activity_task)

namespace sumcmd_cmi {

template <typename F>
inline F entry(std::atomic<void*>& slot, const char* name) {
  void* fn = slot.load(std::memory_order_acquire);
  if (!fn) {
    fn = cmdsum_cmi_entry(name);
    slot.store(fn, std::memory_order_release);
  }
  return reinterpret_cast<F>(fn);
}

#define SUMCMD_CMI__SLOT(name) \
  inline __attribute__((visibility("hidden"))) std::atomic<void*> name{nullptr};
SUMCMD_CMI_ENTRIES(SUMCMD_CMI__SLOT)
#undef SUMCMD_CMI__SLOT

}  // namespace sumcmd_cmi

#define SUMCMD_CMI(name) (::sumcmd_cmi::entry<decltype(&::name)>(::sumcmd_cmi::name, #name))

// A reader of the list alone (a test) defines SUMCMD_CMI_LIST_ONLY.
#ifndef SUMCMD_CMI_LIST_ONLY
#define cmi_generate_activity_id SUMCMD_CMI(cmi_generate_activity_id)
#define cmi_generate_headline SUMCMD_CMI(cmi_generate_headline)
#define cmi_query SUMCMD_CMI(cmi_query)
#define cmi_update_activity_task SUMCMD_CMI(cmi_update_activity_task)
#endif

#endif  // SUMCMD_CMI_H
