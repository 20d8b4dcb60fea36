#include "ddiff_fixture.h"

#include <ks/imsg.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

static void capture_sink(int kind, const char* text, void* ctx) {
  static_cast<std::vector<Captured>*>(ctx)->push_back({kind, text});
}

void DdiffTest::SetUp() {
  imsg_set_app_name("ddiff_test");
  imsg_set_sink(capture_sink, &messages);
}

void DdiffTest::TearDown() {
  imsg_set_sink(nullptr, nullptr);
}

std::string DdiffTest::write_raw(const std::string& leaf, const std::string& bytes) const {
  std::ofstream out(path(leaf), std::ios::binary);
  out << bytes;
  return path(leaf);
}

std::string DdiffTest::write_listing(const std::string& leaf,
                                     const std::vector<std::string>& entries) const {
  std::string text = "DDIFF_Format: 1\n" + std::to_string(leaf.size()) + ":" + leaf + " \n";
  for (const auto& e : entries) {
    auto eq = e.find('=');
    std::string name = e.substr(0, eq), oid = e.substr(eq + 1);
    text += std::to_string(name.size()) + ":" + name + " " + std::to_string(oid.size()) + ":" +
            oid + " 1:0 0: 2:-1 0: \n";
  }
  return write_raw(leaf, text);
}

std::string DdiffTest::slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool DdiffTest::exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

std::vector<std::string> DdiffTest::read_listing(const std::string& p) const {
  std::vector<std::string> out;
  stg_area_t area = stg_create_area(1024);
  ddiff_coded_file_t* f = nullptr;
  char* name = nullptr;
  EXPECT_EQ(ddiff_open_coded_file(p.c_str(), area, 0, &name, &f), 0) << p;
  if (f != nullptr) {
    for (;;) {
      int status = -1;
      ddiff_entry_t* e = ddiff_read_coded_file(f, area, &status);
      if (status != 0) {
        EXPECT_EQ(status, 2);
        break;
      }
      out.push_back(std::string(e->name) + "=" + e->oid);
    }
    ddiff_close_coded_file(f);
  }
  stg_free_area(area);
  return out;
}

std::vector<std::string> DdiffTest::files() const {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir_.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

bool DdiffTest::printed(const std::string& text) const {
  for (const auto& m : messages)
    if (m.text.find(text) != std::string::npos) return true;
  return false;
}

std::string msg_text(int index) {
  std::string t = imsg_get_text(_ddiff_directory_msg_table_adr(), index);
  auto cut = t.find("%s");
  if (cut != std::string::npos) t = t.substr(0, cut);
  // Printed lines lose the emphasis markup.
  std::string plain;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\001' && i + 3 < t.size() && t[i + 1] == '\001') {
      i += 3;
      continue;
    }
    plain += t[i];
  }
  return plain;
}

std::string show_diff(const ddiff_diff_t& d) {
  const char* kinds = "UNADX";
  std::string s(1, kinds[d.kind]);
  s += " ";
  if (d.kind == DDIFF_RENAMED)
    s += std::string(d.a->name) + "->" + d.b->name;
  else
    s += d.a ? d.a->name : d.b->name;
  return s + " @" + std::to_string(d.dir);
}
