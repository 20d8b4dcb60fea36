// sum_policy_set.h - tests set a project's policy the way chproject
// -policy does: the project's list with one value changed, stored back.
#pragma once

#include <gtest/gtest.h>

#include "sum/sum_policy.h"
#include "sum/sum_stream.h"

inline void set_project_policy(SUM_Project& project, int id, const char* value) {
  SUM_PolicyList list;
  ASSERT_EQ(0, project.policy(list));
  const int st = SUM_Policy::update_list(list, id, SUM_String(value));
  ASSERT_TRUE(st == 0 || st == SUM_POLICY_UNCHANGED) << st;
  ASSERT_EQ(0, project.set_policy(list, "", 0));
}
