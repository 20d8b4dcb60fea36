// The rows of tvdb call against the engine library as built: every db_*
// function that libvobdb_ldb exports is driven by some row, every entry
// point a row names is exported, and no two rows share a name.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db_call_rows.h"

namespace {

// The defined, visible function symbols of a shared library's dynamic
// symbol table (ELF64, this machine's byte order).
std::set<std::string> exported_functions(const std::string& path, std::string* why) {
  std::ifstream f(path, std::ios::binary);
  std::string img((std::istreambuf_iterator<char>(f)), {});
  std::set<std::string> names;
  auto at = [&](uint64_t off, uint64_t len) {
    return off <= img.size() && len <= img.size() - off;
  };
  Elf64_Ehdr eh;
  if (!at(0, sizeof eh)) return *why = "short file " + path, names;
  memcpy(&eh, img.data(), sizeof eh);
  if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) ||
      !at(eh.e_shoff, (uint64_t)eh.e_shnum * sizeof(Elf64_Shdr)))
    return *why = "not an ELF64 file " + path, names;
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  memcpy(sh.data(), img.data() + eh.e_shoff, sh.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& s : sh) {
    if (s.sh_type != SHT_DYNSYM || s.sh_link >= sh.size() || !at(s.sh_offset, s.sh_size)) continue;
    const Elf64_Shdr& str = sh[s.sh_link];
    if (!at(str.sh_offset, str.sh_size)) continue;
    for (uint64_t i = 0; i + sizeof(Elf64_Sym) <= s.sh_size; i += sizeof(Elf64_Sym)) {
      Elf64_Sym y;
      memcpy(&y, img.data() + s.sh_offset + i, sizeof y);
      if (ELF64_ST_TYPE(y.st_info) != STT_FUNC || y.st_shndx == SHN_UNDEF ||
          y.st_name >= str.sh_size || ELF64_ST_VISIBILITY(y.st_other) != STV_DEFAULT)
        continue;
      const char* name = img.data() + str.sh_offset + y.st_name;
      names.insert(std::string(name, strnlen(name, str.sh_size - y.st_name)));
    }
  }
  if (names.empty()) *why = "no dynamic functions in " + path;
  return names;
}

// Every row of the driver, by family.
std::vector<std::pair<std::string, const db_call_row*>> all_rows() {
  using rows_fn = const db_call_row* (*)(size_t*);
  std::vector<std::pair<std::string, const db_call_row*>> out;
  const std::pair<const char*, rows_fn> families[] = {
      {"session", db__call_session_rows}, {"obj", db__call_obj_rows}, {"do", db__call_do_rows},
      {"meta", db__call_meta_rows},       {"wkf", db__call_wkf_rows}, {"sec", db__call_sec_rows},
      {"proc", db__call_proc_rows}};
  for (auto& [family, fn] : families) {
    size_t n = 0;
    const db_call_row* r = fn(&n);
    for (size_t i = 0; i < n; i++) out.push_back({family, &r[i]});
  }
  return out;
}

TEST(TvdbCallRows, EveryExportedEntryPointHasARow) {
  std::string why;
  std::set<std::string> exported = exported_functions(TVDB_LIBDB, &why);
  ASSERT_TRUE(why.empty()) << why;
  std::set<std::string> entry_points;  // the public db_* functions (db__ is internal)
  for (const std::string& n : exported)
    if (n.rfind("db_", 0) == 0 && n.rfind("db__", 0) != 0) entry_points.insert(n);
  ASSERT_GT(entry_points.size(), 400u);

  std::map<std::string, std::string> driven;  // entry point -> a row that drives it
  std::map<std::string, std::string> names;   // row name -> its family
  for (auto& [family, row] : all_rows()) {
    EXPECT_TRUE(names.emplace(row->name, family).second)
        << "two rows called " << row->name << " (" << names[row->name] << ", " << family << ")";
    std::string list = row->entries ? row->entries : "";
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find(' ', at);
      std::string e = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? list.size() : end + 1;
      if (e.empty()) continue;
      EXPECT_TRUE(entry_points.count(e))
          << "row " << row->name << " names " << e << ", which is not exported";
      driven.emplace(e, row->name);
    }
    EXPECT_LE(row->min_args, row->max_args) << row->name;
    EXPECT_LE(row->max_args, DB_CALL_MAX_ARGS) << row->name;
  }
  std::string missing;
  for (const std::string& e : entry_points)
    if (!driven.count(e)) missing += " " + e;
  EXPECT_EQ("", missing) << "exported entry points without a tvdb call row";
}

}  // namespace
