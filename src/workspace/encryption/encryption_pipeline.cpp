/*
 * Holds the shared steps of an encryption run on the worker thread: working-folder paths,
 * main-thread bridges, the export choice, key wrapping and fetching, document copies, the two
 * verified archives and the export. The constructor fixes every folder path from the package, so
 * all later steps agree on where files go. The worker blocks in main() for dialogs and frame
 * calls, while step() and progress() post without waiting and do nothing once the controller's
 * alive flag is gone. chooseMethodConfirmAndExport must run before copyDocument or exportPackages,
 * since it creates export_. packageName must be set before backupPackage, bidPackage and
 * exportPackages.
 */
#include "workspace/encryption/encryption_pipeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/md5.h"
#include "common/user_message.h"
#include "core/encryption_method.h"
#include "core/file_des.h"
#include "core/zip_file.h"
#include "platform/disk_full.h"
#include "workspace/encryption/export_folder.h"
#include "workspace/encryption/key_info_files.h"
#include "workspace/encryption/volume_folders.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/string_list_file.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

// Deep copy in child order: each request is copied, never shared, and image indexes are kept.
void cloneChildren(const TreeNode* from, TreeModel& into, TreeNode* parent) {
  for (int i = 0; i < from->count(); ++i) {
    const TreeNode* c = from->child(i);
    TreeNode* n = into.add(parent, c->text(), c->request() ? std::make_unique<TRequest>(*c->request()) : nullptr);
    n->setIndexes(c->imageIndex(), c->selectedIndex());
    cloneChildren(c, into, n);
  }
}

}  // namespace

// Copies the Tag and the top-level nodes, cloning their subtrees, so the result shares no node or
// request with the source.
std::unique_ptr<TreeModel> cloneTree(const TreeModel& tree) {
  auto copy = std::make_unique<TreeModel>();
  copy->Tag = tree.Tag;
  for (int i = 0; i < tree.topCount(); ++i) {
    const TreeNode* t = tree.top(i);
    TreeNode* n = copy->add(nullptr, t->text(), t->request() ? std::make_unique<TRequest>(*t->request()) : nullptr);
    n->setIndexes(t->imageIndex(), t->selectedIndex());
    cloneChildren(t, *copy, n);
  }
  return copy;
}

// The price checks' messages, shown on the main thread.
class EncryptionController::Run::PriceUi : public IPriceUi {
 public:
  // Routes the price checks' messages through message(), so they are logged and shown on the main
  // thread while the worker waits.
  explicit PriceUi(Run& run) : run_(run) {}
  void ShowMessage(const std::string& text) override { run_.message(text); }
  void ShowError(const std::string& text, const std::string&) override { run_.message(text); }

 private:
  Run& run_;
};

// The check folder joins the data folder with the package's decrypt folder and drops trailing
// slashes; "/p/data" and "/d/" give "/p/data/d/", then "/p/data/d", while a lone "/" is kept.
EncryptionController::Run::Run(EncryptionController& c, std::shared_ptr<EncryptInput> in, std::weak_ptr<bool> alive)
    : c_(c), in_(std::move(in)), alive_(std::move(alive)), priceUi_(std::make_unique<PriceUi>(*this)) {
  bid = in_->package.bidFolderText();
  des = bid + "/des";
  docs = des + "/标书";
  volTest = des + "/TempUnZipBs";
  undes = bid + "/undes";
  unzipdes = bid + "/unzipdes";
  unzipundes = bid + "/unzipundes";
  build = bid + "/标书目录";
  dataFolder = in_->programFolder + "/data";
  check = dataFolder + in_->package.decryptFolder();
  while (check.size() > 1 && check.back() == '/') check.pop_back();
  packageKey = in_->package.packageKey();
}

EncryptionController::Run::~Run() {
  // The keys of the run leave no copy in memory once it is over.
  wipeSecret(fileKey);
  // Run on destruction, so the keys are wiped however the run ended.
  wipeSecret(decryptKey);
}

IPriceUi& EncryptionController::Run::priceUi() { return *priceUi_; }

// Logged before it is shown; the worker waits until the message is closed.
void EncryptionController::Run::message(const std::string& text) {
  log("info:加密:" + text);
  main([this, text] { c_.view_.showMessage(text); });
}

// Posted without waiting; the weak pointer makes the closure do nothing once the controller is
// gone, so the raw view pointer is touched only while it lives.
void EncryptionController::Run::step(const std::string& text) {
  std::weak_ptr<bool> alive = alive_;
  IEncryptView* v = &c_.view_;
  c_.dispatcher_.post([alive, v, text] {
    if (alive.lock()) v->setStepText(text);
  });
}

// Fixes the range for the next progress calls and reports its start, since progress(0, 1) maps to
// span_.from.
void EncryptionController::Run::span(Span s) {
  span_ = s;
  progress(0, 1);
}

// Maps a position into the current span: span {920, 990} at 35 of 100 gives 920 + 70·35/100 = 944.
// The 64-bit product avoids overflow, positions are clamped into 0..maximum, and a result at or
// below the last one posted is dropped, so the bar never moves back.
void EncryptionController::Run::progress(int position, int maximum) {
  if (maximum <= 0) return;
  const std::int64_t within = std::clamp(position, 0, maximum);
  const int at = span_.from + static_cast<int>((span_.to - span_.from) * within / maximum);
  if (at <= lastPosition_) return;
  lastPosition_ = at;
  std::weak_ptr<bool> alive = alive_;
  IEncryptView* v = &c_.view_;
  c_.dispatcher_.post([alive, v, at] {
    if (alive.lock()) v->setProgress(at, kProgressMaximum);
  });
}

void EncryptionController::Run::chooseMethodConfirmAndExport() {
  // Encryption method.
  // The method chosen is the run's own: nothing else reads it.
  std::string method = main([&]() -> std::string {
    switch (in_->policy.sealTools) {
      case SealTools::PhoneAndKey: return c_.view_.chooseEncryptionMethod();
      case SealTools::PhoneOnly: return kEncryPhone;
      case SealTools::KeyOnly: return kEncryKey;
    }
    return kEncryNone;
  });
  if (method == kEncryNone) throw EncryptStop{"未选择加密方式！"};
  encryType_ = method;
  // Confirmation: anything but OK ends the run without a message.
  bool ok = main([&] { return c_.view_.confirm(std::string(kEncryptConfirmText), std::string(kEncryptCaption)); });
  // An EncryptStop without text ends the run silently.
  if (!ok) throw EncryptStop{};
  // Export folder.
  std::string exportFolder = main([&] { return c_.view_.showExportFolderWindow().value_or(""); });
  if (exportFolder.empty()) throw EncryptStop{"未选择标书文件及PDF文件导出路径!"};
  exportFolder_ = exportFolder;
  // An export name given with the input takes the place of the package's own name.
  const std::string packageName = in_->exportPackageName.empty() ? in_->package.packageName() : in_->exportPackageName;
  exportSub = exportSubfolderPath(exportFolder, packageName, in_->session.orgName);
  // Said before anything is touched: the working folders are cleared only after this.
  ExportPlace place{exportFolder, exportSub, in_->package.bidFolder(), {in_->bidDocumentRoot}};
  place.bidDocumentFolders.push_back(in_->package.bidFolder().parent_path());
  place.dataFolder = dataFolder;
  place.listedBidFolderNames = in_->listedBidFolderNames;
  place.names = exportNames();
  if (auto refusal = exportPlaceRefusal(place)) {
    log("info:加密:导出路径不可用:" + exportSub);
    throw EncryptStop{*refusal};
  }
  // The staging area takes every exported file; nothing reaches the export subfolder until
  // exportPackages commits it.
  export_ = std::make_unique<ExportStaging>(exportFolder, exportSub, place.names);
  // An earlier export subfolder is looked for only when an export name was given and a project row
  // is selected.
  if (!in_->exportPackageName.empty() && in_->row) {
    const std::string earlier = earlierBuildsExportSubfolderName(earlierPackageFolderName(in_->row->caption,
                                                                                          (*in_->row)[siPackageNo]),
                                                                 in_->session.orgName,
                                                                 fs::path(exportSub).filename().string());
    if (!earlier.empty()) earlierExportSub_ = (fs::path(exportSub).parent_path() / earlier).string();
  }
  // A name the export folder's disk refuses is said before the run, naming it.
  std::vector<std::string> exported(place.names.documents.begin(), place.names.documents.end());
  if (in_->row) {
    const std::string package = bidPackageName(in_->session.orgName, (*in_->row)[siPurchaseProjectCode],
                                               in_->package.packageNo(), in_->startTime);
    for (const char* extension : kPackageExtensions) exported.push_back(package + extension);
  }
  if (auto refused = export_->refusedName(exported)) {
    export_.reset();
    log("info:加密:导出路径不接受名称:" + *refused);
    throw EncryptStop{exportNameRefusedMessage(exportFolder, *refused)};
  }
}

// Document file names come from every tree node with a bookmark, deduplicated by the set.
ExportNames EncryptionController::Run::exportNames() const {
  ExportNames names;
  if (in_->tree)
    for (const TreeNode* n = in_->tree->first(); n; n = in_->tree->next(n))
      if (n->request() && !n->request()->bookMark.empty())
        names.documents.insert(fs::path(n->request()->bookMark).filename().string());
  if (in_->row) {
    // The packages' names but for their time stamp ("yyyymmdd.hhnnss"), which is fixed in length.
    const std::string any = bidPackageName(in_->session.orgName, (*in_->row)[siPurchaseProjectCode],
                                           in_->package.packageNo(), in_->startTime);
    // Cutting the fixed-length stamp gives a prefix shared by any package of this bid, whatever
    // its time.
    if (any.size() > kPackageStampLength) names.packagePrefix = any.substr(0, any.size() - kPackageStampLength);
  }
  return names;
}

// A full disk is told as such; any other failure that leaves no directory raises a UserMessage
// naming `shown`, which may differ from the real path.
void EncryptionController::Run::makeFolderOrStop(const std::string& folder, const std::string& shown) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec && isDiskFull(ec)) throw EncryptStop{diskFullMessage(folder)};
  if (!fs::is_directory(folder, ec)) throw common::UserMessage("无法建立路径： " + shown);
}

void EncryptionController::Run::prepareFolders() {
  // What earlier runs left, and only that: a folder the supplier keeps there stays. "des" takes
  // its run subfolders ("标书", "TempUnZipBs") with it, each only while it is a real folder: a
  // link in place of any of them goes as a link, nothing behind it is touched.
  for (const std::string& f : {des, build, undes, unzipdes, unzipundes}) clearRunFolder(f);
  // Packing takes in all that these folders hold: what the supplier keeps there would go into
  // the bid, so the run goes no further.
  if (auto inUse = runFolderInUse(bid)) {
    log("info:加密:工作文件夹中有其他文件:" + inUse->string());
    throw EncryptStop{runFolderInUseMessage(*inUse)};
  }
  // docs lies inside des and is made after it.
  for (const std::string& f : {des, docs, build, undes}) makeFolderOrStop(f, f);
}

// The encrypt type and info come from the selected row when there is one and stay empty otherwise.
KeyWrapRequest EncryptionController::Run::keyRequest(EncryptWorkflow workflow) const {
  KeyWrapRequest r;
  r.workflow = workflow;
  r.ca = in_->gCA;
  r.encryType = encryType_;
  r.fileKey = fileKey;
  if (in_->row) {
    r.encrypt_type = (*in_->row)[siEncryptType];
    r.encrypt_info = (*in_->row)[siEncryptInfo];
  }
  r.bidForId = in_->gBidForId;
  r.packageFolder = des;
  return r;
}

namespace {

// The package authority's key operations, each run on the main thread against the frame the
// window holds at that moment.
class MainThreadKeyFrame : public IKeyFrame {
 public:
  // Each call blocks the worker until it has run on the main thread; the frame is looked up anew
  // per call, and a missing frame raises "签章控件不存在".
  MainThreadKeyFrame(EncryptionController::Run& run, std::function<IEncryptFrame*()> frame)
      : run_(run), frame_(std::move(frame)) {}

  std::string GetDesKey(const std::string& k, const std::string& t, const std::string& i) override {
    return run_.main([&] { return keys().GetDesKey(k, t, i); });
  }
  std::string GetDesKey_app(const std::string& k, const std::string& t, const std::string& i, std::string& sn,
                            std::string& user) override {
    return run_.main([&] { return keys().GetDesKey_app(k, t, i, sn, user); });
  }
  std::string GetDesKey_new(const std::string& k) override {
    return run_.main([&] { return keys().GetDesKey_new(k); });
  }
  std::string GetDecryptKey(const std::string& w) override {
    return run_.main([&] { return keys().GetDecryptKey(w); });
  }
  KeyInfoMachine SaveKeyInfoFile(const std::string& f, const std::string& b, const std::string& e, bool app,
                                 const std::string& sn, const std::string& user) override {
    return run_.main([&] { return keys().SaveKeyInfoFile(f, b, e, app, sn, user); });
  }
  std::string getCertDate() override {
    return run_.main([&] { return keys().getCertDate(); });
  }
  bool FJCA_OpenKey() override {
    return run_.main([&] { return keys().FJCA_OpenKey(); });
  }
  bool FJCA_CloseKey() override {
    return run_.main([&] { return keys().FJCA_CloseKey(); });
  }

 private:
  IKeyFrame& keys() {
    IEncryptFrame* f = frame_();
    if (!f) throw common::UserMessage("签章控件不存在");
    return f->keys();
  }
  EncryptionController::Run& run_;
  std::function<IEncryptFrame*()> frame_;
};

// Key wrapping's warnings are shown on the main thread while the worker waits.
class MainThreadWarning : public IKeyWrapUi {
 public:
  explicit MainThreadWarning(EncryptionController::Run& run) : run_(run) {}
  void ShowWarning(const std::string& text) override {
    run_.main([&] { run_.view().showWarning(text); });
  }

 private:
  EncryptionController::Run& run_;
};

}  // namespace

// Chooses the classic or hosted workflow by the run's flag and asks it for the CA's frame, which
// may be null; the calls here make it inside main().
IEncryptFrame* EncryptionController::Run::frameNow() const {
  return c_.workflows_.of(in_->hosted ? Workflow::Hosted : Workflow::Classic).encryptFrame(in_->gCA);
}

// Whether a frame exists is fixed here and reused by fetchKey; without one the wrap gets no frame.
void EncryptionController::Run::wrapKey(EncryptWorkflow workflow) {
  haveFrame_ = main([this] { return frameNow() != nullptr; });
  MainThreadKeyFrame frame(*this, [this] { return frameNow(); });
  MainThreadWarning warning(*this);
  KeyWrapResult wrap = WrapFileKey(keyRequest(workflow), haveFrame_ ? &frame : nullptr, warning);
  if (!wrap.ok) throw EncryptStop{wrap.message};
  wrappedKey = wrap.wrappedKey;
  machine_ = wrap.machine;
}

// The wrapped key is stored in des first; a UserMessage passes unchanged, a full disk is told
// against keyt.txt and any other error is rethrown.
void EncryptionController::Run::fetchKey(EncryptWorkflow workflow) {
  MainThreadKeyFrame frame(*this, [this] { return frameNow(); });
  std::string keyt;
  try {
    keyt = StoreWrappedKey(des, wrappedKey);
  } catch (const common::UserMessage&) {
    throw;
  } catch (const std::exception& e) {
    if (isDiskFull(e)) throw EncryptStop{diskFullMessage(des + "/keyt.txt")};
    throw;
  }
  UnwrapResult back = FetchDecryptKey(keyRequest(workflow), keyt, haveFrame_ ? &frame : nullptr);
  if (!back.ok) throw EncryptStop{back.message};
  decryptKey = back.decryptKey;
}

// Fails either when the copy reports an error or, when `missing` is given, when the target is
// absent afterwards.
void EncryptionController::Run::copyOrStop(const std::string& from, const std::string& to, const char* failPrefix,
                                           const char* missing) {
  int error = 0;
  if (copyFileOver(from, to, &error)) throw EncryptStop{writeFailedMessage(failPrefix, error, to)};
  if (missing && !fileExists(to)) throw EncryptStop{missing};
}

// Megabytes to bytes in 64 bits: 50 gives 52428800, and a folder larger than that stops the run.
void EncryptionController::Run::sizeLimit(const std::string& folder) {
  std::int64_t limit = static_cast<std::int64_t>(in_->policy.totalSizeMb) * 1048576;
  if (FolderSize(folder) > limit)
    throw EncryptStop{"标书文件过大，超过限定大小" + std::to_string(in_->policy.totalSizeMb) + "M，加密失败！"};
}

// A second reference to the same path, or to a file the filesystem calls equivalent, returns
// without copying; a different file with the same name stops the run.
void EncryptionController::Run::copyDocument(const std::string& document, const char* copyFailed, const char* missing,
                                             const char* exportFailed) {
  std::string name = fs::path(document).filename().string();
  for (const auto& [n, source] : copiedByName_) {
    if (n != name) continue;
    std::error_code ec;
    if (source == document || fs::equivalent(source, document, ec)) return;  // the same file again
    // Two documents would end as one file in the bid: stop before either is lost.
    throw EncryptStop{duplicateDocumentMessage(source, document)};
  }
  copiedByName_.emplace_back(name, document);
  const std::string copy = docs + "/" + name;
  // The copying hook fires just before the source is read; a source that changed during the copy
  // stops the run with its own message.
  DocumentCopy done = copyDocumentVerified(document, copy, [&] { copying(document); });
  if (done.outcome == DocumentCopy::SourceChanged) {
    log("error:加密:复制时文件被修改:" + document);
    throw EncryptStop{documentChangedMessage(document)};
  }
  if (done.outcome == DocumentCopy::Failed) throw EncryptStop{writeFailedMessage(copyFailed, done.errorNumber, copy)};
  if (!fileExists(copy)) throw EncryptStop{missing};
  // The export gets the bytes that go into the package, not the source read once more.
  int error = 0;
  if (copyFileOver(copy, export_->folder() + "/" + name, &error)) {
    if (auto refused = export_->refusedNameMessage(name, error)) throw EncryptStop{*refused};
    throw EncryptStop{writeFailedMessage(exportFailed, error, exportedPath(name))};
  }
}

// keyinfo is encrypted into des and decrypted into the check folder, then compared.
void EncryptionController::Run::keyinfoRoundTrip() {
  if (auto m = desRoundTrip(des + "/keyinfo.ini", des + "/keyinfo.Encrypt", check + "/keyinfo.ini", fileKey, decryptKey,
                            {"keyinfo文件加密失败！",
                             "keyinfo文件解密失败！",
                             {"加密keyinfo文件Hash值读取失败！", "解密keyinfo文件Hash值读取失败！",
                              "keyinfo文件加解密校验失败！"}},
                            [this](int v, int m) { progress(v, m); }))
    throw EncryptStop{*m};
}

// Zips undes into a temporary file, extracts it into unzipundes and compares file counts, then
// renames it after the package and writes its MD5 into des so the hash travels in the encrypted
// package; the temporary file is removed when extraction or the count fails.
std::string EncryptionController::Run::backupPackage(const PackageTexts& t, Span s) {
  step(t.zipStep);
  span(s.part(0, 70));
  auto zipProgress = [this](int v, int m) { progress(v, m); };
  const std::string temp = build + "/temp.备用标书";
  try {
    TZipFile::ZipDirectoryContents(temp, undes, zcDeflate, zipProgress);
  } catch (const std::exception& e) {
    throw writeStop(e, "压缩最终备用标书文件失败！", temp);
  } catch (...) {
    throw EncryptStop{"压缩最终备用标书文件失败！"};
  }
  step(t.unzipStep);
  span(s.part(70, 100));
  try {
    TZipFile::ExtractZipFile(temp, unzipundes, zipProgress);
  } catch (const std::exception& e) {
    ::unlink(temp.c_str());
    throw writeStop(e, "解压验证最终备用标书文件失败！", unzipundes);
  } catch (...) {
    ::unlink(temp.c_str());
    throw EncryptStop{"解压验证最终备用标书文件失败！"};
  }
  if (CountFiles(undes) != CountFiles(unzipundes)) {
    // errno is taken straight after the counts, before unlink can change it.
    int e = errno;
    ::unlink(temp.c_str());
    throw EncryptStop{std::string(t.countFailed) + (t.appendError ? "\r\n" + systemErrorText(e) : "")};
  }
  const std::string backup = build + "/" + packageName + ".备用标书";
  if (::rename(temp.c_str(), backup.c_str()) != 0)
    throw EncryptStop{std::string(t.renameFailed) + (t.appendError ? "\r\n" + systemErrorText(errno) : "")};
  std::string md5 = common::GetFileHashMD5(backup);
  try {
    WriteStringList(des + "/unencrypt_bs_md5.ini", {md5});
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    throw writeStop(e, "", des + "/unencrypt_bs_md5.ini");
  }
  return md5;
}

// Zips des and verifies it by extraction into unzipdes; fewer than 4 files, differing counts or a
// file under `minimum` bytes stop the run before the rename.
std::string EncryptionController::Run::bidPackage(const char* zipStep, const char* unzipStep, const char* checkStep,
                                                  std::int64_t minimum, const char* tooSmall, Span s) {
  step(zipStep);
  span(s.part(0, 70));
  auto zipProgress = [this](int v, int m) { progress(v, m); };
  const std::string temp = build + "/temp.标书";
  try {
    TZipFile::ZipDirectoryContents(temp, des, zcDeflate, zipProgress);
  } catch (const std::exception& e) {
    throw writeStop(e, "压缩最终标书文件失败！", temp);
  } catch (...) {
    throw EncryptStop{"压缩最终标书文件失败！"};
  }
  step(unzipStep);
  span(s.part(70, 100));
  try {
    TZipFile::ExtractZipFile(temp, unzipdes, zipProgress);
  } catch (const std::exception& e) {
    ::unlink(temp.c_str());
    throw writeStop(e, "解压验证最终标书文件失败！", unzipdes);
  } catch (...) {
    ::unlink(temp.c_str());
    throw EncryptStop{"解压验证最终标书文件失败！"};
  }
  step(checkStep);
  int packaged = CountFiles(des);
  if (packaged != CountFiles(unzipdes) || packaged < 4) {
    ::unlink(temp.c_str());
    throw EncryptStop{"最终标书文件验证失败，请重试加密！"};
  }
  struct stat st;
  if (::stat(temp.c_str(), &st) != 0 || st.st_size < minimum) throw EncryptStop{tooSmall};
  const std::string bidFile = build + "/" + packageName + ".标书";
  if (::rename(temp.c_str(), bidFile.c_str()) != 0) throw EncryptStop{"标书文件更名失败！"};
  return bidFile;
}

// Each package file goes into the staging area first; a refused name gets the staging's own
// message, other failures the generic one naming the export path.
void EncryptionController::Run::exportPackages() {
  for (const char* ext : kPackageExtensions) {
    const std::string name = packageName + ext;
    copying(build + "/" + name);
    int error = 0;
    if (copyFileOver(build + "/" + name, export_->folder() + "/" + name, &error)) {
      if (auto refused = export_->refusedNameMessage(name, error)) throw EncryptStop{*refused};
      throw EncryptStop{writeFailedMessage("复制标书文件至导出文件夹失败！", error, exportedPath(name))};
    }
  }
  // Only now does the export subfolder change, and all at once.
  if (auto err = export_->commit()) throw EncryptStop{"复制标书文件至导出文件夹失败！\r\n" + *err};
  if (const auto& kept = export_->keptPrevious()) log("info:加密:原导出文件夹已保留:" + *kept);
  // An earlier export subfolder still holding this bid's files is only logged and flagged.
  if (!earlierExportSub_.empty() && isEarlierExportOf(earlierExportSub_, exportNames())) {
    earlierExportBeside_ = true;
    log("info:加密:以前版本的导出文件夹仍在:" + earlierExportSub_);
  }
  // Moves the bar to the end of the current span.
  progress(1, 1);
}

}  // namespace quenby
