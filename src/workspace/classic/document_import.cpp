/*
 * Keeps the imported-document list in rows_, row 0 being the import entry and each other row a
 * display name with stored name, import time and MD5 as sub-items 0, 1 and 2, and mirrors each
 * change to the list file and the view. import stages a copy in a staging folder of the bid
 * folder, stamps it through the frame, checks it, writes the list, then moves the copy into place,
 * telling the optional observer each step. assign points a review part's bookMark at a listed
 * document; N3Click removes a row and resets every part that used its document. Each change to the
 * outline ends with ctx_.save().
 */
#include "workspace/classic/document_import.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "common/logger.h"
#include "common/md5.h"
#include "common/random.h"
#include "common/text.h"
#include "core/utils.h"
#include "platform/atomic_file.h"
#include "platform/disk_full.h"
#include "platform/file_system.h"
#include "platform/temporary_names.h"
#include "workspace/classic/classic_outline.h"
#include "workspace/package/file_copy.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/workspace_routines.h"

namespace fs = std::filesystem;

namespace quenby {

namespace {

// A row with fewer sub-items than asked reads as empty text instead of going out of range.
const std::string& sub(const FileListRow& row, size_t i) {
  static const std::string empty;
  return i < row.subItems.size() ? row.subItems[i] : empty;
}

std::string storedNameOf(const FileListRow& row) { return sub(row, 0); }

// Only a GUID wrapped in both braces is stripped; any other text is kept whole.
std::string guidName() {
  std::string g = common::newGuid();
  if (g.size() >= 2 && g.front() == '{' && g.back() == '}') g = g.substr(1, g.size() - 2);
  return g;
}

// True only when the whole text is a number in long's range: "12a", "" and an overflowing value
// give false.
bool parseLimit(const std::string& text, long& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// A review part is a top-level node with a request whose id is none of the four excluded ids.
bool isReviewPart(const TreeNode* node) {
  if (!node || node->parent() || !node->request()) return false;
  const std::string& id = node->request()->requestId;
  return id != "98" && id != "99" && id != "100" && id != "101";
}

}  // namespace

DocumentImport::DocumentImport(ClassicContext& ctx, ClassicNavigation& navigation, std::function<std::string()> newName,
                               IFileCopier& copier)
    : ctx_(ctx), navigation_(navigation), newName_(std::move(newName)), copier_(copier) {
  // An empty generator falls back to GUID names, so newName_ can always be called.
  if (!newName_) newName_ = guidName;
}

void DocumentImport::writeFileList() {
  quenby::writeFileList(ctx_.w.package.workingFile(WorkingFile::FileList), rows_);
}

void DocumentImport::showRows() { ctx_.view.setFileListRows(rows_); }

void DocumentImport::ListView1Click() {
  int row = ctx_.view.selectedFileListRow();
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  if (ctx_.encrypted()) {
    ctx_.view.showMessage(std::string(kEncryptedChangeMessage));
    return;
  }
  if (row == 0)
    import();
  else
    assign(static_cast<size_t>(row));
}

void DocumentImport::import() {
  IClassicOutlineView& v = ctx_.view;
  std::optional<std::string> chosen = v.chooseOpenFile(std::string(kImportFilter));
  if (!chosen || chosen->empty()) return;
  const std::string limit = ctx_.w.pdfCountLimit;
  long most = 0;
  // An empty, "-1" or unparsable limit means no limit. rows_ counts the import entry too: with
  // limit "3" and three documents listed, size 4 > 3 refuses; with two listed, size 3 passes and
  // the third goes in.
  if (!limit.empty() && limit != "-1" && parseLimit(limit, most) && static_cast<long>(rows_.size()) > most) {
    v.showMessage(std::string(kImportCountPrefix) + limit + "！");
    return;
  }
  fs::path source = *chosen;
  const int singleSize = ctx_.policy.singleFileSizeMb;
  std::optional<std::string> refusal;
  try {
    // refusePdfImport gives the message to show, or nullopt when the file may be imported.
    refusal = refusePdfImport(source, singleSize);
  } catch (const std::exception& e) {
    // A file that cannot be read is no PDF this import can take.
    common::programLog(std::string("error:") + e.what());
    refusal = std::string(kNotPdfMessage);
  }
  if (refusal) {
    v.showMessage(*refusal);
    return;
  }
  const std::string& org = ctx_.session.orgName;
  const std::string bidFolder = ctx_.w.package.bidFolderText();
  std::string md5 = common::GetFileHashMD5(source);
  // Row 0 is skipped; duplicates are found by the MD5 in sub-item 2, whatever the display name.
  for (size_t i = 1; i < rows_.size(); ++i)
    if (sub(rows_[i], 2) == md5) {
      v.showMessage(std::string(kDuplicateMessage));
      return;
    }

  // The stored name keeps the source's extension as written, so "bid.PDF" gives a new name ending
  // ".PDF".
  std::string stored = newName_() + source.extension().string();
  fs::path copy = fs::path(bidFolder) / stored;
  // The copy is made and stamped in a staging folder of the bid folder, under its stored name
  // (the frames open only a PDF's name), and comes into place only once the list names it: a
  // kill leaves a staging folder (removed at the next opening) or a listed, complete copy
  // (brought into place at the next opening), never an unlisted document.
  fs::path staging, staged;
  WriterLock stagingLock;  // the next opening's cleanup leaves a staging folder still in use
  try {
    // Thrown so an empty bid folder or an unusable name takes the same log, cleanup and message
    // path as a failed copy.
    if (bidFolder.empty() || !isSafeFileName(stored)) throw std::runtime_error("no bid folder");
    staging = importStagingFolder(bidFolder, stored);
    // mkdir fails when the folder already exists, so a staging folder is never shared by two
    // imports.
    if (::mkdir(staging.c_str(), 0700) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot create " + staging.string());
    stagingLock = lockWhileStaged(staging);
    staged = staging / stored;
    copier_.copyReplacing(source, staged);
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    if (!staging.empty()) removeTree(staging);
    // A full disk names the bid-folder copy; any other failure names the chosen source file.
    v.showMessage(isDiskFull(e) ? diskFullMessage(copy) : importFailedMessage(*chosen));
    return;
  }
  reached(ImportStep::CopyMade, stored);
  // A refused copy leaves nothing in the bid folder.
  auto discardCopy = [&] { removeTree(staging); };

  OutlineFrame f = ctx_.frame();
  if (f.sealReporting()) {
    common::LocalTime now = common::localNow();
    std::string first = watermarkText(ctx_.w.watermarking, now), second = watermarkText(org, now);
    // The authority decides the order: where watermarks show on the opened document the copy is
    // opened before stamping, otherwise after it.
    const bool stampsShown = f.ca().traits().watermarksShownDocument;
    if (stampsShown) f.open(staged.string());
    // Any result other than 1 counts as a failed stamp, and the copy is thrown away.
    if (f.waterMark(staged.string(), first, second) != 1) {
      f.closeAndForget();
      discardCopy();
      v.showMessage(std::string(kWatermarkFailureMessage));
      return;
    }
    if (!stampsShown) f.open(staged.string());
    // The frame shows nothing now: its hint must not claim otherwise.
    f.closeAndForget();
    reached(ImportStep::CopyStamped, stored);
  }

  // The staged copy, stamped or not, must still read as a PDF before it is listed.
  if (!IsReadablePdfFile(staged)) {
    discardCopy();
    v.showMessage(std::string(kCopyNotPdfMessage));
    return;
  }
  // Sub-items go in the order the rest of the file reads them: stored name at 0, time at 1, MD5 at
  // 2.
  rows_.push_back({source.filename().string(), {stored, formatFileListTime(common::localNow()), md5}});
  try {
    writeFileList();
  } catch (const std::exception& e) {
    // Not listed on disk: not imported at all.
    rows_.pop_back();
    discardCopy();
    // Only a full disk is reported here; other errors reach the caller after the row and copy are
    // undone.
    if (!isDiskFull(e)) throw;
    common::programLog(std::string("error:") + e.what());
    v.showMessage(diskFullMessage(ctx_.w.package.workingFile(WorkingFile::FileList)));
    return;
  }
  reached(ImportStep::ListWritten, stored);
  try {
    // Moves the staged copy into the bid folder now that the list on disk names it.
    renameToFreeName(staged, copy);
    discardCopy();  // the staging folder, empty now
  } catch (const std::exception& e) {
    // The list names a copy that cannot come into place: the import is undone.
    common::programLog(std::string("error:") + e.what());
    rows_.pop_back();
    discardCopy();
    // The list on disk already names the row, so it is rewritten without it; a second failure is
    // only logged.
    try {
      writeFileList();
    } catch (const std::exception& again) {
      common::programLog(std::string("error:") + again.what());
    }
    v.showMessage(importFailedMessage(*chosen));
    return;
  }
  // The view gets the new row only after every step has succeeded.
  showRows();
}

void DocumentImport::assign(size_t row) {
  TreeNode* node = ctx_.w.tv.selected();
  if (!node || !node->request() || row == 0 || row >= rows_.size()) return;
  // An item's document belongs to its part, so the part above a selected item is the one changed.
  TreeNode* part = node->parent() ? node->parent() : node;
  if (!isReviewPart(part)) return;
  const std::string stored = storedNameOf(rows_[row]);
  if (!isSafeFileName(stored)) {
    ctx_.view.showMessage(std::string(kBadStoredNamePrefix) + stored);
    return;
  }
  // A substring test: the bookMark holds the full path, which contains the stored name when this
  // document is already assigned.
  if (node->request()->bookMark.find(stored) != std::string::npos) {
    ctx_.view.showMessage(std::string(kAlreadyMappedMessage));
    return;
  }
  const std::string bidFolder = ctx_.w.package.bidFolderText();
  const std::string document = (fs::path(bidFolder) / stored).string();
  OutlineFrame f = ctx_.frame();
  // The document is opened before the states change so the seal test below reads this document.
  f.open(document);

  part->setState(oiReviewPartImported);
  part->request()->bookMark = document;
  navigation_.tvChange();
  // A document that already carries a seal shows the part sealed straight away.
  if (f.sealReporting() && f.isSignNoclose(document)) part->setState(oiReviewPartSealed);
  // When the part itself is selected its items lose their marks, which pointed into the previous
  // document.
  if (part == node) {
    for (int i = 0; i < part->count(); ++i) {
      TreeNode* item = part->child(i);
      if (item->request()) item->request()->bookMark.clear();
      item->setState(oiReviewItem);
    }
  }
  ctx_.save();
}

void DocumentImport::N3Click() {
  IClassicOutlineView& v = ctx_.view;
  int row = v.selectedFileListRow();
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  if (row == 0) {
    v.showMessage(std::string(kImportEntryNotDeletable));
    return;
  }
  if (ctx_.encrypted()) {
    v.showMessage(std::string(kEncryptedChangeMessage));
    return;
  }
  if (!v.confirm(std::string(kDeleteQuestion), std::string(kDeleteCaption))) return;
  const std::string stored = storedNameOf(rows_[static_cast<size_t>(row)]);
  // The row leaves memory, the list file and the view before any part is reset.
  rows_.erase(rows_.begin() + row);
  writeFileList();
  showRows();
  // An empty name is in every text: no part is reset for it.
  if (!stored.empty()) {
    TreeModel& tv = ctx_.w.tv;
    for (int i = 0; i < tv.topCount(); ++i) {
      TreeNode* part = tv.top(i);
      // Parts are found by a substring match of the stored name in their bookMark; only top-level
      // parts are searched.
      if (!part->request() || part->request()->bookMark.find(stored) == std::string::npos) continue;
      part->setState(oiReviewPart);
      part->request()->bookMark.clear();
      for (int c = 0; c < part->count(); ++c) {
        TreeNode* item = part->child(c);
        if (item->request()) item->request()->bookMark.clear();
        item->setState(oiReviewItem);
      }
    }
  }
  ctx_.save();
}

}  // namespace quenby
