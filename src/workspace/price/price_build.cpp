/*
 * Derives the price-type codes from the selected row, then runs the table builders and the hash
 * recording in order, stopping at the first step that fails. Each failure shows its own message.
 * The classic path needs the saved price file and a QR picture before any PDF is built. The hosted
 * path picks its PDF and its hash file from the review node's text.
 */
#include "workspace/price/price_build.h"

#include <exception>
#include <filesystem>

#include "workspace/price/folioset_binding.h"
#include "workspace/price/pdf_hash.h"

namespace quenby {

// "A" and "B" both map to "1". Any other text, including lower case "a", gives empty, which the
// caller refuses.
std::string PriceTypeLx(const std::string& projectType) {
  if (projectType == "A" || projectType == "B") return "1";
  if (projectType == "C") return "2";
  return {};
}

std::string PriceTypeJgf(const std::string& severalPrices) {
  if (severalPrices == "true") return "2";
  if (severalPrices == "false") return "1";
  return {};
}

bool BuildClassicPriceTables(const std::filesystem::path& library, const OpenPackage& package,
                             const ClassicPriceRow& row, const std::string& supplierId, const QrCodeQuery& query,
                             const std::function<void()>& closeSigningDocument, const PriceTableTexts& texts,
                             IPriceUi& ui) {
  const std::string priceFile = package.workingFile(WorkingFile::Price).string();
  if (!std::filesystem::exists(priceFile)) {
    ui.ShowMessage("请先保存报价，报价盖章失败！");
    return false;
  }
  // Called before any PDF is rewritten, so the signing frame no longer holds the files being
  // replaced.
  if (closeSigningDocument) closeSigningDocument();
  // This only informs the user: the rebuild goes on whatever they do.
  if (std::filesystem::exists(PriceTbylbPdfPath(package)))
    ui.ShowMessage(
        "你已经存报价PDF，正在重新生成报价PDF，若本地正在打开PDF，请关闭后再点击确定，本地未打开报价PDF请忽略提示！");
  const std::string lx = PriceTypeLx(row.projectType);
  if (lx.empty()) {
    ui.ShowMessage("获取是否服务类失败!");
    return false;
  }
  const std::string jgf = PriceTypeJgf(row.severalPrices);
  if (jgf.empty()) {
    ui.ShowMessage("获取是否多价格分失败!");
    return false;
  }
  try {
    if (!FetchPriceQrCode(package, priceFile, supplierId, query, ui)) {
      ui.ShowMessage("获取二维码图片失败！");
      return false;
    }
  } catch (const std::exception&) {
    ui.ShowMessage("获取二维码图片报错！");
    return false;
  }
  // Only "01" skips the summary table; any other value, including empty, builds both tables. Both
  // hashes go into the same price file.
  if (row.pdfConfigStatus != "01") {
    if (!BuildPriceTbylbPdf(library, package, lx, jgf, texts, ui)) return false;
    if (!BuildPdfHash(PriceTbylbPdfPath(package).string(), priceFile, ui)) return false;
  }
  // The itemised table is built on every path that gets this far.
  if (!BuildPriceFxbjbPdf(library, package, row.pdfConfigStatus, texts, ui)) return false;
  return BuildPdfHash(PriceFxbjbPdfPath(package).string(), priceFile, ui);
}

bool BuildHostedPriceTable(const std::filesystem::path& library, const OpenPackage& package,
                           const std::string& nodeText, const std::string& pdfConfigStatus,
                           const PriceTableTexts& texts, IPriceUi& ui) {
  std::filesystem::path pdf;
  std::filesystem::path hashFile;
  // Both tables are built from the hosted price data file. The summary table's hash goes to the
  // price file, the itemised table's hash to the sub-price file.
  if (nodeText == "开标一览表") {
    pdf = PriceTbylbPdfPath(package);
    hashFile = package.workingFile(WorkingFile::Price);
  } else if (nodeText == "分项报价表") {
    pdf = PriceFxbjbPdfPath(package);
    hashFile = package.workingFile(WorkingFile::SubPrice);
  } else {
    // Any other node calls nothing and reports success.
    return true;
  }
  if (!BuildPriceFxbjbPdfSaas(library, package.workingFile(WorkingFile::HostedPriceData).string(), pdf.string(),
                              pdfConfigStatus, nodeText, texts.supplierName, package.bidFolderText(), texts.serverTime,
                              texts.signTips, ui))
    return false;
  return BuildPdfHash(pdf.string(), hashFile.string(), ui);
}

}  // namespace quenby
