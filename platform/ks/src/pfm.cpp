// pfm.cpp - cleanup frames on C++ exceptions, the interruption counter and
// process ends.  Frames and the counter are per thread.

#include "ks/pfm.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Every engine call reads and writes both several times: in the static
// block, so that an access is one load, not a call for the thread's slot.
#define PFM_TLS thread_local __attribute__((tls_model("initial-exec")))
PFM_TLS pfm_cleanup_t* g_innermost = nullptr;  // innermost active frame
PFM_TLS int g_inhibit = 0;                     // pfm_inhibit nesting

// Pops frame (and every frame inside it left active by an unwind) and runs
// the handlers of each, newest first.
void pfm__pop_raised(pfm_cleanup_t* frame) {
  while (g_innermost) {
    pfm_cleanup_t* f = g_innermost;
    g_innermost = f->outer;
    f->active = false;
    for (auto it = f->handlers.rbegin(); it != f->handlers.rend(); ++it) it->fn(it->arg);
    f->handlers.clear();
    if (f == frame) break;
  }
}
}  // namespace

// Writes the error lines imsg_hold_errors keeps (imsg.cpp), before a panic.
void imsg__flush_held_errors();

pfm_cleanup_t::~pfm_cleanup_t() {
  // Still active: the frame's scope was left without a release, either by
  // an exception passing through or by a missing pfm_cleanup_rls.
  if (active) pfm__pop_raised(this);
}

int pfm_cleanup_start(pfm_cleanup_t* frame) {
  frame->outer = g_innermost;
  frame->inhibit_count = g_inhibit;
  frame->active = true;
  frame->handlers.clear();
  g_innermost = frame;
  return 0;
}

int pfm_cleanup_rls(pfm_cleanup_t* frame) {
  if (!frame || !frame->active || g_innermost != frame) return 1;
  g_innermost = frame->outer;
  frame->active = false;
  frame->handlers.clear();
  return 0;
}

void pfm_cleanup_push(pfm_cleanup_t* frame, void (*fn)(void*), void* arg) {
  if (frame && frame->active && fn) frame->handlers.push_back({fn, arg});
}

int pfm_cleanup_caught(pfm_cleanup_t* frame, const pfm_raise_error& e) {
  if (frame->active) pfm__pop_raised(frame);
  g_inhibit = frame->inhibit_count + 1;
  return e.code();
}

void pfm__release_or_panic(pfm_cleanup_t* frame, const char* file, int line) {
  if (pfm_cleanup_rls(frame)) pfm_panic(file, line);
}

void pfm_raise(int code) {
  if (!g_innermost) {
    std::fprintf(stderr, "pfm_raise(%d) with no cleanup frame\n", code);
    pfm_panic(__FILE__, __LINE__);
  }
  throw pfm_raise_error(code);
}

extern "C" {

void pfm_inhibit(void) {
  ++g_inhibit;
}

void pfm_enable(void) {
  if (g_inhibit <= 0) {
    std::fprintf(stderr, "pfm_enable without a matching pfm_inhibit\n");
    pfm_panic(__FILE__, __LINE__);
  }
  --g_inhibit;
}

int pfm_inhibit_count(void) {
  return g_inhibit;
}
int pfm_enabled(void) {
  return g_inhibit == 0;
}

void pfm_panic(const char* file, int line) {
  imsg__flush_held_errors();
  std::fflush(stdout);
  std::fprintf(stderr, "Panic in \"%s\" line %d\n", file ? file : "?", line);
  std::fflush(stderr);
  std::abort();
}

void pfm_assert_fail(const char* text, const char* file, int line) {
  imsg__flush_held_errors();
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file \"%s\" line %d\n", text ? text : "?",
               file ? file : "?", line);
  std::fflush(stderr);
  std::abort();
}

void pfm_exit(int status) {
  std::fflush(nullptr);
  std::exit(status);
}

}  // extern "C"
