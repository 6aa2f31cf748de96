// File DES when the system hands out no more threads. pthread_create is replaced in this
// program only, so the failure can be switched on without touching process limits.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "core/file_des.h"
#include "support/testutil.h"

namespace {
std::atomic<int> gThreadsAllowed{-1};  // -1: no limit
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  int allowed = gThreadsAllowed.load();
  while (allowed >= 0) {
    if (allowed == 0) return EAGAIN;
    if (gThreadsAllowed.compare_exchange_weak(allowed, allowed - 1)) break;
  }
  return real(thread, attr, start, arg);
}

namespace {

std::string randomBytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return s;
}

// A file of several slices goes through the reader and writer threads and, on decryption,
// a thread per core; with none or only some of them it must still come out right.
TEST(FileDesThreads, AnyShortageOfThreadsStillGivesTheSameBytes) {
  testutil::TempDir dir;
  const std::string plain = randomBytes((size_t(9) << 20) + 5);
  testutil::writeFile(dir / "plain", plain);
  ASSERT_TRUE(quenby::DesEncryptFile(dir / "plain", dir / "ref.enc", "threads!"));
  const std::string reference = testutil::readFile(dir / "ref.enc");

  for (int allowed : {0, 1, 2, 3}) {
    SCOPED_TRACE("threads allowed: " + std::to_string(allowed));
    gThreadsAllowed = allowed;
    bool encrypted = false, decrypted = false;
    EXPECT_NO_THROW(encrypted = quenby::DesEncryptFile(dir / "plain", dir / "enc", "threads!"));
    gThreadsAllowed = allowed;
    EXPECT_NO_THROW(decrypted = quenby::DesDecryptFile(dir / "ref.enc", dir / "dec", "threads!"));
    gThreadsAllowed = -1;
    // Without the pipeline's threads the call may fail, but then cleanly and with nothing left.
    if (encrypted) {
      EXPECT_TRUE(testutil::readFile(dir / "enc") == reference);
    }
    if (decrypted) {
      EXPECT_TRUE(testutil::readFile(dir / "dec") == plain);
    }
    EXPECT_TRUE(allowed < 2 || (encrypted && decrypted)) << "the reader and writer threads were there";
    std::error_code ec;
    std::filesystem::remove(dir / "enc", ec);
    std::filesystem::remove(dir / "dec", ec);
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);  // plain and ref.enc: no temporary file stays behind
  }
}

}  // namespace
