// Black-box tests of the element, version and metadata command parsers
// through tolvtool_record, whose entry points print the record they get.
#include "tool_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace tool_cases;

const char kMkelemUsage[] =
    "Usage: mkelem [-eltype elem-type-name] [-nco | -ci [-ptime]]\n"
    "              [-mkpath [-srfm]] [-master] [-nwarn] [-restore] [-rolemap rolemap]\n"
    "              [-c comment | -cfile pname | -cq | -cqe | -nc] element-pname ...\n";
const char kMkbranchUsage[] =
    "Usage: mkbranch [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
    "                [-nwarn] [-nco] [-ptime] [-version version-selector]\n"
    "                branch-type-selector pname ...\n";

TEST(CmdsynElemTool, CreationUsageTexts) {
  check_usage({{"mkelem", kMkelemUsage}, {"mkbranch", kMkbranchUsage}});
}

TEST(CmdsynElemTool, MkelemParser) {
  check({
      {{"mkelem", "f"},
       0,
       {"command=mkelem\nrevision=12\n", "pnames=1:f\neltype=(null)\n",
        "create_option=0\nmkpath=0\noption_words=0,0,0\nfile_fn=null\nfile_ctx=null\n",
        "work=0\nci_parents=0\nrolemap=(null)\nsrfm=0\nrestore=0\naside_sep=0\n"},
       {}},
      {{"mkelem", "-eltype", "text_file", "-nwarn", "-rm", "-master", "-restore", "-rolem", "rm1",
        "-c", "why", "a", "b"},
       0,
       {"pnames=2:a,b\neltype=text_file\nnwarn=1\nnco=0\nci=0\nrm=1\nptime=0\nmaster=1\n",
        "comment.text=why\n", "comment.mode=5\n", "rolemap=rm1\nsrfm=0\nrestore=1\n"},
       {}},
      {{"mkelem", "-mkpath", "-ci", "f"}, 0, {"ci=1\n", "mkpath=1\n", "ci_parents=1\n"}, {}},
      {{"mkelem", "-ci", "-ptime", "f"}, 0, {"ci=1\n", "ptime=1\n", "ci_parents=0\n"}, {}},
      {{"mkelem", "-mkpath", "f"}, 0, {"ci_parents=0\n"}, {}},
      {{"mkelem", "-mkpath", "-srfm", "f"}, 0, {"srfm=1\n"}, {}},
      {{"mkelem", "-srfm", "f"}, 2, {}, {"-mkpath must be specified\n", kMkelemUsage}},
      {{"mkelem", "-nco", "-ci", "f"}, 2, {}, {kMkelemUsage}},
      {{"mkelem", "-c", "x", "-nc", "f"}, 2, {}, {kMkelemUsage}},
      {{"mkelem", "-eltype"}, 2, {}, {"Type name required.\n", kMkelemUsage}},
      {{"mkelem", "-rolemap"}, 2, {}, {"Rolemap name must be specified.\n", kMkelemUsage}},
      {{"mkelem"}, 2, {}, {"Element pathname required.\n", kMkelemUsage}},
      {{"mkelem", "-bogus", "f"}, 2, {}, {kMkelemUsage}},
  });
  // No full stop after message 440.
  auto r = run_tool({"mkelem", "-srfm", "f"});
  EXPECT_EQ(r.err.find("-mkpath must be specified."), std::string::npos) << r.err;
}

TEST(CmdsynElemTool, MkbranchParser) {
  check({
      {{"mkbranch", "bt", "p1", "p2"},
       0,
       {"command=mkbranch\nrevision=2\n", "pnames=2:p1,p2\nversion=(null)\nbrtype=bt\n",
        "spare=0\n"},
       {}},
      {{"mkbranch", "-nwarn", "-nco", "-ptime", "-version", "/main/3", "-nc", "bt", "p"},
       0,
       {"pnames=1:p\nversion=/main/3\nbrtype=bt\nnwarn=1\nnco=1\nptime=1\n", "comment.mode=2\n"},
       {}},
      {{"mkbranch", "bt"}, 2, {}, {"Version pathname required.\n", kMkbranchUsage}},
      {{"mkbranch", "-version"}, 2, {}, {"Version selector required.\n", kMkbranchUsage}},
      {{"mkbranch", "-cq", "-cqe", "bt", "p"}, 2, {}, {kMkbranchUsage}},
  });
  // An empty line prints both messages, type first.
  auto r = run_tool({"mkbranch"});
  EXPECT_EQ(r.status, 2);
  auto t = r.err.find("Type name required.\n");
  auto v = r.err.find("Version pathname required.\n");
  ASSERT_NE(t, std::string::npos) << r.err;
  ASSERT_NE(v, std::string::npos) << r.err;
  EXPECT_LT(t, v);
}

}  // namespace

namespace {

const char kLsUsage[] =
    "Usage: ls [-recurse | -directory] [-long | -short] [-vob_only | -view_only]\n"
    "          [-nxname] [-visible] [pname ...]\n";
const char kLscheckoutUsage[] =
    "Usage: lscheckout -graphical pname\n"
    "Usage: lscheckout | lsco [-long | -short | -fmt format] [-cview]\n"
    "                         [-brtype branch-type-selector] [-me | -user login-name]\n"
    "                         [-recurse | -directory | -all | -avobs ] [-areplicas]\n"
    "                         [pname ...]\n";

TEST(CmdsynElemTool, ListingUsageTexts) {
  check_usage({{"ls", kLsUsage}, {"lscheckout", kLscheckoutUsage}, {"lsco", kLscheckoutUsage}});
}

TEST(CmdsynElemTool, LsParser) {
  check({
      {{"ls"}, 0, {"command=ls\nrevision=1\n", "pnames=0:\n", "dump=0\nspare=0\n"}, {}},
      {{"ls", "-r", "-l", "-vis", "-vob", "-nxn", "-dump", "a", "b"},
       0,
       {"pnames=2:a,b\nrecurse=1\ndirectory=0\nvisible=1\nvob_only=1\nview_only=0\nnxname=1\n",
        "format.form=2\n", "dump=1\n"},
       {}},
      {{"ls", "-d", "-s", "-view_only"},
       0,
       {"directory=1\n", "view_only=1\n", "format.form=1\n"},
       {}},
      {{"ls", "-recurse", "-directory"}, 2, {}, {kLsUsage}},
      {{"ls", "-vob_only", "-view_only"}, 2, {}, {kLsUsage}},
      {{"ls", "-short", "-long"}, 2, {}, {kLsUsage}},
  });
}

TEST(CmdsynElemTool, LscheckoutParser) {
  check({
      {{"lsco"}, 0, {"command=lscheckout\nrevision=3\n", "pnames=0:\nuser=(null)\n"}, {}},
      {{"lsco", "-avobs"}, 0, {"avobs=1\n"}, {}},
      {{"lsco", "-avobs", "f"}, 2, {}, {"\"f\"", kLscheckoutUsage}},
      {{"lsco", "-graphical", "f"}, 0, {"graphical=1\n", "pnames=1:f\n"}, {}},
      {{"lsco", "-graphical", "f", "g"},
       2,
       {},
       {"Some options are not applicable to graphical mode.\n", kLscheckoutUsage}},
      {{"lsco", "-graphical", "-long", "f"},
       2,
       {},
       {"Some options are not applicable to graphical mode.\n", kLscheckoutUsage}},
      {{"lsco", "-me", "-user", "root"}, 2, {}, {kLscheckoutUsage}},
      {{"lsco", "-fmt"}, 2, {}, {"String required.\n", kLscheckoutUsage}},
      {{"lsco", "-user"}, 2, {}, {"User name must be specified.\n", kLscheckoutUsage}},
      {{"lsco", "-brtype"}, 2, {}, {"Branch name must be specified.\n", kLscheckoutUsage}},
      {{"lsco", "-user", "root", "-brtype", "bt", "-cview", "-are", "-fmt", "%n", "-d", "x"},
       0,
       {"pnames=1:x\nuser=root\nbrtype=bt\ncview=1\nrecurse=0\ndirectory=1\nall=0\n",
        "areplicas=1\n", "format.form=4\nformat.fmt=%n\n", "graphical=0\n"},
       {}},
      {{"lsco", "-user", "no_such_user_zq9"}, 2, {}, {}},
      {{"lsco", "-all", "-avobs"}, 2, {}, {kLscheckoutUsage}},
  });
  // -me names the caller.
  auto r = run_tool({"lsco", "-me"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("user=(null)"), std::string::npos) << r.out;
}

}  // namespace

namespace {

const char kFindUsage[] =
    "Usage: find { pname ... [-depth | -nrecurse | -directory]\n"
    "            | [pname ...] -all [-visible | -nvisible]\n"
    "            | -avobs [-visible | -nvisible]\n"
    "            }\n"
    "            [-name 'pattern']\n"
    "            [-cview]\n"
    "            [-user login-name]\n"
    "            [-group group-name]\n"
    "            [-type {f|d|l}...]\n"
    "            [-follow]\n"
    "            [-kind object-kind]\n"
    "            [-nxname]\n"
    "            [-element query]\n"
    "            [-branch query]\n"
    "            [-version query]\n"
    "            {-print | -exec command-invocation | -ok command-invocation} ...\n";

TEST(CmdsynElemTool, FindParser) {
  check_usage({{"find", kFindUsage}, {"findfixes", ""}});
  check({
      {{"find", ".", "-print"},
       0,
       {"command=find\nrevision=3\n", "pnames=1:.\n", "actions=1:{0,(null)}\n", "nxname=0\n",
        "types=(null)\n"},
       {}},
      {{"find", "-print", "."}, 2, {}, {"\".\"", kFindUsage}},
      {{"find", "-all", "-print"}, 0, {"pnames=1:.\nall=1\n"}, {}},
      {{"find", "-all", "-visible", "-print"}, 0, {"visible=1\n"}, {}},
      {{"find", "-avobs", "-nvisible", "-print"},
       0,
       {"pnames=0:\nall=0\navobs=1\n", "nvisible=1\n"},
       {}},
      {{"find", "p", "-visible", "-print"},
       2,
       {},
       {"-visible and -nvisible are only valid with -all or -avobs.\n", kFindUsage}},
      {{"find", "p", "-avobs", "-print"},
       2,
       {},
       {"-avobs assumes pathnames of all mounted vobs.\n"}},
      {{"find", "-print"}, 2, {}, {"Pathname required.\n", kFindUsage}},
      {{"find", "p"}, 2, {}, {"Action must be specified (e.g. -print, -exec, ...).\n", kFindUsage}},
      {{"find", "p", "-type", "f", "-type", "d", "-print"}, 0, {"types=fd\n"}, {}},
      {{"find", "p", "-print", "-print", "-print", "-print", "-print"},
       0,
       {"actions=5:{0,(null)},{0,(null)},{0,(null)},{0,(null)},{0,(null)}\n"},
       {}},
      {{"find", "p", "-exec", "rm $X; echo `id`", "-print", "-ok", "cat $X"},
       0,
       {"actions=3:{1,rm $X; echo `id`},{0,(null)},{2,cat $X}\n"},
       {}},
      {{"find", "p", "-exec"}, 2, {}, {"Command invocation must be specified.\n", kFindUsage}},
      {{"find", "p", "-kind", "brtype,lbtype", "-print"},
       0,
       {"kinds=2:brtype,lbtype\n", "nxname=1\n"},
       {}},
      {{"find", "p", "-print", "-kind"}, 2, {}, {"String required.\n", kFindUsage}},
      {{"find",    "a", "b",        "-name",   "*.c",       "-user",    "u",
        "-group",  "g", "-cview",   "-follow", "-dbid",     "-element", "e",
        "-branch", "b", "-version", "v",       "-nrecurse", "-print"},
       0,
       {"pnames=2:a,b\n", "follow=1\n", "nrecurse=1\n", "cview=1\n", "dbid=1\n",
        "user=u\ngroup=g\n", "name=*.c\n", "element=e\nbranch=b\nversion=v\n"},
       {}},
      {{"find", "p", "-print", "-name"}, 2, {}, {"Wildcard must be specified.\n"}},
      {{"find", "p", "-print", "-user"}, 2, {}, {"User name must be specified.\n"}},
      {{"find", "p", "-print", "-group"}, 2, {}, {"Group name must be specified.\n"}},
      {{"find", "p", "-print", "-element"}, 2, {}, {"Query expression must be specified.\n"}},
      {{"find", "p", "-all", "-depth", "-print"}, 2, {}, {kFindUsage}},
  });
  // Type letters fill their 100-byte buffer up to 99; one more is refused,
  // never cut to fit.
  for (int pairs : {33, 34}) {
    std::vector<std::string> args{"find", "p"};
    std::string letters;
    for (int i = 0; i < pairs; ++i) {
      args.push_back("-type");
      args.push_back(i + 1 < pairs ? "fdl" : "fd");
      letters += args.back();
    }
    args.push_back("-print");
    auto r = run_tool(args);
    if (letters.size() <= 99) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("types=" + letters + "\n"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.status, 2) << r.out;
      EXPECT_NE(r.err.find("The -type letters are too long (at most 99 characters)"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.out.find("types="), std::string::npos) << r.out;
    }
  }
}

TEST(CmdsynElemTool, FindfixesParser) {
  const char kUsage[] =
      "Usage: findfixes { pname ...\n"
      "                 | [pname ...] -all [-visible | -nvisible]\n"
      "                 | -avobs [-visible | -nvisible]\n"
      "                 }\n"
      "                 [-depth | -nrecurse | -directory] [-follow]\n"
      "                 -fversion version-selector [-tversion version-selector]\n";
  check({
      {{"findfixes", "dir/f.c", "-fversion", "/main/3", "-tversion", "/main/5"},
       0,
       {"command=findfixes\nrevision=0\n", "fversion=/main/3\ntversion=/main/5\n",
        "elem_fn=set\nelem_data=null\nver_fn=set\nver_data=null\n",
        "dir/f.c@@/main/3\ndir/f.c@@/main/5\n"},
       {}},
      {{"findfixes", "-all"}, 2, {}, {"-fversion must be specified.\n", kUsage}},
      {{"findfixes", "-avobs"}, 2, {}, {"-fversion must be specified.\n"}},
      {{"findfixes", "p"}, 2, {}, {"-fversion must be specified.\n"}},
      {{"findfixes", "-fversion", "/main/1"}, 2, {}, {"Pathname required.\n"}},
      {{"findfixes", "p", "-fversion"}, 2, {}, {"Version selector required.\n", kUsage}},
      {{"findfixes", "-all", "-visible", "-fversion", "v"}, 0, {"pnames=1:.\n", "visible=1\n"}, {}},
      {{"findfixes", "p", "-fversion", "v", "q"}, 2, {}, {"\"q\""}},
  });
  // A long element pathname is printed whole.
  std::string longname(3000, 'x');
  auto r = run_tool({"findfixes", longname, "-fversion", "/main/2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(longname + "@@/main/2\n"), std::string::npos);
}

}  // namespace

namespace {

const char kLshistoryUsage[] =
    "Usage: lshistory -graphical [-nopreferences [ [-minor] [-nco]\n"
    "                             [-user login-name]\n"
    "                             [-branch branch-type-selector] ] ]\n"
    "                            [ [-recurse | -directory | -all | -avobs]\n"
    "                             [-pname] pname ...\n"
    "                             | object-selector ...\n"
    "                            ]\n"
    "       lshistory [-long | -short | -fmt format] [-eventid]\n"
    "                 [-minor] [-nco] [-last [#_lines]]\n"
    "                 [-since date-time] [-me | -user login-name]\n"
    "                 [-branch branch-type-selector]\n"
    "                 [ [-recurse | -directory | -all | -avobs | -local]\n"
    "                  [-pname] pname ...\n"
    "                  | object-selector ...\n"
    "                 ]\n";
const char kLsvtreeUsage[] =
    "Usage: lsvtree -graphical [-all] [-nmerge] [-nco] pname ...\n"
    "       lsvtree [-nrecurse] [-short] [-all] [-merge] [-nco] [-obsolete]\n"
    "               [-branch branch-pname] pname ...\n";

TEST(CmdsynElemTool, HistoryUsageTexts) {
  check_usage({{"lshistory", kLshistoryUsage}, {"lsvtree", kLsvtreeUsage}});
}

TEST(CmdsynElemTool, LshistoryParser) {
  check({
      {{"lshistory"}, 0, {"command=lshistory\nrevision=5\n", "pnames=0:\n", "last=0\n"}, {}},
      {{"lshistory", "-last"}, 0, {"pnames=0:\n", "last=1\n"}, {}},
      {{"lshistory", "-last", "5", "f"}, 0, {"pnames=1:f\n", "last=5\n"}, {}},
      {{"lshistory", "-last", "f"}, 0, {"pnames=1:f\n", "last=1\n"}, {}},
      {{"lshistory", "-last", "0", "f"}, 0, {"pnames=1:f\n", "last=1\n"}, {}},
      {{"lshistory", "-last", "-minor", "f"}, 0, {"minor=1\n", "last=1\n"}, {}},
      {{"lshistory", "-last", "3", "-recurse", "d"},
       2,
       {},
       {"\"-las[t]\" and \"-r[ecurse]\"", kLshistoryUsage}},
      {{"lshistory", "-recurse", "d"}, 0, {"recurse=1\n", "last=0\n"}, {}},
      {{"lshistory", "-avobs"}, 0, {"avobs=1\n"}, {}},
      {{"lshistory", "-avobs", "f"}, 2, {}, {"\"f\"", kLshistoryUsage}},
      {{"lshistory", "-graphical", "-long", "f"}, 2, {}, {kLshistoryUsage}},
      {{"lshistory", "-me", "-user", "u"}, 2, {}, {kLshistoryUsage}},
      {{"lshistory", "-g", "-nop", "-pname", "-local", "-nco", "-eventid", "-since", "today",
        "-user", "u", "-branch", "bt", "x"},
       0,
       {"pnames=1:x\ngraphical=1\nnopreferences=1\npname=1\n", "local=1\n", "nco=1\neventid=1\n",
        "since=today\nuser=u\nbrtype=bt\n"},
       {}},
      {{"lshistory", "-fmt", "%n", "-a"}, 0, {"all=1\n", "format.form=4\nformat.fmt=%n\n"}, {}},
      {{"lshistory", "-since"}, 2, {}, {"Date-time string required.\n", kLshistoryUsage}},
      {{"lshistory", "-branch"}, 2, {}, {"Branch name must be specified.\n", kLshistoryUsage}},
      {{"lshistory", "-user"}, 2, {}, {"User name must be specified.\n", kLshistoryUsage}},
      {{"lshistory", "-fmt"}, 2, {}, {"String required.\n", kLshistoryUsage}},
  });
  auto r = run_tool({"lshistory", "-me"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("user=(null)"), std::string::npos) << r.out;
}

TEST(CmdsynElemTool, LsvtreeParser) {
  check({
      {{"lsvtree", "f"},
       0,
       {"command=lsvtree\nrevision=1\n", "pnames=1:f\nbranch=(null)\n",
        "passthrough=(null)\nshort=0\n"},
       {}},
      {{"lsvtree", "-nr", "-s", "-a", "-merge", "-nco", "-obs", "-bra", "/main/b", "f", "g"},
       0,
       {"pnames=2:f,g\nbranch=/main/b\ngraphical=0\nnrecurse=1\nall=1\nmerge=1\nnco=1\n",
        "nmerge=0\nobsolete=1\n", "short=1\n"},
       {}},
      {{"lsvtree", "-graphical", "-nmerge", "f"}, 0, {"graphical=1\n", "nmerge=1\n"}, {}},
      {{"lsvtree", "-graphical", "-short", "f"},
       2,
       {},
       {"Some options are not applicable to graphical mode.\n", kLsvtreeUsage}},
      {{"lsvtree", "-nmerge", "f"},
       2,
       {},
       {"Some options are not applicable to non-graphical mode.\n", kLsvtreeUsage}},
      {{"lsvtree"}, 2, {}, {"Element pathname required.\n", kLsvtreeUsage}},
      {{"lsvtree", "-branch"}, 2, {}, {"Branch pathname required.\n", kLsvtreeUsage}},
  });
}

}  // namespace

namespace {

const char kDiffUsage[] =
    "Usage: diff -graphical [-tiny] [-hstack | -vstack] [-predecessor]\n"
    "            [-options pass-through-opts] pname ...\n"
    "       diff [-serial_format | -diff_format | -columns n]\n"
    "            [-options pass-through-opts] [-predecessor] pname ...\n";
const char kAnnotateUsage[] =
    "Usage: annotate [-all | -rm] [-nco] [-out pname]\n"
    "                [-short | -long | -fmt format[,hdr-format[,elide-format]]]\n"
    "                [-rmfmt rm-format] [-nheader] [-ndata | -force] pname ...\n";

TEST(CmdsynElemTool, ComparisonUsageTexts) {
  check_usage({{"diff", kDiffUsage}, {"annotate", kAnnotateUsage}});
}

TEST(CmdsynElemTool, DiffParser) {
  check({
      {{"diff", "a", "b"},
       0,
       {"command=diff\nrevision=3\n",
        "pnames=2:a,b\npredecessor=0\ngraphical=0\nwindow=0\nformat=0\n"},
       {}},
      {{"diff", "-columns", "80", "-pre", "-options", "-b -w", "-prompt", "f"},
       0,
       {"predecessor=1\n", "format=4\ncolumns=80\noptions=-b -w\nprompt=1\n"},
       {}},
      {{"diff", "-serial", "f"}, 0, {"format=5\n"}, {}},
      {{"diff", "-diff_format", "f"}, 0, {"format=6\n"}, {}},
      {{"diff", "-graphical", "-tiny", "-hstack", "f"},
       0,
       {"graphical=1\nwindow=3\nformat=7\n"},
       {}},
      {{"diff", "-graphical", "-vstack", "f"}, 0, {"format=8\n"}, {}},
      {{"diff", "-graphical", "-columns", "80", "f"},
       2,
       {},
       {"Some options are not applicable to graphical mode.\n", kDiffUsage}},
      {{"diff", "-tiny", "f"}, 2, {}, {"Some options are not applicable to non-graphical mode.\n"}},
      {{"diff", "-vstack", "f"},
       2,
       {},
       {"Some options are not applicable to non-graphical mode.\n"}},
      {{"diff", "-columns", "80", "-serial_format", "f"}, 2, {}, {kDiffUsage}},
      {{"diff", "-columns", "x", "f"}, 2, {}, {"\"x\"", kDiffUsage}},
      {{"diff", "-columns", "99999999999", "f"}, 2, {}, {"\"99999999999\"", kDiffUsage}},
      {{"diff", "-columns"}, 2, {}, {"Integer missing.\n", kDiffUsage}},
      {{"diff", "-options"}, 2, {}, {"String required.\n", kDiffUsage}},
      {{"diff"}, 2, {}, {"Pathname required.\n", kDiffUsage}},
  });
}

TEST(CmdsynElemTool, AnnotateParser) {
  check({
      {{"annotate", "f"},
       0,
       {"command=annotate\nrevision=0\n",
        "line_fmt=(null)\nheader_fmt=(null)\nelide_fmt=(null)\nrm_fmt=(null)\ndump=0\n"},
       {}},
      {{"annotate", "-fmt", "a,b,c", "f"},
       0,
       {"format.form=4\n", "line_fmt=a\nheader_fmt=b\nelide_fmt=c\n"},
       {}},
      {{"annotate", "-fmt", "-,b", "f"},
       0,
       {"pnames=1:f\n", "line_fmt=(null)\nheader_fmt=b\nelide_fmt=(null)\n"},
       {}},
      {{"annotate", "-fmt", "a", "f"}, 0, {"line_fmt=a\nheader_fmt=(null)\n"}, {}},
      {{"annotate", "-rmfmt", "-", "f"}, 0, {"rm_fmt=(null)\n"}, {}},
      {{"annotate", "-rmfmt", "R", "-out", "o", "-nhe", "-nco", "-rm", "-ndata", "-dump", "f"},
       0,
       {"out=o\nrm=1\nall=0\nnco=1\nnheader=1\nndata=1\nforce=0\n", "rm_fmt=R\ndump=1\n"},
       {}},
      {{"annotate", "-ndata", "-force", "f"}, 2, {}, {kAnnotateUsage}},
      {{"annotate", "-all", "-rm", "f"}, 2, {}, {kAnnotateUsage}},
      {{"annotate", "-fmt"}, 2, {}, {"String required.\n", kAnnotateUsage}},
      {{"annotate", "-out"}, 2, {}, {"Pathname required.\n", kAnnotateUsage}},
      {{"annotate", "-long"}, 2, {}, {"Pathname required.\n", kAnnotateUsage}},
  });
  // 300 operands arrive in order.
  std::vector<std::string> args{"annotate", "-s"};
  std::string expect = "pnames=300:";
  for (int i = 0; i < 300; ++i) {
    args.push_back("p" + std::to_string(i));
    expect += (i ? "," : "") + args.back();
  }
  auto r = run_tool(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(expect + "\n"), std::string::npos);
}

}  // namespace

namespace {

const char kMergeUsage[] =
    "Usage: merge {-out output-pname | -to contrib-and-result-pname}\n"
    "             { -graphical [-tiny] | \n"
    "               [-serial_format | -diff_format | -columns n]}\n"
    "             [-base pname | -insert | -delete] [-ndata | -narrows] [-replace]\n"
    "             [-query | -abort | -qall | -qntrivial]\n"
    "             [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
    "             [-options pass-through-options]\n"
    "             {-version contrib-version-selector ... | contrib-pname ...}\n";
const char kRmmergeUsage[] =
    "Usage: rmmerge [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
    "               from-pname to-pname\n";

TEST(CmdsynElemTool, MergeUsageTexts) {
  check_usage({{"merge", kMergeUsage}, {"rmmerge", kRmmergeUsage}});
}

TEST(CmdsynElemTool, MergeParser) {
  check({
      {{"merge", "-out", "r", "a", "b"},
       0,
       {"command=merge\nrevision=5\n",
        "contributors=2:a,b\nversion=0\nto=(null)\nbase=(null)\nout=r\n", "manual_override=0\n",
        "query=0\nwindow=0\nformat=0\ncolumns=0\noptions=(null)\nrm_moved=0\n", "spare2=0\n"},
       {}},
      {{"merge", "-out", "r", "-graphical", "-columns", "80", "a", "b"},
       2,
       {},
       {"Some options are not applicable to graphical mode.\n", kMergeUsage}},
      {{"merge", "-out", "r", "-graphical", "-serial_format", "a", "b"},
       0,
       {"graphical=1\n", "format=5\n"},
       {}},
      {{"merge", "-out", "r", "-tiny", "a", "b"},
       2,
       {},
       {"Some options are not applicable to non-graphical mode.\n", kMergeUsage}},
      {{"merge", "-out", "r", "-graphical", "-tiny", "a", "b"}, 0, {"window=3\n"}, {}},
      {{"merge", "-out", "r", "-to", "a", "b"}, 2, {}, {kMergeUsage}},
      {{"merge", "-out", "r", "-insert", "-delete", "a"}, 2, {}, {kMergeUsage}},
      {{"merge", "-out", "r", "-version"}, 2, {}, {"Version selector required.\n", kMergeUsage}},
      {{"merge", "-out", "r"}, 2, {}, {"Pathname required.\n", kMergeUsage}},
      {{"merge", "-to", "a", "-base", "b", "-ndata", "-replace", "-qall", "-options", "copy", "-c",
        "m", "-version", "/main/3", "/main/b/1"},
       0,
       {"contributors=2:/main/3,/main/b/1\nversion=1\nto=a\nbase=b\nout=(null)\n", "ndata=1\n",
        "replace=1\n", "query=11\n", "options=copy\n", "comment.text=m\n"},
       {}},
      {{"merge", "-to", "a", "-abort", "-narrows", "-ins", "b"},
       0,
       {"narrows=1\n", "insert=1\n", "query=12\n"},
       {}},
      {{"merge", "-to", "a", "-query", "b"}, 0, {"query=9\n"}, {}},
      {{"merge", "-to", "a", "-qntrivial", "-del", "b"}, 0, {"delete=1\n", "query=13\n"}, {}},
      {{"merge", "-to", "a", "-columns", "x", "b"}, 2, {}, {"\"x\"", kMergeUsage}},
      {{"merge", "-to", "a", "-columns"}, 2, {}, {"Integer missing.\n", kMergeUsage}},
      {{"merge", "-to"}, 2, {}, {"Pathname required.\n", kMergeUsage}},
  });
}

TEST(CmdsynElemTool, RmmergeParser) {
  check({
      {{"rmmerge", "a", "b"},
       0,
       {"command=rmmerge\nrevision=0\n", "from=a\nto=b\n", "spare=0\n"},
       {}},
      {{"rmmerge", "-nc", "a", "b", "c"}, 0, {"from=a\nto=b\n", "comment.mode=2\n"}, {}},
      {{"rmmerge", "a"}, 2, {}, {"Pathname required.\n", kRmmergeUsage}},
      {{"rmmerge"}, 2, {}, {"Pathname required.\n", kRmmergeUsage}},
      {{"rmmerge", "-c"}, 2, {}, {kRmmergeUsage}},
  });
}

}  // namespace

namespace {

TEST(CmdsynElemTool, TypeCreationUsageTexts) {
  check_usage({
      {"mkeltype",
       "Usage: mkeltype [-replace] [-global [-acquire] | -ordinary]\n"
       "                -supertype elem-type-selector [-manager mgr-name]\n"
       "                [-ptime] [-mergetype {auto | user | never | copy}]\n"
       "                [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                element-type-selector ...\n"},
      {"mkbrtype",
       "Usage: mkbrtype [-replace] [-global [-acquire] | -ordinary] [-pbranch]\n"
       "                [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                branch-type-selector ...\n"},
      {"mklbtype",
       "Usage: mklbtype [-replace] [-global [-acquire] | -ordinary] [-pbranch] [-shared]\n"
       "                [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                label-type-selector ...\n"},
      {"mkattype",
       "Usage: mkattype [-replace] [-global [-acquire] | -ordinary]\n"
       "                [-vpelement | -vpbranch | -vpversion] [-shared]\n"
       "                [-vtype {integer | real | time | string | opaque}]\n"
       "                [[-gt low-value | -ge low-value]\n"
       "                 [-lt high-value | -le high-value] |\n"
       "                 -enum value[,...]]\n"
       "                [-default default-value]\n"
       "                [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                attribute-type-selector ...\n"},
      {"mkhltype",
       "Usage: mkhltype [-replace] [-global [-acquire] | -ordinary]\n"
       "                [-shared] [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                hlink-type-selector ...\n"},
  });
}

TEST(CmdsynElemTool, TypeCreationParsers) {
  check({
      {{"mkbrtype", "bt"},
       0,
       {"command=mkbrtype\nrevision=2\n", "names=1:bt\nconstraint=0\n",
        "replace=0\nscope=0\nacquire=0\n", "spare=0\n"},
       {}},
      {{"mkbrtype", "-replace", "bt"}, 0, {"replace=1\nscope=3\n"}, {}},
      {{"mkbrtype", "-global", "bt"}, 0, {"scope=1\n"}, {}},
      {{"mkbrtype", "-global", "-acquire", "bt"}, 0, {"scope=1\nacquire=1\n"}, {}},
      {{"mkbrtype", "-acquire", "bt"},
       2,
       {},
       {"The -acquire option may not be specified without -global.\n"}},
      {{"mkbrtype", "-replace", "-acquire", "bt"},
       2,
       {},
       {"The -acquire option may not be specified without -global.\n"}},
      {{"mkbrtype", "-global", "-ordinary", "bt"}, 2, {}, {"Usage: mkbrtype"}},
      {{"mkbrtype", "-pbranch", "bt"}, 0, {"constraint=2\n"}, {}},
      {{"mkbrtype"}, 2, {}, {"Type name required.\n", "Usage: mkbrtype"}},
      {{"mklbtype", "-pbr", "-shared", "-ord", "-nc", "L1", "L2"},
       0,
       {"command=mklbtype\nrevision=3\n", "names=2:L1,L2\nconstraint=2\nshared=1\n", "scope=0\n",
        "comment.mode=2\n"},
       {}},
      {{"mkeltype", "-supertype", "text_file", "-mergetype", "never", "et"},
       0,
       {"command=mkeltype\nrevision=3\n", "names=1:et\nsupertype=text_file\n", "mergetype=2\n"},
       {}},
      {{"mkeltype", "-supertype", "text_file", "-mergetype", "Never", "et"},
       2,
       {},
       {"Invalid argument to -mergetype.\n", "Usage: mkeltype"}},
      {{"mkeltype", "-mergetype"},
       2,
       {},
       {"Type name required.\n", "-mergetype requires argument.\n", "Usage: mkeltype"}},
      {{"mkeltype", "-sup", "t", "-man", "z_whole", "-ptime", "-attype", "a1,a2", "-mer", "copy",
        "et"},
       0,
       {"manager=z_whole\nattypes=2:a1,a2\nptime=1\nmergetype=3\n"},
       {}},
      {{"mkeltype", "-attype"}, 2, {}, {"Type name required.\n", "Usage: mkeltype"}},
      {{"mkattype", "-enum", "a,b,c", "at"},
       0,
       {"command=mkattype\nrevision=3\n", "enums=3:a,b,c\n"},
       {}},
      {{"mkattype", "-gt", "1", "-le", "9", "at"},
       0,
       {"low=1\nlow_exclusive=1\nhigh=9\nhigh_exclusive=0\n"},
       {}},
      {{"mkattype", "-ge", "1", "-lt", "9", "-vtype", "integer", "-default", "5", "-vpb", "at"},
       0,
       {"value_scope=2\nvtype=integer\ndefault=5\nlow=1\nlow_exclusive=0\nhigh=9\nhigh_exclusive="
        "1\n"},
       {}},
      {{"mkattype", "-gt", "1", "-ge", "2", "at"}, 2, {}, {"Usage: mkattype"}},
      {{"mkattype", "-enum"}, 2, {}, {"Value required.\n", "Usage: mkattype"}},
      {{"mkattype", "-vtype"}, 2, {}, {"Value type required.\n", "Usage: mkattype"}},
      {{"mkattype", "-version", "at"}, 2, {}, {"Usage: mkattype"}},
      {{"mkhltype", "-fpbranch", "-tpversion", "-attype", "x", "ht"},
       0,
       {"command=mkhltype\nrevision=5\n", "names=1:ht\nattypes=1:x\nfrom_scope=2\nto_scope=3\n"},
       {}},
      {{"mkhltype", "-fpe", "-fpv", "ht"}, 2, {}, {"Usage: mkhltype"}},
      {{"mkhltype"}, 2, {}, {"Type name required.\n", "Usage: mkhltype"}},
  });
}

}  // namespace
