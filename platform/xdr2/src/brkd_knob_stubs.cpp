// brkd_knob_stubs.cpp - temporary stubs of the location broker's settings
// until the settings store lands: no setting is set, so every text reads
// empty and every yes/no setting reads no.
#include "xdr2/brkd_knob.h"

extern "C" {

int32_t brkd_knob_get_string(int32_t, int32_t, char* buf, size_t size) {
  if (!buf || size == 0) return 1072;
  buf[0] = '\0';
  return 0;
}

int32_t brkd_knob_get_boolean(int32_t, int32_t, int32_t* value) {
  if (!value) return 1072;
  *value = 0;
  return 0;
}

}  // extern "C"
