/*
 * Fetches the quotation's QR picture. FetchPriceQrCode reads the saved quotation with
 * LoadPriceText, hashes it with PriceQrChecksum, stores the checksum, and asks the server through
 * the injected QrCodeQuery. It then Base64-decodes the reply into JSON and Base64-decodes that
 * JSON's "data" field into picture bytes. IsDecodableJpeg decodes those bytes fully through
 * DecodeAll, and only then is "ewm.jpg" written. Every exception from these steps is logged and
 * reported with kQrFetchFailed.
 */
#include "workspace/price/price_qr.h"

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "common/base64.h"
#include "common/jpeg_errors.h"
#include "common/json.h"
#include "common/logger.h"
#include "common/md5.h"
#include "common/text.h"
#include "core/http_interact.h"
#include "workspace/price/price_files.h"

namespace quenby {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kQrKey = "{5*8!2@6&0#4^9)mqtrvu%8!2@6&znhxbwcpl}";

using common::JpegErrors;

// A QR picture is small: a larger claim is no picture of ours, and decoding it could take
// seconds and gigabytes. The declared size is checked before decoding; what the decoder may
// hold (a progressive picture keeps all its coefficients) is bounded as well.
constexpr JDIMENSION kMaxQrSide = 4096;
// 64 << 20 is 67,108,864 bytes.
constexpr long kMaxQrDecoderMemory = 64l << 20;

// Plain C state only between setjmp and longjmp.
bool DecodeAll(const unsigned char* data, unsigned long size, jpeg_decompress_struct* cinfo, JpegErrors* err,
               JSAMPLE* row, size_t rowBytes) {
  // setjmp returns nonzero when the installed error handler longjmps back here on a libjpeg error,
  // so any decoder failure ends as false.
  if (setjmp(err->jump)) return false;
  cinfo->mem->max_memory_to_use = kMaxQrDecoderMemory;
  jpeg_mem_src(cinfo, data, size);
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
  // Sides are checked from the header, before jpeg_start_decompress allocates anything for the
  // picture.
  if (cinfo->image_width == 0 || cinfo->image_height == 0 || cinfo->image_width > kMaxQrSide ||
      cinfo->image_height > kMaxQrSide)
    return false;
  jpeg_start_decompress(cinfo);
  // The row buffer holds 4096 × 4 = 16,384 samples, so a 4096-wide picture with 3 components
  // (12,288) fits; a wider row is refused rather than overrun.
  if (static_cast<size_t>(cinfo->output_width) * static_cast<size_t>(cinfo->output_components) > rowBytes) return false;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW p = row;
    // Each scanline overwrites the same buffer; the pixels are discarded, since only whether
    // decoding reaches the end matters.
    jpeg_read_scanlines(cinfo, &p, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

}  // namespace

std::string PriceQrChecksum(std::string_view quotationText) {
  std::string text(quotationText);
  text += kQrKey;
  return common::Md5DigestToHex(common::Md5OfAnsiString(common::utf8ToAnsi(text)));
}

bool IsDecodableJpeg(std::string_view bytes) {
  // Fewer than 4 bytes are refused before libjpeg is set up.
  if (bytes.size() < 4) return false;
  std::vector<JSAMPLE> row(size_t(kMaxQrSide) * 4);
  jpeg_decompress_struct cinfo;
  JpegErrors err;
  cinfo.err = common::installJpegErrors(err);
  jpeg_create_decompress(&cinfo);
  bool ok = DecodeAll(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
                      &cinfo, &err, row.data(), row.size());
  // Reached on both paths, including after a longjmp, so the decoder is always released.
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

QrCodeQuery QrCodeQueryOf(THttpInteract& http) {
  // The lambda holds http by reference: the THttpInteract must outlive the returned query.
  return [&http](const std::string& packageId, const std::string& supplierId, const std::string& md5) {
    return http.queryQrCode(packageId, supplierId, md5);
  };
}

bool FetchPriceQrCode(const OpenPackage& package, const std::string& priceFile, const std::string& supplierId,
                      const QrCodeQuery& query, IPriceUi& ui) {
  // A missing quotation file gives false without a message, unlike the failures below.
  if (!fs::exists(priceFile)) return false;
  try {
    std::optional<std::string> text = LoadPriceText(priceFile);
    if (!text) return false;
    const std::string checksum = PriceQrChecksum(*text);
    // The checksum is stored before the server is asked, so it stays even when the query fails.
    StorePriceLine(package.workingFile(WorkingFile::QrChecksum), checksum);
    const std::string reply = query(package.packageId(), supplierId, checksum);
    std::optional<std::string> decoded = common::base64Decode(reply);
    if (!decoded) throw std::runtime_error("reply is no Base64");
    // An empty decoded reply leaves any existing "ewm.jpg" untouched.
    if (decoded->empty()) return true;
    common::Json json = common::Json::parse(common::ansiToUtf8(*decoded));
    std::optional<std::string> picture = common::base64Decode(json.text("data"));
    if (!picture) throw std::runtime_error("QR data is no Base64");
    if (!IsDecodableJpeg(*picture)) throw std::runtime_error("QR data is no JPEG picture");
    // Written only after the picture has decoded, so a bad reply never replaces an earlier
    // picture.
    ReplaceFileBytes(fs::path(package.bidFolderText()) / "ewm.jpg", *picture);
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    ui.ShowMessage(std::string(kQrFetchFailed));
    return false;
  }
  return true;
}

}  // namespace quenby
