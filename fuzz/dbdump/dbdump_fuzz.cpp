// Fuzz harness of the dump reader: the input is a dump directory's pass 1,
// pass 2, string file and (optionally) pass 3, separated by lines "%%".
// Loading it into a fresh database must end with a status, never a crash
// or a hang, and the close must always succeed.  Built over vobdb_ldb the
// database is of schema 80; built over the schema-53 engine (dbdump53), of
// schema 53.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_dir.h"

#include "db/db_api.h"
#include "db/db_api_dump.h"
#include "ks/imsg.h"

namespace fs = std::filesystem;

namespace {
fs::path home() {
  static fs::path h = [] {
    static fuzzdir::private_dir made("dbdump-fuzz-");
    fs::path p = made.dir();
    fs::create_directories(p / "lib");
    fs::create_directories(p / "etc");
    for (const char* t : {"vob_db_80.dbd", "vob_db_54.dbd", "vob_db_53.dbd"})
      fs::copy_file(fs::path(TOLVANE_SCHEMA_DIR) / t, p / "lib" / t);
    setenv("TOLVANE_HOME", p.c_str(), 1);
    imsg_set_sink([](int, const char*, void*) {}, nullptr);
    return p;
  }();
  return h;
}

void spit(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  // An optional fourth part is pass 3.
  std::string in((const char*)data, size), parts[4];
  for (int i = 0; i < 4; i++) {
    size_t cut = i < 3 ? in.find("\n%%\n") : std::string::npos;
    parts[i] = in.substr(0, cut);
    in = cut == std::string::npos ? "" : in.substr(cut + 4);
  }
  if (parts[3].empty()) parts[3] = "[ 2 ]\n";
  // The string file always begins with its NUL, as the writer makes it.
  parts[2].insert(0, 1, '\0');
  fs::path db = home() / "db", dump = home() / "dump";
  fs::remove_all(db);
  fs::remove_all(dump);
  fs::create_directories(db);
  fs::create_directories(dump);
  spit(dump / "pass1_dump_file", parts[0]);
  spit(dump / "pass2_dump_file", parts[1]);
  spit(dump / "pass3_dump_file", parts[3]);
  spit(dump / "string_dump_file", parts[2]);
  int32_t version = 0, cur = 0;
  (void)db_get_schema_version(0, dump.c_str(), &version, &cur);
  const int32_t schema = DBK_SCHEMA_VERSION;
  if (db_create_db_schema(0, db.c_str(), 0, schema) != 0) return 0;
  db_handle_t* h = nullptr;
  if (db_open_db_no_trans("fuzz", db.c_str(), 2, 0, 0, &h) != 0) return 0;
  int32_t id = 0, dumped = 0;
  if (db_load_open(h, dump.c_str(), schema, &dumped, &id) == 0) {
    int32_t done = 0;
    char buf[128];
    for (int steps = 0; !done && steps < 10000; steps++)
      if (db_load_more(h, id, sizeof buf, buf, &done) != 0) break;
    if (db_load_close(h, &id) != 0) abort();
  }
  if (h->trans_kind != 0) db_abort_trans(h);
  if (db_close_db(h) != 0) abort();
  return 0;
}
