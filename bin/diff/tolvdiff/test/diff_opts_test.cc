// The option table of tolvdiff: minimal prefixes, exclusive groups, options
// whose order matters, argument files, and the usage text made from the rows.
#include <gtest/gtest.h>

#include <ks/imsg.h>

#include <fstream>
#include <string>
#include <vector>

#include "../diff_opts.h"
#include "testing/support.h"

namespace {

// Everything the walk prints, for the duration of a test.
struct Captured {
  std::string out, err;
  Captured() { imsg_set_sink(sink, this); }
  ~Captured() { imsg_set_sink(nullptr, nullptr); }
  static void sink(int kind, const char* text, void* ctx) {
    auto* c = static_cast<Captured*>(ctx);
    (kind == IMSG_OUTPUT ? c->out : c->err) += text;
  }
};

struct Parsed {
  int status;
  DiffOptions o;
};

Parsed parse(const std::vector<std::string>& items) {
  Parsed p;
  p.status = diff_parse_options(&p.o, items);
  return p;
}

TEST(DiffOpts, UsageIsMadeFromTheRowsAndMatchesTheCatalog) {
  std::string usage = diff_usage_text();
  EXPECT_EQ(usage, imsg_get_text(_diff_diff_msg_table_adr(), 85));
  // Every option the text shows is spelled from its row.
  for (const clp_option_t& row : diff_option_rows()) {
    if (!row.name || !row.help || !std::string(row.name).starts_with("-")) continue;
    std::string shown;
    for (const char* n = row.name; *n; ++n)
      if (*n != ']') shown += *n == '[' ? '/' : *n;
    bool documented = usage.find(shown) != std::string::npos;
    bool internal = shown == "-par/allel_format" || shown == "-dir/ectory" ||
                    shown == "-RECURSIVE" || shown == "-argfile" || shown == "-compare_out" ||
                    shown == "-fname" || shown == "-result";
    EXPECT_NE(documented, internal) << shown;
  }
  Captured c;
  Parsed p = parse({"-diff", "-help", "-nosuch"});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(c.out, usage);
}

TEST(DiffOpts, MinimalPrefixesSelectTheirRows) {
  struct Case {
    std::vector<std::string> items;
    int layout, text_mode;
    bool quiet, blank;
  } accepted[] = {
      {{"-dif"}, DIFF_LAYOUT_DIFF, AFD_MQ_AUTO_ASK, false, false},
      {{"-diff_format"}, DIFF_LAYOUT_DIFF, AFD_MQ_AUTO_ASK, false, false},
      {{"-ser"}, DIFF_LAYOUT_SERIAL, AFD_MQ_AUTO_ASK, false, false},
      {{"-par"}, DIFF_LAYOUT_SIDE, AFD_MQ_AUTO_ASK, false, false},
      {{"-b"}, DIFF_LAYOUT_SIDE, AFD_MQ_AUTO_ASK, false, true},
      {{"-blank"}, DIFF_LAYOUT_SIDE, AFD_MQ_AUTO_ASK, false, true},
      {{"-q"}, DIFF_LAYOUT_SIDE, AFD_MQ_AUTO_LAST, false, false},
      {{"-qal"}, DIFF_LAYOUT_SIDE, AFD_MQ_ASK_ALL, false, false},
      {{"-qnt"}, DIFF_LAYOUT_SIDE, AFD_MQ_ASK_NONTRIVIAL, false, false},
      {{"-abo"}, DIFF_LAYOUT_SIDE, AFD_MQ_AUTO_ABORT, false, false},
      {{"-qui"}, DIFF_LAYOUT_SIDE, AFD_MQ_AUTO_ASK, true, false},
  };
  for (auto& c : accepted) {
    SCOPED_TRACE(c.items[0]);
    Parsed p = parse(c.items);
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.o.layout, c.layout);
    EXPECT_EQ(p.o.text_mode, c.text_mode);
    EXPECT_EQ(p.o.quiet, c.quiet);
    EXPECT_EQ(p.o.blank, c.blank);
  }
  // One letter short of the prefix, a wrong tail, another case: unknown.
  for (const char* word :
       {"-di", "-se", "-pa", "-qa", "-qn", "-ab", "-qx", "-hx", "-st", "-co", "-fav", "-recursive",
        "-RECURSIV", "-outx", "-diff_formats", "-DIF", "--"}) {
    Captured c;
    EXPECT_EQ(parse({word, "f1", "f2"}).status, 1) << word;
    EXPECT_EQ(c.err, "Unrecognized option \"" + std::string(word) + "\".\n") << word;
    EXPECT_EQ(c.out, diff_usage_text()) << word;
  }
}

TEST(DiffOpts, ExclusiveGroupsNameBothOptions) {
  struct Case {
    std::vector<std::string> items;
    const char* error;  // null: accepted
  } cases[] = {
      {{"-par", "-col", "90"}, nullptr},  // one choice: both ask for side by side
      {{"-col", "90", "-par", "-col", "100"}, nullptr},
      {{"-diff", "-diff"}, nullptr},
      {{"-diff", "-col", "90"}, "\"-diff_format\" and \"-parallel_format\""},
      {{"-col", "90", "-ser"}, "\"-parallel_format\" and \"-serial_format\""},
      {{"-q", "-qall"}, "\"-query\" and \"-qall\""},
      {{"-abort", "-qnt"}, "\"-abort\" and \"-qntrivial\""},
      {{"-sta", "-hea"}, "\"-status_only\" and \"-headers_only\""},
      {{"-quiet", "-ser", "-status_only"}, "\"-quiet\" and \"-status_only\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.items[0] + " " + c.items[1]);
    Captured cap;
    Parsed p = parse(c.items);
    if (!c.error) {
      EXPECT_EQ(p.status, -1) << cap.err;
      continue;
    }
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(cap.err, "Options " + std::string(c.error) + " may not be given together.\n");
  }
  EXPECT_EQ(parse({"-col", "132"}).o.columns, 132);
}

TEST(DiffOpts, NamesAndBaseKeepTheirOrderAcrossArgumentFiles) {
  tv_testing::TempDir tmp("diff-opts");
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(tmp.str() + "/" + name) << text;
    return tmp.str() + "/" + name;
  };
  std::string more = write("more", "-fname 'N 2' f2 -ser\n");
  std::string clash = write("clash", "-diff f1 f2\n");
  std::string self = write("self", "-argfile " + tmp.str() + "/self\n");

  Parsed p = parse({"-fname", "A", "-fname", "B", "-base", "b", "f1", "-fname", "C", "f2"});
  EXPECT_EQ(p.status, -1);
  EXPECT_EQ(p.o.base_name, "A");
  EXPECT_EQ(p.o.pos_names, (std::vector<std::string>{"B", "C"}));

  p = parse({"-fname", "N1", "f1", "-argfile", more, "-never-read"});
  EXPECT_EQ(p.status, -1);
  EXPECT_EQ(p.o.pos_files, (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(p.o.pos_names, (std::vector<std::string>{"N1", "N 2"}));
  EXPECT_EQ(p.o.layout, DIFF_LAYOUT_SERIAL);

  Captured c;
  EXPECT_EQ(parse({"-ser", "-argfile", clash}).status, 1);  // the group spans the file
  EXPECT_NE(c.err.find("\"-serial_format\" and \"-diff_format\""), std::string::npos) << c.err;
  c.err.clear();
  EXPECT_EQ(parse({"-argfile", self}).status, 1);
  EXPECT_NE(c.err.find("Argument files nest too deeply"), std::string::npos) << c.err;

  p = parse({"-RECURSIVE", "r1", "r2", "-out", "m", "-favor", "0", "-result", "r"});
  EXPECT_EQ(p.status, -1);
  EXPECT_TRUE(p.o.has_recursive && p.o.has_out && p.o.has_favor);
  EXPECT_EQ(p.o.rec1 + p.o.rec2 + p.o.out + p.o.result, "r1r2mr");
}

}  // namespace
