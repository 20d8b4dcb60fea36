// Harness for the readers of data and key pages: the input holds a data
// file and a key file of the example library database (a 4-byte
// little-endian length of the data file, the data file, then the key file).
// The consistency check walks every record, set and key through the kernel;
// damage is reported, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tvddl/ddl.h"
#include "fuzz_dir.h"
#include "tvdb.h"

namespace {

const char* kLibrary =
    "database library page 1024\n"
    "file 0 library.d01 data\n"
    "file 1 library.k01 key\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 shelf_rec file 0\n"
    "  field 0 shelf_name char[24] key unique\n"
    "  field 1 shelf_floor short\n"
    "record 2 book_rec file 0 timestamp\n"
    "  field 0 book_id     long key unique\n"
    "  field 1 book_title  char[40] key duplicate\n"
    "  field 2 book_author char[32]\n"
    "  field 3 book_year   short\n"
    "  compound 4 book_author_year duplicate = book_author, book_year desc\n"
    "record 3 loan_rec file 0\n"
    "  field 0 loan_reader char[24] key duplicate\n"
    "  field 1 loan_day    long\n"
    "set 0 sys_shelf_set ascending owner sys_rec\n"
    "  member shelf_rec sort shelf_name\n"
    "set 1 shelf_book_set ascending owner shelf_rec\n"
    "  member book_rec sort book_year\n"
    "set 2 book_loan_set last owner book_rec\n"
    "  member loan_rec\n";

const std::vector<uint8_t>& dictionary() {
  static std::vector<uint8_t> d = [] {
    ddl_schema s;
    std::string err;
    if (!ddl_compile(kLibrary, &s, &err)) abort();
    return ddl_emit(s);
  }();
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t n = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
  if (n > size - 4) n = size - 4;
  fuzzdir::private_dir dir;
  const std::vector<uint8_t>& dict = dictionary();
  fuzzdir::put_file(dir.file("library.dbd"), dict.data(), dict.size());
  fuzzdir::put_file(dir.file("library.d01"), data + 4, n);
  fuzzdir::put_file(dir.file("library.k01"), data + 4 + n, size - 4 - n);
  tvdb_session s;
  s.name = "library";
  s.dir = dir.path;
  if (dbk_task_open(&s.task) != 0) return 0;
  if (dbk_set_db_dir(s.dir.c_str(), s.task) == 0 && dbk_open("library", "c", s.task) == 0) {
    tvdb_check(&s);
    dbk_close(s.task);
  }
  dbk_task_close(&s.task);
  return 0;
}
