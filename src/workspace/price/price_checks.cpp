/*
 * Reads quotation JSON files and compares amounts as Currency values counted in units of 1/10000
 * (ParseCurrency turns "1.5" into 15000). IsOfferComplete checks that the offer list is present,
 * long enough and filled in. CheckPriceConsistency takes the summary table's last amount column
 * and compares it with the itemised table's figure for its price mode, computing a weighted
 * quantity sum for mode 3. Files that cannot be read or parsed are logged and treated like absent
 * ones.
 */
#include "workspace/price/price_checks.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>

#include "common/logger.h"
#include "workspace/package/package_identity.h"
#include "workspace/price/price_files.h"

namespace quenby {

namespace {

namespace fs = std::filesystem;

// A missing file and an unreadable or unparsable one both give nullopt; only the second is logged.
std::optional<common::Json> LoadJson(const fs::path& file) {
  try {
    std::optional<std::string> text = LoadPriceText(file);
    if (!text) return std::nullopt;
    return common::Json::parse(*text);
  } catch (const std::exception& e) {
    common::programLog("error:" + file.string() + ": " + e.what());
    return std::nullopt;
  }
}

// The static null lets a reference be returned for an empty array without pointing at a temporary.
const common::Json& FirstElement(const common::Json& root) {
  static const common::Json kNull;
  if (!root.isArray()) return root;
  return root.size() ? root[0] : kNull;
}

std::string Trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

// The limit for unit totals. Bounding whole below kMaxUnits/100000 keeps whole*10000 + frac far
// inside int64.
constexpr int64_t kMaxUnits = std::numeric_limits<int64_t>::max() / 100;

// num × weight / 100 in 1/10000, rounded half away from zero.
std::optional<int64_t> WeightedTerm(Currency num, double weight) {
  // Computed in long double, then checked as a double against the unit limit. Example: num 2.5
  // (25000 units) with weight 40 gives 25000*40/100 = 10000 units, that is 1.0.
  long double v = static_cast<long double>(num.units) * weight / 100.0L;
  if (!std::isfinite(static_cast<double>(v)) || std::fabs(static_cast<double>(v)) > static_cast<double>(kMaxUnits))
    return std::nullopt;
  // llround rounds halves away from zero: 12.5 units becomes 13 and -12.5 becomes -13.
  return static_cast<int64_t>(std::llround(static_cast<double>(v)));
}

}  // namespace

std::optional<Currency> ParseCurrency(std::string_view raw) {
  std::string s = Trim(raw);
  if (s.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    ++i;
  }
  int64_t whole = 0;
  int digits = 0, fracDigits = 0;
  int64_t frac = 0;
  bool roundUp = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    // Checked before multiplying, so an overlong integer part returns nullopt instead of
    // overflowing.
    if (whole > kMaxUnits / 100000) return std::nullopt;
    whole = whole * 10 + (s[i] - '0');
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
      if (fracDigits < 4) {
        frac = frac * 10 + (s[i] - '0');
        ++fracDigits;
      } else if (fracDigits == 4) {
        roundUp = s[i] >= '5';
        ++fracDigits;
      }
    }
  }
  // digits counts both parts, so ".5" (5000) and "5." (50000) pass. "", "+", "1,5" and "1e3" fail
  // because no digit was read or a character was left over.
  if (i != s.size() || digits == 0) return std::nullopt;
  // Pads to four places: "1.5" reads frac 5, which becomes 5000.
  while (fracDigits < 4) {
    frac *= 10;
    ++fracDigits;
  }
  int64_t units = whole * 10000 + frac + (roundUp ? 1 : 0);
  return Currency{negative ? -units : units};
}

std::string AmountText(double value) {
  char buf[64];
  // At most 15 significant digits, with no trailing zeros: 12.5 prints as "12.5", 100 as "100".
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

bool IsOfferComplete(const std::string& priceFile) {
  std::optional<common::Json> root = LoadJson(priceFile);
  if (!root) return false;
  const common::Json* items = root->find("SupplierBidForBO.OfferBO");
  // An absent, non-array or empty offer list counts as incomplete.
  if (!items || !items->isArray() || items->size() == 0) return false;
  const std::string expected = Trim(root->text("SupplierBidForBO.OfferBOLength"));
  // An absent count skips this check. "3" requires at least three offer lines, and an unreadable
  // count fails.
  if (!expected.empty()) {
    std::optional<Currency> n = ParseCurrency(expected);
    // A count that cannot be read cannot be met either.
    if (!n || static_cast<double>(items->size()) < n->value()) return false;
  }
  for (const common::Json& item : items->items()) {
    // Every offer line needs non-empty num, price and total texts.
    for (const char* key : {"num", "price", "total"})
      if (item.text(key).empty()) return false;
  }
  const std::string mode = root->text("SupplierBidForBO.Package.priceMode");
  // Price modes "1" and "2" also need a price rate.
  if ((mode == "1" || mode == "2") && root->text("SupplierBidForBO.Package.priceRate").empty()) return false;
  return true;
}

std::optional<Currency> SumWeightedQuantity(const common::Json& subprice) {
  const common::Json* items = subprice.find("SupplierBidForBO.OfferBO");
  // No offer list sums to zero; a list that is not an array cannot be summed.
  if (!items) return Currency{};
  if (!items->isArray()) return std::nullopt;
  int64_t sum = 0;
  for (const common::Json& item : items->items()) {
    std::optional<Currency> num = ParseCurrency(item.text("num"));
    std::optional<Currency> weight = ParseCurrency(item.text("weight"));
    if (!num || !weight) return std::nullopt;
    std::optional<int64_t> term = WeightedTerm(*num, weight->value());
    // The overflow check comes before the addition, so sum never passes kMaxUnits.
    if (!term || std::llabs(sum) > kMaxUnits - std::llabs(*term)) return std::nullopt;
    sum += *term;
  }
  return Currency{sum};
}

bool CheckPriceConsistency(OpenPackage& package, IPriceUi& ui) {
  const fs::path priceFile = package.workingFile(WorkingFile::Price);
  const fs::path subFile = package.workingFile(WorkingFile::SubPrice);
  if (!fs::exists(priceFile)) {
    ui.ShowMessage("找不到报价文件！");
    return false;
  }
  // Without an itemised file there is nothing to compare, which counts as consistent.
  if (!fs::exists(subFile)) return true;

  // The summary amount: the last column that carries an amount.
  Currency summary;
  std::string columnName;
  if (std::optional<common::Json> price = LoadJson(priceFile)) {
    const common::Json& first = FirstElement(*price);
    const common::Json* columns = first.find("tableColumnConfig");
    if (columns && columns->isArray()) {
      // Walks the columns from the end, so the first match is the last column with amountStatus
      // "1". Its uuid keys the amount in the first response row. A missing or unreadable amount
      // leaves summary at its default and the comparison still goes on.
      for (size_t i = columns->size(); i-- > 0;) {
        const common::Json& column = (*columns)[i];
        if (column.text("amountStatus") != "1") continue;
        columnName = column.text("columName");
        const common::Json* data = first.find("supplierResponseData");
        if (data && data->isArray() && data->size()) {
          const common::Json* amount = (*data)[0].isObject() ? (*data)[0].member(column.text("uuid")) : nullptr;
          if (amount) summary = ParseCurrency(amount->asText()).value_or(Currency{});
        }
        break;
      }
    }
  }

  std::optional<common::Json> sub = LoadJson(subFile);
  const common::Json* modeValue = sub ? sub->find("SupplierBidForBO.Package.priceMode") : nullptr;
  if (!modeValue) {
    ui.ShowMessage("无法读取报价形式！");
    return false;
  }
  std::optional<Currency> modeNumber = ParseCurrency(modeValue->asText());
  // The mode must be a whole number: "3" gives 30000 units and so mode 3, while "1.5" is refused.
  if (!modeNumber || modeNumber->units % 10000 != 0) {
    ui.ShowMessage("报价形式读取错误！");
    return false;
  }
  const int64_t mode = modeNumber->units / 10000;
  std::string modeName = sub->text("SupplierBidForBO.Package.priceModeName");
  std::optional<Currency> itemised = Currency{};
  std::string failure;
  // Sets the default label only when the file gave none, and keeps the message to show if the
  // chosen field cannot be parsed.
  auto read = [&](const char* path, const char* defaultName, const char* message) {
    if (modeName.empty()) modeName = defaultName;
    itemised = ParseCurrency(sub->text(path));
    failure = message;
  };
  switch (mode) {
    case 0: read("SupplierBidForBO.offerSum", "总价（元）", "分项报价表【总价】读取错误！"); break;
    case 1: read("SupplierBidForBO.Package.priceRate", "优惠率（%）", "分项报价表【优惠率】读取错误！"); break;
    case 2: read("SupplierBidForBO.Package.priceRate", "折扣率（%）", "分项报价表【折扣率】读取错误！"); break;
    case 3:
      if (modeName.empty()) modeName = "数量";
      itemised = SumWeightedQuantity(*sub);
      failure = "分项报价表【数量】计算错误！";
      break;
    case 4: read("SupplierBidForBO.offerSum", "投标报价（元）", "分项报价表【单价】读取错误！"); break;
    // A mode outside 0 to 4 leaves itemised at its default Currency{}, and the summary is compared
    // with that.
    default: break;
  }
  if (!itemised) {
    ui.ShowMessage(failure);
    return false;
  }
  // The default name is stored on the package itself, so it stays after this check, not only for
  // the message.
  if (package.offerTableName().empty()) package.setOfferTableName("开标一览表");
  // Values within 0.00001 of each other count as equal.
  if (std::fabs(summary.value() - itemised->value()) <= 0.00001) return true;
  // The error names both tables with their labels and values, using AmountText for the numbers.
  ui.ShowError(package.offerTableName() + "【" + columnName + "】：" + AmountText(summary.value()) + "\r\n" +
                   "分项报价表【" + modeName + "】：" + AmountText(itemised->value()) + "\r\n" +
                   "数值不一致，无法继续！",
               "提示");
  return false;
}

}  // namespace quenby
