// The seal routines over any bytes that claim to be a PDF: each either works or reports
// SealError, never another exception or a crash, and a change that fails leaves the document
// byte for byte as it was. The target runs what a document meets after its import: seals
// listed and removed, the two watermark texts, a seal on each page and one across the pages,
// and then finds what it placed, each seal on its own page only. Only the first few pages are
// touched, so each run stays quick; sound documents take updates appended to them, damaged ones
// are written anew, and those whose pages draw with objects the file lacks are refused.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_files.h"
#include "platform/softca/pdf_sealer.h"

namespace {

namespace sc = quenby::softca;

constexpr int kPagesTouched = 3;

struct RewriteDamaged : sc::IDocumentWriter {
  bool mayRewriteWhole(const std::filesystem::path&, bool) override { return true; }
};

std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A read that may report SealError.
template <class Read>
void read(Read&& r) {
  try {
    r();
  } catch (const sc::SealError&) {
  }
}

// A change: true when it worked; one that reports SealError must not have touched the file.
template <class Change>
bool change(const std::filesystem::path& file, Change&& c) {
  const std::string before = bytesOf(file);
  try {
    c();
    return true;
  } catch (const sc::SealError&) {
    if (bytesOf(file) != before) std::abort();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file = fuzzfiles::Write("in.pdf",
                                                      std::string_view(reinterpret_cast<const char*>(data), size));
  RewriteDamaged writer;
  // A seal without lettering: no font needed for it.
  const sc::SealLook look{"", std::nullopt, "00"};

  read([&] {
    for (const sc::SealRecord& s : sc::listSeals(file)) change(file, [&] { sc::removeSeal(file, s.id, writer); });
  });
  read([&] { (void)sc::sealAt(file, {1, 100, 100}); });
  read([&] { (void)sc::pdfPageSize(file, 1); });
  int pages = 0;
  read([&] { pages = sc::pdfPageCount(file); });
  const int touched = std::clamp(pages, 1, kPagesTouched);

  // The import's watermark: its two texts, one above the other.
  change(file, [&] { sc::addWatermark(file, 1, touched, "投标专用", {20.0, 45.0, 400.0, 0.3}, writer); });
  change(file, [&] { sc::addWatermark(file, 1, touched, "2024-05-20 09:30", {20.0, 45.0, 200.0, 0.3}, writer); });

  int placed = 0;
  std::vector<std::string> single;
  for (int page = 1; page <= touched; ++page)
    placed += change(file, [&] { single.push_back(sc::placeSeal(file, {page, 200, 200}, look, writer)); });
  bool across = false;
  if (pages >= 1 && pages <= kPagesTouched)
    across = change(file, [&] { sc::placeSealAcrossPages(file, 300, look, writer); });

  // What was placed is found again: the document that took it reads.
  if (placed > 0 || across) {
    std::vector<sc::SealRecord> seals;
    try {
      seals = sc::listSeals(file);
    } catch (const sc::SealError&) {
      std::abort();
    }
    if (static_cast<int>(seals.size()) < placed + (across ? 1 : 0)) std::abort();
    // A seal placed on one page is on that page alone, whatever annotation array the page
    // shared with others.
    for (const sc::SealRecord& s : seals)
      if (std::find(single.begin(), single.end(), s.id) != single.end() && (s.pages.size() != 1 || s.acrossPages))
        std::abort();
    // On a single page the seal across the pages is a whole one.
    if (across && pages > 1 &&
        std::none_of(seals.begin(), seals.end(), [](const sc::SealRecord& s) { return s.acrossPages; }))
      std::abort();
  }
  fuzzfiles::Clear();
  return 0;
}
