// tvgzip as a program: round trips with the system's gzip, compress input,
// naming rules, refusals, and no partial output left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <tvgz/tvgz.h>

#include "testing/support.h"

namespace {

using std::string;

const string kTvgzip = string(TOLVANE_BIN) + "/tvgzip";
const string kData = string(TOLVANE_SOURCE) + "/bin/diff/tvgzip/test/data";

class Tvgzip : public ::testing::Test {
 protected:
  tv_testing::TempDir tmp_{"tvgzip_test"};
  string path(const string& leaf) const { return dir_ + "/" + leaf; }
  static void write(const string& p, const string& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  static string read(const string& p) {
    std::ifstream f(p, std::ios::binary);
    return string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  static bool exists(const string& p) { return access(p.c_str(), F_OK) == 0; }
  /* Runs a shell command in the scratch directory; its exit status.
   * Standard error lands in err_. */
  int sh(const string& cmd) {
    string full = "cd '" + dir_ + "' && (" + cmd + ") 2> '" + path("stderr") + "'";
    int st = system(full.c_str());
    err_ = read(path("stderr"));
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  string dir_ = tmp_.str(), err_;
};

string sample() {
  std::mt19937 rng(9);
  string s;
  for (int i = 0; i < 40000; i++) s += "word" + std::to_string(rng() % 500) + (i % 13 ? " " : "\n");
  return s;
}

/* Bytes deflate cannot shrink (random, as in binary versions) are stored,
 * and text after them is compressed again: both read back exactly, by ours
 * and by gzip, and neither part costs more than it would alone. */
TEST_F(Tvgzip, IncompressibleStretchesAreStoredAndTextAfterThemStillShrinks) {
  std::mt19937 rng(4);
  string noise(2u << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  const string text = [] {
    string t;
    while (t.size() < (1u << 20)) t += sample();
    return t;
  }();
  struct Case {
    const char* name;
    string data;
  } cases[] = {
      {"noise", noise}, {"noise_text", noise + text}, {"text_noise_text", text + noise + text}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(path("in"), c.data);
    ASSERT_EQ(sh(kTvgzip + " < in > in.gz"), 0) << err_;
    ASSERT_EQ(sh("gzip -dc < in.gz > g.back"), 0) << err_;
    EXPECT_TRUE(read(path("g.back")) == c.data);
    ASSERT_EQ(sh(kTvgzip + " -d < in.gz > t.back"), 0) << err_;
    EXPECT_TRUE(read(path("t.back")) == c.data);
    ASSERT_EQ(sh("gzip -6 -c in > ref.gz"), 0) << err_;
    /* Stored blocks cost 5 bytes in 64 KiB; the text parts compress as gzip's do. */
    const double ours = static_cast<double>(read(path("in.gz")).size());
    const double ref = static_cast<double>(read(path("ref.gz")).size());
    EXPECT_LT(ours, ref * 1.01 + 64) << ours << " vs gzip " << ref;
  }
}

TEST_F(Tvgzip, RoundTripsWithSystemGzip) {
  const string text = sample();
  write(path("a"), text);
  /* Ours read by gzip. */
  ASSERT_EQ(sh(kTvgzip + " < a > a.gz"), 0) << err_;
  ASSERT_EQ(sh("gzip -dc < a.gz > a.back"), 0) << err_;
  EXPECT_EQ(read(path("a.back")), text);
  /* The header: name field of the standard output, level 6 by default. */
  string gz = read(path("a.gz"));
  EXPECT_EQ(gz.substr(0, 10), string("\x1f\x8b\x08\x08\0\0\0\0\0\x0b", 10));
  EXPECT_EQ(gz.substr(10, 7), string("<fd:1>\0", 7));
  /* gzip's read by ours, levels 1 and 9 too. */
  for (string lvl : {"-1", "-9"}) {
    ASSERT_EQ(sh("gzip " + lvl + " -c a > g.gz && " + kTvgzip + " -d < g.gz > g.back"), 0) << err_;
    EXPECT_EQ(read(path("g.back")), text);
    ASSERT_EQ(sh(kTvgzip + " " + lvl + " < a | gzip -dc > h.back"), 0);
    EXPECT_EQ(read(path("h.back")), text);
  }
  /* Empty input, and two members in a row. */
  write(path("e"), "");
  ASSERT_EQ(sh(kTvgzip + " < e | gzip -dc > e.back"), 0);
  EXPECT_EQ(read(path("e.back")), "");
  ASSERT_EQ(sh("(gzip -c a; gzip -c e; gzip -c a) | " + kTvgzip + " -d > m.back"), 0) << err_;
  EXPECT_EQ(read(path("m.back")), text + text);
}

TEST_F(Tvgzip, ReadsCompressFormat) {
  const string text = read(kData + "/sample.txt");
  for (string z : {"sample.txt.Z", "sample10.txt.Z"}) {
    ASSERT_EQ(sh(kTvgzip + " -d < '" + kData + "/" + z + "' > out"), 0) << z << err_;
    EXPECT_EQ(read(path("out")), text) << z;
  }
  /* Damaged code stream or header. */
  string z = read(kData + "/sample.txt.Z");
  write(path("bad.Z"), z.substr(0, 2) + '\x1f' + z.substr(3));
  EXPECT_EQ(sh(kTvgzip + " -d < bad.Z > out"), 1);
  EXPECT_NE(err_.find("can't z_open"), string::npos) << err_;
  write(path("bad.Z"), z.substr(0, 3) + string(8, '\xff') + z.substr(11));
  EXPECT_EQ(sh(kTvgzip + " -d < bad.Z > out"), 1);
  EXPECT_NE(err_.find("can't zread"), string::npos) << err_;
}

TEST_F(Tvgzip, FilesNamingAndRefusals) {
  const string text = sample();
  write(path("f"), text);
  ASSERT_EQ(sh(kTvgzip + " f"), 0) << err_;
  EXPECT_FALSE(exists(path("f")));
  string gz = read(path("f.gz"));
  EXPECT_EQ(gz.substr(10, 2), string("f\0", 2));
  /* A name ending in ".gz" gets a second ending. */
  ASSERT_EQ(sh(kTvgzip + " f.gz"), 0);
  EXPECT_TRUE(exists(path("f.gz.gz")));
  ASSERT_EQ(sh(kTvgzip + " -d f.gz.gz"), 0);
  /* A name without the ending reads the name with ".gz". */
  ASSERT_EQ(sh(kTvgzip + " -d f"), 0) << err_;
  EXPECT_EQ(read(path("f")), text);
  EXPECT_FALSE(exists(path("f.gz")));

  /* An existing output stops the run unless -f. */
  write(path("x"), "new");
  write(path("x.gz"), "old");
  EXPECT_EQ(sh(kTvgzip + " x"), 1);
  EXPECT_NE(err_.find("x.gz already exists"), string::npos) << err_;
  EXPECT_EQ(read(path("x.gz")), "old");
  EXPECT_TRUE(exists(path("x")));
  EXPECT_EQ(sh(kTvgzip + " -f x"), 0);
  EXPECT_EQ(sh("gzip -dc x.gz > /dev/null"), 0);

  /* "-5" is an option, "-x" the first file name. */
  write(path("-x"), text);
  EXPECT_EQ(sh(kTvgzip + " -5 -x"), 0) << err_;
  EXPECT_TRUE(exists(path("-x.gz")));
  EXPECT_EQ(sh(kTvgzip + " -c -d -- 2>/dev/null"), 1);

  EXPECT_EQ(sh(kTvgzip + " -h > usage"), 0);
  EXPECT_EQ(read(path("usage")), "usage: " + kTvgzip + " [-cdfhV19] [file ...]\n");
  EXPECT_EQ(sh(kTvgzip + " -V > ver"), 0);
  EXPECT_EQ(read(path("ver")).find(kTvgzip + ", based on zlib "), 0u);
}

TEST_F(Tvgzip, OptionsRunUpToTheFirstOtherItem) {
  write(path("a"), sample());
  /* The last level given counts. */
  ASSERT_EQ(sh(kTvgzip + " -1 < a > one.gz"), 0) << err_;
  ASSERT_EQ(sh(kTvgzip + " -9 -1 -c a > last.gz"), 0) << err_;
  EXPECT_EQ(read(path("last.gz")).substr(10), read(path("one.gz")).substr(10));
  ASSERT_EQ(sh(kTvgzip + " -9 < a > nine.gz"), 0);
  EXPECT_NE(read(path("nine.gz")), read(path("one.gz")));
  /* Letters run together, "-h" after a file name and "-" are file names. */
  struct {
    const char* args;
    const char* missing;
  } cases[] = {{"-cd", "-cd"}, {"-c a -h", "-h"}, {"-c -", "-"}, {"-c -- a", "--"}};
  for (const auto& c : cases) {
    EXPECT_EQ(sh(kTvgzip + " " + c.args + " > out"), 1) << c.args;
    EXPECT_EQ(err_.find(string(c.missing) + ": No such file"), 0u) << c.args << ": " << err_;
  }
  EXPECT_TRUE(exists(path("a")));
}

TEST_F(Tvgzip, BadInputLeavesNoOutput) {
  write(path("br"), "BR\0\1 container");
  EXPECT_EQ(sh(kTvgzip + " -d < br > out"), 1);
  EXPECT_NE(err_.find(": not in gzip format"), string::npos) << err_;
  EXPECT_EQ(sh(kTvgzip + " -d < /dev/null > out"), 1);
  EXPECT_NE(err_.find("can't read header"), string::npos);

  const string text = sample();
  write(path("t"), text);
  ASSERT_EQ(sh("gzip -c t > t.gz && rm t"), 0);
  string gz = read(path("t.gz"));
  /* Truncated, and a damaged check value. */
  write(path("t.gz"), gz.substr(0, gz.size() / 2));
  EXPECT_EQ(sh(kTvgzip + " -d t.gz"), 1);
  EXPECT_NE(err_.find("unexpected end of file"), string::npos) << err_;
  string bad = gz;
  bad[bad.size() - 6] ^= 1;
  write(path("t.gz"), bad);
  EXPECT_EQ(sh(kTvgzip + " -d t.gz"), 1);
  EXPECT_NE(err_.find("incorrect data check"), string::npos) << err_;
  /* Neither the output nor a temporary is left; the input stays. */
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_))
    entries += e.path().filename() != "stderr" && e.path().filename() != "br" &&
               e.path().filename() != "out" && e.path().filename() != "t.gz";
  EXPECT_EQ(entries, 0);
  EXPECT_TRUE(exists(path("t.gz")));
  /* A missing file. */
  EXPECT_EQ(sh(kTvgzip + " nothere"), 1);
  EXPECT_NE(err_.find("nothere: No such file"), string::npos) << err_;
  EXPECT_EQ(sh(kTvgzip + " -d nothere"), 1);
  EXPECT_NE(err_.find("can't gzopen nothere.gz"), string::npos) << err_;
  /* A file name longer than 1020 characters. */
  EXPECT_EQ(sh(kTvgzip + " " + string(1021, 'n')), 1);
}

TEST_F(Tvgzip, InterruptRemovesPartialOutput) {
  string big(24 << 20, '\0');
  uint32_t x = 1;
  for (size_t i = 0; i < big.size(); i += 4) {
    x = x * 1664525 + 1013904223;
    big[i] = static_cast<char>(x >> 24);
  }
  write(path("big"), big);
  pid_t pid = fork();
  if (pid == 0) {
    execl(kTvgzip.c_str(), kTvgzip.c_str(), "-9", path("big").c_str(), (char*)nullptr);
    _exit(127);
  }
  // Interrupted once its output beside the input has taken some bytes.
  tv_testing::wait_until([&] {
    for (const auto& de : std::filesystem::directory_iterator(dir_)) {
      std::error_code ec;
      if (de.path().filename() != "big" && de.file_size(ec) > 0 && !ec) return true;
    }
    return false;
  });
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 0) GTEST_SKIP() << "finished before the signal";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  auto it = std::filesystem::directory_iterator(dir_);
  EXPECT_EQ(std::distance(begin(it), end(it)), 1); /* only the input */
  EXPECT_TRUE(exists(path("big")));
}

/* One member handed to a function in stretches of the caller's size: the
 * same bytes as to a stream, whatever the size; a refusing function stops
 * it; damage keeps what came before it, as the stream gets. */
TEST(Tvgz, MemberInStretches) {
  std::mt19937 rng(11);
  string data(300000, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(rng() % 5 + (i / 50000) * 3);
  FILE* raw = tmpfile();
  ASSERT_NE(raw, nullptr);
  fwrite(data.data(), 1, data.size(), raw);
  rewind(raw);
  FILE* gz = tmpfile();
  string err;
  ASSERT_EQ(tvgz_compress_part(raw, data.size(), gz, nullptr, 0, 6, &err), TVGZ_OK);
  fclose(raw);
  struct Got {
    string bytes;
    size_t most = 0, calls = 0, refuse_at = SIZE_MAX;
    static bool put(void* ctx, const uint8_t* p, size_t n) {
      Got* g = static_cast<Got*>(ctx);
      if (++g->calls >= g->refuse_at) return false;
      g->bytes.append(reinterpret_cast<const char*>(p), n);
      g->most = std::max(g->most, n);
      return true;
    }
  };
  for (size_t block : {size_t{1}, size_t{7}, size_t{0}, size_t{1} << 20}) {
    SCOPED_TRACE(block);
    rewind(gz);
    Got g;
    string extra;
    EXPECT_EQ(tvgz_decompress_member_to(gz, Got::put, &g, block, &extra, &err), TVGZ_OK) << err;
    EXPECT_TRUE(g.bytes == data);
    EXPECT_LE(g.most, block ? block : TVGZ_BLOCK);
  }
  rewind(gz);
  Got refused;
  refused.refuse_at = 3;
  string extra;
  EXPECT_EQ(tvgz_decompress_member_to(gz, Got::put, &refused, 0, &extra, &err), TVGZ_WRITE);
  EXPECT_EQ(refused.bytes.size(), 2 * TVGZ_BLOCK);

  fseeko(gz, 0, SEEK_END);
  const long size = ftell(gz);
  string bytes(static_cast<size_t>(size), '\0');
  rewind(gz);
  ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), gz), bytes.size());
  fclose(gz);
  /* The first damage from the middle on that inflate itself refuses (not
   * only the check at the end). */
  FILE* bad = nullptr;
  string prefix;
  int want = TVGZ_OK;
  for (size_t at = bytes.size() / 2; at + 8 < bytes.size() && want == TVGZ_OK; ++at) {
    string b = bytes;
    b[at] = static_cast<char>(b[at] ^ 0xFF);
    if (bad) fclose(bad);
    bad = tmpfile();
    fwrite(b.data(), 1, b.size(), bad);
    rewind(bad);
    FILE* streamed = tmpfile();
    want = tvgz_decompress_member(bad, streamed, &extra, &err);
    if (want == TVGZ_DATA && err == "incorrect data check") want = TVGZ_OK;
    fflush(streamed);
    prefix.assign(static_cast<size_t>(ftell(streamed)), '\0');
    rewind(streamed);
    ASSERT_EQ(fread(prefix.data(), 1, prefix.size(), streamed), prefix.size());
    fclose(streamed);
  }
  ASSERT_EQ(want, TVGZ_DATA);
  EXPECT_GT(prefix.size(), data.size() / 4);
  EXPECT_LT(prefix.size(), data.size());
  for (size_t block : {size_t{7}, size_t{0}, size_t{1} << 20}) {
    SCOPED_TRACE(block);
    rewind(bad);
    Got g;
    EXPECT_EQ(tvgz_decompress_member_to(bad, Got::put, &g, block, &extra, &err), want);
    /* Up to where inflate stopped, whatever the stretches. */
    EXPECT_EQ(prefix.compare(0, std::min(prefix.size(), g.bytes.size()), g.bytes, 0,
                             std::min(prefix.size(), g.bytes.size())),
              0);
    if (block == 0) {
      EXPECT_TRUE(g.bytes == prefix);
    }
  }
  fclose(bad);
}

}  // namespace
