/*
 * ks/pfm.h - cleanup frames, non-local exits and interruption control.
 *
 * A cleanup frame marks the place a raise comes back to.  pfm_raise(code)
 * throws pfm_raise_error, which the innermost frame's owner catches
 * (PFM_CLEANUP_RUN, or try/catch with pfm_cleanup_caught).  Frames are
 * per thread.  Handlers pushed on a frame run, newest first, when the frame
 * ends by a raise (caught there or passing through); a normal release
 * discards them.
 *
 * Interruption: pfm_inhibit/pfm_enable nest through a per-thread counter.
 * When a raise is caught at a frame, interruption stays inhibited once more
 * than at the frame's start: the handler re-enables it with pfm_enable.
 *
 * Never let a pfm_raise_error cross a C-linkage export: catch it at the
 * entry point's frame.
 */
#ifndef KS_PFM_H
#define KS_PFM_H

#ifdef __cplusplus
#include <exception>
#include <vector>

struct pfm_cleanup_handler {
  void (*fn)(void* arg);
  void* arg;
};

/* A cleanup frame.  Owned by the stack frame that declared it. */
struct pfm_cleanup_t {
  pfm_cleanup_t* outer = nullptr; /* enclosing frame of the thread */
  int inhibit_count = 0;          /* pfm_inhibit_count() at start */
  bool active = false;            /* between start and release */
  std::vector<pfm_cleanup_handler> handlers;
  pfm_cleanup_t() = default;
  pfm_cleanup_t(const pfm_cleanup_t&) = delete;
  pfm_cleanup_t& operator=(const pfm_cleanup_t&) = delete;
  ~pfm_cleanup_t(); /* pops an active frame (runs handlers) */
};

/* The exception that carries a raise to its frame. */
class pfm_raise_error : public std::exception {
 public:
  explicit pfm_raise_error(int code) : code_(code) {}
  int code() const noexcept { return code_; }
  const char* what() const noexcept override { return "pfm_raise"; }

 private:
  int code_;
};

/* Pushes frame as the innermost frame of the thread; returns 0. */
int pfm_cleanup_start(pfm_cleanup_t* frame);
/* Releases frame on the normal path.  Nonzero when frame is not the
 * innermost active frame of the thread (the frame discipline is broken). */
int pfm_cleanup_rls(pfm_cleanup_t* frame);
/* Adds a handler to run if the frame ends by a raise. */
void pfm_cleanup_push(pfm_cleanup_t* frame, void (*fn)(void*), void* arg);
/* Call in the catch block of the frame's owner: pops the frame (and any
 * inner frames left behind), runs its handlers, sets the inhibit count to
 * the frame's count + 1 and returns the raised code. */
int pfm_cleanup_caught(pfm_cleanup_t* frame, const pfm_raise_error& e);

void pfm__release_or_panic(pfm_cleanup_t* frame, const char* file, int line);

/* Runs `body` inside a new frame; returns 0 when it finished normally or
 * the raised code.  A broken release is a panic. */
template <class F>
int pfm_cleanup_run(F&& body) {
  pfm_cleanup_t frame;
  pfm_cleanup_start(&frame);
  try {
    body();
  } catch (const pfm_raise_error& e) {
    return pfm_cleanup_caught(&frame, e);
  }
  pfm__release_or_panic(&frame, __FILE__, __LINE__);
  return 0;
}

/* Leaves through the innermost frame with code; never returns.  Without an
 * active frame the process ends (pfm_panic). */
[[noreturn]] void pfm_raise(int code);

extern "C" {
#endif

void pfm_inhibit(void);
void pfm_enable(void); /* an enable without a matching inhibit is a panic */
int pfm_inhibit_count(void);
int pfm_enabled(void); /* nonzero when the count is 0 */

/* End the process after printing where; never return. */
#ifdef __cplusplus
[[noreturn]]
#endif
void pfm_panic(const char *file, int line);
#ifdef __cplusplus
[[noreturn]]
#endif
void pfm_assert_fail(const char *text, const char *file, int line);
#ifdef __cplusplus
[[noreturn]]
#endif
void pfm_exit(int status);

#define PFM_ASSERT(cond) ((cond) ? (void)0 : pfm_assert_fail(#cond, __FILE__, __LINE__))

#ifdef __cplusplus
}
#endif

#endif /* KS_PFM_H */
