/*
** ddiff_console.cpp: the question and the announcer of a directory merge run
** from a terminal, shared by the diff program and the repository library's
** directory merge. Their texts are the "diff" catalog's.
*/
#include <afd/afd.h>
#include <ddiff/ddiff.h>
#include <ks/imsg.h>
#include <unistd.h>

namespace {

#define DIFF_CAT (_diff_diff_msg_table_adr())

enum {
  M_KIND_UNKNOWN = 0,
  M_AUTOMATIC = 1,
  M_KEEP = 2,
  M_APPLY_REMOVE = 3,
  M_APPLY_ADD = 4,
  M_APPLY_RENAME = 5,
  M_APPLY_NEW = 6,
  M_ASK_DELETE = 7,
  M_ASK_RENAME = 8,
  M_ASK_INSERT = 9,
  M_ASK_NEW = 10
};

}  // namespace

int ddiff_console_question(ddiff_session_t*, const ddiff_diff_t* d, int dflt) {
  int index;
  switch (d->kind) {
    case DDIFF_RENAMED:
      index = M_ASK_RENAME;
      break;
    case DDIFF_ADDED:
      index = M_ASK_INSERT;
      break;
    case DDIFF_REMOVED:
      index = M_ASK_DELETE;
      break;
    case DDIFF_REPLACED:
      index = M_ASK_NEW;
      break;
    default:
      return DDIFF_ANSWER_YES;
  }
  char question[256];
  imsg_sprintf(question, sizeof question, DIFF_CAT, index, d->dir + 1);
  if (!isatty(STDIN_FILENO)) {
    /* Nobody can answer: taking the default would decide a conflict silently. */
    imsg_print(IMSG_ERROR, nullptr, -1,
               "%s(standard input is not a terminal: no answer possible)\n", question);
    return DDIFF_ANSWER_ABORT;
  }
  return imsg_prompt_yes_no(0, question, IMSG_ANSWER_ABORT | IMSG_ANSWER_YES | IMSG_ANSWER_NO,
                            static_cast<unsigned long>(dflt));
}

int ddiff_console_output(ddiff_merge_t*, ddiff_session_t*, const ddiff_diff_t* d, int from_base,
                         int automatic) {
  (void)from_base;
  if (d->kind < DDIFF_UNCHANGED || d->kind > DDIFF_REPLACED) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_KIND_UNKNOWN, d->kind);
    return 1;
  }
  if (d->kind == DDIFF_UNCHANGED) {
    if (!automatic) imsg_print(IMSG_OUTPUT, DIFF_CAT, M_KEEP);
    return 0;
  }
  if (automatic) imsg_print(IMSG_OUTPUT, DIFF_CAT, M_AUTOMATIC);
  static const int msgs[] = {M_KEEP, M_APPLY_RENAME, M_APPLY_ADD, M_APPLY_REMOVE, M_APPLY_NEW};
  imsg_print(IMSG_OUTPUT, DIFF_CAT, msgs[d->kind], d->dir + 1);
  return 0;
}
