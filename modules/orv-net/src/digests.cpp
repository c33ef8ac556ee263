#include "orv/net/digests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "orv/net/text.h"

namespace orv {

namespace {

// Verification order, which is also the order of the fields of `Digests`.
enum Algo { kSha1, kSha512, kMd5, kSha256, kAlgoCount };

constexpr std::array<const char*, kAlgoCount> kAlgoNames = {"sha1", "sha512", "md5", "sha256"};

const EVP_MD* algo_md(int a) {
  switch (a) {
    case kSha1: return EVP_sha1();
    case kSha512: return EVP_sha512();
    case kMd5: return EVP_md5();
    default: return EVP_sha256();
  }
}

std::optional<std::string>& slot(Digests& d, int a) {
  switch (a) {
    case kSha1: return d.sha1;
    case kSha512: return d.sha512;
    case kMd5: return d.md5;
    default: return d.sha256;
  }
}

const std::optional<std::string>& slot(const Digests& d, int a) {
  return slot(const_cast<Digests&>(d), a);
}

}  // namespace

struct MultiHasher::Impl {
  std::array<EVP_MD_CTX*, kAlgoCount> ctx{};

  ~Impl() {
    for (auto* c : ctx)
      if (c) EVP_MD_CTX_free(c);
  }
  void enable(int a) {
    if (ctx[a]) return;
    ctx[a] = EVP_MD_CTX_new();
    // Only an allocation failure can make this fail; nothing sensible follows.
    if (!ctx[a] || EVP_DigestInit_ex(ctx[a], algo_md(a), nullptr) != 1) std::abort();
  }
  void update(int a, const void* data, std::size_t size) {
    if (ctx[a] && size) EVP_DigestUpdate(ctx[a], data, size);
  }
};

// Lets `hash_file` drive the algorithms one per thread.
struct HashFileAccess {
  static MultiHasher::Impl& impl(MultiHasher& h) { return *h.impl_; }
};

MultiHasher::MultiHasher(const Digests& expected) : impl_(std::make_unique<Impl>()) {
  for (int a = 0; a < kAlgoCount; ++a)
    if (slot(expected, a)) impl_->enable(a);
}

MultiHasher::~MultiHasher() = default;
MultiHasher::MultiHasher(MultiHasher&&) noexcept = default;
MultiHasher& MultiHasher::operator=(MultiHasher&&) noexcept = default;

void MultiHasher::update(std::span<const std::uint8_t> bytes) { update(bytes.data(), bytes.size()); }

void MultiHasher::update(const void* data, std::size_t size) {
  for (int a = 0; a < kAlgoCount; ++a) impl_->update(a, data, size);
}

int MultiHasher::active_count() const {
  int n = 0;
  for (auto* c : impl_->ctx) n += c != nullptr;
  return n;
}

Digests MultiHasher::finish() {
  Digests out;
  for (int a = 0; a < kAlgoCount; ++a) {
    auto* c = impl_->ctx[a];
    if (!c) continue;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(c, md, &len);
    slot(out, a) = text::hex_lower(md, len);
  }
  return out;
}

MultiHasher hasher_with_sha1(const Digests& expected) {
  MultiHasher h(expected);
  h.impl_->enable(kSha1);
  return h;
}

Status verify_hashes(const Digests& expected, const Digests& actual, std::string_view file) {
  for (int a = 0; a < kAlgoCount; ++a) {
    const auto& want = slot(expected, a);
    if (!want) continue;
    const std::string got = slot(actual, a).value_or("");
    if (text::iequals_ascii(*want, got)) continue;
    auto e = error_new(ErrorKind::HashMismatch, std::string(kAlgoNames[a]) + " không khớp");
    e = with_detail(std::move(e), "file", file);
    e = with_detail(std::move(e), "expected", *want);
    return fail(with_detail(std::move(e), "actual", got));
  }
  return {};
}

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
// Chunk handed to the per-algorithm threads; big enough to make the hand-over cheap.
constexpr std::size_t kParallelChunk = 1024 * 1024;
constexpr std::uint64_t kParallelMinSize = 4 * kParallelChunk;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to `size` bytes, retrying short reads; -1 on failure.
ssize_t read_full(int fd, char* buf, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

Result<std::uint64_t> hash_serial(int fd, MultiHasher& hasher, const std::filesystem::path& path) {
  std::vector<char> buf(kBufferSize);
  std::uint64_t size = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_errno(path));
    }
    if (n == 0) break;
    hasher.update(buf.data(), static_cast<std::size_t>(n));
    size += static_cast<std::uint64_t>(n);
  }
  return size;
}

// One reader and one thread per algorithm over two alternating buffers: while
// the algorithms digest chunk i, the reader fills chunk i+1. A single barrier
// per chunk is enough because the buffer being filled was released by every
// algorithm at the previous barrier.
Result<std::uint64_t> hash_parallel(int fd, MultiHasher& hasher, const std::filesystem::path& path) {
  auto& impl = HashFileAccess::impl(hasher);
  std::vector<int> algos;
  for (int a = 0; a < kAlgoCount; ++a)
    if (impl.ctx[a]) algos.push_back(a);

  std::array<std::vector<char>, 2> buf{std::vector<char>(kParallelChunk), std::vector<char>(kParallelChunk)};
  std::array<std::size_t, 2> len{};
  std::barrier sync(static_cast<std::ptrdiff_t>(algos.size() + 1));

  std::vector<std::jthread> workers;
  for (int a : algos) {
    try {
      workers.emplace_back([&, a] {
        for (std::size_t i = 0;; ++i) {
          sync.arrive_and_wait();
          auto n = len[i % 2];
          if (n == 0) return;
          impl.update(a, buf[i % 2].data(), n);
        }
      });
    } catch (const std::system_error&) {
      break;  // no more threads for now (a thread limit, say)
    }
  }
  if (workers.size() < algos.size()) {
    // Release the workers that did start, standing in for the missing ones
    // at the first barrier with an empty chunk, and hash on this thread.
    len[0] = 0;
    sync.wait(sync.arrive(static_cast<std::ptrdiff_t>(algos.size() - workers.size() + 1)));
    workers.clear();
    return hash_serial(fd, hasher, path);
  }

  std::uint64_t size = 0;
  bool failed = false;
  int read_errno = 0;
  auto fill = [&](std::size_t i) {
    ssize_t n = failed ? 0 : read_full(fd, buf[i % 2].data(), kParallelChunk);
    if (n < 0) {
      read_errno = errno;
      failed = true;
      n = 0;
    }
    len[i % 2] = static_cast<std::size_t>(n);
    size += static_cast<std::uint64_t>(n);
  };
  fill(0);
  for (std::size_t i = 0;; ++i) {
    sync.arrive_and_wait();
    if (len[i % 2] == 0) break;
    fill(i + 1);
  }
  workers.clear();
  if (failed) return fail(io_error(std::error_code(read_errno, std::system_category()), path));
  return size;
}

}  // namespace

Result<HashedFile> hash_file(const std::filesystem::path& path, const Digests& expected) {
  // Opened without blocking, since a FIFO at the path would hold the open
  // until someone wrote to it; and only a regular file is read, since a
  // device such as /dev/zero would never end.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return fail(io_error_errno(path));
  struct stat st{};
  if (::fstat(file.fd, &st) != 0) return fail(io_error_errno(path));
  if (!S_ISREG(st.st_mode))
    return fail(io_error_custom(ErrorKind::Io, "không phải là tệp thông thường", path));
  auto hasher = hasher_with_sha1(expected);

  bool big = static_cast<std::uint64_t>(st.st_size) >= kParallelMinSize;
  bool parallel = big && hasher.active_count() > 1 && std::thread::hardware_concurrency() > 1;
  if (big) ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  auto size = parallel ? hash_parallel(file.fd, hasher, path) : hash_serial(file.fd, hasher, path);
  if (!size) return fail(std::move(size.error()));
  return HashedFile{*size, hasher.finish()};
}

}  // namespace orv
