// Elements and versions made in an open repository through the repository
// library, one checkout and checkin a step, as tests and benchmarks set up
// the histories they work on.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vob/vob.h"

namespace tv_testing {

// Records uid and gid as the owner and group of obj in the repository (its
// file status there), as a version made by another user carries them; 0 or
// the status of the library call that failed.
int set_recorded_owner(vob_vob_h_t_struct* vob, uint32_t obj, uid_t uid, gid_t gid,
                       vob_event_info_t* ev);

// Every call answers 0 or the status of the library call that failed.
class VobWriter {
 public:
  // Writes into vob under its current event; answers nonzero from status()
  // when the event could not be had.
  explicit VobWriter(vob_vob_h_t_struct* vob);
  int status() const { return status_; }
  vob_vob_h_t_struct* vob() const { return vob_; }
  vob_event_info_t* event() { return &ev_; }

  // The element's main branch, or its branch of the named type; 0 when it
  // has none.
  uint32_t branch(uint32_t elem, const char* name = nullptr) const;
  // Makes the named elements of the type in the directory, under one
  // checkout of it; one id a name is appended to *made when not null, 0 for
  // each name not made.
  int mkelems(uint32_t dir, const std::vector<std::string>& names, const char* eltype,
              std::vector<uint32_t>* made = nullptr);
  // Checks in a new version holding text on the branch (the main one when
  // 0), through the scratch file; its id in *ver when not null.
  int newver(uint32_t elem, const std::filesystem::path& scratch, const std::string& text,
             uint32_t branch = 0, uint32_t* ver = nullptr);

 private:
  vob_vob_h_t_struct* vob_;
  vob_event_info_t ev_{};
  int status_ = 0;
};

// A writer in a child process, for tests of a reader that must let a
// waiting writer in: the child opens the repository at tag, ends its reads,
// waits for go(), makes its change and says so.
class GatedWriter {
 public:
  GatedWriter(const char* tag, std::function<int(vob_vob_h_t_struct*)> change);
  ~GatedWriter();
  GatedWriter(const GatedWriter&) = delete;
  GatedWriter& operator=(const GatedWriter&) = delete;

  void go();
  struct Outcome {
    bool committed = false;  // the writer said its change was made
    bool exited_ok = false;  // and the child ended with status 0
    int reads = 0;           // calls of read meanwhile
  };
  // Calls read until the writer commits or ends, for 30 s at most (then
  // the child is killed).
  Outcome read_until_committed(const std::function<void()>& read);

 private:
  pid_t pid_ = -1;
  int go_ = -1, done_ = -1;
};

}  // namespace tv_testing
