// mf_stubs.cpp - state owned by modules that come later: the Java target
// builder's flag, which the expansion reads and nothing sets yet.

#include "mf_int.h"

int mf_building_java_tgts = 0;
