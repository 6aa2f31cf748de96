#include "core/file_des.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/random.h"
#include "core/des_core.h"

namespace quenby {
namespace {

using des_detail::cryptWords;
using des_detail::loadBe;
using des_detail::storeBe;

// Blocks per progress check on the encrypting side: keeps the callback out of the hot loop.
constexpr uint64_t kEncryptBatchBlocks = 8192;
// Decryption runs in slices spread over the cores; progress is reported after each slice.
constexpr uint64_t kDecryptSliceBytes = 16ull * 1024 * 1024;
constexpr uint64_t kMinBlocksPerThread = 16384;

class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t size() = 0;
  virtual void readExact(uint8_t* into, size_t count) = 0;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const uint8_t* bytes, size_t count) = 0;
};

class FdSource final : public Source {
 public:
  FdSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  uint64_t size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw std::runtime_error("cannot read " + name_ + ": " + std::strerror(errno));
    return uint64_t(st.st_size);
  }
  void readExact(uint8_t* into, size_t count) override {
    while (count > 0) {
      ssize_t n = ::read(fd_, into, count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error("cannot read " + name_ + ": " + std::strerror(errno));
      if (n == 0) throw std::runtime_error("cannot read " + name_ + ": the file became shorter");
      into += n;
      count -= size_t(n);
    }
  }

 private:
  int fd_;
  std::string name_;
};

class FdSink final : public Sink {
 public:
  FdSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  void write(const uint8_t* bytes, size_t count) override {
    while (count > 0) {
      ssize_t n = ::write(fd_, bytes, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("cannot write " + name_ + ": " + std::strerror(n < 0 ? errno : ENOSPC));
      bytes += n;
      count -= size_t(n);
    }
  }

 private:
  int fd_;
  std::string name_;
};

class IstreamSource final : public Source {
 public:
  explicit IstreamSource(std::istream& in) : in_(in) {}
  uint64_t size() override {
    in_.seekg(0, std::ios::end);
    auto end = in_.tellg();
    in_.seekg(0, std::ios::beg);
    if (!in_ || end < 0) throw std::runtime_error("cannot read the source stream");
    return uint64_t(end);
  }
  void readExact(uint8_t* into, size_t count) override {
    in_.read(reinterpret_cast<char*>(into), std::streamsize(count));
    if (size_t(in_.gcount()) != count) throw std::runtime_error("cannot read the source stream");
  }

 private:
  std::istream& in_;
};

class OstreamSink final : public Sink {
 public:
  explicit OstreamSink(std::ostream& out) : out_(out) {}
  void write(const uint8_t* bytes, size_t count) override {
    out_.write(reinterpret_cast<const char*>(bytes), std::streamsize(count));
    if (!out_) throw std::runtime_error("cannot write the destination stream");
  }

 private:
  std::ostream& out_;
};

// The progress rule: with step = (whole source blocks) div 100, after block k (from 1) report
// (100, 100) when step is 0, else bump the counter and report it when k + 1 is a multiple of
// step. The counter may pass 100 for small sources, as it always did.
class Progress {
 public:
  Progress(const TonProgressEvent& event, uint64_t wholeBlocks) : event_(event), step_(wholeBlocks / 100) {
    next_ = step_ <= 1 ? 1 : step_ - 1;
  }
  // All reports for blocks done_ + 1 .. k.
  void advanceTo(uint64_t k) {
    if (!event_) {
      done_ = k;
      return;
    }
    if (step_ == 0) {
      for (; done_ < k; ++done_) event_(100, 100);
      return;
    }
    while (next_ <= k) {
      ++counter_;
      event_(int(counter_), 100);
      next_ += step_;
    }
    done_ = k;
  }
  void finish() {
    if (event_) event_(100, 100);
  }

 private:
  const TonProgressEvent& event_;
  uint64_t step_;
  uint64_t next_ = 1;
  uint64_t done_ = 0;
  uint64_t counter_ = 0;
};

std::unique_ptr<uint8_t[]> chunkBuffer(uint64_t sourceSize) {
  uint64_t n = std::min<uint64_t>(sourceSize, kDesChunkSize) + 16;
  return std::unique_ptr<uint8_t[]>(new uint8_t[n]);
}

void encryptStream(Source& src, Sink& dst, std::string_view keyText, const TonProgressEvent& onProgress) {
  uint8_t key[8];
  DesFileKey(keyText, key);
  const DesContext ctx = DesInitContext(key, true);
  const uint64_t size = src.size();
  const uint8_t pad = uint8_t(8 - size % 8);
  Progress progress(onProgress, size / 8);
  auto buf = chunkBuffer(size);

  uint32_t pl = loadBe(key), pr = loadBe(key + 4);
  uint64_t blocksDone = 0;
  for (uint64_t offset = 0;; offset += kDesChunkSize) {
    const bool last = offset + kDesChunkSize >= size;
    size_t len = size_t(last ? size - offset : kDesChunkSize);
    src.readExact(buf.get(), len);
    if (last) {
      std::memset(buf.get() + len, pad, pad);
      len += pad;
    }
    const uint64_t blocks = len / 8;
    for (uint64_t b = 0; b < blocks;) {
      const uint64_t end = std::min(blocks, b + kEncryptBatchBlocks);
      for (; b < end; ++b) {
        uint8_t* p = buf.get() + b * 8;
        uint32_t l = loadBe(p) ^ pl, r = loadBe(p + 4) ^ pr;
        cryptWords(ctx.keys, l, r);
        storeBe(p, l);
        storeBe(p + 4, r);
        pl = l;
        pr = r;
      }
      progress.advanceTo(blocksDone + end);
    }
    blocksDone += blocks;
    dst.write(buf.get(), len);
    if (last) break;
  }
  progress.finish();
}

// Deciphers blocks [first, first + count) of data in place; chain is the ciphertext block
// before the first one.
void decryptRange(const DesContext& ctx, uint8_t* data, uint64_t first, uint64_t count, const uint8_t chain[8]) {
  uint32_t cl = loadBe(chain), cr = loadBe(chain + 4);
  for (uint64_t b = first; b < first + count; ++b) {
    uint8_t* p = data + b * 8;
    const uint32_t xl = loadBe(p), xr = loadBe(p + 4);
    uint32_t l = xl, r = xr;
    cryptWords(ctx.keys, l, r);
    storeBe(p, l ^ cl);
    storeBe(p + 4, r ^ cr);
    cl = xl;
    cr = xr;
  }
}

// CBC decryption needs only ciphertext, so a slice splits over the cores; the chaining
// block in front of every part is copied before any of them runs.
void decryptSlice(const DesContext& ctx, uint8_t* data, uint64_t first, uint64_t count, const uint8_t chain[8],
                  unsigned threads) {
  const unsigned parts = unsigned(std::max<uint64_t>(1, std::min<uint64_t>(threads, count / kMinBlocksPerThread)));
  if (parts == 1) {
    decryptRange(ctx, data, first, count, chain);
    return;
  }
  std::vector<std::array<uint8_t, 8>> chains(parts);
  std::vector<uint64_t> starts(parts + 1);
  for (unsigned i = 0; i <= parts; ++i) starts[i] = first + count * i / parts;
  std::memcpy(chains[0].data(), chain, 8);
  for (unsigned i = 1; i < parts; ++i) std::memcpy(chains[i].data(), data + (starts[i] - 1) * 8, 8);
  std::vector<std::thread> pool;
  pool.reserve(parts - 1);
  for (unsigned i = 1; i < parts; ++i)
    pool.emplace_back(decryptRange, std::cref(ctx), data, starts[i], starts[i + 1] - starts[i], chains[i].data());
  decryptRange(ctx, data, starts[0], starts[1] - starts[0], chains[0].data());
  for (auto& t : pool) t.join();
}

void decryptStream(Source& src, Sink& dst, std::string_view keyText, const TonProgressEvent& onProgress) {
  uint8_t key[8];
  DesFileKey(keyText, key);
  const DesContext ctx = DesInitContext(key, false);
  const uint64_t size = src.size();
  if (size < 8) throw std::runtime_error("the encrypted file is shorter than one block");
  const uint64_t wholeBlocks = size / 8;
  Progress progress(onProgress, wholeBlocks);
  auto buf = chunkBuffer(size);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());

  uint8_t chain[8];
  std::memcpy(chain, key, 8);
  for (uint64_t offset = 0;; offset += kDesChunkSize) {
    const bool last = offset + kDesChunkSize >= size;
    const size_t len = size_t(last ? size - offset : kDesChunkSize);
    src.readExact(buf.get(), len);
    const uint64_t firstBlock = offset / 8;  // blocks before this chunk
    const uint64_t blocks = len / 8;
    const bool holdsFinal = firstBlock + blocks == wholeBlocks;

    // The chaining value runs on through the slices and into the next chunk; each slice's
    // last ciphertext block is saved before the slice is deciphered in place.
    const uint64_t sliceBlocks = kDecryptSliceBytes / 8;
    for (uint64_t b = 0; b < blocks; b += sliceBlocks) {
      const uint64_t n = std::min(sliceBlocks, blocks - b);
      uint8_t sliceChain[8];
      std::memcpy(sliceChain, chain, 8);
      std::memcpy(chain, buf.get() + (b + n - 1) * 8, 8);
      decryptSlice(ctx, buf.get(), b, n, sliceChain, threads);
      // Progress counts the blocks before the final one.
      progress.advanceTo(std::min(firstBlock + b + n, wholeBlocks - 1));
    }

    size_t out = size_t(blocks * 8);
    if (holdsFinal) {
      const uint8_t* finalBlock = buf.get() + out - 8;
      const uint8_t p = finalBlock[7];
      bool padded = p >= 1 && p <= 8;
      for (int i = 8 - p; padded && i < 8; ++i) padded = finalBlock[i] == p;
      if (padded) out -= p;
    }
    dst.write(buf.get(), out);
    if (holdsFinal || last) break;
  }
  progress.finish();
}

std::runtime_error openError(const char* what, const std::filesystem::path& p, int err) {
  return std::runtime_error(std::string(what) + " " + p.string() + ": " + std::strerror(err));
}

template <typename Run>
bool transformFile(const std::filesystem::path& source, const std::filesystem::path& destination, Run run) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw openError("cannot open", source, errno);
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::filesystem::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";
  const std::filesystem::path tmp =
      folder / ("." + destination.filename().string() + "." +
                std::to_string(common::secureRandomBelow(0x7fffffff)) + ".tmp");
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    throw openError("cannot create", destination, err);
  }

  bool ok = false;
  try {
    FdSource src(in, source.string());
    FdSink dst(out, destination.string());
    run(src, dst);
    ok = true;
  } catch (...) {
    ok = false;
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), destination.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

void DesFileKey(std::string_view keyText, uint8_t key[8]) {
  for (size_t i = 0; i < 8; ++i) key[i] = i < keyText.size() ? uint8_t(keyText[i]) : 0;
}

bool DesEncryptStream(std::istream& source, std::ostream& destination, std::string_view keyText,
                      const TonProgressEvent& onProgress) {
  IstreamSource src(source);
  OstreamSink dst(destination);
  encryptStream(src, dst, keyText, onProgress);
  return true;
}

bool DesDecryptStream(std::istream& source, std::ostream& destination, std::string_view keyText,
                      const TonProgressEvent& onProgress) {
  IstreamSource src(source);
  OstreamSink dst(destination);
  decryptStream(src, dst, keyText, onProgress);
  return true;
}

bool DesEncryptFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                    std::string_view keyText, const TonProgressEvent& onProgress) {
  return transformFile(source, destination,
                       [&](Source& s, Sink& d) { encryptStream(s, d, keyText, onProgress); });
}

bool DesDecryptFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                    std::string_view keyText, const TonProgressEvent& onProgress) {
  return transformFile(source, destination,
                       [&](Source& s, Sink& d) { decryptStream(s, d, keyText, onProgress); });
}

}  // namespace quenby
