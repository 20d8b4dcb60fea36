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
int run(const std::string &cmd, std::string &out) {
    out.clear();
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int rc = pclose(p);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string mfdump(const temp_cwd &d) {
    return "cd " + d.path + " && env -i PATH=/usr/bin:/bin HOME=" + d.path + " TOLVANE_HOME=" + d.path +
           " TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc " TOLVANE_BIN "/mfdump";
}

}  // namespace

TEST(Mfdump, PrintsVariantMakeflagsTablesAndEnvironment) {
    temp_cwd d;
    d.write("GNUmakefile");
    std::string out;
    ASSERT_EQ(run(mfdump(d) + " --expand '$(X:%.c=obj/%.o)|$(MAKEFLAGS)' -- -k -n -s X=a.c X+=b.c "
                  "TVANE_CMDL_VARS=V=1 -C gnu all", out), 0) << out;
    EXPECT_NE(out.find("variant: gnu (7)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("TVANE_MAKEFLAGS: k -n -s -C gnu\n"), std::string::npos) << out;
    EXPECT_NE(out.find("MAKEFLAGS: kns\n"), std::string::npos) << out;
    EXPECT_NE(out.find("table 0: override\ntable 1: command line\ncommand line\tX\ta.c b.c\t0\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("default\tMAKE\ttolvmake\t0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("obj/a.o obj/b.o|kns -- V=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n# --- Active make-related environment variables ---\n#\t"), std::string::npos) << out;
    EXPECT_NE(out.find("#\tTVANE_MK_BUILTINS=" TOLVANE_SOURCE), std::string::npos) << out;
}

TEST(Mfdump, BadInputFailsWithItsMessage) {
    temp_cwd d;
    d.write("Makefile");
    struct { const char *args, *message; } cases[] = {
        {"--expand '$(X' --", "Macro expansion with no ending delimiter: \"$(X\""},
        {"-- -O -T", "Command-line flags O, F, and T are mutually exclusive"},
        {"-- -C zzz", "Unrecognized compatibility directive \"zzz\""},
    };
    for (auto &c : cases) {
        std::string out;
        EXPECT_EQ(run(mfdump(d) + " " + c.args, out), 2) << c.args;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    std::string out;
    EXPECT_EQ(run("cd " + d.path + " && env -i PATH=/usr/bin:/bin TVANE_MAKE_COMPAT=sun TOLVANE_HOME=" + d.path + " " +
                      TOLVANE_BIN "/mfdump",
                  out),
              2);
    EXPECT_NE(out.find("Unable to access builtin makefile \"" + d.path + "/etc/sunvars.mk\""), std::string::npos)
        << out;
}
