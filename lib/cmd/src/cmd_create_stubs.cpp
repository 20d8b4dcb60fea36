// cmd_create_stubs.cpp - temporary stubs of the space data generators that
// repository creation calls, until the space reports land: nothing is
// generated and nothing fails.
#include "cmd_create_int.h"

extern "C" {

int cmd_space_gen_space_list(const char*, int) {
  return 0;
}

int cmd_dospace_generation(stg_area_t, const char*) {
  return 0;
}

}  // extern "C"
