#pragma once
// Checks of the quotation data before encryption: the classic data is complete, and the
// hosted summary amount agrees with the itemised table's value of its price form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/open_package.h"
#include "workspace/price/price_ui.h"

namespace quenby {

// A currency amount: 4 decimal places, as a scaled integer.
struct Currency {
  int64_t units = 0;  // 1/10000
  double value() const { return static_cast<double>(units) / 10000.0; }
};

// Decimal text ("1234.5", "-0.25", " 12 ") to currency, rounded half away from zero at the
// fourth place; nullopt for anything else (empty, letters, exponents, out of range).
std::optional<Currency> ParseCurrency(std::string_view text);

// Up to 15 significant digits, no trailing zeros ("1.3", "2469").
std::string AmountText(double value);

// Classic: "SupplierBidForBO.OfferBO" non-empty and at least "OfferBOLength" long, every item
// with "num", "price" and "total", and a "priceRate" for price forms 1 and 2.
bool IsOfferComplete(const std::string& priceFile);

// Sum over "SupplierBidForBO.OfferBO" of num × weight / 100, each term in currency; nullopt
// when a "num" or "weight" cannot be read.
std::optional<Currency> SumWeightedQuantity(const common::Json& subprice);

// Hosted: the package's ".price" against its ".subprice" working file. Shows why and is false
// when they disagree or cannot be read. The message names the package's summary table, which
// becomes "开标一览表" when the server named none.
bool CheckPriceConsistency(OpenPackage& package, IPriceUi& ui);

}  // namespace quenby
