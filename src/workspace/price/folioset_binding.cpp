/*
 * Loads the PDF-building shared library fresh on each call, looks up one named export and the
 * library's string release function, converts the UTF-8 arguments to UTF-16 and calls the export
 * through the function-pointer type that matches the argument count. LibraryHandle ties dlopen to
 * dlclose, so every early return closes the library again. The result string is copied to UTF-8
 * and released before that close. The builder functions below only assemble argument lists in each
 * export's order: working files and PDF paths from the package, the price type codes and the
 * session's texts. Only a non-empty reason from the export gives false with a message.
 */
#include "workspace/price/folioset_binding.h"

#include <dlfcn.h>

#include <exception>

#include "common/logger.h"
#include "common/text.h"
#include "reports/folioset_api.h"

namespace quenby {

namespace {

// Closes the library on every way out.
class LibraryHandle {
 public:
  // RTLD_NOW resolves all of the library's symbols at load, so a library with unresolvable symbols
  // fails here, not partway through a call. RTLD_LOCAL keeps its symbols out of later lookups by
  // other libraries. handle_ stays null on any failure, and operator bool reports that.
  explicit LibraryHandle(const std::filesystem::path& file) : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~LibraryHandle() {
    if (handle_) dlclose(handle_);
  }
  // Copying is deleted so that two handles can never dlclose the same library twice.
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;
  explicit operator bool() const { return handle_ != nullptr; }
  // dlsym gives null for a name the library does not export; the caller checks both lookups before
  // calling anything.
  void* symbol(const char* name) const { return dlsym(handle_, name); }

 private:
  void* handle_;
};

// The vector's size picks which of the three wide signatures fn is cast to, so the count must
// match what the export really takes. Any other size gives null, which the caller logs as no
// answer. The c_str pointers stay valid for the whole call because w is held by the caller.
char16_t* Invoke(void* fn, const std::vector<std::u16string>& w) {
  switch (w.size()) {
    case 9:
      return reinterpret_cast<Folioset_Wide9Fn>(fn)(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(),
                                                    w[4].c_str(), w[5].c_str(), w[6].c_str(), w[7].c_str(),
                                                    w[8].c_str());
    case 8:
      return reinterpret_cast<Folioset_Wide8Fn>(fn)(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(),
                                                    w[4].c_str(), w[5].c_str(), w[6].c_str(), w[7].c_str());
    case 7:
      return reinterpret_cast<Folioset_Wide7Fn>(fn)(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(),
                                                    w[4].c_str(), w[5].c_str(), w[6].c_str());
    default: return nullptr;
  }
}

}  // namespace

bool CallFoliosetExport(const std::filesystem::path& library, const char* exportName,
                        const std::vector<std::string>& args, IPriceUi& ui) {
  // Counts that Invoke cannot call are refused before anything is loaded; unlike the failures
  // below, this gives false and shows nothing.
  if (args.size() < 7 || args.size() > 9) return false;
  // Declared outside the block so that the text outlives the library, which is closed when the
  // block ends, and is shown only after that close.
  std::string reason;
  {
    LibraryHandle lib(library);
    if (!lib) {
      common::programLog("Folioset: " + library.string() + " not loaded");
      // A library that fails to load counts as success, like the missing export and the exceptions
      // below: only the log records it.
      return true;
    }
    void* fn = lib.symbol(exportName);
    // Without its release function a result could be neither read safely nor freed.
    auto release = reinterpret_cast<Folioset_FreeStringFn>(lib.symbol("Folioset_FreeString"));
    if (!fn || !release) {
      common::programLog(std::string("Folioset: no export ") + exportName);
      return true;
    }
    std::vector<std::u16string> wide;
    wide.reserve(args.size());
    // wide owns the converted strings for the whole call; Invoke passes only pointers into them.
    for (const std::string& a : args) wide.push_back(common::utf8ToUtf16(a));
    char16_t* result = nullptr;
    // An exception from the call also ends in true. A std::exception is logged with its text;
    // anything else is not logged at all.
    try {
      result = Invoke(fn, wide);
    } catch (const std::exception& e) {
      common::programLog(std::string("error:Folioset ") + exportName + ": " + e.what());
      return true;
    } catch (...) {
      return true;
    }
    if (!result) {
      common::programLog(std::string("Folioset: ") + exportName + " gave no answer");
      return true;
    }
    // The text is copied while the library still owns the buffer, then handed back through the
    // library's own release function.
    reason = common::utf16ToUtf8(result);
    release(result);  // the library's memory goes back before the library is closed
  }
  // An empty reason means the export succeeded. A reason "x" is shown as kPdfBuildFailed followed
  // by "x".
  if (reason.empty()) return true;
  ui.ShowMessage(std::string(kPdfBuildFailed) + reason);
  return false;
}

std::filesystem::path FoliosetLibraryPath(const ProgramPaths& paths) {
  return paths.programFolder / FOLIOSET_LIBRARY_NAME;
}

std::filesystem::path PriceTbylbPdfPath(const OpenPackage& package) {
  return std::filesystem::path(package.bidFolderText()) / "price_tbylb.pdf";
}
std::filesystem::path PriceFxbjbPdfPath(const OpenPackage& package) {
  return std::filesystem::path(package.bidFolderText()) / "price_fxbjb.pdf";
}

// Brace order follows the struct: supplier name and server time come from the session, sign tips
// and purchaser mode code from the policy.
PriceTableTexts priceTableTexts(const Session& session, const ServerPolicy& policy) {
  return {session.supplierName, session.serverTime, policy.signTips, policy.purchaserModeCode};
}

bool BuildPriceTbylbPdf(const std::filesystem::path& library, const OpenPackage& package,
                        const std::string& priceTypeLx, const std::string& priceTypeJgf, const PriceTableTexts& texts,
                        IPriceUi& ui) {
  // Nine arguments: working price file, output PDF, both type codes, supplier, offer table name,
  // bid folder, server time, sign tips. The purchaser mode code is not passed here.
  return CallFoliosetExport(library, "gettbylbPdfbyfile",
                            {package.workingFile(WorkingFile::Price).string(), PriceTbylbPdfPath(package).string(),
                             priceTypeLx, priceTypeJgf, texts.supplierName, package.offerTableName(),
                             package.bidFolderText(), texts.serverTime, texts.signTips},
                            ui);
}

bool BuildPriceFxbjbPdf(const std::filesystem::path& library, const OpenPackage& package,
                        const std::string& pdfConfigStatus, const PriceTableTexts& texts, IPriceUi& ui) {
  // Nine arguments. Unlike the summary table, this passes the price-head working file and the
  // purchaser mode code, but no offer table name.
  return CallFoliosetExport(library, "getalltypefxbjbPdf",
                            {package.workingFile(WorkingFile::Price).string(), PriceFxbjbPdfPath(package).string(),
                             package.workingFile(WorkingFile::PriceHead).string(), pdfConfigStatus, texts.supplierName,
                             package.bidFolderText(), texts.serverTime, texts.signTips, texts.purchaserModeCode},
                            ui);
}

bool BuildPriceFxbjbPdfSaas(const std::filesystem::path& library, const std::string& bjpdfFile,
                            const std::string& pdfFile, const std::string& pdfConfigStatus, const std::string& title,
                            const std::string& supplierName, const std::string& bidFolder,
                            const std::string& serverTime, const std::string& signTips, IPriceUi& ui) {
  // Eight arguments, so Invoke uses the eight-argument signature. price_build passes the review
  // node's text as title.
  return CallFoliosetExport(library, "getalltypefxbjbPdfsaas",
                            {bjpdfFile, pdfFile, pdfConfigStatus, title, supplierName, bidFolder, serverTime, signTips},
                            ui);
}

}  // namespace quenby
