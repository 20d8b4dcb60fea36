// cmdsyn_method_int.h - pieces the parsers of the change-method commands
// share: their messages, those printed without the usage text and the
// merge-action list of deliver and rebase.
#ifndef CMDSYN_METHOD_INT_H
#define CMDSYN_METHOD_INT_H

#include "cmdsyn_find_int.h"
#include "cmdsyn_int.h"

/* "cmdsyn" messages the method parsers share. */
enum {
  METHOD_MSG_VIEW_TAG = 10,
  METHOD_MSG_FOLDER_REQUIRED = 261,
  METHOD_MSG_PROJECT_REQUIRED = 262,
  METHOD_MSG_STREAM_REQUIRED = 263,
  METHOD_MSG_ACTIVITY_REQUIRED = 264,
  METHOD_MSG_NO_CHANGE = 265,
  METHOD_MSG_COMPONENT_REQUIRED = 282,
  METHOD_MSG_BASELINE_REQUIRED = 283,
  METHOD_MSG_PLEVEL_REQUIRED = 285,
  METHOD_MSG_POLICY_REQUIRED = 311,
  METHOD_MSG_BLNAME_REQUIRED = 350,
  METHOD_MSG_INCORRECT_USAGE = 401
};

/* A basic-services message (kind 6) without the usage text: 1001. */
int cmdsyn__tbs_alone(int index, const char* arg = nullptr);

/* The merge-action list starts with room for this many elements. */
constexpr int kCmdsynMergeActions = 2;

#endif /* CMDSYN_METHOD_INT_H */
