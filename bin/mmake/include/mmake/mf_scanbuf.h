// mmake/mf_scanbuf.h - the character buffer every makefile scanner carries:
// refilled from the input stack a few characters at a time (so text pushed
// back by the scanner actions is seen by the next refill), grown when one
// token does not fit, with end markers and a multibyte copy of the match.
// Each scanner owns one mf_scanner_t; the code is shared.
#ifndef MMAKE_MF_SCANBUF_H
#define MMAKE_MF_SCANBUF_H

#include <cstddef>
#include <cstdio>

enum { MF_SCAN_BUFFER_NEW = 0, MF_SCAN_BUFFER_NORMAL = 1, MF_SCAN_BUFFER_EOF_PENDING = 2 };
enum { MF_SCAN_CONTINUE = 0, MF_SCAN_END_OF_FILE = 1, MF_SCAN_LAST_MATCH = 2 };
constexpr size_t MF_SCAN_BUF_SIZE = 64000;
constexpr char32_t MF_SCAN_EOF = 0xFFFF;

struct mf_scan_buffer_t {
  FILE* input_file;
  char32_t* chars;  // size + 2 elements; the filled part ends in two 0 markers
  size_t pos;
  size_t size;
  size_t n_chars;
  int is_our_buffer, is_interactive, at_bol, fill_buffer;
  int status;
};

struct mf_scanner_t {
  const char* prefix;  // names the scanner in its fatal messages
  mf_scan_buffer_t* cur = nullptr;
  char32_t hold = 0;
  size_t c_pos = 0;  // current position in cur->chars
  size_t n_chars = 0;
  size_t text_start = 0;  // start of the matched text
  int start_cond = 1;
  FILE *in = nullptr, *out = nullptr;
  char* shr_text = nullptr;
  size_t shr_size = 0;
  // Refill source; the input stack's wide-line reader unless replaced.
  int (*read)(char32_t* buf, int count) = nullptr;
};

mf_scan_buffer_t* mf_scan_create_buffer(mf_scanner_t* s, FILE* stream, size_t size);
void mf_scan_delete_buffer(mf_scanner_t* s, mf_scan_buffer_t* b);
void mf_scan_flush_buffer(mf_scanner_t* s, mf_scan_buffer_t* b);
void mf_scan_restart(mf_scanner_t* s, FILE* stream);
// Refill at the end marker: MF_SCAN_CONTINUE, MF_SCAN_END_OF_FILE or MF_SCAN_LAST_MATCH.
int mf_scan_refill(mf_scanner_t* s);
// The next character after the matched text, MF_SCAN_EOF at the end.
char32_t mf_scan_input(mf_scanner_t* s);
// Marks the current position as the start of the next matched text.
void mf_scan_mark_text(mf_scanner_t* s);
// Converts the 0-terminated wide text into s->shr_text.
const char* mf_scan_mb_copy(mf_scanner_t* s, const char32_t* text);
// Character class for the scanner tables: above 255 counts as 1.
inline unsigned mf_scan_char_class(char32_t c) {
  return c > 255 ? 1u : static_cast<unsigned>(c);
}
// Frees the buffer and the multibyte copy (end of process, tests).
void mf_scan_release(mf_scanner_t* s);

// The standard dialect's instance.
extern mf_scanner_t mf_std_yy_scanner;
mf_scan_buffer_t* mf_std_yy_create_buffer(FILE* stream, size_t size);
void mf_std_yy_restart(FILE* stream);

#endif  // MMAKE_MF_SCANBUF_H
