// Whole-file reads and descriptor copies: from the current position to end
// of file, across the transfer size, through pipes, and their failures.

#include "os/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "testing/support.h"

namespace {

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return s;
}

class OsFileRead : public ::testing::Test {
 protected:
  tv_testing::TempDir tmp{"os_file_read"};
  std::string path = tmp.str() + "/f";

  int write_file(const std::string& path_, const std::string& data) {
    int fd = os_open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(os_write_full(fd, data.data(), data.size()), 0);
    return fd;
  }
};

TEST_F(OsFileRead, ReadAllFromCurrentPositionAppendsAndHonoursTheLimit) {
  struct Case {
    size_t size, skip, max;
    bool fits;
  } cases[] = {
      {0, 0, 0, true},
      {1, 0, 0, true},
      {4095, 0, 0, true},
      {4096, 0, 0, true},
      {4097, 0, 0, true},
      {4096, 0, 4096, true},
      {4097, 0, 4096, false},
      {9000, 5000, 0, true},
      {65535, 0, 0, true},
      {65536, 0, 0, true},
      {65537, 0, 0, true},
      {200000, 70000, 0, true},
      {65536, 0, 65536, true},
      {65537, 0, 65536, false},
      {10, 0, 9, false},
      {200000, 100, 199900, true},
      {200000, 99, 199900, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " skip " << c.skip << " max " << c.max);
    const std::string data = pattern(c.size);
    int fd = write_file(path, data);
    ASSERT_EQ(lseek(fd, static_cast<off_t>(c.skip), SEEK_SET), static_cast<off_t>(c.skip));
    std::string out = "kept:";
    errno = 0;
    int rc = os_read_all(fd, out, c.max);
    close(fd);
    if (c.fits) {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(out, "kept:" + data.substr(c.skip));
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(errno, EFBIG);
      // Never more than one byte past the limit is taken.
      EXPECT_EQ(out.size(), 5 + c.max + 1);
    }
  }
}

TEST_F(OsFileRead, ReadAllAndCopyTakeAPipeWrittenInPieces) {
  const std::string data = pattern(300000);
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "read all");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::thread writer([&] {
      for (size_t off = 0; off < data.size(); off += 7777)
        os_write_full(p[1], data.data() + off, std::min<size_t>(7777, data.size() - off));
      close(p[1]);
    });
    std::string got;
    if (copy) {
      int out = write_file(path, "");
      int write_failed = -1;
      EXPECT_EQ(os_copy_fd(p[0], out, &write_failed), 0);
      EXPECT_EQ(write_failed, 0);
      ASSERT_EQ(lseek(out, 0, SEEK_SET), 0);
      EXPECT_EQ(os_read_all(out, got), 0);
      close(out);
    } else {
      EXPECT_EQ(os_read_all(p[0], got), 0);
    }
    writer.join();
    close(p[0]);
    EXPECT_EQ(got, data);
  }
}

// A pipe already holding more than one transfer: the first read fills the
// buffer whole, and the rest, of no known size, is read in growing pieces.
TEST_F(OsFileRead, ReadAllTakesAPipeFullerThanOneTransfer) {
  const std::string data = pattern(300000);
  for (size_t max : {size_t(0), size_t(299999), size_t(300000)}) {
    SCOPED_TRACE(testing::Message() << "max " << max);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    if (fcntl(p[1], F_SETPIPE_SZ, 1 << 20) < static_cast<int>(data.size())) {
      close(p[0]);
      close(p[1]);
      GTEST_SKIP() << "pipes cannot hold " << data.size() << " bytes here";
    }
    ASSERT_EQ(os_write_full(p[1], data.data(), data.size()), 0);
    close(p[1]);
    std::string got = "kept:";
    errno = 0;
    int rc = os_read_all(p[0], got, max);
    close(p[0]);
    if (max == 0 || max >= data.size()) {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(got, "kept:" + data);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(errno, EFBIG);
      EXPECT_EQ(got, "kept:" + data.substr(0, max + 1));
    }
  }
}

TEST_F(OsFileRead, CopyStartsAtBothPositions) {
  const std::string data = pattern(140000);
  int in = write_file(path, data);
  ASSERT_EQ(lseek(in, 1000, SEEK_SET), 1000);
  int out = write_file(path + ".out", "head");
  ASSERT_EQ(os_copy_fd(in, out, nullptr), 0);
  close(in);
  ASSERT_EQ(lseek(out, 0, SEEK_SET), 0);
  std::string got;
  ASSERT_EQ(os_read_all(out, got), 0);
  close(out);
  EXPECT_EQ(got, "head" + data.substr(1000));
}

// The copy's first read is of a page and the rest goes through a buffer
// sized to the file: sizes at and around both edges come out whole.
TEST_F(OsFileRead, CopyTakesFilesOfEverySizeAroundItsBuffers) {
  for (size_t size : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(8192),
                      size_t(65536), size_t(65536 + 4097), size_t(200001)}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const std::string data = pattern(size);
    int in = write_file(path, data);
    ASSERT_EQ(lseek(in, 0, SEEK_SET), 0);
    int out = write_file(path + ".out", "");
    int write_failed = -1;
    ASSERT_EQ(os_copy_fd(in, out, &write_failed), 0);
    EXPECT_EQ(write_failed, 0);
    close(in);
    ASSERT_EQ(lseek(out, 0, SEEK_SET), 0);
    std::string got;
    ASSERT_EQ(os_read_all(out, got), 0);
    close(out);
    EXPECT_EQ(got, data);
  }
}

TEST_F(OsFileRead, FailuresSayWhichSideFailed) {
  int dir = os_open(tmp.str().c_str(), O_RDONLY, 0);
  ASSERT_GE(dir, 0);
  std::string out;
  errno = 0;
  EXPECT_EQ(os_read_all(dir, out), -1);
  EXPECT_EQ(errno, EISDIR);

  int sink = write_file(path, "");
  int write_failed = -1;
  errno = 0;
  EXPECT_EQ(os_copy_fd(dir, sink, &write_failed), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(write_failed, 0);
  close(dir);
  close(sink);

  int in = write_file(path + ".in", "some bytes");
  ASSERT_EQ(lseek(in, 0, SEEK_SET), 0);
  int ro = os_open(path.c_str(), O_RDONLY, 0);
  ASSERT_GE(ro, 0);
  errno = 0;
  EXPECT_EQ(os_copy_fd(in, ro, &write_failed), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(write_failed, 1);
  close(in);
  close(ro);
}

}  // namespace

TEST(OsTextLines, LastLineWithOrWithoutNewlineAndEmptyLines) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(os_text_lines(""), V{});
  EXPECT_EQ(os_text_lines("\n"), V{""});
  EXPECT_EQ(os_text_lines("a\nb"), (V{"a", "b"}));
  EXPECT_EQ(os_text_lines("a\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(os_text_lines("a\n\n\nb\n\n"), (V{"a", "", "", "b", ""}));
  EXPECT_EQ(os_text_lines(std::string_view("x\0y\n", 4)), V{std::string_view("x\0y", 3)});
}
