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
#include <stdexcept>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

namespace quenby::softca {

// What a page draws with: a digest of each of its content streams (the data as stored and the
// filters that decode it), in the order drawn, and of each resource it names (its own or
// inherited: "/Font/F1" and all the font holds, followed through references).
struct PageDrawing {
  std::vector<std::string> contents;
  std::map<std::string, std::string> resources;
};
using PageContents = std::vector<PageDrawing>;
// How a stream among the resources is told apart. An update never rewrites the data of a
// stream the document holds, so between a document and its update a stream is its number and
// dictionary (pictures need not be read); a document written anew is numbered anew, so there
// it is its dictionary and data.
enum class StreamIdentity { ByNumber, ByData };
PageContents pageContents(QPDF& pdf, StreamIdentity streams);
// Whether each page of `after` still draws everything the same page of `before` drew, in order
// and uninterrupted (a change may only draw more before and after it), with every resource it
// named unchanged (a change may only add names), and no page came or went.
bool drawsAllItDrew(const PageContents& before, const PageContents& after);

// The update would number an object past what readers hold (kMaxPdfObjectNumber): the file
// numbers its objects up to that limit, and only a document written anew has room for more.
class NoRoomForUpdate : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PdfRevision {
 public:
  // The document as `pdf` read it from `file`, every object read once. Throws
  // std::runtime_error (or the library's exception) when the file cannot take an update: it
  // does not begin with its header, its end names no cross-reference, the library warned while
  // reading it (it reads an object it cannot find, or a stream of the wrong length, as null: so
  // `pdf` must be opened without recovery), a page draws with an object the file does not hold
  // (read as null without a warning), it numbers objects as no sound PDF does or its /Size
  // disagrees with them, or it is encrypted in a way we cannot write.
  PdfRevision(QPDF& pdf, const std::filesystem::path& file);

  // The file's size as read: the update goes after exactly these bytes.
  std::uintmax_t size() const { return size_; }
  // The bytes that, appended, make the file hold what `pdf` holds now. Empty when nothing
  // changed. Throws NoRoomForUpdate when they would number an object past the limit.
  std::string update(QPDF& pdf) const;
  // What each page drew as read, streams among the resources by number.
  const PageContents& pages() const { return pages_; }

 private:
  std::uintmax_t size_ = 0;
  std::uintmax_t lastXref_ = 0;  // the offset the file's "startxref" names
  bool lastXrefIsStream_ = false;
  bool endsWithLineBreak_ = true;
  long long nextNumber_ = 1;                   // one past every object number the file uses or frees
  std::map<QPDFObjGen, std::string> objects_;  // each object as written, without encryption
  PageContents pages_;
};

// Whether the document carries a digital signature: a signature field of its form whose value
// holds a /ByteRange. False when the form cannot be read.
bool carriesSignature(QPDF& pdf);

}  // namespace quenby::softca
