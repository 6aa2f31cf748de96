#pragma once
// Hostile pictures made by hand: a progressive JPEG whose only scan is the DC scan with every
// difference 0, one bit a block, so that a small file declares a picture as large as wanted.
// Decoders accept it as a flat gray picture.
#include <string>

namespace testutil {

inline std::string ProgressiveDcOnlyJpeg(int width, int height, int components) {
  std::string j;
  auto u8 = [&](int v) { j += static_cast<char>(v & 0xFF); };
  auto u16 = [&](int v) {
    u8(v >> 8);
    u8(v);
  };
  u8(0xFF), u8(0xD8);                  // SOI
  u8(0xFF), u8(0xDB), u16(67), u8(0);  // DQT, table 0
  for (int i = 0; i < 64; ++i) u8(1);
  u8(0xFF), u8(0xC2), u16(8 + 3 * components), u8(8);  // SOF2, progressive
  u16(height), u16(width), u8(components);
  for (int c = 0; c < components; ++c) u8(c + 1), u8(0x11), u8(0);
  u8(0xFF), u8(0xC4), u16(20), u8(0x00), u8(1);  // DHT, DC 0: one code "0" for 0
  for (int i = 1; i < 16; ++i) u8(0);
  u8(0);
  u8(0xFF), u8(0xDA), u16(6 + 2 * components), u8(components);  // SOS: DC first scan
  for (int c = 0; c < components; ++c) u8(c + 1), u8(0x00);
  u8(0), u8(0), u8(0);
  const long long blocks = (static_cast<long long>(width) + 7) / 8 * ((height + 7) / 8) * components;
  j.append(static_cast<size_t>((blocks + 7) / 8), '\0');
  u8(0xFF), u8(0xD9);  // EOI
  return j;
}

}  // namespace testutil
