/*
 * tool/tool_reader.h - the command loop's line reader.
 *
 * Reads one command line at a time from a byte source: a line ends at a
 * newline (removed) or at the end of input, so a last line without a
 * newline is still a line.  A piece of text that ends in an odd number of
 * "^" continues on the next line: its last "^" becomes a blank.  An even
 * number ends the line and the characters stay.  Under a multibyte locale
 * the "^" are counted character by character (a byte of a wider character
 * is never taken for one).  Lines may be of any length.
 *
 * The reader owns its buffers; one reader per source, one thread.
 */
#ifndef TOOL_TOOL_READER_H
#define TOOL_TOOL_READER_H

#include <stddef.h>

#include <string>

/* A byte source: up to size bytes into buf, waiting at most timeout_ms
 * (-1: without limit).  >0 bytes read; 0 end of input; TOOL_SRC_ERROR with
 * errno set; TOOL_SRC_TIMEOUT; TOOL_SRC_INTERRUPTED (a signal came). */
enum { TOOL_SRC_ERROR = -1, TOOL_SRC_TIMEOUT = -2, TOOL_SRC_INTERRUPTED = -3 };
typedef long (*tool_source_fn)(void* ctx, char* buf, size_t size, int timeout_ms);

/* The standard source over a file descriptor (ctx: a pointer to the int). */
long tool_fd_source(void* ctx, char* buf, size_t size, int timeout_ms);

enum tool_read_result {
  TOOL_READ_LINE = 0,       /* *line holds a command line */
  TOOL_READ_END = 1,        /* end of input, nothing more */
  TOOL_READ_TIMEOUT = 2,    /* nothing of a line came within the time-out */
  TOOL_READ_ERROR = 3,      /* the source failed; errno kept in *err */
  TOOL_READ_INTERRUPTED = 4 /* a signal came; the partial line is dropped */
};

class tool_reader {
 public:
  tool_reader(tool_source_fn source, void* ctx) : source_(source), ctx_(ctx) {}
  /* The next command line.  A time-out is reported only when nothing of
   * the line had come yet; otherwise reading goes on. */
  tool_read_result next(std::string& line, int timeout_ms, int* err);

 private:
  tool_source_fn source_;
  void* ctx_;
  std::string pending_; /* bytes read past the last line handed out */
  bool eof_ = false;    /* the source reported its end */
};

/* Number of "^" that end text (the multibyte rule above). */
size_t tool_trailing_carets(const char* text, size_t len);

#endif /* TOOL_TOOL_READER_H */
