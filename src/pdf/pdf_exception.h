#pragma once
// Exceptions of the PDF writer. The document, page, font, image and annotation classes raise
// TPDFException; the CCITT coder, the subset makers and the cipher raise the general class
// (std::runtime_error); the deflate stream raises ECompressionError (pdf_deflate.h).
#include <stdexcept>
#include <string>

namespace folioset {

class TPDFException : public std::runtime_error {
 public:
  explicit TPDFException(const std::string& message) : std::runtime_error(message) {}
  // The message stays the system's fixed text; detail says what went wrong underneath
  // (a libjpeg message, a BMP field) for logs.
  TPDFException(const std::string& message, std::string detail)
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& detail() const noexcept { return detail_; }

 private:
  std::string detail_;
};

}  // namespace folioset
