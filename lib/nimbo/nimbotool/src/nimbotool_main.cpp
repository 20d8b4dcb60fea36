// nimbotool - the commands the tracking product's record hooks run on
// activities and projects; runs on the integration tools' command loop.
#include "com/tvcom.h"
#include "nimbotool.h"
#include "tool/tool_main.h"

namespace {

long nimbotool_com_init(void) {
  return CoInitializeEx(nullptr, 0);
}

void nimbotool_com_uninit(void) {
  CoUninitialize();
}

}  // namespace

int main(int argc, char** argv) {
  static const tool_program_t program = {"nimbotool",
                                         nimbotool_cmdsyn_get_cmdflags(),
                                         nimbotool_cmdsyn_proc_table,
                                         nullptr,
                                         nullptr,
                                         nimbotool_com_init,
                                         nimbotool_com_uninit};
  tool_program_main(argc, argv, &program);
}
