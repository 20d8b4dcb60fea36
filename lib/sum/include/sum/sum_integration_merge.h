// sum_integration_merge.h - what the integration merge engine of
// SUM_Integration hands around: the merge key of one change-set version,
// the key arrays, the progress holders of elements and sorted lists, and the
// findmerge engine's calls that libcmd installs (SUM_MergeSeam).
//
// libcmd links libsum, so libsum cannot link libcmd back: the engine's entry
// points reach libsum as a table that libcmd installs when it is loaded and
// takes back when it is unloaded.  Tests install a scripted table of their
// own.  Without an engine every element answers "failed" (status 2) and
// nothing in a view changes.
#pragma once

#include <cstdint>

#include "sum/sum_lists.h"
#include "sum/sum_version.h"
#include "tbs/oid.h"
#include "vob/vob.h"

struct cmd_findmerge_cb;  // the merge engine's callback record (libcmd)

// One version of a change set, word for word the engine's fcset_key_t:
//   OFFSET  SIZE  DESCRIPTION
//   0       8     repository handle of the element's repository
//   8       4     element dbid
//   12      4     version dbid
//   16      4     the version's metatype (3 for a directory version)
struct SUM_FcsetKey {
  vob_vob_h_t_struct* vob;
  uint32_t elem;
  uint32_t ver;
  int32_t kind;
};

// A plain array of keys of a fixed capacity; owned from construction to
// destruction, never grows.
class SUM_FcsetKeyArray {
 public:
  explicit SUM_FcsetKeyArray(unsigned capacity)
      : m_keys(capacity ? new SUM_FcsetKey[capacity]() : nullptr), m_capacity(capacity) {}
  ~SUM_FcsetKeyArray() { delete[] m_keys; }
  SUM_FcsetKeyArray(const SUM_FcsetKeyArray&) = delete;
  SUM_FcsetKeyArray& operator=(const SUM_FcsetKeyArray&) = delete;
  SUM_FcsetKey* keys() { return m_keys; }
  const SUM_FcsetKey* keys() const { return m_keys; }
  SUM_FcsetKey& operator[](unsigned i) { return m_keys[i]; }
  unsigned capacity() const { return m_capacity; }

 private:
  SUM_FcsetKey* m_keys;  // capacity entries, zeroed
  unsigned m_capacity;
};

// Told of each version while the keys are made: the element, its index and
// the total.  A nonzero answer asks the operation to stop.
class SUM_ElementCB {
 public:
  using Fn = void (*)(SUM_ElementCB& holder, int& stop);
  SUM_ElementCB() = default;
  SUM_ElementCB(Fn fn, void* cookie) : m_fn(fn), m_cookie(cookie) {}
  int invoke(const SUM_Element& element, int index, int total) {
    if (!m_fn) return 0;
    m_element = element;
    m_index = index;
    m_total = total;
    int stop = 0;
    m_fn(*this, stop);
    return stop;
  }
  void* cookie() const { return m_cookie; }
  const SUM_Element& element() const { return m_element; }
  int index() const { return m_index; }
  int total() const { return m_total; }

 private:
  Fn m_fn = nullptr;
  void* m_cookie = nullptr;
  SUM_Element m_element;
  int m_index = 0, m_total = 0;
};

// Told once of both sorted key arrays (directories, files) and their counts.
class SUM_SortedVersionListCB {
 public:
  using Fn = void (*)(SUM_SortedVersionListCB& holder, int& stop);
  SUM_SortedVersionListCB() = default;
  SUM_SortedVersionListCB(Fn fn, void* cookie) : m_fn(fn), m_cookie(cookie) {}
  int invoke(const SUM_FcsetKey* dirs, unsigned ndirs, const SUM_FcsetKey* files, unsigned nfiles) {
    if (!m_fn) return 0;
    m_dirs = dirs;
    m_files = files;
    m_ndirs = ndirs;
    m_nfiles = nfiles;
    int stop = 0;
    m_fn(*this, stop);
    return stop;
  }
  void* cookie() const { return m_cookie; }
  const SUM_FcsetKey* dirs() const { return m_dirs; }
  const SUM_FcsetKey* files() const { return m_files; }
  unsigned dir_count() const { return m_ndirs; }
  unsigned file_count() const { return m_nfiles; }

 private:
  Fn m_fn = nullptr;
  void* m_cookie = nullptr;
  const SUM_FcsetKey* m_dirs = nullptr;  // valid during invoke only
  const SUM_FcsetKey* m_files = nullptr;
  unsigned m_ndirs = 0, m_nfiles = 0;
};

// The findmerge engine's calls.  Each answers 0, or 1001 with *fmu_status
// set (1 catalogued in a checked-out directory, 2 other failure, 3 a
// callback asked to stop, 4 not visible, 5 deferred).  cb is the caller's
// record; the engine works on a copy of it.  Path buffers are 1024 bytes.
struct SUM_MergeSeam {
  int (*wkf)(stg_area_t_struct* area, const char* view_tag, const tbs_uuid_t& view,
             const SUM_FcsetKey& key, int check_only, int graphical, int ok, int query, int serial,
             int* fmu_status, const cmd_findmerge_cb* cb, int* needs_co, int* needs_merge);
  // base_to: the to-version whose common ancestor with from the base is (0
  // when none); the merge takes it back with the base.
  int (*needs_co_merge)(stg_area_t_struct* area, const char* view_tag, const tbs_uuid_t& view,
                        const SUM_FcsetKey& key, const cmd_findmerge_cb* cb, int* fmu_status,
                        int* needs_co, int* needs_merge, uint32_t* from, uint32_t* base,
                        uint32_t* base_to, char* from_pname);
  int (*merge)(stg_area_t_struct* area, const char* view_tag, const tbs_uuid_t& view,
               const SUM_FcsetKey& key, uint32_t from, uint32_t base, uint32_t base_to,
               const char* from_pname, int graphical, int ok, int query, int serial,
               const cmd_findmerge_cb* cb, int* fmu_status);
  // Tells of an element whose type never merges; a stop answer sets
  // *cancelled and gives 1001.
  int (*report_never)(const SUM_FcsetKey& key, const char* view_tag, const cmd_findmerge_cb* cb,
                      int* cancelled);
  // Checks out every element whose results[i] is 1000 (paths[i]: its path
  // in the view); each slot gets 0 or its failure.  first and last bracket
  // the engine's checkout context.
  int (*checkout_batch)(stg_area_t_struct* area, const tbs_uuid_t& view, char (*paths)[1024],
                        vob_vob_h_t_struct** vobs, const uint32_t* elems, const uint32_t* vers,
                        int count, int first, int last, int* results);
  // Sorts keys in place in the engine's change-set order.
  void (*sort)(SUM_FcsetKey* keys, int count);
  // Opens a batch of merges (1), or answers 0 when the merges must go one
  // at a time; the end writes the batch and gives the number of merges in
  // it whose arrows were not recorded.
  int (*merge_batch_begin)(const cmd_findmerge_cb* cb, int graphical, int ok);
  int (*merge_batch_end)();
  // 1 when nobody hears the steps of cb (no listener that may wait on its
  // user): the check pass then keeps the repositories' reads from one file's
  // look to the next.
  int (*unheard)(const cmd_findmerge_cb* cb);
};

// Installs a copy of the table (null, or a null entry, puts back the answer
// of no engine).  Called while a library loads or unloads, or by a test.
void sum_set_merge_seam(const SUM_MergeSeam* seam);
const SUM_MergeSeam& sum_merge_seam();

// Fills the directory keys (elements of metatype 2) and the file keys (the
// others) in list order, telling element_cb of each, then sorts each array.
// A stop answer sets cancelled and returns 0 at once.
int sum_utl_sort_versions_by_mtype(SUM_VersionList& versions, SUM_FcsetKey* dirs, unsigned& ndirs,
                                   SUM_FcsetKey* files, unsigned& nfiles, SUM_ElementCB& element_cb,
                                   int& cancelled);

// Once per process the first command-line file merge that gets past its
// first pass runs the pass for elements of merge type user and never; each
// rebase or deliver command run sets it again, so every run reports them.
void sum_integration_reset_user_merge_pass();
int sum_integration_user_merge_pass_enabled();
