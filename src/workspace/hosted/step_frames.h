#pragma once
// The package authority's signing frame as the hosted steps (upload, marking, seal) and the
// classic deviation import use it, the page that holds it, and the hashes of the price PDFs
// those steps open. The hosted page answers for its frames; the classic deviation import
// has one frame of its own.
#include <string>

#include "core/authority.h"

namespace quenby {

// The project's signing frame as the upload step uses it ("HRPT" or "FJCA_KT").
class IUploadFrame {
 public:
  virtual ~IUploadFrame() = default;
  virtual void closeDocuments() = 0;               // CloseAll / CloseDocument
  virtual void open(const std::string& file) = 0;  // Open / loadPDFDocument
  virtual std::string hint() const = 0;
  virtual void setHint(const std::string& hint) = 0;
  virtual void enableSealTools(bool on) = 0;
  // 1 on success.
  virtual int waterMark(const std::string& file, const std::string& text1, const std::string& text2) = 0;
  virtual void setPriceFile(const std::string& file) = 0;
};

// The signing frame as marking uses it.
class IReviewFrame : public IUploadFrame {
 public:
  // GetStartXY: the position text and the one-based page; false when the frame has none.
  virtual bool currentPosition(std::string& position, int& page) = 0;
  // SetCoordinate ("HRPT") / GoToPdfPos ("FJCA_KT").
  virtual void showPosition(const std::string& position) = 0;
};

// Where the steps find the package authority's frame.
class IStepFrames {
 public:
  virtual ~IStepFrames() = default;
  // The project's frame ("HRPT"/"FJCA_KT"); nullptr when none.
  virtual IReviewFrame* projectFrame() = 0;
  // Creates the project's frame when missing, closes its documents, clears its hint.
  virtual void prepareProjectFrame(const Authority& ca) = 0;
  // Closes the documents of whichever frame exists for the authority (no node selected).
  virtual void closeAnyFrame(const Authority& ca) = 0;
};

// The hash of a price PDF in its quotation data file; each is false after its message.
class IPriceHashes {
 public:
  virtual ~IPriceHashes() = default;
  virtual bool checkPdfHash(const std::string& pdf, const std::string& priceFile) = 0;
  virtual bool buildPdfHash(const std::string& pdf, const std::string& priceFile) = 0;
};

}  // namespace quenby
