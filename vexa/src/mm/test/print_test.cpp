// The -p print-out, compared byte for byte on a fixture, and the newcomer's
// first runs.
#include "am_test_util.h"

namespace {

using tv_testing::contains;

const char* const kFixture =
    "CC = gcc\n"
    "LONGER = value\n"
    "%if $(CC) == gcc\n"
    "CFLAGS = -O2\n"
    "%endif\n"
    ".PATH.c = src;lib\n"
    "VPATH.h = inc\n"
    "%.o : %.c\n"
    "\t$(CC) $(CFLAGS) -c $<\n"
    "prog : main.o util.o\n"
    "\t$(CC) -o $@ $**\n"
    "main.o .NOSILENT .PRECIOUS : defs.h\n"
    "x + y : z\n"
    "\tboth\n";

const char* const kAfterMacros =
    "\n*** Search directories ***\n"
    "for .c            : src lib\n"
    "for .h            : . inc\n"
    "all other files   : .\n"
    "\n*** Inference rules ***\n"
    "\n* Suffix rules *\n"
    "%.o : %.c \n"
    "    defined in: a_rather_long_makefile_name.mk:8\n"
    "\t$(CC) $(CFLAGS) -c $<\n"
    "\n"
    "\n*** Targets and commands ***\n"
    ">>> default target <<<\n"
    "prog : main.o util.o\n"
    "    defined in: a_rather_long_makefile_name.mk:10\n"
    "\t$(CC) -o $@ $**\n"
    "\n"
    "main.o : defs.h\n"
    "    attributes: .PRECIOUS .NOSILENT\n"
    "\n"
    "x + y : z\n"
    "    defined in: a_rather_long_makefile_name.mk:13\n"
    "\tboth\n"
    "\n"
    "y + x : z\n"
    "    defined in: a_rather_long_makefile_name.mk:13\n"
    "\tboth\n"
    "\n"
    "\n*** Done print out ***\n";

class AltmakePrint : public ::testing::Test {
 protected:
  tv_testing::TempDir dir{"am-print"};
  void SetUp() override {
    tv_testing::write_file(dir / "a_rather_long_makefile_name.mk", kFixture);
  }
};

TEST_F(AltmakePrint, SectionsAfterTheMacrosByteForByte) {
  // -n: the goal's plan follows the print-out, nothing runs.
  auto r = am_test::run(dir.str(),
                        {"-p", "-n", "-r", "-f", "a_rather_long_makefile_name.mk", "CC=clang"});
  size_t at = r.out.find("\n*** Search directories ***\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at, strlen(kAfterMacros)), kAfterMacros);
  const std::string head =
      "*** Read a_rather_long_makefile_name.mk ***\n"
      "*** Done a_rather_long_makefile_name.mk ***\n"
      "\n*** Begin print out ***\n"
      "\n*** Macros ***                                     # defined in:\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  // A command-line definition over a makefile one shows both, the winner
  // first; a long origin keeps its last 17 characters.
  EXPECT_TRUE(
      contains(r.out,
               "CC               = clang                           # command line\n"
               "CC               = gcc                             # ..._makefile_name.mk:1\n"))
      << r.out;
  EXPECT_TRUE(contains(
      r.out, "LONGER           = value                           # ..._makefile_name.mk:2\n"));
  EXPECT_FALSE(contains(r.out, "CFLAGS           ="));  // the %if took CC from the command line
  EXPECT_TRUE(contains(r.out, "MAKEVERSION      = 9.0.1.2                         # predefined\n"));
}

TEST_F(AltmakePrint, NewcomerRuns) {
  auto r = am_test::run(dir.str(), {"-p", "-n", "-f", "a_rather_long_makefile_name.mk"});
  EXPECT_TRUE(contains(r.out, "CFLAGS           = -O2"));
  EXPECT_TRUE(contains(r.out, "%.obj : %.c \n    defined in: internal\n"));  // the built-in rules
  r = am_test::run(dir.str(), {"-K"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "altmake: command line: Unknown option 'K'\n");
}

TEST(AltmakePrintModes, NmakeAndPmcbMakefiles) {
  tv_testing::TempDir dir("am-modes");
  tv_testing::write_file(
      dir / "n.mk",
      "!if \"$(OS)\" == \"NT\"\nCFLAGS = /O2\n!endif\n.SUFFIXES: .obj .c\n"
      "{src}.c{obj}.obj:\n\tcl $(CFLAGS) /c $< /Fo$@\nall : obj\\a.obj \"b c.obj\"\n\tlink $**\n");
  auto r = am_test::run(dir.str(), {"-EN", "-p", "-r", "-f", "n.mk"});
  EXPECT_TRUE(contains(r.out,
                       "\n* Meta rules *\nobj/%.obj : src/%.c \n    defined in: n.mk:5\n"
                       "\tcl $(CFLAGS) /c $< /Fo$@\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, ">>> default target <<<\nall : obj\\a.obj b c.obj\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "CFLAGS           = /O2"));
  tv_testing::write_file(
      dir / "p.mk",
      ".POLY_MAKE\nA = one\nA =+ zero\n.c.obj:\n\tcl $<\nprog.exe : a.obj b.obj\n"
      "\tlink $(.SOURCES)\n");
  r = am_test::run(dir.str(), {"-p", "-r", "-f", "p.mk"});
  EXPECT_TRUE(contains(r.out, "A                = zero one                        # p.mk:3\n"))
      << r.out;
  EXPECT_TRUE(
      contains(r.out, "\n* Suffix rules *\n%.obj : %.c \n    defined in: p.mk:4\n\tcl $<\n"));
  EXPECT_TRUE(contains(r.out, ">>> default target <<<\nprog.exe : a.obj b.obj\n"));
}

}  // namespace
