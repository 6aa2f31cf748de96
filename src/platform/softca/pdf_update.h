#pragma once
// A change to a PDF written as an update appended to the file: the objects the change added or
// altered, a cross-reference section of the kind the file's last one is (a table, or a
// cross-reference stream), and a trailer that points back to it. The earlier revisions stay
// byte for byte, and with them every digital signature over them. qpdf reads the document and
// builds the changed objects; the bytes appended are ours, as qpdf writes only whole files.
//
//   QPDF pdf;  pdf.setAttemptRecovery(false);  pdf.processFile(path);
//   PdfRevision revision(pdf, path);    // throws: the file cannot take an update
//   ... change pdf ...
//   std::string tail = revision.update(pdf);   // appended to the first revision.size() bytes
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

namespace quenby::softca {

class PdfRevision {
 public:
  // The document as `pdf` read it from `file`, every object read once. Throws
  // std::runtime_error (or the library's exception) when the file cannot take an update: it
  // does not begin with its header, its end names no cross-reference, a cross-reference entry
  // does not lead to its object (so `pdf` must be opened without recovery), or it is encrypted
  // in a way we cannot write.
  PdfRevision(QPDF& pdf, const std::filesystem::path& file);

  // The file's size as read: the update goes after exactly these bytes.
  std::uintmax_t size() const { return size_; }
  // The bytes that, appended, make the file hold what `pdf` holds now. Empty when nothing
  // changed.
  std::string update(QPDF& pdf) const;

 private:
  std::uintmax_t size_ = 0;
  std::uintmax_t lastXref_ = 0;  // the offset the file's "startxref" names
  bool lastXrefIsStream_ = false;
  bool endsWithLineBreak_ = true;
  std::map<QPDFObjGen, std::string> objects_;  // each object as written, without encryption
};

// Whether the document carries a digital signature: a signature field of its form whose value
// holds a /ByteRange. False when the form cannot be read.
bool carriesSignature(QPDF& pdf);

}  // namespace quenby::softca
