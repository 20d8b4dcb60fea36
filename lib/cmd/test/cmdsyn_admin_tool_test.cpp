// Black-box tests of the administration command parsers through
// tolvtool_record, in both editions where they differ.
#include "tool_cases.h"

namespace {

using namespace tool_cases;

TEST(CmdsynAdminTool, LockParsers) {
  check({
      {{"lock", "-nusers", "a,b", "p"},
       0,
       {"command=lock\nrevision=3\n",
        "operands=1:p\npname=0\nnusers=2:a,b\nversion=0\nobsolete=0\nreplace=0\n"},
       {}},
      {{"lock", "-nusers"}, 2, {}, {"User name must be specified.\nUsage: lock"}},
      {{"lock", "-obsolete", "-nusers", "a", "-pna", "-ver", "-rep", "p"},
       0,
       {"pname=1\nnusers=1:a\nversion=1\nobsolete=1\nreplace=1\n"},
       {}},
      {{"lock"}, 2, {}, {"A required argument is missing.\nUsage: lock"}},
      {{"unlock"}, 2, {}, {"A required argument is missing.\nUsage: unlock"}},
      {{"unlock", "-ver", "-c", "x", "o"},
       0,
       {"command=unlock\nrevision=2\n", "operands=1:o\nversion=1\npname=0\n", "comment.text=x\n"},
       {}},
      {{"lslock"}, 0, {"command=lslock\nrevision=3\n", "operands=0:\n"}, {}},
      {{"lslock", "-fmt"}, 2, {}, {"String required.\nUsage: lslock"}},
      {{"lslock", "-a", "-local", "-obs", "-s", "p"},
       0,
       {"operands=1:p\npname=0\nall=1\nobsolete=1\nlocal=1\nformat.form=1\n"},
       {}},
  });
}

TEST(CmdsynAdminTool, PoolParsers) {
  check({
      {{"mkpool", "-derived", "-size", "100", "50", "p"},
       0,
       {"command=mkpool\nrevision=1\n",
        "pools=1:p\nkind=2\nln=(null)\nmount=(null)\nmax=100\nreclaim=50\nage=0\nalert=(null)"
        "\nmask=0\n"},
       {}},
      {{"mkpool", "-update", "-size", "100", "50", "p"}, 0, {"kind=0\n", "mask=3\n"}, {}},
      {{"mkpool", "-update", "-age", "8", "-alert", "cmd", "p"},
       0,
       {"age=8\nalert=cmd\nmask=12\n"},
       {}},
      {{"mkpool", "-update", "p"}, 0, {"mask=0\n"}, {}},
      {{"mkpool", "-source", "-ln", "/d", "p"}, 0, {"kind=1\nln=/d\n"}, {}},
      {{"mkpool", "-derived", "-size", "100"}, 2, {}, {"Integer missing.\nUsage: mkpool"}},
      {{"mkpool", "-derived", "-size", "x", "50", "p"}, 2, {}, {"\"x\"", "Usage: mkpool"}},
      // Trailing characters and values past 32 bits are no numbers.
      {{"mkpool", "-derived", "-size", "10k", "50", "p"}, 2, {}, {"\"10k\""}},
      {{"mkpool", "-derived", "-age", "4294967296", "p"}, 2, {}, {"\"4294967296\""}},
      {{"mkpool", "-ln"}, 2, {}, {"Pathname required.\nUsage: mkpool"}},
      {{"mkpool", "-cle"}, 2, {}, {"Pool name must be specified.\nUsage: mkpool"}},
      {{"chpool"},
       2,
       {},
       {"Pool name must be specified.\n", "Error: Pathname required.\nUsage: chpool"}},
      {{"chpool", "-f", "pool", "a", "b"},
       0,
       {"command=chpool\nrevision=0\n", "pnames=2:a,b\npool=pool\nforce=1\n"},
       {}},
      {{"lspool"}, 0, {"command=lspool\nrevision=2\n", "pools=0:\n"}, {}},
      {{"lspool", "-invob"}, 2, {}, {"VOB selector required.\nUsage: lspool"}},
      {{"rmpool", "p"}, 0, {"command=rmpool\nrevision=1\n", "pools=1:p\n"}, {}},
      {{"rmpool"}, 2, {}, {"Pool name must be specified.\n"}},
  });
  // The pools are the full product's: the eltv edition does not know them.
  for (const char* cmd : {"mkpool", "lspool", "rmpool", "chpool"}) {
    auto r = run_tool({cmd, "p"}, "eltv");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(std::string("Unrecognized command: \"") + cmd + "\""), std::string::npos)
        << r.err;
  }
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, ConfigSpecParsers) {
  check({
      {{"edcs"}, 0, {"command=edcs\nrevision=1\n", "tag=(null)\npname=(null)\n"}, {}},
      {{"edcs", "-tag", "v", "-ove", "-cti", "f"},
       0,
       {"overwrite=1\nrename=0\nctime=1\nptime=0\ntag=v\npname=f\n"},
       {}},
      {{"edcs", "a", "b"}, 2, {}, {"\"b\"", "Usage: edcs"}},
      {{"edcs", "-ove", "-ren"}, 2, {}, {"Usage: edcs"}},
      {{"catcs", "-tag", "v"}, 0, {"command=catcs\nrevision=0\n", "tag=v\n"}, {}},
      {{"catcs", "x"}, 2, {}, {"\"x\"", "Usage: catcs"}},
      {{"setcs", "f"},
       0,
       {"command=setcs\nrevision=3\n", "source=0\npname=f\ndynamic_hint=0\n"},
       {}},
      {{"setcs"}, 2, {}, {"Configuration spec must be specified.\nUsage: setcs"}},
      {{"setcs", "-current", "f"}, 2, {}, {"\"f\"", "Usage: setcs"}},
      {{"setcs", "-stream"}, 0, {"source=3\npname=(null)\n"}, {}},
      {{"setcs", "-def", "-f", "-ren", "-pti"},
       0,
       {"source=2\n", "force=1\noverwrite=0\nrename=1\nctime=0\nptime=1\n"},
       {}},
      {{"setcs", "-tag"},
       2,
       {},
       {"View tag must be specified.\n",
        "Error: Configuration spec must be specified.\nUsage: setcs"}},
  });
}

TEST(CmdsynAdminTool, EventAndMastershipParsers) {
  check({
      {{"setevent", "-unset"},
       0,
       {"command=setevent\nrevision=0\n", "unset=1\ntime=(null)\nuser=(null)\n"},
       {}},
      {{"setevent", "-user", "u"}, 2, {}, {"Date-time string required.\nUsage: setevent"}},
      {{"setevent", "-time", "t"}, 2, {}, {"User name must be specified.\nUsage: setevent"}},
      {{"setevent", "-tim", "t", "-use", "u", "-gro", "g", "-nam", "N N", "-hos", "h"},
       0,
       {"unset=0\ntime=t\nuser=u\ngroup=g\nname=N N\nhost=h\n"},
       {}},
      {{"setevent", "-unset", "x"}, 2, {}, {"\"x\"", "Usage: setevent"}},
      {{"reqmaster", "b"},
       0,
       {"command=reqmaster\nrevision=1\n", "objects=1:b\noperation=7\nlist=0\n"},
       {}},
      {{"reqmaster", "-acl", "-set", "f", "v"},
       0,
       {"objects=1:v\noperation=6\n", "acl_file=f\n"},
       {}},
      {{"reqmaster", "-acl", "-edit", "v"}, 0, {"operation=5\n"}, {}},
      {{"reqmaster", "-acl", "v"}, 0, {"operation=4\n"}, {}},
      {{"reqmaster", "-deny", "-inst", "-c", "why", "bt"},
       0,
       {"operation=0\nlist=0\ninstances=1\n", "comment.text=why\n"},
       {}},
      {{"reqmaster", "-acl", "-c", "x", "v"},
       2,
       {},
       {"internal error: Unrecognized option \"-comment\"\n"}},
      {{"reqmaster", "-get", "v"}, 2, {}, {"internal error: Unrecognized option \"-get\"\n"}},
      {{"reqmaster", "-cfile", "f", "b"},
       2,
       {},
       {"internal error: Unrecognized option \"-cfile\"\n"}},
      {{"reqmaster", "-list"}, 2, {}, {"Object selector required.\nUsage: reqmaster"}},
      {{"lsmaster", "-inreplicas", "-all", "r"},
       0,
       {"command=lsmaster\nrevision=1\n",
        "replicas=1:r\nkinds=0:\nall_replicas=1\ncontact=1:-all\n"},
       {}},
      {{"lsmaster", "-inreplicas", "-ALL", "r"}, 0, {"all_replicas=0\ncontact=1:-ALL\n"}, {}},
      {{"lsmaster", "-inreplicas", "x,-all", "r"}, 0, {"all_replicas=0\ncontact=2:x,-all\n"}, {}},
      {{"lsmaster", "-kind", "brtype,lbtype", "-fmt", "%n", "-view", "v", "r"},
       0,
       {"kinds=2:brtype,lbtype\n", "view=v\nformat.form=4\nformat.fmt=%n\n"},
       {}},
      {{"lsmaster"}, 2, {}, {"Name of master replica required.\nUsage: lsmaster"}},
      {{"lsmaster", "-kind"},
       2,
       {},
       {"At least one object-selector kind required.\nUsage: lsmaster"}},
      {{"chmaster", "-long", "r"}, 2, {}, {"Conflicting options -- see usage:\nUsage: chmaster"}},
      {{"chmaster", "-all", "-long", "r"},
       0,
       {"command=chmaster\nrevision=4\n", "master=r\nall=1\n", "format.form=2\n"},
       {}},
      {{"chmaster", "-all", "r", "extra"}, 2, {}, {"\"extra\"", "Usage: chmaster"}},
      {{"chmaster", "r"}, 2, {}, {"A required argument is missing.\nUsage: chmaster"}},
      {{"chmaster", "-default", "b"},
       0,
       {"objects=1:b\npname=0\nmaster=(null)\n", "default=1\n"},
       {}},
      {{"chmaster", "-override", "-stream", "r", "s"},
       0,
       {"objects=1:s\n", "master=r\n", "stream=1\noverride=1\n"},
       {}},
      {{"chmaster", "-override", "r", "s"}, 2, {}, {"Conflicting options -- see usage:\n"}},
      {{"chmaster"}, 2, {}, {"Name of new master replica required.\nUsage: chmaster"}},
      {{"chmaster", "-all", "-obsolete_replica"},
       2,
       {},
       {"Name of original replica required.\nUsage: chmaster"}},
  });
  auto r = run_tool({"setevent", "-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  for (const char* cmd : {"reqmaster", "lsmaster", "chmaster"}) {
    auto e = run_tool({cmd, "x"}, "eltv");
    EXPECT_NE(e.err.find(std::string("Unrecognized command: \"") + cmd + "\""), std::string::npos)
        << e.err;
  }
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, RegistryAndRegionParsers) {
  check({
      {{"register", "-vob", "p"},
       0,
       {"command=register\nrevision=7\n", "view=0\nvob=1\n",
        "pname=p\nhost=(null)\nhpath=(null)\ngpath=(null)\n"},
       {}},
      {{"register", "-vob", "-host", "h", "p"},
       2,
       {},
       {"A required argument is missing.\nUsage: register"}},
      {{"register", "-vob", "-host", "h", "-hpath", "q", "p"}, 0, {"host=h\nhpath=q\n"}, {}},
      {{"register", "-vobsto", "-replace", "p"},
       2,
       {},
       {"The options given cannot be used in this combination.\n"}},
      {{"register", "-view", "-process", "p"},
       2,
       {},
       {"The options given cannot be used in this combination.\n"}},
      {{"register", "-vob"},
       2,
       {},
       {"VOB storage directory pathname must be specified.\nUsage: register"}},
      {{"register", "-view"}, 2, {}, {"View directory pathname must be specified.\n"}},
      {{"register", "-vob", "-gpath", "g", "p"}, 0, {"gpath=(null)\n"}, {}},
      {{"register", "-vob", "p", "q"}, 2, {}, {"\"q\""}},
      {{"register", "p"}, 2, {}, {"A required argument is missing.\n"}},
      {{"unregister", "-vob", "-uuid", "u"},
       0,
       {"command=unregister\nrevision=2\n", "pname=(null)\nuuid=u\n"},
       {}},
      {{"unregister", "-vobsto", "-uuid", "u", "p"},
       2,
       {},
       {"The options given cannot be used in this combination.\n"}},
      {{"unregister", "-uuid", "u"}, 2, {}, {"A required argument is missing.\n"}},
      {{"unregister", "-view"}, 2, {}, {"Pathname required.\nUsage: unregister"}},
      {{"unregister", "-vob", "-region", "r", "p"},
       2,
       {},
       {"The options given cannot be used in this combination.\n"}},
      {{"mkregion"}, 2, {}, {"Region tag must be specified.\nUsage: mkregion"}},
      {{"mkregion", "-tag", "r", "x"}, 2, {}, {"\"x\"", "Usage: mkregion"}},
      {{"mkregion", "-tag", "r", "-tco", "c", "-rep"},
       0,
       {"command=mkregion\nrevision=1\n", "tag=r\ntcomment=c\nreplace=1\n"},
       {}},
      {{"rmregion", "-tag", "r", "-password"},
       2,
       {},
       {"Password string must be specified.\nUsage: rmregion"}},
      {{"rmregion", "-tag", "r", "-password", "pw"}, 0, {"rmall=0\npassword=pw\n"}, {}},
      {{"lsregion", "-l", "-dump", "a*", "b"},
       0,
       {"command=lsregion\nrevision=1\n", "patterns=2:a*,b\nformat.form=2\n", "dump=1\n"},
       {}},
  });
  check(
      {
          {{"register", "-viewstorage", "p"},
           2,
           {},
           {"Usage: register -view [-replace] view-storage-pname\n"}},
          {{"register", "-view", "-wkf", "p"},
           2,
           {},
           {"The options given cannot be used in this combination.\n"}},
          {{"register", "-vob", "-wkf", "p"}, 0, {"vob=1\n", "wkfproject=1\n"}, {}},
          {{"unregister", "-vobstorage", "p"}, 2, {}, {"Usage: unregister"}},
      },
      "eltv");
  check_usage({{"register",
                "Usage: register -view [-replace] view-storage-pname\n"
                "       register -vob [-wkfproject] [-replace] vob-storage-pname\n"}},
              "eltv");
  check_usage({{"register",
                "Usage: register -view [-replace]\n"
                "                [-host hostname -hpath host-stg-pname]\n"
                "                view-storage-pname\n"
                "       register -vob [-wkfproject] [-replace]\n"
                "                [-host hostname -hpath host-stg-pname]\n"
                "                vob-storage-pname\n"}});
  // An unknown edition word: register and unregister end silently.
  for (const char* cmd : {"register", "unregister"}) {
    auto r = run_tool({cmd, "-help"}, "bogus");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
  }
  for (const char* cmd : {"mkregion", "rmregion", "lsregion"}) {
    auto e = run_tool({cmd}, "eltv");
    EXPECT_NE(e.err.find(std::string("Unrecognized command: \"") + cmd + "\""), std::string::npos)
        << e.err;
  }
}

TEST(CmdsynAdminTool, PasswordIsMaskedForChildrenButReachesTheRecord) {
  for (const char* prefix : {"-pas", "-passw", "-password"}) {
    auto r = run_tool({"rmregion", "-tag", "r", "-rmall", prefix, "s3cret"}, "full",
                      {"RECORD_CHILD_ENV=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("password=s3cret\n"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find(std::string("TOLVANE_CMDLINE=rmregion -tag r -rmall ") + prefix + " ********\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(
        r.out.find("TOLVANE_CMDLINE=rmregion -tag r -rmall " + std::string(prefix) + " s3cret"),
        std::string::npos);
  }
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, ProtectionParsers) {
  check({
      {{"protect", "-chrolemap", "r", "-chmod", "755", "p"}, 2, {}, {"Usage: protect"}},
      {{"protect", "-chown", "u"}, 2, {}, {"A required argument is missing.\nUsage: protect"}},
      {{"protect", "-chown", "u", "-chg", "g", "-chm", "a+r", "-r", "-d", "-nmodmaster", "-f",
        "-pna", "p"},
       0,
       {"command=protect\nrevision=3\n",
        "operands=1:p\npname=1\nrecurse=1\ndirectory=1\nfile=0\nchmod=a+r\nchown=u\nchgrp="
        "g\nchrolemap=(null)\nforce=1\nmodmaster=0\nnmodmaster=1\n"},
       {}},
      {{"protect", "-chmod"},
       2,
       {},
       {"CHMOD-style rights expression must be specified.\nUsage: protect"}},
      {{"protect", "-file", "-directory", "p"}, 2, {}, {"Usage: protect"}},
      {{"protectvob", "-remote_admin", "-enable_acls", "-min_client_flevel", "7", "v"},
       0,
       {"command=protectvob\nrevision=6\n",
        "remote_admin=1\natomic_checkin=0\nenable_acls=1\nacl_level=8\nmin_flevel_given=1\nmin_"
        "flevel=7\n"},
       {}},
      {{"protectvob", "-min_client_flevel"},
       2,
       {},
       {"-min_client_flevel flag requires a valid client-flevel.\nUsage: protectvob"}},
      {{"protectvob", "-min_client_flevel", "x", "v"}, 2, {}, {"\"x\"", "Usage: protectvob"}},
      {{"protectvob", "-evil_twin_warn", "v"}, 0, {"evil_twin=2\n"}, {}},
      {{"protectvob", "-nevil_twin_case", "-nsrfm", "-nato", "-add", "g1,g2", "-del", "g3", "v"},
       0,
       {"add_groups=2:g1,g2\ndelete_groups=1:g3\n", "atomic_checkin=2\n",
        "srfm=2\nevil_twin=0\nevil_twin_case=2\n"},
       {}},
      {{"protectvob", "-c", "x", "v"},
       2,
       {},
       {"internal error: Unrecognized option \"-comment\"\n"}},
      {{"protectvob"}, 2, {}, {"Pathname required.\nUsage: protectvob"}},
  });
  // Message 356 comes without the usage text.
  auto r = run_tool({"protectvob", "-remote_admin", "-chown", "u", "v"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(
      r.err.find("-remote_admin and -nremote_admin may not be specified with any other options.\n"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, EventUpdateAndGetParsers) {
  check({
      {{"chevent", "-app", "-c", "more"},
       2,
       {},
       {"A required argument is missing.\nUsage: chevent"}},
      {{"chevent", "-c"}, 2, {}, {"The option's value is missing.\nUsage: chevent"}},
      {{"chevent", "-event", "-invob", "v", "-rep", "-nc", "e1", "e2"},
       0,
       {"command=chevent\nrevision=1\n", "objects=2:e1,e2\nevent=1\npname=0\ninvob=v\nmode=3\n",
        "comment.mode=2\n"},
       {}},
      {{"chevent", "-event", "-pname", "e"}, 2, {}, {"Usage: chevent"}},
      {{"update"}, 0, {"command=update\nrevision=5\n", "pnames=0:\n"}, {}},
      {{"update", "-add_loadrules"},
       2,
       {},
       {"At least one load rule pathname must be specified.\nUsage: update"}},
      {{"update", "-log"}, 2, {}, {"Pathname required.\nUsage: update"}},
      {{"update", "-pri", "-f", "-nov", "-pti", "-log", "l", "-dum", "-add", "a", "b"},
       0,
       {"force=1\ngraphical=0\nprint=1\nctime=0\nptime=1\noverwrite=0\nnoverwrite=1\nrename=0\nadd_"
        "loadrules=1\nlog=l\npnames=2:a,b\ndump=1\n"},
       {}},
      {{"get", "-to", "d", "f"}, 0, {"command=get\nrevision=2\n", "to=d\npnames=1:f\n"}, {}},
      {{"get", "-to", "d"}, 2, {}, {"Pathname required.\nUsage: get -to dest-pname pname\n"}},
      {{"get", "-to"}, 2, {}, {"Pathname required.\nUsage: get"}},
  });
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, TagParsers) {
  check({
      {{"mktag", "p", "t"},
       0,
       {"command=mktag\nrevision=5\n", "vob=0\nview=1\ntag=t\npname=p\n"},
       {"Warning: Using Release 1 command syntax.\n", "Warning: Making view tags.\n"}},
      {{"mktag", "-tag", "x", "p", "t"}, 0, {"tag=t\npname=p\n"}, {}},
      {{"mktag", "p"}, 2, {}, {"View tag must be specified.\nUsage: mktag"}},
      {{"mktag", "-vob", "-nstart", "-tag", "t", "p"},
       2,
       {},
       {"Conflicting options -- see usage:\nUsage: mktag"}},
      {{"mktag", "-view", "-hpath", "h", "-tag", "t", "p"},
       0,
       {"view=1\ntag=t\npname=p\nhost=(null)\ngpath=(null)\n"},
       {}},
      {{"mktag", "-vob", "-options"},
       2,
       {},
       {"Comma separated MOUNT-style options must be specified.\nUsage: mktag"}},
      {{"mktag", "-vob", "-tag", "t", "-opt", "ro,nosuid", "-pub", "-ngp", "-reg", "r", "p"},
       0,
       {"vob=1\n", "region=r\npublic=1\noptions=2:ro,nosuid\n", "ngpath=1\n"},
       {}},
      {{"mktag", "-vob", "p"}, 2, {}, {"VOB tag must be specified.\nUsage: mktag"}},
      {{"mktag", "-vob", "-tag", "t"},
       2,
       {},
       {"VOB storage directory pathname must be specified.\n"}},
      {{"mktag", "-view", "-tag", "t", "p", "q"}, 2, {}, {"\"q\""}},
      {{"mktag", "-replace", "-region", "r", "-view", "-tag", "t", "p"}, 2, {}, {"Usage: mktag"}},
      {{"rmtag", "-view", "-password", "x", "t"},
       2,
       {},
       {"Conflicting options -- see usage:\nUsage: rmtag"}},
      {{"rmtag", "-vob"}, 2, {}, {"VOB tag must be specified.\nUsage: rmtag"}},
      {{"rmtag", "a", "b"},
       0,
       {"command=rmtag\nrevision=2\n", "vob=0\nview=1\ntags=2:a,b\n"},
       {"Warning: Using Release 1 command syntax.\n", "Warning: Removing view tag.\n"}},
      {{"rmtag", "-vob", "-all", "-pas", "pw", "t"}, 0, {"vob=1\n", "password=pw\nall=1\n"}, {}},
  });
  check(
      {
          // The vob form with neither kind flag; the command takes it as a view tag.
          {{"mktag", "-tag", "t", "p"}, 0, {"vob=0\nview=0\ntag=t\npname=p\n"}, {}},
          {{"mktag", "-tag", "t"}, 2, {}, {"VOB storage directory pathname must be specified.\n"}},
          {{"mktag", "-view", "-host", "h", "-tag", "t", "p"},
           2,
           {},
           {"Usage: mktag -view -tag snapshot-view-tag"}},
          {{"rmtag", "t"}, 0, {"vob=0\nview=0\ntags=1:t\n"}, {}},
          {{"rmtag", "-view", "-all", "t"}, 2, {}, {"Usage: rmtag {-view | -vob} tag ...\n"}},
      },
      "eltv");
}

TEST(CmdsynAdminTool, TagPasswordsAreMaskedForChildren) {
  const std::vector<std::vector<std::string>> lines = {
      {"mktag", "-vob", "-tag", "t", "PFX", "s3cret", "p"},
      {"rmtag", "-vob", "PFX", "s3cret", "t"},
  };
  for (const char* prefix : {"-pas", "-passwo"}) {
    for (auto line : lines) {
      for (auto& w : line)
        if (w == "PFX") w = prefix;
      auto r = run_tool(line, "full", {"RECORD_CHILD_ENV=1"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("password=s3cret\n"), std::string::npos) << r.out;
      std::string expect = "TOLVANE_CMDLINE=" + joined(line);
      expect.replace(expect.find("s3cret"), 6, "********");
      EXPECT_NE(r.out.find(expect + "\n"), std::string::npos) << r.out;
    }
  }
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, ViewCreationAndChangeParsers) {
  check({
      {{"mkview", "-tag", "t", "-cksum", "/s"},
       2,
       {},
       {"The -cksum option applies only when creating a snapshot view.\nUsage: mkview"}},
      {{"mkview", "-tag", "t", "-cksum", "-snapshot", "/s"},
       0,
       {"command=mkview\nrevision=9\n", "tag=t\n", "snapshot=1\nsnapshot_pname=/s\n", "cksum=1\n"},
       {}},
      {{"mkview", "-snapshot", "-region", "r", "/s"},
       2,
       {},
       {"The -reg[ion] option applies only when creating a dynamic view.\n"}},
      {{"mkview", "-cachesize", "2x"},
       2,
       {},
       {"Invalid cache size \"2x\" specified.\nUsage: mkview"}},
      {{"mkview", "-cachesize", "4", "-tag", "t", "/s"}, 0, {"vws=/s\n", "cache_size=4096\n"}, {}},
      // The value times 1024 must fit the record's word.
      {{"mkview", "-cachesize", "2097152", "-tag", "t", "/s"},
       2,
       {},
       {"Invalid cache size \"2097152\" specified.\n"}},
      {{"mkview", "-cachesize", "2097151", "-tag", "t", "/s"}, 0, {"cache_size=2147482624\n"}, {}},
      {{"mkview", "-tag", "t", "-stgloc", "s"}, 0, {"vws=(null)\n", "stgloc=s\n"}, {}},
      {{"mkview", "-tag", "t", "-stgloc", "s", "x"}, 2, {}, {"\"x\""}},
      {{"mkview", "-stream", "st", "-tag", "t", "/s"},
       0,
       {"command=sumcmd_mkview\n", "stream=st\n"},
       {}},
      {{"mkview", "/s"}, 2, {}, {"View tag must be specified.\nUsage: mkview"}},
      {{"mkview", "-tag", "t"}, 2, {}, {"View directory pathname must be specified.\n"}},
      {{"mkview", "-tag", "t", "-vws", "d", "/s"},
       2,
       {},
       {"The -vws option applies only when creating a snapshot view.\n"}},
      {{"mkview", "-sna", "-vws", "d", "-host", "h", "-hpa", "hp", "-gpa", "gp", "-tmo", "unix",
        "/s"},
       0,
       {"vws=d\nhost=h\nhpath=hp\ngpath=gp\n", "tmode=unix\n", "snapshot_pname=/s\n"},
       {}},
      {{"chview", "-force", "t"},
       2,
       {},
       {"View property (-cachesize, etc) must be specified.\nUsage: chview"}},
      {{"chview", "-cview", "-readonly"},
       0,
       {"command=chview\nrevision=0\n", "tag=(null)\n", "access_given=1\nreadonly=1\n"},
       {}},
      {{"chview", "-stream", "", "t"},
       2,
       {},
       {"View property (-cachesize, etc) must be specified.\n"}},
      {{"chview", "-cachesize", "8", "-nsh", "-readw", "-str", "s", "-f", "t"},
       0,
       {"tag=t\ncache_given=1\ncache_size=8192\ndos_given=1\nshareable_dos=0\naccess_given="
        "1\nreadonly=0\nstream_given=1\nforce=1\nstream=s\n"},
       {}},
      {{"chview", "-cachesize", "2097152", "t"},
       2,
       {},
       {"Invalid cache size \"2097152\" specified.\n"}},
      {{"chview", "-readonly"}, 2, {}, {"View tag must be specified.\nUsage: chview"}},
  });
  check(
      {
          {{"mkview", "/p"}, 0, {"tag=(null)\n", "snapshot=1\nsnapshot_pname=/p\n"}, {}},
          {{"mkview", "-vws", "d", "/p"},
           2,
           {},
           {"The -vws option is not supported in this edition.\nUsage: mkview [-snapshot]"}},
          {{"mkview", "-host", "h", "/p"}, 2, {}, {"Usage: mkview [-snapshot]"}},
      },
      "eltv");
  for (const char* allow : {"1", ""}) {
    auto r = run_tool({"mkview", "-vws", "d", "/p"}, "eltv",
                      {std::string("TOLVANE_ELTV_MKVIEW_ALLOW_VWS=") + allow});
    if (*allow) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("vws=d\n"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.status, 0);  // set but empty counts as unset
    }
  }
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, VobParsers) {
  check({
      {{"mkvob", "-tag", "/t", "/s"},
       0,
       {"command=mkvob\nrevision=9\n", "pname=/s\n", "tag=/t\n", "flevel=2147483647\nspare=0\n",
        "stgloc=(null)\nnremote_admin=0\nschema=80\n"},
       {}},
      {{"mkvob", "-tag", "vobs", "/s"},
       2,
       {},
       {"Pathname must be absolute \"vobs\".\nUsage: mkvob"}},
      {{"mkvob", "-tco"},
       2,
       {},
       {"Tag comment string must be specified.\n",
        "Error: VOB tag must be specified.\nUsage: mkvob"}},
      {{"mkvob", "-tag", "/t", "-stgloc", "s"}, 0, {"pname=(null)\n", "stgloc=s\n"}, {}},
      {{"mkvob", "-tag", "/t", "-stgloc", "s", "x"}, 2, {}, {"\"x\""}},
      {{"mkvob", "-tag", "/t", "-flevel", "x", "/s"}, 2, {}, {"\"x\"", "Usage: mkvob"}},
      {{"mkvob", "-tag", "/t", "-flevel", "5", "-schema", "54", "-opt", "ro", "-pub", "-pas", "pw",
        "-wkf", "/s"},
       0,
       {"public=1\noptions=1:ro\npassword=pw\n", "wkfproject=1\nflevel=5\n", "schema=54\n"},
       {}},
      {{"mkvob", "-options"}, 2, {}, {"String required.\nUsage: mkvob"}},
      {{"mkvob", "-tag", "/t"}, 2, {}, {"Pathname required.\nUsage: mkvob"}},
      {{"lsvob", "-graphical", "-short"},
       2,
       {},
       {"Some options are not applicable to graphical mode.\nUsage: lsvob"}},
      {{"lsvob", "-graphical", "-region", "r"},
       0,
       {"command=lsvob\nrevision=4\n", "region=r\n", "graphical=1\n"},
       {}},
      {{"lsvob", "-family", "f"}, 0, {"uuid=f\n", "family=1\n"}, {}},
      {{"lsvob", "-uuid", "u", "x"}, 0, {"vobs=0:\n", "uuid=u\n", "family=0\n"}, {}},
      {{"lsvob", "-storage"},
       2,
       {},
       {"VOB storage directory pathname must be specified.\nUsage: lsvob"}},
      {{"lsvob", "-l", "-storage", "a", "b"},
       0,
       {"vobs=2:a,b\nstorage=1\n", "format.form=2\n"},
       {}},
      {{"lsvob", "-quick"}, 2, {}, {"The -quick option may not be specified without -host.\n"}},
      {{"lsvob", "/a*", "/b"}, 0, {"vobs=2:/a*,/b\n"}, {}},
      {{"rmvob"}, 2, {}, {"Pathname required.\nUsage: rmvob"}},
      {{"rmvob", "-f", "a"},
       0,
       {"command=rmvob\nrevision=1\n", "vobs=1:a\nforce=1\nby_tag=0\n"},
       {}},
      {{"reformatvob", "-gpath", "g", "p"},
       0,
       {"command=reformatvob\nrevision=4\n", "pname=p\n", "phase=0\n", "schema=2147483647\n"},
       {}},
      {{"reformatvob", "-load", "-rm", "-schema", "54", "p"},
       0,
       {"phase=2\ndump_dir=(null)\nrm=1\nforce=0\nschema=54\n"},
       {}},
      {{"reformatvob"}, 2, {}, {"Pathname required.\nUsage: reformatvob"}},
  });
  check(
      {
          {{"mkvob", "-tag", "/t"}, 0, {"pname=(null)\n", "stgloc=-auto\n"}, {}},
          {{"mkvob", "-tag", "/t", "/s"},
           2,
           {},
           {"\"/s\"", "Usage: mkvob -tag vob-tag [-wkfproject]\n"}},
          {{"mkvob", "-tag", "/t", "-region", "r"}, 2, {}, {"Usage: mkvob"}},
          {{"lsvob", "-family", "f"}, 2, {}, {"Usage: lsvob -graphical\n"}},
          {{"reformatvob", "-host", "h", "p"},
           2,
           {},
           {"Usage: reformatvob [-dump | -load] [-rm] [-force] vob-storage-pname\n"}},
      },
      "eltv");
  auto allowed =
      run_tool({"mkvob", "-tag", "/t", "/s"}, "eltv", {"TOLVANE_ELTV_MKVOB_ALLOW_PNAME=yes"});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_NE(allowed.out.find("pname=/s\n"), std::string::npos) << allowed.out;
  EXPECT_NE(allowed.out.find("stgloc=(null)\n"), std::string::npos) << allowed.out;
  check_usage({{"lsvob",
                "Usage: lsvob -graphical [-region network-region]\n"
                "       lsvob [-short | -long] [-host hostname [-quick]]\n"
                "             [-region 'network-region-pattern']\n"
                "             ['vob-tag-pattern' ... \n"
                "              | -storage vob-storage-pname ... \n"
                "              | -uuid replica-uuid]\n"
                "              | -family vob-family-uuid]\n"}});
  check_usage({{"lsvob",
                "Usage: lsvob -graphical\n"
                "       lsvob [-short | -long]\n"
                "             ['vob-tag-pattern' ... \n"
                "              | -storage vob-storage-pname ... \n"
                "              | -uuid vob-uuid]\n"}},
              "eltv");
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, ViewLifeCycleParsers) {
  check({
      {{"lsview", "-cview"}, 0, {"command=lsview\nrevision=5\n", "views=1:(null)\n"}, {}},
      {{"lsview", "-cview", "x"}, 2, {}, {"\"x\"", "Usage: lsview"}},
      {{"lsview", "-uuid", "u", "t"}, 2, {}, {"\"t\""}},
      {{"lsview", "-full"},
       2,
       {},
       {"The -full option may not be specified without -properties.\nUsage: lsview"}},
      {{"lsview", "-quick"}, 2, {}, {"The -quick option may not be specified without -host.\n"}},
      {{"lsview", "-storage"},
       2,
       {},
       {"View directory pathname must be specified.\nUsage: lsview"}},
      {{"lsview", "-l", "-pro", "-text_mode", "-host", "h", "-quick", "a*", "b"},
       0,
       {"views=2:a*,b\n", "host=h\n", "format.form=2\n",
        "properties=1\nfull=0\ntext_mode=1\nage=0\nquick=1\n"},
       {}},
      {{"rmview", "-vob", "p", "t"},
       2,
       {},
       {"-vob may only be given to qualify other objects.\nUsage: rmview"}},
      {{"rmview", "-all", "-uuid", "u"},
       0,
       {"command=rmview\nrevision=3\n", "pname=(null)\ntag=(null)\nuuid=u\n", "all=1\n"},
       {}},
      {{"rmview", "-all", "/p"}, 0, {"pname=/p\n", "all=1\n"}, {}},
      {{"rmview", "-tag", "t"}, 0, {"pname=(null)\ntag=t\n"}, {}},
      {{"rmview"}, 2, {}, {"View directory pathname must be specified.\nUsage: rmview"}},
      {{"startview"}, 2, {}, {"View tag must be specified.\nUsage: startview"}},
      {{"startview", "a", "b"}, 0, {"command=startview\n", "tags=2:a,b\n"}, {}},
      {{"endview", "-server", "a"}, 0, {"command=endview\n", "tags=1:a\nserver=1\n"}, {}},
      {{"endview"}, 2, {}, {"View tag must be specified.\n"}},
      {{"pwv", "-root", "x"}, 2, {}, {"\"x\"", "Usage: pwv"}},
      {{"pwv", "-s", "-kfsroot"},
       0,
       {"command=pwv\nrevision=2\n", "wdview=0\nsetview=0\nroot=0\nkfsroot=1\nshort=1\n"},
       {}},
      {{"lsprivate", "-co", "-do", "-other"},
       0,
       {"command=lsprivate\nrevision=3\n", "kinds=0\n", "callbacks=null\n"},
       {}},
      {{"lsprivate", "-co", "-do", "-tag", "v", "-siz", "d1"},
       0,
       {"tag=v\ninvob=(null)\nkinds=3\n", "size=1\n", "dirs=1:d1\n"},
       {}},
      {{"lsprivate", "-invob", "v", "d"},
       2,
       {},
       {"The -invob option may not be used when specifying a directory pathname.\n"}},
      {{"recoverview", "-syn", "-vob", "v", "-tag", "t"},
       0,
       {"command=recoverview\nrevision=2\n", "synchronize=1\npname=(null)\ntag=t\nvob=v\n"},
       {}},
      {{"recoverview", "-vob"},
       2,
       {},
       {"Unique ID must be specified.\n",
        "Error: View directory pathname must be specified.\nUsage: recoverview"}},
      {{"reformatview", "-tag", "t"},
       0,
       {"command=reformatview\n", "pname=(null)\ntag=t\nphase=0\n"},
       {}},
      {{"reformatview", "-load", "/s"}, 0, {"pname=/s\ntag=(null)\nphase=2\n"}, {}},
      {{"reformatview", "-tag", "t", "x"}, 2, {}, {"\"x\""}},
  });
  // -age and -full: the message names -full once.
  auto r = run_tool({"lsview", "-age", "-full"});
  const std::string msg = "The -full option may not be specified without -properties.\n";
  ASSERT_NE(r.err.find(msg), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(msg, r.err.find(msg) + 1), std::string::npos) << r.err;
  check(
      {
          {{"lsview", "-quick"}, 2, {}, {"Usage: lsview [-short | -long]\n"}},
          {{"rmview", "-tag", "t"},
           2,
           {},
           {"The -tag option is not supported in this edition.\nUsage: rmview [-force] "
            "{snapshot-view-pname"}},
          {{"rmview", "/p"}, 0, {"pname=/p\n"}, {}},
      },
      "eltv");
  auto allowed = run_tool({"rmview", "-tag", "t"}, "eltv", {"TOLVANE_ELTV_RMVIEW_ALLOW_TAG=1"});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  for (const char* cmd : {"startview", "lsprivate"}) {
    auto e = run_tool({cmd, "x"}, "eltv");
    EXPECT_NE(e.err.find(std::string("Unrecognized command: \"") + cmd + "\""), std::string::npos)
        << e.err;
  }
  check_usage({{"lsview",
                "Usage: lsview [-short | -long] [-host hostname [-quick]]\n"
                "              [-properties [-full | -text_mode] | -age]\n"
                "              [-region 'network-region-pattern']\n"
                "              [-cview | 'view-tag-pattern' ... \n"
                "               | -storage view-storage-pname ... \n"
                "               | -uuid view-uuid]\n"}});
  check_usage({{"lsview",
                "Usage: lsview [-short | -long]\n"
                "              [-properties [-full | -text_mode] | -age]\n"
                "              [-cview | 'view-tag-pattern' ... \n"
                "               | -storage view-storage-pname ... \n"
                "               | -uuid view-uuid]\n"}},
              "eltv");
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, DerivedObjectParsers) {
  check({
      {{"lsdo", "-fmt"}, 2, {}, {"String required.\nUsage: lsdo"}},
      {{"lsdo"}, 0, {"command=lsdo\nrevision=2\n", "pnames=0:\n"}, {}},
      {{"lsdo", "-r", "-me", "-sti", "-zer", "-nsh", "-fmt", "%n", "a"},
       0,
       {"pnames=1:a\nrecurse=1\nformat.form=4\nformat.fmt=%n\nme=1\nsname=0\nstime=1\nzero="
        "1\nnshareable=1\n"},
       {}},
      {{"winkin", "-recurse", "-siblings", "d"},
       0,
       {"command=winkin\nrevision=1\n", "dos=1:d\n", "siblings=1\n"},
       {"Warning: -siblings is automatically implied by -recurse.\n"}},
      {{"winkin", "-ci", "d"},
       2,
       {},
       {"The -ci option may not be specified without -recurse.\nUsage: winkin"}},
      {{"winkin", "-adirs", "d"},
       2,
       {},
       {"The -adirs option may not be specified without -recurse or -siblings.\n"}},
      {{"winkin", "-r", "-out", "o", "d"},
       2,
       {},
       {"The -out option may not be specified with -recurse.\n"}},
      {{"winkin", "-out"},
       2,
       {},
       {"Pathname required.\n", "Error: Derived object pathname required.\nUsage: winkin"}},
      {{"rmdo", "-all"}, 0, {"command=rmdo\nrevision=0\n", "pnames=1:.\nall=1\n"}, {}},
      {{"rmdo"}, 2, {}, {"Derived object pathname required.\nUsage: rmdo"}},
      {{"rmdo", "-all", "-before"}, 2, {}, {"Date-time string required.\nUsage: rmdo"}},
      {{"rmdo", "-since", "yesterday", "a", "b"},
       0,
       {"pnames=2:a,b\nall=0\nzero=0\nbefore=(null)\nsince=yesterday\n"},
       {}},
      {{"catcr", "-type", "f", "-type", "d", "p"},
       0,
       {"command=catcr\nrevision=2\n", "types=fd\n"},
       {}},
      {{"catcr", "-recurse", "-union", "p"},
       2,
       {},
       {"-union implies -flat (or -check), -recurse is incompatible.\nUsage: catcr"}},
      {{"catcr", "-makefile", "-union", "p"},
       2,
       {},
       {"-union implies -flat (or -check), -makefile is incompatible.\n"}},
      {{"catcr", "-scripts_only", "-long", "-wd", "p"},
       2,
       {},
       {"The -scripts_only options may not be specified with -wd.\n"}},
      {{"catcr", "-scripts_only", "p"}, 0, {"zero=1\n", "scripts_only=1\n"}, {}},
      {{"catcr", "-scripts_only", "-short", "p"}, 0, {"format.form=1\n", "zero=0\n"}, {}},
      {{"catcr", "-mak", "-cri", "-fol", "p"},
       0,
       {"recurse=1\n", "critical_only=1\n", "makefile=1\n", "follow=1\n"},
       {}},
      {{"catcr"}, 2, {}, {"Derived object pathname required.\nUsage: catcr"}},
      {{"diffcr", "a"}, 0, {"command=diffcr\nrevision=2\n", "dos=1:a\n"}, {}},
      {{"diffcr", "-union", "a", "b"}, 2, {}, {"Usage: diffcr"}},
  });
  for (const char* cmd : {"lsdo", "winkin", "rmdo", "catcr", "diffcr"}) {
    auto e = run_tool({cmd, "x"}, "eltv");
    EXPECT_NE(e.err.find(std::string("Unrecognized command: \"") + cmd + "\""), std::string::npos)
        << e.err;
  }
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, SpaceAndLogParsers) {
  check({
      {{"relocate", "a"}, 2, {}, {"Pathname required.\nUsage: relocate"}},
      {{"relocate", "-qall", "-log", "l", "a", "b", "t"},
       0,
       {"command=relocate\nrevision=1\n",
        "pnames=2:a,b\ntarget=t\nlog=l\nqall=1\nupdate=0\nforce=0\n"},
       {}},
      {{"space", "-vob"}, 2, {}, {"VOB tag must be specified.\nUsage: space"}},
      {{"space", "-view"}, 2, {}, {"View tag must be specified.\n"}},
      {{"space", "-view", "-generate"},
       0,
       {"command=space\nrevision=2\n", "operands=0:\n", "kind=1\n", "generate=1\n"},
       {}},
      {{"space", "-avobs"}, 0, {"operands=0:\n", "avobs=1\n"}, {}},
      {{"space", "-scrub", "x", "-generate"}, 2, {}, {"\"x\"", "Usage: space"}},
      {{"space", "-scrub"}, 2, {}, {"Integer missing.\nUsage: space"}},
      {{"space", "-directory"}, 2, {}, {"Pathname required.\n"}},
      {{"space", "-file", "-5", "-dat", "-vob", "/v"},
       0,
       {"operands=1:/v\n", "data=1\nfile=-5\n"},
       {}},
      {{"space", "-host", "h", "-vob"}, 0, {"operands=0:\nhost=h\n"}, {}},
      {{"dospace", "-references", "n", "/v"},
       0,
       {"command=dospace\nrevision=0\n", "references=-2\n"},
       {}},
      {{"dospace", "-all", "/v"}, 0, {"references=42424242\ntop=-1\n"}, {}},
      {{"dospace", "-references", "2", "/v"},
       2,
       {},
       {"Reference count must be \"0\", \"1\" or \"n\".\n"}},
      {{"dospace", "-references", "x", "/v"},
       2,
       {},
       {"\"x\"", "Reference count must be specified.\n"}},
      {{"dospace", "-generate"}, 0, {"tags=0:\n", "generate=1\n"}, {}},
      {{"dospace"}, 2, {}, {"VOB tag must be specified.\n"}},
      {{"getlog", "-last"}, 2, {}, {"One or more log names required.\nUsage: getlog"}},
      {{"getlog", "-all", "-last"},
       0,
       {"command=getlog\nrevision=3\n", "selection=1\n", "time_mode=0\n", "number=0\n"},
       {}},
      {{"getlog", "-last", "vob"}, 0, {"logs=1:vob\n", "number=10\n"}, {}},
      {{"getlog", "-last", "5", "vob"}, 0, {"logs=1:vob\n", "number=5\n"}, {}},
      {{"getlog", "-last", "0", "vob"},
       2,
       {},
       {"Must specify a number of messages greater then 0 to display\nUsage: getlog"}},
      {{"getlog", "-around", "d", "5", "vob"}, 0, {"time_mode=3\ndate=d\nnumber=300\n"}, {}},
      {{"getlog", "-around", "d", "vob"}, 0, {"logs=1:vob\n", "number=600\n"}, {}},
      {{"getlog", "-around", "d", "35791395", "vob"},
       2,
       {},
       {"Must specify a time window greater then 0 to display\nUsage: getlog"}},
      {{"getlog", "-around", "d", "35791394", "vob"}, 0, {"number=2147483640\n"}, {}},
      {{"getlog", "-inquire", "x"}, 2, {}, {"\"x\"", "Usage: getlog"}},
      {{"getlog", "-tag", "v", "-full", "a", "b"},
       0,
       {"logs=2:a,b\ntime_mode=1\n", "target_kind=2\ntarget=v\n"},
       {}},
  });
  // dospace prints its usage as plain output after an error.
  auto d = run_tool({"dospace"});
  EXPECT_NE(d.status, 0);
  EXPECT_EQ(d.out.rfind("Usage: dospace", 0), 0u) << d.out;
  check(
      {
          {{"getlog", "-tag", "v", "x"}, 2, {}, {"Usage: getlog -graphical\n"}},
          {{"space", "-host", "h"}, 2, {}, {"Usage: space"}},
      },
      "eltv");
  // Without a tag the eltv edition asks the registry for the server host.
  auto e = run_tool({"space", "-vob"}, "eltv");
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.out.find("operands=0:\nhost="), std::string::npos) << e.out;
  EXPECT_EQ(e.out.find("host=(null)"), std::string::npos) << e.out;
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, CacheParsers) {
  check({
      {{"getcache"}, 2, {}, {"A required argument is missing.\nUsage: getcache"}},
      {{"getcache", "-view", "-cview"},
       0,
       {"command=getcache\nrevision=1\n", "operation=1\n", "tag=(null)\n"},
       {}},
      {{"getcache", "-kfs", "-reset"}, 0, {"operation=5\n"}, {}},
      {{"getcache", "-kfs", "-persistent"}, 0, {"operation=6\n"}, {}},
      {{"getcache", "-view", "-reset", "t"}, 0, {"operation=4\n", "tag=t\n"}, {}},
      {{"getcache", "-site", "-view"}, 0, {"operation=2\n", "site=1\n"}, {}},
      {{"getcache", "-view"}, 2, {}, {"View tag must be specified.\nUsage: getcache"}},
      {{"getcache", "-kfs", "-all"},
       2,
       {},
       {"Options \"-kfs\" and \"-a[ll]\" cannot be used together.\n"}},
      {{"setcache", "-view", "-site", "-cachesize", "5"},
       0,
       {"command=setcache\nrevision=5\n", "target=2\ncache_size=5120\n"},
       {}},
      {{"setcache", "-kfs", "-regdnc", "100"},
       0,
       {"target=0\n", "kfs=-1,-1,100,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1\n"},
       {}},
      {{"setcache", "-kfs", "-zone", "z", "-persistent", "-regdnc", "1"},
       2,
       {},
       {"Flags -zone and -expected_zone_count are valid only on Solaris 10 or later.\nUsage: "
        "setcache"}},
      {{"setcache", "-kfs", "-scalefactor", "2"},
       2,
       {},
       {"Scaling factor can only be set as a persistent parameter.\n"}},
      {{"setcache", "-kfs", "-regdnc", "x"}, 2, {}, {"\"x\"", "Usage: setcache"}},
      {{"setcache", "-kfs", "-regdnc", "-3"}, 2, {}, {"\"-3\""}},
      {{"setcache", "-view", "-cachesize", "2097152", "t"},
       2,
       {},
       {"Invalid cache size \"2097152\" specified.\n"}},
      {{"setcache", "-view", "-default", "-password", "p", "t"},
       2,
       {},
       {"The -password flag may only be supplied with -site.\n"}},
      {{"setcache", "-view", "-cachesize", "1", "-cto", "t"},
       2,
       {},
       {"Conflicting view and KFS options.\n"}},
      {{"setcache", "-view"}, 2, {}, {"A required argument is missing.\n"}},
      {{"setcache", "-kfs", "-persistent", "-default"},
       0,
       {"target=0\n", "persistent=1\n", "default=1\n"},
       {}},
      {{"setcache", "-kfs", "-nac", "-ncto", "-dnc", "-nrd", "-rlc", "-nrvc"},
       0,
       {"acache=2\ncto=2\ndncache=1\nrdrcache=2\nrlcache=1\nrvcache=2\n"},
       {}},
  });
  check(
      {
          {{"setcache", "-kfs", "-regdnc", "1"},
           2,
           {},
           {"Usage: setcache -view {-default | -cachesize size} {-cview | view-tag}\n"}},
          {{"getcache", "-kfs"}, 2, {}, {"Usage: getcache"}},
      },
      "eltv");
  auto r = run_tool({"setcache", "-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("                      | { -rlcache | -nrlcache } \n"
                       "                      | { -rdrcache | -nrdrcache } \n"),
            std::string::npos)
      << r.out;
  // The setcache password is masked for children like the others.
  auto m = run_tool({"setcache", "-view", "-site", "-default", "-passw", "s3cret"}, "full",
                    {"RECORD_CHILD_ENV=1"});
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_NE(m.out.find("password=s3cret\n"), std::string::npos) << m.out;
  EXPECT_NE(m.out.find("TOLVANE_CMDLINE=setcache -view -site -default -passw ********\n"),
            std::string::npos)
      << m.out;
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, HostAndServerParsers) {
  check_usage({
      {"lsclients",
       "Usage: lsclients -host hostname [ -type { registry | all } ] \n"
       "                                [ -short | -long ]\n"},
      {"chflevel",
       "Usage: chflevel [-force] [-override] -family feature-level vob-selector\n"
       "       chflevel -replica feature-level [-master] replica-selector\n"
       "       chflevel [-force] -auto\n"},
  });
  check_usage({{"lsclients", "Usage: lsclients [ -short | -long ]\n"}}, "eltv");
  const std::string sched_usage = "Usage: schedule [-host hostname] [-force]\n";
  check({
      {{"lsclients"}, 2, {}, {"Host name must be specified.\nUsage: lsclients"}},
      {{"lsclients", "-host", "h", "-type", "all", "-long"},
       0,
       {"command=lsclients\nrevision=0\n", "host=h\nclient_kind=all\nform=2\n"},
       {}},
      {{"lsclients", "-host", "h", "x"}, 2, {}, {"\"x\""}},
      {{"hostinfo", "-long", "a", "b"},
       0,
       {"command=hostinfo\nrevision=1\n", "long=1\n", "hosts=2:a,b\n"},
       {}},
      {{"hostinfo", "-properties", "-full"}, 0, {"properties=1\nfull=1\nhosts=1:"}, {}},
      // Its usage after an error is plain output.
      {{"hostinfo", "-bogus"}, 2, {"Usage: hostinfo [-long]"}, {}},
      {{"chflevel", "s"},
       0,
       {"command=chflevel\nrevision=2\n", "mode=0\nlevel=0\nselector=s\n"},
       {}},
      {{"chflevel", "-auto"}, 0, {"mode=2\n", "selector=(null)\n"}, {}},
      {{"chflevel", "-replica", "5", "-master", "r"},
       0,
       {"master=1\nmode=1\nlevel=5\nselector=r\n"},
       {}},
      {{"chflevel", "-replica", "5", "-force", "s"},
       2,
       {},
       {"-force is valid only with -family or -auto.\n"}},
      {{"chflevel", "-override", "-auto"}, 2, {}, {"-override is valid only with -family.\n"}},
      {{"chflevel", "-master", "s"}, 2, {}, {"-master is valid only with -replica.\n"}},
      {{"chflevel", "-family"}, 2, {}, {"need to be followed with an integer.\nUsage: chflevel"}},
      {{"chflevel", "-family", "9x", "s"},
       2,
       {},
       {"\"9x\"", "       chflevel -replica feature-level replica-selector\n"}},
      {{"chflevel", "-family", "3"}, 2, {}, {"VOB selector required.\nUsage: chflevel"}},
      {{"schedule", "-get", "-tasks"}, 0, {"command=scheduler\nrevision=0\n", "operation=7\n"}, {}},
      {{"schedule", "-get"}, 0, {"operation=2\n"}, {}},
      {{"schedule", "-edit", "-acl"}, 0, {"operation=4\n"}, {}},
      {{"schedule", "-get", "-job", "j"}, 0, {"operation=8\n", "argument=j\n"}, {}},
      {{"schedule", "-host", "h", "-force", "-set", "-acl", "f"},
       0,
       {"host=h\noperation=6\nforce=1\nargument=f\n"},
       {}},
      {{"schedule", "-status", "j"}, 0, {"operation=13\nforce=0\nargument=j\n"}, {}},
      {{"schedule", "-edit", "-tasks"},
       2,
       {},
       {"Illegal target (\"-tas[ks]\") specified for operation \"-edi[t]\".\n" + sched_usage}},
      {{"schedule", "-set", "-job", "j"},
       2,
       {},
       {"Illegal target (\"-job\") specified for operation \"-set\".\n"}},
      {{"schedule", "-set"}, 2, {}, {"Pathname required.\n" + sched_usage}},
      {{"schedule", "-run"}, 2, {}, {"Job Id or name required.\n"}},
      {{"schedule"}, 2, {}, {"Scheduler operation must be specified.\n" + sched_usage}},
      {{"schedule", "-get", "-run", "j"}, 2, {}, {sched_usage}},
      {{"serveradmin", "-disable", "s", "extra"},
       0,
       {"command=serveradmin\nrevision=1\n", "action=2\nserver=s\n"},
       {}},
      {{"serveradmin", "-enable"}, 2, {"Usage: serveradmin"}, {"Server name must be specified.\n"}},
      {{"serveradmin", "s"}, 2, {"Usage: serveradmin"}, {"Must specify -enable or -disable.\n"}},
  });
  check(
      {
          {{"lsclients", "-host", "h"}, 2, {}, {"Usage: lsclients [ -short | -long ]\n"}},
          {{"schedule", "-host", "h", "-get"}, 2, {}, {"Usage: schedule [-force]\n"}},
          // The eltv edition asks its server's host.
          {{"lsclients", "-short"}, 0, {"command=lsclients\n", "form=1\n"}, {}},
          {{"schedule", "-get"}, 0, {"operation=2\n"}, {}},
      },
      "eltv");
  // "serveradmin -help" prints nothing; "help serveradmin" its usage.
  auto h = run_tool({"serveradmin", "-help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, "");
  // The eltv host is never the null pointer.
  auto e = run_tool({"lsclients"}, "eltv");
  EXPECT_EQ(e.out.find("host=(null)"), std::string::npos) << e.out;
}

TEST(CmdsynAdminTool, CheckvobParser) {
  const std::string refused = "Usage: checkvob [-view view-tag]";
  check({
      {{"checkvob", "p", "q"},
       0,
       {"command=checkvob\nrevision=0\n", "mode=0\n", "pnames=2:p,q\n", "trssize=64\n"},
       {}},
      {{"checkvob", "-lock", "-oselect", "-data", "-debris", "-protections", "-cleartext", "p"},
       0,
       {"checks=7\n", "oselect=1\n", "lock=1\ncleartext=1\n"},
       {}},
      {{"checkvob"}, 2, {}, {"Pathname required.\n" + refused}},
      // The mode option comes before the options of its mode.
      {{"checkvob", "-source", "-pool", "p"}, 2, {}, {refused}},
      {{"checkvob", "-pool", "-source", "-derived", "-cleartext", "-lockpool", "-trssize", "100",
        "p"},
       0,
       {"mode=1\n", "pool_parts=7\npool_pname=p\nlock_pool=1\n", "cleartext=0\n", "trssize=100\n"},
       {}},
      {{"checkvob", "-pool"}, 2, {}, {"VOB storage directory pathname must be specified.\n"}},
      {{"checkvob", "-pool", "-trssize"}, 2, {}, {"The transaction size must be specified.\n"}},
      {{"checkvob", "-pool", "-trssize", "129", "p"}, 2, {}, {"\"129\"", refused}},
      {{"checkvob", "-pool", "-trssize", "0", "p"}, 2, {}, {"\"0\""}},
      {{"checkvob", "-pool", "-trssize", "8k", "p"}, 2, {}, {"\"8k\""}},
      {{"checkvob", "-hlinks", "-to", "-hltype", "t", "-pname", "-hldisp", "o"},
       0,
       {"mode=2\n", "selectors=1:o\npname=1\nto=1\nfrom=0\nhltype=t\n", "hldisp=1\n"},
       {}},
      {{"checkvob", "-hlinks"}, 2, {}, {"Object selector required.\n"}},
      {{"checkvob", "-to", "-hlinks", "o"}, 2, {}, {refused}},
      {{"checkvob", "-global", "-lock", "-acquire", "-protections", "-log", "l", "s"},
       0,
       {"log=l\n", "checks=0\nmode=3\n",
        "acquire=1\nprotections=1\nlock_state=1\nglobal_selector=s\n"},
       {}},
      {{"checkvob", "-global", "-unlock", "s"}, 0, {"lock_state=2\n"}, {}},
      {{"checkvob", "-global", "-lock", "-unlock", "s"}, 2, {}, {refused}},
      {{"checkvob", "-global", "-unlock", "-lock", "s"}, 2, {}, {refused}},
      {{"checkvob", "-global", "-log"}, 2, {}, {"Pathname required.\n"}},
      {{"checkvob", "-log"}, 2, {}, {"Directory pathname required.\n"}},
      {{"checkvob", "-hlinks", "-lock", "o"}, 2, {}, {refused}},
      {{"checkvob", "-wkf", "-verbose", "-vob_only", "-component", "c", "a", "b"},
       0,
       {"mode=4\n", "selectors=2:a,b\n", "verbose=1\nvob_only=1\n", "component=c\n"},
       {}},
      {{"checkvob", "-wkf"}, 2, {}, {"Object selector required.\n"}},
      {{"checkvob", "-wkf", "-pxm_dbname", "d", "-activity", "n"},
       0,
       {"pxm_dbname=d\nproject=0\nactivity=1\ndisplay_name=n\n"},
       {}},
      {{"checkvob", "-evil_twin", "-view", "v", "t"},
       0,
       {"view=v\n", "mode=5\n", "vob_tag=t\n"},
       {}},
      {{"checkvob", "-rolemap_protect"}, 2, {}, {"VOB tag must be specified.\n"}},
      {{"checkvob", "-evil_twin", "-global", "t"}, 2, {}, {refused}},
  });
  // The two method-mode refusals print no usage.
  for (auto args : std::vector<std::vector<std::string>>{
           {"checkvob", "-wkf", "-pxm_dbname", "d"},
           {"checkvob", "-wkf", "-pxm_dbname", "d", "-project", "n", "o"}}) {
    auto r = run_tool(args);
    EXPECT_NE(r.status, 0) << joined(args);
    EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("command="), std::string::npos) << r.out;
  }
  EXPECT_NE(run_tool({"checkvob", "-wkf", "-pxm_dbname", "d"})
                .err.find("The OV display name must be specified.\n"),
            std::string::npos);
  EXPECT_NE(run_tool({"checkvob", "-wkf", "-pxm_dbname", "d", "-project", "n", "o"})
                .err.find("Can either check WKF vob or OV database.\n"),
            std::string::npos);
}

}  // namespace

namespace {

TEST(CmdsynAdminTool, ReplicaSiteAndStorageLocationParsers) {
  check_usage({{"lsreplica",
                "Usage: lsreplica [-long | -short | -fmt format]\n"
                "                 [ -siblings\n"
                "                 | [-siblings] -invob vob-selector\n"
                "                 | [-inreplicas {-all | replica[,...]}] replica-selector ... \n"
                "                 ]\n"}});
  check({
      {{"lsreplica", "-fmt", "%n", "-ghosts", "r1", "r2"},
       0,
       {"command=lsreplica\nrevision=3\n", "replicas=2:r1,r2\ninvob=(null)\nform=4\nfmt=%n\n",
        "ghosts=1\n"},
       {}},
      {{"lsreplica", "-invob", "v", "r1"}, 2, {}, {"\"r1\"", "Usage: lsreplica"}},
      {{"lsreplica", "-siblings", "-invob", "v"}, 0, {"invob=v\n", "siblings=1\n"}, {}},
      {{"lsreplica", "-inreplicas", "-all"}, 0, {"all_replicas=1\ncontact=1:-all\n"}, {}},
      {{"lsreplica", "-inreplicas", "r1,-all", "a"},
       0,
       {"all_replicas=0\ncontact=2:r1,-all\n"},
       {}},
      {{"lsreplica", "-inreplicas"}, 2, {}, {"At least one replica name to contact is required"}},
      {{"lssite"}, 0, {"command=lssite\nrevision=0\n", "inquire=0\nsetting=(null)\n"}, {}},
      {{"lssite", "-inquire"}, 0, {"inquire=1\n"}, {}},
      {{"lssite", "-inquire", "x"},
       2,
       {},
       {"A setting-name may not be specified with -inquire.\nUsage: lssite"}},
      {{"lssite", "a", "b"}, 2, {}, {"\"b\""}},
      // Without -password the command gets an empty buffer, never null.
      {{"setsite", "name="},
       0,
       {"command=setsite\nrevision=1\n", "password=[]\nsetting=name=\nscope=0\n"},
       {}},
      {{"setsite", "name"},
       2,
       {},
       {"setting-name=value or setting-name= must be specified.\nUsage: setsite"}},
      {{"setsite"}, 2, {}, {"setting-name=value or setting-name= must be specified.\n"}},
      {{"setsite", "-password"}, 2, {}, {"Password string must be specified.\n"}},
      {{"setsite", "a=1", "b=2"}, 2, {}, {"\"b=2\""}},
      {{"mkstgloc", "-vob", "-host", "h", "-hpath", "p", "n", "path"},
       2,
       {},
       {"A required argument is missing.\nUsage: mkstgloc"}},
      {{"mkstgloc", "-vob", "-host", "h", "-hpath", "p", "-ngpath", "n", "path"},
       0,
       {"command=mkstorage\nrevision=2\n", "vob=1\nname=n\n",
        "pname=path\nngpath=1\nhost=h\nhpath=p\n"},
       {}},
      {{"mkstgloc", "-view", "-host", "h", "-hpath", "p", "-gpath", "g", "-region", "r", "-c", "c",
        "-force", "-private", "n", "d"},
       0,
       {"view=1\nvob=0\nname=n\ncomment=c\npname=d\nngpath=0\nhost=h\nhpath=p\ngpath=g\nregistry="
        "0\nregion=r\nforce=1\nprivate=1\n"},
       {}},
      {{"mkstgloc", "-vob", "-ngpath", "-gpath", "g", "n", "p"},
       2,
       {},
       {"The options given cannot be used in this combination.\n"}},
      {{"mkstgloc", "n", "p"}, 2, {}, {"A required argument is missing.\n"}},
      {{"mkstgloc", "-view"},
       2,
       {},
       {"Server Storage Location name must be specified.\n",
        "Server Storage Location directory pathname must be specified.\nUsage: mkstgloc"}},
      {{"mkstgloc", "-view", "n", "p", "x"}, 2, {}, {"\"x\""}},
      {{"lsstgloc", "-vob", "-long", "-host", "h", "a*", "b*"},
       0,
       {"command=lsstorage\nrevision=2\n", "vob=1\nnames=2:a*,b*\nstorage=0\nhost=h\n", "form=2\n"},
       {}},
      {{"lssto", "-storage", "p1", "p2"}, 0, {"names=2:p1,p2\nstorage=1\n"}, {}},
      {{"lsstgloc", "-storage"},
       2,
       {},
       {"Pathname to server storage area must be specified.\nUsage: lsstgloc"}},
      {{"rmstgloc", "-all", "-storage", "p"},
       0,
       {"command=rmstorage\nrevision=1\n", "name=p\nstorage=1\n", "all=1\n"},
       {}},
      {{"rmstgloc", "-region", "r", "n"}, 0, {"name=n\nstorage=0\nregion=r\n"}, {}},
      {{"rmstgloc"}, 2, {}, {"Server Storage Location name must be specified.\nUsage: rmstgloc"}},
      {{"rmstgloc", "-storage"}, 2, {}, {"Pathname to server storage area must be specified.\n"}},
      {{"rmstgloc", "n", "m"}, 2, {}, {"\"m\""}},
  });
  check(
      {
          {{"mkstgloc", "-vob", "-host", "h", "n", "p"},
           2,
           {},
           {"Usage: mkstgloc -view | -vob [-force] [-comment comment]\n                stgloc-name "
            "stgloc-pname\n"}},
          {{"mkstgloc", "-vob", "n", "p"}, 0, {"command=mkstorage\n"}, {}},
          {{"lsstgloc", "-region", "r"},
           2,
           {},
           {"Usage: lsstgloc [-view | -vob] [-short | -long]\n                [ "
            "'stgloc-name-pattern'"}},
          {{"rmstgloc", "-all", "n"}, 2, {}, {"Usage: rmstgloc { stgloc-name\n"}},
          {{"lsreplica"}, 2, {}, {"Unrecognized command: \"lsreplica\""}},
      },
      "eltv");
  // The password reaches the record and is masked for children, whatever
  // prefix of the option was typed.
  for (const char* opt : {"-pas", "-password"}) {
    auto m = run_tool({"setsite", opt, "s3cret", "a=b"}, "full", {"RECORD_CHILD_ENV=1"});
    EXPECT_EQ(m.status, 0) << m.err;
    EXPECT_NE(m.out.find("password=[s3cret]\n"), std::string::npos) << m.out;
    EXPECT_NE(m.out.find(std::string("TOLVANE_CMDLINE=setsite ") + opt + " ******** a=b\n"),
              std::string::npos)
        << m.out;
  }
}

}  // namespace
