// Harness for the text type manager's command line.  The input is the
// argument vector, items separated by NUL bytes, the first one the
// program's name (which names the operation).  Reading never touches a
// file; a command that goes on to run must hold every positional of its
// operation, each text one of the given arguments, and only well-formed
// identifiers in its lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <ks/imsg.h>
#include <tfd/afd_container.h>

#include "txtdeltamgr_cmdline.h"

namespace {
void quiet(int, const char*, void*) {}

// Positionals per operation, in tdm_op order.
const int positionals[] = {5, 8, 10, 3, 3, 2, 2, 1};

bool from_argv(const char* p, const std::vector<char*>& argv) {
  for (char* a : argv)
    if (a == p) return true;
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\0')
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  imsg_set_sink(quiet, nullptr);
  tdm_command cmd;
  tdm_parse_command(static_cast<int>(argv.size()), argv.data(), &cmd);
  imsg_set_sink(nullptr, nullptr);

  if (cmd.action == TDM_ACT_EXIT && cmd.status != 1) std::abort();
  if (cmd.action != TDM_ACT_RUN) return 0;
  if (cmd.op < TDM_OP_CREATE_ELEMENT || cmd.op > TDM_OP_DUMP_DELTA_CONTAINER) std::abort();
  for (int i = 0; i < TDM_MAX_POSITIONALS; i++) {
    const bool expected = i < positionals[cmd.op];
    if ((cmd.text[i] != nullptr) != expected) std::abort();
    if (cmd.text[i] && !from_argv(cmd.text[i], argv)) std::abort();
    if (cmd.value[i] > UINT32_MAX && cmd.value[i] < 0xffffffff80000000ull) std::abort();
  }
  for (const auto* list : {&cmd.branches, &cmd.versions})
    for (char* oid : *list)
      if (!from_argv(oid, argv) || !afd_cntutl_valid_oid(oid)) std::abort();
  if (cmd.op != TDM_OP_DELETE_BRANCHES_VERSIONS && !(cmd.branches.empty() && cmd.versions.empty()))
    std::abort();
  return 0;
}
