// A library that loads but lacks cm_getfunction.
extern "C" __attribute__((visibility("default"))) int cm_other_function(void) {
  return 0;
}
