// cmi_json_trace.h -- the trace switches and output of libcmijson.
//
// Keeps one verbosity, the set of traced subsystem names and the place
// trace lines go (standard error unless a sink is set). A line is written
// only when the verbosity reaches its level and its subsystem is traced.
// Everything here is process-wide; set it up before other threads trace.
#pragma once

// Where trace lines go: one call per line, without the line end.
typedef void (*cmijson_trace_sink_t)(void* ctx, const char* line);

extern "C" {
int cmijson_trace_get_desired_verbosity(void);
void cmijson_trace_set_verbosity(int level);
// Adds a subsystem to the traced set.
void cmijson_trace_set_subsys(const char* subsys);
// Empties the traced set.
void cmijson_trace_clear_subsys(void);
int cmijson_trace_should_trace(const char* subsys, int level);
// A null fn restores standard error.
void cmijson_trace_set_sink(cmijson_trace_sink_t fn, void* ctx);
// Writes one trace line (kind 8 output).
void cmijson_trace_print(const char* line);
}
