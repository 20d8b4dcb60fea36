/*
 * afd_diff.cpp - the difference step of storing a version: the predecessor
 * text (file 0) against the new text (file 1) in a comparison session of
 * the text comparison engine, within the operation context (1, op_name), so
 * that a new text that is not text gets the check-in refusal.
 */
#include <afd/afd.h>

#include "afd_internal.h"

afd_cnt__diff::~afd_cnt__diff() {
  afd_destroy_session(s);
}

int afd_cnt__diff::run(const char* base_name, const std::string* base_text, const char* new_path,
                       const char* op_name, std::vector<afd_cnt__hunk>* hunks, int* identical) {
  hunks->clear();
  *identical = 0;
  afd_destroy_session(s);
  s = nullptr;
  if (base_text) {
    if (afd_create_session_given_base(base_name, base_text->data(),
                                      static_cast<int64_t>(base_text->size()), new_path, &s))
      return 1;
  } else {
    char* names[2] = {const_cast<char*>(base_name), const_cast<char*>(new_path)};
    if (afd_create_session(2, names, &s)) return 1;
  }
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
  return rc ? 1 : 0;
}

int afd_cnt__diff::new_text(const char** text, int64_t* size) const {
  return s ? afd_get_file_text(s, 1, text, size) : 1;
}
