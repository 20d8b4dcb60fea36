// sum_int_error.h - internal errors of the method model library: logged to
// the internal-error log with the category "sum", the basic-services text
// for internal errors and the source position; the caller returns 1072.
#pragma once

enum { SUM_OK = 0, SUM_FAILED = 1001, SUM_NOT_FOUND = 1002, SUM_INT_ERROR = 1072 };

int sum__int_error(const char* unit, int line);

#define SUM_LOG_INT_ERROR() sum__int_error(__FILE__, __LINE__)
