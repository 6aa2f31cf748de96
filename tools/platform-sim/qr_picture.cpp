/*
 * Makes the QR code printed on quotation tables and serves the page its address points to.
 * quotationCheckUrl percent-encodes the package id and checksum into <base>/qr/<id>/<checksum>,
 * and qrJpeg draws any text as a grayscale JPEG. quotationCheckPage reverses that address: it
 * decodes the id, requires a 32-digit lowercase hex checksum, and builds the page from packageOf.
 * The builder and the parser share kCheckPath, so changing the prefix changes both sides together.
 */
#include "qr_picture.h"

#include <qrencode.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

#include "packages.h"

namespace sim {

namespace {

constexpr std::string_view kCheckPath = "/qr/";
// Quiet zone in modules on each side. With eight pixels a module, a 21-module code becomes (21 +
// 8) × 8 = 232 pixels a side.
constexpr int kQuiet = 4;
constexpr int kModulePixels = 8;

// The characters left as they are in a URL segment; every other byte is escaped, including each
// byte of a multibyte UTF-8 character and "/".
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble first, then the low one: byte 0xE5 becomes "%E5".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A "%" needs two more characters after it: "%4" at the end gives nullopt, while "%41" at the
    // end decodes to "A".
    if (i + 2 >= text.size()) return std::nullopt;
    char pair[3] = {text[i + 1], text[i + 2], 0};
    char* end = nullptr;
    long v = std::strtol(pair, &end, 16);
    // end must land past both characters, so "%4g" fails.
    if (end != pair + 2) return std::nullopt;
    out += static_cast<char>(v);
    i += 2;
  }
  return out;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Exactly 32 lowercase hex digits; uppercase or any other length fails. The checksum is written
// raw into the page only after this check.
bool isChecksum(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string quotationCheckUrl(const std::string& baseUrl, std::string_view packageId, std::string_view checksum) {
  return baseUrl + std::string(kCheckPath) + percentEncode(packageId) + "/" + percentEncode(checksum);
}

std::string qrJpeg(const std::string& text) {
  // Version 0 lets the library pick the smallest symbol that fits, using 8-bit mode and
  // case-sensitive input. A null result means the text is too long for any size.
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (!code) throw std::runtime_error("the QR code cannot hold the text");
  const int n = code->width;
  std::vector<bool> dark(static_cast<size_t>(n * n));
  // The lowest bit of each module byte marks a dark module. The bits are copied out before the
  // code is freed.
  for (int i = 0; i < n * n; ++i) dark[static_cast<size_t>(i)] = code->data[i] & 1;
  QRcode_free(code);

  // Whole modules plus the quiet zone on both sides, each module a square of kModulePixels.
  const int side = (n + 2 * kQuiet) * kModulePixels;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library allocates buffer and sets size during compression; the bytes are copied out and
  // the buffer freed with std::free at the end.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(side);
  cinfo.image_height = static_cast<JDIMENSION>(side);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(side));
  for (int y = 0; y < side; ++y) {
    // Module row of this pixel row. It is negative in the top quiet zone and n or more in the
    // bottom one, and both print white.
    const int my = y / kModulePixels - kQuiet;
    for (int x = 0; x < side; ++x) {
      const int mx = x / kModulePixels - kQuiet;
      const bool on = mx >= 0 && my >= 0 && mx < n && my < n && dark[static_cast<size_t>(my * n + mx)];
      // 0 is black, 255 is white.
      row[static_cast<size_t>(x)] = on ? 0 : 255;
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

std::optional<std::string> quotationCheckPage(std::string_view path) {
  // Takes the first "/qr/" anywhere in the path, so any context prefix in front is accepted.
  const size_t at = path.find(kCheckPath);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = path.substr(at + kCheckPath.size());
  const size_t slash = rest.find('/');
  // Needs a slash after a non-empty id. Any further slash lands in the checksum and fails
  // isChecksum.
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  std::optional<std::string> packageId = percentDecode(rest.substr(0, slash));
  std::string_view checksum = rest.substr(slash + 1);
  if (!packageId || !isChecksum(checksum)) return std::nullopt;
  // packageOf always returns a package, so any well-formed path gets a page. Name and code are
  // escaped because they may hold "<" or "&".
  const SimPackage p = packageOf(*packageId);
  return "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width\"><title>报价校验（模拟）</title></head><body><h2>报价校验（模拟）</"
         "h2><p>项目编号：" +
         htmlEscape(p.projectCode()) + "</p><p>项目名称：" + htmlEscape(p.projectName) + "</p><p>包号：" +
         htmlEscape(p.packageName()) + "</p><p>报价校验码：" + std::string(checksum) + "</p></body></html>";
}

}  // namespace sim
