// sum_task.h - SUM_Task, a task of an outside change-request tracker named
// by its URI, and SUM_TaskList; an activity keeps a set of them
// (SUM_Activity::set_tasks and the rest, first-class repositories only).
#pragma once

#include <cstddef>

#include "sum/sum_lists.h"
#include "sum/sum_string.h"

class SUM_Task {
 public:
  SUM_Task() = default;
  explicit SUM_Task(const SUM_String& uri) : m_uri(uri) {}

  int get_uri(SUM_String& out) const {
    out = m_uri;
    return 0;
  }
  int set_uri(const SUM_String& uri) {
    m_uri = uri;
    return 0;
  }
  const SUM_String& uri() const { return m_uri; }
  // A task without a URI.
  int is_null() const { return m_uri.IsEmpty() ? 1 : 0; }
  int operator==(const SUM_Task& o) const { return m_uri == o.m_uri ? 1 : 0; }
  int operator!=(const SUM_Task& o) const { return m_uri == o.m_uri ? 0 : 1; }

 private:
  SUM_String m_uri;
};

// Whether a text can be a task URI: 1 to 2048 bytes, a scheme (a letter,
// then letters, digits, "+", "-" or ".") and ":", then no space and no
// control character.
int sum_task_uri_is_valid(const char* text, size_t length);
