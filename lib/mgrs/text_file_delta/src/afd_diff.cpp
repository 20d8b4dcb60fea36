/*
 * afd_diff.cpp - the difference step of storing a version: the predecessor
 * text (file 0) against the new text (file 1) in a comparison session of
 * the text comparison engine, within the operation context (1, op_name), so
 * that a new text that is not text gets the check-in refusal.
 */
#include <afd/afd.h>

#include "afd_internal.h"

int afd_cnt__diff_files(const char* base_path, const char* new_path, const char* op_name,
                        std::vector<afd_cnt__hunk>* hunks, int* identical) {
  hunks->clear();
  *identical = 0;
  char* names[2] = {const_cast<char*>(base_path), const_cast<char*>(new_path)};
  afd_session_t* s = nullptr;
  if (afd_create_session(2, names, &s)) return 1;
  int rc = afd_set_operation_context(s, 1, op_name);
  if (rc == 0) rc = afd_compare(s, identical);
  if (rc == 0 && !*identical) {
    int prefix, suffix, end = 0;
    rc = afd_init_diff_stream(s, &prefix, &suffix);
    while (rc == 0) {
      afd_diff_entry_t e;
      rc = afd_get_next_diff(s, &end, &e);
      if (rc || end) break;
      hunks->push_back({e.kind, static_cast<uint32_t>(e.base_first),
                        static_cast<uint32_t>(e.base_last), static_cast<uint32_t>(e.file_first),
                        static_cast<uint32_t>(e.file_last)});
    }
  }
  afd_destroy_session(s);
  return rc ? 1 : 0;
}
