// sumcmd_rebase.cpp - the rebase command's pieces that stand alone: the
// graphical merge manager ("tolvmrgman" of the product's tool directory)
// with the arguments of rebase -graphical.  The command itself waits for
// the rebase operation of libsum.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "ks/sysutl.h"
#include "sumcmd_cmd_int.h"
#include "tbs/log.h"

namespace {

constexpr int kFailed = 1001;
constexpr const char* kTool = "tolvmrgman";
// The merge manager's command line had a bound of this many bytes.
constexpr size_t kLineLimit = 1280;

}  // namespace

std::vector<std::string> sumcmd__rebase_mrgman_args(const char* stream, const char* view_tag,
                                                    int query) {
  std::vector<std::string> args{"-rebase"};
  if (stream && *stream) {
    args.push_back("-stream");
    args.push_back(stream);
  }
  if (view_tag && *view_tag) {
    args.push_back("-toview");
    args.push_back(view_tag);
  }
  if (query == 9) args.push_back("-query");
  if (query == 11) args.push_back("-qall");
  if (query == 13) args.push_back("-qntrivial");
  return args;
}

int sumcmd__start_merge_manager(const std::vector<std::string>& args) {
  char quoted[1024], tool[1024];
  if (ks_product_tool_dir_quoted(kTool, quoted, sizeof quoted) != 0 ||
      ks_product_tool_dir(kTool, tool, sizeof tool) != 0)
    return kFailed;
  // The line the manager was once handed, measured as it would be written:
  // arguments that would not fit are refused, never cut.
  size_t line = std::strlen(quoted);
  for (const std::string& a : args) line += 1 + a.size();
  if (line > kLineLimit) {
    imsg_print(IMSG_ERROR, nullptr, -1, "The selectors are too long for \"%s\".\n", kTool);
    return kFailed;
  }
  std::vector<const char*> argv{tool};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  int status = 0;
  if (sysutl_invokev_redirect(argv.data(), &status) != 0) {
    imsg_print(IMSG_ERROR, _tbs_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, tool, strerror(errno));
    return kFailed;
  }
  return status == 0 ? 0 : kFailed;
}
