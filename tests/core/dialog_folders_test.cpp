// Each kind of file dialog opens where the last of its kind ended, across runs, through the
// dialog seam: the folder the seam is handed is what the user sees first.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/dialog_folders.h"
#include "support/scripted_ui.h"
#include "support/testutil.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPdfFilter = "PDF 格式投标文件 (*.pdf)";

struct DialogFoldersTest : ::testing::Test {
  testutil::TempDir program, documents, bids, scans, exports;
  RegistryStore registry{RegistryStore::defaultFile(program.path())};
  DialogFolders folders{registry, documents.path()};
  testsupport::ScriptedUi ui;
};

TEST_F(DialogFoldersTest, EachKindOpensWhereItsLastDialogEnded) {
  // The first time every kind opens in the documents folder.
  ui.files = {bids / "投标函.pdf", scans / "执照.jpg"};
  EXPECT_EQ(folders.openFile(ui, kImportPdfDialog, "", kPdfFilter), bids / "投标函.pdf");
  EXPECT_EQ(folders.openFile(ui, kImportAttachmentDialog, ""), scans / "执照.jpg");
  // The second time each where its own ended; a save dialog offers its name there.
  ui.files = {std::nullopt, std::nullopt, exports / "模板.doc", std::nullopt};
  folders.openFile(ui, kImportPdfDialog, "", kPdfFilter);
  folders.openFile(ui, kImportAttachmentDialog, "");
  folders.saveFile(ui, kSaveTemplateDialog, "", "模板.doc");
  folders.saveFile(ui, kSaveTemplateDialog, "", "模板.doc");
  EXPECT_EQ(ui.dialogStarts, (std::vector<fs::path>{documents.path(), documents.path(), bids.path(), scans.path(),
                                                    documents / "模板.doc", exports / "模板.doc"}));
  // A cancelled dialog changes nothing.
  EXPECT_EQ(folders.startFolder(kImportPdfDialog), bids.path());
}

TEST_F(DialogFoldersTest, TheFoldersOutliveTheRunAndAGoneFolderIsForgotten) {
  ui.files = {bids / "投标函.pdf"};
  folders.openFile(ui, kImportPdfDialog, "", kPdfFilter);
  ui.files = {exports.path()};
  folders.chooseFolder(ui, "ExportBid", "");

  // The next run reads the same registry file.
  RegistryStore nextRun(RegistryStore::defaultFile(program.path()));
  DialogFolders next(nextRun, documents.path());
  EXPECT_EQ(next.startFolder(kImportPdfDialog), bids.path());
  EXPECT_EQ(next.startFolder("ExportBid"), exports.path());

  fs::remove_all(bids.path());
  EXPECT_EQ(next.startFolder(kImportPdfDialog), documents.path());
}

}  // namespace
