#pragma once
// Seal stamps and watermarks written into a PDF with qpdf. A seal is a locked stamp
// annotation carrying our marker, so that it can be counted and removed again; a seal across
// page edges is one seal in parts, one part on the right edge of each page.
//
// Every change is appended to the document as an update, so that the earlier revision stays
// byte for byte and a digital signature over it still verifies (an electronic business
// licence, a signed certificate). Only a document that cannot take an update (qpdf reads it
// only with recovery or with a warning, a page draws with an object the file does not hold, it
// numbers its objects as no sound PDF does, or so high that an update has no number left) is
// written anew as a whole, and only when the caller's writer agrees and every page still
// reaches what it draws with once read with recovery (otherwise DamagedPage, asked nothing).
// The new file is written to a temporary name in the document's folder, read back (every page
// must still draw what it drew, with the same resources) and renamed over it: a failed change
// leaves the document as it was. A change never replaces what a page holds with one of ours: a
// watermark adds to the page's contents and resources, a seal goes into the page's own
// /Annots (an array other pages share is copied for the page first).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/write_all.h"
#include "controls/seal_viewport.h"
#include "platform/disk_full.h"

namespace quenby::softca {

class SealError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The disk (or the user's quota) is full; the text names the document.
class DiskFull : public SealError {
 public:
  explicit DiskFull(const std::filesystem::path& pdf) : SealError(diskFullMessage(pdf)) {}
};

// The writer did not let a document that cannot take an update be written anew.
class RewriteDeclined : public SealError {
 public:
  using SealError::SealError;
};

// A page draws with an object the file does not hold, and neither an update nor the document
// written anew could keep what readers show on it: nothing is written. The text names the page.
class DamagedPage : public SealError {
 public:
  explicit DamagedPage(int page)
      : SealError("PDF文件已损坏：第" + std::to_string(page) + "页的内容无法完整读取，未写入") {}
};

// Where a changed document goes.
class IDocumentWriter {
 public:
  virtual ~IDocumentWriter() = default;
  // The document cannot take an update (it reads only with recovery or with a warning, so an
  // update could drop what it could not read): asked before it is written anew as a whole. carriesSignature: a digital
  // signature in it will no longer verify afterwards.
  virtual bool mayRewriteWhole(const std::filesystem::path& pdf, bool carriesSignature) = 0;
  // Writes every byte to the file; false with errno set. The system's write; tests stand a
  // full disk in.
  virtual bool writeBytes(int fd, const void* data, size_t size) { return common::writeAll(fd, data, size); }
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

// The changes below throw SealError: DiskFull when the disk is full, RewriteDeclined when the
// writer said no, DamagedPage when a page cannot be kept.

// Places a seal centred on the point; returns its id.
std::string placeSeal(const std::filesystem::path& pdf, const PagePoint& at, const SealLook& look,
                      IDocumentWriter& writer);
// Places one seal across the right edges of all pages at the height y (from the top) of each
// page; returns its id.
std::string placeSealAcrossPages(const std::filesystem::path& pdf, double y, const SealLook& look,
                                 IDocumentWriter& writer);
// The seal whose stamp covers the point, if any.
std::optional<std::string> sealAt(const std::filesystem::path& pdf, const PagePoint& at);
// Removes every part of the seal; false when the document has no such seal.
bool removeSeal(const std::filesystem::path& pdf, const std::string& id, IDocumentWriter& writer);

struct WatermarkStyle {
  double size = 20.0;
  double angle = 45.0;     // degrees, counter-clockwise
  double fromTop = 400.0;  // height of the text's centre from the top of the page
  double opacity = 0.3;
};
// Draws the text on pages first..last (1-based, clipped to the document).
void addWatermark(const std::filesystem::path& pdf, int first, int last, const std::string& text,
                  const WatermarkStyle& style, IDocumentWriter& writer);

}  // namespace quenby::softca
