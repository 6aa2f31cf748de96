/*
 * Drives the writing of one PDF file. BeginGeneration opens a temporary file beside the output
 * name and writes the header and the first page. AddPage and SelectPage move the current page.
 * EndGeneration writes the remaining objects in a fixed order, then the cross-reference section
 * and trailer, and renames the temporary file over the output name. NewObjectNumber hands out
 * numbers and StartObject records each object's byte offset for the trailer. With protection on,
 * strings and streams are RC4-encrypted with a per-object key derived from the file key made at
 * BeginGeneration. TPDFPages owns pages in creation order.
 */
#include "pdf/pdf_document.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/md5.h"
#include "common/random.h"
#include "pdf/pdf_form.h"
#include "pdf/pdf_image.h"
#include "pdf/pdf_outline.h"
#include "pdf/pdf_page.h"
#include "pdf/pdf_security.h"
#include "pdf/pdf_stream.h"

namespace folioset {

namespace {

const char kInProgress[] = "Generation PDF file in progress";
const char kNotActivated[] = "Generation PDF file not activated";
const char kCannotChange[] = "Cannot change this value";

// Lowercase or uppercase hex of the MD5 digest of the text's bytes, as common::Md5DigestToHex
// gives it. It becomes the file identifier and feeds the encryption key.
std::string Md5Hex(std::string_view text) {
  return common::Md5DigestToHex(common::Md5OfAnsiString(text));
}

// "ddd dd-mm-yyyy hh:nn:ss.zzz" with English day names (no process locale).
std::string IdentifierTime(const common::LocalTime& t) {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  using namespace std::chrono;
  year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)},
                     day{static_cast<unsigned>(t.day)}};
  // c_encoding counts from 0 for Sunday. An invalid date falls back to index 0 rather than
  // failing.
  unsigned wd = ymd.ok() ? weekday{sys_days{ymd}}.c_encoding() : 0;
  char b[64];
  std::snprintf(b, sizeof b, "%s %02d-%02d-%04d %02d:%02d:%02d.%03d", kDays[wd], t.day, t.month,
                t.year, t.hour, t.minute, t.second, t.millisecond);
  return b;
}

// Fourteen digits, year down to second, with no time zone part. WriteInfo adds the "D:" prefix.
std::string PdfDate(const common::LocalTime& t) {
  char b[32];
  std::snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return b;
}

// The temporary file sits in the output's own folder, so the final rename stays within one file
// system. The leading dot and the four random bytes (8 hex digits) keep it apart from other names.
std::string TempNameFor(const std::string& fileName) {
  unsigned char r[4];
  common::secureRandomBytes(r, sizeof r);
  std::string suffix;
  for (unsigned char c : r) suffix += ByteToHex(c);
  std::filesystem::path p(fileName);
  // A name near the file system's 255-byte limit (long Chinese names reach it) must still
  // leave room for the temporary one: keep at most 200 bytes, cut between characters.
  std::string stem = p.filename().string();
  if (stem.size() > 200) {
    size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  // For example "report.pdf" with suffix 1a2b3c4d gives ".report.pdf.1a2b3c4d.tmp".
  std::string name = "." + stem + "." + suffix + ".tmp";
  return (p.parent_path() / name).string();
}

TPDFException NotCreated(const std::string& fileName, const std::string& reason) {
  return TPDFException("Cannot create file \"" + fileName + "\". " + reason);
}

const char kNotRegular[] = "Something other than a regular file stands there";

// Where the finished file is renamed to. The file is written under a temporary name and
// renamed over the output name at the end, so only a regular file or a name not yet taken
// may stand there: a rename puts a file in place of a pipe, a device or a socket (and of the
// device itself when the call runs as root). A link is followed to a regular file, which the
// new one replaces, leaving the link as it was; a link to anything else or to nothing is
// refused like what it leads to.
struct OutputTarget {
  std::string path;
  bool free = false;  // nothing stood there
};

// lstat looks at the name itself, so a link is seen as a link rather than as what it leads to.
OutputTarget ResolveOutput(const std::string& fileName) {
  struct stat st {};
  if (lstat(fileName.c_str(), &st) != 0) {
    // A missing folder on the way shows when the temporary file cannot be created.
    if (errno == ENOENT) return {fileName, true};
    throw NotCreated(fileName, std::strerror(errno));
  }
  if (S_ISREG(st.st_mode)) return {fileName, false};
  if (!S_ISLNK(st.st_mode)) throw NotCreated(fileName, kNotRegular);
  // stat follows the link, so only a link that ends at a regular file gets past these checks.
  if (stat(fileName.c_str(), &st) != 0)
    throw NotCreated(fileName,
                     errno == ENOENT ? "The link there leads to nothing" : std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw NotCreated(fileName, kNotRegular);
  std::error_code ec;
  // The link chain is resolved to the real file, and the rename later replaces that file, not the
  // link.
  std::filesystem::path target = std::filesystem::canonical(fileName, ec);
  if (ec) throw NotCreated(fileName, ec.message());
  return {target.string(), false};
}

// Renames the finished file into place, looking again at what stands there: the folder may
// have changed since the generation began. A name that was free is taken only while it
// still is.
void PlaceOutput(const std::string& temp, const OutputTarget& target, const std::string& fileName) {
  if (target.free) {
    // RENAME_NOREPLACE fails instead of overwriting, so a file that appeared since BeginGeneration
    // is never silently replaced here.
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE) == 0)
      return;
    // EEXIST: taken meanwhile, looked at below; EINVAL: a file system without the flag.
    if (errno != EEXIST && errno != EINVAL) throw NotCreated(fileName, std::strerror(errno));
  }
  struct stat st {};
  if (lstat(target.path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) throw NotCreated(fileName, kNotRegular);
  } else if (errno != ENOENT) {
    throw NotCreated(fileName, std::strerror(errno));
  }
  // rename replaces a regular file in one step, so readers see either the old file or the new one.
  if (std::rename(temp.c_str(), target.path.c_str()) != 0)
    throw NotCreated(fileName, std::strerror(errno));
}

}  // namespace

// ---- TPDFPages ----

TPDFPages::TPDFPages(TPDFDocument& owner, bool isForms) : owner_(owner), isForms_(isForms) {}
TPDFPages::~TPDFPages() = default;

// Pages are held by unique_ptr, so their addresses stay fixed as the vector grows and currentPage_
// stays valid.
TPDFPage& TPDFPages::Add() {
  pages_.push_back(std::make_unique<TPDFPage>(owner_, isForms_));
  return *pages_.back();
}

TPDFPage& TPDFPages::Item(int index) {
  if (index < 0 || index >= Count())
    throw TPDFException("List index out of bounds (" + std::to_string(index) + ")");
  return *pages_[static_cast<size_t>(index)];
}

// Pointer comparison; gives -1 for a page not in this list.
int TPDFPages::IndexOf(const TPDFPage* page) const {
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i].get() == page) return static_cast<int>(i);
  return -1;
}

void TPDFPages::Clear() { pages_.clear(); }

// ---- TPDFDocument ----

TPDFDocument::TPDFDocument(common::Clock clock)
    : clock_(clock ? std::move(clock) : common::Clock([] { return common::now(); })),
      pages_(std::make_unique<TPDFPages>(*this, false)),
      formPages_(std::make_unique<TPDFPages>(*this, true)),
      images_(std::make_unique<TPDFImages>(this)),
      outlines_(std::make_unique<TPDFOutlines>(*this)),
      acroForm_(std::make_unique<TPDFAcroForm>(*this)) {
  // Default document information. CreationDate is taken from the clock when the document object is
  // made, not when generation begins.
  docInfo_.Creator = "Quorvane program";
  docInfo_.CreationDate = common::toLocal(clock_());
  docInfo_.Producer = "Quorvane 3.x";
  docInfo_.Author = "Windows 9x/NT/2000/XP User";
  docInfo_.Title = "No Title";
  docInfo_.Subject = "None";
  docInfo_.Keywords = "Quorvane";
}

TPDFDocument::~TPDFDocument() {
  // Both values are read before ClearState empties them.
  bool wasGenerating = generating_;
  std::string temp = tempName_;
  try {
    ClearState();
  } catch (...) {
  }
  // A partly written file is of no use to anyone: the temporary file goes.
  if (wasGenerating && !temp.empty()) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
  }
}

void TPDFDocument::CheckIdle() const {
  if (generating_) throw TPDFException(kInProgress);
}

void TPDFDocument::CheckGenerating() const {
  if (!generating_) throw TPDFException(kNotActivated);
}

void TPDFDocument::SetFileName(const std::string& v) {
  CheckIdle();
  fileName_ = v;
}

// Producer and ObjectNumber are kept. There is no idle check: WriteInfo runs only in
// EndGeneration, so changes made while generating still reach the file.
void TPDFDocument::SetDocumentInfo(const TPDFDocInfo& v) {
  docInfo_.Creator = v.Creator;
  docInfo_.CreationDate = v.CreationDate;
  docInfo_.Author = v.Author;
  docInfo_.Title = v.Title;
  docInfo_.Subject = v.Subject;
  docInfo_.Keywords = v.Keywords;
}

void TPDFDocument::SetProtectionEnabled(bool v) {
  CheckIdle();
  protectionEnabled_ = v;
}

void TPDFDocument::SetProtectionOptions(TPDFCtiptoOptions v) {
  CheckIdle();
  protectionOptions_ = v;
}

void TPDFDocument::SetOwnerPassword(const std::string& v) {
  CheckIdle();
  ownerPassword_ = v;
}

void TPDFDocument::SetUserPassword(const std::string& v) {
  CheckIdle();
  userPassword_ = v;
}

void TPDFDocument::SetOnePass(bool v) {
  CheckIdle();
  onePass_ = v;
}

void TPDFDocument::SetVersion(TPDFVersion v) {
  version_ = v;
  // Version 1.3 forces the 40-bit key.
  if (v == TPDFVersion::v13) keyLength_ = TPDFKeyLength::kl40;
}

void TPDFDocument::SetProtectionKeyLength(TPDFKeyLength v) {
  // Setting the same value is allowed even during generation.
  if (v == keyLength_) return;
  if (generating_) throw TPDFException(kCannotChange);
  keyLength_ = v;
  // A 128-bit key raises a 1.3 version to 1.4.
  if (v == TPDFKeyLength::kl128 && version_ == TPDFVersion::v13) version_ = TPDFVersion::v14;
}

void TPDFDocument::SetEmulateStandardFont(bool v) {
  if (v == emulateStandardFont_) return;
  if (generating_) throw TPDFException(kCannotChange);
  emulateStandardFont_ = v;
}

// Turns the option bits into the /P value. For example, a 40-bit key with coPrint and
// coCopyInformation gives -64 | 4 | 16 = -44. Options outside the 40-bit set take effect only with
// the 128-bit key.
void TPDFDocument::ComputePermission() {
  int32_t p;
  const unsigned o = protectionOptions_;
  if (keyLength_ == TPDFKeyLength::kl40) {
    p = -64;
    if (o & coPrint) p |= 4;
    if (o & coModifyStructure) p |= 8;
    if (o & coCopyInformation) p |= 16;
    if (o & coModifyAnnotation) p |= 32;
  } else {
    p = -3904;
    if (o & coPrint) p |= 4;
    if (o & coModifyStructure) p |= 8;
    if (o & coCopyInformation) p |= 16;
    if (o & coModifyAnnotation) p |= 32;
    if (o & coPrintHi) p |= 2048;
    if (o & coFillAnnotation) p |= 256;
    if (o & coAssemble) p |= 1024;
    if (o & coExtractInfo) p |= 512;
  }
  permission_ = p;
}

void TPDFDocument::ClearState() {
  // Numbering restarts, so the next file's first object is again number 1.
  objectCount_ = 0;
  pagesNumber_ = 0;
  catalogNumber_ = 0;
  encryptNumber_ = 0;
  docInfo_.ObjectNumber = 0;
  offsets_.clear();
  ownerValue_.clear();
  fileKey_.clear();
  // Transparency belongs to the file that used it, not to the next one this object writes.
  transparency_ = false;
  currentPage_ = nullptr;
  // The form and the outlines point at annotations, pages and actions: they go first.
  acroForm_->Clear();
  outlines_->Clear();
  pages_->Clear();
  formPages_->Clear();
  images_->Clear();
  // The font list may not exist, so it is cleared only when present.
  if (fonts_) fonts_->Clear();
  actions_.clear();
  jsFunctions_.Clear();
  namedDests_.clear();
  embeddedFiles_.clear();
  // The file stream is destroyed here. The temporary file itself is removed by the callers that
  // want it gone.
  output_.reset();
  tempName_.clear();
  outputPath_.clear();
  outputFree_ = false;
}

void TPDFDocument::BeginGeneration() {
  CheckIdle();
  ClearState();
  // The identifier mixes the file name with the time down to the millisecond, so two generations
  // of one name get different IDs.
  fileId_ = Md5Hex(fileName_ + IdentifierTime(common::toLocal(clock_())));
  ComputePermission();
  if (protectionEnabled_) {
    const int keyBytes = keyLength_ == TPDFKeyLength::kl128 ? 16 : 5;
    // Without an owner password the user password stands in for it: an empty one would
    // let anyone open the file as its owner, user password or not.
    const std::string& owner = ownerPassword_.empty() ? userPassword_ : ownerPassword_;
    ownerValue_ = ComputeOwnerValue(owner, userPassword_, keyBytes);
    // The key depends on the O value, the permissions and the file identifier, so all three are
    // settled before it is computed.
    fileKey_ = ComputeEncryptionKey(userPassword_, ownerValue_, permission_, HexToBytes(fileId_),
                                    keyBytes);
  }
  if (fileName_.empty()) throw TPDFException("Cannot create file \"\". No file name");

  // A refused output name throws before any temporary file exists.
  const OutputTarget target = ResolveOutput(fileName_);
  tempName_ = TempNameFor(target.path);
  try {
    output_ = std::make_unique<TFileStream>(tempName_, fileName_, true);
  } catch (...) {
    // With no temporary file made, the destructor must not try to remove one.
    tempName_.clear();
    throw;
  }
  outputPath_ = target.path;
  outputFree_ = target.free;
  static const char* kHeaders[] = {"%PDF-1.3", "%PDF-1.4", "%PDF-1.5", "%PDF-1.6"};
  // Set before the first write so the AbortGeneration in the catch passes its CheckGenerating.
  generating_ = true;
  aborted_ = false;
  try {
    // The version's enum value selects the header line.
    WriteLine(kHeaders[static_cast<int>(version_)]);
    WriteLine("%\xD2\xE5\xD1\xF2");
    // After ClearState this is object 1. The page tree's number is reserved now, although the tree
    // is written only in step 5.
    pagesNumber_ = NewObjectNumber();
    // A generation always has a current page with an open canvas.
    currentPage_ = &pages_->Add();
    currentPage_->CreateCanvas();
  } catch (...) {
    AbortGeneration();
    throw;
  }
}

TPDFPage& TPDFDocument::AddPage() {
  CheckGenerating();
  // Closing the canvas translates the drawing into the page's content before the page is left.
  currentPage_->CloseCanvas();
  // In one-pass mode the page is written as soon as it is left, which is why SelectPage refuses to
  // go back.
  if (onePass_) currentPage_->WritePage();
  currentPage_ = &pages_->Add();
  currentPage_->CreateCanvas();
  return *currentPage_;
}

void TPDFDocument::SelectPage(int index) {
  CheckGenerating();
  if (onePass_) throw TPDFException("Cannot change page in one pass mode");
  currentPage_->CloseCanvas();
  TPDFPage& page = pages_->Item(index);
  currentPage_ = &page;
  currentPage_->CreateCanvas();
}

TPDFPage& TPDFDocument::CurrentPage() {
  CheckGenerating();
  return *currentPage_;
}

int TPDFDocument::PageCount() const { return pages_->Count(); }

TPDFPage& TPDFDocument::Page(int index) { return pages_->Item(index); }

int TPDFDocument::AddImageFile(const std::string& fileName, int compression, int transparentColor,
                               bool isMask, int maskIndex) {
  CheckGenerating();
  images_->AddFile(fileName, compression, transparentColor, isMask, maskIndex);
  // The index of the image just added.
  return images_->Count() - 1;
}

int TPDFDocument::AddImage(const TGraphic& graphic, int compression, int transparentColor,
                           bool isMask, int maskIndex) {
  CheckGenerating();
  images_->AddGraphic(graphic, compression, transparentColor, isMask, maskIndex);
  return images_->Count() - 1;
}

int TPDFDocument::AddSoftMask(int width, int height, std::string_view gray) {
  CheckGenerating();
  images_->AddSoftMask(width, height, gray);
  // Soft masks need transparency, which makes WriteCatalog add /Version /1.4 to a 1.3 file.
  NoteTransparency();
  return images_->Count() - 1;
}

bool TPDFDocument::OwnsAction(const TPDFAction* action) const {
  for (const auto& a : actions_)
    if (a.get() == action) return true;
  return false;
}

// Takes ownership of an action and gives it an object number when it has none. Handing over an
// action the list already holds returns it unchanged.
TPDFAction& TPDFDocument::RegisterAction(std::unique_ptr<TPDFAction> action) {
  CheckGenerating();
  if (!action) throw TPDFException("Action cannot be empty");
  TPDFAction* raw = action.get();
  if (OwnsAction(raw)) {
    (void)action.release();  // the list owns it already: freeing it here would free it twice
    return *raw;
  }
  if (raw->ObjectNumber < 1) raw->ObjectNumber = NewObjectNumber();
  actions_.push_back(std::move(action));
  return *raw;
}

void TPDFDocument::RegisterAction(TPDFAction* action) {
  // A null pointer is ignored, even outside generation, so a chain's last null /Next can be passed
  // straight in.
  if (!action) return;
  CheckGenerating();
  if (OwnsAction(action)) return;
  RegisterAction(std::unique_ptr<TPDFAction>(action));
}

void TPDFDocument::AddNamedDestination(std::string name, int pageIndex, double top) {
  CheckGenerating();
  // Only pages that exist at the time of the call can be named.
  if (pageIndex < 0 || pageIndex >= pages_->Count()) throw TPDFException("Out of range");
  for (const auto& d : namedDests_)
    if (d.Name == name) throw TPDFException("Destination name already exists");
  // The object number starts at 0 and is filled in when the destinations are written.
  namedDests_.push_back({std::move(name), pageIndex, top, 0});
}

void TPDFDocument::AddEmbeddedFile(std::string title, const std::filesystem::path& file) {
  CheckGenerating();
  for (const auto& f : embeddedFiles_)
    if (f.Title == title) throw TPDFException("Embedded file title already exists");
  std::error_code ec;
  // Only checks that the file is a regular file at this point; nothing is read yet.
  if (!std::filesystem::is_regular_file(file, ec))
    throw TPDFException("Cannot open file \"" + file.string() + "\". Not a file");
  embeddedFiles_.push_back({std::move(title), file, 0});
}

void TPDFAction::WriteNext(TPDFDocument& doc) const {
  // Chained actions are written as /Next references by number, so the next action must be
  // registered too; EndGeneration's step 3 does that.
  if (Next) doc.WriteLine("/Next " + std::to_string(Next->ObjectNumber) + " 0 R");
}

void TPDFDocument::EndGeneration() {
  CheckGenerating();
  try {
    // 1. The current page's drawing; in one-pass mode the last page.
    currentPage_->CloseCanvas();
    if (onePass_) currentPage_->WritePage();
    // 2. Information.
    WriteInfo();
    // 3. Actions get their numbers; a chained action joins the list so that it is written
    // too (the list grows while it is walked).
    for (size_t i = 0; i < actions_.size(); ++i) {
      TPDFAction& a = *actions_[i];
      if (a.ObjectNumber < 1) a.ObjectNumber = NewObjectNumber();
      RegisterAction(a.Next);
    }
    // 4. Form pages.
    for (int i = 0; i < formPages_->Count(); ++i) formPages_->Item(i).CloseCanvas();
    for (int i = 0; i < formPages_->Count(); ++i) formPages_->Item(i).WriteForm();
    // 5. Page tree.
    WritePageTree();
    // 6. Pages.
    if (!onePass_)
      for (int i = 0; i < pages_->Count(); ++i) pages_->Item(i).WritePage();
    // 7. Actions.
    for (auto& a : actions_) a->Save(*this);
    // 8. Outlines; 9. radio groups and the form; 10. named destinations, embedded files.
    const int outlines = outlines_->Save();
    const int form = acroForm_->Save();
    const int dests = WriteNamedDestinations();
    const int files = WriteEmbeddedFiles();
    // 11. Catalog; 12. names and JavaScript.
    int names = 0;
    // WriteCatalog reserves the names object's number when needed. The names object is written
    // after it.
    int catalog = WriteCatalog(outlines, form, names);
    if (names > 0) WriteNames(names, dests, files);
    // 13. Encryption dictionary.
    if (protectionEnabled_) WriteEncryption();
    // 14. Fonts.
    if (fonts_) fonts_->SaveAll();
    // 15. Images no page used.
    if (!onePass_)
      for (int i = 0; i < images_->Count(); ++i) {
        TPDFImage& image = images_->Item(i);
        // Images that no written page already saved are written here.
        if (!image.Written()) image.Save(*this);
      }
    // 16. Cross-reference section and trailer.
    WriteTrailer(catalog);
    // The file is closed before the rename, so the finished file is complete when it appears under
    // the output name.
    static_cast<TFileStream&>(*output_).Close();
    PlaceOutput(tempName_, {outputPath_, outputFree_}, fileName_);
  } catch (...) {
    AbortGeneration();
    throw;
  }
  tempName_.clear();
  ClearState();
  generating_ = false;
  aborted_ = false;
}

void TPDFDocument::AbortGeneration() {
  CheckGenerating();
  std::string temp = tempName_;
  ClearState();
  std::error_code ec;
  // Errors from remove are ignored: abort cleans up as far as it can.
  if (!temp.empty()) std::filesystem::remove(temp, ec);
  // No earlier file of that name outlives a failed generation. Only a regular file is ours to
  // delete: not a folder, a pipe, a device or a socket, nor a link or what it leads to.
  struct stat st {};
  if (lstat(fileName_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    std::filesystem::remove(fileName_, ec);
  // aborted_ stays true until the next successful EndGeneration.
  aborted_ = true;
  generating_ = false;
}

// ---- Object services ----

int TPDFDocument::NewObjectNumber() {
  // Numbers start at 1. The offset slot, number - 1, holds 0 until StartObject writes the object.
  ++objectCount_;
  offsets_.push_back(0);
  return objectCount_;
}

// A number below 1 gets a new one and is stored back through the reference. A number never handed
// out throws.
void TPDFDocument::StartObject(int& number) {
  if (number < 1) number = NewObjectNumber();
  if (number > objectCount_) throw TPDFException("Out of range");
  offsets_[static_cast<size_t>(number - 1)] = OutputPosition();
  WriteLine(std::to_string(number) + " 0 obj");
  // "<<" is written without a line end; the next line follows it directly.
  WriteLine("<<", false);
}

void TPDFDocument::WriteLine(std::string_view text, bool lineEnd) {
  if (!output_) throw TPDFException(kNotActivated);
  output_->Write(text);
  // Every line ends with CR LF.
  if (lineEnd) output_->Write("\r\n", 2);
}

void TPDFDocument::WriteBytes(std::string_view bytes) { WriteLine(bytes, false); }

uint64_t TPDFDocument::OutputPosition() const {
  if (!output_) throw TPDFException(kNotActivated);
  return output_->Position();
}

std::string TPDFDocument::EncryptString(std::string_view text, int objectNumber) const {
  std::string out(text);
  // Empty strings stay empty. Each object's strings are encrypted with that object's own key.
  if (Encrypting() && !out.empty()) RC4Crypt(ObjectKey(fileKey_, objectNumber), out);
  return out;
}

std::string TPDFDocument::EncryptHexString(std::string_view hex, int objectNumber) const {
  // Hex text is turned into bytes, encrypted, and turned back into hex.
  if (!Encrypting() || hex.empty()) return std::string(hex);
  std::string bytes = HexToBytes(hex);
  RC4Crypt(ObjectKey(fileKey_, objectNumber), bytes);
  return BytesToHex(bytes);
}

void TPDFDocument::EncryptStream(std::string& bytes, int objectNumber) const {
  if (Encrypting() && !bytes.empty()) RC4Crypt(ObjectKey(fileKey_, objectNumber), bytes);
}

std::string TPDFDocument::LiteralString(std::string_view text, int objectNumber) const {
  // Escaping is applied after encryption, so it covers the encrypted bytes.
  return "(" + PdfEscapeString(EncryptString(text, objectNumber)) + ")";
}

// ---- The document's own objects ----

void TPDFDocument::WriteInfo() {
  // The info dictionary's number is assigned here, and its strings are encrypted under that
  // number.
  StartObject(docInfo_.ObjectNumber);
  const int n = docInfo_.ObjectNumber;
  WriteLine("/Creator " + LiteralString(docInfo_.Creator, n));
  WriteLine("/CreationDate " + LiteralString("D:" + PdfDate(docInfo_.CreationDate), n));
  WriteLine("/Producer " + LiteralString(docInfo_.Producer, n));
  WriteLine("/Author " + LiteralString(docInfo_.Author, n));
  WriteLine("/Title " + LiteralString(docInfo_.Title, n));
  WriteLine("/Subject " + LiteralString(docInfo_.Subject, n));
  WriteLine("/Keywords " + LiteralString(docInfo_.Keywords, n));
  CloseDictionary();
  EndObject();
}

void TPDFDocument::WritePageTree() {
  StartObject(pagesNumber_);
  WriteLine("/Type /Pages");
  WriteLine("/Kids [");
  // Kids are listed in page order, by each page's object number.
  for (int i = 0; i < pages_->Count(); ++i)
    WriteLine(std::to_string(pages_->Item(i).ObjectNumber()) + " 0 R");
  WriteLine("]");
  WriteLine("/Count " + std::to_string(pages_->Count()));
  CloseDictionary();
  EndObject();
}

int TPDFDocument::WriteCatalog(int outlinesNumber, int formNumber, int& namesNumber) {
  static const char* kLayouts[] = {"/PageLayout /SinglePage", "/PageLayout /OneColumn",
                                   "/PageLayout /TwoColumnLeft", "/PageLayout /TwoColumnRight"};
  static const char* kModes[] = {"/PageMode /UseNone", "/PageMode /UseOutlines",
                                 "/PageMode /UseThumbs", "/PageMode /FullScreen"};
  // A names object is needed when there are JavaScript functions, named destinations or embedded
  // files.
  const bool names = jsFunctions_.Count() > 0 || !namedDests_.empty() || !embeddedFiles_.empty();
  StartObject(catalogNumber_);
  WriteLine("/Type /Catalog");
  WriteLine(" /Pages " + std::to_string(pagesNumber_) + " 0 R");
  // A 1.3 file that used transparency declares 1.4 in the catalog, while its header stays 1.3.
  if (transparency_ && version_ == TPDFVersion::v13) WriteLine("/Version /1.4");
  // The page layout and page mode enum values index these tables.
  WriteLine(kLayouts[static_cast<int>(pageLayout_)]);
  if (viewerPreferences_ != 0) {
    WriteLine("/ViewerPreferences <<");
    if (viewerPreferences_ & vpHideToolBar) WriteLine("/HideToolbar true");
    if (viewerPreferences_ & vpHideMenuBar) WriteLine("/HideMenubar true");
    if (viewerPreferences_ & vpHideWindowUI) WriteLine("/HideWindowUI true");
    if (viewerPreferences_ & vpFitWindow) WriteLine("/FitWindow true");
    if (viewerPreferences_ & vpCenterWindow) WriteLine("/CenterWindow true");
    WriteLine(">>");
  }
  WriteLine(kModes[static_cast<int>(pageMode_)]);
  if (outlinesNumber > 0) WriteLine("/Outlines " + std::to_string(outlinesNumber) + " 0 R");
  if (formNumber > 0) WriteLine("/AcroForm " + std::to_string(formNumber) + " 0 R");
  namesNumber = 0;
  if (names) {
    namesNumber = NewObjectNumber();
    WriteLine("/Names " + std::to_string(namesNumber) + " 0 R");
  }
  CloseDictionary();
  EndObject();
  return catalogNumber_;
}

void TPDFDocument::WriteEncryption() {
  const bool wide = keyLength_ == TPDFKeyLength::kl128;
  // The U value is computed from the file key and the first identifier.
  const std::string userValue = ComputeUserValue(fileKey_, HexToBytes(fileId_));
  StartObject(encryptNumber_);
  WriteLine("/Filter /Standard");
  if (wide) {
    WriteLine("/V 2");
    WriteLine("/R 3");
    WriteLine("/Length 128");
  } else {
    WriteLine("/V 1");
    WriteLine("/R 2");
  }
  WriteLine("/P " + std::to_string(permission_));
  // O and U are written as plain escaped strings, not encrypted with an object key.
  WriteLine("/O (" + PdfEscapeString(ownerValue_) + ")");
  WriteLine("/U (" + PdfEscapeString(userValue) + ")");
  CloseDictionary();
  EndObject();
}

void TPDFDocument::WriteTrailer(int catalogNumber) {
  // startxref must give the byte offset of the "xref" keyword, so it is taken before that line.
  xrefOffset_ = OutputPosition();
  WriteLine("xref");
  WriteLine("0 " + std::to_string(objectCount_ + 1));
  WriteLine("0000000000 65535 f");
  char entry[32];
  for (int i = 0; i < objectCount_; ++i) {
    // Each entry is "%010llu 00000 n" plus CR LF, 20 bytes. For example, an offset of 15 gives
    // "0000000015 00000 n".
    std::snprintf(entry, sizeof entry, "%010llu 00000 n",
                  static_cast<unsigned long long>(offsets_[static_cast<size_t>(i)]));
    WriteLine(entry);
  }
  WriteLine("trailer");
  WriteLine("<<");
  // /Size counts object 0, the head of the free list, so it is one more than the number of
  // objects.
  WriteLine("/Size " + std::to_string(objectCount_ + 1));
  WriteLine("/Root " + std::to_string(catalogNumber) + " 0 R");
  WriteLine("/Info " + std::to_string(docInfo_.ObjectNumber) + " 0 R");
  if (protectionEnabled_) WriteLine("/Encrypt " + std::to_string(encryptNumber_) + " 0 R");
  // Both identifier entries are the same fileId_ value.
  WriteLine("/ID [<" + fileId_ + "><" + fileId_ + ">]");
  WriteLine(">>");
  WriteLine("startxref");
  WriteLine(std::to_string(xrefOffset_));
  WriteLine("%%EOF");
}

}  // namespace folioset
