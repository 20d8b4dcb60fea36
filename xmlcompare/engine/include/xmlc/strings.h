// strings.h - the string table of the XML compare program.
//
// Every message, label and well-known name of the program is an entry
// addressed by number (messages 61200 to 61670), compiled into the program.
#ifndef XMLC_STRINGS_H
#define XMLC_STRINGS_H

#include <cstdarg>
#include <cstddef>
#include <string>

// The entry's text, or null when the table has no such number.
const char* xmlc_string(unsigned id);
// The entry's text, or "" when absent.
std::string xmlc_text(unsigned id);
// The entry used as a printf format with the arguments given ("" when absent).
std::string xmlc_format(unsigned id, ...);
// printf into a std::string, whatever the length.
std::string xmlc_vformat(const char* fmt, va_list ap);
std::string xmlc_sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// For the table's own test: the number of entries and the i-th number.
size_t xmlc_string_count();
unsigned xmlc_string_id_at(size_t i);

#endif  // XMLC_STRINGS_H
