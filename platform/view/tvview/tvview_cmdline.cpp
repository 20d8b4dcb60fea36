// tvview_cmdline.cpp - tvview's operations as clp operation rows.
#include "tvview_cmdline.h"

#include "ks/clp_tool.h"

namespace {

#define END_ROW \
  { nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0 }

// The operation rows, each operation's option rows storing into the
// table's own fields.
struct Table {
  const char* tag = nullptr;
  const char* vws = nullptr;
  const char* tcomment = nullptr;
  int ptime = 0, force = 0, overwrite = 0, rename = 0, preview = 0;
  const clp_option_t mkview_rows[5] = {
      {"-tag", CLP_KIND_STRING, &tag, 0, "TAG", nullptr, 0, 0},
      {"-vws", CLP_KIND_STRING, &vws, 0, "STORAGE", nullptr, 0, 0},
      {"-tcomment", CLP_KIND_STRING, &tcomment, 0, "COMMENT", nullptr, 0, 0},
      {"-ptime", CLP_KIND_FLAG, &ptime, 0, nullptr, nullptr, 0, 0},
      END_ROW,
  };
  const clp_option_t rmview_rows[3] = {
      {"-tag", CLP_KIND_STRING, &tag, 0, "TAG", nullptr, 0, 0},
      {"-force", CLP_KIND_FLAG, &force, 0, nullptr, nullptr, 0, 0},
      END_ROW,
  };
  const clp_option_t load_rows[4] = {
      {"-overwrite", CLP_KIND_FLAG, &overwrite, 0, nullptr, nullptr, 0, 0},
      {"-rename", CLP_KIND_FLAG, &rename, 0, nullptr, nullptr, 0, 0},
      {"-ptime", CLP_KIND_FLAG, &ptime, 0, nullptr, nullptr, 0, 0},
      END_ROW,
  };
  const clp_option_t update_rows[5] = {
      {"-overwrite", CLP_KIND_FLAG, &overwrite, 0, nullptr, nullptr, 0, 0},
      {"-rename", CLP_KIND_FLAG, &rename, 0, nullptr, nullptr, 0, 0},
      {"-ptime", CLP_KIND_FLAG, &ptime, 0, nullptr, nullptr, 0, 0},
      {"-print", CLP_KIND_FLAG, &preview, 0, nullptr, nullptr, 0, 0},
      END_ROW,
  };
  // In tvview_op order.
  const clp_operation_t operations[7] = {
      {"mkview", mkview_rows, "PATH", 1, 1},
      {"rmview", rmview_rows, "[PATH]", 0, 1},
      {"lsview", nullptr, "[TAG]", 0, 1},
      {"describe", nullptr, "TAG|PATH", 1, 1},
      {"setcs", load_rows, "PATH CONFIG-SPEC-FILE", 2, 2},
      {"update", update_rows, "[PATH]", 0, 1},
      {nullptr, nullptr, nullptr, 0, 0},
  };
  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
};

}  // namespace

std::string tvview_usage() {
  const Table t;
  return clp_usage_text("tvview", t.operations);
}

bool tvview_parse_command(int argc, char** argv, tvview_command* cmd) {
  *cmd = tvview_command{};
  Table t;
  int op = clp_parse_tool_command(argc, argv, t.operations, true, &cmd->operands);
  if (op < 0) return false;
  cmd->op = static_cast<tvview_op>(op);
  if (t.tag) cmd->tag = t.tag;
  if (t.vws) cmd->vws = t.vws;
  if (t.tcomment) cmd->tcomment = t.tcomment;
  cmd->ptime = t.ptime;
  cmd->force = t.force;
  cmd->overwrite = t.overwrite;
  cmd->rename = t.rename;
  cmd->preview = t.preview;
  // rmview names its view by path or by -tag, not both and not neither.
  if (cmd->op == TVVIEW_RMVIEW && cmd->tag.empty() == cmd->operands.empty()) return false;
  for (const auto& o : cmd->operands)
    if (o.empty()) return false;
  return true;
}
