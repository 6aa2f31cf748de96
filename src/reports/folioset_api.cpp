// The exported C functions of libFolioset.so (see folioset_api.h). Each one takes the call
// lock, converts its arguments, runs the report and hands back the result text; nothing
// thrown inside ever crosses this boundary.
#include "reports/folioset_api.h"

#include <pthread.h>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "common/text.h"
#include "reports/report_exports.h"

namespace {

using folioset::reports::U16;

// One call at a time: the reports share the font and page machinery of one document.
std::mutex g_callLock;
// The 8-bit results: one per calling thread, readable until that thread's next call. A
// thread-specific slot rather than a thread_local object, which would pin the library in
// memory after dlclose; the slots still held when the library is unloaded are freed then.
class AnsiResults {
 public:
  AnsiResults() { ready_ = pthread_key_create(&key_, &Release) == 0; }
  ~AnsiResults() {
    if (!ready_) return;
    pthread_key_delete(key_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::string* s : live_) delete s;
    live_.clear();
  }
  AnsiResults(const AnsiResults&) = delete;
  AnsiResults& operator=(const AnsiResults&) = delete;

  // The calling thread's slot; null when none can be had.
  std::string* Slot() noexcept {
    if (!ready_) return nullptr;
    if (auto* s = static_cast<std::string*>(pthread_getspecific(key_))) return s;
    try {
      auto owned = std::make_unique<std::string>();
      std::lock_guard<std::mutex> lock(mutex_);
      live_.insert(owned.get());
      if (pthread_setspecific(key_, owned.get()) != 0) {
        live_.erase(owned.get());
        return nullptr;
      }
      return owned.release();
    } catch (...) {
      return nullptr;
    }
  }

 private:
  static void Release(void* p);  // a thread ends: its slot goes with it

  pthread_key_t key_{};
  bool ready_ = false;
  std::mutex mutex_;
  std::set<std::string*> live_;
};

AnsiResults g_ansiResults;

void AnsiResults::Release(void* p) {
  auto* s = static_cast<std::string*>(p);
  {
    std::lock_guard<std::mutex> lock(g_ansiResults.mutex_);
    g_ansiResults.live_.erase(s);
  }
  delete s;
}

U16 Wide(const char16_t* text) { return text ? U16(text) : U16(); }

U16 FromAnsi(const char* text) {
  return text ? common::utf8ToUtf16(common::ansiToUtf8(text)) : U16();
}

// The output path of an 8-bit export. A byte that is no CP936 character would become "?" and
// the file would be written under a name the caller never gave; it becomes a lone surrogate
// (U+DC00 + the byte) instead, which the report refuses as it refuses such a wide path.
U16 OutputPathFromAnsi(const char* text) {
  if (!text) return {};
  const std::string_view bytes(text);
  const auto converts = [](std::string_view ansi, std::string& utf8) {
    utf8 = common::ansiToUtf8(ansi);
    return common::utf8ToAnsi(utf8) == ansi;
  };
  std::string utf8;
  if (converts(bytes, utf8)) return common::utf8ToUtf16(utf8);
  U16 path;
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const size_t length = lead >= 0x81 && lead <= 0xFE && i + 1 < bytes.size() ? 2 : 1;
    if (converts(bytes.substr(i, length), utf8)) {
      path += common::utf8ToUtf16(utf8);
      i += length;
    } else {
      path += static_cast<char16_t>(0xDC00 + lead);
      ++i;
    }
  }
  return path;
}

// A copy the caller owns and releases with Folioset_FreeString; null only when memory runs
// out.
char16_t* Give(const U16& text) noexcept {
  auto* out = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  if (!text.empty()) std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = u'\0';
  return out;
}

const char* Keep(const U16& text) noexcept {
  std::string* slot = g_ansiResults.Slot();
  if (!slot) return "Error:Out of memory";
  try {
    *slot = common::utf8ToAnsi(common::utf16ToUtf8(text));
  } catch (...) {
    return "Error:Out of memory";
  }
  return slot->c_str();
}

template <typename Fn>
char16_t* GuardWide(Fn&& run) noexcept {
  try {
    std::lock_guard<std::mutex> lock(g_callLock);
    return Give(run());
  } catch (const std::exception& e) {
    try {
      return Give(u"Error:" + common::utf8ToUtf16(e.what()));
    } catch (...) {
      return nullptr;
    }
  } catch (...) {
    return Give(u"Error:Unknown failure");
  }
}

template <typename Fn>
const char* GuardAnsi(Fn&& run) noexcept {
  try {
    U16 result;
    {
      std::lock_guard<std::mutex> lock(g_callLock);
      try {
        result = run();
      } catch (const std::exception& e) {
        result = u"Error:" + common::utf8ToUtf16(e.what());
      } catch (...) {
        result = u"Error:Unknown failure";
      }
    }
    return Keep(result);
  } catch (...) {
    return "Error:Out of memory";
  }
}

}  // namespace

using namespace folioset::reports;

extern "C" {

FOLIOSET_EXPORT char16_t* gettbylbPdfbyfile(const char16_t* a1, const char16_t* a2,
                                            const char16_t* a3, const char16_t* a4,
                                            const char16_t* a5, const char16_t* a6,
                                            const char16_t* a7, const char16_t* a8,
                                            const char16_t* a9) {
  return GuardWide([&] {
    return BidSummaryReport(
        {Wide(a1), Wide(a2), Wide(a3), Wide(a4), Wide(a5), Wide(a6), Wide(a7), Wide(a8), Wide(a9)});
  });
}

FOLIOSET_EXPORT char16_t* getalltypefxbjbPdf(const char16_t* a1, const char16_t* a2,
                                             const char16_t* a3, const char16_t* a4,
                                             const char16_t* a5, const char16_t* a6,
                                             const char16_t* a7, const char16_t* a8,
                                             const char16_t* a9) {
  return GuardWide([&] {
    return QuotationReport(
        {Wide(a1), Wide(a2), Wide(a3), Wide(a4), Wide(a5), Wide(a6), Wide(a7), Wide(a8), Wide(a9)});
  });
}

FOLIOSET_EXPORT char16_t* getalltypefxbjbPdfsaas(const char16_t* a1, const char16_t* a2,
                                                 const char16_t* a3, const char16_t* a4,
                                                 const char16_t* a5, const char16_t* a6,
                                                 const char16_t* a7, const char16_t* a8) {
  return GuardWide([&] {
    return HostedQuotationReport(
        {Wide(a1), Wide(a2), Wide(a3), Wide(a4), Wide(a5), Wide(a6), Wide(a7), Wide(a8)});
  });
}

FOLIOSET_EXPORT char16_t* getDeviationPdf(const char16_t* a1, const char16_t* a2,
                                          const char16_t* a3, const char16_t* a4,
                                          const char16_t* a5, const char16_t* a6,
                                          const char16_t* a7) {
  return GuardWide([&] {
    return DeviationReport({Wide(a1), Wide(a2), Wide(a3), Wide(a4), Wide(a5), Wide(a6), Wide(a7)});
  });
}

FOLIOSET_EXPORT void Folioset_FreeString(char16_t* text) { std::free(text); }

FOLIOSET_EXPORT const char* gettbylbPdfbyfile_PChar(const char* a1, const char* a2, const char* a3,
                                                    const char* a4, const char* a5, const char* a6,
                                                    const char* a7, const char* a8,
                                                    const char* a9) {
  return GuardAnsi([&] {
    return BidSummaryReport({FromAnsi(a1), OutputPathFromAnsi(a2), FromAnsi(a3), FromAnsi(a4),
                             FromAnsi(a5), FromAnsi(a6), FromAnsi(a7), FromAnsi(a8), FromAnsi(a9)});
  });
}

FOLIOSET_EXPORT const char* getalltypefxbjbPdf_PChar(const char* a1, const char* a2, const char* a3,
                                                     const char* a4, const char* a5, const char* a6,
                                                     const char* a7, const char* a8,
                                                     const char* a9) {
  return GuardAnsi([&] {
    return QuotationReport({FromAnsi(a1), OutputPathFromAnsi(a2), FromAnsi(a3), FromAnsi(a4),
                            FromAnsi(a5), FromAnsi(a6), FromAnsi(a7), FromAnsi(a8), FromAnsi(a9)});
  });
}

FOLIOSET_EXPORT const char* getalltypefxbjbPdfsaas_PChar(const char* a1, const char* a2,
                                                         const char* a3, const char* a4,
                                                         const char* a5, const char* a6,
                                                         const char* a7, const char* a8) {
  return GuardAnsi([&] {
    return HostedQuotationReport({FromAnsi(a1), OutputPathFromAnsi(a2), FromAnsi(a3), FromAnsi(a4),
                                  FromAnsi(a5), FromAnsi(a6), FromAnsi(a7), FromAnsi(a8)});
  });
}

FOLIOSET_EXPORT const char* getDeviationPdf_PChar(const char* a1, const char* a2, const char* a3,
                                                  const char* a4, const char* a5, const char* a6,
                                                  const char* a7) {
  return GuardAnsi([&] {
    return DeviationReport({FromAnsi(a1), OutputPathFromAnsi(a2), FromAnsi(a3), FromAnsi(a4),
                            FromAnsi(a5), FromAnsi(a6), FromAnsi(a7)});
  });
}

}  // extern "C"
