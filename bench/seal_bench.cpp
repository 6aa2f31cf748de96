// Driver for bench/seal.sh and bench/seal_memory.sh: one seal or one watermark written into a
// PDF, the import's check of it, or its pages counted (one parsed copy, the memory reference);
// its wall time and peak memory printed.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/softca/pdf_sealer.h"
#include "workspace/hosted/pdf_import_check.h"

namespace {

// The benchmark's documents are sound: nothing is ever written anew.
struct Writer : quenby::softca::IDocumentWriter {
  bool mayRewriteWhole(const std::filesystem::path&, bool) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "seal" && mode != "watermark" && mode != "import" && mode != "count") {
    std::fprintf(stderr, "usage: %s seal|watermark|import|count FILE\n", argv[0]);
    return 2;
  }
  Writer writer;
  const auto start = std::chrono::steady_clock::now();
  try {
    if (mode == "seal") {
      quenby::softca::placeSeal(argv[2], {1, 300, 400}, {"福州测试有限公司", std::nullopt, ""}, writer);
    } else if (mode == "watermark") {
      quenby::softca::addWatermark(argv[2], 1, 1 << 30, "投标专用 2024-05-20 09:30:00", {}, writer);
    } else if (mode == "import") {
      if (auto refusal = quenby::refusePdfImport(argv[2], 1 << 20)) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
      }
    } else {
      quenby::softca::pdfPageCount(argv[2]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "seconds=%.4f peak_kib=%ld\n", secs, usage.ru_maxrss);
  return 0;
}
