/*
 * Converts between UTF-8 and CP936 through iconv, and between UTF-8 and UTF-16 by hand. Each CP936
 * direction has one ConverterPool: a call borrows a Converter under the pool's mutex, converts
 * without the lock and hands the Converter back. Converter::append resets its descriptor before
 * each use and writes '?' for each character that does not convert. It skips that character by the
 * byte length the given skip function measures, so conversion never stops early. The UTF-16
 * functions write U+FFFD for malformed input instead.
 */
#include "common/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace common {
namespace {

// One iconv descriptor; not safe to share between threads, so each use takes one from a pool.
class Converter {
 public:
  // iconv_open returns (iconv_t)-1 on failure; the object is still built, and append then falls
  // back to plain ASCII.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // skip(bytes, len) tells how many input bytes one bad character takes.
  template <typename Skip>
  std::string run(std::string_view in, Skip skip) {
    std::string out;
    append(in, skip, true, out);
    return out;
  }

  // Converts `in` onto `out` and returns the input bytes taken. Unless `last`, a character
  // cut at the end of the input is left for the next piece.
  template <typename Skip>
  size_t append(std::string_view in, Skip skip, bool last, std::string& out) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      // Without a descriptor, ASCII bytes pass through and every other byte becomes '?'.
      for (char c : in) out += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
      return in.size();
    }
    // Clears any shift state left by an earlier use of a pooled descriptor.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.reserve(out.size() + in.size() * 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (srcLeft > 0) {
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      // Output goes through the 4096-byte buffer. On E2BIG the buffer is full, so the converted
      // part is appended and the next pass resumes where src stopped.
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, static_cast<size_t>(dst - buf));
      // Success means all of the input was consumed.
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      // EINVAL marks a character cut at the end; in a piece that is not the last, it is left
      // untaken so the caller can put it before the next piece.
      if (errno == EINVAL && !last) break;
      // EILSEQ or EINVAL: one character that does not convert.
      out += '?';
      size_t n = skip(reinterpret_cast<const unsigned char*>(src), srcLeft);
      // A length of 0 or one past the end consumes the rest, so the loop always moves forward.
      if (n == 0 || n > srcLeft) n = srcLeft;
      src += n;
      srcLeft -= n;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    // A call with no input writes any closing shift sequence the target encoding needs.
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    return in.size() - srcLeft;
  }

 private:
  iconv_t cd_;
};

// Measures one bad UTF-8 sequence from its lead byte, cut to the bytes left. It stops before the
// first byte that is not a continuation, so that byte is tried again. Example: E4 41 gives 1, so
// the 'A' still converts.
size_t utf8CharLength(const unsigned char* s, size_t left) {
  unsigned char c = s[0];
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  if (n > left) return left;
  for (size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return i;
  return n;
}

size_t ansiCharLength(const unsigned char* s, size_t left) {
  // A lead byte with a valid trail byte is one bad double-byte character; anything else is one byte.
  if (s[0] >= 0x81 && s[0] <= 0xFE && left >= 2 && s[1] >= 0x40 && s[1] != 0x7F && s[1] != 0xFF) return 2;
  return 1;
}

// Converters wait in a small pool between uses instead of living per thread: a thread_local
// object with a destructor would keep libFolioset.so mapped after the client's dlclose.
class ConverterPool {
 public:
  ConverterPool(const char* to, const char* from) : to_(to), from_(from) {}
  template <typename Skip>
  std::string run(std::string_view in, Skip skip) {
    std::string out;
    append(in, skip, true, out);
    return out;
  }
  template <typename Skip>
  size_t append(std::string_view in, Skip skip, bool last, std::string& out) {
    // The converter is taken under the lock but used without it, so threads convert in parallel on
    // separate descriptors.
    std::unique_ptr<Converter> conv;
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        conv = std::move(free_.back());
        free_.pop_back();
      }
    }
    // An empty pool makes a new converter, and every converter goes back afterwards, so the pool
    // holds as many as ever ran at once.
    if (!conv) conv = std::make_unique<Converter>(to_, from_);
    size_t taken = conv->append(in, skip, last, out);
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(conv));
    return taken;
  }

 private:
  // Only the pointers are kept; the callers here pass string literals, which live for the whole
  // program.
  const char* to_;
  const char* from_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Converter>> free_;
};

ConverterPool& ansiToUtf8Pool() {
  // Shared by ansiToUtf8 and ansiToUtf8Append; a function-local static is built once,
  // thread-safely, on first use.
  static ConverterPool pool("UTF-8", "CP936");
  return pool;
}

}  // namespace

std::string utf8ToAnsi(std::string_view utf8) {
  static ConverterPool pool("CP936", "UTF-8");
  return pool.run(utf8, utf8CharLength);
}

std::string ansiToUtf8(std::string_view ansi) { return ansiToUtf8Pool().run(ansi, ansiCharLength); }

size_t ansiToUtf8Append(std::string_view ansi, bool last, std::string& out) {
  return ansiToUtf8Pool().append(ansi, ansiCharLength, last, out);
}

// Characters CP936 lacks come back as '?', and malformed UTF-8 does the same, so either makes the
// comparison false.
bool representableInAnsi(std::string_view utf8) { return ansiToUtf8(utf8ToAnsi(utf8)) == utf8; }

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  auto u = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    unsigned char c = u(i);
    char32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      // need is 0 for a continuation byte or any byte from 0xF8 up, which leaves U+FFFD for that
      // one byte.
      size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      if (need && i + need <= s.size()) {
        // 0x7F >> need keeps the lead byte's payload bits: 5 for two bytes, 4 for three, 3 for
        // four.
        char32_t v = c & (0x7F >> need);
        bool ok = true;
        for (size_t k = 1; k < need; ++k) {
          if ((u(i + k) & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          v = (v << 6) | (u(i + k) & 0x3F);
        }
        static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values above U+10FFFF and surrogates. A rejection replaces only
        // the lead byte, and decoding resumes at the next byte.
        if (ok && v >= minimum[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
          n = need;
        }
      }
    }
    i += n;
    // Example: U+1F600 minus 0x10000 is 0xF600, giving the units D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  // utf16ToUtf8 passes at most U+10FFFF, which the four-byte branch covers.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  // Three bytes per unit is enough: one unit needs at most three, and a surrogate pair needs four
  // for its two units.
  out.reserve(s.size() * 3);
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
  return out;
}

}  // namespace common
