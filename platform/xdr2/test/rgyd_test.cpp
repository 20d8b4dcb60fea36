// The registry service: a second user registering through tvrgyd, the
// tag-password check and its rate limit, a stopped service, the daemon
// killed mid-write, malformed records and many connections, cursors per
// connection, and tvrgy serve/status.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/bytes.h"
#include "rgy_service.h"
#include "rgy_store.h"
#include "rgy_wire.h"
#include "testing/support.h"
#include "xdr2/rgy.h"

namespace fs = std::filesystem;

namespace {

const uid_t kOther = 65534;  // the second user: no account needed, only a uid
const char* const kView = "0a0b0c0d-1111-4222-8333-444455556666";
const char* const kView2 = "0a0b0c0d-1111-4222-8333-777788889999";

class RgydTest : public ::testing::Test {
 protected:
  tv_testing::TempHome product;
  fs::path home = product.path();
  fs::path store = home / "etc" / "rgy";
  std::unique_ptr<tv_testing::Background> daemon;

  void SetUp() override {
    fs::create_directories(store);
    // Other users reach the product home, as on a shared host.
    chmod(home.c_str(), 0755);
  }
  void TearDown() override {
    rgy::service_route_all(false);
    rgy::service_disconnect();
    stop();
  }

  bool start(const std::vector<std::string>& env = {}, const char* read_timeout = "2000") {
    daemon = std::make_unique<tv_testing::Background>(
        std::vector<std::string>{tv_testing::bin_dir() + "/tvrgyd", "--read-timeout-ms",
                                 read_timeout},
        env);
    bool up = tv_testing::wait_until([&] {
      rgy::ServiceStatus s;
      bool ok = rgy::service_status(&s) == 0 && s.pid == daemon->pid();
      rgy::service_disconnect();
      return ok || daemon->ended();
    });
    return up && !daemon->ended();
  }
  void stop() {
    if (daemon && !daemon->ended()) {
      daemon->kill(SIGTERM);
      daemon->wait();
    }
    daemon.reset();
  }

  // Runs fn as the second user in a child; what it returned.
  static std::string as_other(const std::function<std::string()>& fn) {
    int p[2];
    if (pipe(p) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      std::string out =
          (setresgid(kOther, kOther, kOther) == 0 && setresuid(kOther, kOther, kOther) == 0)
              ? fn()
              : "setresuid failed";
      (void)!write(p[1], out.data(), out.size());
      _exit(0);
    }
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
  }

  std::string read(const char* file) {
    std::ifstream in((store / file).string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names (field 10) of a class file's entries in force, as a reader
  // of the file takes them, joined with " ".
  std::string names(int32_t cls, const char* file) {
    uint64_t gen = 0;
    std::vector<rgy_entry_s> entries;
    std::string why, out;
    if (rgy::parse_class(cls, read(file), &gen, &entries, &why) != 0) return "bad: " + why;
    for (const rgy_entry_s& e : entries) out += (out.empty() ? "" : " ") + e.f[RGY_F_NAME];
    return out;
  }
};

#define NEED_ROOT()                                                                         \
  if (geteuid() != 0)                                                                       \
  GTEST_SKIP() << "acting as a second Unix user needs root (setresuid) and this test runs " \
                  "as uid "                                                                 \
               << geteuid()

// A view tag of the given storage and view.
int32_t add_view_tag(const char* name, const std::string& storage, const char* view) {
  rgy_entry_t e;
  rgy_create_entry(RGY_CLASS_VIEW_TAG, nullptr, &e);
  rgy_setstring_in_entry(e, RGY_F_NAME, name);
  rgy_setstring_in_entry(e, RGY_F_REGION, "default");
  rgy_setstring_in_entry(e, RGY_F_HPATH, storage.c_str());
  rgy_setstring_in_entry(e, RGY_F_HOST, "h");
  rgy_setstring_in_entry(e, RGY_F_VIEW_UUID, view);
  int32_t st = rgy_add_entry(RGY_CLASS_VIEW_TAG, e);
  rgy_delete_entry(&e);
  return st;
}

// "<status>" or "<status>:<detail>" when the detail holds want.
std::string st(int32_t status, const char* want = nullptr) {
  std::string s = std::to_string(status);
  if (want && std::string(rgy_last_error()).find(want) != std::string::npos)
    s += ":" + std::string(want);
  return s;
}

TEST_F(RgydTest, ASecondUserRegistersTagsOfTheirOwnStorageAndWithTheTagPassword) {
  NEED_ROOT();
  const fs::path mine = home / "mine", theirs = home / "theirs";
  fs::create_directories(mine);
  fs::create_directories(theirs);
  ASSERT_EQ(chown(mine.c_str(), kOther, kOther), 0);
  ASSERT_EQ(rgy_set_tag_password("tag pw"), 0);
  tbs_uuid_t view;
  tbs_str_to_uuid(kView, &view);
  ASSERT_EQ(rgy_add_view_object(nullptr, "root", &view, "h", theirs.c_str(), ""), 0);
  rgy_entry_s region;
  region.cls = RGY_CLASS_REGION;
  rgy_setstring_in_entry(&region, RGY_F_NAME, "east");
  ASSERT_EQ(rgy_add_entry(RGY_CLASS_REGION, &region), 0);
  ASSERT_TRUE(start());
  const std::string got = as_other([&] {
    std::vector<std::string> r;
    r.push_back(st(add_view_tag("mine", mine, kView2)));
    r.push_back(st(add_view_tag("theirs", theirs, kView), "storage's owner"));
    r.push_back(st(rgy_chk_tag_priv(0, "wrong")));
    r.push_back(st(add_view_tag("theirs", theirs, kView)));
    r.push_back(st(rgy_chk_tag_priv(0, "tag pw")));
    r.push_back(st(add_view_tag("theirs", theirs, kView)));
    // The password covers tags of registered views only.
    r.push_back(st(add_view_tag("stray", theirs, kView2)));
    r.push_back(st(rgy_remove_by_string(RGY_CLASS_VIEW_TAG, nullptr, nullptr, RGY_F_NAME, "mine")));
    r.push_back(st(rgy_remove_by_string(RGY_CLASS_REGION, nullptr, nullptr, RGY_F_NAME, "east")));
    r.push_back(st(rgy_set_tag_password("mine now")));
    // Reads stay direct.
    char buf[256];
    r.push_back(st(rgy_getstring_by_string(RGY_CLASS_VIEW_TAG, nullptr, nullptr, RGY_F_NAME,
                                           "theirs", RGY_F_HPATH, sizeof buf, buf, nullptr)));
    std::string out;
    for (const std::string& s : r) out += s + " ";
    return out;
  });
  EXPECT_EQ(got, "0 1063:storage's owner 1063 1063 0 0 1063 0 1063 1063 0 ");
  // The files are the owner's still, the password never in them.
  struct stat sb;
  ASSERT_EQ(stat((store / "view_tag").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_uid, 0u);
  EXPECT_EQ(sb.st_mode & 0777, 0644u);
  EXPECT_EQ(names(RGY_CLASS_VIEW_TAG, "view_tag"), "theirs");
  EXPECT_EQ(rgy_chk_tag_priv(0, "tag pw"), 0) << "the second user could not change it";
  // The password check alone grants nothing on a fresh connection.
  EXPECT_EQ(as_other([&] { return st(add_view_tag("again", theirs, kView)); }), "1063");

  // The same through a stopped service: refused, naming tvrgyd.
  stop();
  EXPECT_EQ(as_other([&] {
              return st(add_view_tag("mine2", mine, kView2), "tvrgyd") + " " +
                     st(rgy_chk_tag_priv(0, "tag pw"), "tvrgyd");
            }),
            "1063:tvrgyd 1063:tvrgyd");
  EXPECT_EQ(read("view_tag").find("mine2"), std::string::npos);
}

TEST_F(RgydTest, FailedPasswordChecksAreLimitedPerUser) {
  NEED_ROOT();
  ASSERT_EQ(rgy_set_tag_password("tag pw"), 0);
  ASSERT_TRUE(start());
  EXPECT_EQ(as_other([] {
              std::string out;
              for (int i = 0; i < 3; i++) out += st(rgy_chk_tag_priv(0, "guess")) + " ";
              // The fourth within the second is refused unchecked, right or not.
              out += st(rgy_chk_tag_priv(0, "tag pw"), "too many");
              return out;
            }),
            "1063 1063 1063 1063:too many");
  // Another connection of the same user is limited too; it passes once the
  // second is over.
  EXPECT_EQ(as_other([] {
              bool ok = tv_testing::wait_until([] { return rgy_chk_tag_priv(0, "tag pw") == 0; });
              return std::string(ok ? "passed" : "never");
            }),
            "passed");
  // Root's own checks are direct and never limited.
  EXPECT_EQ(rgy_chk_tag_priv(0, "tag pw"), 0);
}

TEST_F(RgydTest, TheDaemonKilledMidWriteLeavesThePreviousGenerationAndARestartServesOn) {
  rgy_entry_s east;
  east.cls = RGY_CLASS_REGION;
  rgy_setstring_in_entry(&east, RGY_F_NAME, "east");
  ASSERT_EQ(rgy_add_entry(RGY_CLASS_REGION, &east), 0);
  rgy::service_route_all(true);
  rgy_entry_t e;
  rgy_create_entry(RGY_CLASS_REGION, nullptr, &e);
  rgy_setstring_in_entry(e, RGY_F_NAME, "west");
  // The first kill stops an append half way, which readers pass over; the
  // file written whole after it is then killed in its turn.
  for (const char* point : {"rgy.append.mid", "rgy.write.mid", "rgy.write.before_rename"}) {
    SCOPED_TRACE(point);
    ASSERT_TRUE(start({std::string("TVANE_FAULT_POINT=") + point}));
    EXPECT_EQ(rgy_add_entry(RGY_CLASS_REGION, e), RGY_ST_IO);
    EXPECT_NE(std::string(rgy_last_error()).find("tvrgyd"), std::string::npos) << rgy_last_error();
    EXPECT_EQ(daemon->wait(), 128 + SIGKILL) << "fault point not reached";
    EXPECT_EQ(names(RGY_CLASS_REGION, "region"), "east");
  }
  // A new daemon takes over the stale socket and serves on; the killed
  // writers' temporary files go with the next write.
  ASSERT_TRUE(start());
  EXPECT_EQ(rgy_add_entry(RGY_CLASS_REGION, e), 0) << rgy_last_error();
  rgy_delete_entry(&e);
  EXPECT_NE(read("region").find("generation=2\n"), std::string::npos) << read("region");
  EXPECT_EQ(names(RGY_CLASS_REGION, "region"), "east west");
  int temps = 0;
  for (auto& de : fs::directory_iterator(store))
    if (de.path().filename().string().find(".tmp.") != std::string::npos) temps++;
  EXPECT_EQ(temps, 0);
}

// A raw connection to the daemon's socket.
int connect_raw() {
  std::string path;
  rgy::service_socket(&path);
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Everything the daemon sends until it closes the connection (or 10 s pass).
std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  while (true) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return out + "<no end>";
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// One answer record read from fd; its status, or -1.
int32_t read_answer(int fd, rgy::wire::Record* r) {
  std::string head(rgy::wire::kHeadSize, '\0');
  size_t got = 0;
  while (got < head.size()) {
    ssize_t n = recv(fd, head.data() + got, head.size() - got, 0);
    if (n <= 0) return -1;
    got += static_cast<size_t>(n);
  }
  std::string body(os_le32(head.data() + 4), '\0');
  got = 0;
  while (got < body.size()) {
    ssize_t n = recv(fd, body.data() + got, body.size() - got, 0);
    if (n <= 0) return -1;
    got += static_cast<size_t>(n);
  }
  std::string whole = head + body, why;
  if (rgy::wire::read_record(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(),
                             rgy::wire::kAnswerCap, r, &why))
    return -1;
  return static_cast<int32_t>(r->word);
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  os_put_le32(s.data(), v);
  return s;
}

// The malformed record number i: each kind in turn, the rest pseudo-random.
std::string malformed(int i, bool* cut) {
  *cut = false;
  const std::string status = rgy::wire::Writer(rgy::wire::kStatus).finish();
  uint32_t x = 2166136261u ^ static_cast<uint32_t>(i);
  auto next = [&] { return x = x * 1664525u + 1013904223u; };
  switch (i % 8) {
    case 0:  // wrong version
      return le32(2) + status.substr(4);
    case 1:  // over the cap
      return le32(1) + le32(rgy::wire::kRequestCap + 1) + le32(10) + le32(0);
    case 2:  // unknown call
      return rgy::wire::Writer(99).i32(1).finish();
    case 3:  // wrong items for the call
      return rgy::wire::Writer(rgy::wire::kAdd).i32(1).i32(2).finish();
    case 4: {  // truncated: the peer stops sending half-way
      *cut = true;
      std::string r = rgy::wire::Writer(rgy::wire::kRemoveByString)
                          .i32(4)
                          .text(nullptr)
                          .i32(10)
                          .text("x")
                          .finish();
      return r.substr(0, 16 + next() % (r.size() - 16));
    }
    case 5: {  // an item that runs past the record
      std::string r = rgy::wire::Writer(rgy::wire::kChkTagPriv).i32(0).text("pw").finish();
      os_put_le32(r.data() + 24, 1000);
      return r;
    }
    case 6: {  // an entry with a bad field
      rgy_entry_s e;
      e.cls = 1;
      e.present = 1u << 14;
      e.f[14] = "not a uuid";
      return rgy::wire::Writer(rgy::wire::kAdd).i32(1).entry(e).finish();
    }
    default: {  // noise behind a good-looking head
      std::string r = le32(1) + le32(64) + le32(next() % 12) + le32(next() % 40);
      for (int k = 0; k < 64; k++) r.push_back(static_cast<char>(next() >> 24));
      return r;
    }
  }
}

TEST_F(RgydTest, MalformedRecordsAndManyConnectionsLeaveTheDaemonServing) {
  ASSERT_TRUE(start({}, "300"));
  // 500 connections held open at once.
  std::vector<int> held;
  for (int i = 0; i < 500; i++) {
    int fd = connect_raw();
    ASSERT_GE(fd, 0) << i;
    held.push_back(fd);
  }
  int answered = 0;
  for (int i = 0; i < 1000; i++) {
    bool cut = false;
    const std::string bytes = malformed(i, &cut);
    int fd = connect_raw();
    ASSERT_GE(fd, 0) << i;
    (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (cut) shutdown(fd, SHUT_WR);
    rgy::wire::Record r;
    const int32_t status = read_answer(fd, &r);
    if (status == RGY_ST_BAD_ARG)
      answered++;
    else
      ADD_FAILURE() << "record " << i << " answered " << status;
    EXPECT_EQ(read_to_end(fd), "") << "record " << i << ": the connection stays open";
    close(fd);
  }
  EXPECT_EQ(answered, 1000);
  // A record left half-sent is dropped after the read time-out.
  int slow = connect_raw();
  ASSERT_EQ(send(slow, "\x01\x00\x00", 3, MSG_NOSIGNAL), 3);
  EXPECT_EQ(read_to_end(slow), "");
  close(slow);
  // Every held connection is served, and so is the next good request.
  const std::string status = rgy::wire::Writer(rgy::wire::kStatus).finish();
  for (int fd : held)
    ASSERT_EQ(send(fd, status.data(), status.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(status.size()));
  int served = 0;
  for (int fd : held) {
    rgy::wire::Record r;
    if (read_answer(fd, &r) == 0) served++;
    close(fd);
  }
  EXPECT_EQ(served, 500);
  rgy::ServiceStatus s;
  EXPECT_EQ(rgy::service_status(&s), 0) << rgy_last_error();
  EXPECT_EQ(s.pid, daemon->pid());
  EXPECT_FALSE(daemon->ended());
}

TEST_F(RgydTest, CursorsLiveInTheDaemonPerConnection) {
  for (const char* name : {"r1", "r2", "r3", "r4", "r5"}) {
    rgy_entry_s e;
    e.cls = RGY_CLASS_REGION;
    rgy_setstring_in_entry(&e, RGY_F_NAME, name);
    ASSERT_EQ(rgy_add_entry(RGY_CLASS_REGION, &e), 0);
  }
  ASSERT_TRUE(start());
  rgy::service_route_all(true);
  // A walk in batches of two: 2, 2, 1, then the empty closing call.
  rgy_cursor_t cur = 0;
  rgy_entry_t batch[2];
  int32_t n = 0;
  std::string names, counts;
  // Walks the cursor to its end with read(&n), noting each batch's count and
  // its entries' names (ten batches at most).
  auto walk = [&](auto read) {
    names.clear();
    counts.clear();
    do {
      ASSERT_EQ(read(&n), 0) << rgy_last_error();
      counts += std::to_string(n);
      for (int32_t i = 0; i < n; i++) {
        const char* t;
        rgy_getstring_from_entry_const(batch[i], RGY_F_NAME, &t);
        names += t;
        rgy_delete_entry(&batch[i]);
      }
    } while (cur != 0 && counts.size() < 10);
  };
  walk([&](int32_t* got) {
    return rgy_get_entry(RGY_CLASS_REGION, nullptr, nullptr, &cur, 2, batch, got);
  });
  EXPECT_EQ(names, "r1r2r3r4r5");
  EXPECT_EQ(counts, "2210");
  // Picked by name, the batches are the same: the second hands out none.
  auto want = [](rgy_entry_t e, void*) -> int32_t {
    const char* t = nullptr;
    return rgy_getstring_from_entry_const(e, RGY_F_NAME, &t) == 0 &&
           (std::string(t) == "r2" || std::string(t) == "r5");
  };
  walk([&](int32_t* got) {
    return rgy_get_entry_fields_if(RGY_CLASS_REGION, nullptr, nullptr, 1u << RGY_F_NAME, want,
                                   nullptr, &cur, 2, batch, got);
  });
  EXPECT_EQ(names, "r2r5");
  EXPECT_EQ(counts, "1010");
  // A lookup by key, and a cursor closed early.
  char buf[64];
  EXPECT_EQ(rgy_getstring_by_string(RGY_CLASS_REGION, nullptr, nullptr, RGY_F_NAME, "r4",
                                    RGY_F_NAME, sizeof buf, buf, nullptr),
            0);
  EXPECT_STREQ(buf, "r4");
  ASSERT_EQ(rgy_get_entry(RGY_CLASS_REGION, nullptr, nullptr, &cur, 1, batch, &n), 0);
  rgy_delete_entry(&batch[0]);
  const rgy_cursor_t open_word = cur;
  EXPECT_EQ(rgy_close_cursor(&cur), 0);
  EXPECT_EQ(cur, 0u);
  // Another connection cannot walk this one's cursor; a closed one is gone.
  ASSERT_EQ(rgy_get_entry(RGY_CLASS_REGION, nullptr, nullptr, &cur, 1, batch, &n), 0);
  rgy_delete_entry(&batch[0]);
  int fd = connect_raw();
  const std::string steal =
      rgy::wire::Writer(rgy::wire::kGetEntry).i32(4).text(nullptr).u64(cur).i32(1).finish();
  ASSERT_EQ(send(fd, steal.data(), steal.size(), MSG_NOSIGNAL), static_cast<ssize_t>(steal.size()));
  rgy::wire::Record r;
  EXPECT_EQ(read_answer(fd, &r), RGY_ST_BAD_CURSOR);
  close(fd);
  rgy_cursor_t closed = open_word;
  EXPECT_EQ(rgy_get_entry(RGY_CLASS_REGION, nullptr, nullptr, &closed, 1, batch, &n),
            RGY_ST_BAD_CURSOR);
  // Cursors die with their connection.
  rgy::service_disconnect();
  EXPECT_EQ(rgy_get_entry(RGY_CLASS_REGION, nullptr, nullptr, &cur, 1, batch, &n),
            RGY_ST_BAD_CURSOR);
}

// One daemon per product home; a link or a file where the socket goes is
// never followed nor removed.
TEST_F(RgydTest, TheDaemonRefusesASecondInstanceAndALinkInPlaceOfItsSocket) {
  const std::string tvrgyd = tv_testing::bin_dir() + "/tvrgyd";
  fs::create_directories(home / "var");
  std::ofstream((home / "target").string()) << "keep";
  fs::create_symlink(home / "target", home / "var" / "rgy.sock");
  auto r = tv_testing::run({tvrgyd});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is not a socket"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_symlink(home / "var" / "rgy.sock"));
  fs::remove(home / "var" / "rgy.sock");
  ASSERT_TRUE(start());
  r = tv_testing::run({tvrgyd});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("already running"), std::string::npos) << r.err;
  rgy::ServiceStatus s;
  EXPECT_EQ(rgy::service_status(&s), 0);
  EXPECT_EQ(s.pid, daemon->pid());
  std::ifstream in((home / "target").string());
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  // Usage errors.
  EXPECT_EQ(tv_testing::run({tvrgyd, "--read-timeout-ms", "0"}).status, 2);
  EXPECT_EQ(tv_testing::run({tvrgyd, "--bogus"}).status, 2);
}

TEST_F(RgydTest, TvrgyServeThenASecondUserAddsATagAndAsksTheStatus) {
  NEED_ROOT();
  const std::string setpriv = "/usr/bin/setpriv";
  if (access(setpriv.c_str(), X_OK) != 0)
    GTEST_SKIP() << "no " << setpriv << " to run tvrgy as a second user";
  const std::string tvrgy = tv_testing::bin_dir() + "/tvrgy";
  auto status = tv_testing::run({tvrgy, "status"});
  EXPECT_EQ(status.status, 1);
  EXPECT_NE(status.out.find("tvrgyd is not running"), std::string::npos) << status.out;
  auto served = tv_testing::run({tvrgy, "serve"});
  ASSERT_EQ(served.status, 0) << served.out << served.err;
  const size_t at = served.out.find("pid ");
  ASSERT_NE(at, std::string::npos) << served.out;
  const pid_t pid = static_cast<pid_t>(atol(served.out.c_str() + at + 4));
  ASSERT_GT(pid, 0);
  struct Stopper {
    pid_t pid;
    ~Stopper() { kill(pid, SIGTERM); }
  } stopper{pid};
  EXPECT_NE(tv_testing::run({tvrgy, "serve"}).out.find("already running"), std::string::npos);
  const fs::path mine = home / "mine";
  fs::create_directories(mine);
  ASSERT_EQ(chown(mine.c_str(), kOther, kOther), 0);
  const std::string fixture =
      "10=myview\t9=default\t3=h\t5=" + mine.string() + "\t14=" + kView + "\n";
  const std::vector<std::string> as = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  auto add = as;
  add.insert(add.end(), {tvrgy, "add", "view_tag", "-"});
  auto added = tv_testing::run(add, fixture);
  EXPECT_EQ(added.status, 0) << added.out << added.err;
  EXPECT_EQ(added.out, "added 1 entry\n");
  auto other_status = as;
  other_status.insert(other_status.end(), {tvrgy, "status"});
  auto shown = tv_testing::run(other_status);
  EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
  EXPECT_NE(shown.out.find("tvrgyd is running: pid " + std::to_string(pid)), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("var/rgy.sock"), std::string::npos) << shown.out;
  struct stat sb;
  ASSERT_EQ(stat((home / "var" / "rgy.sock").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0666u);
  ASSERT_EQ(stat((home / "var").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0755u);
  // Stopped, the service says so.
  kill(pid, SIGTERM);
  EXPECT_TRUE(tv_testing::wait_until([&] {
    return tv_testing::run({tvrgy, "status"}).status == 1;
  }));
}

}  // namespace
