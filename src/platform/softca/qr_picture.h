#pragma once
// The QR code of a text as a picture file: a 24-bit BMP, black modules on white with a quiet
// zone, each module `scale` pixels. Written to a temporary name beside the file and renamed.
#include <filesystem>
#include <string>
#include <vector>

namespace quenby::softca {

// The modules of the QR code (true = dark), row by row; throws std::runtime_error.
std::vector<std::vector<bool>> qrModules(const std::string& text);
void writeQrBmp(const std::string& text, const std::filesystem::path& file, int scale = 8);

}  // namespace quenby::softca
