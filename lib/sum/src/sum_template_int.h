// sum_template_int.h - what project and stream creation take from the
// repository's templates (sum_template.cpp).
#pragma once

#include "sum/sum_stream.h"

// A new project's settings from the project template, or the defaults
// when there is none; a nonzero status asks the caller to undo.
int sum__project_template_settings(SUM_Project& p, int single, const char* comment, int fire);
// The template's own model: "SIMPLE" with single, which its projects then
// take (the template gets no default settings of its own).
int sum__template_own_settings(SUM_Project& templ, int single, const char* comment, int fire);
// A new stream's by-stream policies from the stream template; only
// warnings (66, 67), never a failure.
void sum__stream_template_policies(SUM_Stream& made, const char* comment);
