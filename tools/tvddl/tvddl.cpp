// tvddl - compiles a text schema into the binary dictionary (.dbd) that the
// database kernel reads.
//
//   tvddl [-o OUT] [--list] SCHEMA     write OUT (default: <database>.dbd)
//   tvddl --help
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tvddl/ddl.h"
#include "ks/clp.h"

namespace {

// "-h" and "--help" print the usage at once, wherever they stand.
struct tvddl_options {
  const char* out = nullptr;
  int list = 0, help = 0;
  clp_option_t rows[5] = {
      {"--help", CLP_KIND_STOP, &help, 0, nullptr, nullptr, 0, 0},
      {"-h", CLP_KIND_STOP, &help, 0, nullptr, nullptr, 0, 0},
      {"-o", CLP_KIND_STRING, &out, 0, "OUT.dbd", nullptr, 0, 0},
      {"--list", CLP_KIND_FLAG, &list, 0, nullptr, nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
};

int usage(FILE* to, int rc) {
  tvddl_options o;
  char line[128];
  clp_usage("tvddl", o.rows, "SCHEMA", line, sizeof line);
  fputs(line, to);
  fprintf(to,
          "Compiles the text schema SCHEMA into a dictionary file (default\n"
          "<database>.dbd in the current directory).  --list prints the numbers\n"
          "and layout the kernel will use: each record's slot length, data offset\n"
          "and image size, each field's length, its offset in the record image\n"
          "('at') and in the slot ('offset').\n\n%s",
          ddl_syntax_help);
  return rc;
}

void list(const ddl_schema& s) {
  printf("database %s page %d\n", s.dbname.c_str(), s.page_size);
  for (size_t i = 0; i < s.files.size(); i++)
    printf("file %zu %s %s slots %d slotsize %d pagesize %d\n", i, s.files[i].name.c_str(),
           s.files[i].type == 'd' ? "data" : "key", s.files[i].slots, s.files[i].slot_size,
           s.files[i].page_size);
  for (size_t r = 0; r < s.records.size(); r++) {
    const ddl_record& rec = s.records[r];
    printf("record %zu (%zu) %s file %d length %d data %d size %d\n", r, 10000 + r,
           rec.name.c_str(), rec.file, rec.length, rec.data_off, rec.image_len);
    for (size_t k = 0; k < rec.fields.size(); k++) {
      const ddl_field& f = s.fields[rec.fields[k]];
      if (f.type == 'k')
        printf("  field %zu (%zu) %s type k len %d", k, r * 1000 + k, f.name.c_str(), f.len);
      else
        printf("  field %zu (%zu) %s type %c len %d at %d offset %d", k, r * 1000 + k,
               f.name.c_str(), f.type, f.len, f.image_off, f.offset);
      if (f.key != 'n') printf(" key %c keyfile %d keynum %d", f.key, f.keyfile, f.keynum);
      printf("\n");
    }
  }
  for (size_t i = 0; i < s.sets.size(); i++) {
    const ddl_set& st = s.sets[i];
    printf("set %zu (%zu) %s order %c owner %d at %d\n", i, 20000 + i, st.name.c_str(), st.order,
           st.owner, st.owner_off);
    for (const ddl_member& m : st.members) printf("  member %d at %d\n", m.rec, m.off);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, in;
  tvddl_options opt;
  clp_parse_t how{CLP_PARSE_NO_DASHDASH | CLP_PARSE_LONE_DASH_OPTION, -1, CLP_PARSED, 0, -1};
  clp_list_t operands{};
  int bad = clp_parse_options_ex(argc - 1, argv + 1, opt.rows, &operands, &how, nullptr, 0);
  // One schema: an operand after a named one is refused where it stands,
  // before any later option (an empty one names nothing).
  bool extra = false;
  for (int k = 0; k < operands.count; k++) {
    if (!in.empty())
      extra = true;
    else
      in = operands.items[k];
  }
  clp_list_free(&operands);
  if (extra || bad) return usage(stderr, 2);
  if (opt.help) return usage(stdout, 0);
  if (opt.out) out = opt.out;
  bool show = opt.list != 0;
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
