// The check every PDF import makes, over any bytes: it answers for every input (no exception,
// no crash), its refusal and its problem agree, and a file it lets in is one the seal step can
// open later, with pages whose size it can read.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "fuzz_files.h"
#include "platform/softca/pdf_sealer.h"
#include "workspace/hosted/pdf_import_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quenby::PdfImportProblem;
  const std::filesystem::path file = fuzzfiles::Write("报价.pdf",
                                                      std::string_view(reinterpret_cast<const char*>(data), size));
  const PdfImportProblem problem = quenby::checkPdfForImport(file, 100);
  const auto refusal = quenby::refusePdfImport(file, 100);
  if ((problem == PdfImportProblem::None) != !refusal.has_value()) std::abort();
  if (refusal && refusal->empty()) std::abort();
  if (problem == PdfImportProblem::TooLarge) std::abort();  // the inputs stay far below 100 MiB
  // Past the header test the same problem comes from the reading alone; a limit of no bytes
  // refuses every PDF by its size before it is read.
  if (problem != PdfImportProblem::NotPdf) {
    if (quenby::pdfReadProblem(file) != problem) std::abort();
    if (quenby::checkPdfForImport(file, 0) != PdfImportProblem::TooLarge) std::abort();
  }
  if (problem == PdfImportProblem::None) {
    try {
      if (quenby::softca::pdfPageCount(file) < 1) std::abort();
      (void)quenby::softca::pdfPageSize(file, 1);
    } catch (const quenby::softca::SealError&) {
      std::abort();
    }
  }
  fuzzfiles::Clear();
  return 0;
}
