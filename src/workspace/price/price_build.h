#pragma once
// Building the price tables of the open package: the classic button's tables (QR picture,
// summary and itemised table, each with its hash) and the hosted table of the selected review
// node. The outline and review-tree changes that follow belong to their trees' owners.
#include <functional>
#include <string>

#include "core/open_package.h"
#include "workspace/price/folioset_binding.h"
#include "workspace/price/price_qr.h"
#include "workspace/price/price_ui.h"

namespace quenby {

// The selected project-list row's fields the classic tables need.
struct ClassicPriceRow {
  std::string projectType;      // sub-item 13: "A", "B" or "C"
  std::string severalPrices;    // sub-item 14: "true" or "false"
  std::string pdfConfigStatus;  // sub-item 25: "01" makes the itemised table only
};

// "A"/"B" -> "1", "C" -> "2", otherwise empty.
std::string PriceTypeLx(const std::string& projectType);
// "true" -> "2", "false" -> "1", otherwise empty.
std::string PriceTypeJgf(const std::string& severalPrices);

// The classic button up to the outline: true when every table and its hash were made.
// closeSigningDocument releases the PDFs held by the package's signing frame; the QR code is
// asked for the supplier.
bool BuildClassicPriceTables(const std::filesystem::path& library, const OpenPackage& package,
                             const ClassicPriceRow& row, const std::string& supplierId, const QrCodeQuery& query,
                             const std::function<void()>& closeSigningDocument, const PriceTableTexts& texts,
                             IPriceUi& ui);

// The hosted table for the review node "开标一览表" (summary, hashed into ".price") or
// "分项报价表" (itemised, hashed into ".subprice"); any other node makes nothing and is true.
bool BuildHostedPriceTable(const std::filesystem::path& library, const OpenPackage& package,
                           const std::string& nodeText, const std::string& pdfConfigStatus,
                           const PriceTableTexts& texts, IPriceUi& ui);

}  // namespace quenby
