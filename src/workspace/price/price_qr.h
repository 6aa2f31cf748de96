#pragma once
// The quotation's QR code: the client hashes the saved quotation with a fixed key, keeps the
// checksum in package key + ".qrstr", asks the server for the QR picture of that checksum and
// stores it as bid folder + "/ewm.jpg", where the summary table picks it up.
#include <functional>
#include <string>
#include <string_view>

#include "core/open_package.h"
#include "workspace/price/price_ui.h"

namespace quenby {

class THttpInteract;

inline constexpr std::string_view kQrFetchFailed = "获取二维码base字符串错误!";

// MD5 (32 lower-case digits) of the quotation text followed by the key, in CP936.
std::string PriceQrChecksum(std::string_view quotationText);

// True when the picture's bytes are a JPEG that libjpeg decodes to the end.
bool IsDecodableJpeg(std::string_view bytes);

// The server call: package id, supplier id, checksum -> the raw reply text.
using QrCodeQuery = std::function<std::string(const std::string&, const std::string&, const std::string&)>;
QrCodeQuery QrCodeQueryOf(THttpInteract& http);

// False when the quotation file is missing, or (with "获取二维码base字符串错误!") when any
// later step fails; the server is asked with the package's id and the supplier's, the checksum
// goes to the package's ".qrstr" file and the picture to "ewm.jpg" in its bid folder.
// An empty reply stores no picture and is true.
bool FetchPriceQrCode(const OpenPackage& package, const std::string& priceFile, const std::string& supplierId,
                      const QrCodeQuery& query, IPriceUi& ui);

}  // namespace quenby
