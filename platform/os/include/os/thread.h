/*
 * os/thread.h - helper threads that take no signal: signals stay with the
 * threads that were there before the work was spread over more.
 */
#ifndef OS_THREAD_H
#define OS_THREAD_H

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>
#include <vector>

// Starts fn on a thread of its own appended to threads, with every signal
// blocked there.  False when no thread could be had (the caller does the
// work itself); the caller's signal mask is as it was either way.
template <class F>
bool os_start_quiet_thread(std::vector<std::thread>* threads, F&& fn) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  bool started = true;
  try {
    threads->emplace_back(std::forward<F>(fn));
  } catch (...) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

#endif
