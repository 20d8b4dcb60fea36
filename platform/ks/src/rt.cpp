// rt.cpp - cooperative one-shot timers on an injectable clock.
//
// Pending timers sit in one process-wide list under a mutex; rt_dispatch
// takes the due ones out and calls them outside the mutex, so a callback
// may schedule or cancel timers.

#include "ks/rt.h"

#include "ks/pfm.h"

#include <chrono>
#include <mutex>
#include <new>
#include <vector>

struct rt_timer {
  int64_t deadline;  // clock value, microseconds
  uint64_t seq;      // order among equal deadlines
  rt_callback_t fn;
  void* arg;
};

namespace {

std::mutex g_rt_mu;
std::vector<rt_timer*> g_pending;  // all pending timers, unordered
uint64_t g_seq = 0;
bool g_manual = false;  // manual clock in use
int64_t g_manual_now = 0;

int64_t rt__now_locked() {
  if (g_manual) return g_manual_now;
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

extern "C" {

int rt_sched_rel(long sec, long usec, rt_callback_t fn, void* arg, rt_handle_t* handle) {
  if (!fn || !handle || sec < 0 || usec < 0 || usec >= 1000000) return 1;
  auto* t = new (std::nothrow) rt_timer;
  if (!t) return 1;
  std::lock_guard<std::mutex> lk(g_rt_mu);
  t->deadline = rt__now_locked() + int64_t(sec) * 1000000 + usec;
  t->seq = g_seq++;
  t->fn = fn;
  t->arg = arg;
  try {
    g_pending.push_back(t);
  } catch (...) {
    delete t;
    return 1;
  }
  *handle = t;
  return 0;
}

int rt_unsched(rt_handle_t handle) {
  std::lock_guard<std::mutex> lk(g_rt_mu);
  for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
    if (*it == handle) {
      delete *it;
      g_pending.erase(it);
      return 0;
    }
  }
  return 1;
}

int rt_dispatch(void) {
  if (pfm_inhibit_count() != 0) return 0;
  int fired = 0;
  for (;;) {
    rt_timer due{};
    {
      std::lock_guard<std::mutex> lk(g_rt_mu);
      int64_t now = rt__now_locked();
      auto best = g_pending.end();
      for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
        if ((*it)->deadline > now) continue;
        if (best == g_pending.end() || (*it)->deadline < (*best)->deadline ||
            ((*it)->deadline == (*best)->deadline && (*it)->seq < (*best)->seq))
          best = it;
      }
      if (best == g_pending.end()) break;
      due = **best;
      delete *best;
      g_pending.erase(best);
    }
    due.fn(due.arg);
    ++fired;
  }
  return fired;
}

int64_t rt_next_deadline(void) {
  std::lock_guard<std::mutex> lk(g_rt_mu);
  if (g_pending.empty()) return -1;
  int64_t now = rt__now_locked();
  int64_t best = INT64_MAX;
  for (rt_timer* t : g_pending) best = t->deadline < best ? t->deadline : best;
  return best <= now ? 0 : best - now;
}

int rt_pending(void) {
  std::lock_guard<std::mutex> lk(g_rt_mu);
  return static_cast<int>(g_pending.size());
}

int64_t rt_clock_now(void) {
  std::lock_guard<std::mutex> lk(g_rt_mu);
  return rt__now_locked();
}

void rt_clock_set(int64_t usec) {
  std::lock_guard<std::mutex> lk(g_rt_mu);
  g_manual = true;
  g_manual_now = usec;
}

void rt_clock_advance(int64_t usec) {
  std::lock_guard<std::mutex> lk(g_rt_mu);
  if (!g_manual) {
    g_manual_now = rt__now_locked();
    g_manual = true;
  }
  g_manual_now += usec;
}

void rt_clock_system(void) {
  std::lock_guard<std::mutex> lk(g_rt_mu);
  g_manual = false;
}

}  // extern "C"
