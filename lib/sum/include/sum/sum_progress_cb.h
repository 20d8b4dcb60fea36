// sum_progress_cb.h - callback holders through which long operations report
// progress; a nonzero answer of the function asks the operation to stop
// (it then returns 0 with its cancelled flag set).
#pragma once

#include "sum/sum_baseline.h"
#include "sum/sum_lists.h"
#include "sum/sum_string.h"

class SUM_ProgressCB {
 public:
  using Fn = void (*)(SUM_ProgressCB& holder, int& answer);
  enum {
    PREPARING_COMPONENT = 3,
    PREPARING_BASELINE = 4,
    PREPARING_CHANGE_SET = 5,
    EVALUATING_BASELINE = 6,
    COMPARING_BASELINE = 7,
    SEARCHING_DEPENDENT = 8,
    CHECKING_TRACKED_ACTIVITY = 9
  };

  SUM_ProgressCB() = default;
  SUM_ProgressCB(Fn fn, void* cookie) : m_fn(fn), m_cookie(cookie) {}

  // 0 without a function; otherwise the function's answer.
  int invoke(int operation, int i, int n);

  void* cookie() const { return m_cookie; }
  int operation() const { return m_operation; }
  int i() const { return m_i; }
  int n() const { return m_n; }
  const SUM_String& text() const { return m_text; }

 private:
  Fn m_fn = nullptr;
  void* m_cookie = nullptr;
  int m_operation = 0, m_i = 0, m_n = 0;
  SUM_String m_text;
};

// Asked with the activities an operation is about to take in (the closure
// of a chosen set, one iteration at a time); nonzero stops it.
class SUM_ActivityListCB {
 public:
  using Fn = void (*)(SUM_ActivityListCB& holder, int& answer);
  SUM_ActivityListCB() = default;
  SUM_ActivityListCB(Fn fn, void* cookie) : m_fn(fn), m_cookie(cookie) {}

  // 0 without a function; the list is readable through activities()
  // during the call only.
  int invoke(const SUM_ActivityList* activities);
  int is_null() const { return m_fn ? 0 : 1; }

  void* cookie() const { return m_cookie; }
  const SUM_ActivityList* activities() const { return m_activities; }

 private:
  Fn m_fn = nullptr;
  void* m_cookie = nullptr;
  const SUM_ActivityList* m_activities = nullptr;
};

class DiffBaselinesCb {
 public:
  using Fn = void (*)(DiffBaselinesCb& holder, int& answer);
  DiffBaselinesCb() = default;
  DiffBaselinesCb(Fn fn, void* cookie) : m_fn(fn), m_cookie(cookie) {}

  int invoke(const SUM_Baseline& first, const SUM_Baseline& second, int percent);

  void* cookie() const { return m_cookie; }
  const SUM_Baseline& first() const { return m_first; }
  const SUM_Baseline& second() const { return m_second; }
  int percent() const { return m_percent; }

 private:
  Fn m_fn = nullptr;
  void* m_cookie = nullptr;
  SUM_Baseline m_first, m_second;
  int m_percent = 0;
};
