// tolvmake against GNU make 4.3 on generated GNU-dialect projects: the same
// recipes run in the same order and the same files result, for a full
// build, a no-op build and a build after one input changed.

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mmake_test_util.h"

namespace fs = std::filesystem;

namespace {

// A seeded project: inputs in a few folders, targets that cat and tr their
// inputs, a shared include, one pattern rule and one aggregate target.
struct generated {
  std::map<std::string, std::string> files;  // relative name -> text
  std::vector<std::string> inputs;
};

generated generate(unsigned seed, int targets) {
  std::mt19937 rng(seed);
  generated g;
  std::ostringstream mk;
  mk << "SHARED := shared.inc\n"
     << "all: total.out\n"
     << "%.low: %.txt\n\ttr A-Z a-z < $< > $@\n";
  g.files["shared.inc"] = "shared line\n";
  std::vector<std::string> outs;
  for (int t = 0; t < targets; ++t) {
    std::string dir = "d" + std::to_string(t % 3);
    std::string in = dir + "/in" + std::to_string(t) + ".txt";
    g.files[in] = "Input " + std::to_string(t) + " " + std::to_string(rng() % 1000) + "\n";
    g.inputs.push_back(in);
    std::string out = dir + "/t" + std::to_string(t) + ".out";
    std::string deps = in + " $(SHARED)";
    if (rng() % 3 == 0) deps += " " + dir + "/in" + std::to_string(t) + ".low";
    if (!outs.empty() && rng() % 2 == 0) deps += " " + outs[rng() % outs.size()];
    mk << out << ": " << deps << "\n"
       << (rng() % 2 ? "\tcat $^ | tr a-z A-Z > $@\n"
                     : "\tcat $^ > $@\n\t@tr e E < $@ > $@.tmp && mv $@.tmp $@\n");
    outs.push_back(out);
  }
  mk << "total.out:";
  for (auto& o : outs) mk << " " << o;
  mk << "\n\tcat $^ > $@\n";
  g.files["Makefile"] = mk.str();
  return g;
}

struct tree {
  tv_testing::TempDir dir{"blddiff"};
  std::string path = dir.str();
  void write(const generated& g) const {
    for (auto& [name, text] : g.files) {
      fs::create_directories(fs::path(path + "/" + name).parent_path());
      std::ofstream(path + "/" + name) << text;
      struct utimbuf t;
      t.actime = t.modtime = time(nullptr) - 1000;
      utime((path + "/" + name).c_str(), &t);
    }
  }
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> m;
    for (auto& e : fs::recursive_directory_iterator(path)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path());
      m[fs::relative(e.path(), path).string()] =
          std::string(std::istreambuf_iterator<char>(in), {});
    }
    return m;
  }
};

// Recipe lines as echoed: ours after a tab, GNU make's as they are.
std::vector<std::string> recipes(const std::string& out, bool ours) {
  std::vector<std::string> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (ours) {
      if (!line.empty() && line[0] == '\t') v.push_back(line.substr(1));
    } else if (line.rfind("make", 0) != 0) {
      v.push_back(line);
    }
  }
  return v;
}

tv_testing::RunResult run_ours(const tree& t) {
  return tv_testing::run(
      {TOLVANE_BIN "/tolvmake", "-C", "gnu"}, "",
      {"TOLVANE_HOME=" + t.path, "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc"},
      std::chrono::seconds(120), t.path);
}

tv_testing::RunResult run_gnu(const tree& t) {
  return tv_testing::run({"/usr/bin/make", "-j1", "-r"}, "", {}, std::chrono::seconds(120), t.path);
}

}  // namespace

TEST(bld_diff, SameRecipesAndFilesAsGnuMake) {
  if (!fs::exists("/usr/bin/make")) GTEST_SKIP() << "GNU make is not installed";
  mmake_clean_env();
  for (unsigned seed : {1u, 7u, 42u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    generated g = generate(seed, 24);
    tree a, b;
    a.write(g);
    b.write(g);
    auto check = [&](const char* step) -> size_t {
      SCOPED_TRACE(step);
      auto ra = run_ours(a);
      auto rb = run_gnu(b);
      EXPECT_EQ(ra.status, 0) << ra.err;
      EXPECT_EQ(rb.status, 0) << rb.err;
      EXPECT_EQ(recipes(ra.out, true), recipes(rb.out, false));
      EXPECT_EQ(a.contents(), b.contents());
      return recipes(ra.out, true).size();
    };
    EXPECT_GT(check("full build"), 24u);
    EXPECT_EQ(check("no-op"), 0u);
    std::string changed = g.inputs[seed % g.inputs.size()];
    for (tree* t : {&a, &b}) {
      std::ofstream(t->path + "/" + changed) << "Changed input\n";
      struct utimbuf tm;
      tm.actime = tm.modtime = time(nullptr) + 100;
      utime((t->path + "/" + changed).c_str(), &tm);
    }
    size_t n = check("one changed input");
    EXPECT_GE(n, 2u);
    EXPECT_LT(n, 24u);
  }
}
