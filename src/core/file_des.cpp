/*
 * Encrypts and decrypts whole files or streams with DES in CBC mode, using the key bytes
 * themselves as the first chaining value and adding PKCS#5-style padding. Source and Sink hide
 * whether bytes come from a file descriptor or a C++ stream. encryptStream and decryptStream feed
 * them through pipeline, which overlaps reading, transforming and writing in fixed-size slices
 * while the calling thread carries the chaining state in slice order. Progress turns block counts
 * into callback reports. transformFile writes to a temporary file and renames it over the
 * destination only after a successful run.
 */
#include "core/file_des.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/write_all.h"
#include "core/des_core.h"
#include "platform/disk_full.h"
#include "platform/temporary_names.h"

namespace quenby {
namespace {

using des_detail::cryptWords;
using des_detail::loadBe;
using des_detail::storeBe;

// Blocks per progress check on the encrypting side: keeps the callback out of the hot loop.
constexpr uint64_t kEncryptBatchBlocks = 8192;
// Each decryption thread gets at least this many blocks (128 KiB); slices too small for two such
// parts are decrypted on one thread.
constexpr uint64_t kMinBlocksPerThread = 16384;

class Source {
 public:
  virtual ~Source() = default;
  // Returns the total bytes; pipeline reads exactly this many, so a source that shrinks mid-run
  // fails in readExact.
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
      // Interrupted reads are retried, and short reads loop until count bytes have arrived.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error("cannot read " + name_ + ": " + std::strerror(errno));
      // Reaching end of file before count bytes means the file shrank after size() was taken.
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
    if (!common::writeAll(fd_, bytes, count))
      throw std::system_error(errno, std::generic_category(), "cannot write " + name_);
  }

 private:
  int fd_;
  std::string name_;
};

class IstreamSource final : public Source {
 public:
  explicit IstreamSource(std::istream& in) : in_(in) {}
  // Measures the stream by seeking to its end and back to its beginning, so reading always starts
  // at the stream's start rather than at its previous position.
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
  // For example, 1000 blocks give a step of 10, with reports after blocks 9, 19, 29 and so on.
  // Under 100 blocks the step is 0, and every block reports (100, 100).
  Progress(const TonProgressEvent& event, uint64_t wholeBlocks) : event_(event), step_(wholeBlocks / 100) {
    // Reports fall due at k = step - 1, 2*step - 1, and so on; a step of 1 reports after every
    // block.
    next_ = step_ <= 1 ? 1 : step_ - 1;
  }
  // All reports for blocks done_ + 1 .. k.
  void advanceTo(uint64_t k) {
    // Without a callback, only the position is recorded.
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
  // Held by reference, so the callback must outlive this Progress.
  const TonProgressEvent& event_;
  uint64_t step_;
  uint64_t next_ = 1;
  uint64_t done_ = 0;
  uint64_t counter_ = 0;
};

// Reading, transforming and writing overlap: a reader thread fills slices, the calling thread
// transforms them in order, a writer thread writes them. The result is the same as
// transforming the file chunk by chunk with the chaining carried across; only the I/O goes
// in smaller pieces, and the buffers (kSlices of kSliceBytes) stay well under two chunks.
constexpr size_t kSliceBytes = 4u * 1024 * 1024;
constexpr size_t kSlices = 4;
static_assert(kDesChunkSize % kSliceBytes == 0 && kSliceBytes % 8 == 0);
static_assert(kSlices * kSliceBytes <= 2 * kDesChunkSize);

// One buffer of the pipeline. It travels from the free queue through the reader, the transform and
// the writer, then back to the free queue.
struct Slice {
  std::unique_ptr<uint8_t[]> data;
  size_t length = 0;    // bytes read
  size_t output = 0;    // bytes to write after the transformation
  uint64_t offset = 0;  // source offset of the first byte
  // Set on the slice whose range reaches the end of the source; it ends the reader, the transform
  // loop and the writer.
  bool last = false;
};

// A small blocking queue; close() wakes every waiter and makes pop() return false.
class SliceQueue {
 public:
  void push(Slice s) {
    {
      std::lock_guard lock(m_);
      q_.push_back(std::move(s));
    }
    cv_.notify_one();
  }
  // Waits for an item or for close. Items queued before close are still handed out, so pop returns
  // false only when the queue is both closed and empty.
  bool pop(Slice& out) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return closed_ || !q_.empty(); });
    if (q_.empty()) return false;
    out = std::move(q_.front());
    q_.pop_front();
    return true;
  }
  void close() {
    {
      std::lock_guard lock(m_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Slice> q_;
  bool closed_ = false;
};

// transform(slice) works in place and sets slice.output; the buffer has 16 spare bytes.
template <typename Transform>
void pipeline(Source& src, Sink& dst, uint64_t size, Transform transform) {
  // Slices start at multiples of kSliceBytes; for example, a source of exactly 8 MiB gives two
  // full slices, the second one marked last.
  auto sliceAt = [size](uint64_t offset) {
    Slice s;
    s.offset = offset;
    s.length = size_t(std::min<uint64_t>(kSliceBytes, size - offset));
    s.last = offset + kSliceBytes >= size;
    return s;
  };

  // This branch also covers an empty source: one slice of length 0, which encryption still pads to
  // a full block.
  if (size <= kSliceBytes) {  // one slice: no threads
    Slice s = sliceAt(0);
    s.data.reset(new uint8_t[s.length + 16]);
    src.readExact(s.data.get(), s.length);
    transform(s);
    dst.write(s.data.get(), s.output);
    return;
  }

  SliceQueue freeSlices, readSlices, doneSlices;
  // Only kSlices buffers exist, so the reader blocks on freeSlices once it is that many slices
  // ahead of the writer.
  for (size_t i = 0; i < kSlices; ++i) {
    Slice s;
    s.data.reset(new uint8_t[kSliceBytes + 16]);
    freeSlices.push(std::move(s));
  }
  std::exception_ptr readError, writeError;
  std::atomic<bool> stop{false};
  // Any failure closes every queue so that the other two loops wake from pop and end.
  auto closeAll = [&] {
    stop = true;
    freeSlices.close();
    readSlices.close();
    doneSlices.close();
  };

  std::thread reader([&] {
    try {
      for (uint64_t offset = 0; !stop; offset += kSliceBytes) {
        Slice s;
        // A closed free queue means another thread failed.
        if (!freeSlices.pop(s)) return;
        Slice next = sliceAt(offset);
        next.data = std::move(s.data);
        src.readExact(next.data.get(), next.length);
        const bool last = next.last;
        readSlices.push(std::move(next));
        if (last) break;
      }
    } catch (...) {
      readError = std::current_exception();
      closeAll();
    }
  });
  std::thread writer;
  try {
    writer = std::thread([&] {
      try {
        Slice s;
        while (doneSlices.pop(s)) {
          dst.write(s.data.get(), s.output);
          // The last slice's buffer is not returned to the free queue, since nothing needs it
          // after the end.
          if (s.last) return;
          freeSlices.push(std::move(s));
        }
      } catch (...) {
        writeError = std::current_exception();
        closeAll();
      }
    });
  } catch (...) {
    // No thread to be had: stop the reader before giving up, or its std::thread would abort us.
    closeAll();
    reader.join();
    throw;
  }

  std::exception_ptr transformError;
  try {
    Slice s;
    // Slices arrive in read order from a single reader, so the transform sees them one after
    // another and can carry chaining state between calls.
    while (readSlices.pop(s)) {
      transform(s);
      const bool last = s.last;
      doneSlices.push(std::move(s));
      if (last) break;
    }
  } catch (...) {
    transformError = std::current_exception();
    closeAll();
  }
  // Both threads are joined before any error is rethrown. A read error takes precedence over a
  // transform error, which takes precedence over a write error.
  reader.join();
  writer.join();
  if (readError) std::rethrow_exception(readError);
  if (transformError) std::rethrow_exception(transformError);
  if (writeError) std::rethrow_exception(writeError);
  if (stop) throw std::runtime_error("the file transformation stopped");
}

void encryptStream(Source& src, Sink& dst, std::string_view keyText, const TonProgressEvent& onProgress) {
  uint8_t key[8];
  DesFileKey(keyText, key);
  const DesContext ctx = DesInitContext(key, true);
  const uint64_t size = src.size();
  // pad is always 1 to 8. A 13-byte file gets 3 pad bytes and encrypts to 16 bytes; a 16-byte file
  // gets a whole extra block of 8s.
  const uint8_t pad = uint8_t(8 - size % 8);
  Progress progress(onProgress, size / 8);

  // The chaining value starts as the key bytes themselves.
  uint32_t pl = loadBe(key), pr = loadBe(key + 4);
  pipeline(src, dst, size, [&](Slice& s) {
    uint8_t* data = s.data.get();
    size_t len = s.length;
    if (s.last) {  // the padding goes into the final one or two blocks
      // This writes into the buffer's 16 spare bytes; only the last slice can have a length that
      // is not a whole number of blocks.
      std::memset(data + len, pad, pad);
      len += pad;
    }
    const uint64_t firstBlock = s.offset / 8, blocks = len / 8;
    for (uint64_t b = 0; b < blocks;) {
      const uint64_t end = std::min(blocks, b + kEncryptBatchBlocks);
      for (; b < end; ++b) {
        uint8_t* p = data + b * 8;
        uint32_t l = loadBe(p) ^ pl, r = loadBe(p + 4) ^ pr;
        cryptWords(ctx.keys, l, r);
        storeBe(p, l);
        storeBe(p + 4, r);
        pl = l;
        pr = r;
      }
      // Progress is reported after each batch rather than each block. The padding block counts
      // too, so k can reach one past the source's whole blocks.
      progress.advanceTo(firstBlock + end);
    }
    s.output = len;
  });
  progress.finish();
}

// Deciphers blocks [first, first + count) of data in place; chain is the ciphertext block
// before the first one.
void decryptRange(const DesContext& ctx, uint8_t* data, uint64_t first, uint64_t count, const uint8_t chain[8]) {
  uint32_t cl = loadBe(chain), cr = loadBe(chain + 4);
  for (uint64_t b = first; b < first + count; ++b) {
    uint8_t* p = data + b * 8;
    // The ciphertext is kept before the block is overwritten, because it chains into the next
    // block.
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
void decryptParallel(const DesContext& ctx, uint8_t* data, uint64_t count, const uint8_t chain[8], unsigned threads) {
  // For example, a full 4 MiB slice holds 524288 blocks, enough for 32 parts of
  // kMinBlocksPerThread; with 8 hardware threads it splits into 8 parts of 65536 blocks each.
  const unsigned parts = unsigned(std::max<uint64_t>(1, std::min<uint64_t>(threads, count / kMinBlocksPerThread)));
  if (parts == 1) {
    decryptRange(ctx, data, 0, count, chain);
    return;
  }
  std::vector<std::array<uint8_t, 8>> chains(parts);
  std::vector<uint64_t> starts(parts + 1);
  for (unsigned i = 0; i <= parts; ++i) starts[i] = count * i / parts;
  std::memcpy(chains[0].data(), chain, 8);
  // Each part's chain is the last ciphertext block of the part before it. It is copied now because
  // that earlier part decrypts the block in place.
  for (unsigned i = 1; i < parts; ++i) std::memcpy(chains[i].data(), data + (starts[i] - 1) * 8, 8);
  std::vector<std::thread> pool;
  pool.reserve(parts - 1);
  unsigned started = 1;
  try {
    for (; started < parts; ++started)
      pool.emplace_back(decryptRange, std::cref(ctx), data, starts[started], starts[started + 1] - starts[started],
                        chains[started].data());
  } catch (...) {
    // Out of threads: the parts left over run here; every chaining block was copied above.
  }
  for (unsigned i = started; i < parts; ++i)
    decryptRange(ctx, data, starts[i], starts[i + 1] - starts[i], chains[i].data());
  // Part 0 runs on the calling thread while the other parts run on the pool.
  decryptRange(ctx, data, starts[0], starts[1] - starts[0], chains[0].data());
  for (auto& t : pool) t.join();
}

void decryptStream(Source& src, Sink& dst, std::string_view keyText, const TonProgressEvent& onProgress) {
  uint8_t key[8];
  DesFileKey(keyText, key);
  const DesContext ctx = DesInitContext(key, false);
  const uint64_t size = src.size();
  // Shorter inputs cannot hold the padding block that encryption always adds.
  if (size < 8) throw std::runtime_error("the encrypted file is shorter than one block");
  const uint64_t wholeBlocks = size / 8;
  Progress progress(onProgress, wholeBlocks);
  // hardware_concurrency may return 0, hence the floor of 1.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());

  uint8_t chain[8];
  // Decryption starts from the same chaining value as encryption: the key bytes.
  std::memcpy(chain, key, 8);
  pipeline(src, dst, size, [&](Slice& s) {
    uint8_t* data = s.data.get();
    const uint64_t firstBlock = s.offset / 8, blocks = s.length / 8;
    s.output = size_t(blocks * 8);  // bytes after the last whole block are ignored
    if (blocks == 0) return;
    uint8_t sliceChain[8];
    std::memcpy(sliceChain, chain, 8);
    // The next slice's chain is this slice's last ciphertext block, saved before decryption
    // overwrites it.
    std::memcpy(chain, data + (blocks - 1) * 8, 8);
    decryptParallel(ctx, data, blocks, sliceChain, threads);
    // Progress counts the blocks before the final one.
    progress.advanceTo(std::min(firstBlock + blocks, wholeBlocks - 1));

    // Only the slice containing the final whole block checks for padding. When stray bytes follow
    // that block, a later slice of fewer than 8 bytes outputs nothing.
    if (firstBlock + blocks == wholeBlocks) {  // the final block: drop valid padding
      const uint8_t* finalBlock = data + s.output - 8;
      const uint8_t p = finalBlock[7];
      // Padding is dropped only when the last byte p is 1 to 8 and the last p bytes all equal p;
      // for example, a block ending in five 05 bytes loses five bytes. Otherwise the block is kept
      // whole and no error is raised.
      bool padded = p >= 1 && p <= 8;
      for (int i = 8 - p; padded && i < 8; ++i) padded = finalBlock[i] == p;
      if (padded) s.output -= p;
    }
  });
  progress.finish();
}

std::system_error openError(const char* what, const std::filesystem::path& p, int err) {
  return std::system_error(err, std::generic_category(), std::string(what) + " " + p.string());
}

template <typename Run>
bool transformFile(const std::filesystem::path& source, const std::filesystem::path& destination, Run run) {
  // Failures to open either file throw. Failures during the transformation only make the result
  // false, unless they are disk-full errors.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw openError("cannot open", source, errno);
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::filesystem::path folder = destination.parent_path();
  // A bare file name is placed in the current folder.
  if (folder.empty()) folder = ".";
  const std::filesystem::path tmp = temporaryBeside(folder / destination.filename());
  // O_EXCL makes creation fail rather than reuse an existing file of that name.
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    throw openError("cannot create", destination, err);
  }
  lockWhileWritten(out);

  bool ok = false;
  std::exception_ptr noRoom;
  try {
    FdSource src(in, source.string());
    FdSink dst(out, destination.string());
    run(src, dst);
    ok = true;
  } catch (const std::exception& e) {
    // Only errors that isDiskFull accepts are kept for rethrowing; every other failure becomes a
    // false result.
    if (isDiskFull(e)) noRoom = std::current_exception();
  } catch (...) {
  }
  ::close(in);
  // A failing close can still reveal a write error. It is turned into a disk-full exception only
  // when the run had otherwise succeeded.
  if (::close(out) != 0) {
    if (ok && isDiskFull(errno)) noRoom = std::make_exception_ptr(openError("cannot write", destination, errno));
    ok = false;
  }
  // The destination is replaced only by a complete output. On any failure the temporary file is
  // removed and the destination is not touched.
  if (ok && ::rename(tmp.c_str(), destination.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  if (noRoom) std::rethrow_exception(noRoom);
  return ok;
}

}  // namespace

void DesFileKey(std::string_view keyText, uint8_t key[8]) {
  // Bytes of keyText past the eighth are ignored, and a shorter key text is zero-filled.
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
  return transformFile(source, destination, [&](Source& s, Sink& d) { encryptStream(s, d, keyText, onProgress); });
}

bool DesDecryptFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                    std::string_view keyText, const TonProgressEvent& onProgress) {
  return transformFile(source, destination, [&](Source& s, Sink& d) { decryptStream(s, d, keyText, onProgress); });
}

}  // namespace quenby
