// rgy_file.h - file primitives of the registry store (private).
#ifndef XDR2_RGY_FILE_H
#define XDR2_RGY_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "rgy_store.h"

namespace rgy {

// "<path> is not a regular file (a FIFO)" and the like, for a file of kind mode.
std::string not_regular(const std::string& path, mode_t mode);
// mkdir -p with mode 0755.
int32_t make_dirs(const std::string& dir);
// Whole file into *text with its fstat; a missing file is 0 with
// *exists false.  Anything but a regular file (a FIFO, a device) is
// refused at once without reading: RGY_ST_BAD_FILE, naming the file.
int32_t read_file(const std::string& path, std::string* text, struct stat* st, bool* exists);

// A file read a line at a time through a window that moves along it, so
// the reader's memory does not grow with the file.  Lines come without
// their "\n" and a "\r" before it, as the class file parser splits them.
struct LineReader {
  int fd = -1;  // owned
  size_t lineno = 0;
  int64_t limit = -1;  // bytes of the file read; -1 all
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();
  void rewind();
  // 1 with the next line in [*p, *end) (valid until the next call), 0 at
  // the end, or -1 when the read fails (errno set).
  int next(const char** p, const char** end);
  // As next, for the next line that begins with "-" (the lines before it
  // counted in lineno): a removal line, for a reader that needs no other.
  int next_removal(const char** p, const char** end);

 private:
  // Reads on into the window (moved along or widened as needed): 0 (eof_
  // set at the end), or -1 when the read fails (errno set).
  int more();
  // Left uninitialised: only the pages a read fills become the process's,
  // so a short file costs its own size, not the window's.
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
  int64_t pos_ = 0;  // file offset of buf_[0]
  size_t at_ = 0, fill_ = 0;
  bool eof_ = false;
};

// The write lock of one file of the store, held from take() to destruction.
struct Lock {
  int fd = -1;
  int32_t take(const std::string& dir, const std::string& name);
  ~Lock();
};

// Replaces dir/name with text through a synced temporary file and a rename;
// the caller holds the name's Lock.  *st (when not null) gets the new
// file's fstat.
int32_t replace_file(const std::string& dir, const std::string& name, const std::string& text,
                     mode_t mode, struct stat* st);

// Appends n bytes of data at offset at of dir/name and syncs them; the
// caller holds the name's Lock and read the file (dev, ino) at size at.
// RGY_ST_RETRY, with nothing written, when the file there is no longer that
// one at that size.  *st (when not null) gets the file's fstat after.
int32_t append_file(const std::string& dir, const std::string& name, dev_t dev, ino_t ino, off_t at,
                    const char* data, size_t n, struct stat* st);

// Where a test may kill a writer: TVANE_FAULT_POINT naming this point
// (builds with fault points only).
void fault_point(const char* name);

// committed_extent of an open file of n bytes, read in pieces.
Extent file_extent(int fd, size_t n, bool want_trust);

}  // namespace rgy

#endif  // XDR2_RGY_FILE_H
