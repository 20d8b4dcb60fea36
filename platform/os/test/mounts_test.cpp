// Removable devices through a sysfs tree and soft mounts through a mount
// table, both laid out here as the kernel shows them.
#include "os/mounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>

#include "testing/support.h"

namespace {

namespace fs = std::filesystem;

TEST(OsMounts, RemovableDiskOrPartitionAsSysfsMarksIt) {
  tv_testing::TempDir tmp;
  const fs::path data = tmp.path() / "data";
  fs::create_directories(data);
  struct stat sb;
  ASSERT_EQ(0, stat(data.c_str(), &sb));
  const std::string id = std::to_string(major(sb.st_dev)) + ":" + std::to_string(minor(sb.st_dev));
  const fs::path sys = tmp.path() / "sys";
  const fs::path disk = sys / "devices" / "disk";
  fs::create_directories(disk / "part1");
  fs::create_directories(sys / "dev" / "block");
  const std::string missing = (data / "not" / "yet" / "made.vws").string();
  // No entry for the device: not removable.
  EXPECT_EQ(0, os_path_is_removable(missing.c_str(), sys.c_str()));
  // A partition: its disk's flag answers.
  fs::create_directory_symlink("../../devices/disk/part1", sys / "dev" / "block" / id);
  tv_testing::write_file(disk / "removable", "0\n");
  EXPECT_EQ(0, os_path_is_removable(missing.c_str(), sys.c_str()));
  tv_testing::write_file(disk / "removable", "1\n");
  EXPECT_EQ(1, os_path_is_removable(missing.c_str(), sys.c_str()));
  // A whole disk with its own flag.
  fs::remove(sys / "dev" / "block" / id);
  fs::create_directories(sys / "dev" / "block" / id);
  tv_testing::write_file(sys / "dev" / "block" / id / "removable", "1\n");
  EXPECT_EQ(1, os_path_is_removable(data.c_str(), sys.c_str()));
  EXPECT_EQ(0, os_path_is_removable("", sys.c_str()));
}

TEST(OsMounts, SoftNfsMountsByTheLongestMountPoint) {
  tv_testing::TempDir tmp;
  const fs::path table = tmp.path() / "mountinfo";
  tv_testing::write_file(table,
                         "1 0 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                         "36 1 0:40 / /mnt/nfs rw,relatime shared:1 - nfs4 srv:/x "
                         "rw,vers=4.2,soft,proto=tcp\n"
                         "37 36 0:41 / /mnt/nfs/hard rw - nfs4 srv:/y rw,hard\n"
                         "38 1 0:42 / /mnt/with\\040blank rw - nfs srv:/z rw,soft\n"
                         "39 1 0:43 / /mnt/cifs rw - cifs //srv/s rw,soft\n"
                         "garbage line\n");
  const struct {
    const char* path;
    int soft;
  } cases[] = {
      {"/mnt/nfs", 1},      {"/mnt/nfs/a/b.vws", 1},  {"/mnt/nfs/hard/b", 0},
      {"/mnt/nfsx/b", 0},   {"/mnt/with blank/q", 1}, {"/mnt/cifs/q", 0},
      {"/home/u/v.vws", 0}, {"relative/v.vws", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.soft, os_path_is_softmnt(c.path, table.c_str())) << c.path;
}

}  // namespace
