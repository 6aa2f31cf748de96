#pragma once
// The client's side of libFolioset.so. Each call opens the library from the program folder,
// looks its export up by name, calls it with UTF-16 arguments, frees the result with
// Folioset_FreeString and closes the library again, so a library replaced on disk is picked
// up at the next call.
//
// Result: true when the export reported nothing (the PDF was written) and also when the
// library or the export is missing (no PDF, no message: the following hash step reports the
// missing PDF). A non-empty reason is shown as "PDF文件生成失败！\r\n" + reason and gives false.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/open_package.h"
#include "core/program_paths.h"
#include "core/server_policy.h"
#include "core/session.h"
#include "workspace/price/price_ui.h"

namespace quenby {

// The texts the price tables print about the bidder and the package: the session's and the
// package row's.
struct PriceTableTexts {
  std::string supplierName;
  std::string serverTime;
  std::string signTips;
  std::string purchaserModeCode;  // the classic itemised table's
};
PriceTableTexts priceTableTexts(const Session& session, const ServerPolicy& policy);

inline constexpr std::string_view kPdfBuildFailed = "PDF文件生成失败！\r\n";

// Calls one wide export of the library at `library` with 7, 8 or 9 UTF-8 arguments.
bool CallFoliosetExport(const std::filesystem::path& library, const char* exportName,
                        const std::vector<std::string>& args, IPriceUi& ui);

// The library beside the program: program folder + "/libFolioset.so".
std::filesystem::path FoliosetLibraryPath(const ProgramPaths& paths);

// The price tables of the package (its working files in the data folder, PDFs in its bid
// folder).
std::filesystem::path PriceTbylbPdfPath(const OpenPackage& package);  // bid folder + "/price_tbylb.pdf"
std::filesystem::path PriceFxbjbPdfPath(const OpenPackage& package);  // bid folder + "/price_fxbjb.pdf"

// Each builder calls the library at `library` (FoliosetLibraryPath of the program).
// Classic summary table: "gettbylbPdfbyfile".
bool BuildPriceTbylbPdf(const std::filesystem::path& library, const OpenPackage& package,
                        const std::string& priceTypeLx, const std::string& priceTypeJgf, const PriceTableTexts& texts,
                        IPriceUi& ui);
// Classic itemised table: "getalltypefxbjbPdf".
bool BuildPriceFxbjbPdf(const std::filesystem::path& library, const OpenPackage& package,
                        const std::string& pdfConfigStatus, const PriceTableTexts& texts, IPriceUi& ui);
// Hosted tables: "getalltypefxbjbPdfsaas", its arguments in the export's order.
bool BuildPriceFxbjbPdfSaas(const std::filesystem::path& library, const std::string& bjpdfFile,
                            const std::string& pdfFile, const std::string& pdfConfigStatus, const std::string& title,
                            const std::string& supplierName, const std::string& bidFolder,
                            const std::string& serverTime, const std::string& signTips, IPriceUi& ui);

}  // namespace quenby
