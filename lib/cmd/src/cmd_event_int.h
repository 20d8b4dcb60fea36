// cmd_event_int.h - what the renderer, its properties, the event printer
// and the event commands share.
#pragma once

#include <string>

#include "cmd_utl_int.h"

// An event's time: both words, so dates after 2038 stay right.
int64_t cmd__event_time(const cmd_event_rec_t* e);
// A time through the date renderer of the d directive and its modifiers;
// time 0 is "unknown".
std::string cmd__sprint_time(int64_t t, const char* mods);
// A message of the basic-services common catalog, and its raw text.
void cmd__common(int kind, int index, ...);
std::string cmd__common_text(int index);
// Appends to a growable buffer; 1001 when it cannot grow.
int cmd__gbuf_append(char** buf, const std::string& text);

// The context's extended name, read first if it is still pending.
const char* cmd__fmt_ext_name(const cmd_fmt_ctx_t* ctx);

std::string cmd_event_sprint_kind(const cmd_fmt_ctx_t* ctx, const char* mods);
// precision: -1 when none.
std::string cmd_event_sprint_name(const cmd_fmt_ctx_t* ctx, const char* mods, int precision);
// buf null: print each piece (kind 2) instead of appending.  0 or 1001.
int cmd_event_sprint_labels(vob_vob_h_t_struct* vob, uint32_t ver, vob_mtype_t mtype, int limit,
                            const char* prefix, const char* sep, const char* suffix, int size,
                            char** buf);
// The p directive: clears *out and renders the named property (appending,
// growing the buffer where a list may be long).  0, or 1001 when the
// buffer could not grow.
int cmd_event_sprint_prop(char** out, int size, const char* property, cmd_fmt_ctx_t* ctx,
                          const char* second, const char* mods, int precision, int abs_precision);
