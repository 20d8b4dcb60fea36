// cmdsyn_stubs.cpp - temporary stub parsers of the commands whose parser or
// implementation is not in this build yet.
//
// Each stub prints its command's usage text on a help request and
// otherwise refuses the command with "not available in this build", so
// every row of the procedure table answers.  A stub is deleted when the
// real parser lands beside it (the two definitions would clash at link).
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

namespace {

constexpr unsigned kAnyHelp = CMDSYN_HELP_FLAG | CMDSYN_HELP_COMMAND;
// Parsers that print their usage only for "help <command>".
constexpr unsigned kCommandHelp = CMDSYN_HELP_COMMAND;

int stub(clp_hdl_t* hdl, unsigned help, const char* command, int usage, unsigned mask = kAnyHelp) {
  return cmdsyn__unavailable(hdl, help, command, _cmdsyn_cmd_msg_table_adr(), usage, mask);
}

}  // namespace

extern "C" {

int cmdsyn_help(clp_hdl_t* hdl, stg_area_t, unsigned help) {
  return stub(hdl, help, "help", 161);
}
int cmdsyn_man(clp_hdl_t* hdl, stg_area_t, unsigned help) {
  return stub(hdl, help, "man", 214);
}
int cmdsyn_apropos(clp_hdl_t* hdl, stg_area_t, unsigned help) {
  return stub(hdl, help, "apropos", 163);
}
int cmdsyn_cd(clp_hdl_t* hdl, stg_area_t, unsigned help) {
  return stub(hdl, help, "cd", 160);
}
int cmdsyn_pwd(clp_hdl_t* hdl, stg_area_t, unsigned help) {
  return stub(hdl, help, "pwd", 164);
}
int cmdsyn_shell(clp_hdl_t* hdl, stg_area_t, unsigned help) {
  return stub(hdl, help, "shell", 165);
}
int cmdsyn_mount(clp_hdl_t* hdl, stg_area_t, unsigned help) {
  return stub(hdl, help, "mount", 183);
}
int cmdsyn_umount(clp_hdl_t* hdl, stg_area_t, unsigned help) {
  return stub(hdl, help, "umount", 185);
}
int cmdsyn_file(clp_hdl_t* hdl, stg_area_t, unsigned help) {
  return stub(hdl, help, "file", 301);
}
int cmdsyn_rename(clp_hdl_t* hdl, stg_area_t, unsigned help) {
  return stub(hdl, help, "rename", 166);
}
int cmdsyn_abspath(clp_hdl_t* hdl, stg_area_t, unsigned help) {
  return stub(hdl, help, "abspath", 408, kCommandHelp);
}

}  // extern "C"
