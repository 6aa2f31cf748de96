#pragma once
// Link annotations and the actions they run: URI links (the words of a text that begin
// with a web or mail prefix, or a rectangle given to TPDFPage::SetURL), jumps to a page and
// JavaScript. Outline entries and form fields run the same actions.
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

// Shows an ordinary page of the same document, its top at `top` (page units of that page).
class TPDFGoToPageAction final : public TPDFAction {
 public:
  // "Cannot create link to watermark" for a form page.
  TPDFGoToPageAction(TPDFPage& page, double top);
  void Save(TPDFDocument& doc) override;
  TPDFPage& Page() const { return page_; }

 private:
  TPDFPage& page_;
  double top_;
};

// Runs JavaScript (8-bit text).
class TPDFJavaScriptAction final : public TPDFAction {
 public:
  explicit TPDFJavaScriptAction(std::string script);  // "JavaScript cannot be empty"
  void Save(TPDFDocument& doc) override;
  const std::string& Script() const { return script_; }

 private:
  std::string script_;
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
