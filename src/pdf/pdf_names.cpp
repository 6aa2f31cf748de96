// The document's name trees: named destinations, embedded files, document JavaScript, and
// the names dictionary that points at them.
#include <algorithm>
#include <cmath>
#include <fstream>

#include "common/text.h"
#include "pdf/pdf_deflate.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "pdf/pdf_stream.h"

namespace folioset {

namespace {

// Indirect reference with generation 0; for example, 12 becomes 12 0 R.
std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

// Ordinal order of the 8-bit texts (bytes compared unsigned).
template <class Record>
void SortByKey(std::vector<Record>& records, std::string Record::*key) {
  // The sort is stable, so records with equal keys keep their insertion order.
  std::stable_sort(records.begin(), records.end(),
                   [key](const Record& a, const Record& b) { return a.*key < b.*key; });
}

// The file's contents compressed at the maximum level, read a block at a time.
std::string CompressFile(const std::filesystem::path& path, uint64_t& size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TPDFException("Cannot open file \"" + path.string() + "\". Not readable");
  TMemoryStream packed;
  TCompressionStream z(TCompressionLevel::clMax, packed);
  std::string block(1 << 16, '\0');
  size = 0;
  // A partial last block sets eof, but gcount still reports its bytes, so they are compressed and
  // counted before the loop ends.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    z.Write(block.data(), static_cast<size_t>(got));
    size += static_cast<uint64_t>(got);
  }
  if (in.bad()) throw TPDFException("Cannot read file \"" + path.string() + "\"");
  z.Finish();
  // The bytes are moved out only after Finish, so the stream's final output is included.
  return std::move(packed.Bytes());
}

}  // namespace

// Returns 0 when there are no destinations, and WriteNames then leaves out /Dests. The tree is a
// single leaf: /Limits holds the first and last names after sorting, then come name/reference
// pairs. Each destination's number is reserved while the pairs are listed, because its object is
// written after the tree.
int TPDFDocument::WriteNamedDestinations() {
  if (namedDests_.empty()) return 0;
  SortByKey(namedDests_, &TNamedDestRecord::Name);
  int tree = NewObjectNumber();
  StartObject(tree);
  WriteLine("/Limits [");
  WriteLine(" " + LiteralString(namedDests_.front().Name, tree) + " ");
  WriteLine(" " + LiteralString(namedDests_.back().Name, tree) + " ");
  WriteLine("]");
  std::string line = "/Names [";
  for (auto& d : namedDests_) {
    d.ObjectNumber = NewObjectNumber();
    line += " " + LiteralString(d.Name, tree) + " " + Ref(d.ObjectNumber);
  }
  WriteLine(line);
  WriteLine("]");
  CloseDictionary();
  EndObject();
  for (auto& d : namedDests_) {
    TPDFPage& page = pages_->Item(d.PageIndex);
    // Top is converted to the page's PDF y coordinate and rounded to a whole number for /FitH.
    const long top = std::lround(page.ToPdfY(d.Top));
    StartObject(d.ObjectNumber);
    WriteLine("/D [" + Ref(page.ObjectNumber()) + " /FitH " + std::to_string(top) + "]");
    CloseDictionary();
    EndObject();
  }
  return tree;
}

// Same single-leaf layout as the destinations, but without /Limits. Filespec numbers are reserved
// for the tree first; each data stream and filespec is written afterwards.
int TPDFDocument::WriteEmbeddedFiles() {
  if (embeddedFiles_.empty()) return 0;
  SortByKey(embeddedFiles_, &TEmbedFileRecord::Title);
  int tree = NewObjectNumber();
  StartObject(tree);
  std::string line = "/Names [";
  for (auto& f : embeddedFiles_) {
    f.ObjectNumber = NewObjectNumber();
    line += " " + LiteralString(f.Title, tree) + " " + Ref(f.ObjectNumber);
  }
  WriteLine(line);
  WriteLine("]");
  CloseDictionary();
  EndObject();
  for (auto& f : embeddedFiles_) {
    uint64_t size = 0;
    // Each file is read and compressed only now, so an unreadable file raises during saving. size
    // receives the uncompressed byte count for /Params.
    std::string packed = CompressFile(f.FileName, size);
    int stream = 0;
    StartObject(stream);
    WriteLine("/Filter /FlateDecode /Length " + std::to_string(packed.size()));
    WriteLine("/Params <</Size " + std::to_string(size) + ">>");
    CloseDictionary();
    BeginStream();
    EncryptStream(packed, stream);
    WriteBytes(packed);
    WriteLine("");
    EndStream();
    EndObject();
    // The name in the system code page, as every text the document writes.
    const std::string name = common::utf8ToAnsi(f.FileName.filename().string());
    StartObject(f.ObjectNumber);
    WriteLine("/Type /Filespec /F " + LiteralString(name, f.ObjectNumber));
    WriteLine("/EF <</F " + Ref(stream) + " >>");
    CloseDictionary();
    EndObject();
  }
  return tree;
}

// namesNumber is reserved by the caller. A zero from the two writers above leaves out /Dests or
// /EmbeddedFiles. The JavaScript tree number is reserved while the dictionary is written, and the
// function numbers before the tree, so the tree can refer to them.
void TPDFDocument::WriteNames(int namesNumber, int destsNumber, int filesNumber) {
  const bool js = jsFunctions_.Count() > 0;
  int jsTree = 0;
  StartObject(namesNumber);
  if (destsNumber > 0) WriteLine("/Dests " + Ref(destsNumber));
  if (js) {
    jsTree = NewObjectNumber();
    WriteLine("/JavaScript " + Ref(jsTree));
  }
  if (filesNumber > 0) WriteLine("/EmbeddedFiles " + Ref(filesNumber));
  CloseDictionary();
  EndObject();
  if (!js) return;
  for (int i = 0; i < jsFunctions_.Count(); ++i)
    jsFunctions_.Item(i).ObjectNumber = NewObjectNumber();
  StartObject(jsTree);
  std::string line = "/Names [";
  for (int i = 0; i < jsFunctions_.Count(); ++i) {
    const TPDFJSFunction& f = jsFunctions_.Item(i);
    line += " " + LiteralString(f.Name, jsTree) + " " + Ref(f.ObjectNumber);
  }
  WriteLine(line);
  WriteLine("]");
  CloseDictionary();
  EndObject();
  for (int i = 0; i < jsFunctions_.Count(); ++i) {
    TPDFJSFunction& f = jsFunctions_.Item(i);
    StartObject(f.ObjectNumber);
    // Each entry becomes one function declaration. For example, name f, parameters a and body
    // return a; give function f(a){return a;}.
    WriteLine(
        "/S /JavaScript /JS " +
        LiteralString("function " + f.Name + "(" + f.Params + "){" + f.Body + "}", f.ObjectNumber) +
        " ");
    CloseDictionary();
    EndObject();
  }
}

}  // namespace folioset
