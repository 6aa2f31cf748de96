/*
 * Implements the shared document side. Open either uses the file itself or copies it into a
 * private folder, and every later read, count or seal goes through sealedFile(), so the storage
 * choice is fixed at open. Page queries go to the viewport while the document is shown, and to the
 * stored page_ otherwise. Placing a seal asks the viewport for a click and finishes in a callback
 * that checks the same document is still open; without a click it uses the preset or a default
 * position. Failures become messages in the viewport or through the session's prompt, and a
 * declined rewrite ends without a message.
 */
#include "platform/softca/soft_seal_document.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "controls/controls.h"
#include "platform/atomic_file.h"
#include "platform/softca/seal_steps.h"

namespace quenby::softca {

namespace fs = std::filesystem;

// The 1-based page is shifted to count from firstPage: page 3 with firstPage 0 gives
// "2,10.00,20.50" for x 10 and y 20.5.
std::string formatPosition(int page, int firstPage, double x, double y) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d,%.2f,%.2f", page - 1 + firstPage, x, y);
  return buf;
}

// Reverses the page part of formatPosition: "2,0.00,0.00" with firstPage 0 gives 3. Without a
// comma, find returns npos and the whole text is the head; an empty head or trailing characters
// such as "3a" give nullopt.
std::optional<int> positionPage(const std::string& text, int firstPage) {
  std::string head = text.substr(0, text.find(','));
  int n = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), n);
  if (head.empty() || ec != std::errc() || end != head.data() + head.size()) return std::nullopt;
  return n + 1 - firstPage;
}

SoftSealDocument::SoftSealDocument(KeySession& session, Storage storage) : session_(session), storage_(storage) {}

SoftSealDocument::~SoftSealDocument() = default;

// A viewport attached after open gets the tools and, if the document was meant to be shown, the
// document itself.
void SoftSealDocument::SetViewport(ISealViewport* viewport) {
  viewport_ = viewport;
  if (!viewport_) return;
  refreshTools();
  if (shown_) viewport_->ShowDocument(sealedFile().string(), std::max(page_, 1));
}

fs::path SoftSealDocument::sealedFile() const {
  if (path_.empty()) return {};
  // With a working copy, seals go into document.pdf inside the private folder, and the opened file
  // stays unchanged until saveTo writes it out.
  return work_ ? work_->path() / "document.pdf" : fs::path(path_);
}

void SoftSealDocument::open(const std::string& path, bool show) {
  // Closing first means a throw below leaves no document open; work_ and path_ are set only after
  // every check and the copy have succeeded.
  close();
  if (path.empty()) throw SealError("没有指定文档");
  std::error_code ec;
  fs::path file = fs::absolute(path, ec).lexically_normal();
  if (ec) throw SealError("文档路径无效：" + path);
  if (pdfPageCount(file) < 1) throw SealError("PDF文件没有页面");
  std::unique_ptr<PrivateFolder> work;
  if (storage_ == Storage::WorkingCopy) {
    auto bytes = readWholeFile(file);
    if (!bytes) throw SealError("文档无法读取: " + file.string());
    work = std::make_unique<PrivateFolder>(std::string(), "quenby-doc-");
    writeFileAtomically(work->path() / "document.pdf", *bytes);
  }
  work_ = std::move(work);
  path_ = file.string();
  page_ = 1;
  shown_ = show;
  if (show) this->show(1);
  refreshTools();
}

void SoftSealDocument::close() {
  // shown_ is read before it is cleared, so the viewport is cleared only when it was showing this
  // document.
  bool wasShown = shown_;
  path_.clear();
  work_.reset();
  page_ = 0;
  shown_ = false;
  if (viewport_ && wasShown) viewport_->ClearDocument();
  refreshTools();
}

void SoftSealDocument::show(int page) {
  if (viewport_ && shown_) viewport_->ShowDocument(sealedFile().string(), std::max(page, 1));
}

void SoftSealDocument::saveTo(const std::string& target) {
  if (path_.empty()) throw ControlCallFailed("没有打开的文档");
  if (target.empty()) throw ControlCallFailed("文档保存路径为空");
  fs::path to = fs::absolute(target).lexically_normal();
  fs::path from = sealedFile();
  // In place, saving onto the opened file has nothing to write. The comparison is between
  // normalised absolute paths.
  if (to == from) return;
  auto bytes = readWholeFile(from);
  if (!bytes) throw ControlCallFailed("文档无法读取: " + path_);
  // Any write failure is rewrapped as ControlCallFailed, the one exception type the header
  // promises.
  try {
    writeFileAtomically(to, *bytes);
  } catch (const std::exception& e) {
    throw ControlCallFailed(e.what());
  }
}

int SoftSealDocument::page() const {
  if (path_.empty()) return 0;
  // While shown, the viewport's page wins because the user may have scrolled; page_ only follows
  // goToPage.
  return viewport_ && shown_ ? viewport_->CurrentPage() : page_;
}

void SoftSealDocument::goToPage(int page) {
  if (path_.empty()) return;
  // Page 0 becomes 1, and 9 in a 5-page file becomes 5. The max(1, …) keeps the clamp bounds
  // ordered even when the count is below 1.
  page_ = std::clamp(page, 1, std::max(1, pageCount()));
  if (viewport_ && shown_) viewport_->GoToPage(page_);
}

int SoftSealDocument::pageCount() const {
  if (path_.empty()) return 0;
  try {
    // SealError from the PDF layer becomes ControlCallFailed. pageSize below instead falls back to
    // {0, 0}.
    return pdfPageCount(sealedFile());
  } catch (const SealError& e) {
    throw ControlCallFailed(e.what());
  }
}

int SoftSealDocument::sealCount() const {
  if (path_.empty()) return 0;
  try {
    return countSeals(sealedFile());
  } catch (const SealError& e) {
    throw ControlCallFailed(e.what());
  }
}

std::pair<double, double> SoftSealDocument::pageSize() const {
  if (path_.empty()) return {0, 0};
  try {
    return pdfPageSize(sealedFile(), std::max(1, page()));
  } catch (const SealError&) {
    return {0, 0};
  }
}

void SoftSealDocument::refreshTools() {
  if (!viewport_) return;
  std::vector<SealTool> shown;
  // Hidden tools are dropped, and every tool shows disabled while no document is open, whatever
  // its own flag says.
  for (const Tool& t : tools_)
    if (t.visible) shown.push_back({t.number, t.caption, "", t.icon, t.enabled && isOpen()});
  viewport_->SetTools(shown);
}

void SoftSealDocument::message(const std::string& text) {
  if (viewport_)
    viewport_->ShowMessage(text);
  else
    session_.prompt().ShowMessage(text);
}

void SoftSealDocument::placeKeySeal(bool acrossPages) {
  if (path_.empty()) {
    message("请先打开文档");
    return;
  }
  // Without a look the operation ends here; keySealLook is given message so it can report to the
  // user.
  std::optional<SealLook> look = keySealLook(session_, [this](const std::string& t) { message(t); });
  if (!look) return;
  const std::string document = path_;
  // done may run later from the viewport's click, so it captures copies. It checks again that the
  // document is unchanged and that the key still seals, because time can pass before the click.
  auto done = [this, acrossPages, document, look = *look](std::optional<PagePoint> at) {
    // The user may have closed or changed the document meanwhile.
    if (!at || path_ != document) return;
    if (!keyStillSeals(session_, look, [this](const std::string& t) { message(t); })) return;
    fs::path file = sealedFile();
    try {
      if (acrossPages)
        placeSealAcrossPages(file, at->y, look, *this);
      else
        placeSeal(file, *at, look, *this);
    } catch (const RewriteDeclined&) {
      return;
    } catch (const DiskFull& e) {
      message(e.what());
      return;
    } catch (const SealError& e) {
      message(std::string("盖章失败：") + e.what());
      return;
    }
    show(at->page);
    // The new seal's index is taken as the last one counted: the first seal in a document gives 0.
    if (onPlaced) onPlaced(sealCount() - 1);
  };
  const char* hint = acrossPages ? "请在页面上点击骑缝章的位置" : "请在页面上点击盖章位置";
  // If there is no shown viewport, or RequestPosition returns false, the preset or default
  // position is used at once.
  if (viewport_ && shown_ && viewport_->RequestPosition(hint, done)) return;
  PagePoint at;
  if (nextPosition_) {
    at = *nextPosition_;
    nextPosition_.reset();
  } else {
    int p = std::max(1, page());
    auto size = pdfPageSize(sealedFile(), p);
    // On a 595×842 page this gives x 495 and y 712.
    at = {p, size.first - 100, size.second - 130};
  }
  done(at);
}

void SoftSealDocument::checkAllSeals() {
  if (path_.empty()) {
    message("请先打开文档");
    return;
  }
  showSealList(sealedFile(), [this](const std::string& t) { message(t); });
}

int SoftSealDocument::removeAllSeals() {
  if (path_.empty()) return 0;
  int removed = 0;
  // Starts true so that any exception leaves it set; only a loop that completes clears it.
  bool stopped = true;  // by the user or a failure, already told
  try {
    // The list is read once before any removal. Seals for which removeSeal returns false are not
    // counted.
    for (const SealRecord& s : listSeals(sealedFile()))
      if (removeSeal(sealedFile(), s.id, *this)) ++removed;
    stopped = false;
  } catch (const RewriteDeclined&) {
  } catch (const DiskFull& e) {
    message(e.what());
  } catch (const SealError& e) {
    message(std::string("撤销印章失败：") + e.what());
  }
  // "No seals" is shown only after a completed loop; a stop has already been reported, or was
  // declined by the user.
  if (removed == 0) {
    if (stopped) return 0;
    message("文档中没有电子印章");
    return 0;
  }
  show(page());
  // onRemoved receives 0 here and in RemoveSealAt, not an index.
  if (onRemoved) onRemoved(0);
  return removed;
}

void SoftSealDocument::showSealParameters() {
  auto c = session_.current();
  if (!c) {
    message("未检测到证书，请插入证书");
    return;
  }
  message("签章证书：" + c->certificate.subjectName + "\n颁发机构：" + c->certificate.issuerOrg + "\n有效期：" +
          formatValidityTime(c->certificate.notBefore) + " 至 " + formatValidityTime(c->certificate.notAfter));
}

void SoftSealDocument::ToolClicked(const std::string& number) {
  auto tool = std::find_if(tools_.begin(), tools_.end(), [&](const Tool& t) { return t.number == number; });
  // Clicks on unknown, hidden or disabled tools, or with no document open, are ignored, matching
  // what refreshTools lets the bar show.
  if (tool == tools_.end() || !tool->visible || !tool->enabled || !isOpen()) return;
  if (onTool) onTool(number);
}

void SoftSealDocument::RemoveSealAt(const PagePoint& at) {
  if (path_.empty()) return;
  try {
    // Only the seal found at the clicked point is removed.
    std::optional<std::string> id = sealAt(sealedFile(), at);
    if (!id) {
      message("此处没有电子印章");
      return;
    }
    removeSeal(sealedFile(), *id, *this);
  } catch (const RewriteDeclined&) {
    return;
  } catch (const DiskFull& e) {
    message(e.what());
    return;
  } catch (const SealError& e) {
    message(std::string("撤销印章失败：") + e.what());
    return;
  }
  show(at.page);
  if (onRemoved) onRemoved(0);
}

bool SoftSealDocument::mayRewriteWhole(const std::filesystem::path&, bool carriesSignature) {
  // The question goes to the user through the session's prompt, with carriesSignature passed on.
  return askRewriteWhole(session_.prompt(), carriesSignature);
}

}  // namespace quenby::softca
