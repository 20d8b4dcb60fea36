// client_meters/client_meters.h - client metering: time spent per named
// region of a program (one region per command of the command-line tool).
//
// Metering is on when TOLVANE_CLIENT_METERS names a report file as the
// library loads; `client_meters_enabled` then reads 1 and callers take
// their metered road.  Each region counts its entries and adds up the wall
// clock and processor time spent inside.  The report is appended to the
// file by `client_meters_finish_program` (or at exit when the program ends
// without calling it), one line per region:
//
//   <pid> <region name> <entries> <wall microseconds> <cpu microseconds>
//
// Blanks and control characters of a region name are written as "_" so a
// line always has five fields.  One report is one write(2) to a file opened
// for appending, so reports of concurrent processes never interleave.
//
// One thread at a time: like the command dispatcher that drives it, the
// library keeps module state without locks.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// 1 while metering is on, 0 otherwise.  Callers may clear it to stop
// metering; setting it without a report file meters into nothing.
extern int client_meters_enabled;

typedef struct client_meters_region client_meters_region_t;

enum {
  CLIENT_METERS_OK = 0,
  CLIENT_METERS_BAD_REGION = -1,  // null region, or exit without a matching enter
  CLIENT_METERS_NO_REPORT = -2,   // the report file could not be written
};

// A new region named `name` (copied).  Null on exhaustion or a null name.
// Regions live until the process ends.
client_meters_region_t* client_meters_create_region(const char* name);

// Enter and leave a region.  Entries may nest: only the outermost pair is
// timed and counted.
int client_meters_enter_region(client_meters_region_t* region);
int client_meters_exit_region(client_meters_region_t* region);

// Entries, wall and processor microseconds of a region so far (any out
// pointer may be null).
int client_meters_region_totals(const client_meters_region_t* region, unsigned long long* entries,
                                unsigned long long* wall_us, unsigned long long* cpu_us);

// A program's start: the program's name and its arguments (flags 0). The
// program region of the report is the one the program creates and enters
// itself; 0 always (a name is not required).
int client_meters_start_program(const char* program, int argc, char** argv, int flags);

// Appends the report once; later calls (and the exit hook) write nothing.
// A region still entered is closed at this moment first.
int client_meters_finish_program(void);

#ifdef __cplusplus
}
#endif
