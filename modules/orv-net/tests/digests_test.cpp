#include "orv/net/digests.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "orv_testing/child.h"
#include "orv_testing/planted.h"
#include "orv_testing/temp_dir.h"

namespace orv {
namespace {

constexpr const char* kAbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr const char* kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";
constexpr const char* kAbcSha512 =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";

Digests all_on() { return Digests{"", "", "", ""}; }

// The exit code of the child `child`; -1 when it had not ended after `wait`,
// and it is then killed.
int exit_code_within(pid_t child, std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Builds an expected set from (sha1, sha512, md5, sha256), absent where empty optional.
Digests make(std::optional<std::string> sha1, std::optional<std::string> sha512,
             std::optional<std::string> md5, std::optional<std::string> sha256) {
  return Digests{std::move(sha1), std::move(sha512), std::move(md5), std::move(sha256)};
}
constexpr std::nullopt_t no = std::nullopt;

TEST(MultiHasherTest, ComputesOnlyWhatIsAskedInAnyChunking) {
  MultiHasher h(Digests{std::nullopt, std::nullopt, "x", "x"});
  h.update("a", 1);
  h.update("", 0);
  h.update("bc", 2);
  auto d = h.finish();
  EXPECT_FALSE(d.sha1);
  EXPECT_FALSE(d.sha512);
  EXPECT_EQ(d.md5, kAbcMd5);
  EXPECT_EQ(d.sha256, kAbcSha256);

  auto with_sha1 = hasher_with_sha1(Digests{});
  with_sha1.update("abc", 3);
  EXPECT_EQ(with_sha1.finish().sha1, kAbcSha1);
}

TEST(VerifyHashesTest, ComparesCaseInsensitivelyAndReportsTheFirstMismatch) {
  Digests actual{kAbcSha1, kAbcSha512, kAbcMd5, kAbcSha256};
  std::string upper = kAbcSha256;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(verify_hashes(make(no, no, no, upper), actual, "u"));
  EXPECT_TRUE(verify_hashes(Digests{}, actual, "u"));

  struct Case {
    Digests expected;
    std::string algo;
  } cases[] = {
      {make(no, no, no, std::string(kAbcSha256) + " "), "sha256"},
      {make(no, no, no, std::string(kAbcSha256) + "\n"), "sha256"},
      {make("", no, no, no), "sha1"},
      {make(no, no, "00", "00"), "md5"},
  };
  for (const auto& c : cases) {
    auto r = verify_hashes(c.expected, actual, "https://x/file");
    ASSERT_FALSE(r) << c.algo;
    EXPECT_EQ(r.error().kind, ErrorKind::HashMismatch);
    EXPECT_EQ(r.error().message, c.algo + " không khớp");
    EXPECT_EQ(r.error().detail("file"), "https://x/file");
  }
}

TEST(VerifyHashesTest, AbsentActualValueReportsEmpty) {
  auto r = verify_hashes(make(no, no, kAbcMd5, no), Digests{}, "f");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail("expected"), kAbcMd5);
  EXPECT_EQ(r.error().detail("actual"), "");
  EXPECT_EQ(r.error().context.count("actual"), 1u);
}

TEST(HashFileTest, EmptyFileAndMissingFile) {
  testing::TempDir dir;
  testing::write_file(dir / "empty", "");
  auto r = hash_file(dir / "empty", make(no, no, "x", no));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size, 0u);
  EXPECT_EQ(r->digests.sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(r->digests.md5, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_FALSE(r->digests.sha256);

  auto missing = hash_file(dir / "missing", Digests{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().detail("path"), (dir / "missing").string());
}

// Whatever a path leads to, hashing it answers: a regular file, also behind
// a link, is hashed; a dangling link is NotFound; anything else is refused
// as Io without waiting on it, where a FIFO would hold the open until a
// writer came and /dev/zero would be read for ever. Each is hashed in a child
// that is killed should it hang.
TEST(HashFileTest, OnlyARegularFileIsRead) {
  namespace fs = std::filesystem;
  for (const auto& kind : testing::planted_kinds()) {
    SCOPED_TRACE(kind.name);
    testing::TempDir dir;
    const auto at = dir / "package";
    testing::plant_at(kind, at, dir.path());
    std::error_code ec;
    const auto leads_to = fs::status(at, ec).type();
    std::optional<std::string> sha1;
    if (leads_to == fs::file_type::regular) {
      MultiHasher reference(Digests{"", {}, {}, {}});
      const auto bytes = testing::read_file(at);
      reference.update(bytes.data(), bytes.size());
      sha1 = reference.finish().sha1;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto r = hash_file(at, Digests{});
      bool as_expected = false;
      if (sha1)
        as_expected = r && r->digests.sha1 == sha1;
      else if (leads_to == fs::file_type::not_found)
        as_expected = !r && r.error().kind == ErrorKind::NotFound;
      else
        as_expected =
            !r && r.error().kind == ErrorKind::Io && r.error().detail("path") == at.string();
      ::_exit(as_expected ? 0 : 1);
    }
    const int code = exit_code_within(child, std::chrono::seconds(30));
    EXPECT_NE(code, -1) << "hash_file hung";
    EXPECT_EQ(code, 0);
  }
}

// Files large enough for the side-by-side path must give the same digests as
// one hasher fed in one go, at sizes around the chunk boundaries.
TEST(HashFileTest, LargeFilesMatchASingleHasher) {
  testing::TempDir dir;
  for (std::size_t size : {std::size_t{4} << 20, (std::size_t{5} << 20) + 7, (std::size_t{6} << 20) - 1}) {
    std::string data(size, '\0');
    std::uint32_t x = 12345;
    for (auto& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    testing::write_file(dir / "big", data);

    MultiHasher reference(all_on());
    reference.update(data.data(), data.size());
    auto expected = reference.finish();

    auto r = hash_file(dir / "big", all_on());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size, size);
    EXPECT_EQ(r->digests, expected) << size;
  }
}

// Runs `work` in a child process that may run at most `tasks` threads, its
// own included, and gives its exit code; -1 when it had not ended after `wait`.
constexpr int kLimitNotEnforced = 77;
int run_with_thread_limit(rlim_t tasks, const std::function<int()>& work, std::chrono::seconds wait) {
  const pid_t child = ::fork();
  if (child < 0) return -2;
  if (child == 0) {
    // The limit counts every thread of the user and does not bind root, so a
    // root run takes a user id that nothing else runs as.
    if (!orv::testing::become_plain_user()) ::_exit(kLimitNotEnforced);
    const rlimit limit{tasks, tasks};
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(kLimitNotEnforced);
    int code = 2;  // an exception escaped
    try {
      code = work();
    } catch (...) {
    }
    ::_exit(code);
  }
  return exit_code_within(child, wait);
}

// True when exactly `free` more threads can start now; those started live
// until the last try is over.
bool thread_limit_is(int free) {
  std::promise<void> done;
  std::shared_future<void> over = done.get_future().share();
  std::vector<std::thread> started;
  bool more = true;
  for (int i = 0; i <= free && more; ++i) {
    try {
      started.emplace_back([over] { over.wait(); });
    } catch (const std::system_error&) {
      more = false;
    }
  }
  done.set_value();
  for (auto& t : started) t.join();
  return static_cast<int>(started.size()) == free;
}

// Some or all of the side-by-side workers cannot start: the file is still
// hashed, never waiting for a worker that does not exist. (A thread just
// joined may still count for a moment, so a case may see fewer workers
// start than it allows; every case is a missing worker all the same.)
TEST(HashFileTest, ThreadLimitNeverBlocksHashing) {
  testing::TempDir dir;
  std::string data((std::size_t{4} << 20) + 3, '\0');
  std::uint32_t x = 777;
  for (auto& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  testing::write_file(dir / "big", data);
  // The child may run as another user.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  MultiHasher reference(all_on());
  reference.update(data.data(), data.size());
  const auto expected = reference.finish();

  for (int workers_that_start : {0, 1, 3}) {
    const int code = run_with_thread_limit(
        static_cast<rlim_t>(workers_that_start + 1),
        [&] {
          if (!thread_limit_is(workers_that_start)) return kLimitNotEnforced;
          auto r = hash_file(dir / "big", all_on());
          return r && r->size == data.size() && r->digests == expected ? 0 : 1;
        },
        std::chrono::seconds(60));
    if (code == kLimitNotEnforced) GTEST_SKIP() << "the thread limit cannot be lowered here";
    EXPECT_NE(code, -1) << "hash_file hung with " << workers_that_start << " workers";
    EXPECT_EQ(code, 0) << workers_that_start;
  }
}

TEST(HashFileTest, FolderIsAnIoError) {
  testing::TempDir dir;
  auto r = hash_file(dir.path(), Digests{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
}

}  // namespace
}  // namespace orv
