#pragma once
// Our stand-in for the platform font functions: fontconfig finds an installed face by name,
// character set, weight and slant; FreeType hands out the face's tables (also of a member of
// a collection); metrics come from the face's own tables. Only TrueType faces with glyf
// outlines are used; CFF faces are refused.
//
// Face names reach this layer as the callers' 8-bit text (CP936). The Windows face names the
// system asks for are mapped to installed families through a fixed alias table.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/truetype_tables.h"

namespace folioset {

// The system default character set (what charset 1 stands for): GB2312.
inline constexpr int kDefaultCharset = 134;
inline int ResolveCharset(int charset) { return charset == 1 ? kDefaultCharset : charset; }

// The installed family that stands in for a Windows face name (UTF-8), or the name itself.
std::string AliasFamily(std::string_view faceUtf8);
// The alias table's own spelling of a Windows face name, or empty when it is none.
std::string AliasedFaceName(std::string_view faceUtf8);
// Face names compare without regard to ASCII letter case or blanks.
bool SameFaceName(std::string_view a, std::string_view b);

// One installed TrueType face.
struct InstalledFace {
  std::string family;                 // the family name as fontconfig gives it first (UTF-8)
  std::vector<std::string> families;  // every name of the family (localised ones too)
  std::string path;
  int index = 0;      // member of a collection
  bool bold = false;  // weight of demibold (600) or more
  bool italic = false;
};

// The installed glyf TrueType faces of a family (UTF-8; every family when empty) that cover
// the character set (any when charset < 0), regular faces first.
std::vector<InstalledFace> ListTrueTypeFaces(std::string_view familyUtf8, int charset = -1);

// The first installed glyf TrueType family (UTF-8, in name order) that has the character;
// empty when none has it.
std::string FamilyCovering(char32_t ch);

// One face opened through FreeType.
class FontFace final : public ttf::FontData {
 public:
  // Raises "Cannot recieve data from font" when the file cannot be opened as TrueType with
  // glyf outlines.
  static std::unique_ptr<FontFace> Open(const std::string& path, int index = 0);
  ~FontFace() override;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  std::optional<std::string> table(uint32_t tag) const override;
  std::optional<size_t> tableLength(uint32_t tag) const override;
  std::optional<std::string> tablePart(uint32_t tag, size_t offset, size_t length) const override;
  std::string wholeFile() const override;
  bool fixedPitch() const override { return fixedPitch_; }
  const std::string& path() const { return path_; }
  int index() const { return index_; }

 private:
  FontFace() = default;
  void* face_ = nullptr;  // FT_Face
  std::string path_;
  int index_ = 0;
  bool fixedPitch_ = false;
};

// The face the system would select for a face name (CP936), weight and slant: the exact
// style when installed, else the nearest one of the family. Raises "Cannot recieve data
// from font" when the family is not installed.
std::unique_ptr<FontFace> SelectFont(std::string_view faceAnsi, bool bold, bool italic);

// Metrics of a face at an em of 1000 units, as the text and font writers use them.
struct FaceMetrics {
  int ascent = 0, descent = 0;  // text metrics (Windows ascent and descent)
  bool fixedPitch = false;
  int otmAscent = 0, otmDescent = 0;  // outline metrics (typographic, descent negative)
  double italicAngle = 0;             // degrees, counterclockwise from vertical
  std::array<int, 4> fontBox{};       // left, bottom, right, top
  std::array<int, 256> ansiWidths{};  // advance of each Windows-1252 byte
  std::string postScriptName;         // the name table's, reduced to a PDF name's letters
};
FaceMetrics MeasureFace(const ttf::FontData& face);

}  // namespace folioset
