// sum_trace.cpp - scoped trace.
//
// Module state: the trace depth and a preformatted buffer of 1,024 spaces
// (allocated by the first trace, never released) into which the indentation
// points, so no text is built per line.  Depth d shows 4 * (d - 1) spaces,
// never more than the buffer holds however deep the nesting.

#include "sum/sum_trace.h"

#include <sys/time.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "sum/sum_msg.h"

namespace {

constexpr int kIndentMax = 1024;  // spaces in the indentation buffer
constexpr int kInfoSize = 1020;   // bytes of the info buffer
const char kCategory[] = "sum";

char* s_indent_buf = nullptr;  // kIndentMax spaces and a NUL
long s_depth = 0;              // traces alive

const char* sum__indent() {
  if (!s_indent_buf) return "";
  long spaces = (s_depth - 1) * 4;
  if (spaces < 0) spaces = 0;
  if (spaces > kIndentMax) spaces = kIndentMax;
  return s_indent_buf + (kIndentMax - spaces);
}

// Most traces are off by the verbosity alone: its cell answers that in one
// load (INT_MIN until the environment is read; the query reads it then).
const int* const s_verbosity = imsg_desired_verbosity_cell();

inline int sum__on(long level) {
  int v = __atomic_load_n(s_verbosity, __ATOMIC_ACQUIRE);
  if (v == INT_MIN) v = imsg_get_desired_verbosity();
  return v >= level && imsg_should_trace(kCategory, static_cast<int>(level)) ? 1 : 0;
}

}  // namespace

SUM_Trace::Time SUM_Trace::now() {
  struct timeval tv;
  date_get_timeval(&tv);
  return Time{static_cast<int>(tv.tv_sec), static_cast<int>(tv.tv_usec)};
}

SUM_Trace::Time SUM_Trace::elapsed(Time start, Time finish) {
  finish.usec -= start.usec;
  while (finish.usec < 0) {
    finish.usec += 1000000;
    finish.sec -= 1;
  }
  finish.sec -= start.sec;
  return finish;
}

const char* SUM_Trace::indentation() {
  return sum__indent();
}

SUM_Trace::SUM_Trace(const char* name, long level) : m_name(name), m_level(level) {
  if (!s_indent_buf) {
    s_indent_buf = new char[kIndentMax + 1];
    std::memset(s_indent_buf, ' ', kIndentMax);
    s_indent_buf[kIndentMax] = '\0';
  }
  ++s_depth;
  if (sum__on(m_level)) {
    m_start = now();
    imsg_print_shared(IMSG_TRACE, kCategory, _sum_sum_msg_table_adr(), SUM_MSG_TRACE_ENTER,
                      sum__indent(), m_name ? m_name : "");
  }
}

SUM_Trace::~SUM_Trace() {
  if (sum__on(m_level)) {
    m_finish = elapsed(m_start, now());
    imsg_print_shared(IMSG_TRACE, kCategory, _sum_sum_msg_table_adr(), SUM_MSG_TRACE_EXIT,
                      sum__indent(), m_name ? m_name : "", m_finish.sec, m_finish.usec);
  }
  --s_depth;
}

void SUM_Trace::info(long level, const char* format, ...) const {
  if (!sum__on(level)) return;
  // Bounded: a longer text is cut at the buffer's end.
  static char info_buf[kInfoSize];
  va_list ap;
  va_start(ap, format);
  if (format)
    std::vsnprintf(info_buf, sizeof info_buf, format, ap);
  else
    info_buf[0] = '\0';
  va_end(ap);
  imsg_print_shared(IMSG_TRACE, kCategory, _sum_sum_msg_table_adr(), SUM_MSG_TRACE_INFO,
                    sum__indent(), m_name ? m_name : "", info_buf);
}

void SUM_Trace::start_timer(long level) {
  if (sum__on(level)) m_timer = now();
}

void SUM_Trace::print_timer(long level) {
  if (!sum__on(level)) return;
  Time t = now();
  long d = static_cast<long>(t.usec) - m_timer.usec;
  long k = 0;
  if (d < 0) {
    k = (-d - 1) / 1000000 + 1;
    d += k * 1000000;
  }
  int sec = static_cast<int>(t.sec - k - m_timer.sec);
  imsg_print_shared(IMSG_TRACE, kCategory, nullptr, -1, "%d.%06d \n", sec, static_cast<int>(d));
}

int SUM_Trace::is_on(long level) const {
  return sum__on(level);
}

void sum_trace_failure(const SUM_Trace& trace, int line, int status) {
  if (!trace.is_on(1)) return;
  imsg_print(IMSG_TRACE, nullptr, -1, "%s line %d; status = %d\n", trace.name() ? trace.name() : "",
             line, status);
}
