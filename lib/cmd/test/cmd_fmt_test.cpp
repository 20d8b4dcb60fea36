// The -fmt renderer, its properties, the event printer, chevent and
// setevent, and version trees, against real repositories in a private
// product home; outputs compared byte for byte.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cmd/cmd_args.h"
#include "cmd/cmd_utl.h"
#include "ks/date_fmt.h"
#include "ks/strfmt.h"
#include "testing/support.h"
#include "testing/vob_writer.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_check.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

struct Capture {
  std::string text, errors;
  static void sink(int kind, const char* t, void* ctx) {
    auto* c = static_cast<Capture*>(ctx);
    (kind >= 4 ? c->errors : c->text) += t;
  }
  Capture() { imsg_set_sink(&Capture::sink, this); }
  ~Capture() { imsg_set_sink(nullptr, nullptr); }
};

// Renders format over an object (no repository unless given).
struct Render {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0;
  vob_mtype_t mtype = CMD_MT_LABEL_TYPE;
  const char* name = "n";
  const char* ext = "x";
  int indent = 0;
  cmd_event_rec_t* event = nullptr;
  const char* context = nullptr;
  int size = 1024;
  int status = 0;
  std::string operator()(const std::string& format) {
    char* buf = strfmt_gbuf_alloc(static_cast<size_t>(size));
    status = cmd_utl_format_event(vob, dbid, mtype, name, ext, context, indent, 0, event,
                                  format.c_str(), size, &buf);
    std::string out = buf;
    strfmt_gbuf_free(buf);
    return out;
  }
};

int64_t Now() {
  return static_cast<int64_t>(time(nullptr));
}

void SetTime(cmd_event_rec_t* e, int64_t t) {
  e->time = static_cast<int32_t>(static_cast<uint64_t>(t) & 0xffffffffu);
  e->time_hi = static_cast<int32_t>(static_cast<uint64_t>(t) >> 32);
}

}  // namespace

TEST(CmdFmt, DirectivesWithoutARepository) {
  setenv("TZ", "UTC", 1);
  tzset();
  cmd_event_rec_t ev{};
  ev.kind = VOB_EVKIND_CREATE;
  ev.user = const_cast<char*>("ann");
  ev.group = const_cast<char*>("dev");
  ev.fullname = const_cast<char*>("Ann Example");
  ev.comment = const_cast<char*>("a");
  ev.host = nullptr;
  Render r;
  r.event = &ev;
  r.indent = 2;
  struct {
    const char* format;
    std::string want;
  } cases[] = {
      {"%[\\t-\\n]i", "\t-\n\t-\n"},
      {"%i|", "\t\t|"},
      {"%u %Lu %Gu %Fu", "ann ann.dev dev Ann Example"},
      {"%h", "???"},
      {"%c", "a\n"},
      {"%Nc", "a"},
      {"%-10.3m|", "lab       |"},
      {"%10.5m|", "     label|"},
      {"%.-4m", "type"},
      {"%t|%4t|", "|    |"},
      // Column stops: blanks up to the column of the current line; past
      // it T keeps one blank and S none; tabs stop every 8 columns and a
      // character of several bytes is one column.
      {"%n%[6]Tt|", "n     |"},
      {"%n%[1]Tt|%[1]Tt|", "n | |"},
      {"abcdefg%[6]Tt|", "abcdefg |"},
      {"%n%[6]St|", "n     |"},
      {"abcdefg%[6]St|", "abcdefg|"},
      {"%[  ]i%n%[8]Tt%-5.5m|", "    n   label|"},
      {"ab\\ncd%[4]Tt|", "ab\ncd  |"},
      {"\\tx%[12]Tt|", "\tx   |"},
      {"\xc3\xa9%[3]Tt|", "\xc3\xa9  |"},
      // No stop: no column, a column that is not a number, another letter.
      {"a%Tt|a%[x]Tt|a%[3]t|a%[3]Tm", "a|a|a|alabel type"},
      {"a%[3]T2t|", "a    |"},
      {"100%% \\n\\t\\\\", "100% \n\t\\"},
      // Not directives: copied as written.
      {"%z %Q", "%z %Q"},
      {"a%[open", "a%[open"},
      {"end%", "end%"},
      {"%[a][b][c]n", "%[a][b][c]n"},
      // Label and name directives of a label type.
      {"%n|%Xn|%En|%Ln", "n|x|n|n"},
      {"%l", ""},
      {"%e", "create label type"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, r(c.format)) << c.format;
  EXPECT_EQ(0, r.status);
  // The n directive: a checkout event of a version names the plain path,
  // any other event the version-extended one.
  r.mtype = CMD_MT_VERSION;
  r.name = "/vobs/t/a.c";
  r.ext = "/vobs/t/a.c@@/main/2";
  EXPECT_EQ("/vobs/t/a.c@@/main/2", r("%n"));
  ev.kind = VOB_EVKIND_CHECKOUT;
  EXPECT_EQ("/vobs/t/a.c", r("%n"));
  EXPECT_EQ("a.c", r("%Ln"));
  // Comments: N drops exactly one newline; without N one is added only
  // when the directive has room for it.
  ev.comment = const_cast<char*>("x\n\n");
  EXPECT_EQ("x\n", r("%Nc"));
  ev.comment = const_cast<char*>("abc");
  r.size = 4;
  EXPECT_EQ("abc", r("%c"));
  r.size = 1024;
}

TEST(CmdFmt, DatesAgesAndTimesAfter2038) {
  setenv("TZ", "UTC", 1);
  tzset();
  cmd_event_rec_t ev{};
  Render r;
  r.event = &ev;
  EXPECT_EQ("unknown", r("%d"));
  struct {
    int64_t age_days;
    const char* format;
    const char* want;
  } ages[] = {
      {7, "%ABd", "#### "},  {7, "%AOd", "#    "},   {6, "%ABd", "#####"},   {30, "%ABd", "#### "},
      {31, "%ABd", "###  "}, {400, "%ABd", "     "}, {400, "%AOd", "#####"}, {61, "%AMd", "2"},
      {10, "%Ad", "10"},     {-3, "%Ad", "0"},       {-3, "%ABd", "#####"},
  };
  for (const auto& a : ages) {
    SetTime(&ev, Now() - a.age_days * 86400 - (a.age_days > 0 ? 60 : 0));
    EXPECT_EQ(a.want, r(a.format)) << a.format << " " << a.age_days;
  }
  // 2100-01-01T00:00:00Z needs both time words.
  SetTime(&ev, 4102444800LL);
  EXPECT_EQ("21000101000000", r("%Nd"));
  EXPECT_EQ("2100-01-01T00:00:00", r("%d"));
  EXPECT_EQ("2100-01-01", r("%Sd"));
  EXPECT_EQ("Friday 01 January 2100 00:00:00", r("%Vd"));
  int64_t t = 0;
  EXPECT_EQ(0, date_str_to_time("2100-01-01T00:00:00", &t));
  EXPECT_EQ(4102444800LL, t);
  for (const char* bad : {"", "2100-13-01", "2100-02-30", "tomorrowish", "@", "@12x", "2100-1-1"})
    EXPECT_NE(0, date_str_to_time(bad, &t)) << bad;
}

TEST(CmdFmt, EngineBoundsEveryAppend) {
  Render r;
  r.size = 16;
  // A huge width is clipped to the directive's room.
  std::string wide = r("%99999999999999999999m");
  EXPECT_EQ(15u, wide.size());
  EXPECT_EQ(0, r.status);
  // So are a column stop's blanks.
  EXPECT_EQ(std::string(15, ' ') + "|", r("%[999999999]Tt|"));
  r.size = 1000;
  EXPECT_EQ("n" + std::string(149, ' ') + "|", r("%n%[150]Tt|"));
  r.size = 64;
  std::string cut = r("%.2m%.2m%.2m");
  EXPECT_EQ("lalala", cut);
  // The buffer grows past its first capacity, doubling.
  char* buf = strfmt_gbuf_alloc(4);
  ASSERT_NE(nullptr, buf);
  for (int i = 0; i < 100; i++) ASSERT_EQ(0, strfmt_gbuf_append_str(&buf, "abcdefgh"));
  EXPECT_EQ(800u, strlen(buf));
  EXPECT_GE(strfmt_gbuf_capacity(buf), 801u);
  // Growth beyond the largest buffer is refused and changes nothing.
  EXPECT_EQ(1001, strfmt_gbuf_reserve(&buf, STRFMT_GBUF_MAX));
  EXPECT_EQ(1001, strfmt_gbuf_append(&buf, "x", STRFMT_GBUF_MAX));
  EXPECT_EQ(800u, strlen(buf));
  strfmt_gbuf_free(buf);
  EXPECT_EQ(nullptr, strfmt_gbuf_alloc(0));
  EXPECT_EQ(nullptr, strfmt_gbuf_alloc(static_cast<size_t>(STRFMT_GBUF_MAX) + 1));
  char text[16] = "abc";
  EXPECT_EQ(6u, imsg_make_width(text, 6, -1, 0, 0, sizeof text));
  EXPECT_STREQ("abc   ", text);
  EXPECT_EQ(2u, imsg_make_width(text, 0, 2, 1, 1, sizeof text));
  EXPECT_STREQ("  ", text);
}

// Each directive's text starts empty with the room the render gives it,
// whatever the directive before it did with its own: grew it, left text
// past its end, or dropped it.
TEST(CmdFmt, EngineGivesEachDirectiveAnEmptyTextOfItsRoom) {
  struct Seen {
    std::vector<std::string> starts;
    std::vector<size_t> rooms;
  } seen;
  auto fn = [](void* vctx, char** out, int, int, int, const char*, const char*, const char*,
               const char* letter) -> int {
    auto* s = static_cast<Seen*>(vctx);
    s->starts.emplace_back(*out);
    s->rooms.push_back(strfmt_gbuf_capacity(*out));
    switch (*letter) {
      case 'g':  // grows its text far past the room
        for (int i = 0; i < 40; i++)
          if (strfmt_gbuf_append_str(out, "0123456789")) return 1001;
        break;
      case 'x':  // drops its text
        strfmt_gbuf_free(*out);
        *out = nullptr;
        break;
      default:
        strcpy(*out, "ab");
        break;
    }
    return 0;
  };
  char* buf = strfmt_gbuf_alloc(64);
  ASSERT_NE(nullptr, buf);
  std::string digits;
  for (int i = 0; i < 40; i++) digits += "0123456789";
  // The second render starts from the scratch text the first left over.
  for (const char* format : {"%a|%g|%a|%x|%a%a", "%a|%g|%a|%x|%a%a", "%g%a"}) {
    seen = Seen{};
    ASSERT_EQ(0, strfmt_gsprintf_fmt(&buf, 32, "agx", format, &seen, fn));
    if (format[1] == 'g') {
      EXPECT_EQ(digits + "ab", std::string(buf));
      ASSERT_EQ(2u, seen.starts.size());
    } else {
      EXPECT_EQ("ab|" + digits + "|ab||abab", std::string(buf));
      ASSERT_EQ(6u, seen.starts.size());
    }
    for (size_t i = 0; i < seen.starts.size(); i++) {
      EXPECT_EQ("", seen.starts[i]) << i;
      EXPECT_EQ(33u, seen.rooms[i]) << i;
    }
  }
  strfmt_gbuf_free(buf);
}

TEST(CmdFmt, PathnameShortening) {
  struct {
    const char* path;
    int limit;
    const char* want;
  } cases[] = {
      {"/vobs/proj/src/lib/util/x.c", 20, ".../src/lib/util/x.c"},
      {"/vobs/proj/src/lib/util/x.c", 27, "/vobs/proj/src/lib/util/x.c"},
      // The first tail that fits, without the mark when that does not fit.
      {"/vobs/proj/src/lib/util/x.c", 18, "src/lib/util/x.c"},
      {"/vobs/proj/src/lib/util/x.c", 14, "lib/util/x.c"},
      {"/vobs/proj/src/lib/util/x.c", 25, ".../proj/src/lib/util/x.c"},
      // Only the last component fits: the whole text stays.
      {"/vobs/proj/src/lib/util/x.c", 4, "/vobs/proj/src/lib/util/x.c"},
      {"/a/verylongleafname", 5, "/a/verylongleafname"},
  };
  for (const auto& c : cases) {
    char out[256];
    cmd_event_shorten_pname(c.path, c.limit, sizeof out, out);
    EXPECT_STREQ(c.want, out) << c.limit;
  }
}

class CmdFmtRepo : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  stg_area_t area = stg_create_area(0);
  vob_vob_h_t_struct* vob = nullptr;
  std::string storage;
  vob_event_info_t ev{};
  uint32_t root = 0, main = 0;
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    storage = (home / "var/t.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/t", "test", 0, 0, &vob));
    ASSERT_EQ(0, vob_event_info_get_curr(vob, nullptr, &ev));
    ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &root));
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, root, &main));
  }
  void TearDown() override {
    vob_ob_close_all();
    stg_free_area(area);
    unsetenv("TVANE_HLINK_BATCH_SIZE");
  }
  uint32_t Label(const char* name) {
    uint32_t t = 0;
    EXPECT_EQ(0, vob_lbtype_create(vob, name, 0, &ev, &t));
    return t;
  }
  // A new version of the root directory on the branch.
  uint32_t NewVersion(uint32_t branch) {
    uint32_t co = 0, nv = 0;
    EXPECT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root, branch, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    EXPECT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, root, branch, nullptr, 1, 0, 0, 0, 1, 0,
                                 &ev, &nv));
    return nv;
  }
  uint32_t Branch(uint32_t ver, const char* type_name) {
    uint32_t type = 0, b = 0;
    if (vob_type_lookup(vob, CMD_MT_BRANCH_TYPE, type_name, &type) != 0) {
      EXPECT_EQ(0, vob_brtype_create(vob, type_name, 0, &ev, &type));
    }
    EXPECT_EQ(0, vob_elem_create_branch(vob, ver, type, &ev, &b));
    return b;
  }
  uint32_t Version(const char* id) {
    uint32_t v = 0;
    EXPECT_EQ(0, vob_elem_idstr_to_version(vob, root, id, &v)) << id;
    return v;
  }
  std::string Call(const std::string& lines) {
    vob_ob_close_all();
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "call", storage + "/db"},
                             "open\nstart 2 1\n" + lines + "end\nclose\n");
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(0, vob_resolve_vob("/vobs/t", 0, &vob));
    return r.out;
  }
  Render For(uint32_t dbid, vob_mtype_t m, const char* name = "n", const char* ext = "x") {
    Render r;
    r.vob = vob;
    r.dbid = dbid;
    r.mtype = m;
    r.name = name;
    r.ext = ext;
    return r;
  }
  tv_testing::RunResult Tool(const std::vector<std::string>& args) {
    vob_ob_close_all();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = tv_testing::run(argv);
    EXPECT_EQ(0, vob_resolve_vob("/vobs/t", 0, &vob));
    return r;
  }
};

TEST_F(CmdFmtRepo, LabelListsNamesAndShortenedPaths) {
  uint32_t v0 = Version("/main/0");
  Render r = For(v0, CMD_MT_NSDIR_VERSION);
  EXPECT_EQ("", r("%l"));
  EXPECT_EQ("", r("%Cl"));
  std::vector<uint32_t> types;
  for (const char* n : {"L1", "L2", "L3", "L4", "L5"}) types.push_back(Label(n));
  ASSERT_EQ(0, vob_ver_add_labels(vob, v0, types.data(), 5, 0, &ev));
  // The repository lists a version's labels newest first.
  EXPECT_EQ("(L5, L4, L3, L2, L1)", r("%l"));
  EXPECT_EQ("L5 L4 L3 L2 L1", r("%Nl"));
  EXPECT_EQ("(L5, L4, L3, ...)", r("%Cl"));
  // The precision is the limit and no longer cuts the text.
  EXPECT_EQ("(L5, ...)", r("%C.1l"));
  EXPECT_EQ("(L5, L4, L3, L2, L1)", r("%C.9l"));
  // The S modifier names an element by its pathname and shortens it.
  Render e = For(root, CMD_MT_NSDIR_ELEM, "/vobs/proj/src/lib/util/x.c", "x");
  EXPECT_EQ(".../src/lib/util/x.c", e("%.20Sn"));
  EXPECT_EQ(std::to_string(root), e("%Dn"));
  // A version through its identifier, its predecessor with P.
  uint32_t v1 = NewVersion(main);
  Render v = For(v1, CMD_MT_NSDIR_VERSION, "/vobs/t");
  EXPECT_EQ("/vobs/t@@/main/1", v("%Vn"));
  EXPECT_EQ("/vobs/t@@/main/0", v("%PVn"));
  EXPECT_EQ("/vobs/t@@/main/0", v("%[predecessor]p"));
}

TEST_F(CmdFmtRepo, Properties) {
  uint32_t l1 = Label("L1");
  Render r = For(l1, CMD_MT_LABEL_TYPE, "L1", "lbtype:L1@/vobs/t");
  EXPECT_EQ("unlocked", r("%[locked]p"));
  ASSERT_EQ(0, vob_obj_set_lock(vob, l1, 0, nullptr, 0, &ev));
  EXPECT_EQ("locked", r("%[locked]p"));
  uint32_t l2 = Label("L2");
  ASSERT_EQ(0, vob_obj_set_lock(vob, l2, 0, nullptr, 1, &ev));
  EXPECT_EQ("obsolete", For(l2, CMD_MT_LABEL_TYPE)("%[locked]p"));
  EXPECT_EQ("L1|label type|unreplicated|", r("%[name]p|%[kind]p|%[replicated]p|%[nosuch]p"));
  // Without an extended name given, a named object's selector is read
  // where a directive shows it (and kept for the next one).
  Render lazy = For(l1, CMD_MT_LABEL_TYPE, "L1");
  lazy.ext = nullptr;
  EXPECT_EQ("L1|L1", lazy("%n|%[name]p"));
  EXPECT_EQ("L1|lbtype:L1@/vobs/t|lbtype:L1@/vobs/t", lazy("%n|%Xn|%Xn"));
  lazy.dbid = 999999;
  EXPECT_EQ("L1|" + std::string(cmd_event_name_unknown_str()), lazy("%n|%Xn"));
  // Request-for-mastership states exist only in a replicated repository.
  uint32_t brtype = 0;
  ASSERT_EQ(0, vob_brtype_create(vob, "dev", 0, &ev, &brtype));
  EXPECT_EQ("", For(brtype, CMD_MT_BRANCH_TYPE)("%[reqmaster]p"));
  EXPECT_EQ("", For(main, CMD_MT_BRANCH)("%[reqmaster]p"));
  // Tasks bound to a version are concatenated.
  Call(
      "root = get_wk 2\nbra = main_branch $root\nv0 = branch_ver $bra 0\n"
      "task_associate $v0 0 1 T1\ntask_associate $v0 0 1 T2\n");
  EXPECT_EQ("T1T2", For(Version("/main/0"), CMD_MT_NSDIR_VERSION)("%[tasks]p"));
  EXPECT_EQ("", For(root, CMD_MT_NSDIR_ELEM)("%[tasks]p"));
}

TEST_F(CmdFmtRepo, HyperlinkProperty) {
  uint32_t l1 = Label("L1"), l2 = Label("L2"), self = 0, to = 0;
  ASSERT_EQ(0, vob_hlink_create_wk(vob, l1, vob, l1, VOB_WKOBJ_HLTYPE_MERGE, nullptr, nullptr, &ev,
                                   &self));
  ASSERT_EQ(
      0, vob_hlink_create_wk(vob, l2, vob, l1, VOB_WKOBJ_HLTYPE_MERGE, nullptr, nullptr, &ev, &to));
  char sid[1024], tid[1024];
  ASSERT_EQ(0, vob_hlink_get_idstr(vob, self, sizeof sid, sid));
  ASSERT_EQ(0, vob_hlink_get_idstr(vob, to, sizeof tid, tid));
  Render r = For(l1, CMD_MT_LABEL_TYPE, "L1", "lbtype:L1@/vobs/t");
  // A link from the object to itself is listed once, in the first pass.
  std::string want = std::string("\"") + sid + "\" -> \"lbtype:L1@/vobs/t\" \"" + tid +
                     "\" <- \"lbtype:L2@/vobs/t\" ";
  {
    Capture c;
    EXPECT_EQ(want, r("%[hlinks]p"));
    EXPECT_EQ(std::string("\"") + sid + "\" \"" + tid + "\" ", r("%[hlinks]Hp"));
    // Read in batches, or all at once for 0 and negative sizes.
    for (const char* size : {"1", "0", "-4"}) {
      setenv("TVANE_HLINK_BATCH_SIZE", size, 1);
      EXPECT_EQ(want, r("%[hlinks]p")) << size;
    }
    EXPECT_EQ("", c.errors);
  }
  Capture c;
  setenv("TVANE_HLINK_BATCH_SIZE", "x", 1);
  EXPECT_EQ("", r("%[hlinks]p"));
  EXPECT_EQ("Problem with TVANE_HLINK_BATCH_SIZE variable.\n", c.errors);
}

namespace {

// Runs fn in a child process with its output captured: the separator is
// read once per process.
std::string InChild(const std::function<void()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    {
      Capture c;
      fn();
      std::string all = c.text + c.errors;
      if (write(fds[1], all.data(), all.size()) < 0) _exit(2);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

}  // namespace

TEST_F(CmdFmtRepo, EventPrinter) {
  uint32_t l1 = Label("L1");
  cmd_event_rec_t e{};
  e.kind = VOB_EVKIND_CREATE;
  e.user = const_cast<char*>("ann");
  e.group = const_cast<char*>("dev");
  e.host = const_cast<char*>("h1");
  SetTime(&e, 1700000000);
  vob_ob_close_all();
  std::string three = InChild([&] {
    setenv("TOLVANE_EVNT_SEP", "--", 1);
    vob_resolve_vob("/vobs/t", 0, &vob);
    for (int i = 0; i < 3; i++)
      cmd_utl_print_event(vob, l1, CMD_MT_LABEL_TYPE, 0, "L1", 0, nullptr, 0, &e, CMD_FORMAT_FMT,
                          i == 1 ? "%n %Xn\\n" : "%n\\n", 0, nullptr);
  });
  EXPECT_EQ("L1\n--\nL1 lbtype:L1@/vobs/t\n--\nL1\n", three);
  std::string plain = InChild([&] {
    unsetenv("TOLVANE_EVNT_SEP");
    vob_resolve_vob("/vobs/t", 0, &vob);
    e.comment = const_cast<char*>("a\n");
    cmd_utl_print_event(vob, l1, CMD_MT_LABEL_TYPE, 0, "L1", 0, nullptr, 0, &e, CMD_FORMAT_DEFAULT,
                        nullptr, 0, nullptr);
    e.comment = const_cast<char*>("one\ntwo");
    cmd_utl_print_event(vob, l1, CMD_MT_LABEL_TYPE, 0, "L1", 0, nullptr, 0, &e, CMD_FORMAT_LONG,
                        nullptr, 3, nullptr);
    cmd_utl_print_event(vob, l1, CMD_MT_LABEL_TYPE, 0, "L1", 0, nullptr, 0, &e, CMD_FORMAT_SHORT,
                        nullptr, 0, nullptr);
  });
  EXPECT_EQ(
      "2023-11-14.22:13  ann        create label type \"L1\"\n"
      "  \"a\n"
      "   \"\n"
      "2023-11-14T22:13:20    ann.dev@h1\n"
      "  \"L1\"\n"
      "  \"one\n"
      "   two\"\n"
      "L1\n",
      plain);
}

TEST_F(CmdFmtRepo, CheckoutEventsNameThePlainPathAndTheBaseVersion) {
  uint32_t co = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root, main, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co));
  vob_event_t stored{};
  ASSERT_EQ(0, vob_obj_find_event(vob, co, VOB_EVKIND_CHECKOUT, area, &stored));
  cmd_event_rec_t e{};
  cmd_event_from_stored(&stored, area, &e);
  Render r = For(co, CMD_MT_NSDIR_VERSION, "/vobs/t", "/vobs/t@@/main/CHECKEDOUT");
  r.event = &e;
  EXPECT_EQ("/vobs/t", r("%n"));
  EXPECT_EQ("/vobs/t@@/main/0|reserved|mastered", r("%f|%Rf|%Mf"));
  EXPECT_EQ("from /vobs/t@@/main/0", r("%[from ]f"));
  vob_ob_close_all();
  std::string line = InChild([&] {
    vob_resolve_vob("/vobs/t", 0, &vob);
    e.comment = nullptr;
    cmd_utl_print_event(vob, co, CMD_MT_NSDIR_VERSION, 0, "/vobs/t", 0, nullptr, 0, &e,
                        CMD_FORMAT_DEFAULT, nullptr, 0, nullptr);
  });
  EXPECT_NE(std::string::npos, line.find("\"/vobs/t\" from /main/0 (reserved)\n")) << line;
}

TEST_F(CmdFmtRepo, CheventAndSeteventThroughTheTool) {
  Label("L1");
  auto refused = Tool({"chevent", "-invob", "/vobs/t", "-c", "x", "lbtype:L1@/vobs/t"});
  EXPECT_EQ(2, refused.status);
  EXPECT_NE(std::string::npos, refused.err.find("cannot be used in this combination"))
      << refused.err;
  uint32_t l1 = 0;
  ASSERT_EQ(0, vob_type_lookup(vob, CMD_MT_LABEL_TYPE, "L1", &l1));
  vob_event_t stored{};
  ASSERT_EQ(0, vob_obj_find_event(vob, l1, VOB_EVKIND_CREATE, area, &stored));
  EXPECT_STREQ("", stored.comment);
  auto ok = Tool({"chevent", "-c", "hello", "lbtype:L1@/vobs/t"});
  EXPECT_EQ(0, ok.status) << ok.err;
  EXPECT_EQ("Modified event of label type \"L1\".\n", ok.out);
  ASSERT_EQ(0, vob_obj_find_event(vob, l1, VOB_EVKIND_CREATE, area, &stored));
  EXPECT_STREQ("hello", stored.comment);
  auto ins = Tool({"chevent", "-insert", "-c", "well, ", "lbtype:L1@/vobs/t"});
  EXPECT_EQ(0, ins.status) << ins.err;
  ASSERT_EQ(0, vob_obj_find_event(vob, l1, VOB_EVKIND_CREATE, area, &stored));
  EXPECT_STREQ("well, hello", stored.comment);
  auto byid = Tool({"chevent", "-event", "-invob", "/vobs/t", "-replace", "-c", "new",
                    std::to_string(stored.event)});
  EXPECT_EQ(0, byid.status) << byid.err;
  EXPECT_EQ("Modified event \"" + std::to_string(stored.event) + "\".\n", byid.out);
  auto missing = Tool({"chevent", "-event", "-invob", "/vobs/t", "-c", "x", "999999"});
  EXPECT_NE(0, missing.status);
  EXPECT_NE(std::string::npos, missing.err.find("Event not found: \"999999\".")) << missing.err;
  auto bad = Tool({"setevent", "-time", "someday", "-user", "nobody"});
  EXPECT_EQ(2, bad.status);
  EXPECT_NE(std::string::npos, bad.err.find("Invalid date-time: \"someday\"")) << bad.err;
  EXPECT_NE(std::string::npos, bad.out.find("A date-time is one of:")) << bad.out;
  auto unset = Tool({"setevent", "-unset"});
  EXPECT_EQ(0, unset.status) << unset.err;
}

TEST_F(CmdFmtRepo, SeteventDefaultsTheProcessEvents) {
  EXPECT_EQ(0, vob_event_info_set_default(nullptr, nullptr, "Full", "h9", 5, 0));
  vob_event_info_t info{};
  ASSERT_EQ(0, vob_event_info_get_def_or_curr(vob, nullptr, &info));
  EXPECT_EQ(5, info.time);
  EXPECT_STREQ("h9", vob_event_info_default_host());
  // The repository's events hold 31-bit times: a later one is refused and
  // the default stays as it was.
  EXPECT_EQ(1001, vob_event_info_set_default(nullptr, nullptr, nullptr, nullptr, 5, 1));
  EXPECT_EQ(1001, vob_event_info_set_default(nullptr, nullptr, nullptr, nullptr, -1, -1));
  EXPECT_STREQ("h9", vob_event_info_default_host());
  if (geteuid() != 0) {
    // Another identity stands only for a privileged process.
    EXPECT_EQ(1001, vob_event_info_set_default("root", nullptr, nullptr, nullptr, 0, 0));
  }
  EXPECT_EQ(0, vob_event_info_clear_default());
  ASSERT_EQ(0, vob_event_info_get_def_or_curr(vob, nullptr, &info));
  EXPECT_EQ(0, info.reserved[0]);
  EXPECT_EQ(nullptr, vob_event_info_default_host());
}

// A tool session: the events of the changes after setevent carry its
// time, user and host, until -unset.
TEST_F(CmdFmtRepo, SeteventReachesTheEventsOfLaterChanges) {
  struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(nullptr, pw);
  const std::string me = pw->pw_name;
  vob_ob_close_all();
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tolvtool"},
                           "setevent -time 2030-01-02T03:04:05 -user " + me +
                               " -name Someone -host h9\n"
                               "mklbtype -nc S1@/vobs/t\n"
                               "lshistory -fmt \"%d %u %h %Fu%c\" lbtype:S1@/vobs/t\n"
                               "setevent -unset\n"
                               "mklbtype -nc S2@/vobs/t\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Created label type \"S1\".\n2030-01-02T03:04:05 " + me +
                " h9 SomeoneCreated label type \"S2\".\n",
            r.out);
  ASSERT_EQ(0, vob_resolve_vob("/vobs/t", 0, &vob));
  uint32_t s1 = 0, s2 = 0;
  ASSERT_EQ(0, vob_type_lookup(vob, CMD_MT_LABEL_TYPE, "S1", &s1));
  ASSERT_EQ(0, vob_type_lookup(vob, CMD_MT_LABEL_TYPE, "S2", &s2));
  vob_event_t e1{}, e2{};
  ASSERT_EQ(0, vob_obj_find_event(vob, s1, VOB_EVKIND_CREATE, area, &e1));
  ASSERT_EQ(0, vob_obj_find_event(vob, s2, VOB_EVKIND_CREATE, area, &e2));
  EXPECT_EQ(1893553445, e1.time);
  EXPECT_STREQ("h9", e1.host);
  EXPECT_STREQ(me.c_str(), e1.login);
  EXPECT_NEAR(static_cast<double>(Now()), static_cast<double>(e2.time), 600.0);
  EXPECT_STRNE("h9", e2.host);
  // A time the repository cannot record is a bad time, and nothing changes.
  auto late = Tool({"setevent", "-time", "2100-01-01T00:00:00", "-user", me});
  EXPECT_EQ(2, late.status);
  EXPECT_NE(std::string::npos, late.err.find("Invalid date-time: \"2100-01-01T00:00:00\""))
      << late.err;
  EXPECT_NE(std::string::npos, late.out.find("A date-time is one of:")) << late.out;
}

TEST_F(CmdFmtRepo, VersionTrees) {
  // /main: 0 1 2 3; /main/dev from /main/1: 0 1; /main/dev/fix from
  // /main/dev/1: 0; /main/old from /main/2 (obsolete): 0 1, and
  // /main/old/sub from /main/old/0: 0.
  uint32_t v1 = NewVersion(main);
  uint32_t v2 = NewVersion(main);
  NewVersion(main);
  uint32_t dev = Branch(v1, "dev");
  uint32_t dev1 = NewVersion(dev);
  Branch(dev1, "fix");
  uint32_t old = Branch(v2, "old");
  NewVersion(old);
  Branch(Version("/main/old/0"), "sub");
  std::vector<uint32_t> labels{Label("A"), Label("B"), Label("C")};
  uint32_t v3 = Version("/main/3");
  ASSERT_EQ(0, vob_ver_add_labels(vob, v3, labels.data(), 3, 0, &ev));
  auto print = [&](int prune, int limit, int obsolete) {
    cmd_vtree_branch_t* tree = nullptr;
    EXPECT_EQ(0, cmd_utl_get_vtree(vob, root, 0, 1, prune, 1, limit, 1, 0, area, &tree));
    Capture c;
    EXPECT_EQ(0, cmd_utl_print_vtree("/vobs/t", vob, tree, 0, 0, limit, 1, 0, 1, obsolete));
    EXPECT_EQ("", c.errors);
    return c.text;
  };
  EXPECT_EQ(
      "/vobs/t@@/main\n"
      "/vobs/t@@/main/1\n"
      "/vobs/t@@/main/dev\n"
      "/vobs/t@@/main/dev/1\n"
      "/vobs/t@@/main/dev/fix\n"
      "/vobs/t@@/main/dev/fix/0\n"
      "/vobs/t@@/main/2\n"
      "/vobs/t@@/main/old\n"
      "/vobs/t@@/main/old/0\n"
      "/vobs/t@@/main/old/sub\n"
      "/vobs/t@@/main/old/sub/0\n"
      "/vobs/t@@/main/old/1\n"
      "/vobs/t@@/main/3 (C, B, ...)\n",
      print(1, 2, 1));
  EXPECT_NE(std::string::npos, print(0, -1, 1).find("/vobs/t@@/main/0\n"));
  EXPECT_NE(std::string::npos, print(0, -1, 1).find("/vobs/t@@/main/3 (C, B, A)\n"));
  EXPECT_NE(std::string::npos, print(0, 0, 1).find("/vobs/t@@/main/3\n"));
  // An obsolete branch hides its line and versions, not the branches below.
  ASSERT_EQ(0, vob_obj_set_lock(vob, old, 0, nullptr, 1, &ev));
  std::string hidden = print(1, 2, 0);
  EXPECT_EQ(std::string::npos, hidden.find("/main/old\n")) << hidden;
  EXPECT_EQ(std::string::npos, hidden.find("/main/old/0\n")) << hidden;
  EXPECT_NE(std::string::npos, hidden.find("/vobs/t@@/main/old/sub\n/vobs/t@@/main/old/sub/0\n"))
      << hidden;
  // A merge to a version of another element prints no arrow; one within the
  // element does.
  uint32_t lf = 0, lf0 = 0, link = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_LOST_FOUND, &lf));
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, lf, "/main/0", &lf0));
  ASSERT_EQ(0, vob_hlink_create_wk(vob, dev1, vob, lf0, VOB_WKOBJ_HLTYPE_MERGE, nullptr, nullptr,
                                   &ev, &link));
  EXPECT_EQ(std::string::npos, print(1, 2, 1).find("->"));
  ASSERT_EQ(0, vob_hlink_create_wk(vob, dev1, vob, v3, VOB_WKOBJ_HLTYPE_MERGE, nullptr, nullptr,
                                   &ev, &link));
  EXPECT_NE(std::string::npos, print(1, 2, 1).find("/vobs/t@@/main/dev/1\n  -> /main/3\n"));
  // Bad arguments are refused.
  cmd_vtree_branch_t* tree = nullptr;
  Capture c;
  EXPECT_EQ(1072, cmd_utl_get_vtree(vob, root, 0, 1, 1, 1, 0, 0, 0, CMD_AREA_HEAP, &tree));
  EXPECT_EQ(1072, cmd_utl_print_vtree("/vobs/t", vob, nullptr, 0, 0, 0, 0, 0, 0, 0));
}

TEST_F(CmdFmtRepo, PrunedTreeKeepsBranchPointsCheckoutsAndLastVersions) {
  uint32_t v1 = NewVersion(main);
  NewVersion(main);
  NewVersion(main);
  Branch(v1, "dev");
  uint32_t co = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root, main, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co));
  cmd_vtree_branch_t* tree = nullptr;
  ASSERT_EQ(0, cmd_utl_get_vtree(vob, root, 0, 1, 1, 1, 0, 0, 0, area, &tree));
  Capture c;
  ASSERT_EQ(0, cmd_utl_print_vtree("/vobs/t", vob, tree, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(
      "/vobs/t@@/main\n"
      "/vobs/t@@/main/1\n"
      "/vobs/t@@/main/dev\n"
      "/vobs/t@@/main/dev/0\n"
      "/vobs/t@@/main/3\n"
      "/vobs/t@@/main/CHECKEDOUT\n",
      c.text);
}

TEST_F(CmdFmtRepo, ProbeRendersEventsAndTrees) {
  Label("L1");
  NewVersion(main);
  vob_ob_close_all();
  auto r = tv_testing::run({tv_testing::test_bin_dir() + "/cmd_probe"},
                           "fmt lbtype:L1@/vobs/t %n|%m|%e|%[locked]p\\n\n"
                           "fmt lbtype:L1@/vobs/t %\n"
                           "vtree /vobs/t\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "L1|label type|make label type|unlocked\n\n"
      "fmt 0\n"
      "%\n"
      "fmt 0\n"
      "/vobs/t@@/main\n"
      "/vobs/t@@/main/1\n"
      "vtree 0\n",
      r.out);
  EXPECT_EQ(0, vob_resolve_vob("/vobs/t", 0, &vob));
}

// Users, domains, checkpoints, policies and role maps as the database
// records them.
TEST_F(CmdFmtRepo, SecurityAndRecordProperties) {
  // The first object each call line creates.
  auto first = [&](const std::string& lines) {
    std::smatch m;
    std::string out = Call(lines);
    return std::regex_search(out, m, std::regex("obj=([0-9]+)")) ? uint32_t(std::stoul(m[1])) : 0u;
  };
  uint32_t d = first("d = obj_create 34 D1\ndomain_set $d corp\n");
  uint32_t u = first("u = obj_create 32 U1\nuser_set $u Ann_Example ann@example.org " +
                     std::to_string(d) + " ann ann-id\n");
  uint32_t c =
      first("c = obj_create 33 C1\nk = obj_create 35 K1\ncheckpoint_set $c $k 0 first second\n");
  uint32_t p = first(
      "p = obj_create 43 P1\nr = obj_create 44 R1\nrolemap_set_policy $r $p\n"
      "root = get_wk 2\nobj_assoc_rolemap $root $r\n");
  uint32_t r = 0;
  ASSERT_EQ(0, vob_type_lookup(vob, CMD_MT_ROLEMAP, "R1", &r));
  EXPECT_EQ("Ann_Example|ann@example.org", For(u, CMD_MT_USER)("%[full_name]p|%[email]p"));
  EXPECT_EQ("corp", For(d, CMD_MT_DOMAIN)("%[domain_name]p"));
  EXPECT_EQ("first|second", For(c, CMD_MT_CHECKPOINT)("%[title]p|%[checkpoint_text]p"));
  EXPECT_EQ("P1|policy:P1@/vobs/t", For(r, CMD_MT_ROLEMAP)("%[policy]p|%[policy]Xp"));
  EXPECT_EQ("R1 |\"R1\",\n", For(p, CMD_MT_POLICY)("%[rolemaps]p|%[rolemaps]CNQp"));
  EXPECT_EQ("R1|rolemap:R1@/vobs/t", For(root, CMD_MT_NSDIR_ELEM)("%[rolemap]p|%[rolemap]Xp"));
  // Elements are named in the current view: without one they are left out
  // with the warning.
  Capture cap;
  EXPECT_EQ("", For(r, CMD_MT_ROLEMAP)("%[protected_objs]p"));
  EXPECT_NE(std::string::npos, cap.errors.find("One or more protected objects are not listed"))
      << cap.errors;
}

// Parents, parent chains and children of the change method's objects.
TEST_F(CmdFmtRepo, MethodObjectParentsAndChildren) {
  Call(
      "top = obj_create 36 Top\nsub = obj_create 36 Sub\nwkf_folder_set $sub $top\n"
      "pr = obj_create 37 Proj\nwkf_project_set $pr $sub\n"
      "st = obj_create 39 Main\nwkf_stream_set $st $pr\n"
      "act = obj_create 38 Fix\nwkf_activity_set $act $st Fix_the_bug\n");
  auto named = [&](vob_mtype_t m, const char* name) {
    uint32_t id = 0;
    EXPECT_EQ(0, vob_type_lookup(vob, m, name, &id)) << name;
    return id;
  };
  uint32_t top = named(CMD_MT_FOLDER, "Top"), sub = named(CMD_MT_FOLDER, "Sub");
  uint32_t act = named(CMD_MT_ACTIVITY, "Fix");
  EXPECT_EQ("Main|Top/Sub/Proj/Main/Fix|Top Sub Proj Main Fix|Fix_the_bug",
            For(act, CMD_MT_ACTIVITY)("%[parent]p|%[parent]Pp|%[parent]SPp|%[title]p"));
  EXPECT_EQ("Sub", For(top, CMD_MT_FOLDER)("%[children]p"));
  EXPECT_EQ("Proj", For(sub, CMD_MT_FOLDER)("%[children]p"));
  EXPECT_EQ("Main", For(named(CMD_MT_PROJECT, "Proj"), CMD_MT_PROJECT)("%[children]p"));
  EXPECT_EQ("Top/Sub|Top", For(sub, CMD_MT_FOLDER)("%[parent]Pp|%[parent]p"));
  EXPECT_EQ("Top|", For(top, CMD_MT_FOLDER)("%[parent]Pp|%[parent]p"));
}

// A parent chain deeper than 256 objects renders nothing with P; the plain
// parent still names the next one up.  (The engine refuses a folder that
// would be its own ancestor, so a cycle cannot be stored.)
TEST_F(CmdFmtRepo, ParentChainsStopAtTheDepthLimit) {
  std::string lines = "f0 = obj_create 36 F0\n";
  for (int i = 1; i < 300; i++)
    lines += "f" + std::to_string(i) + " = obj_create 36 F" + std::to_string(i) +
             "\nwkf_folder_set $f" + std::to_string(i) + " $f" + std::to_string(i - 1) + "\n";
  Call(lines);
  auto folder = [&](const std::string& name) {
    uint32_t id = 0;
    EXPECT_EQ(0, vob_type_lookup(vob, CMD_MT_FOLDER, name.c_str(), &id)) << name;
    Render r = For(id, CMD_MT_FOLDER);
    r.size = 4096;
    return r;
  };
  std::string deepest;
  for (int i = 0; i < 256; i++) deepest += (i ? "/F" : "F") + std::to_string(i);
  EXPECT_EQ(deepest, folder("F255")("%[parent]Pp"));
  EXPECT_EQ("|F255", folder("F256")("%[parent]Pp|%[parent]p"));
  EXPECT_EQ("", folder("F299")("%[parent]Pp"));
}

// The older process schema's activity fields, in a schema-54 database (the
// only one that holds such activities): set fields render, unset ones
// (effort -1, time 0, priority 0, no object) render nothing.
TEST_F(CmdFmtRepo, OlderSchemaActivityFields) {
  vob_ob_close_all();
  auto made = tv_testing::rebuild_as_schema54(
      storage,
      "stt = obj_create 29 Open_states\nst = obj_create 30 Open $stt\nrole = obj_create 31 Dev\n"
      "u1 = obj_create 32 ann\nuser_set $u1 Ann_Example ann@example.org\n"
      "u2 = obj_create 32 bob\n"
      "a = obj_create 28 A1\nactivity_set $a 0x10000d 0 $role $st A1 $u1 $u2\n"
      "activity_set_ext $a 0x1000 172800\nactivity_set_ext $a 0x10 43200\n"
      "activity_set_ext $a 0x10000 1600000000\nactivity_set_ext $a 0x20000 1700000000\n"
      "activity_set_ext $a 0x20 1500000000\nactivity_set_ext $a 0x40 1650000000\n"
      "activity_set_ext $a 0x4000 1\nactivity_set_dtsm $a 1690000000\n"
      "bare = obj_create 28 A0\nactivity_set_dtsm $bare 0\n");
  ASSERT_EQ(0, made.status) << made.out << made.err;
  ASSERT_EQ(std::string::npos, made.out.find(" 1\n")) << made.out;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/t", 0, &vob));
  uint32_t a = 0, bare = 0;
  ASSERT_EQ(0, vob_type_lookup(vob, CMD_MT_CG_ACTIVITY, "A1", &a));
  ASSERT_EQ(0, vob_type_lookup(vob, CMD_MT_CG_ACTIVITY, "A0", &bare));
  struct {
    const char* format;
    const char* set;
    const char* unset;
  } cases[] = {
      {"%[actual_effort]p|%[planned_effort]p", "2.00|0.50", "|"},
      {"%[actual_start]p|%[actual_end]Sp", "2020-09-13T12:26:40|2023-11-14", "|"},
      {"%[planned_start]Sp|%[planned_end]Sp|%[last_modified]Sp", "2017-07-14|2022-04-15|2023-07-22",
       "||"},
      {"%[role]p|%[state]p|%[state]Tp", "Dev|Open|Open_states", "||"},
      {"%[users]p|%[users]Cp|%[users]Fp|%[users]Ep",
       "ann bob|ann, bob|Ann_Example bob|ann@example.org bob", "|||"},
      {"%[priority]p|%[priority]Np|%[procdef_version]p", "high|1|", "||"},
      {"%[title]p", "A1", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.set, For(a, CMD_MT_CG_ACTIVITY)(c.format)) << c.format;
    EXPECT_EQ(c.unset, For(bare, CMD_MT_CG_ACTIVITY)(c.format)) << c.format;
  }
}

// The two named roots of the method: the root activity's children are the
// well-known objects 65 and 64, the component folder's every component;
// another object of that kind has none.
TEST_F(CmdFmtRepo, RootActivityAndComponentFolderChildren) {
  Call(
      "ra = obj_create 42 RootActivity\ncf = obj_create 42 ComponentFolder\n"
      "other = obj_create 42 Other\n"
      "w65 = obj_create 36 Integration\nset_wk 65 $w65\n"
      "w64 = obj_create 36 Development\nset_wk 64 $w64\n"
      "c1 = obj_create 35 Core\nc2 = obj_create 35 Gui\n");
  auto children = [&](const char* name, const char* format) {
    uint32_t id = 0;
    EXPECT_EQ(0, vob_type_lookup(vob, CMD_MT_WKF_LEGACY_OBJ, name, &id)) << name;
    return For(id, CMD_MT_WKF_LEGACY_OBJ)(format);
  };
  EXPECT_EQ("Integration Development", children("RootActivity", "%[children]p"));
  EXPECT_EQ("Integration, Development", children("RootActivity", "%[children]Cp"));
  EXPECT_EQ("Core Gui", children("ComponentFolder", "%[children]p"));
  EXPECT_EQ("", children("Other", "%[children]p"));
}

// /vobs/a holding x.c with one version and the links l1 -> l2 -> x.c and
// loop1 <-> loop2, loaded into the copy area of the snapshot view "cv":
// the change method's activities name their change sets in that view, and
// link chains are followed there.
class CmdFmtView : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"cmdfmtview"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  std::string storage, area;
  uint32_t x = 0, x1 = 0, l1 = 0, loop1 = 0;
  fs::path old_cwd = fs::current_path();

  // FORMAT rendered for a version reached by pathname PN, its extended name
  // naming the checked-out version.
  std::string checked_out_prop(uint32_t ver, const std::string& pn, const char* format) {
    Render r;
    r.vob = vob;
    r.dbid = ver;
    r.mtype = CMD_MT_VERSION;
    r.name = pn.c_str();
    const std::string ext = pn + "@@/main/CHECKEDOUT";
    r.ext = ext.c_str();
    return r(format);
  }

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    fs::create_directories(home.lib() / "mgrs");
    fs::create_directory_symlink(
        fs::path(tv_testing::bin_dir()) / ".." / "lib" / "mgrs" / "text_file_delta",
        home.lib() / "mgrs" / "text_file_delta");
    storage = (home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob));
    vob_event_info_get_curr(vob, nullptr, &ev);
    uint32_t root = 0, type = 0, co = 0, nv = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    ASSERT_EQ(0, vob_resolve_type(vob, 13, "text_file", 0, 0, &type));
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    ASSERT_EQ(0, vob_elem_create_cat_pname_update(vob, co, "x.c", type, &ev, &x, nullptr));
    uint32_t l = 0;
    ASSERT_EQ(0, vob_slink_create_cat_update(vob, co, "l1", "l2", &ev, &l1));
    ASSERT_EQ(0, vob_slink_create_cat_update(vob, co, "l2", "x.c", &ev, &l));
    ASSERT_EQ(0, vob_slink_create_cat_update(vob, co, "loop1", "loop2", &ev, &loop1));
    ASSERT_EQ(0, vob_slink_create_cat_update(vob, co, "loop2", "loop1", &ev, &l));
    ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, root, main_of(root), nullptr, 1, 0, 0, 0, 1,
                                 0, &ev, &nv));
    fs::path f = work / "x";
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), x, main_of(x), 0, nullptr, 0,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    std::ofstream(f) << "x\n";
    ASSERT_EQ(0, vob_utl_checkin(vob, f.c_str(), nullptr, x, main_of(x), nullptr, 1, 0, 0, 0, 1, 0,
                                 &ev, &x1));
    area = (work / "ws").string();
    std::string stg = (work / "cv.vws").string();
    ASSERT_EQ(0, ws_create(area.c_str(), nullptr, 0, nullptr)) << view_last_error();
    tbs_uuid_t uuid{};
    view_handle_t* h = nullptr;
    ASSERT_EQ(0, view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                            VIEW_CREATE_SNAPSHOT, 0, &uuid, &h))
        << view_last_error();
    ASSERT_EQ(0, view_create_view_tag_uuid("cv", stg.c_str(), "", nullptr, VIEW_NO_GPATH, nullptr,
                                           nullptr, 0, 1, 0, nullptr))
        << view_last_error();
    ws_handle_t* ws = nullptr;
    ASSERT_EQ(0, ws_create(area.c_str(), h, 0, &ws)) << view_last_error();
    view_free_handle(h);
    std::ofstream(work / "cs") << "element * /main/LATEST\nload /a\n";
    ASSERT_EQ(0, ws_set_spec(ws, (work / "cs").c_str()));
    ws_free_handle(ws);
    ASSERT_TRUE(fs::exists(area + "/a/x.c"));
  }
  void TearDown() override {
    fs::current_path(old_cwd);
    vob_ob_close_all();
    unsetenv("TVANE_FMT_BUF_MULTIPLIER");
  }
  uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(vob, elem, &b));
    return b;
  }
  // An activity whose change set holds `entries` entries, each naming x.c's
  // version 1.
  uint32_t Activity(const char* name, int entries) {
    vob_ob_close_all();
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "call", storage + "/db"},
                             "open\nstart 2 1\na = obj_create 38 " + std::string(name) +
                                 "\nwkf_activity_fill_cset $a " + std::to_string(entries) + " 0 " +
                                 std::to_string(x1) + "\nend\nclose\n");
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(std::string::npos, r.out.find(" 1\n")) << r.out;
    EXPECT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    uint32_t act = 0;
    EXPECT_EQ(0, vob_type_lookup(vob, CMD_MT_ACTIVITY, name, &act));
    return act;
  }
};

// The change set stays within the directive's size up to 600 entries; above
// that the limit is the multiplier's room per entry (300 unless the variable
// gives 1 to 65536).
TEST_F(CmdFmtView, ChangeSetsOfMoreThan600EntriesGrowTheBuffer) {
  uint32_t a600 = Activity("A600", 600), a601 = Activity("A601", 601);
  fs::current_path(area + "/a");
  const std::string name = area + "/a/x.c";
  auto render = [&](uint32_t act, const char* format) {
    Render r;
    r.vob = vob;
    r.dbid = act;
    r.mtype = CMD_MT_ACTIVITY;
    Capture c;
    std::string out = r(format);
    EXPECT_EQ("", c.errors);
    EXPECT_EQ(0, r.status);
    return out;
  };
  auto entries = [&](int n, const std::string& sep) {
    std::string all;
    for (int i = 0; i < n; i++) all += (i ? sep : "") + name;
    return all;
  };
  EXPECT_EQ(entries(600, " ").substr(0, 1023), render(a600, "%[change_set]p"));
  EXPECT_EQ(entries(601, " "), render(a601, "%[change_set]p"));
  EXPECT_EQ(entries(601, ", "), render(a601, "%[change_set]Cp"));
  struct {
    const char* mult;
    size_t limit;
  } cases[] = {{"1", 602}, {"2", 1203}, {"0", 300 * 601 + 1}, {"65537", 300 * 601 + 1}};
  for (const auto& c : cases) {
    setenv("TVANE_FMT_BUF_MULTIPLIER", c.mult, 1);
    std::string want = entries(601, " ");
    if (want.size() > c.limit - 1) want.resize(c.limit - 1);
    EXPECT_EQ(want, render(a601, "%[change_set]p")) << c.mult;
  }
  // Outside every view the entries cannot be named: nothing, and the error.
  fs::current_path(work.path());
  unsetenv("TVANE_FMT_BUF_MULTIPLIER");
  Render r;
  r.vob = vob;
  r.dbid = a601;
  r.mtype = CMD_MT_ACTIVITY;
  Capture c;
  EXPECT_EQ("", r("%[change_set]p"));
  EXPECT_EQ("No view context available\n", c.errors);
}

// Each entry is named for itself, though the view is asked once per element:
// the version the view loads by its pathname, another version of the same
// element by its version extension, in either order.
TEST_F(CmdFmtView, ChangeSetNamesEachVersionOfOneElementForItself) {
  uint32_t x0 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, main_of(x), 0, &x0));
  auto activity = [&](const char* name, uint32_t first, uint32_t second) {
    vob_ob_close_all();
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "call", storage + "/db"},
                             "open\nstart 2 1\na = obj_create 38 " + std::string(name) +
                                 "\nwkf_activity_set_cset $a 1 3 " + std::to_string(first) +
                                 " 2 3 " + std::to_string(second) + "\nend\nclose\n");
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    uint32_t act = 0;
    EXPECT_EQ(0, vob_type_lookup(vob, CMD_MT_ACTIVITY, name, &act));
    return act;
  };
  uint32_t loaded_first = activity("XA", x1, x0), loaded_last = activity("XB", x0, x1);
  fs::current_path(area + "/a");
  const std::string xc = area + "/a/x.c";
  struct {
    uint32_t act;
    const char* format;
    std::string want;
  } cases[] = {
      {loaded_first, "%[change_set]p", xc + " " + xc + "@@/main/0"},
      {loaded_last, "%[change_set]p", xc + "@@/main/0 " + xc},
      {loaded_last, "%[change_set]Cp", xc + "@@/main/0, " + xc},
  };
  for (const auto& c : cases) {
    // Twice: what one rendering kept does not name the next one's entries.
    for (int round = 0; round < 2; round++) {
      Render r;
      r.vob = vob;
      r.dbid = c.act;
      r.mtype = CMD_MT_ACTIVITY;
      Capture cap;
      EXPECT_EQ(c.want, r(c.format)) << c.format;
      EXPECT_EQ("", cap.errors);
    }
  }
}

// The permissions of a checked-out version are those of its file in the
// view; elsewhere, and for checked-in versions, the repository's.
TEST_F(CmdFmtView, ProtectionOfACheckedOutVersionIsItsFileInTheView) {
  const std::string name = area + "/a/x.c";
  uint32_t co = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, x, main_of(x), 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co));
  fs::permissions(name, fs::perms(0640));
  auto protection = [&](uint32_t ver, const std::string& pn) {
    return checked_out_prop(ver, pn, "%[protection]p");
  };
  const std::string stored = protection(co, "/vobs/a/x.c");
  EXPECT_EQ(9u, stored.size()) << stored;
  EXPECT_NE("rw-r-----", stored);
  EXPECT_EQ("rw-r-----", protection(co, name));
  EXPECT_EQ(protection(x1, "/vobs/a/x.c"), protection(x1, name));
}

// The owner and group of a checked-out version are those of its file in the
// view; elsewhere, and for checked-in versions, the repository's.
TEST_F(CmdFmtView, OwnerAndGroupOfACheckedOutVersionAreItsFileInTheView) {
  const std::string name = area + "/a/x.c";
  uint32_t co = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, x, main_of(x), 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co));
  // The repository records identities that own nothing on this host.
  for (uint32_t ver : {co, x1})
    ASSERT_EQ(0, tv_testing::set_recorded_owner(vob, ver, 4242, 4343, &ev));
  auto render = [&](uint32_t ver, const std::string& pn) {
    return checked_out_prop(ver, pn, "%[owner]p %[group]p");
  };
  auto file_owner = [&] {
    struct stat sb {};
    EXPECT_EQ(0, lstat(name.c_str(), &sb));
    const passwd* pw = getpwuid(sb.st_uid);
    const group* gr = getgrgid(sb.st_gid);
    return (pw ? std::string(pw->pw_name) : "uid" + std::to_string(sb.st_uid)) + " " +
           (gr ? std::string(gr->gr_name) : "gid" + std::to_string(sb.st_gid));
  };
  EXPECT_EQ("uid4242 gid4343", render(co, "/vobs/a/x.c"));
  EXPECT_EQ(file_owner(), render(co, name));
  EXPECT_EQ("uid4242 gid4343", render(x1, name));
  if (geteuid() == 0) {
    // Handing the file to someone else shows the new owner, not the process.
    ASSERT_EQ(0, lchown(name.c_str(), 4545, 4646));
    EXPECT_EQ("uid4545 gid4646", render(co, name));
  }
}

// Link text: as stored, or with T the chain followed in the view from the
// link's directory; a loop prints its error and renders nothing.
TEST_F(CmdFmtView, LinkChainsInTheView) {
  const std::string l1_name = area + "/a/l1", loop_name = area + "/a/loop1";
  auto render = [&](uint32_t link, const std::string& name, const char* format,
                    std::string* errors) {
    Render r;
    r.vob = vob;
    r.dbid = link;
    r.mtype = CMD_MT_SLINK;
    r.name = r.ext = name.c_str();
    Capture c;
    std::string out = r(format);
    *errors = c.errors;
    return out;
  };
  std::string errors;
  EXPECT_EQ("l2", render(l1, l1_name, "%[slink_text]p", &errors));
  EXPECT_EQ("./x.c", render(l1, l1_name, "%[slink_text]Tp", &errors));
  EXPECT_EQ("", errors);
  EXPECT_EQ("loop2", render(loop1, loop_name, "%[slink_text]p", &errors));
  EXPECT_EQ("", render(loop1, loop_name, "%[slink_text]Tp", &errors));
  EXPECT_EQ("Symbolic link cycle detected for \"" + loop_name + "\".\n", errors);
}

// An older activity lists its child activities, and one that follows a
// process definition names the version the definition is kept in, seen from
// a snapshot view of the older repository; a definition that is gone says
// its version is.
TEST_F(CmdFmtRepo, OlderActivityChildrenAndProcessDefinition) {
  const std::string kept = "1b4e28ba-2fa1-11d2-883f-0016d3cca427",
                    gone = "2b4e28ba-2fa1-11d2-883f-0016d3cca427";
  vob_ob_close_all();
  auto made = tv_testing::rebuild_as_schema54(
      storage, "p = obj_create 28 P1\nactivity_set_procdef $p " + kept + "\nprocdef_set " + kept +
                   " 7\nq = obj_create 28 P2\nactivity_set_procdef $q " + gone +
                   "\nc1 = obj_create 28 C1\nactivity_set $c1 0x40000 $p 0 0 -\n"
                   "c2 = obj_create 28 C2\nactivity_set $c2 0x40000 $p 0 0 -\n");
  ASSERT_EQ(0, made.status) << made.out << made.err;
  ASSERT_EQ(std::string::npos, made.out.find(" 1\n")) << made.out;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/t", 0, &vob));
  uint32_t p = 0, q = 0, ver = 0;
  ASSERT_EQ(0, vob_type_lookup(vob, CMD_MT_CG_ACTIVITY, "P1", &p));
  ASSERT_EQ(0, vob_type_lookup(vob, CMD_MT_CG_ACTIVITY, "P2", &q));
  tbs_uuid_t u;
  ASSERT_EQ(0, tbs_str_to_uuid(kept.c_str(), &u));
  ASSERT_EQ(0, vob_procdef_fetch_version(vob, &u, &ver));
  EXPECT_EQ(7u, ver);
  ASSERT_EQ(0, tbs_str_to_uuid(gone.c_str(), &u));
  EXPECT_EQ(1002, vob_procdef_fetch_version(vob, &u, &ver));
  EXPECT_EQ("C1, C2", For(p, CMD_MT_CG_ACTIVITY)("%[children]Cp"));
  EXPECT_EQ("", For(q, CMD_MT_CG_ACTIVITY)("%[children]p"));

  // A snapshot view that loads the repository's root.
  tv_testing::TempDir work{"cmdfmtproc"};
  std::string area = (work / "ws").string(), stg = (work / "pv.vws").string();
  ASSERT_EQ(0, ws_create(area.c_str(), nullptr, 0, nullptr)) << view_last_error();
  tbs_uuid_t uuid{};
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                          VIEW_CREATE_SNAPSHOT, 0, &uuid, &h))
      << view_last_error();
  ASSERT_EQ(0, view_create_view_tag_uuid("pv", stg.c_str(), "", nullptr, VIEW_NO_GPATH, nullptr,
                                         nullptr, 0, 1, 0, nullptr))
      << view_last_error();
  ws_handle_t* ws = nullptr;
  ASSERT_EQ(0, ws_create(area.c_str(), h, 0, &ws)) << view_last_error();
  view_free_handle(h);
  std::ofstream(work / "cs") << "element * /main/LATEST\nload /t\n";
  ASSERT_EQ(0, ws_set_spec(ws, (work / "cs").c_str()));
  ws_free_handle(ws);
  fs::path old_cwd = fs::current_path();
  fs::current_path(area + "/t");
  auto render = [&](uint32_t act) {
    Render r;
    r.vob = vob;
    r.dbid = act;
    r.mtype = CMD_MT_CG_ACTIVITY;
    Capture c;
    std::string out = r("%[procdef_version]p");
    EXPECT_EQ("", c.errors);
    return out;
  };
  std::string named = render(p), missing = render(q);
  fs::current_path(old_cwd);
  EXPECT_EQ(area + "/t", named);  // the version the view selects: its plain name
  EXPECT_EQ("<version deleted>", missing);
}
