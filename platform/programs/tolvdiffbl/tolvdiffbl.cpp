// tolvdiffbl: the graphical baseline compare that diffbl -graphical starts
// with the two baseline selectors.  No graphical client is part of this
// build, so it says so and fails; tests put a recorder in its place.
#include <cstdio>

int main() {
  std::fputs("tolvdiffbl: the graphical baseline compare is not available\n", stderr);
  return 1;
}
