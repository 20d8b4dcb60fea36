// pxmreg - registers the current user's connections to the tracking
// product; runs on the integration tools' command loop.
#include "com/tvcom.h"
#include "nimbocore/nimbo_ca.h"
#include "pxmreg.h"
#include "tool/tool_main.h"

int pxmreg_global_init(void) {
  return CNimbo_CA_Init::GlobalInit();
}

void pxmreg_global_cleanup(void) {
  CNimbo_CA_Init::GlobalCleanup();
}

long pxmreg_com_init(void) {
  return CoInitialize(nullptr);
}

void pxmreg_com_uninit(void) {
  CoUninitialize();
}

int main(int argc, char** argv) {
  static const tool_program_t program = {
      "pxmreg",           pxmreg_cmdsyn_get_cmdflags(), pxmreg_cmdsyn_proc_table,
      pxmreg_global_init, pxmreg_global_cleanup,        pxmreg_com_init,
      pxmreg_com_uninit};
  tool_program_main(argc, argv, &program);
}
