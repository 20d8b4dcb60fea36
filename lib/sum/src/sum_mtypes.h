// sum_mtypes.h - the metatypes of the repository library that the method
// objects of this library are stored as.
#pragma once

enum {
  SUM_MT_TRIGGER_TYPE = 17,
  SUM_MT_ACTIVITY_OBJ = 28,  // activity object of an older repository
  SUM_MT_CHECKPOINT = 33,    // a baseline of an older repository
  SUM_MT_COMPONENT = 35,
  SUM_MT_STREAM = 39,
  SUM_MT_TIMELINE = 40,
  SUM_MT_BASELINE = 41
};
