// nimbo_tools.cpp - the core's start and end, and the answer of a call the
// integration tools make, without a tracking product (scriptable through
// nimbocore/nimbo_fake.h).

#include "ks/imsg.h"
#include "nimbocore/nimbo_ca.h"
#include "nimbocore/nimbo_fake.h"

int nimbo_fake_answer(const std::string& name, const std::vector<std::string>& args, int fallback) {
  nimbo_fake_record(name, args);
  int status = 0;
  if (nimbo_fake_scripted(name, &status)) return status;
  if (fallback != 0)
    imsg_print(IMSG_ERROR, nullptr, -1,
               "The Ostrova integration core is not installed on this host.\n");
  return fallback;
}

int CNimbo_CA_Init::GlobalInit() {
  return nimbo_fake_answer("GlobalInit", {}, 0);
}

void CNimbo_CA_Init::GlobalCleanup() {
  nimbo_fake_record("GlobalCleanup", {});
}
