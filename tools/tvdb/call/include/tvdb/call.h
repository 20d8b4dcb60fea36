// tvdb/call.h - the line-driven driver of the public entry points.
#pragma once

#include <cstdio>

// Runs the calls read from `in` (one a line) on the database directory
// `dir`, printing each status and output to `out`.  0 when every line was
// a well-formed call, 1 otherwise (the rest of the lines still run).
int db_call_driver(const char* dir, FILE* in, FILE* out);
