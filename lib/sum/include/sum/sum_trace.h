// sum_trace.h - SUM_Trace, the scoped trace object of the method model.
//
// A method opens a trace on entry with its own name.  When tracing is on at
// the trace's level (the kernel verbosity is at least the level and the
// "sum" trace category is traced at it), construction prints an enter line
// and destruction an exit line with the elapsed time, both indented by the
// nesting depth: 4 spaces per enclosing trace, clamped at 1,024 spaces.  All
// lines go through imsg_print_shared with kind 8 and the "sum" catalog.
//
// Traces must be destroyed in the reverse order of construction; the
// module state (depth, buffers) has no lock: one command at a time.
#pragma once

class SUM_Trace {
 public:
  explicit SUM_Trace(const char* name, long level = 4);
  ~SUM_Trace();
  SUM_Trace(const SUM_Trace&) = delete;
  SUM_Trace& operator=(const SUM_Trace&) = delete;

  void info(long level, const char* format, ...) const
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
  void start_timer(long level);
  void print_timer(long level);
  int is_on(long level) const;
  const char* name() const {
    return m_name;
  }

  // The indentation a line printed now carries.
  static const char* indentation();

  // A time of day as date_get_timeval gives it.
  struct Time {
    int sec;
    int usec;
  };
  // finish - start, with the microseconds brought into 0..999,999.
  static Time elapsed(Time start, Time finish);

 private:
  static Time now();

  const char* m_name;  // stored, not copied: callers pass literals
  long m_level;
  Time m_start{0, 0};
  Time m_finish{0, 0};
  Time m_timer{0, 0};
};

// Reports a failed step of a method when level 1 is on:
// "<name> line <n>; status = <status>".
void sum_trace_failure(const SUM_Trace& trace, int line, int status);
