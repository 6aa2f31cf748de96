// The seal routines over any bytes that claim to be a PDF: they either work or report
// SealError, never another exception, a crash or a half-written document. Sound documents
// take updates appended to them; damaged ones are written anew.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/softca/pdf_sealer.h"

namespace {

struct RewriteDamaged : quenby::softca::IDocumentWriter {
  bool mayRewriteWhole(const std::filesystem::path&, bool) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace sc = quenby::softca;
  RewriteDamaged writer;
  static const std::string dir = [] {
    char pattern[] = "/tmp/seal-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  const std::filesystem::path file = dir + "/in.pdf";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    for (const sc::SealRecord& s : sc::listSeals(file)) sc::removeSeal(file, s.id, writer);
    (void)sc::sealAt(file, {1, 100, 100});
    (void)sc::pdfPageSize(file, 1);
    // A seal without lettering: no font needed, so each run stays quick.
    sc::placeSeal(file, {1, 200, 200}, sc::SealLook{"", std::nullopt, "00"}, writer);
    if (sc::countSeals(file) < 1) std::abort();
  } catch (const sc::SealError&) {
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return 0;
}
