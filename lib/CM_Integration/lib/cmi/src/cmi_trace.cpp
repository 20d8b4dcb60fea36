// cmi_trace.cpp -- the scope trace of the integration layer.

#include <cstdio>
#include <string>
#include <vector>

#include "cmi/cmi_log.h"

CMI_Trace::CMI_Trace(const char* subsystem, const char* class_name, const char* function_name)
    : m_subsystem(subsystem), m_class(class_name), m_function(function_name) {
  if (shouldTrace(3)) writeTrace("Entering");
}

CMI_Trace::~CMI_Trace() {
  if (m_function && shouldTrace(3)) writeTrace("Exiting");
}

bool CMI_Trace::shouldTrace(int level) const {
  // The verbosity is asked first: with tracing off one call decides.
  return imsg_get_desired_verbosity() >= level && imsg_should_trace(m_subsystem, level);
}

void CMI_Trace::writeTrace(int level, const char* format, ...) const {
  if (!shouldTrace(level)) return;
  va_list ap;
  va_start(ap, format);
  vwrite(format, ap);
  va_end(ap);
}

void CMI_Trace::writeTrace(const char* format, ...) const {
  va_list ap;
  va_start(ap, format);
  vwrite(format, ap);
  va_end(ap);
}

void CMI_Trace::vwrite(const char* format, va_list ap) const {
  // 2048 bytes first; a longer text is formatted again at its full length.
  std::vector<char> buf(2048);
  va_list aq;
  va_copy(aq, ap);
  int n = std::vsnprintf(buf.data(), buf.size(), format, aq);
  va_end(aq);
  if (n < 0) return;
  if (static_cast<size_t>(n) >= buf.size()) {
    buf.resize(static_cast<size_t>(n) + 1);
    va_copy(aq, ap);
    std::vsnprintf(buf.data(), buf.size(), format, aq);
    va_end(aq);
  }
  std::string line = "TRACE::";
  line += m_subsystem ? m_subsystem : "";
  line += "::";
  line += m_class ? m_class : "";
  line += "::";
  line += m_function ? m_function : "";
  line += "::";
  line.append(buf.data(), static_cast<size_t>(n));
  line += '\n';
  imsg_print(IMSG_TRACE, nullptr, -1, "%s", line.c_str());
}
