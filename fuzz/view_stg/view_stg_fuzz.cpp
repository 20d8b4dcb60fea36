// View storage files (identity, load state, entry and load records) as a damaged disk
// may leave them: the decoders read nothing past the input, accept or refuse
// with a reason, and what they accept encodes back to the same size.  The
// load state is also read from a file, a piece at a time: that reader must
// give the decoder's answer, and so must the reading form (and the look-up
// table find each entry as it does), the input then
// also taken as the change records beside a state (by both forms).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "view/view_load.h"
#include "view/view_packed.h"
#include "view/view_stg.h"
#include "../../platform/view/src/view_finder.h"

namespace {

// A storage directory of this process's own, made once and removed at exit
// (its name kept where no destructor runs before that).
char g_stg[4096];

const char* scratch_stg() {
  if (!g_stg[0]) {
    const char* base = getenv("TOLVANE_TEST_TMPDIR");
    snprintf(g_stg, sizeof g_stg, "%s/view_stg_fuzz.XXXXXX", base && *base ? base : "/tmp");
    if (!mkdtemp(g_stg)) abort();
    atexit([] {
      char file[sizeof g_stg + 16];
      snprintf(file, sizeof file, "%s/load_state", g_stg);
      unlink(file);
      snprintf(file, sizeof file, "%s/load_changes", g_stg);
      unlink(file);
      snprintf(file, sizeof file, "%s/load_state.lock", g_stg);
      unlink(file);
      rmdir(g_stg);
    });
  }
  return g_stg;
}

// One entry as its load-state record: equal bytes, equal entries.
std::string one_record(const view::LoadEntry& e) {
  view::LoadState one;
  one.entries = {e};
  return view::load_state_encode(one);
}

// The look-up table read from storage stg finds every entry's element (and,
// with names, its name) as the reading form finds it.
void finder_agrees(const std::string& stg, const std::vector<view::LoadEntry>& entries,
                   const view::PackedLoadState& packed, bool names) {
  view::LoadStateFinder finder;
  view::LoadStateFiles files;
  std::string xerr;
  if (view::load_state_read_each(stg, &finder, &xerr, &files) != 0) abort();
  if (!finder.finish(stg + "/load_state", files.state)) return;
  if (names && finder.live() != packed.live()) abort();
  for (const view::LoadEntry& e : entries) {
    tbs_oid_t replica;  // an entry's replica, as the hooks ask by it
    memcpy(replica.bytes, e.replica.bytes, sizeof replica.bytes);
    const size_t at = packed.find(e.elem, replica);
    view::LoadEntry found;
    const int fst2 = finder.find(e.elem, replica, &found);
    if ((at == SIZE_MAX) != (fst2 == 1002)) abort();
    if (fst2 == 0 && one_record(found) != one_record(packed.at(at))) abort();
    if (!names) continue;
    const size_t named = packed.find_name(e.name);
    if (named == SIZE_MAX || finder.find_name(e.name, &found) != 0 ||
        one_record(found) != one_record(packed.at(named)))
      abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string err;
  view::ViewIdent id;
  int st = view::ident_decode(data, size, &id, &err);
  if (st != 0 && (st != 1001 || err.empty())) abort();
  view::LoadState ls;
  err.clear();
  st = view::load_state_decode(data, size, &ls, &err);
  if (st != 0 && (st != 1001 || err.empty())) abort();
  if (st == 0 && view::load_state_encode(ls).size() != size) abort();
  {
    const std::string path = std::string(scratch_stg()) + "/load_state";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
    view::LoadState from_file;
    std::string ferr;
    int fst = view::load_state_read(scratch_stg(), &from_file, &ferr);
    if (fst != st) abort();
    if (st != 0 &&
        (ferr.size() < err.size() || ferr.compare(ferr.size() - err.size(), err.size(), err) != 0))
      abort();
    if (st == 0 && view::load_state_encode(from_file) != view::load_state_encode(ls)) abort();
    // Read into the reading form: the same answer, and the same entries.
    view::PackedLoadState packed;
    std::string perr;
    if (view::load_state_read_each(scratch_stg(), &packed, &perr) != fst || perr != ferr) abort();
    if (fst == 0) {
      if (!packed.finish()) abort();
      // And into the look-up table, which reads each record found again from
      // the file: every entry's element is found as the reading form finds it.
      finder_agrees(scratch_stg(), from_file.entries, packed, false);
      // unpack() moves the entries out: last.
      view::LoadState back;
      packed.unpack(&back);
      if (view::load_state_encode(back) != view::load_state_encode(from_file)) abort();
    }
  }
  {
    // The input as the change records beside a state of generation 0
    // holding two entries of one name: applied as a whole read applies them.
    const std::string stg = scratch_stg();
    view::LoadState two;
    two.entries.resize(2);
    two.entries[0].name = two.entries[1].name = "v/a";
    two.entries[1].elem.bytes[0] = 1;
    std::string werr;
    if (view::load_state_write(stg, two, &werr) != 0) abort();
    const std::string path = stg + "/" + view::kLoadChanges;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
    view::LoadState whole;
    view::PackedLoadState packed;
    std::string e1, e2;
    int a = view::load_state_read(stg, &whole, &e1);
    if (view::load_state_read_each(stg, &packed, &e2) != a || e1 != e2) abort();
    if (a == 0) {
      if (!packed.finish()) abort();
      // The look-up table takes the same records: each entry's element and
      // name found as the reading form finds them.
      finder_agrees(stg, whole.entries, packed, true);
      view::LoadState back;
      packed.unpack(&back);
      if (view::load_state_encode(back) != view::load_state_encode(whole)) abort();
    }
    unlink(path.c_str());
  }
  // A run of load changes over a state of generation 0 holding one name:
  // applied only as far as whole records go.
  view::LoadState base;
  base.entries.resize(1);
  base.entries[0].name = "v/a";
  size_t used = view::load_changes_apply(data, size, &base);
  if (used > size || used % 4 != 0) abort();
  // One entry record, as the load walk reads its own back: an accepted one
  // lies within the input and takes the size its name gives.
  {
    view::LoadEntry one;
    size_t rsize = 0;
    if (view::load_record_decode(data, size, &one, &rsize) == 0 &&
        (rsize > size || rsize != view::load_record_size(one.name.size())))
      abort();
  }
  // The record of the load that runs or ran last.
  view::LoadInfo li;
  err.clear();
  st = view::load_info_decode(data, size, &li, &err);
  if (st != 0 && (st != 1001 || err.empty())) abort();
  if (st == 0 && (li.state > view::kLoadRunning || li.user.size() >= 256 ||
                  view::load_info_encode(li).size() != size))
    abort();
  return 0;
}
