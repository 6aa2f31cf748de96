#include "pdf/text_codepage.h"

#include <iconv.h>

#include <memory>
#include <mutex>

#include <cerrno>
#include <vector>

#include "pdf/font_layer.h"

namespace folioset {

int CharsetCodePage(int charset) {
  switch (ResolveCharset(charset)) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 1252;
  }
}

namespace {
std::string iconvName(int codePage) {
  switch (codePage) {
    case 10000: return "MACINTOSH";
    case 1361: return "JOHAB";
    default: return "CP" + std::to_string(codePage);
  }
}

// The converter of the code page last used on this thread: a report converts every cell text
// with the same one, and opening a converter costs more than converting a cell.
class CachedConverter {
  static iconv_t None() { return reinterpret_cast<iconv_t>(-1); }

 public:
  ~CachedConverter() { Close(); }
  // Null when the system cannot convert the code page.
  iconv_t For(int codePage) {
    if (codePage != codePage_) {
      Close();
      cd_ = iconv_open("UTF-16LE", iconvName(codePage).c_str());
      codePage_ = codePage;
    }
    if (cd_ == None()) return nullptr;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return cd_;
  }

 private:
  void Close() {
    if (cd_ != None()) iconv_close(cd_);
    cd_ = None();
    codePage_ = -1;
  }
  iconv_t cd_ = None();
  int codePage_ = -1;
};

// Converters wait here between calls; each keeps the code page it last converted, and a
// report converts every cell with the same one.
class ConverterLease {
 public:
  ConverterLease() {
    std::lock_guard lock(mutex());
    auto& free = pool();
    if (!free.empty()) {
      converter_ = std::move(free.back());
      free.pop_back();
    }
    if (!converter_) converter_ = std::make_unique<CachedConverter>();
  }
  ~ConverterLease() {
    std::lock_guard lock(mutex());
    pool().push_back(std::move(converter_));
  }
  ConverterLease(const ConverterLease&) = delete;
  ConverterLease& operator=(const ConverterLease&) = delete;
  CachedConverter* operator->() { return converter_.get(); }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::unique_ptr<CachedConverter>>& pool() {
    static std::vector<std::unique_ptr<CachedConverter>> free;
    return free;
  }
  std::unique_ptr<CachedConverter> converter_;
};

}  // namespace

std::u16string CodePageToUtf16(std::string_view text, int codePage) {
  std::u16string out;
  if (text.empty()) return out;
  // iconv_t is not safe to share between threads: each call takes a converter from the pool.
  // (A thread_local one would keep the library mapped after the client's dlclose.)
  ConverterLease lease;
  iconv_t cd = lease->For(codePage);
  if (!cd) return out;
  std::vector<char> buffer(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  auto flush = [&](char* outPtr) {
    for (char* p = buffer.data(); p + 1 < outPtr; p += 2)
      out.push_back(char16_t(uint8_t(p[0]) | (uint8_t(p[1]) << 8)));
  };
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    flush(outPtr);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // An invalid or cut-off sequence: one "?" for its first byte, then go on.
    out.push_back(u'?');
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace folioset
