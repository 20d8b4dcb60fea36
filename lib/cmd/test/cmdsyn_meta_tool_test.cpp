// Black-box tests of the namespace, removal, type maintenance, label,
// attribute, hyperlink and trigger parsers through tolvtool_record.
#include "tool_cases.h"

namespace {

using namespace tool_cases;

const char kCommentGroup[] = "[-c comment | -cfile pname | -cq | -cqe | -nc]";

std::string u(std::initializer_list<std::string> lines) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

TEST(CmdsynMetaTool, UsageTexts) {
  const std::string c = kCommentGroup;
  check_usage({
      {"mkdir", u({"Usage: mkdir [-nco] " + c,
                   "             [-master] [-rolemap rolemap-selector] dir-pname ..."})},
      {"ln", u({"Usage: ln [-slink] " + c, "          [-nco [-force]] pname target-pname",
                "       ln [-slink] " + c,
                "          [-nco [-force]] pname [pname ...] target-dir-pname"})},
      {"move", u({"Usage: move | mv " + c, "          pname target-pname", "       move | mv " + c,
                  "          pname [pname ...] target-dir-pname"})},
      {"rmname", u({"Usage: rmname " + c, "              [-nco] [-force] pname ..."})},
      {"rmelem", u({"Usage: rmelem [-force] " + c + " pname ..."})},
      {"rmbranch", u({"Usage: rmbranch " + c, "                [-force] pname ..."})},
      {"rmver", u({"Usage: rmver [-force] [-xbranch] [-xlabel] [-xattr] [-xhlink] [-xtask] [-data]",
                   "             [-version version-selector | -vrange low-version high-version]",
                   "             " + c + " pname ..."})},
      {"lstype", u({"Usage: lstype -graphical [-kind type-kind] [-invob vob-selector]",
                    "Usage: lstype [-local] [-long | -short | -fmt format | -nostatus] [-obsolete]",
                    "            { -kind type-kind [-invob vob-selector] [-unsorted]",
                    "            | type_selector ...", "            }"})},
      {"rmtype", u({"Usage: rmtype [-ignore] [-rmall] [-force]",
                    "              " + c + " type-selector ..."})},
      {"chtype", u({"Usage: chtype " + c + " [-force]",
                    "              [-pname] type-selector {pname ... | object-selector ...}"})},
      {"cptype", u({"Usage: cptype " + c,
                    "              [-replace] existing-type-selector new-type-selector"})},
      {"mklabel",
       u({"Usage: mklabel [-replace] [-recurse] [-follow] [-silent] [-version version-selector]",
          "               " + c, "               label-type-selector pname ...",
          "       mklabel [-replace] " + c,
          "               [-select do-leaf-pattern] [-ci] [-type {f|d}...]",
          "               [-name tail-pattern] -config do-pname ... label-type-selector"})},
      {"rmlabel", u({"Usage: rmlabel [-recurse] [-follow] [-silent] [-version version-selector]",
                     "               " + c, "               label-type-selector pname ..."})},
      {"mkattr",
       u({"Usage: mkattr [-replace] [-recurse] [-version version-selector] [-pname]",
          "              " + c,
          "              {attribute-type-selector value | -default attribute-type-selector}",
          "              pname ...", "       mkattr [-replace] " + c,
          "              {attribute-type-selector value | -default attribute-type-selector}",
          "              object-selector ...", "       mkattr [-replace] " + c,
          "              [-select do-leaf-pattern] [-ci] [-type {f|d}...]",
          "              [-name tail-pattern] -config do-pname",
          "              {attribute-type-selector value | -default attribute-type-selector}"})},
      {"rmattr",
       u({"Usage: rmattr [-recurse] " + c, "            { [-version version-selector] [-pname]",
          "              attribute-type-selector pname ...",
          "            | attribute-type-selector object-selector ...", "            }"})},
      {"mkhlink", u({"Usage: mkhlink [-unidir] [-ttext to-text] [-ftext from-text]",
                     "               [-tpname] [-fpname] [-acquire]", "               " + c,
                     "               hlink-type-selector from-obj-selector [to-obj-selector]"})},
      {"rmhlink", u({"Usage: rmhlink " + c, "               hlink-selector ..."})},
      {"mktrigger",
       u({"Usage: mktrigger " + c + " [-recurse]",
          "                 [-ninherit | -nattach] [-force]",
          "                 trigger-type-selector {pname | wkf-object-selector} ..."})},
      {"rmtrigger",
       u({"Usage: rmtrigger " + c, "                 [-ninherit | -nattach] [-recurse]",
          "                 trigger-type-selector {pname | wkf-object-selector} ..."})},
  });
}

TEST(CmdsynMetaTool, NamespaceParsers) {
  check({
      {{"mkdir", "-nco", "-master", "-rolem", "rm", "-nc", "d1", "d2"},
       0,
       {"command=mkdir\nrevision=2\n", "pnames=2:d1,d2\nnco=1\nmaster=1\nrolemap=rm\n",
        "comment.mode=2\n"},
       {}},
      {{"mkdir", "-rolemap"}, 2, {}, {"Rolemap name must be specified.\nUsage: mkdir"}},
      {{"mkdir"}, 2, {}, {"Directory pathname required.\nUsage: mkdir"}},
      {{"mv", "a", "b"}, 0, {"command=mv\nrevision=0\n", "pnames=1:a\ntarget=b\n"}, {}},
      {{"move", "a", "b", "c", "d"}, 0, {"command=mv\n", "pnames=3:a,b,c\ntarget=d\n"}, {}},
      {{"mv", "a"}, 2, {}, {"Pathname required.\nUsage: move | mv"}},
      {{"ln", "-slink", "-force", "-nco", "a", "t"},
       0,
       {"command=ln\nrevision=2\n", "pnames=1:a\ntarget=t\nslink=1\nforce=1\nnco=1\nlink_flag=0\n"},
       {}},
      {{"ln", "a"}, 2, {}, {"Pathname required.\nUsage: ln"}},
      // A missing comment value is reported, then the missing pathname.
      {{"ln", "-slink", "-c"}, 2, {}, {"Pathname required.\nUsage: ln"}},
      {{"rmname", "-f", "-nco", "x"},
       0,
       {"command=rmname\nrevision=1\n", "pnames=1:x\nforce=1\nnco=1\n"},
       {}},
      {{"rmname"}, 2, {}, {"Directory pathname required.\nUsage: rmname"}},
  });
  auto r = run_tool({"ln", "-slink", "-c"});
  EXPECT_LT(r.err.find("value is missing"), r.err.find("Pathname required.")) << r.err;
}

TEST(CmdsynMetaTool, RemovalParsers) {
  std::vector<std::string> forty{"rmbranch"};
  std::string listed = "pnames=40:";
  for (int i = 0; i < 40; ++i) {
    forty.push_back("b" + std::to_string(i));
    listed += (i ? "," : "") + forty.back();
  }
  check({
      {{"rmelem", "-f", "-c", "gone", "e"},
       0,
       {"command=rmelem\nrevision=0\n", "pnames=1:e\nforce=1\n", "comment.text=gone\n"},
       {}},
      {{"rmelem", "-force"}, 2, {}, {"Pathname required.\nUsage: rmelem"}},
      {forty, 0, {"command=rmbranch\n", listed + "\n"}, {}},
      {{"rmver", "-xbr", "-xla", "-xat", "-xhl", "-xta", "-dat", "-f", "-ver", "/main/2", "v"},
       0,
       {"command=rmver\nrevision=2\n", "pnames=1:v\nversion=/main/2\nlow=(null)\nhigh=(null)\n",
        "xbranch=1\nxlabel=1\nxattr=1\nxhlink=1\nxtask=1\ndata=1\nforce=1\n"},
       {}},
      {{"rmver", "-vrange", "/main/1", "/main/4", "e"}, 0, {"low=/main/1\nhigh=/main/4\n"}, {}},
      {{"rmver", "-version", "v", "-vrange", "a", "b", "e"}, 2, {}, {"Usage: rmver"}},
  });
  // One argument left: one message; none left: one per end of the range.
  auto one = run_tool({"rmver", "-vrange", "/main/1"});
  auto none = run_tool({"rmver", "-vrange"});
  const std::string msg = "Version selector required.\n";
  auto count = [&](const std::string& s) {
    size_t n = 0;
    for (size_t at = s.find(msg); at != std::string::npos; at = s.find(msg, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(one.err), 1u) << one.err;
  EXPECT_EQ(count(none.err), 2u) << none.err;
  EXPECT_NE(one.status, 0);
  EXPECT_NE(none.status, 0);
}

TEST(CmdsynMetaTool, TypeMaintenanceParsers) {
  check({
      {{"lstype"},
       0,
       {"command=lstype\nrevision=7\n", "selectors=0:\n", "out=(null)\nprincipal=(null)\nme=0\n"},
       {}},
      {{"lstype", "-nostatus"}, 0, {"format.form=1\n", "nostatus=1\n"}, {}},
      {{"lstype", "-short", "-nostatus"}, 2, {}, {"Usage: lstype"}},
      {{"lstype", "-graphical", "-kind", "brtype"}, 0, {"kind=brtype\n", "graphical=1\n"}, {}},
      {{"lstype", "-graphical", "-long"},
       2,
       {},
       {"Some options are not applicable to graphical mode.\nUsage: lstype"}},
      {{"lstype", "-graphical", "bt"},
       2,
       {},
       {"Some options are not applicable to graphical mode.\n"}},
      {{"lstype", "-fmt", "%n", "-local", "-obs", "-unso", "-invob", "v", "a", "b"},
       0,
       {"selectors=2:a,b\nkind=(null)\ninvob=v\nformat.form=4\nformat.fmt=%n\n",
        "obsolete=1\nlocal=1\ngraphical=0\nnostatus=0\nunsorted=1\n"},
       {}},
      {{"lstype", "-kind"}, 2, {}, {"Kind of type must be specified.\nUsage: lstype"}},
      {{"lstype", "-invob"}, 2, {}, {"VOB selector required.\n"}},
      {{"rmtype", "-rma", "-f", "-ign", "t1"},
       0,
       {"command=rmtype\nrevision=1\n", "names=1:t1\nrmall=1\nforce=1\nignore=1\n"},
       {}},
      {{"rmtype"}, 2, {}, {"Type name required.\nUsage: rmtype"}},
      {{"chtype", "-f", "-pna", "et", "a", "b"},
       0,
       {"command=chtype\nrevision=1\n", "objects=2:a,b\ntype=et\nforce=1\npname=1\n"},
       {}},
      {{"chtype", "et"}, 2, {}, {"Object selector required.\nUsage: chtype"}},
      {{"chtype"},
       2,
       {},
       {"Type name required.\n", "Error: Object selector required.\nUsage: chtype"}},
      {{"cptype", "-rep", "a", "b"},
       0,
       {"command=cptype\nrevision=0\n", "existing=a\nnew=b\nreplace=1\n"},
       {}},
      {{"cptype", "a"}, 2, {}, {"Type name required.\nUsage: cptype"}},
      {{"cptype", "a", "b", "c"}, 2, {}, {"c", "Usage: cptype"}},
  });
}

TEST(CmdsynMetaTool, LabelAndAttributeParsers) {
  check({
      {{"mklabel", "-rep", "-r", "-fol", "-sil", "-ver", "v", "L", "f"},
       0,
       {"command=mklabel\nrevision=2\n",
        "pnames=1:f\nversion=v\nlbtype=L\nrecurse=1\nfollow=1\nsilent=1\n",
        "dos=0:\nselect=(null)\nname=(null)\ntypes=(null)\nci=0\nreplace=1\nspare2=0\n"},
       {}},
      {{"mklabel", "-config", "d1", "d2", "L"},
       0,
       {"pnames=0:\n", "lbtype=L\n", "dos=2:d1,d2\n"},
       {}},
      {{"mklabel", "-config", "L"}, 0, {"lbtype=L\n", "dos=0:\n"}, {}},
      {{"mklabel", "-config", "d1", "-replace", "L"},
       0,
       {"dos=2:d1,-replace\n", "replace=0\n"},
       {}},
      {{"mklabel", "-type", "f", "-type", "d", "-sel", "*.o", "-ci", "-nam", "x*", "-config", "x",
        "L"},
       0,
       {"dos=1:x\nselect=*.o\nname=x*\ntypes=fd\nci=1\n"},
       {}},
      {{"mklabel", "-config"}, 2, {}, {"Derived object pathname required.\nUsage: mklabel"}},
      {{"mklabel", "-ci", "L", "f"}, 2, {}, {"Conflicting options -- see usage:\nUsage: mklabel"}},
      {{"mklabel", "-version", "v", "-config", "d", "L"}, 2, {}, {"Usage: mklabel"}},
      {{"mklabel", "L"}, 2, {}, {"Version pathname required.\nUsage: mklabel"}},
      {{"mklabel"}, 2, {}, {"Type name required.\n", "Error: Version pathname required.\n"}},
      {{"rmlabel", "-ver", "v", "-r", "L", "a", "b"},
       0,
       {"command=rmlabel\nrevision=1\n", "pnames=2:a,b\nversion=v\nlbtype=L\nrecurse=1\n"},
       {}},
      {{"rmlabel", "L"}, 2, {}, {"Element pathname required.\nUsage: rmlabel"}},
      {{"mkattr", "at", "5", "f"},
       0,
       {"command=mkattr\nrevision=2\n", "pnames=1:f\n",
        "attype=at\nvalue=5\nvalue_file=(null)\ndefault=0\n"},
       {}},
      {{"mkattr", "-default", "at", "f"},
       0,
       {"pnames=1:f\n", "attype=at\nvalue=(null)\nvalue_file=(null)\ndefault=1\n"},
       {}},
      {{"mkattr", "-file", "vf", "-pna", "-rep", "-r", "at", "f"},
       0,
       {"pname=1\n", "value_file=vf\ndefault=0\nreplace=1\nrecurse=1\n"},
       {}},
      {{"mkattr", "-config", "d", "-type", "f", "at", "5"},
       0,
       {"pnames=0:\n", "config=d\n", "types=f\n", "value=5\n"},
       {}},
      {{"mkattr", "-config", "d", "at", "5", "x"}, 2, {}, {"x", "Usage: mkattr"}},
      {{"mkattr", "at"}, 2, {}, {"Value required.\nUsage: mkattr"}},
      {{"mkattr", "at", "5"}, 2, {}, {"Version pathname required.\nUsage: mkattr"}},
      {{"mkattr", "-sel", "p", "at", "5", "f"}, 2, {}, {"Conflicting options -- see usage:\n"}},
      {{"rmattr", "-pna", "at", "f"},
       0,
       {"command=rmattr\nrevision=3\n", "pnames=1:f\npname=1\nversion=(null)\nattype=at\n"},
       {}},
      {{"rmattr", "at"}, 2, {}, {"Element pathname required.\nUsage: rmattr"}},
  });
  // Type letters beyond the 100-byte text are refused, never cut to fit
  // nor written past it.
  std::vector<std::string> many{"mklabel"};
  for (int i = 0; i < 60; ++i) many.insert(many.end(), {"-type", "fd"});
  many.insert(many.end(), {"-config", "L"});
  auto r = run_tool(many);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.err.find("The -type letters are too long (at most 99 characters)"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("types="), std::string::npos) << r.out;
}

TEST(CmdsynMetaTool, HyperlinkAndTriggerParsers) {
  check({
      {{"mkhlink", "ht", "a"},
       0,
       {"command=mkhlink\nrevision=2\n", "hltype=ht\nfrom=a\nfrom_text=(null)\nto=(null)\n"},
       {}},
      {{"mkhlink", "-uni", "-tte", "tt", "-fte", "ft", "-tpn", "-fpn", "-acq", "ht", "a", "b"},
       0,
       {"hltype=ht\nfrom=a\nfrom_text=ft\nto=b\nto_text=tt\nunidir=1\ntpname=1\nfpname=1\nacquire="
        "1\n"},
       {}},
      {{"mkhlink", "ht", "a", "b", "c"}, 2, {}, {"c", "Usage: mkhlink"}},
      {{"mkhlink", "ht"}, 2, {}, {"Pathname required.\nUsage: mkhlink"}},
      {{"mkhlink"}, 2, {}, {"Type name required.\n", "Error: Pathname required.\nUsage: mkhlink"}},
      {{"mkhlink", "-ttext"}, 2, {}, {"String required.\n"}},
      {{"rmhlink", "h1", "h2"}, 0, {"command=rmhlink\nrevision=0\n", "hlinks=2:h1,h2\n"}, {}},
      {{"rmhlink"}, 2, {}, {"Hyperlink selector must be specified.\nUsage: rmhlink"}},
      {{"mktrigger", "-r", "-nat", "-f", "tt", "f"},
       0,
       {"command=mktrigger\nrevision=0\n",
        "objects=1:f\ntrtype=tt\nrecurse=1\nnattach=1\nninherit=0\nforce=1\n"},
       {}},
      {{"mktrigger", "-ninherit", "-nattach", "tt", "f"}, 2, {}, {"Usage: mktrigger"}},
      {{"mktrigger", "tt"}, 2, {}, {"Element pathname required.\nUsage: mktrigger"}},
      {{"rmtrigger", "-nin", "tt", "f", "g"},
       0,
       {"command=rmtrigger\nrevision=0\n",
        "objects=2:f,g\ntrtype=tt\nrecurse=0\nninherit=1\nnattach=0\n"},
       {}},
      {{"rmtrigger"}, 2, {}, {"Type name required.\n", "Error: Element pathname required.\n"}},
  });
}

}  // namespace

namespace {

TEST(CmdsynMetaTool, DescribeAndDumpParsers) {
  check({
      {{"describe", "-aliases", "-all", "p"},
       0,
       {"command=describe\nrevision=7\n", "operands=1:p\n", "aliases=0\nall_aliases=1\n"},
       {}},
      {{"describe", "-aliases", "p"}, 0, {"operands=1:p\n", "aliases=1\nall_aliases=0\n"}, {}},
      {{"describe", "-ali", "-l", "p"}, 0, {"aliases=1\n", "format.form=2\n"}, {}},
      {{"describe", "-cact"}, 0, {"operands=0:\n", "cact=1\n"}, {}},
      {{"describe", "-cwork"}, 0, {"operands=0:\n", "cact=1\n"}, {}},
      {{"describe", "-cact", "x"}, 2, {}, {"\"x\"", "Usage: describe"}},
      {{"describe", "-cwork", "x"}, 2, {}, {"\"x\"", "Usage: describe"}},
      {{"describe", "-aattr", "a,b", "-ahl", "h", "-ihl", "i", "-ala", "l1,l2", "-eacl", "-cvi",
        "-pre", "-pna", "-ver", "v", "p"},
       0,
       {"pname=1\ntype=0\naattr=2:a,b\nahlink=1:h\nihlink=1:i\nalabel=2:l1,l2\nversion=v\neacl="
        "1\ncview=1\ncact=0\npredecessor=1\n"},
       {}},
      {{"describe", "-aattr"}, 2, {}, {"Type name required.\nUsage: describe"}},
      {{"describe", "-version"}, 2, {}, {"Version pathname required.\nUsage: describe"}},
      {{"describe", "-type", "-pname", "p"}, 2, {}, {"Usage: describe"}},
      {{"describe"}, 2, {}, {"Object selector required.\nUsage: describe"}},
      {{"dump", "-l", "-pna", "a", "b"},
       0,
       {"command=dump\nrevision=1\n", "operands=2:a,b\npname=1\nformat.form=2\n"},
       {}},
      {{"dump"}, 2, {}, {"A required argument is missing.\nUsage: dump"}},
  });
  // The help listing shows no usage for dump.
  auto r = run_tool({"dump", "-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST(CmdsynMetaTool, TaskAndProviderParsers) {
  check({
      {{"settask", "-find", "-pname", "p", "-view", "v"},
       2,
       {},
       {"Conflicting options -- see usage:\nUsage: settask"}},
      {{"settask", "-find"},
       2,
       {},
       {"Must specify -pname or -brtype with -find. \nUsage: settask"}},
      {{"settask", "-find", "-pro", "jira", "-brt", "b"},
       0,
       {"command=settask\nrevision=0\n", "provider=jira\npname=(null)\nbrtype=b\nfind=1\n"},
       {}},
      {{"settask", "-add_task", "a,b", "t1", "t2"}, 0, {"task=(null)\nadd=2:a,b\n"}, {}},
      {{"settask", "-view", "v", "t1"}, 0, {"view=v\ntask=t1\n"}, {}},
      {{"settask", "-none"}, 0, {"task=(null)\n", "none=1\n"}, {}},
      {{"settask", "-pname", "p", "t"}, 2, {}, {"Conflicting options -- see usage:\n"}},
      {{"settask", "-add_task"}, 2, {}, {"Task selector required.\nUsage: settask"}},
      {{"settask"}, 2, {}, {"Task selector required.\nUsage: settask"}},
      {{"chtask", "-add", "a", "-rem", "r1,r2", "-view", "v", "p"},
       0,
       {"command=chtask\nrevision=0\n", "view=v\nremove=2:r1,r2\nadd=1:a\npnames=1:p\n"},
       {}},
      {{"chtask", "-add_task", "a"}, 2, {}, {"Version pathname required.\n"}},
      {{"chtask", "p"},
       2,
       {},
       {"Either -add_task, -remove_task, or both must be specified.\nUsage: chtask"}},
      {{"lstask", "-cview"}, 0, {"command=lstask\n", "view=(null)\ncview=1\n"}, {}},
      {{"lstask"}, 2, {}, {"View tag must be specified.\nUsage: lstask"}},
      {{"lstask", "-view", "v", "-cview"}, 2, {}, {"Usage: lstask"}},
      {{"lsprovider", "-vob", "v1,v2"},
       0,
       {"command=lsprovider\nrevision=1\n", "names=0:\nvobs=2:v1,v2\n"},
       {}},
      {{"lsprovider", "-s", "-str", "s", "-brt", "b", "-rep", "r", "-pna", "p", "n1"},
       0,
       {"names=1:n1\nvobs=0:\nreplicas=1:r\npnames=1:p\nbrtypes=1:b\nstreams=1:s\nformat.form=1\n"},
       {}},
      {{"lsprovider", "p1", "p2"}, 2, {}, {"Usage: lsprovider"}},
      {{"mkcmprovider", "-vob", "v", "-type", "t", "-version", "1", "-connection", "c", "p"},
       2,
       {},
       {"Error: Change management provider description must be specified.\n"}},
      {{"mkcmprovider", "-vob", "v", "-replace", "p"},
       0,
       {"command=mkcmprovider\n", "object=v\nkind=4\nreplace=1\nname=p\n"},
       {}},
      {{"mkcmprovider", "-rep", "r", "-type", "t", "-des", "d", "-version", "1", "-con", "c1,c2",
        "p"},
       0,
       {"kind=14\n", "type=t\nversion=1\ndescription=d\ndetails=2:c1,c2\n"},
       {}},
      {{"mkcmprovider", "-stream", "s", "-context", "c", "p"}, 2, {}, {"Usage: mkcmprovider"}},
      {{"mkcmprovider", "-stream", "s", "-context", "c", "-enable", "true", "p"},
       0,
       {"kind=36\n", "enable=true\n"},
       {}},
      {{"mkcmprovider", "-vob", "v", "-data", "f", "-type", "t", "p"},
       2,
       {},
       {"-data may not be combined with other flags.\n"}},
      {{"mkcmprovider", "-vob", "v", "-enable"},
       2,
       {},
       {"Error: Usage: mkcmprovider",
        "Change management provider name must be specified.\nUsage: mkcmprovider"}},
      {{"rmprovider", "-brtype", "b", "p", "extra"}, 2, {}, {"\"extra\"", "Usage: rmprovider"}},
      {{"rmprovider", "-brtype", "b", "p"},
       0,
       {"command=rmprovider\n", "object=b\nkind=8\nname=p\n"},
       {}},
      {{"rmprovider", "p"}, 2, {}, {"Usage: rmprovider"}},
  });
  auto r = run_tool({"settask", "-help"});
  EXPECT_EQ(r.out,
            "Usage: settask -find [-provider provider_name] {-pname pname | \n"
            "               -brtype brtype_name}\n"
            "       settask [-view view_tag] {task-selector | -none | \n"
            "               [-add_task task-selector[,...]] \n"
            "               [-remove_task [task-selector[,...]]]}\n");
}

}  // namespace

namespace {

TEST(CmdsynMetaTool, FindmergeParser) {
  check({
      {{"findmerge", "-graphical"},
       0,
       {"command=findmerge\nrevision=3\n", "pnames=0:\n", "graphical=1\n", "actions=0:\n"},
       {}},
      {{"findmerge", "-all", "-flatest", "-print"},
       0,
       {"pnames=1:.\nall=1\n", "actions=1:0/(null)\n", "flatest=1\n"},
       {}},
      {{"findmerge", "-avobs", "-flatest", "-print"}, 0, {"pnames=0:\n", "avobs=1\n"}, {}},
      {{"findmerge", "p", "-fcsets", "-all", "-print"},
       2,
       {},
       {"An option given is not compatible with the -fcsets option.\nUsage: findmerge"}},
      {{"findmerge", "-fcsets", "-print"},
       2,
       {},
       {"Activity selector must be specified.\nUsage: findmerge"}},
      {{"findmerge", "p", "-flatest", "-merge", "-blank_ignore"},
       0,
       {"actions=1:3/(null)\n", "blank_ignore=1\n"},
       {}},
      {{"findmerge", "p", "-flatest", "-unreserved", "-nmaster", "-print"},
       0,
       {"reserved=0\nunreserved=1\nnmaster=1\n"},
       {}},
      {{"findmerge", "p", "-flatest", "-reserved", "-unreserved", "-nmaster", "-print"},
       2,
       {},
       {"The -nmaster option requires the -unreserved option.\n"}},
      {{"findmerge", "p", "-flatest", "-nmaster", "-print"},
       2,
       {},
       {"The -nmaster option requires the -unreserved option.\n"}},
      {{"findmerge", "p", "-print"},
       2,
       {},
       {"Either -ftag, -fversion, -flatest, or -fcsets must be given.\nUsage: findmerge"}},
      {{"findmerge", "p", "-flatest"},
       2,
       {},
       {"Action must be specified (e.g. -print, -exec, ...).\n"}},
      {{"findmerge", "p", "-flatest", "-btag", "v", "-print"}, 0, {"btag=v\nfbtag=0\n"}, {}},
      {{"findmerge", "p", "-flatest", "-fbtag", "v", "-print"}, 0, {"btag=v\nfbtag=1\n"}, {}},
      {{"findmerge", "p", "-flatest", "-abort", "-print"}, 0, {"query=12\n"}, {}},
      {{"findmerge", "p", "-flatest", "-qnt", "-ser", "-print"}, 0, {"query=13\nserial=5\n"}, {}},
      {{"findmerge", "p", "q", "-ftag", "t", "-type", "f", "-type", "d", "-exec", "echo $x", "-ok",
        "y", "-co", "-okg", "-print"},
       0,
       {"pnames=2:p,q\n", "types=fd\n", "actions=5:1/echo $x,2/y,7/(null),6/(null),0/(null)\n",
        "ftag=t\n"},
       {}},
      {{"findmerge", "p", "-flatest", "-exec"},
       2,
       {},
       {"Command invocation must be specified.\nUsage: findmerge"}},
      {{"findmerge", "p", "-avobs", "-flatest", "-print"},
       2,
       {},
       {"-avobs assumes pathnames of all mounted vobs.\n"}},
      {{"findmerge", "p", "-visible", "-flatest", "-print"},
       2,
       {},
       {"-visible and -nvisible are only valid with -all or -avobs.\n"}},
      {{"findmerge", "p", "-flatest", "-print", "extra"}, 2, {}, {"\"extra\"", "Usage: findmerge"}},
  });
  // Message 360 comes without the usage text.
  auto r = run_tool({"findmerge", "p", "-flatest", "-print", "-blank_ignore"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(
      r.err.find(
          "The blank_ignore flag must be used with -merge, -okmerge, -gmerge, or -okgmerge.\n"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

TEST(CmdsynMetaTool, MktrtypeParser) {
  std::vector<std::string> many{"mktrtype", "-element", "-preop", "checkin"};
  std::string acts = "actions=9:", restr = "restrictions=9:", labels;
  for (int i = 0; i < 9; ++i) {
    many.insert(many.end(), {"-exec", "c" + std::to_string(i)});
    acts += (i ? "," : "") + std::string("1/c") + std::to_string(i);
    restr += (i ? "," : "") + std::string("{20,L") + std::to_string(i) + ",0}";
    labels += (i ? "," : "") + std::string("L") + std::to_string(i);
  }
  many.insert(many.end(), {"-lbtype", labels, "tr"});
  check({
      {{"mktrtype", "-element", "-all", "-preop", "checkin", "-exec", "x", "tr"},
       0,
       {"command=mktrtype\nrevision=2\n",
        "names=1:tr\nwhen=1\ntrigger_kind=2\nall=1\nopkinds=1:checkin\n", "actions=1:1/x\n",
        "spare=0\n"},
       {}},
      {{"mktrtype", "-type", "-postop", "mkelem", "-mklabel", "L", "tr"},
       0,
       {"when=2\ntrigger_kind=1\nall=1\n", "actions=1:2/L\n"},
       {}},
      {{"mktrtype", "-preop", "checkin", "-exec", "x", "tr"},
       2,
       {},
       {"Either -element or -type must be specified.\nUsage: mktrtype"}},
      {{"mktrtype", "-element", "-exec", "x", "tr"},
       2,
       {},
       {"Operation name must be specified.\nUsage: mktrtype"}},
      {{"mktrtype", "-element", "-preop", "checkin", "-postop", "checkout", "tr"},
       2,
       {},
       {"Usage: mktrtype"}},
      {{"mktrtype", "-element", "-preop", "checkin", "-exec", "x", "-exec", "y", "-mkattr", "a=1",
        "tr"},
       0,
       {"actions=3:1/x,1/y,3/a=1\n"},
       {}},
      {{"mktrtype", "-element", "-preop", "checkin", "-brtype", "a,b", "-stream", "s", "-bas", "bl",
        "tr"},
       0,
       {"restrictions=4:{14,a,0},{14,b,0},{28,s,36},{33,bl,39}\n"},
       {}},
      {{"mktrtype", "-element", "-preop", "checkin", "-nusers", "u1,u2", "tr"},
       0,
       {"users=2:u1,u2\n"},
       {}},
      // Only the action rows may be repeated.
      {{"mktrtype", "-element", "-preop", "checkin", "-nusers", "u1", "-nusers", "u2", "tr"},
       2,
       {},
       {"Usage: mktrtype"}},
      {{"mktrtype", "-wkf", "-pos", "a,b", "-execu", "$HOME/x;rm", "-execw", "w", "-mkh", "h,to=p",
        "-pri", "-rep", "tr"},
       0,
       {"when=2\ntrigger_kind=3\nall=0\nopkinds=2:a,b\n",
        "actions=3:5/$HOME/x;rm,6/w,4/h,to=p\nprint=1\nreplace=1\n"},
       {}},
      {many, 0, {acts + "\n", restr + "\n"}, {}},
      {{"mktrtype", "-element", "-preop", "checkin", "-brtype"},
       2,
       {},
       {"Type name required.\nUsage: mktrtype"}},
      {{"mktrtype", "-element", "-preop"},
       2,
       {},
       {"Operation name must be specified.\nUsage: mktrtype"}},
      {{"mktrtype", "-element", "-preop", "checkin", "-nusers"},
       2,
       {},
       {"User name must be specified.\nUsage: mktrtype"}},
      {{"mktrtype", "-element", "-preop", "checkin", "-exec"},
       2,
       {},
       {"String required.\nUsage: mktrtype"}},
      {{"mktrtype", "-element", "-preop", "checkin"},
       2,
       {},
       {"Type name required.\nUsage: mktrtype"}},
  });
}

}  // namespace

namespace {

TEST(CmdsynMetaTool, PolicyAndRolemapParsers) {
  std::vector<std::string> many{"lsrolemap"};
  std::string listed = "selectors=300:";
  for (int i = 0; i < 300; ++i) {
    many.push_back("r" + std::to_string(i));
    listed += (i ? "," : "") + std::string("rolemap:r") + std::to_string(i);
  }
  const std::string long_name(3000, 'p');
  check({
      {{"mkpolicy", "-rep", "-set", "f", "-rolem", "rm", "-nc", "p1"},
       0,
       {"command=mkpolicy\nrevision=0\n",
        "policies=1:p1\nreplace=1\nspare=0,0\ncreate_options=0,0\nrolemap=rm\nfile=f\n"},
       {}},
      {{"mkpolicy"}, 2, {}, {"Policy name must be specified.\nUsage: mkpolicy"}},
      {{"mkpolicy", "-set"}, 2, {}, {"Pathname required.\nUsage: mkpolicy"}},
      {{"rmpolicy", "a", "b"}, 0, {"command=rmpolicy\n", "policies=2:a,b\nspare=0,0\n"}, {}},
      {{"chpolicy", "-kind", "element", "-remove", "u1", "p1"},
       0,
       {"command=chpolicy\n",
        "principals=1:u1\nkinds=1:element\npolicies=1:p1\nadd=0\nremove=1\nmodify=0\npermission=("
        "null)\n"},
       {}},
      {{"chpolicy", "-kind", "element,branch", "-add", "u1,u2", "-per", "r", "p1"},
       0,
       {"principals=2:u1,u2\nkinds=2:element,branch\n", "permission=r\n"},
       {}},
      {{"chpolicy", "-kind", "element", "-add", "u1", "p1"},
       2,
       {},
       {"Must specify -permission with -add or -modify.\nUsage: chpolicy"}},
      {{"chpolicy", "-add", "u1", "-permission", "r", "p1"},
       2,
       {},
       {"Object kind must be specified.\nUsage: chpolicy"}},
      {{"chpolicy", "-kind", "e", "p1"},
       2,
       {},
       {"Must specify exactly one of: -add, -remove, or -modify.\n"}},
      {{"chpolicy", "-validate_pools", "-permission", "x", "p1"},
       0,
       {"permission=x\nvalidate_pools=1\n"},
       {}},
      {{"chpolicy", "-validate_pools", "-nc", "p1"},
       2,
       {},
       {"No other options can be specified with -validate_pools.\n"}},
      {{"chpolicy", "-add"}, 2, {}, {"Principal must be specified.\nUsage: chpolicy"}},
      {{"chpolicy", "-add", "u1", "-modify", "u2", "p"}, 2, {}, {"Usage: chpolicy"}},
      {{"cppolicy", "-rep", "-rolem", "r", "a", "b"},
       0,
       {"command=cppolicy\n", "existing=a\nnew=b\nreplace=1\nrolemap=r\n"},
       {}},
      {{"cppolicy", "a", "b", "c"}, 2, {}, {"\"c\"", "Usage: cppolicy"}},
      {{"cppolicy"},
       2,
       {},
       {"Existing policy name must be specified.\n",
        "Error: New policy name must be specified.\nUsage: cppolicy"}},
      {{"cprolemap", "a"}, 2, {}, {"New rolemap name must be specified.\nUsage: cprolemap"}},
      {{"mkrolemap", "-replace", "r1"},
       0,
       {"command=mkrolemap\n", "rolemaps=1:r1\nreplace=1\n", "policy=(null)\n"},
       {}},
      {{"mkrolemap", "-pol", "p", "-set", "f", "r1"}, 0, {"file=f\npolicy=p\n"}, {}},
      {{"mkrolemap", "r1"},
       2,
       {},
       {"Policy to apply rolemap to must be specified.\nUsage: mkrolemap"}},
      {{"mkrolemap", "-pol", "p"}, 2, {}, {"Rolemap name must be specified.\nUsage: mkrolemap"}},
      {{"mkrolemap", "-shared", "-policy", "p", "r1"},
       2,
       {},
       {"internal error: Unrecognized option \"-shared\"\n"}},
      {{"rmrolemap"}, 2, {}, {"Type name required.\nUsage: rmrolemap"}},
      {{"rmrolemap", "r"}, 0, {"rolemaps=1:r\nspare=0,0,0,0\n"}, {}},
      {{"chrolemap", "-role", "admin", "-add", "u1", "r"},
       0,
       {"command=chrolemap\n", "rolemaps=1:r\nadd=1\nremove=0\nrole=admin\nprincipals=1:u1\n"},
       {}},
      {{"chrolemap", "-add", "u1", "r"}, 2, {}, {"Role name must be specified.\n"}},
      {{"chrolemap", "-role", "x", "r"},
       2,
       {},
       {"Must specify exactly one of: -add or -remove.\n"}},
      {{"chrolemap", "-validate_pools", "-role", "x", "r"},
       2,
       {},
       {"No other options can be specified with -validate_pools.\n"}},
      {{"chrolemap", "-validate_pools", "r"}, 0, {"validate_pools=1\n"}, {}},
      {{"lspolicy", "p1"},
       0,
       {"command=lstype\nrevision=7\n", "selectors=1:policy:p1\nkind=(null)\n"},
       {}},
      {{"lspolicy", "x:p1"}, 0, {"selectors=1:x:p1\n"}, {}},
      {{"lspolicy"}, 0, {"selectors=0:\nkind=policy\n"}, {}},
      {{"lspolicy", "-out", "f"},
       2,
       {},
       {"The -out flag can only be used with a single object.\nUsage: lspolicy"}},
      {{"lspolicy", "-out", "f", "p1", "p2"},
       2,
       {},
       {"The -out flag can only be used with a single object.\n"}},
      {{"lspolicy", "-out", "f", "-princ", "u", "-obs", "p1"},
       0,
       {"out=f\nprincipal=u\nme=0\nobsolete=1\nlocal=0\ngraphical=0\n"},
       {}},
      {{"lspolicy", "-me", "-princ", "u"}, 2, {}, {"Usage: lspolicy"}},
      {{"lsrolemap", "-nostatus"}, 0, {"kind=rolemap\n", "format.form=1\n", "nostatus=1\n"}, {}},
      {{"lsrolemap", long_name}, 0, {"selectors=1:rolemap:" + long_name + "\n"}, {}},
      {many, 0, {listed + "\n"}, {}},
  });
  for (const char* cmd : {"rmpolicy", "rmrolemap"}) {
    auto r = run_tool({cmd, "-help"});
    EXPECT_NE(r.out.find("selector ... \n"), std::string::npos) << r.out;
  }
}

}  // namespace

namespace {

TEST(CmdsynMethodTool, ActivityParsers) {
  auto last_line = [](const std::string& cmd) {
    auto r = tool_cases::run_tool({cmd, "-help"});
    EXPECT_EQ(r.status, 0) << cmd;
    std::string t = r.out.substr(0, r.out.size() - 1);
    return t.substr(t.rfind('\n') + 1) + "\n";
  };
  EXPECT_EQ(last_line("mkactivity"), "                  [activity-selector ... ] \n");
  EXPECT_EQ(last_line("rmactivity"), "                  [-force] activity-selector ... \n");
  EXPECT_EQ(tool_cases::run_tool({"mkact", "-help"}).out,
            tool_cases::run_tool({"mkactivity", "-help"}).out);
  auto ch = tool_cases::run_tool({"chactivity", "-help"});
  EXPECT_NE(ch.out.find("\n                  -remove_task task-selector[,...] | -rmall} \n"),
            std::string::npos)
      << ch.out;
  tool_cases::check({
      {{"mkactivity", "-in", "s"},
       0,
       {"command=mkactivity\nrevision=2\n", "activities=0:\nstream=s\n"},
       {}},
      {{"mkact", "-headline", "h", "-nset", "-force", "-tasks", "t1,t2", "-nc", "a", "b"},
       0,
       {"activities=2:a,b\nstream=(null)\nheadline=h\nnset=1\nforce=1\ntasks=2:t1,t2\n",
        "comment.mode=2\n"},
       {}},
      // An empty task list stops before the next option is read.
      {{"mkactivity", "-tasks", "", "-bogus"},
       2,
       {},
       {"Task selector required.\nUsage: mkactivity"}},
      {{"mkactivity", "-in"}, 2, {}, {"Stream selector required.\n"}},
      {{"rmactivity", "-force", "a"},
       0,
       {"command=rmactivity\nrevision=1\n", "activities=1:a\nforce=1\n"},
       {}},
      {{"rmactivity", "-force"}, 2, {}, {"Activity selector required.\nUsage: rmactivity"}},
      {{"setactivity", "-view", "v", "a"},
       0,
       {"command=setactivity\nrevision=2\n", "none=0\nview=v\nactivity=a\n"},
       {}},
      {{"setactivity", "-none"}, 0, {"none=1\n", "activity=(null)\n"}, {}},
      {{"setactivity", "-tasks", "t"}, 0, {"activity=(null)\ntasks=1:t\n"}, {}},
      {{"setactivity"}, 2, {}, {"Activity selector required.\nUsage: setactivity"}},
      {{"setactivity", "-none", "a"}, 2, {}, {"Conflicting options -- see usage:\n"}},
      {{"setactivity", "-tasks", "t", "a"}, 2, {}, {"Conflicting options -- see usage:\n"}},
      {{"setactivity", "a", "b"}, 2, {}, {"\"b\""}},
      {{"chactivity", "-headline", "h", "a1", "a2"},
       0,
       {"command=chactivity\nrevision=2\n", "headline=h\nactivities=2:a1,a2\n"},
       {}},
      {{"chactivity", "-fcsets", "a", "v"},
       2,
       {},
       {"Missing to or from change set activity selector.\n"}},
      {{"chactivity", "-tcsets", "b", "v"},
       2,
       {},
       {"Missing to or from change set activity selector.\n"}},
      {{"chactivity", "-fcsets", "a", "-tcsets", "b", "v1", "v2"},
       0,
       {"from=a\nto=b\n", "versions=2:v1,v2\n"},
       {}},
      {{"chactivity", "-fcsets", "a", "-tcsets", "b"},
       2,
       {},
       {"Version selector required.\nUsage: chactivity"}},
      {{"chactivity", "-headline", "h", "-rmall", "a"},
       2,
       {},
       {"-add_task, -remove_task, -rmall mutually exclusive"}},
      {{"chactivity", "-add", "t", "a"}, 2, {}, {"Missing -tasks or task action\n"}},
      {{"chactivity", "-tasks", "a"}, 2, {}, {"Missing -tasks or task action\n"}},
      {{"chactivity", "-tasks", "-add", "t1", "-rem", "t2,t3", "a"},
       0,
       {"activities=1:a\n", "add_tasks=1:t1\nrm_tasks=2:t2,t3\nrmall=0\n"},
       {}},
      {{"chactivity", "-tasks", "-rmall"}, 2, {}, {"Activity selector required.\n"}},
      {{"chactivity", "-tasks", "-add", ""}, 2, {}, {"Task selector required.\n"}},
      {{"chactivity", "-ovaction", "-cact", "-view", "v"},
       0,
       {"activities=0:", "ovaction=1\nunset=0\ncact=1\n"},
       {}},
      {{"chactivity", "-ovaction"}, 2, {}, {"Activity selector required.\n"}},
      {{"chactivity", "-unset", "a"}, 0, {"activities=1:a\n", "unset=1\n"}, {}},
      {{"chactivity", "-cact"}, 0, {"cact=1\n"}, {}},
  });
}

}  // namespace

namespace {

TEST(CmdsynMethodTool, ComponentAndPromotionLevelParsers) {
  tool_cases::check({
      {{"mkcomp", "-root", "/r", "-c", "x", "c"},
       0,
       {"command=mkcomp\nrevision=1\n", "root=/r\ncomponent=c\n", "comment.text=x\n"},
       {}},
      {{"mkcomp", "-nroot", "c"}, 0, {"root=(null)\ncomponent=c\n"}, {}},
      {{"mkcomp", "-nroot"}, 2, {}, {"Component name must be specified.\nUsage: mkcomp"}},
      {{"mkcomp", "-nroot", "a", "b"}, 2, {}, {"\"b\""}},
      {{"rmcomp", "-force", "a", "b"},
       0,
       {"command=rmcomp\nrevision=1\n", "components=2:a,b\nforce=1\n"},
       {}},
      {{"rmcomp", "-force"}, 2, {}, {"Component name must be specified.\nUsage: rmcomp"}},
      {{"lscomp", "-tree", "-long", "-obsolete"},
       0,
       {"command=lscomp\nrevision=1\n",
        "components=0:\ninvob=(null)\nform=2\nobsolete=1\ntree=1\nfmt=(null)\n"},
       {}},
      {{"lscomp", "-fmt", "%n", "a"}, 0, {"components=1:a\n", "form=4\n", "fmt=%n\n"}, {}},
      {{"lscomp", "-invob", "v", "a"},
       2,
       {},
       {"The options given cannot be used in this combination.\nUsage: lscomp"}},
      {{"lscomp", "-invob"}, 2, {}, {"VOB selector required.\n"}},
      {{"setplevel", "-invob", "v", "-default", "B", "A", "B", "C"},
       0,
       {"command=setplevel\nrevision=1\n", "invob=v\ndefault=B\nlevels=3:A,B,C\n"},
       {}},
      {{"setplevel", "-default", "", "A"},
       2,
       {},
       {"Promotion level must be specified.\nUsage: setplevel"}},
      {{"setplevel", "-default", "A"}, 2, {}, {"Promotion level must be specified.\n"}},
      {{"setplevel", "A"}, 2, {}, {"Promotion level must be specified.\n"}},
  });
  // Without -root or -nroot only the usage is printed.
  auto r = tool_cases::run_tool({"mkcomp", "c"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err.rfind("Usage: mkcomp", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
