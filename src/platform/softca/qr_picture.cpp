/*
 * Turns a text into a QR code and writes it as an uncompressed BMP picture. qrModules asks
 * libqrencode for the symbol and copies it into a grid of booleans. writeQrBmp builds the whole
 * file in memory, header first and then pixel rows, and hands the bytes to writeFileAtomically in
 * one call.
 */
#include "platform/softca/qr_picture.h"

#include <qrencode.h>

#include <stdexcept>

#include "platform/atomic_file.h"

namespace quenby::softca {

std::vector<std::vector<bool>> qrModules(const std::string& text) {
  // Version 0 lets the library pick the smallest symbol that holds the text at level M; 8-bit mode
  // takes the bytes as they are. A null result, for example text too long for any version, becomes
  // the exception.
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (!code) throw std::runtime_error("二维码生成失败");
  std::vector<std::vector<bool>> rows(static_cast<size_t>(code->width),
                                      std::vector<bool>(static_cast<size_t>(code->width)));
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x)
      rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = code->data[y * code->width + x] & 1;
  // Freed only after every module has been copied, because the grid must not depend on the
  // library's buffer.
  QRcode_free(code);
  return rows;
}

void writeQrBmp(const std::string& text, const std::filesystem::path& file, int scale) {
  auto modules = qrModules(text);
  const int quiet = 4;
  const int n = static_cast<int>(modules.size());
  // For example, a 21-module symbol at scale 8 gives (21 + 8) * 8 = 232 pixels on each side.
  const int side = (n + 2 * quiet) * scale;
  // BMP rows are padded to a multiple of four bytes. At 3 bytes a pixel, 29 pixels need 87 bytes
  // and become 88. The padding stays zero from the row's initialisation.
  const int rowBytes = (side * 3 + 3) / 4 * 4;
  const uint32_t pixelBytes = static_cast<uint32_t>(rowBytes * side);
  std::string bmp;
  auto u16 = [&](uint16_t v) { bmp += static_cast<char>(v & 0xFF), bmp += static_cast<char>(v >> 8); };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  bmp += "BM";
  u32(54 + pixelBytes);
  u32(0);
  // 54 is the 14-byte file header plus the 40-byte info header, so the pixels start right after
  // them.
  u32(54);
  u32(40);
  u32(static_cast<uint32_t>(side));
  // A positive height means rows are stored bottom-up, which the loop below matches.
  u32(static_cast<uint32_t>(side));
  u16(1);
  u16(24);
  u32(0);
  u32(pixelBytes);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  // Bottom row first.
  for (int py = side - 1; py >= 0; --py) {
    std::string row(static_cast<size_t>(rowBytes), '\0');
    for (int px = 0; px < side; ++px) {
      // Maps a pixel back to its module. Pixels inside the quiet zone give a negative or too-large
      // module index and stay white.
      int mx = px / scale - quiet, my = py / scale - quiet;
      bool dark = mx >= 0 && my >= 0 && mx < n && my < n && modules[static_cast<size_t>(my)][static_cast<size_t>(mx)];
      char v = dark ? 0 : static_cast<char>(0xFF);
      row[static_cast<size_t>(px * 3)] = row[static_cast<size_t>(px * 3 + 1)] = row[static_cast<size_t>(px * 3 + 2)] =
          v;
    }
    bmp += row;
  }
  writeFileAtomically(file, bmp);
}

}  // namespace quenby::softca
