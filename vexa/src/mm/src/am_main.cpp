// am_main.cpp - the program entry of altmake.

#include <unistd.h>

#include "am_int.h"

int main(int argc, char** argv) {
  am_reset();
  return altmake_main(argc, argv, environ);
}
