// diff_merge_bench OUT BASE C1 C2...: merges the contributors over the base
// into OUT (which must not exist) the way tolvdiff -out does, answering
// each question with its default: on a conflict the first contributor's
// change is taken and the later ones' are declined.  Prints the number of
// conflicts on standard error ("conflicts N"); exits 0 on success.
#include <afd/afd.h>

#include <cstdio>
#include <vector>

namespace {

int conflicts = 0;

int answer_default(afd_session_t*, afd_diff_entry_t*, int dflt) {
  // Every block asked about starts with a question whose default is
  // "yes" (nothing taken yet); a block is asked only when it could not be
  // decided automatically.
  if (dflt == AFD_ANSWER_YES) ++conflicts;
  return dflt;
}

void quiet(int kind, const char* text, void*) {
  if (kind > IMSG_KIND3) std::fputs(text, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: diff_merge_bench OUT BASE C1 C2...\n");
    return 2;
  }
  imsg_set_app_name("diff_merge_bench");
  imsg_set_sink(quiet, nullptr);
  std::vector<char*> paths(argv + 2, argv + argc);
  afd_session_t* s = nullptr;
  if (afd_create_session(static_cast<int>(paths.size()), paths.data(), &s)) return 1;
  int identical = 0, status = 0;
  if (afd_compare(s, &identical)) {
    afd_destroy_session(s);
    return 1;
  }
  afd_init_diff_stream(s, nullptr, nullptr);
  afd_merge_report_t* m =
      afd_merge_init_report(s, argv[1], AFD_MQ_AUTO_ASK, answer_default, nullptr, 0);
  if (!m) {
    afd_destroy_session(s);
    return 1;
  }
  for (;;) {
    int end = 0;
    afd_diff_entry_t e;
    if (afd_get_next_diff(s, &end, &e)) {
      status = 1;
      break;
    }
    if (end) break;
    if (afd_merge_queue_diff(m, &e)) {
      status = 1;
      break;
    }
  }
  if (afd_merge_term(m, status != 0)) status = 1;
  afd_destroy_session(s);
  std::fprintf(stderr, "conflicts %d\n", conflicts);
  return status;
}
