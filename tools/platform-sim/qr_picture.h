#pragma once
// The QR code the platform prints on a quotation's price tables: the address of the
// platform's check page for that quotation, <base>/qr/<packageId>/<checksum>, which answers
// with the package and the checksum, so a scan shows which quotation a printed table belongs to.
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// The text the code carries.
std::string quotationCheckUrl(const std::string& baseUrl, std::string_view packageId, std::string_view checksum);

// A gray baseline JPEG of the code: a quiet zone of four modules, eight pixels a module, so it
// survives the price table's JPEG re-coding and a 60-point print.
std::string qrJpeg(const std::string& text);

// The check page's HTML for a request path, or nullopt when the path is not a check page.
std::optional<std::string> quotationCheckPage(std::string_view path);

}  // namespace sim
