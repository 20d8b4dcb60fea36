// vobdb_ldb_version.cpp - the engine library's own identification; the
// kernel and the layers above are linked into vobdb_ldb whole.
extern "C" const char* vobdb_ldb_version(void) {
  return "tvdbk Version 3.20";
}
