// mfdump run as a program: what it prints for a command line, and how it
// fails on bad input.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mmake_test_util.h"

namespace {

// Runs a shell line; returns the exit status and the combined output.
int run(const std::string& cmd, std::string& out) {
  out.clear();
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string mfdump(const temp_cwd& d) {
  return "cd " + d.path + " && env -i PATH=/usr/bin:/bin HOME=" + d.path +
         " TOLVANE_HOME=" + d.path +
         " TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc " TOLVANE_BIN "/mfdump";
}

}  // namespace

TEST(Mfdump, PrintsVariantMakeflagsTablesAndEnvironment) {
  temp_cwd d;
  d.write("GNUmakefile");
  std::string out;
  ASSERT_EQ(run(mfdump(d) + " --expand '$(X:%.c=obj/%.o)|$(MAKEFLAGS)' -- -k -n -s X=a.c X+=b.c "
                            "TVANE_CMDL_VARS=V=1 -C gnu all",
                out),
            0)
      << out;
  EXPECT_NE(out.find("variant: gnu (7)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TVANE_MAKEFLAGS: k -n -s -C gnu\n"), std::string::npos) << out;
  EXPECT_NE(out.find("MAKEFLAGS: kns\n"), std::string::npos) << out;
  EXPECT_NE(out.find("table 0: override\ntable 1: command line\ncommand line\tX\ta.c b.c\t0\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("default\tMAKE\ttolvmake\t0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("obj/a.o obj/b.o|kns -- V=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n# --- Active make-related environment variables ---\n#\t"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("#\tTVANE_MK_BUILTINS=" TOLVANE_SOURCE), std::string::npos) << out;
}

TEST(Mfdump, BadInputFailsWithItsMessage) {
  temp_cwd d;
  d.write("Makefile");
  struct {
    const char *args, *message;
  } cases[] = {
      {"--expand '$(X' --", "Macro expansion with no ending delimiter: \"$(X\""},
      {"-- -O -T", "Command-line flags O, F, and T are mutually exclusive"},
      {"-- -C zzz", "Unrecognized compatibility directive \"zzz\""},
  };
  for (auto& c : cases) {
    std::string out;
    EXPECT_EQ(run(mfdump(d) + " " + c.args, out), 2) << c.args;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  std::string out;
  EXPECT_EQ(run("cd " + d.path +
                    " && env -i PATH=/usr/bin:/bin TVANE_MAKE_COMPAT=sun TOLVANE_HOME=" + d.path +
                    " " + TOLVANE_BIN "/mfdump",
                out),
            2);
  EXPECT_NE(out.find("Unable to access builtin makefile \"" + d.path + "/etc/sunvars.mk\""),
            std::string::npos)
      << out;
}

TEST(Mfdump, ModelTokensAndLines) {
  temp_cwd d;
  d.write("Makefile", "X = 1\nall: a.o $(X)\n\tcc -o all\na.o:: a.c\n.SUFFIXES: .c .o\n");
  std::string out;
  ASSERT_EQ(run(mfdump(d) + " --no-tables -- -r", out), 0) << out;
  EXPECT_NE(out.find("name: all\n------\ndefined_as_target:1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  --script tmpl--\ncc -o all\n  --dep_list--\na.o 1 \n"), std::string::npos)
      << out;
  EXPECT_NE(
      out.find(
          "name: a.o\n------\ndefined_as_target:1\n  is_a_dependency:1\n   multiple_valid:1\n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("suffixes: .c .o\n"), std::string::npos) << out;
  EXPECT_NE(out.find("default goal: all\n"), std::string::npos) << out;
  // --no-dump parses and prints nothing.
  ASSERT_EQ(run(mfdump(d) + " --no-dump -- -r", out), 0) << out;
  EXPECT_EQ(out, "");
  ASSERT_EQ(run(mfdump(d) + " --no-dump --tokens -- -r", out), 0) << out;
  EXPECT_NE(out.find("std rule: macro =  [\"X =\"]\n  returning TOKENNAME\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("std rule: ::  [\":: \"]\n"), std::string::npos) << out;

  // Lines after conditionals and includes, with file and line.
  d.write("inc.mk", "inc: q\n");
  d.write("GNUmakefile",
          "X = 1\nifeq ($(X),1)\nA: yes\nelse\nA: no\nendif\ninclude inc.mk\nlast: z\n");
  ASSERT_EQ(run(mfdump(d) + " --lines -- -r -C gnu", out), 0) << out;
  EXPECT_NE(out.find("GNUmakefile:1: X = 1\nGNUmakefile:5: A: no\nGNUmakefile:7: include "
                     "inc.mk\ninc.mk:1: inc: q\n"
                     "GNUmakefile:8: last: z\n"),
            std::string::npos)
      << out;
  // A lone "else" only warns; the others fail the parse.
  struct {
    std::string text, message;
    int status;
  } cases[] = {
      {"ifeq (a,a\nx: y\n", "Invalid syntax in conditional line", 2},
      {"else\nx: y\n", "'else' directive without prior 'if'", 0},
      {"", "Conditionals nested too deeply. Maximum is 64", 2},
  };
  for (int i = 0; i < 65; ++i) cases[2].text += "ifdef X\n";
  for (auto& c : cases) {
    d.write("GNUmakefile", c.text);
    EXPECT_EQ(run(mfdump(d) + " --lines -- -r -C gnu", out), c.status) << c.text;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

TEST(Mfdump, FunctionsEvalAndBsdConditionsReadEndToEnd) {
  temp_cwd d;
  d.write("Makefile",
          "SRCS := a.c b.c x.h\n"
          "OBJS := $(patsubst %.c,%.o,$(filter %.c,$(SRCS)))\n"
          "define RULE\n$(1).done: $(1)\nendef\n"
          "$(foreach o,$(OBJS),$(eval $(call RULE,$(o))))\n"
          "$(info objs=$(OBJS) words=$(words $(SRCS)))\n"
          "all: $(OBJS)\n"
          "export E1 = 1\nunexport U1\n.NO_WINK_IN: a.o\n");
  std::string out;
  ASSERT_EQ(run(mfdump(d) + " --no-tables -- -C gnu -r", out), 0) << out;
  EXPECT_NE(out.find("objs=a.o b.o words=3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("name: b.o.done\n"), std::string::npos) << out;
  EXPECT_NE(out.find("pattern list 5: a.o\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" E1\nunexported:"), std::string::npos) << out;

  d.write("err.mk", "$(info before)\n$(error stop $(words a b))\nall:\n");
  EXPECT_EQ(run(mfdump(d) + " --no-tables -- -C gnu -r -f err.mk", out), 2) << out;
  EXPECT_NE(out.find("before\n"), std::string::npos) << out;
  EXPECT_NE(out.find("err.mk:2:stop 2\n"), std::string::npos) << out;

  d.write("bsd.mk",
          "SRCS = a.c b.c x.h\n"
          "OBJS = ${SRCS:M*.c:S/.c/.o/g}\n"
          ".if defined(SRCS) && ${OBJS:M*.o} == \"a.o b.o\"\n"
          "good: ${SRCS:N*.h:R}\n"
          ".else\n"
          "bad:\n"
          ".endif\n");
  std::string bsd = mfdump(d);
  bsd.replace(bsd.find("env -i "), 7, "env -i TVANE_MAKE_COMPAT=bsdnetr2 ");
  ASSERT_EQ(run(bsd + " --no-tables -- -r -f bsd.mk", out), 0) << out;
  EXPECT_NE(out.find("name: good\n"), std::string::npos) << out;
  EXPECT_NE(out.find("name: a\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("name: bad\n"), std::string::npos) << out;

  // An undefined name is empty in sgismake and an error in the other
  // BSD-style variants.
  d.write("empty.mk", "#if empty(U)\nyes:\n#endif\n");
  std::string sgi = mfdump(d);
  sgi.replace(sgi.find("env -i "), 7, "env -i TVANE_MAKE_COMPAT=sgismake ");
  ASSERT_EQ(run(sgi + " --no-tables -- -r -f empty.mk", out), 0) << out;
  EXPECT_NE(out.find("name: yes\n"), std::string::npos) << out;
  d.write("empty.mk", ".if empty(U)\nyes:\n.endif\n");
  EXPECT_EQ(run(bsd + " --no-tables -- -r -f empty.mk", out), 2) << out;
  EXPECT_NE(out.find("Undefined variable \"$(U)\"."), std::string::npos) << out;
  EXPECT_NE(out.find("Malformed conditional \"empty(U)\"."), std::string::npos) << out;
}

TEST(Mfdump, ScriptSeparatorIsASlashUnlessTheMakefileChoosesOtherwise) {
  temp_cwd d;
  d.write("GNUmakefile", "D := $(dir a) $(dir x/y)\nall:\n");
  std::string out;
  ASSERT_EQ(run(mfdump(d) + " --no-model -- -C gnu -r", out), 0) << out;
  EXPECT_NE(out.find("file\tD\t./ x/\t1\n"), std::string::npos) << out;
  // The choice still takes effect for the makefiles that follow it.
  ASSERT_EQ(run(mfdump(d) + " --no-model -- -C gnu -r TVMAKE_PNAME_SEP=x", out), 0) << out;
  EXPECT_NE(out.find("file\tD\t.\\ x/\t1\n"), std::string::npos) << out;
}

TEST(Mfdump, OwnOptionsEndAtTheFirstItemThatIsNoneOfThem) {
  temp_cwd d;
  d.write("Makefile", "X = 1\nall:\n");
  std::string out;
  // --expand may be given again and keeps commas; "-r" starts the make arguments.
  ASSERT_EQ(run(mfdump(d) + " --no-model --expand '$(X)' --expand 'a,b' -r", out), 0) << out;
  EXPECT_NE(out.find("\n1\na,b\n"), std::string::npos) << out;
  // After the first make argument, our names are the make program's.
  EXPECT_EQ(run(mfdump(d) + " --no-model -r --no-tables", out), 2);
  EXPECT_NE(out.find("Bad option (--no-tables)"), std::string::npos) << out;
  // A missing value and --help print our usage.
  for (const char* args : {"--expand", "--no-dump --defs", "--help"}) {
    EXPECT_EQ(run(mfdump(d) + " " + args, out), 2) << args;
    EXPECT_EQ(out.find("usage: mfdump [--expand TEXT]..."), 0u) << out;
  }
}
