// tool_program.cpp - the program entry every integration tool shares.

#include "client_meters/client_meters.h"
#include "ks/fileutl.h"
#include "ks/sys.h"
#include "tool/tool_main.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

void tool_program_main(int argc, char** argv, const tool_program_t* p) {
  ks_system_init();
  if (p->global_init && p->global_init() != 0) std::exit(1);
  // The messages carry the tool's own name, whatever the program file is called.
  static char tool_name[1024];
  std::snprintf(tool_name, sizeof tool_name, "%s", p->name);
  if (argc > 0) argv[0] = tool_name;
  static char program[256];
  if (fileutl_strip_leaf(tool_name, nullptr, 0, program, sizeof program) != 0) program[0] = '\0';
  imsg_set_app_name(program);
  std::setlocale(LC_ALL, "");
  if (client_meters_start_program(p->name, argc, argv, 0) != 0) std::exit(1);
  static client_meters_region_t* main_region = client_meters_create_region("main");
  client_meters_enter_region(main_region);
  long com = p->com_init ? p->com_init() : -1;
  int rc = tool_main(argc, argv, p->names, p->procs, program);
  client_meters_exit_region(main_region);
  client_meters_finish_program();
  if (com == 0 && p->com_uninit) p->com_uninit();
  if (p->global_cleanup) p->global_cleanup();
  std::fflush(nullptr);
  std::exit(rc != 0 ? 1 : 0);
}
