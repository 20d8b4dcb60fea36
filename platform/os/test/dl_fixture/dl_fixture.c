/* A library for the loader test: one exported function. */
int os_dl_fixture_answer(void) {
  return 42;
}
