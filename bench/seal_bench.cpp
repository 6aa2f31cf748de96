// Driver for bench/seal.sh: one seal or one watermark written into a PDF, its wall time printed.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/softca/pdf_sealer.h"

namespace {

// The benchmark's documents are sound: nothing is ever written anew.
struct Writer : quenby::softca::IDocumentWriter {
  bool mayRewriteWhole(const std::filesystem::path&, bool) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "seal") != 0 && std::strcmp(argv[1], "watermark") != 0)) {
    std::fprintf(stderr, "usage: %s seal|watermark FILE\n", argv[0]);
    return 2;
  }
  Writer writer;
  const auto start = std::chrono::steady_clock::now();
  try {
    if (std::strcmp(argv[1], "seal") == 0)
      quenby::softca::placeSeal(argv[2], {1, 300, 400}, {"福州测试有限公司", std::nullopt, ""}, writer);
    else
      quenby::softca::addWatermark(argv[2], 1, 1 << 30, "投标专用 2024-05-20 09:30:00", {}, writer);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "seconds=%.4f\n", secs);
  return 0;
}
