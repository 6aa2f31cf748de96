#pragma once
// The platform's quotation page for a classic package: GET <any context>/quote/qryQuote/
// <packageId>/<supplierId>[?port=N]. A form the supplier fills in (brand, model and unit price
// of every item, delivery period and place) whose script object newSupplierQuotation is what
// the client talks to: borrowJson() publishes the complete quotation in the globals `result`
// and `head`, setborrowJson(data) loads saved data, hideButtons() hides the page's buttons.
// While the supplier types, the page keeps a draft ("tempprice") through the client's local
// page server on 127.0.0.1:`port`, and reads it back when it is opened again.
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// The page's HTML for a request path, or nullopt when the path is not a quotation page.
std::optional<std::string> quotationPage(std::string_view path);

}  // namespace sim
