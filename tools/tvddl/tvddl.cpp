// tvddl - compiles a text schema into the binary dictionary (.dbd) that the
// database kernel reads.
//
//   tvddl [-o OUT] [--list] SCHEMA     write OUT (default: <database>.dbd)
//   tvddl --help
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ddl.h"

static int usage(FILE* to, int rc) {
  fprintf(to,
          "usage: tvddl [-o OUT.dbd] [--list] SCHEMA\n"
          "Compiles the text schema SCHEMA into a dictionary file (default\n"
          "<database>.dbd in the current directory).  --list prints the numbers\n"
          "and layout the kernel will use: each record's slot length, data offset\n"
          "and image size, each field's length, its offset in the record image\n"
          "('at') and in the slot ('offset').\n\n%s",
          ddl_syntax_help);
  return rc;
}

static void list(const ddl_schema& s) {
  printf("database %s page %d\n", s.dbname.c_str(), s.page_size);
  for (size_t i = 0; i < s.files.size(); i++)
    printf("file %zu %s %s slots %d slotsize %d pagesize %d\n", i, s.files[i].name.c_str(),
           s.files[i].type == 'd' ? "data" : "key", s.files[i].slots, s.files[i].slot_size, s.files[i].page_size);
  for (size_t r = 0; r < s.records.size(); r++) {
    const ddl_record& rec = s.records[r];
    printf("record %zu (%zu) %s file %d length %d data %d size %d\n", r, 10000 + r, rec.name.c_str(), rec.file,
           rec.length, rec.data_off, rec.image_len);
    for (size_t k = 0; k < rec.fields.size(); k++) {
      const ddl_field& f = s.fields[rec.fields[k]];
      if (f.type == 'k')
        printf("  field %zu (%zu) %s type k len %d", k, r * 1000 + k, f.name.c_str(), f.len);
      else
        printf("  field %zu (%zu) %s type %c len %d at %d offset %d", k, r * 1000 + k, f.name.c_str(), f.type, f.len,
               f.image_off, f.offset);
      if (f.key != 'n') printf(" key %c keyfile %d keynum %d", f.key, f.keyfile, f.keynum);
      printf("\n");
    }
  }
  for (size_t i = 0; i < s.sets.size(); i++) {
    const ddl_set& st = s.sets[i];
    printf("set %zu (%zu) %s order %c owner %d at %d\n", i, 20000 + i, st.name.c_str(), st.order, st.owner, st.owner_off);
    for (const ddl_member& m : st.members) printf("  member %d at %d\n", m.rec, m.off);
  }
}

int main(int argc, char** argv) {
  std::string out, in;
  bool show = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) return usage(stdout, 0);
    if (!strcmp(argv[i], "-o") && i + 1 < argc) out = argv[++i];
    else if (!strcmp(argv[i], "--list")) show = true;
    else if (argv[i][0] == '-' || !in.empty()) return usage(stderr, 2);
    else in = argv[i];
  }
  if (in.empty()) return usage(stderr, 2);
  std::ifstream f(in, std::ios::binary);
  if (!f) {
    fprintf(stderr, "tvddl: cannot read %s\n", in.c_str());
    return 1;
  }
  std::stringstream text;
  text << f.rdbuf();
  ddl_schema s;
  std::string err;
  if (!ddl_compile(text.str(), &s, &err)) {
    fprintf(stderr, "tvddl: %s: %s\n", in.c_str(), err.c_str());
    return 1;
  }
  if (out.empty()) out = s.dbname + ".dbd";
  std::vector<uint8_t> bytes = ddl_emit(s);
  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  if (!o || !o.write((const char*)bytes.data(), (std::streamsize)bytes.size())) {
    fprintf(stderr, "tvddl: cannot write %s\n", out.c_str());
    return 1;
  }
  if (show) list(s);
  return 0;
}
