#pragma once
// TPDFDocument writes one PDF file: the caller sets its properties, starts a generation,
// draws on the current page, adds pages and ends the generation. Objects reach the file as
// soon as they are complete; the cross-reference section and trailer close it.
//
// Texts the document writes (information, names) are 8-bit in the system code page
// (CP936); FileName is a path of the file system (UTF-8).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "pdf/pdf_exception.h"
#include "pdf/pdf_utils.h"

namespace folioset {

class TPDFDocument;
class TPDFPage;
class TPDFImage;
class TPDFImages;
class TGraphic;
class TStream;
class TPDFFonts;  // the font list, defined by the font code (see Fonts())
class TPDFOutlines;
class TPDFAcroForm;

enum class TCompressionType { ctNone, ctFlate };
enum class TPageLayout { plSinglePage, plOneColumn, plTwoColumnLeft, plTwoColumnRight };
enum class TPageMode { pmUseNone, pmUseOutlines, pmUseThumbs, pmFullScreen };
enum class TPDFVersion { v13, v14, v15, v16 };
enum class TPDFKeyLength { kl40, kl128 };

// Sets are bit masks of these members.
enum TPDFCriptoOption : unsigned {
  coPrint = 1u << 0,
  coModifyStructure = 1u << 1,
  coCopyInformation = 1u << 2,
  coModifyAnnotation = 1u << 3,
  coPrintHi = 1u << 4,
  coFillAnnotation = 1u << 5,
  coExtractInfo = 1u << 6,
  coAssemble = 1u << 7,
};
using TPDFCtiptoOptions = unsigned;

enum TViewerPreference : unsigned {
  vpHideToolBar = 1u << 0,
  vpHideMenuBar = 1u << 1,
  vpHideWindowUI = 1u << 2,
  vpFitWindow = 1u << 3,
  vpCenterWindow = 1u << 4,
};
using TViewerPreferences = unsigned;

// The information dictionary's fields.
struct TPDFDocInfo {
  std::string Author;
  std::string Creator;
  std::string Keywords;
  std::string Subject;
  std::string Title;
  std::string Producer;
  common::LocalTime CreationDate;
  int ObjectNumber = 0;  // 0 until written
};

// The drawing surface's reference device: pages size their canvases from it and the
// metafile translator measures with it.
struct TPDFReferenceDC {
  int LogPixelsX = 96;
  int LogPixelsY = 96;
};

// What pages and the document need of a font. TPDFFont (font code) derives from it.
class TPDFFontBase {
 public:
  virtual ~TPDFFontBase() = default;
  const std::string& ResourceName() const { return resourceName_; }
  int ObjectNumber() const { return objectNumber_; }
  void SetObjectNumber(int n) { objectNumber_ = n; }

 protected:
  std::string resourceName_;
  int objectNumber_ = -1;  // -1 until taken
};

// What the document needs of its font list: releasing and writing at the end.
// TPDFFonts (font code) derives from it and is created on first use by Fonts().
class TPDFFontListBase {
 public:
  virtual ~TPDFFontListBase() = default;
  virtual void Clear() = 0;
  // Writes every font that was activated on a page (its Save).
  virtual void SaveAll() = 0;
};

// An action object (URI links, page jumps, JavaScript; pdf_annotation.h). The document owns
// every action registered with it.
class TPDFAction {
 public:
  virtual ~TPDFAction() = default;
  virtual void Save(TPDFDocument& doc) = 0;
  int ObjectNumber = 0;  // 0 until given
  // The action run after this one. One the document does not list yet is registered (and
  // so owned by the document) when the generation ends.
  TPDFAction* Next = nullptr;

 protected:
  // Writes "/Next N 0 R" when the action is chained; Save calls it before closing.
  void WriteNext(TPDFDocument& doc) const;
};

// A named destination: a page (zero-based index of the ordinary pages) and a vertical
// position in that page's units.
struct TNamedDestRecord {
  std::string Name;  // 8-bit text, the key in the name tree
  int PageIndex = 0;
  double Top = 0;
  int ObjectNumber = 0;
};
using TNamedDestRecordArray = std::vector<TNamedDestRecord>;

// A file carried inside the document.
struct TEmbedFileRecord {
  std::string Title;  // 8-bit text, the key in the name tree
  std::filesystem::path FileName;
  int ObjectNumber = 0;  // of the /Filespec dictionary
};
using TEmbedFileRecordArray = std::vector<TEmbedFileRecord>;

// An ordered list of pages of one kind (ordinary pages or form pages).
class TPDFPages {
 public:
  TPDFPages(TPDFDocument& owner, bool isForms);
  ~TPDFPages();
  TPDFPage& Add();
  int Count() const { return static_cast<int>(pages_.size()); }
  TPDFPage& Item(int index);  // TPDFException "List index out of bounds (N)" outside the list
  int IndexOf(const TPDFPage* page) const;
  void Clear();
  bool IsForms() const { return isForms_; }

 private:
  TPDFDocument& owner_;
  bool isForms_;
  std::vector<std::unique_ptr<TPDFPage>> pages_;
};

class TPDFDocument {
 public:
  // The clock gives the creation date and the time in the file identifier; by default the
  // process clock (common::now), which tests can fix.
  explicit TPDFDocument(common::Clock clock = {});
  ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // ---- Properties ----
  bool AutoLaunch() const { return autoLaunch_; }
  void SetAutoLaunch(bool v) { autoLaunch_ = v; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& v);
  TCompressionType Compression() const { return compression_; }
  void SetCompression(TCompressionType v) { compression_ = v; }
  TPDFDocInfo& DocumentInfo() { return docInfo_; }
  const TPDFDocInfo& DocumentInfo() const { return docInfo_; }
  void SetDocumentInfo(const TPDFDocInfo& v);  // copies all but Producer
  TPageLayout PageLayout() const { return pageLayout_; }
  void SetPageLayout(TPageLayout v) { pageLayout_ = v; }
  TPageMode PageMode() const { return pageMode_; }
  void SetPageMode(TPageMode v) { pageMode_ = v; }
  bool ProtectionEnabled() const { return protectionEnabled_; }
  void SetProtectionEnabled(bool v);
  TPDFCtiptoOptions ProtectionOptions() const { return protectionOptions_; }
  void SetProtectionOptions(TPDFCtiptoOptions v);
  const std::string& OwnerPassword() const { return ownerPassword_; }
  void SetOwnerPassword(const std::string& v);
  const std::string& UserPassword() const { return userPassword_; }
  void SetUserPassword(const std::string& v);
  const std::vector<std::string>& NonEmbeddedFont() const { return nonEmbeddedFont_; }
  void SetNonEmbeddedFont(const std::vector<std::string>& v) { nonEmbeddedFont_ = v; }
  int JPEGQuality() const { return jpegQuality_; }
  void SetJPEGQuality(int v) { jpegQuality_ = v; }
  int Resolution() const { return resolution_; }
  void SetResolution(int v) { resolution_ = v; }
  TViewerPreferences ViewerPreferences() const { return viewerPreferences_; }
  void SetViewerPreferences(TViewerPreferences v) { viewerPreferences_ = v; }
  bool AutoCreateURL() const { return autoCreateURL_; }
  void SetAutoCreateURL(bool v) { autoCreateURL_ = v; }
  bool OnePass() const { return onePass_; }
  void SetOnePass(bool v);
  TPDFVersion Version() const { return version_; }
  void SetVersion(TPDFVersion v);
  bool EMFImageAsJpeg() const { return emfImageAsJpeg_; }
  void SetEMFImageAsJpeg(bool v) { emfImageAsJpeg_ = v; }
  TPDFKeyLength ProtectionKeyLength() const { return keyLength_; }
  void SetProtectionKeyLength(TPDFKeyLength v);
  bool EmulateStandardFont() const { return emulateStandardFont_; }
  void SetEmulateStandardFont(bool v);
  bool ReDrawEMFFile() const { return reDrawEMFFile_; }
  void SetReDrawEMFFile(bool v) { reDrawEMFFile_ = v; }

  // ---- Generation ----
  void BeginGeneration();
  TPDFPage& AddPage();
  void SelectPage(int index);
  void EndGeneration();
  void AbortGeneration();
  // Adds an image and returns its index (pdf_image.h for the codes).
  int AddImageFile(const std::string& fileName, int compression, int transparentColor = -1,
                   bool isMask = false, int maskIndex = -1);
  int AddImage(const TGraphic& graphic, int compression, int transparentColor = -1,
               bool isMask = false, int maskIndex = -1);
  // Adds the opacity of an image: 8-bit gray samples, one a pixel, rows top to bottom; give
  // its index to the image's SetSoftMask.
  int AddSoftMask(int width, int height, std::string_view gray);
  // Soft masks, opacity and blend modes are PDF 1.4: a file of an earlier version that
  // uses them says so in its catalog.
  void NoteTransparency() { transparency_ = true; }
  TPDFPage& CurrentPage();  // TPDFException "Generation PDF file not activated" when idle
  bool Generating() const { return generating_; }
  bool Aborted() const { return aborted_; }
  int PageCount() const;
  TPDFPage& Page(int index);

  // ---- Services to pages, fonts, images and annotations ----
  int NewObjectNumber();
  // Takes a number first when number < 1 (stored back); "Out of range" above the counter.
  void StartObject(int& number);
  void CloseDictionary() { WriteLine(">>"); }
  void EndObject() { WriteLine("endobj"); }
  void BeginStream() { WriteLine("stream"); }
  void EndStream() { WriteLine("endstream"); }
  void WriteLine(std::string_view text, bool lineEnd = true);
  void WriteBytes(std::string_view bytes);
  uint64_t OutputPosition() const;
  int ObjectCount() const { return objectCount_; }
  int PagesObjectNumber() const { return pagesNumber_; }

  // Object encryption (the security handler); each returns its input unchanged while
  // protection is off or the data is empty.
  std::string EncryptString(std::string_view text, int objectNumber) const;
  std::string EncryptHexString(std::string_view hex, int objectNumber) const;
  void EncryptStream(std::string& bytes, int objectNumber) const;
  // A literal string for the object: "(" + escaped(encrypted text) + ")".
  std::string LiteralString(std::string_view text, int objectNumber) const;

  // The owned collections.
  TPDFPages& Pages() { return *pages_; }
  TPDFPages& FormPages() { return *formPages_; }
  TPDFImages& Images() { return *images_; }
  // The font list; defined by the font code, which creates it on first use.
  TPDFFonts& Fonts();
  TPDFJSFList& JSFunctions() { return jsFunctions_; }
  const std::vector<std::unique_ptr<TPDFAction>>& Actions() const { return actions_; }
  // Adds an action to the document's list and numbers it when it has no number; returns
  // it. An action the list already holds stays as it is (the duplicate owner lets go of
  // it). "Generation PDF file not activated" while idle.
  TPDFAction& RegisterAction(std::unique_ptr<TPDFAction> action);
  // The same for an action made with new: the document owns it from now on, unless it
  // already did. A null pointer is ignored.
  void RegisterAction(TPDFAction* action);
  bool OwnsAction(const TPDFAction* action) const;
  TPDFOutlines& Outlines() { return *outlines_; }
  TPDFAcroForm& AcroForm() { return *acroForm_; }
  // A named destination on an existing ordinary page; top in that page's units.
  // "Out of range" for a page that does not exist, "Destination name already exists".
  void AddNamedDestination(std::string name, int pageIndex, double top);
  const TNamedDestRecordArray& NamedDestinations() const { return namedDests_; }
  // A file to embed under a title. The file must exist now (TPDFException "Cannot open
  // file ..." otherwise); its contents are read when the generation ends.
  // "Embedded file title already exists" for a title used before.
  void AddEmbeddedFile(std::string title, const std::filesystem::path& file);
  const TEmbedFileRecordArray& EmbeddedFiles() const { return embeddedFiles_; }
  const TPDFReferenceDC& ReferenceDC() const { return referenceDC_; }
  const std::string& FileIdentifier() const { return fileId_; }
  int32_t Permission() const { return permission_; }
  // The /O value and the file key of the generation in progress (empty without protection).
  const std::string& OwnerValue() const { return ownerValue_; }
  const std::string& FileKey() const { return fileKey_; }

 private:
  friend class TPDFPage;
  void ClearState();
  void WriteInfo();
  void WritePageTree();
  int WriteCatalog(int outlinesNumber, int formNumber, int& namesNumber);
  int WriteNamedDestinations();
  int WriteEmbeddedFiles();
  void WriteNames(int namesNumber, int destsNumber, int filesNumber);
  void WriteEncryption();
  bool Encrypting() const { return generating_ && protectionEnabled_; }
  void WriteTrailer(int catalogNumber);
  void ComputePermission();
  void CheckIdle() const;
  void CheckGenerating() const;

  common::Clock clock_;

  bool autoLaunch_ = false;
  std::string fileName_;
  TCompressionType compression_ = TCompressionType::ctNone;
  TPDFDocInfo docInfo_;
  TPageLayout pageLayout_ = TPageLayout::plSinglePage;
  TPageMode pageMode_ = TPageMode::pmUseNone;
  bool protectionEnabled_ = false;
  TPDFCtiptoOptions protectionOptions_ = 0;
  std::string ownerPassword_;
  std::string userPassword_;
  std::vector<std::string> nonEmbeddedFont_;
  int jpegQuality_ = 80;
  int resolution_ = 72;
  TViewerPreferences viewerPreferences_ = 0;
  bool autoCreateURL_ = true;
  bool onePass_ = false;
  TPDFVersion version_ = TPDFVersion::v13;
  bool transparency_ = false;
  bool emfImageAsJpeg_ = false;
  TPDFKeyLength keyLength_ = TPDFKeyLength::kl40;
  bool emulateStandardFont_ = false;
  bool reDrawEMFFile_ = true;

  // Generation state.
  int objectCount_ = 0;
  std::vector<uint64_t> offsets_;  // by object number - 1
  int pagesNumber_ = 0;
  int catalogNumber_ = 0;
  int encryptNumber_ = 0;
  uint64_t xrefOffset_ = 0;
  std::string fileId_;
  int32_t permission_ = 0;
  std::string ownerValue_;  // /O, 32 bytes
  std::string fileKey_;     // 5 or 16 bytes
  bool generating_ = false;
  bool aborted_ = false;
  std::unique_ptr<TStream> output_;
  std::string tempName_;     // the file is written here and renamed at the end
  std::string outputPath_;   // to here: FileName, or the regular file a link there leads to
  bool outputFree_ = false;  // nothing stood at FileName when the generation began

  std::unique_ptr<TPDFPages> pages_;
  std::unique_ptr<TPDFPages> formPages_;
  TPDFPage* currentPage_ = nullptr;
  std::unique_ptr<TPDFImages> images_;
  std::unique_ptr<TPDFFontListBase> fonts_;  // made by Fonts()
  std::vector<std::unique_ptr<TPDFAction>> actions_;
  std::unique_ptr<TPDFOutlines> outlines_;
  std::unique_ptr<TPDFAcroForm> acroForm_;
  TNamedDestRecordArray namedDests_;
  TEmbedFileRecordArray embeddedFiles_;
  TPDFJSFList jsFunctions_;
  TPDFReferenceDC referenceDC_;
};

}  // namespace folioset
