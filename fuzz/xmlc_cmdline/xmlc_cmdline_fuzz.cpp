// Harness for the XML compare program's command line: the input is the
// argument vector, arguments separated by NUL bytes (the first is the
// program file, whose name may select the operation).  Errors end in
// CErrorFatal; nothing else may escape, and a line that was read must name
// a valid operation and at most one base and one "to" contributor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "xmlc/message.h"
#include "xmlc/xmlapp.h"

namespace {
struct Quiet : CMessageSink {
  int show_box(const std::string&, const std::string&, unsigned) override { return 0; }
  void debug_output(const std::string&) override {}
} quiet;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMessage::state().sink = &quiet;
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }
  CXmlApp app;
  try {
    app.parse_command_line(args);
  } catch (const CErrorFatal&) {
    return 0;
  }
  const int op = app.settings.command.operation;
  if (op != 2 && op != 3 && op != 4 && op != 5 && op != 8 && op != 9) std::abort();
  app.apply_accept_mode();
  app.contributors.normalize();
  return 0;
}
