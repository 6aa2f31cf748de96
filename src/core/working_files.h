#pragma once
// The open package's working files in the data folder, each named package key + extension. Every
// kind the program reads or writes is named here once, with who writes it: the program itself,
// or the platform's pages through the local page server. Code reaches a working file only by
// its kind (OpenPackage::workingFile), so a new kind cannot appear without saying who writes it,
// and the page server tells the program's own files from the pages' by this table alone.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quenby {

enum class WorkingFile {
  Tree,              // the classic outline or the hosted upload tree
  ReviewTree,        // the hosted review tree
  SealTree,          // the hosted seal tree
  SealedIds,         // the hosted seal tree's sealed ids
  FileList,          // the classic imported-document list
  ServerReply,       // the kept server reply the trees are built again from
  PriceHead,         // the itemised table's column set-up, from "报价保存"
  QrChecksum,        // the price tables' checksum the QR picture was asked for
  Price,             // the quotation: the hosted summary page's, or "报价保存"'s
  SubPrice,          // the hosted itemised quotation page's
  TempPrice,         // a quotation page's draft
  TechDeviation,     // the deviation pages' tables and drafts
  TmpTechDeviation,  //
  BizDeviation,      //
  TmpBizDeviation,   //
  Attachments,       // the attachment page's list
  HostedPriceData,   // the hosted price tables' data ("pdf")
  TechDeviationPdf,  // the deviation pages' printed tables ("tdpdf", "bdpdf")
  BizDeviationPdf,   //
  FolderMove,        // a move out of a bid folder an earlier build gave several packages, under way
  Count
};

enum class WrittenBy {
  Program,  // the program alone: a page has no business with it, to write or to read
  Pages,    // a platform page, through the local page server (the program may also write it)
};

struct WorkingFileKind {
  WorkingFile file;
  std::string_view extension;
  WrittenBy writer;
};

// clang-format off
inline constexpr std::array<WorkingFileKind, static_cast<size_t>(WorkingFile::Count)> kWorkingFileKinds{{
    {WorkingFile::Tree,             ".tree",             WrittenBy::Program},
    {WorkingFile::ReviewTree,       ".treepsx",          WrittenBy::Program},
    {WorkingFile::SealTree,         ".treegz",           WrittenBy::Program},
    {WorkingFile::SealedIds,        ".gzinfo",           WrittenBy::Program},
    {WorkingFile::FileList,         ".filelist",         WrittenBy::Program},
    {WorkingFile::ServerReply,      ".json",             WrittenBy::Program},
    {WorkingFile::PriceHead,        ".head",             WrittenBy::Program},
    {WorkingFile::QrChecksum,       ".qrstr",            WrittenBy::Program},
    // The hosted quotation pages save it; the classic "报价保存" writes what its page hands over.
    {WorkingFile::Price,            ".price",            WrittenBy::Pages},
    {WorkingFile::SubPrice,         ".subprice",         WrittenBy::Pages},
    {WorkingFile::TempPrice,        ".tempprice",        WrittenBy::Pages},
    {WorkingFile::TechDeviation,    ".techDeviation",    WrittenBy::Pages},
    {WorkingFile::TmpTechDeviation, ".tmpTechDeviation", WrittenBy::Pages},
    {WorkingFile::BizDeviation,     ".bizDeviation",     WrittenBy::Pages},
    {WorkingFile::TmpBizDeviation,  ".tmpBizDeviation",  WrittenBy::Pages},
    {WorkingFile::Attachments,      ".att",              WrittenBy::Pages},
    {WorkingFile::HostedPriceData,  ".bjpdf",            WrittenBy::Pages},
    {WorkingFile::TechDeviationPdf, ".tdpdf",            WrittenBy::Pages},
    {WorkingFile::BizDeviationPdf,  ".bdpdf",            WrittenBy::Pages},
    {WorkingFile::FolderMove,       ".foldermove",       WrittenBy::Program},
}};
// clang-format on

constexpr const WorkingFileKind& workingFileKind(WorkingFile file) {
  return kWorkingFileKinds[static_cast<size_t>(file)];
}

// Each kind stands at its own place, so that the lookup above finds it.
constexpr bool workingFileKindsInOrder() {
  for (size_t i = 0; i < kWorkingFileKinds.size(); ++i)
    if (static_cast<size_t>(kWorkingFileKinds[i].file) != i) return false;
  return true;
}
static_assert(workingFileKindsInOrder(), "kWorkingFileKinds lists the kinds in the order of WorkingFile");

constexpr std::string_view extensionOf(WorkingFile file) { return workingFileKind(file).extension; }

// package key + extension: the file's name in the data folder.
std::string workingFileName(std::string_view packageKey, WorkingFile file);

// The name in the data folder is one the program writes there itself for the package with that
// key: one of its own working files (WrittenBy::Program), in any case, since the data folder may
// lie on a file system that ignores case; a damaged file kept aside or the marker of a recovery,
// of whatever file; or a writer's temporary name. Every other name is a page's to use.
bool isProgramsOwnDataFile(std::string_view packageKey, std::string_view fileName);

}  // namespace quenby
