// sum_progress_cb.cpp - the progress and comparison callback holders.
#include "sum/sum_progress_cb.h"

namespace {

// The texts of the operations, by operation number.
const char* const kTexts[] = {nullptr,
                              nullptr,
                              nullptr,
                              "Preparing component %d of %d.\n",
                              "Preparing baseline %d of %d.\n",
                              "Preparing change set %d of %d.\n",
                              "Evaluating baseline %d of %d.\n",
                              "Comparing baseline %d of %d.\n",
                              "Searching for dependent activities.\n",
                              "Checking Ostrova activity %d of %d.\n"};

}  // namespace

int SUM_ProgressCB::invoke(int operation, int i, int n) {
  if (!m_fn) return 0;
  m_operation = operation;
  m_i = i;
  m_n = n;
  const char* text = operation >= 0 && operation < 10 ? kTexts[operation] : nullptr;
  if (!text)
    m_text = "";
  else if (operation == SEARCHING_DEPENDENT)
    m_text = text;
  else
    m_text.Format(text, i, n);
  int answer = 0;
  m_fn(*this, answer);
  return answer;
}

int SUM_ActivityListCB::invoke(const SUM_ActivityList* activities) {
  if (!m_fn) return 0;
  m_activities = activities;
  int answer = 0;
  m_fn(*this, answer);
  m_activities = nullptr;
  return answer;
}

int DiffBaselinesCb::invoke(const SUM_Baseline& first, const SUM_Baseline& second, int percent) {
  if (!m_fn) return 0;
  m_first = first;
  m_second = second;
  m_percent = percent;
  int answer = 0;
  m_fn(*this, answer);
  m_first = SUM_Baseline();
  m_second = SUM_Baseline();
  return answer;
}
