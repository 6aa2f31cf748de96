#pragma once
// Link annotations with URI actions: the words of a text that begin with a web or mail
// prefix, or a rectangle given to TPDFPage::SetURL.
#include <cstdint>
#include <string>

#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"

namespace folioset {

// Opens a URI.
class TPDFURLAction final : public TPDFAction {
 public:
  explicit TPDFURLAction(std::string url);  // "URL cannot be empty"
  void Save(TPDFDocument& doc) override;
  const std::string& URL() const { return url_; }

 private:
  std::string url_;
};

// A link over a rectangle of the page; takes its object number when made.
class TPDFActionAnnotation final : public TPDFCustomAnnotation {
 public:
  explicit TPDFActionAnnotation(TPDFPage& owner);
  void Save(TPDFDocument& doc) override;
  // PDF units, integers.
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  uint8_t Flags = 0;
  std::string Border = "[0 0 1]";
  uint32_t Color = 0x00FFFF;  // 0x00BBGGRR: red and green at full strength
  TPDFAction* Action = nullptr;
};

}  // namespace folioset
