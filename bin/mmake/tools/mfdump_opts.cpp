// mfdump_opts.cpp - mfdump's option rows and their walk.

#include "mfdump_opts.h"

#include "ks/clp.h"

int mfdump_parse_options(int argc, char** argv, mfdump_options* o) {
  *o = mfdump_options{};
  clp_list_t expands{}, rest{};
  const char* defs = nullptr;
  int no_tables = 0, no_model = 0, no_dump = 0, tokens = 0, lines = 0, help = 0, validate = 0;
  const clp_option_t rows[] = {
      {"--expand", CLP_KIND_APPEND, &expands, 0, "TEXT", nullptr, 0, 0},
      {"--defs", CLP_KIND_STRING, &defs, 0, "FILE", nullptr, 0, 0},
      {"--no-tables", CLP_KIND_FLAG, &no_tables, 0, nullptr, nullptr, 0, 0},
      {"--no-model", CLP_KIND_FLAG, &no_model, 0, nullptr, nullptr, 0, 0},
      {"--no-dump", CLP_KIND_FLAG, &no_dump, 0, nullptr, nullptr, 0, 0},
      {"--tokens", CLP_KIND_FLAG, &tokens, 0, nullptr, nullptr, 0, 0},
      {"--lines", CLP_KIND_FLAG, &lines, 0, nullptr, nullptr, 0, 0},
      {"--validate", CLP_KIND_FLAG, &validate, 0, nullptr, nullptr, 0, 0},
      {"--help", CLP_KIND_STOP, &help, 0, nullptr, nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
  // The make program's options look like ours: the first item that is
  // none of ours hands it the rest.
  clp_parse_t how{CLP_PARSE_STOP_AT_OPERAND | CLP_PARSE_UNKNOWN_OPERAND, -1, CLP_PARSED, 0, -1};
  int bad = clp_parse_options_ex(argc > 1 ? argc - 1 : 0, argv + 1, rows, &rest, &how, nullptr, 0);
  o->expands.assign(expands.items, expands.items + expands.count);
  o->make_args.assign(rest.items, rest.items + rest.count);
  // "--validate" and "--no-dump" are no make options: among the make
  // arguments (mfdump -f Makefile --validate all) they are still ours.
  for (auto it = o->make_args.begin(); it != o->make_args.end();) {
    if (*it == "--") break;
    if (*it == "--validate")
      validate = 1;
    else if (*it == "--no-dump")
      no_dump = 1;
    else {
      ++it;
      continue;
    }
    it = o->make_args.erase(it);
  }
  clp_list_free(&expands);
  clp_list_free(&rest);
  if (bad || help) return 2;
  if (defs) o->defs_file = defs;
  o->tables_out = !no_tables && !lines;
  o->model_out = !no_model && !lines;
  o->quiet = no_dump;
  o->tokens = tokens;
  o->lines = lines;
  o->validate = validate;
  mfdump_take_scripts_option(o);
  return 0;
}

void mfdump_take_scripts_option(mfdump_options* o) {
  auto& a = o->make_args;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != "--scripts") continue;
    o->scripts = true;
    size_t j = i + 1;
    while (j < a.size() && a[j].compare(0, 2, "--") != 0) o->script_goals.push_back(a[j++]);
    a.erase(a.begin() + static_cast<long>(i), a.begin() + static_cast<long>(j));
    --i;
  }
}
