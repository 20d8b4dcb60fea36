// sum_capture.h - test helper: captures what the kernel message layer
// prints, per kind, by installing its own output procedures; and a private
// product home so internal errors are logged into a temporary directory.
#pragma once

#include <string>
#include <vector>

#include "ks/imsg.h"
#include "testing/support.h"

struct PrintCapture {
  struct Line {
    int kind;
    std::string text;
  };
  std::vector<Line> lines;
  imsg_redirect_proc_t saved[IMSG_NUM_KINDS] = {};
  void* saved_ctx = nullptr;

  PrintCapture() {
    imsg_get_redirect_procs(IMSG_NUM_KINDS, saved, &saved_ctx);
    imsg_redirect_proc_t procs[IMSG_NUM_KINDS] = {k<0>, k<1>, k<2>, k<3>, k<4>, k<5>,
                                                  k<6>, k<7>, k<8>, k<9>, k<10>};
    imsg_set_redirect_procs(procs, IMSG_NUM_KINDS, this);
  }
  ~PrintCapture() { imsg_set_redirect_procs(saved, IMSG_NUM_KINDS, saved_ctx); }
  PrintCapture(const PrintCapture&) = delete;
  PrintCapture& operator=(const PrintCapture&) = delete;

  std::string all(int kind) const {
    std::string s;
    for (const auto& l : lines)
      if (l.kind == kind) s += l.text;
    return s;
  }

 private:
  template <int K>
  static void k(void* ctx, const char* text) {
    static_cast<PrintCapture*>(ctx)->lines.push_back({K, text ? text : ""});
  }
};

// Gives the process a temporary product home (internal errors land in its
// log), removed when the process ends.
inline void sum_test_home() {
  static tv_testing::TempHome home;
}
