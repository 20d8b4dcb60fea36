// Black-box tests of the administration command parsers through
// tolvtool_record, in both editions where they differ.
#include "tool_cases.h"

namespace {

using namespace tool_cases;

TEST(CmdsynAdminTool, LockParsers) {
    check({
        {{"lock", "-nusers", "a,b", "p"}, 0,
         {"command=lock\nrevision=3\n", "operands=1:p\npname=0\nnusers=2:a,b\nversion=0\nobsolete=0\nreplace=0\n"}, {}},
        {{"lock", "-nusers"}, 2, {}, {"User name must be specified.\nUsage: lock"}},
        {{"lock", "-obsolete", "-nusers", "a", "-pna", "-ver", "-rep", "p"}, 0, {"pname=1\nnusers=1:a\nversion=1\nobsolete=1\nreplace=1\n"}, {}},
        {{"lock"}, 2, {}, {"A required argument is missing.\nUsage: lock"}},
        {{"unlock"}, 2, {}, {"A required argument is missing.\nUsage: unlock"}},
        {{"unlock", "-ver", "-c", "x", "o"}, 0, {"command=unlock\nrevision=2\n", "operands=1:o\nversion=1\npname=0\n", "comment.text=x\n"}, {}},
        {{"lslock"}, 0, {"command=lslock\nrevision=3\n", "operands=0:\n"}, {}},
        {{"lslock", "-fmt"}, 2, {}, {"String required.\nUsage: lslock"}},
        {{"lslock", "-a", "-local", "-obs", "-s", "p"}, 0, {"operands=1:p\npname=0\nall=1\nobsolete=1\nlocal=1\nformat.form=1\n"}, {}},
    });
}

TEST(CmdsynAdminTool, PoolParsers) {
    check({
        {{"mkpool", "-derived", "-size", "100", "50", "p"}, 0,
         {"command=mkpool\nrevision=1\n", "pools=1:p\nkind=2\nln=(null)\nmount=(null)\nmax=100\nreclaim=50\nage=0\nalert=(null)\nmask=0\n"}, {}},
        {{"mkpool", "-update", "-size", "100", "50", "p"}, 0, {"kind=0\n", "mask=3\n"}, {}},
        {{"mkpool", "-update", "-age", "8", "-alert", "cmd", "p"}, 0, {"age=8\nalert=cmd\nmask=12\n"}, {}},
        {{"mkpool", "-update", "p"}, 0, {"mask=0\n"}, {}},
        {{"mkpool", "-source", "-ln", "/d", "p"}, 0, {"kind=1\nln=/d\n"}, {}},
        {{"mkpool", "-derived", "-size", "100"}, 2, {}, {"Integer missing.\nUsage: mkpool"}},
        {{"mkpool", "-derived", "-size", "x", "50", "p"}, 2, {}, {"\"x\"", "Usage: mkpool"}},
        // Trailing characters and values past 32 bits are no numbers.
        {{"mkpool", "-derived", "-size", "10k", "50", "p"}, 2, {}, {"\"10k\""}},
        {{"mkpool", "-derived", "-age", "4294967296", "p"}, 2, {}, {"\"4294967296\""}},
        {{"mkpool", "-ln"}, 2, {}, {"Pathname required.\nUsage: mkpool"}},
        {{"mkpool", "-cle"}, 2, {}, {"Pool name must be specified.\nUsage: mkpool"}},
        {{"chpool"}, 2, {}, {"Pool name must be specified.\n", "Error: Pathname required.\nUsage: chpool"}},
        {{"chpool", "-f", "pool", "a", "b"}, 0, {"command=chpool\nrevision=0\n", "pnames=2:a,b\npool=pool\nforce=1\n"}, {}},
        {{"lspool"}, 0, {"command=lspool\nrevision=2\n", "pools=0:\n"}, {}},
        {{"lspool", "-invob"}, 2, {}, {"VOB selector required.\nUsage: lspool"}},
        {{"rmpool", "p"}, 0, {"command=rmpool\nrevision=1\n", "pools=1:p\n"}, {}},
        {{"rmpool"}, 2, {}, {"Pool name must be specified.\n"}},
    });
    // The pools are the full product's: the eltv edition does not know them.
    for (const char *cmd : {"mkpool", "lspool", "rmpool", "chpool"}) {
        auto r = run_tool({cmd, "p"}, "eltv");
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(std::string("Unrecognized command: \"") + cmd + "\""), std::string::npos) << r.err;
    }
}

}  // namespace
