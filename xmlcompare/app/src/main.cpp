// xmlcompare - compares, merges or views up to seven XML files.
#include <string>
#include <vector>

#include "xmlc/xmlapp.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  CXmlApp app;
  app.keep_session_at_exit = true;
  return app.main(args);
}
