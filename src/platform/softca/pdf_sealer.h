#pragma once
// Seal stamps and watermarks written into a PDF with qpdf. A seal is a locked stamp
// annotation carrying our marker, so that it can be counted and removed again; a seal across
// page edges is one seal in parts, one part on the right edge of each page. Every change is
// written to a temporary file in the document's folder and renamed over it: a failed change
// leaves the document as it was.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/seal_viewport.h"

namespace quenby::softca {

class SealError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SealLook {
  std::string holder;                            // name on a drawn seal
  std::optional<std::filesystem::path> picture;  // JPEG seal picture, preferred when present
  std::string certificateSha256;                 // recorded with the seal
};

struct SealRecord {
  std::string id;
  std::string holder;
  bool acrossPages = false;
  std::vector<int> pages;  // 1-based pages that carry it
};

constexpr double kSealSize = 119.0;  // 42 mm

int pdfPageCount(const std::filesystem::path& pdf);
// Page size as shown (points, rotation applied).
std::pair<double, double> pdfPageSize(const std::filesystem::path& pdf, int page);

// Every seal of the document, in page order.
std::vector<SealRecord> listSeals(const std::filesystem::path& pdf);
inline int countSeals(const std::filesystem::path& pdf) { return static_cast<int>(listSeals(pdf).size()); }

// Places a seal centred on the point; returns its id.
std::string placeSeal(const std::filesystem::path& pdf, const PagePoint& at, const SealLook& look);
// Places one seal across the right edges of all pages at the height y (from the top) of each
// page; returns its id.
std::string placeSealAcrossPages(const std::filesystem::path& pdf, double y, const SealLook& look);
// The seal whose stamp covers the point, if any.
std::optional<std::string> sealAt(const std::filesystem::path& pdf, const PagePoint& at);
// Removes every part of the seal; false when the document has no such seal.
bool removeSeal(const std::filesystem::path& pdf, const std::string& id);

struct WatermarkStyle {
  double size = 20.0;
  double angle = 45.0;     // degrees, counter-clockwise
  double fromTop = 400.0;  // height of the text's centre from the top of the page
  double opacity = 0.3;
};
// Draws the text on pages first..last (1-based, clipped to the document).
void addWatermark(const std::filesystem::path& pdf, int first, int last, const std::string& text,
                  const WatermarkStyle& style);

}  // namespace quenby::softca
