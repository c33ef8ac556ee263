#include "orv/net/file_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "orv_testing/temp_dir.h"

namespace orv {
namespace {

using orv::testing::TempDir;
using orv::testing::write_file;
using orv::testing::write_sparse_file;

constexpr std::uint64_t k100GiB = 100ull << 30;

// A file up to its cap is read whole; one byte more is refused unread, and a
// file of 100 GiB costs no more than a small one.
TEST(ReadFileCapped, UpToTheCapAndNotAByteMore) {
  TempDir tmp;
  struct Case {
    const char* label;
    std::uint64_t size;
    std::uint64_t cap;
    bool read;
  } cases[] = {
      {"empty", 0, 0, true},     {"below the cap", 9, 10, true}, {"at the cap", 10, 10, true},
      {"one past", 11, 10, false}, {"sparse 100 GiB", k100GiB, 1 << 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto file = tmp / "f";
    if (c.size > 4096) write_sparse_file(file, c.size);
    else write_file(file, std::string(c.size, 'x'));
    auto bytes = read_file_capped(file, c.cap);
    if (c.read) {
      ASSERT_TRUE(bytes) << bytes.error().message;
      EXPECT_EQ(*bytes, std::string(c.size, 'x'));
      continue;
    }
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, ErrorKind::Unsupported);
    EXPECT_EQ(bytes.error().message, "file too large (" + std::to_string(c.size) + " bytes)");
    EXPECT_EQ(bytes.error().detail("path"), file.string());
    EXPECT_EQ(bytes.error().detail("limit"), std::to_string(c.cap));
    EXPECT_EQ(bytes.error().reason(), "fileTooLarge");
  }
}

// Devices state no size: they are read up to the cap, and one byte past it
// decides a refusal.
TEST(ReadFileCapped, AStreamWithoutASize) {
  auto zeros = read_file_capped("/dev/zero", 1000);
  ASSERT_FALSE(zeros);
  EXPECT_EQ(zeros.error().message, "file too large (more than 1000 bytes)");
  EXPECT_EQ(zeros.error().reason(), "fileTooLarge");
  auto head = read_file_head("/dev/zero", 200000);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, std::string(200000, '\0'));
}

TEST(ReadFileCapped, FailuresNameThePath) {
  TempDir tmp;
  auto missing = read_file_capped(tmp / "missing", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().detail("path"), (tmp / "missing").string());
  auto folder = read_file_capped(tmp.path(), 10);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, ErrorKind::Io);
  // A FIFO with no writer reads as empty instead of waiting for one.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  auto fifo = read_file_capped(tmp / "fifo", 10);
  ASSERT_TRUE(fifo);
  EXPECT_EQ(*fifo, "");
}

TEST(ReadFileHead, TheFirstBytes) {
  TempDir tmp;
  write_file(tmp / "f", "0123456789");
  EXPECT_EQ(read_file_head(tmp / "f", 4).value(), "0123");
  EXPECT_EQ(read_file_head(tmp / "f", 10).value(), "0123456789");
  EXPECT_EQ(read_file_head(tmp / "f", 99).value(), "0123456789");
  write_sparse_file(tmp / "big", k100GiB);
  EXPECT_EQ(read_file_head(tmp / "big", 16).value(), std::string(16, '\0'));
  // From where the caller left an open file.
  int fd = ::open((tmp / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
  EXPECT_EQ(read_open_file_head(fd, tmp / "f", 5).value(), "34567");
  ::close(fd);
}

TEST(ReadFileTail, TheLastBytesAndWhetherAnyWereLeftOut) {
  TempDir tmp;
  write_file(tmp / "f", "0123456789");
  struct Case {
    std::uint64_t cap;
    const char* bytes;
    bool cut;
  } cases[] = {{4, "6789", true}, {9, "123456789", true}, {10, "0123456789", false}, {99, "0123456789", false}};
  for (const auto& c : cases) {
    auto tail = read_file_tail(tmp / "f", c.cap);
    ASSERT_TRUE(tail) << c.cap;
    EXPECT_EQ(tail->bytes, c.bytes) << c.cap;
    EXPECT_EQ(tail->cut, c.cut) << c.cap;
  }
  // The end of a sparse 100 GiB file, written past its hole.
  write_sparse_file(tmp / "big", k100GiB - 4);
  {
    std::FILE* f = std::fopen((tmp / "big").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("\nend", f);
    std::fclose(f);
  }
  auto big = read_file_tail(tmp / "big", 8);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->bytes, std::string(4, '\0') + "\nend");
  EXPECT_TRUE(big->cut);
  EXPECT_FALSE(read_file_tail(tmp / "missing", 8));
}

}  // namespace
}  // namespace orv
