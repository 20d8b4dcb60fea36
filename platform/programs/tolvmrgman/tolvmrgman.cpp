// tolvmrgman: the graphical merge manager that deliver -graphical and
// rebase -graphical start with their operation, stream, view and query
// arguments.  No graphical client is part of this build, so it says so and
// fails; tests put a recorder in its place.
#include <cstdio>

int main() {
  std::fputs("tolvmrgman: the graphical merge manager is not available\n", stderr);
  return 1;
}
