// sys.cpp - process-wide set-up of the kernel-services library.

#include "ks/sys.h"

#include "ks/imsg.h"

#include <atomic>

namespace {
std::atomic<int> g_force_gui{0};  // set by programs with windows
}

extern "C" {

void ks_system_init(void) {
  (void)imsg_get_desired_verbosity();
}
void ks_set_force_gui(int on) {
  g_force_gui = on ? 1 : 0;
}
int ks_get_force_gui(void) {
  return g_force_gui;
}

}  // extern "C"
