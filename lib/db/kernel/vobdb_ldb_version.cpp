// vobdb_ldb_version.cpp - the engine library's own identification; the
// kernel and the layers above are linked into vobdb_ldb (and into the
// schema-53 engine vobdb) whole.
#ifdef DBK_SCHEMA_53
extern "C" const char* vobdb_version(void) {
#else
extern "C" const char* vobdb_ldb_version(void) {
#endif
  return "tvdbk Version 3.20";
}
