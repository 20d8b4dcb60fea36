// Black-box tests of the change-method parsers (folders, projects,
// streams, baselines, the object listings, deliver and rebase) through
// tolvtool_record, whose entry points print the record they receive.  Every
// table runs in both editions: the parsers are the same in each.
#include "tool_cases.h"

#include <map>

namespace {

using namespace tool_cases;

void both(const std::vector<Case>& cases) {
  check(cases, "full");
  check(cases, "eltv");
}

// A failure that prints the usage text and nothing else.
void usage_alone(const std::vector<std::string>& args, const std::string& command) {
  static std::map<std::string, std::string> usage;  // edition and command
  for (const char* edition : {"full", "eltv"}) {
    std::string& text = usage[std::string(edition) + " " + command];
    if (text.empty()) text = run_tool({command, "-help"}, edition).out;
    auto r = run_tool(args, edition);
    EXPECT_NE(r.status, 0) << joined(args);
    EXPECT_EQ(r.out, "") << joined(args);
    EXPECT_EQ(r.err, text) << joined(args);
  }
}

TEST(CmdsynMethodParsers, UsageTexts) {
  const std::vector<Usage> usages = {
      {"mkfolder",
       "Usage: mkfolder [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                -in folder-selector [folder-selector ...]\n"},
      {"rmfolder",
       "Usage: rmfolder [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                [-force] folder-selector ... \n"},
      {"chfolder",
       "Usage: chfolder [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                -to folder-selector\n"
       "                folder-selector ... \n"},
      {"mkproject",
       "Usage: mkproject [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                 [-modcomp component-selector[,...]]\n"
       "                 [-policy policy-keyword[,...]]\n"
       "                 [-npolicy policy-keyword[,...]]\n"
       "                 [-spolicy policy-keyword[,...]]\n"
       "                 [-model {SIMPLE | DEFAULT}]\n"
       "                 [-pxmenable user-database-name [-connection pxm-connection] ]\n"
       "                 [-blname_template baseline-naming-template]\n"
       "                 -in folder-selector [project-selector ...]\n"
       "       mkproject -template [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                 [-modcomp component-selector[,...]]\n"
       "                 [-policy policy-keyword[,...]]\n"
       "                 [-npolicy policy-keyword[,...]]\n"
       "                 [-spolicy policy-keyword[,...]]\n"
       "                 [-blname_template baseline-naming-template]\n"
       "                 [-custom pname]\n"},
      {"rmproject",
       "Usage: rmproject [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                 [-force] project-selector ... \n"
       "       rmproject -template [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                 [-force]\n"},
      {"chproject",
       "Usage: chproject [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                 {[-amodcomp component-selector[,...]]\n"
       "                  [-dmodcomp component-selector[,...]] [-to folder-selector]]\n"
       "                  [-rebase_level promotion-level]\n"
       "                  [-policy policy-keyword[,...]]\n"
       "                  [-npolicy policy-keyword[,...]]\n"
       "                  [-spolicy policy-keyword[,...]]\n"
       "                  [-pxmenable user-database-name [-connection pxm-connection] | "
       "-npxmenable]\n"
       "                  [-blname_template baseline-naming-template]}\n"
       "                  {project-selector ... | -cview}\n"
       "       chproject -template [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                  {[-amodcomp component-selector[,...]]\n"
       "                  [-dmodcomp component-selector[,...]]\n"
       "                  [-policy policy-keyword[,...]]\n"
       "                  [-npolicy policy-keyword[,...]]\n"
       "                  [-spolicy policy-keyword[,...]]\n"
       "                  [-blname_template baseline-naming-template]\n"
       "                  [-custom pname]}\n"},
      {"mkstream",
       "Usage: mkstream -integration -in project-selector [-target stream-selector]\n"
       "                [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                [-baseline baseline-selector[,...]]\n"
       "                [-policy policy-keyword[,...]] [-npolicy policy-keyword[,...]]\n"
       "                [stream-selector ...]\n"
       "       mkstream -in {project-selector | stream-selector}\n"
       "                [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                [-baseline baseline-selector[,...]]\n"
       "                [-amodcomp component-selector[,...]]\n"
       "                [-policy policy-keyword[,...]] [-npolicy policy-keyword[,...]]\n"
       "                [-readonly] [stream-selector ...]\n"
       "       mkstream -template [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                [-policy policy-keyword[,...]]\n"
       "                [-npolicy policy-keyword[,...]]\n"},
      {"rmstream",
       "Usage: rmstream [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                [-force] stream-selector ... \n"
       "       rmstream -template [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                 [-force]\n"},
      {"chstream",
       "Usage: chstream [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                [-target stream-selector | -ntarget] [-generate]\n"
       "                [-amodcomp component-selector[,...]] [-dmodcomp component-selector[,...]]\n"
       "                [-policy policy-keyword[,...]]\n"
       "                [-npolicy policy-keyword[,...]]\n"
       "                [-recommended {baseline-selector[,...] | -default} | -nrecommended]\n"
       "                {stream-selector ... | -cview}\n"
       "       chstream -template [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "                 [-policy policy-keyword[,...] [-npolicy policy-keyword[,...]]\n"},
      {"mkbl",
       "Usage: mkbl [-c comment | -cfile pname | -cq | -nc]\n"
       "            [-component component-selector[,...] [-identical] |\n"
       "             -all [-identical] | -activities activity_selector[,...]]\n"
       "            [-nlabel | -incremental | -full] [-view view-tag]\n"
       "            basename\n"
       "       mkbl [-c comment | -cfile pname | -cq | -nc]\n"
       "            -component component-selector [-view view-tag]\n"
       "            {[-adepends_on depend-component-selector[,...]]\n"
       "            [-ddepends_on depend-component-selector[,...]]}\n"
       "            [-nlabel | -incremental | -full] [-nact]\n"
       "            basename\n"
       "       mkbl [-c comment | -cfile pname | -cq | -nc]\n"
       "            -import [-component component-selector[,...]]\n"
       "            label-type-selector ...\n"
       "       mkbl [-c comment | -cfile pname | -cq | -nc]\n"
       "            -clone baseline-selector [-view view-tag] basename\n"},
      {"rmbl",
       "Usage: rmbl [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "            [-force] [-ignore] baseline-selector ...\n"},
      {"chbl",
       "Usage: chbl [-c comment | -cfile pname | -cq | -cqe | -nc]\n"
       "            { [[-incremental | -full] [-nrecurse]] [-level promotion-level] }\n"
       "            baseline-selector ...\n"},
      {"lsbl",
       "Usage: lsbl [-short | -long | -fmt format | -tree |-member_of [-recurse]]\n"
       "            [-level promotion-level | [-ltlevel promotion-level]\n"
       "            [-gtlevel promotion-level] ] [-component component-selector]\n"
       "            [-obsolete] [-stream stream-selector | -cview]\n"
       "       lsbl [-short | -long | -fmt format | -tree |-member_of [-recurse]]\n"
       "            [-obsolete] baseline-selector ...\n"},
      {"diffbl",
       "Usage: diffbl [-activities] [-versions | -elements] [-baselines]\n"
       "              [-first_only] [-nrecurse] [-nmerge]\n"
       "              {baseline-selector1 | stream-selector1}\n"
       "              {baseline-selector2 | stream-selector2}\n"
       "       diffbl -predecessor [-activities] [-versions | -elements]\n"
       "              [-nrecurse] [-nmerge] baseline-selector\n"
       "       diffbl -graphical baseline-selector1 baseline-selector2\n"
       "       diffbl -graphical -predecessor baseline-selector\n"},
      {"lsactivity",
       "Usage: lsactivity [-short | -long | -fmt format |\n"
       "                   -ancestor [-fmt format] [-depth depth] ] [-obsolete]\n"
       "                  [-invob vob-selector | -in stream-selector [-recurse] |\n"
       "                   activity-selector ... |\n"
       "                  [[-cact | -me | -user username] [-view view-tag | -cview]] ]\n"
       "       lsactivity -contrib activity-selector ...\n"
       "       lsactivity -find [-provider provider_name] \n"
       "                  [-in stream-selector | -view view-tag | -cview | \n"
       "                   activity-selector] \n"},
      {"lsfolder",
       "Usage: lsfolder [-short | -long | -fmt format |\n"
       "                  -tree [-fmt format] [-depth depth] |\n"
       "                  -ancestor [-fmt format] [-depth depth] ] [-obsolete]\n"
       "                 [-invob vob-selector | -in folder-selector [-recurse] |\n"
       "                  -view view-tag | -cview | folder-selector ...]\n"},
      {"lsproject",
       "Usage: lsproject [-short | -long | -fmt format |\n"
       "                   -tree [-fmt format] [-depth depth] |\n"
       "                   -ancestor [-fmt format] [-depth depth] ] [-obsolete]\n"
       "                  [-invob vob-selector | -in folder-selector [-recurse] |\n"
       "                   -view view-tag | -cview | project-selector ...]\n"
       "       lsproject -template [-long | -custom] [-invob vob-selector]\n"},
      {"lsstream",
       "Usage: lsstream [-short | -long | -fmt format |\n"
       "                  -tree [-fmt format] [-depth depth] |\n"
       "                  -ancestor [-fmt format] [-depth depth] ] [-obsolete]\n"
       "                 [-invob vob-selector |\n"
       "                  -in {project-selector | stream-selector [-recurse]} |\n"
       "                  -view view-tag | -cview | stream-selector ...]\n"
       "       lsstream -template [-long] [-invob vob-selector]\n"},
      {"deliver",
       "Usage: deliver -graphical [-stream stream-selector] [-to integration-view-tag]\n"
       "               [-target stream-selector]\n"
       "               [-query | -qall]\n"
       "       deliver -status [ -long ] [-stream stream-selector]\n"
       "       deliver -cancel [-stream stream-selector]\n"
       "               [-reset -to new-integration-view-tag [-rmviewref] ]\n"
       "       deliver -preview [ -short | -long ]\n"
       "               [-stream stream-selector] [-to integration-view-tag]\n"
       "               [-target stream-selector]\n"
       "               [-cact | -activities activity-selector,... |\n"
       "                -baseline baseline-selector,...]\n"
       "       deliver [-stream stream-selector] [-to integration-view-tag]\n"
       "               [-target stream-selector]\n"
       "               [-activities activity-selector,... |\n"
       "                -baseline baseline-selector,...] [-complete]\n"
       "               [-gmerge | -ok] [-query | -abort | -qall | -qntrivial]\n"
       "               [-serial] [-force]\n"
       "       deliver { -resume | -complete } [-stream stream-selector]\n"
       "               [-reset -to new-integration-view-tag [-rmviewref] ]\n"
       "               [-gmerge | -ok] [-query | -abort | -qall | -qntrivial]\n"
       "               [-serial] [-force]\n"},
      {"rebase",
       "Usage: rebase -graphical [-view development-view-tag] [-stream stream-selector]\n"
       "              [-query | -qall]\n"
       "       rebase -status [ -long ]\n"
       "              [-view development-view-tag] [-stream stream-selector]\n"
       "              [-force]\n"
       "       rebase -cancel [-stream stream-selector]\n"
       "              [-reset -view new-development-view-tag [-rmviewref] ]\n"
       "              [-force]\n"
       "       rebase -preview [ -short | -long ]\n"
       "              [-view development-view-tag] [-stream stream-selector]\n"
       "              { -recommended |\n"
       "                {-baseline baseline-selector[,...] -dbaseline baseline-selector[,...] }}\n"
       "       rebase { -recommended |\n"
       "                {-baseline baseline-selector[,...] -dbaseline baseline-selector[,...] }}\n"
       "              [-view development-view-tag] [-stream stream-selector] [-complete]\n"
       "              [-gmerge | -ok] [-query | -abort | -qall | -qntrivial] [-serial]\n"
       "       rebase { -resume | -complete } [-stream stream-selector]\n"
       "              [-reset -view new-development-view-tag [-rmviewref] ]\n"
       "              [-gmerge | -ok] [-query | -abort | -qall | -qntrivial] [-serial]\n"},
  };
  check_usage(usages, "full");
  check_usage(usages, "eltv");
  // The minimal-prefix names print the same text.
  for (auto [alias, full] : {std::pair{"mkproj", "mkproject"},
                             {"rmproj", "rmproject"},
                             {"chproj", "chproject"},
                             {"lsact", "lsactivity"},
                             {"lsproj", "lsproject"}}) {
    EXPECT_EQ(run_tool({alias, "-help"}).out, run_tool({full, "-help"}).out) << alias;
  }
}

TEST(CmdsynMethodParsers, FolderParsers) {
  both({
      // No operand: one subfolder with a generated name.
      {{"mkfolder", "-in", "f"},
       0,
       {"command=mkfolder\nrevision=1\n", "folders=0:\nparent=f\n"},
       {}},
      {{"mkfolder", "-c", "why", "-in", "f", "a", "b"},
       0,
       {"folders=2:a,b\nparent=f\n", "comment.text=why\n"},
       {}},
      {{"mkfolder", "a"}, 2, {}, {"Folder selector required.\nUsage: mkfolder"}},
      {{"mkfolder", "-in"}, 2, {}, {"Folder selector required.\nUsage: mkfolder"}},
      {{"rmfolder", "-f", "-nc", "a", "b"},
       0,
       {"command=rmfolder\nrevision=1\n", "folders=2:a,b\nforce=1\n", "comment.mode=2\n"},
       {}},
      {{"rmfolder", "-force"}, 2, {}, {"Folder selector required.\nUsage: rmfolder"}},
      {{"chfolder", "-to", "p", "a"},
       0,
       {"command=chfolder\nrevision=1\n", "folders=1:a\nto=p\n"},
       {}},
      // Without -to the change is missing before any operand is looked at.
      {{"chfolder"}, 2, {}, {"Missing change options.\nUsage: chfolder"}},
      {{"chfolder", "-to", "p"}, 2, {}, {"Folder selector required.\nUsage: chfolder"}},
  });
}

TEST(CmdsynMethodParsers, ProjectParsers) {
  both({
      {{"mkproject", "-in",   "f",  "-mod",   "c1,c2",  "-pol", "a",   "-npol",
        "b",         "-spol", "c",  "-model", "SIMPLE", "-bln", "x,y", "-pxm",
        "db",        "-con",  "cn", "-nc",    "p1",     "p2"},
       0,
       {"command=mkproject\nrevision=5\n",
        "projects=2:p1,p2\nfolder=f\nspare=0\nmodcomps=2:c1,c2\npolicies=1:a\nnpolicies=1:"
        "b\nspolicies=1:c\n"
        "model=SIMPLE\nblname=2:x,y\nconnection=cn\npxm_database=db\n",
        "comment.mode=2\ntemplate=0\ncustom=(null)\n"},
       {}},
      // Empty elements name nothing; the others stay in order.
      {{"mkproject", "-in", "f", "-pol", "a,,b,"}, 0, {"policies=2:a,b\n"}, {}},
      {{"mkproject", "-in", "f", "-pol", ","},
       2,
       {},
       {"Policy name(s) must be specified.\nUsage: mkproject"}},
      // A list without a value stops the parse before the next option.
      {{"mkproject", "-in", "f", "-mod", "", "-bogus"},
       2,
       {},
       {"Component name must be specified.\nUsage: mkproject"}},
      {{"mkproject", "-bln"}, 2, {}, {"Baseline naming template must be specified.\n"}},
      {{"mkproject", "-model"}, 2, {}, {"String required.\nUsage: mkproject"}},
      {{"mkproject", "p"}, 2, {}, {"Folder selector required.\nUsage: mkproject"}},
      {{"mkproject", "-template", "-pol", "a", "-cus", "cf"},
       0,
       {"projects=0:\nfolder=(null)\n", "template=1\ncustom=cf\n"},
       {}},
      {{"mkproject", "-template", "-in", "f", "p"},
       2,
       {},
       {"Folder selector cannot be specified with \"-template\" flag.\nUsage: mkproject"}},
      {{"mkproject", "-template", "-model", "SIMPLE"},
       2,
       {},
       {"At least one of policy settings, mod-comp list, or blname-template needs to be "
        "specified.\nUsage: mkproject"}},
      {{"mkproject", "-template", "-bln", "t", "p"},
       2,
       {},
       {"Unexpected argument: \"p\"\nUsage: mkproject"}},
      {{"rmproject", "-f", "p1", "p2"},
       0,
       {"command=rmproject\nrevision=1\n", "selectors=2:p1,p2\nforce=1\n", "template=0\n"},
       {}},
      {{"rmproject", "-tem"}, 0, {"selectors=0:\n", "template=1\n"}, {}},
      {{"rmproject", "-tem", "p"}, 2, {}, {"Unexpected argument: \"p\"\nUsage: rmproject"}},
      {{"rmproject"}, 2, {}, {"Project selector required.\nUsage: rmproject"}},
      {{"chproject", "-to",   "f",    "-amo",  "a", "-dmo", "d",  "-reb", "L",  "-pol",
        "p",         "-npol", "n",    "-spol", "s", "-pxm", "db", "-con", "cn", "-bln",
        "b",         "-f",    "-sus", "-vie",  "v", "-log", "lf", "-cq",  "p1"},
       0,
       {"command=chproject\nrevision=5\n",
        "projects=1:p1\nto=f\nspare=0\namodcomps=1:a\ndmodcomps=1:d\nrebase_level=L\npolicies=1:p\n"
        "npolicies=1:n\nspolicies=1:s\npxm_enable=1\npxm_database=db\nconnection=cn\npxm_disable="
        "0\n"
        "blname=1:b\nforce=1\nsuspend=1\nresume=0\nview=v\nlog=lf\ncview=0\n",
        "comment.mode=3\n"},
       {}},
      // The connection alone enables the tracker, so resuming passes.
      {{"chproject", "-con", "c", "-res", "p"},
       0,
       {"pxm_enable=1\npxm_database=(null)\nconnection=c\n", "resume=1\n"},
       {}},
      {{"chproject", "-npx", "-cview"}, 0, {"projects=0:\n", "pxm_disable=1\n", "cview=1\n"}, {}},
      {{"chproject", "-pxm", "db", "-npx", "p"}, 2, {}, {"Usage: chproject"}},
      {{"chproject", "-f", "p"}, 2, {}, {"Missing change options.\nUsage: chproject"}},
      {{"chproject", "-sus", "-reb", "L", "p"},
       2,
       {},
       {"Missing change options.\nUsage: chproject"}},
      {{"chproject", "-cvi", "-amo", "c", "p"},
       2,
       {},
       {"Unexpected argument: \"p\"\nUsage: chproject"}},
      {{"chproject", "-amo", "c"}, 2, {}, {"Project selector required.\nUsage: chproject"}},
      {{"chproject", "-vie"}, 2, {}, {"View tag must be specified.\n"}},
      {{"chproject", "-log"}, 2, {}, {"Pathname required.\n"}},
      {{"chproject", "-reb"}, 2, {}, {"Promotion level must be specified.\n"}},
      // Template form: policies and the custom file only.
      {{"chproject", "-tem", "-cus", "cf"}, 0, {"projects=0:\n", "template=1\ncustom=cf\n"}, {}},
      {{"chproject", "-tem", "-f"}, 2, {}, {"Missing change options.\nUsage: chproject"}},
      {{"chproject", "-tem", "-cvi", "-pol", "p"}, 2, {}, {"Incorrect usage.\nUsage: chproject"}},
      {{"chproject", "-tem", "-pol", "p", "-to", "f"},
       2,
       {},
       {"Incorrect usage.\nUsage: chproject"}},
      {{"chproject", "-tem", "-pol", "p", "x"}, 2, {}, {"Unexpected argument: \"x\"\n"}},
      // -custom without -template goes to the command unchanged.
      {{"chproject", "-cus", "cf", "-pol", "p", "x"}, 0, {"template=0\ncustom=cf\n"}, {}},
  });
  // -custom outside the template form: the message without the usage.
  for (const char* edition : {"full", "eltv"}) {
    auto r = run_tool({"mkproject", "-in", "f", "-cus", "cf"}, edition);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Unexpected argument: \"-custom\"\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

TEST(CmdsynMethodParsers, StreamParsers) {
  both({
      {{"mkstream", "-int", "-in", "p", "-tar", "t", "-bas", "b1,b2", "-pol", "a", "-npol", "b",
        "-nc", "s1"},
       0,
       {"command=mkstream\nrevision=3\n",
        "streams=1:s1\nparent=p\nspare=0\nintegration=1\nreadonly=0\ntarget=t\nbaselines=2:b1,b2\n"
        "amodcomps=0:\npolicies=1:a\nnpolicies=1:b\n",
        "comment.mode=2\ntemplate=0\n"},
       {}},
      {{"mkstream", "-in", "p", "-reado", "-amo", "c"},
       0,
       {"streams=0:\nparent=p\n", "readonly=1\n", "amodcomps=1:c\n"},
       {}},
      {{"mkstream", "-template", "-npol", "x"},
       0,
       {"streams=0:\nparent=(null)\nspare=0\nintegration=1\n", "template=1\n"},
       {}},
      // The target is refused before any operand is read.
      {{"mkstream", "-tar", "t", "-in", "p", "s"},
       2,
       {},
       {"Setting the default deliver target option is only valid when creating an integration "
        "stream.\nUsage: mkstream"}},
      {{"mkstream", "-tem", "-pol", "x", "-in", "p"},
       2,
       {},
       {"Project or stream selector cannot be specified with \"-template\" flag.\nUsage: "
        "mkstream"}},
      {{"mkstream", "-tem", "-pol", "x", "-amo", "c"},
       2,
       {},
       {"Incorrect usage.\nUsage: mkstream"}},
      {{"mkstream", "-tem", "-pol", "x", "s"},
       2,
       {},
       {"Unexpected argument: \"s\"\nUsage: mkstream"}},
      {{"mkstream", "-tem", "-int"}, 2, {}, {"Usage: mkstream"}},
      {{"mkstream", "s"}, 2, {}, {"Project selector required.\nUsage: mkstream"}},
      {{"mkstream", "-in"}, 2, {}, {"Project selector required.\n"}},
      {{"mkstream", "-bas"}, 2, {}, {"Baseline name must be specified.\nUsage: mkstream"}},
      {{"rmstream", "-f", "s1", "s2"},
       0,
       {"command=rmstream\nrevision=1\n", "selectors=2:s1,s2\nforce=1\n", "template=0\n"},
       {}},
      {{"rmstream", "-tem"}, 0, {"selectors=0:\n", "template=1\n"}, {}},
      {{"rmstream", "-tem", "s"}, 2, {}, {"Unexpected argument: \"s\"\nUsage: rmstream"}},
      {{"rmstream"}, 2, {}, {"Stream selector required.\nUsage: rmstream"}},
      {{"chstream", "-tar", "t", "-gen", "-amo", "a", "-dmo", "d", "-pol", "p", "-npol", "n",
        "-rec", "b1,b2", "-cqe", "s"},
       0,
       {"command=chstream\nrevision=4\n",
        "streams=1:s\nspare=0\ntarget=t\nntarget=0\npolicies=1:p\nnpolicies=1:n\ngenerate="
        "1\nrecommended=2:b1,b2\n"
        "amodcomps=1:a\ndmodcomps=1:d\nrec_default=0\nnrecommended=0\ncview=0\n",
        "comment.mode=4\ntemplate=0\n"},
       {}},
      // "-def[ault]" as the only value: the default baselines, no list.
      {{"chstream", "-rec", "-def", "s"}, 0, {"recommended=0:\n", "rec_default=1\n"}, {}},
      {{"chstream", "-rec", "-default", "s"}, 0, {"recommended=0:\n", "rec_default=1\n"}, {}},
      {{"chstream", "-rec", "-de", "s"}, 0, {"recommended=1:-de\n", "rec_default=0\n"}, {}},
      {{"chstream", "-ntar", "-nrec", "-cvi"},
       0,
       {"streams=0:\n", "ntarget=1\n", "nrecommended=1\ncview=1\n"},
       {}},
      {{"chstream", "-rec", "b", "-nrec", "s"}, 2, {}, {"Usage: chstream"}},
      {{"chstream", "-tem"}, 0, {"streams=0:\n", "template=1\n"}, {}},
      {{"chstream", "-tem", "-pol", "p"}, 0, {"policies=1:p\n", "template=1\n"}, {}},
      {{"chstream", "-tem", "-gen"}, 2, {}, {"Incorrect usage.\nUsage: chstream"}},
      {{"chstream", "-tem", "-rec", "-def"}, 2, {}, {"Incorrect usage.\n"}},
      {{"chstream", "-tem", "s"}, 2, {}, {"Unexpected argument: \"s\"\n"}},
      {{"chstream", "s"}, 2, {}, {"Missing change options.\nUsage: chstream"}},
      {{"chstream", "-cvi", "-gen", "s"}, 2, {}, {"Unexpected argument: \"s\"\nUsage: chstream"}},
      {{"chstream", "-gen"}, 2, {}, {"Stream selector required.\nUsage: chstream"}},
      {{"chstream", "-rec"}, 2, {}, {"Baseline name must be specified.\nUsage: chstream"}},
  });
  // "-def[ault]" followed by a baseline, and no policy for a template:
  // each refusal has one part alone.
  usage_alone({"chstream", "-rec", "-def,b1", "s"}, "chstream");
  for (const char* edition : {"full", "eltv"}) {
    auto r = run_tool({"mkstream", "-template"}, edition);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tolvtool: Error: No policy setting specified.Unable to create stream template.\n");
  }
}

}  // namespace

namespace {

TEST(CmdsynMethodParsers, MkblParser) {
  const std::string combo = "The options given cannot be used in this combination.\nUsage: mkbl";
  both({
      // A basename alone: incremental labelling, nothing else.
      {{"mkbl", "b"},
       0,
       {"command=mkbl\nrevision=3\n",
        "view=(null)\ncomponents=0:\nactivities=0:\nadepends=0:\nddepends=0:\nlabel_mode=1\nclone_"
        "source=(null)\n"
        "label_types=0:\nbasename=b\nclone=0\nidentical=0\nnact=0\n"},
       {}},
      {{"mkbl"}, 0, {"basename=(null)\n"}, {}},
      {{"mkbl", "-com", "c1,c2", "-ide", "-fu", "-vie", "v", "-nc", "b"},
       0,
       {"view=v\ncomponents=2:c1,c2\n", "label_mode=2\n", "basename=b\nclone=0\nidentical=1\n",
        "comment.mode=2\n"},
       {}},
      {{"mkbl", "-a", "-nl", "b"}, 0, {"label_mode=0\n"}, {}},
      {{"mkbl", "-act", "a1,a2", "b"}, 0, {"activities=2:a1,a2\n"}, {}},
      {{"mkbl", "-com", "c", "-adep", "d1,d2", "-ddep", "d3", "-nact", "-vie", "v", "b"},
       0,
       {"adepends=2:d1,d2\nddepends=1:d3\n", "nact=1\n"},
       {}},
      {{"mkbl", "-imp", "-com", "c", "L1", "L2"},
       0,
       {"label_mode=3\n", "label_types=2:L1,L2\nbasename=(null)\n"},
       {}},
      {{"mkbl", "-clone", "bl", "-vie", "v", "b"},
       0,
       {"label_mode=0\nclone_source=bl\n", "basename=b\nclone=1\n"},
       {}},
      // The four forms stay apart.
      {{"mkbl", "-imp", "-fu", "L"}, 2, {}, {combo}},
      {{"mkbl", "-clone", "bl", "-com", "c", "b"}, 2, {}, {combo}},
      {{"mkbl", "-a", "-nact", "b"}, 2, {}, {combo}},
      {{"mkbl", "-com", "c", "-ide", "-adep", "d", "b"}, 2, {}, {combo}},
      {{"mkbl", "-ide", "-act", "a", "b"}, 2, {}, {combo}},
      // -view between them hides neither from the other.
      {{"mkbl", "-component", "c", "-identical", "-view", "v", "-nact", "b"}, 2, {}, {combo}},
      {{"mkbl", "-view", "v", "-component", "c", "-identical", "-nact", "b"}, 2, {}, {combo}},
      {{"mkbl", "-com", "c", "-a", "b"}, 2, {}, {"Usage: mkbl"}},
      {{"mkbl", "-imp"}, 2, {}, {"Label type selector must be specified.\nUsage: mkbl"}},
      {{"mkbl", "-adep", "d", "b"}, 2, {}, {"Component name must be specified.\nUsage: mkbl"}},
      {{"mkbl", "-com"}, 2, {}, {"Component name must be specified.\nUsage: mkbl"}},
      {{"mkbl", "-act", ","}, 2, {}, {"Activity selector required.\nUsage: mkbl"}},
      {{"mkbl", "-clone"}, 2, {}, {"Baseline selector must be specified.\nUsage: mkbl"}},
      {{"mkbl", "-vie"}, 2, {}, {"View tag must be specified.\nUsage: mkbl"}},
      {{"mkbl", "b", "c"}, 2, {}, {"Unexpected argument: \"c\"\nUsage: mkbl"}},
      // -baseline has a row but no case: the internal-error exit.
      {{"mkbl", "-bas", "x", "b"}, 2, {}, {"internal error: Unrecognized option \"-baseline\"\n"}},
  });
}

TEST(CmdsynMethodParsers, BaselineParsers) {
  both({
      {{"rmbl", "-f", "-ign", "-cq", "b1", "b2"},
       0,
       {"command=rmbl\nrevision=1\n", "baselines=2:b1,b2\nforce=1\nignore=1\n", "comment.mode=3\n"},
       {}},
      {{"rmbl", "-f"}, 2, {}, {"Baseline name must be specified.\nUsage: rmbl"}},
      {{"chbl", "-lev", "L", "-inc", "-nr", "b"},
       0,
       {"command=chbl\nrevision=1\n", "level=L\nbaselines=1:b\nlabel_mode=1\nnrecurse=1\n"},
       {}},
      {{"chbl", "-fu", "b"}, 0, {"level=(null)\n", "label_mode=2\n"}, {}},
      {{"chbl", "-nr", "b"}, 2, {}, {"Missing change options.\nUsage: chbl"}},
      {{"chbl", "-lev", "L"}, 2, {}, {"Baseline name must be specified.\nUsage: chbl"}},
      {{"chbl", "-lev"}, 2, {}, {"Promotion level must be specified.\nUsage: chbl"}},
      // Nothing names the baselines: the current view's.
      {{"lsbl"},
       0,
       {"command=lsbl\nrevision=2\n",
        "baselines=0:\nform=0\nfmt=(null)\nstream=(null)\ncomponent=(null)\nobsolete=0\ntree="
        "0\nlevel=(null)\n"
        "gtlevel=(null)\nltlevel=(null)\ncview=1\nmember_of=0\nrecurse=0\n"},
       {}},
      {{"lsbl", "-str", "s", "-gtl", "A", "-ltl", "B", "-obs", "-l"},
       0,
       {"form=2\n", "stream=s\n", "obsolete=1\n", "gtlevel=A\nltlevel=B\ncview=0\n"},
       {}},
      {{"lsbl", "-com", "c", "-mem", "-r"},
       0,
       {"component=c\n", "cview=0\nmember_of=1\nrecurse=1\n"},
       {}},
      {{"lsbl", "-fmt", "%n", "b1", "b2"},
       0,
       {"baselines=2:b1,b2\nform=4\nfmt=%n\n", "cview=0\n"},
       {}},
      {{"lsbl", "-tre", "-cvi"}, 0, {"tree=1\n", "cview=1\n"}, {}},
      {{"lsbl", "-lev", "A", "-gtl", "B"},
       2,
       {},
       {"The options given cannot be used in this combination.\nUsage: lsbl"}},
      {{"lsbl", "-tre", "-r"}, 2, {}, {"The options given cannot be used in this combination.\n"}},
      {{"lsbl", "-fmt", "%n", "-mem"},
       2,
       {},
       {"The options given cannot be used in this combination.\n"}},
      {{"lsbl", "-str", "s", "b"}, 2, {}, {"Unexpected argument: \"b\"\nUsage: lsbl"}},
      {{"lsbl", "-lev", "A", "b"},
       2,
       {},
       {"The options given cannot be used in this combination.\n"}},
      {{"lsbl", "-s", "-tre"}, 2, {}, {"Usage: lsbl"}},
      {{"lsbl", "-fmt"}, 2, {}, {"String required.\nUsage: lsbl"}},
      {{"diffbl", "-act", "-ver", "-bas", "-fir", "-nr", "-nme", "b1", "b2"},
       0,
       {"command=diffbl\nrevision=1\n",
        "baselines=1\nactivities=1\nversions=1\nnrecurse=1\nfirst_only=1\nfirst=b1\nsecond=b2\n"
        "graphical=0\npredecessor=0\nnmerge=1\nelements=0\nusage_request=0\n"},
       {}},
      {{"diffbl", "-pre", "-g", "-ele", "b1"},
       0,
       {"first=b1\nsecond=(null)\ngraphical=1\npredecessor=1\nnmerge=0\nelements=1\n"},
       {}},
      {{"diffbl", "b1"}, 2, {}, {"Baseline or stream selector must be specified.\nUsage: diffbl"}},
      {{"diffbl"}, 2, {}, {"Baseline or stream selector must be specified.\nUsage: diffbl"}},
      {{"diffbl", "-pre", "b1", "b2"}, 2, {}, {"Unexpected argument: \"b2\"\nUsage: diffbl"}},
  });
  // The command's refusal: the usage follows only when it asks for it.
  for (const char* edition : {"full", "eltv"}) {
    auto asked =
        run_tool({"diffbl", "b1", "b2"}, edition, {"RECORD_STATUS=1001", "RECORD_USAGE_REQUEST=1"});
    EXPECT_NE(asked.status, 0);
    EXPECT_EQ(asked.err, run_tool({"diffbl", "-help"}, edition).out);
    auto plain = run_tool({"diffbl", "b1", "b2"}, edition, {"RECORD_STATUS=1001"});
    EXPECT_NE(plain.status, 0);
    EXPECT_EQ(plain.err, "");
  }
}

}  // namespace

namespace {

TEST(CmdsynMethodParsers, ListingParsers) {
  const std::string combo = "The options given cannot be used in this combination.\n";
  both({
      // No option: the kind and nothing else.
      {{"lsactivity"},
       0,
       {"command=lssumobject\nrevision=3\n",
        "kind=34\nform=0\nfmt=(null)\nobsolete=0\ntree=0\nancestor=0\ndepth=0\ninvob=(null)"
        "\ncontainer=(null)\n"
        "provider=(null)\ncact=0\nview_given=0\nview=(null)\nobjects=0:\ncontrib=0\nfrom_pxm_query="
        "0\n"
        "user=(null)\nrecurse=0\ntemplate=0\ncustom=0\nfind=0\n"},
       {}},
      {{"lsfolder"}, 0, {"kind=55\n"}, {}},
      {{"lsproj"}, 0, {"kind=56\n"}, {}},
      {{"lsstream", "-tree", "-fmt", "%n", "-dep", "3", "-obs", "-in", "p", "-r"},
       0,
       {"kind=57\nform=4\nfmt=%n\nobsolete=1\ntree=1\nancestor=0\ndepth=3\ninvob=(null)\ncontainer="
        "p\n",
        "objects=0:\n", "recurse=1\n"},
       {}},
      {{"lsact", "-anc", "-dep", "4294967295", "a"},
       0,
       {"ancestor=1\ndepth=4294967295\n", "objects=1:a\n"},
       {}},
      {{"lsactivity", "-use", "u", "-vie", "v", "-l"},
       0,
       {"form=2\n", "view_given=1\nview=v\n", "user=u\n"},
       {}},
      {{"lsactivity", "-cac", "-cvi"}, 0, {"cact=1\nview_given=1\nview=(null)\n"}, {}},
      {{"lsactivity", "-contrib", "a1", "a2"}, 0, {"objects=2:a1,a2\ncontrib=1\n"}, {}},
      {{"lsactivity", "-fin", "-pro", "cq", "a"},
       0,
       {"provider=cq\n", "objects=1:a\n", "find=1\n"},
       {}},
      {{"lsactivity", "-from_pxm_query"}, 0, {"from_pxm_query=1\n"}, {}},
      {{"lsactivity", "-inv", "v", "-from_pxm_query"}, 2, {}, {"Usage: lsactivity"}},
      {{"lsproject", "-tem", "-cus", "-l"}, 0, {"form=2\n", "template=1\ncustom=1\n"}, {}},
      {{"lsstream", "-tem", "-inv", "v"}, 0, {"invob=v\n", "template=1\n"}, {}},
      // The depth must be a whole number in range.
      {{"lsfolder", "-tree", "-dep", "3x"}, 2, {}, {"Invalid number: \"3x\"\nUsage: lsfolder"}},
      {{"lsfolder", "-tree", "-dep", "-1"}, 2, {}, {"Invalid number: \"-1\"\n"}},
      {{"lsfolder", "-tree", "-dep", "4294967296"}, 2, {}, {"Invalid number: \"4294967296\"\n"}},
      {{"lsfolder", "-tree", "-dep"}, 2, {}, {"Integer missing.\nUsage: lsfolder"}},
      {{"lsstream", "-dep", "3"}, 2, {}, {"Unexpected argument: \"-dep[th]\"\nUsage: lsstream"}},
      {{"lsactivity", "-contrib"}, 2, {}, {"Activity selector required.\nUsage: lsactivity"}},
      {{"lsactivity", "-in", "s", "a"}, 2, {}, {"Unexpected argument: \"a\"\nUsage: lsactivity"}},
      {{"lsactivity", "-me", "a"}, 2, {}, {"Unexpected argument: \"a\"\n"}},
      {{"lsstream", "-tree", "-s"}, 2, {}, {combo + "Usage: lsstream"}},
      {{"lsactivity", "-anc", "-l"}, 2, {}, {combo}},
      {{"lsactivity", "-contrib", "-s", "a"}, 2, {}, {combo}},
      {{"lsactivity", "-fin", "-obs"}, 2, {}, {combo + "Usage: lsactivity"}},
      {{"lsactivity", "-fin", "-fmt", "%n"}, 2, {}, {combo}},
      {{"lsactivity", "-r"}, 2, {}, {"Stream selector required.\nUsage: lsactivity"}},
      {{"lsfolder", "-r"}, 2, {}, {"Folder selector required.\nUsage: lsfolder"}},
      {{"lsproject", "-r"}, 2, {}, {"Folder selector required.\nUsage: lsproject"}},
      {{"lsstream", "-r"}, 2, {}, {"Stream selector required.\nUsage: lsstream"}},
      {{"lsstream", "-recurse"}, 2, {}, {"Stream selector required.\n"}},
      {{"lsproject", "-cact"}, 2, {}, {"Unrecognized option \"-cac[t]\"\nUsage: lsproject"}},
      {{"lsstream", "-cact"}, 2, {}, {"Unrecognized option \"-cac[t]\"\nUsage: lsstream"}},
      {{"lsproject", "-tem", "-cvi"}, 2, {}, {"Incorrect usage.\nUsage: lsproject"}},
      {{"lsstream", "-tem", "-anc"}, 2, {}, {"Incorrect usage.\nUsage: lsstream"}},
      {{"lsstream", "-in"}, 2, {}, {"Object selector required.\nUsage: lsstream"}},
      {{"lsstream", "-inv"}, 2, {}, {"VOB tag must be specified.\n"}},
      {{"lsactivity", "-use"}, 2, {}, {"User name must be specified.\n"}},
      {{"lsactivity", "-fin", "-pro"},
       2,
       {},
       {"Change management provider name must be specified.\n"}},
      {{"lsactivity", "-in", "s", "-me"}, 2, {}, {"Usage: lsactivity"}},
  });
  // Exact output of the folder listing's refused -cact, and the find
  // form with two activities, which prints the usage text alone.
  for (const char* edition : {"full", "eltv"}) {
    auto r = run_tool({"lsfolder", "-cact"}, edition);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "tolvtool: Error: Unrecognized option \"-cac[t]\"\n" +
                         run_tool({"lsfolder", "-help"}).out);
    auto me = run_tool({"lsactivity", "-me"}, edition);
    EXPECT_EQ(me.status, 0) << me.err;
    EXPECT_EQ(me.out.find("user=(null)"), std::string::npos) << me.out;
  }
  usage_alone({"lsactivity", "-find", "a1", "a2"}, "lsactivity");
}

}  // namespace

namespace {

TEST(CmdsynMethodParsers, DeliverParser) {
  both({
      // No option: the list is stored even when empty.
      {{"deliver"},
       0,
       {"command=deliver\nrevision=4\n",
        "preview=0\nform=0\nfmt=(null)\nstream=(null)\nto=(null)\ntarget=(null)\nforce=0\nresume="
        "0\ncomponents=0:\n"
        "baselines=0:\nactivities=0:\ncact=0\nactions=set:0:\ncomplete=0\ncancel=0\ngraphical="
        "0\nstatus=0\n"
        "reset=0\nrmviewref=0\nquery_mode=0\nserial=0\nfurther=0,0,0,0\n"},
       {}},
      // "-com" is -complete: its row stands first.
      {{"deliver", "-com"}, 0, {"components=0:\n", "complete=1\n"}, {}},
      {{"deliver", "-component", "c1,c2"}, 0, {"components=2:c1,c2\n", "complete=0\n"}, {}},
      {{"deliver", "-ok"}, 0, {"actions=set:1:2/(null)\n"}, {}},
      {{"deliver", "-gm", "-abo", "-ser", "-f", "-str", "s", "-to", "v", "-tar", "t", "-bas",
        "b1,b2", "-com"},
       0,
       {"stream=s\nto=v\ntarget=t\nforce=1\n", "baselines=2:b1,b2\n",
        "actions=set:1:5/(null)\ncomplete=1\n", "query_mode=12\nserial=5\n"},
       {}},
      {{"deliver", "-q"}, 0, {"query_mode=9\n"}, {}},
      {{"deliver", "-qal"}, 0, {"query_mode=11\n"}, {}},
      {{"deliver", "-qnt"}, 0, {"query_mode=13\n"}, {}},
      {{"deliver", "-pre", "-s", "-act", "a1,a2"},
       0,
       {"preview=1\nform=1\n", "activities=2:a1,a2\n"},
       {}},
      {{"deliver", "-pre", "-fmt", "%n", "-cac"}, 0, {"form=4\nfmt=%n\n", "cact=1\n"}, {}},
      {{"deliver", "-sta", "-l"}, 0, {"form=2\n", "status=1\n"}, {}},
      {{"deliver", "-can", "-reset", "-to", "v", "-rmviewref"},
       0,
       {"to=v\n", "cancel=1\n", "reset=1\nrmviewref=1\n"},
       {}},
      {{"deliver", "-g", "-q"}, 0, {"graphical=1\n", "query_mode=9\n"}, {}},
      {{"deliver", "x"}, 2, {}, {"Unexpected argument: \"x\"\nUsage: deliver"}},
      {{"deliver", "-str"}, 2, {}, {"Stream selector required.\nUsage: deliver"}},
      {{"deliver", "-to"}, 2, {}, {"View tag must be specified.\nUsage: deliver"}},
      {{"deliver", "-act"}, 2, {}, {"Activity selector required.\nUsage: deliver"}},
      {{"deliver", "-gm", "-ok"}, 2, {}, {"Usage: deliver"}},
      {{"deliver", "-act", "a", "-bas", "b"}, 2, {}, {"Usage: deliver"}},
  });
  // Each refused combination, in the order of the checks: the usage
  // text alone.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"deliver", "-sta", "-to", "v"},
           {"deliver", "-res", "-pre"},
           {"deliver", "-res", "-reset"},
           {"deliver", "-reset", "-to", "v"},
           {"deliver", "-rmviewref"},
           {"deliver", "-can", "-tar", "t"},
           {"deliver", "-s"},
           {"deliver", "-fmt", "%n"},
           {"deliver", "-can", "-com"},
           {"deliver", "-sta", "-gm"},
       })
    usage_alone(args, "deliver");
}

TEST(CmdsynMethodParsers, RebaseParser) {
  both({
      {{"rebase", "-g"},
       0,
       {"command=rebase\nrevision=2\n",
        "preview=0\nform=0\nview=(null)\nstream=(null)\nforce=0\nresume=0\nbaselines=0:"
        "\ndbaselines=0:\n"
        "recommended=0\nactions=null:0:\ncomplete=0\ncancel=0\ngraphical=1\nstatus=0\nreset="
        "0\nrmviewref=0\n"
        "query_mode=0\nserial=0\nfurther=0,0,0,0\n"},
       {}},
      // An empty merge-action list is not stored.
      {{"rebase", "-rec"}, 0, {"recommended=1\nactions=null:0:\n"}, {}},
      {{"rebase", "-rec", "-ok"}, 0, {"actions=set:1:2/(null)\n"}, {}},
      {{"rebase", "-bas", "b1,b2", "-dba", "d", "-pre", "-s", "-vie", "v", "-str", "s"},
       0,
       {"preview=1\nform=1\nview=v\nstream=s\n", "baselines=2:b1,b2\ndbaselines=1:d\n"},
       {}},
      {{"rebase", "-com", "-gm", "-qnt", "-ser", "-f"},
       0,
       {"force=1\n", "actions=set:1:5/(null)\ncomplete=1\n", "query_mode=13\nserial=5\n"},
       {}},
      {{"rebase", "-sta", "-l"}, 0, {"form=2\n", "status=1\n"}, {}},
      {{"rebase", "-can", "-reset", "-vie", "v", "-rmviewref"},
       0,
       {"cancel=1\n", "reset=1\nrmviewref=1\n"},
       {}},
      {{"rebase", "-res", "-reset", "-vie", "v"}, 0, {"resume=1\n", "reset=1\n"}, {}},
      {{"rebase", "-rec", "x"}, 2, {}, {"Unexpected argument: \"x\"\nUsage: rebase"}},
      {{"rebase", "-rec", "-vie"}, 2, {}, {"View tag must be specified.\nUsage: rebase"}},
      {{"rebase", "-dba"}, 2, {}, {"Baseline name must be specified.\nUsage: rebase"}},
      {{"rebase", "-rec", "-fmt", "%n"}, 2, {}, {"Usage: rebase"}},
  });
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"rebase"},
           {"rebase", "-f", "-vie", "v"},
           {"rebase", "-res", "-pre"},
           {"rebase", "-res", "-reset"},
           {"rebase", "-g", "-reset", "-vie", "v"},
           {"rebase", "-g", "-rmviewref"},
           {"rebase", "-rec", "-s"},
           {"rebase", "-dba", "d", "-rec"},
           {"rebase", "-dba", "d", "-sta"},
           {"rebase", "-can", "-gm"},
           {"rebase", "-sta", "-com"},
       })
    usage_alone(args, "rebase");
}

}  // namespace

namespace {

// Through the real tool every method command reaches its own entry point:
// the parse passes and the command answers for itself (here, outside any
// view, with its own refusal), never that it is not in this build.
TEST(CmdsynMethodParsers, EntryPointsOfThisBuild) {
  const std::string tool = tv_testing::bin_dir() + "/tolvtool";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"deliver", "-status"},
           {"rebase", "-status"},
           {"mkbl", "b"},
           {"lsactivity"},
       }) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = tv_testing::run(argv, "", {"TOLVANE_EDITION=full"});
    EXPECT_NE(r.status, 0) << args[0];
    EXPECT_EQ(r.err.find("not available in this build"), std::string::npos) << args[0] << r.err;
    EXPECT_NE(r.err, "") << args[0];
  }
}

}  // namespace
