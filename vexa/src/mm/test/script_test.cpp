// Build scripts through the real program: the "&&x" and "<x<" inline forms,
// conditionals, loops and iteration inside scripts, suffix-rule call lines,
// NMAKE's built-in set and cd, and the quoted-line wrap.
#include <filesystem>

#include "am_test_util.h"

namespace {

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

class AltmakeScript : public ::testing::Test {
 protected:
  tv_testing::TempDir dir{"am-scr"};
  void mk(const std::string& name, const std::string& text) { write_file(dir / name, text); }
  bool exists(const std::string& name) { return std::filesystem::exists(dir / name); }
  // No temporary file or lock is left in the folder.
  bool no_temporaries() {
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().compare(0, 4, "make") == 0) return false;
    return true;
  }
  tv_testing::RunResult go(std::vector<std::string> args,
                           const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), "-L");
    return am_test::run(dir.str(), args, env);
  }
};

// "&&|" ends at a line beginning with "|"; "<x<" takes the rest of its line
// as the first line and ends at a line beginning with "<", in the file
// LIS_FILE names or a temporary one; two files on one line; a file's
// conditional lines choose what is written.
TEST_F(AltmakeScript, AmpersandAndPmcbInlineForms) {
  mk("t.mk",
     "V = on\n"
     "all :\n"
     "\t@cat &&|\n"
     "amp $@\n"
     "%if $(V) == on\n"
     "picked\n"
     "%else\n"
     "dropped\n"
     "%endif\n"
     "| /dev/null\n"
     "\t@cat <x<first line\n"
     "second\n"
     "<\n"
     "\t@paste -d+ <<one &&~\n"
     "1\n"
     "<<\n"
     "2\n"
     "~\n"
     ".LIS_FILE = lis.txt\n"
     "named :\n"
     "\t@cat <x<in lis\n"
     "<\n");
  auto r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The rest of the closing line joins the command: cat reads /dev/null too.
  EXPECT_EQ(r.out, "amp all\npicked\nfirst line\nsecond\n1+2\n") << r.out;
  EXPECT_TRUE(no_temporaries());
  r = go({"-f", "t.mk", "named"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "in lis\n");
  EXPECT_FALSE(exists("lis.txt"));  // a named file goes at the exit
}

// %if, %foreach and %while act while the script runs; a false branch skips
// its lines and their inline files; a block left open closes at the end.
TEST_F(AltmakeScript, ConditionalsAndLoopsInScripts) {
  mk("t.mk",
     "X = yes\n"
     "all :\n"
     "\t%if $(X) == yes\n"
     "\t%echo yes branch\n"
     "\t%else\n"
     "\t%echo no branch\n"
     "\tcat <<\n"
     "never\n"
     "<<\n"
     "\t%endif\n"
     "\t%foreach f in a b c\n"
     "\t%if $(f) == b\n"
     "\t%continue\n"
     "\t%endif\n"
     "\t%echo item $(f)\n"
     "\t%end\n"
     "\t%echo after $(f)\n"
     "\t%while !exists(w2)\n"
     "\t@sh -c \"if [ -e w1 ]; then touch w2; else touch w1; fi\"\n"
     "\t%echo loop\n"
     "\t%end\n"
     "\t%if 0\n"
     "\t%echo open block\n");
  auto r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "yes branch\nitem a\nitem c\nafter \nloop\nloop\n") << r.out;
  EXPECT_TRUE(no_temporaries());
}

// A line with the iteration prefix runs once per word of the list it names;
// in the native mode "!" before a directive keyword is the directive.
TEST_F(AltmakeScript, IterationRunsOncePerElement) {
  mk("a.c", "");
  mk("b.c", "");
  mk("t.mk",
     "all : a.c b.c\n"
     "\t!@echo one $? $(?:.c=.o)\n"
     "\t(Iterate)%echo each $(**,B)\n"
     "\t!echo directive\n"
     "\t!@echo plain\n");
  auto r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "one a.c a.o\none b.c b.o\neach a\neach b\ndirective\nplain\n") << r.out;
}

// A suffix-rule call runs the rule's script now, for the names that follow
// it or for names made from the current target's root.
TEST_F(AltmakeScript, SuffixRuleCallLines) {
  mk("t.mk",
     ".SUFFIXES : .c .o\n"
     ".c.o :\n"
     "\t%echo compile $< to $@\n"
     "prog :\n"
     "\t.c.o\n"
     "\t.c.o other.c other.o\n"
     "\t%echo back in $@\n"
     "dbg :\n"
     "\t.c.o x.c x.o\n");
  auto r = go({"-f", "t.mk", "prog"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "compile prog.c to prog.o\ncompile other.c to other.o\nback in prog\n") << r.out;
  mk("d.mk", ".DEBUG_RUN :\n");
  r = go({"-f", "t.mk", "-f", "d.mk", "dbg"});
  EXPECT_TRUE(contains(r.out, "call '.c.o'\ncompile x.c to x.o\ndone '.c.o'\n")) << r.out;
}

// A script that calls itself, by %do or by a suffix-rule call, is not
// entered again: the %do warns and the call line runs as a command.
TEST_F(AltmakeScript, SelfCallsEndInsteadOfRecursing) {
  mk("t.mk", "sub :\n\t%echo sub\n\t%do sub\nall :\n\t%do sub\n\t%echo after\n");
  auto r = go({"-f", "t.mk", "all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sub\nafter\n");
  EXPECT_TRUE(contains(r.err, "Can't %do 'sub'")) << r.err;
  mk("t.mk", ".SUFFIXES : .c .o\n.c.o :\n\t%echo rule\n\t.c.o\nall :\n\t.c.o\n");
  r = go({"-f", "t.mk", "all"});
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_EQ(r.out, "rule\n.c.o\n");
  EXPECT_TRUE(contains(r.err, "Can't find '.c.o' on PATH. Stop.")) << r.err;
}

// NMAKE emulation: "set" sets the environment of later lines and "cd"
// changes the directory, neither starting a process.
TEST_F(AltmakeScript, NmakeSetAndCd) {
  std::filesystem::create_directory(dir / "sub");
  mk("makefile",
     "all :\n"
     "\tset AM_SEEN=from set\n"
     "\tsh -c \"echo $$AM_SEEN > seen\"\n"
     "\tcd sub\n"
     "\tsh -c \"pwd > ../where\"\n");
  auto r = am_test::run(dir.str(), {"-EN"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "seen"), "from set\n");
  EXPECT_EQ(read_file(dir / "where"), std::filesystem::canonical(dir / "sub").string() + "\n");
}

// TVANE_PRESERVE_QUOTED_BUILD_SCRIPTS wraps the run's first quoted line in
// one more pair of quotes (shown as such, run as written); later ones stay.
TEST_F(AltmakeScript, PreserveQuotedBuildScripts) {
  mk("t.mk", "all :\n\t\"echo\" one\n\t\"echo\" two\n");
  auto r = go({"-f", "t.mk"}, {"TVANE_PRESERVE_QUOTED_BUILD_SCRIPTS=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"\"echo\" one\"\none\n\"echo\" two\ntwo\n");
  r = go({"-f", "t.mk"});
  EXPECT_EQ(r.out, "\"echo\" one\none\n\"echo\" two\ntwo\n");
}

// %echo sends its text where its redirections say, and the streams come
// back after the line; in PM/CB emulation the text is printed as written.
TEST_F(AltmakeScript, EchoRedirections) {
  mk("t.mk",
     "all :\n"
     "\t@%echo one > out.txt\n"
     "\t@%echo two >> out.txt\n"
     "\t@%echo three >out.txt 2>&1\n"
     "\t@%echo both >& b.txt\n"
     "\t@%echo -n none 2> e.txt\n"
     "\t@%echo a \\> b\n"
     "\t@%echo back\n"
     "bad :\n"
     "\t@%echo lost > nodir/x.txt\n"
     "\t@%echo never\n");
  auto r = go({"-f", "t.mk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "none"
            "a > b\nback\n");
  EXPECT_EQ(read_file(dir / "out.txt"), "three\n");
  EXPECT_EQ(read_file(dir / "b.txt"), "both\n");
  EXPECT_EQ(read_file(dir / "e.txt"), "");
  EXPECT_EQ(r.err, "");
  r = go({"-f", "t.mk", "bad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Can't redirect 'nodir/x.txt'. Stop.")) << r.err;
  EXPECT_FALSE(contains(r.out, "never")) << r.out;
  mk("p.mk", "all :\n\t@%echo as > written\n");
  r = go({"-EP", "-f", "p.mk"});
  EXPECT_TRUE(contains(r.out, "as > written\n")) << r.out << r.err;
  EXPECT_FALSE(exists("written"));
}

}  // namespace
