/*
 * FakePage serves as both the classic outline view and the price page's UI. It keeps what it is
 * told in public fields for a test to read, and answers its dialogs and queries from fields the
 * test sets beforehand. The captions, titles, page switches and highlights it is given are
 * dropped.
 */
#pragma once
// A recording classic workspace page: messages, which controls are shown and enabled, the
// attachment mode, the document list, the page marks, and the answers its dialogs give.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workspace/classic/classic_outline_view.h"
#include "workspace/price/price_ui.h"

namespace classictest {

using namespace quenby;

struct FakePage : IClassicOutlineView, IPriceUi {
  std::vector<std::string> messages;
  std::vector<std::string> files;  // answers of the open dialog, in turn
  bool confirmAnswer = true;
  // -1 means no row is selected. selectFileListRow sets fileRow, while markRow changes only when
  // the test sets it.
  int fileRow = -1, markRow = -1;
  bool encrypted = false;
  std::vector<FileListRow> rows;
  std::vector<PageMarkEntry> marks;
  std::vector<std::string> quotationPages;
  std::map<ClassicControl, bool> visible, enabled;  // the last call for each control
  TUploadAttactment attachmentMode = TUploadAttactment::uaSaas;

  void showMessage(const std::string& t) override { messages.push_back(t); }
  void setApplicationTitle(const std::string&) override {}
  void setStepCaption(const std::string&) override {}
  void setControlVisible(ClassicControl c, bool v) override { visible[c] = v; }
  void setControlEnabled(ClassicControl c, bool e) override { enabled[c] = e; }
  void highlightButton(ClassicControl) override {}
  void showPage(MainPage) override {}
  void placeSigningHost(MainPage) override {}
  void showDocumentPage(const std::string&) override {}
  void loadPriceUrl(const std::string&) override {}
  void setFileListRows(const std::vector<FileListRow>& r) override { rows = r; }
  void requestTerminate() override {}
  // The question and caption are ignored; every confirm gets the same answer.
  bool confirm(const std::string&, const std::string&) override { return confirmAnswer; }
  // Each call takes the first file still queued. Once the queue is empty, it returns nullopt, as a
  // cancelled dialog would.
  std::optional<std::string> chooseOpenFile(const std::string&) override {
    if (files.empty()) return std::nullopt;
    std::string f = files.front();
    files.erase(files.begin());
    return f;
  }
  void setDocumentCaption(const std::string&) override {}
  void setImportCaption(const std::string&) override {}
  void showRequirement(const std::string&) override {}
  void selectFileListRow(int r) override { fileRow = r; }
  int selectedFileListRow() const override { return fileRow; }
  void setPageMarks(const std::vector<PageMarkEntry>& e) override { marks = e; }
  int selectedPageMark() const override { return markRow; }
  void setUploadAttactment(TUploadAttactment m) override { attachmentMode = m; }
  bool projectEncrypted() const override { return encrypted; }
  void showQuotationPage(const std::string& url) override { quotationPages.push_back(url); }
  // The price UI's messages and errors go into the same list as showMessage, so a test sees the
  // order across both interfaces. ShowError's second argument is dropped.
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void ShowError(const std::string& t, const std::string&) override { messages.push_back(t); }
};

}  // namespace classictest
