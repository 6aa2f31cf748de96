#pragma once
// The platform's quotation pages of a hosted package: GET <any context>/bidclient/v3/bidOpen/
// <packageId>/<supplierId>?port=N&token=T (the bid-opening summary, "开标一览表") and
// .../bidclient/v3/qryQuote/... (the itemised quotation, "分项报价表"). The supplier enters the
// offer and presses "保存": the page stores its data through the client's local page server on
// 127.0.0.1:`port` ("price" or "subprice"), then hands over the tables' data ("pdf"), from
// which the client builds the price PDF.
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// The page's HTML for a request path, or nullopt when the path is not a hosted quotation page.
std::optional<std::string> hostedQuotationPage(std::string_view path);

}  // namespace sim
