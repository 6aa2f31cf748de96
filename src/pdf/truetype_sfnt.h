#pragma once
// A TrueType font held in memory (a font file's bytes, or one member of a collection), for
// fonts that do not come from the installed faces.
#include <memory>
#include <string>
#include <vector>

#include "pdf/truetype_tables.h"

namespace folioset::ttf {

class SfntFont final : public FontData {
 public:
  // Reads the table directory; a directory or table outside the bytes is a format error.
  static std::unique_ptr<SfntFont> FromBytes(std::string bytes, int index = 0,
                                             bool fixedPitch = false);

  std::optional<std::string> table(uint32_t tag) const override;
  std::string wholeFile() const override { return bytes_; }
  bool fixedPitch() const override { return fixedPitch_; }

 private:
  struct Entry {
    uint32_t tag, offset, length;
  };
  std::string bytes_;
  std::vector<Entry> tables_;
  bool fixedPitch_ = false;
};

}  // namespace folioset::ttf
