// The hosted pipeline (EncryptBidSaas): the classic checks and key handling, then the bid
// encrypted group by group (every document group of the seal tree, the attachments and the
// price tables each become a volume set of their own), the price data and the bookmark file as
// files of their own, and the two archives as in the classic pipeline.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/md5.h"
#include "common/user_message.h"
#include "core/file_des.h"
#include "platform/disk_full.h"
#include "workspace/encryption/bookmark_file.h"
#include "workspace/encryption/encryption_pipeline.h"
#include "workspace/encryption/key_info_files.h"
#include "workspace/encryption/key_info_pieces.h"
#include "workspace/encryption/volume_folders.h"
#include "workspace/encryption/volume_zip.h"
#include "workspace/package/package_identity.h"
#include "workspace/price/pdf_hash.h"
#include "workspace/price/price_checks.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

// Nodes without a request read as one shared empty TRequest, so every field comes back empty
// instead of the caller needing a null check; in groupsSealPass such a node has an empty
// actionType and passes the "未响应" check.
const TRequest& recordOf(const TreeNode& n) {
  static const TRequest none;
  return n.request() ? *n.request() : none;
}

// The price checks of a group only tell why in the log; the group's own message is shown.
class LoggedPriceUi : public IPriceUi {
 public:
  // Used in processGroup around CheckPdfHash: both kinds of message go to the run's log with the
  // "info:加密:" prefix and ShowError's second argument is dropped, so a failed hash shows only the
  // group's "报价PDF可能被篡改" stop.
  explicit LoggedPriceUi(EncryptionController::Run& run) : run_(run) {}
  void ShowMessage(const std::string& text) override { run_.log("info:加密:" + text); }
  void ShowError(const std::string& text, const std::string&) override { run_.log("info:加密:" + text); }

 private:
  EncryptionController::Run& run_;
};

// Messages shown directly on the main thread.
class ViewPriceUi : public IPriceUi {
 public:
  // Calls the view directly, so it must be built and used inside a main() call, as the consistency
  // check in hosted() does.
  explicit ViewPriceUi(IEncryptView& view) : view_(view) {}
  void ShowMessage(const std::string& text) override { view_.showMessage(text); }
  void ShowError(const std::string& text, const std::string&) override { view_.showMessage(text); }

 private:
  IEncryptView& view_;
};

// The top-level node text that marks the attachment group, compared in isEmptyAttachmentGroup,
// isFileGroup and processGroup.
constexpr std::string_view kAttachmentGroup = "附件上传";

// A tender that asks for no attachment sends its attachment part without items. There is
// nothing to zip: the group is left out of the package, as it is for a seal tree without the
// part, rather than written as a volume set of no file.
bool isEmptyAttachmentGroup(const TreeNode& n) { return !n.parent() && n.text() == kAttachmentGroup && n.count() == 0; }

// The nodes pass "2" makes a volume set of: the bid-document groups, the attachments, the
// price tables.
bool isFileGroup(const TreeNode& n) {
  // Excluded first, so an empty attachment node neither counts toward the groups that share the
  // bar nor reaches processGroup.
  if (isEmptyAttachmentGroup(n)) return false;
  // A group is a node whose parent is titled "投标文件", or a top-level node titled "附件上传" or "电子报价";
  // the "投标文件" node itself is not one.
  return (n.parent() && n.parent()->text() == "投标文件") ||
         (!n.parent() && (n.text() == kAttachmentGroup || n.text() == "电子报价"));
}

}  // namespace

// The order matters: checks, dialogs and export place before any folder is cleared, then keys,
// then the seal pass over the whole tree before any file is copied, then the groups, the bookmark,
// the keyinfo files, the backup archive, the bid archive and the export; any failure ends the run
// by throwing EncryptStop.
void EncryptionController::Run::hosted() {
  EncryptInput& in = *in_;

  // ---- checks ----
  if (in.page == MainPage::List || in.package.hostedStep() != HostedStep::Seal)
    throw EncryptStop{std::string(kHostedNotInSealStep)};
  if (!in.row) throw EncryptStop{"未选择投标项目!"};
  const ServerPolicy& policy = in.policy;
  // These limits feed sizeLimit (totalSizeMb) and the volume size in processGroup (subSizeMb); a
  // zero in any of them stops before any dialog or folder is touched.
  if (policy.totalSizeMb == 0 || policy.singleFileSizeMb == 0 || policy.subSizeMb == 0)
    throw EncryptStop{"获取标书大小参数异常，加密失败!"};
  // A tree state of 3 is taken as already encrypted, and the message tells the user to undo first.
  if (in.treeState == 3)
    throw EncryptStop{"此项目已经加密，请先撤销加密（撤销加密方法：右击红色已加密图标，点击撤销加密即可）!"};
  // Runs on the main thread because ViewPriceUi shows its messages there and the check reads the
  // open package; a false result stops with no further message, the check having shown its own.
  if (policy.checkPriceConsistency) {
    bool consistent = main([this] {
      ViewPriceUi ui(c_.view_);
      return CheckPriceConsistency(c_.w_.package, ui);
    });
    if (!consistent) throw EncryptStop{};
  }
  chooseMethodConfirmAndExport();
  TreeModel& tvgz = *in.tree;
  if (tvgz.size() < 2) throw EncryptStop{"应答项目树结构异常，请联系管理员！"};

  // ---- preparation and key ----
  prepareFolders();
  makeFolderOrStop(check, in.package.decryptFolder());
  // Built from the same organisation, project code, package number and start time as exportNames
  // and chooseMethodConfirmAndExport use, so the package checked against the export folder is the
  // one exported.
  packageName = bidPackageName(in.session.orgName, (*in.row)[siPurchaseProjectCode], in.package.packageNo(),
                               in.startTime);
  // The file key is wrapped, then fetchKey stores the wrapped key and unwraps it into decryptKey;
  // each later round trip encrypts with fileKey and decrypts with decryptKey to prove the pair
  // matches.
  fileKey = MakeFileKey();
  span({0, 50});
  wrapKey(EncryptWorkflow::Hosted);
  fetchKey(EncryptWorkflow::Hosted);

  // ---- seal pass, key files, file pass ----
  span({50, 100});
  for (int i = 0; i < tvgz.topCount(); ++i) groupsSealPass(*tvgz.top(i));
  // Checks the key files that wrapKey and fetchKey left in des before any group is encrypted.
  if (!KeyFilesReady(des, wrappedKey)) throw EncryptStop{kKeyFilesBadMessage};
  // Counted before the file pass so its range divides evenly; for 3 groups the bar runs 100–350,
  // 350–600 and 600–850.
  int groups = 0;
  tvgz.forEach([&](TreeNode& n) {
    groups += isFileGroup(n) ? 1 : 0;
    if (isEmptyAttachmentGroup(n)) log("info:加密:附件上传没有文件，不列入标书");
  });
  int groupsDone = 0;
  for (int i = 0; i < tvgz.topCount(); ++i) groupsFilePass(*tvgz.top(i), {100, 850}, groups, groupsDone);

  // ---- bookmark ----
  span({850, 860});
  const std::string bookmarkFile = dataFile(".bookmark");
  bool written = true;
  // A write failure is logged; a full disk gets its own message, any other failure falls through
  // to "验证书签文件失败！".
  try {
    WriteBookmarkFileSaas(bookmarkFile, {in.gBidForId, machine_.mac, machine_.cpuid}, BookmarkNodesOf(*in.review));
  } catch (const std::exception& e) {
    written = false;
    log(std::string("error:书签文件:") + e.what());
    if (isDiskFull(e)) throw EncryptStop{diskFullMessage(bookmarkFile)};
  }
  if (!written || !CheckBookmarkFileSaas(bookmarkFile)) throw EncryptStop{"验证书签文件失败！"};
  // desRoundTrip encrypts into des, decrypts into the check folder and compares hashes, returning
  // the message to show when a step fails and nothing on success.
  if (auto m = desRoundTrip(
          bookmarkFile, des + "/bookmark.Encrypt", check + "/" + packageKey + ".bookmark", fileKey, decryptKey,
          {"书签文件加密失败！",
           "书签文件解密失败！",
           {"加密书签文件Hash值读取失败！", "解密书签文件Hash值读取失败！", "书签文件加解密校验失败！"}}))
    throw EncryptStop{*m};
  // The plain copy in undes goes into the backup archive.
  copyOrStop(bookmarkFile, undes + "/bookmark.ini", "复制书签文件至未加密文件夹失败！", "书签文件不存在！");

  // ---- key information and packages ----
  const std::string info = HostedInfoMembers(des);
  const std::string packageText = HostedMembersText(packageGroups_, info);
  const std::string backupText = HostedMembersText(backupGroups_, info);
  // The undes keyinfo must be complete before backupPackage zips undes, and the backup's MD5 is
  // then written into the des keyinfo; reversing these steps would leave the hash out of the
  // package.
  if (!AppendKeyInfoFilesSaasBackup(in.gBidForId, des + "/keyinfo.ini", undes + "/keyinfo.ini", backupText))
    throw EncryptStop{"增加未加密keyinfo文件失败！"};
  if (!CheckKeyInfoFileSaas(undes + "/keyinfo.ini")) throw EncryptStop{"验证未加密keyinfo文件失败！"};
  const std::string backupMd5 = backupPackage({"打包备用标书文件...", "解压备用标书文件...",
                                               "最终未加密标书文件验证失败，请重试加密！", "备用标书文件更名失败！",
                                               false},
                                              {860, 910});
  if (!AppendKeyInfoFilesSaas(in.gBidForId, des + "/keyinfo.ini", in.updateVersion, packageText, backupMd5))
    throw EncryptStop{"keyinfo文件增加信息失败！"};
  if (!CheckKeyInfoFileSaas(des + "/keyinfo.ini")) throw EncryptStop{"验证keyinfo文件失败！"};
  span({910, 920});
  // Encrypted only now that the des keyinfo holds its last entry, and before bidPackage zips des.
  keyinfoRoundTrip();
  // 30720 bytes is the 30 KB floor the message names; a smaller final archive stops the run.
  bidPackage("打包标书文件...", "解压标书文件...", "校验标书文件...", 30720,
             "加密失败提示：你的标书文件加密出现问题(不足30KB),请重试或及时联系管理员！", {920, 990});
  span({990, 1000});
  exportPackages();
  finishEncrypted(true);
}

// Pass "1": every node answered, every document that needs a seal sealed.
void EncryptionController::Run::groupsSealPass(TreeNode& n) {
  // A node with an action type but no document is unanswered; a node without a request has neither
  // and passes.
  const TRequest& r = recordOf(n);
  if (!r.actionType.empty() && r.bookMark.empty()) throw EncryptStop{n.text() + "-未响应"};
  // Only when the policy asks for seals, the node needs one, the CA seals reports and it is
  // neither of the two price tables.
  if (in_->policy.sealsRequired && r.sealNeed == "1" && r.requestName != "开标一览表" &&
      r.requestName != "分项报价表" && in_->gCA.traits().sealReports) {
    // With no frame the seal cannot be asked about, and the node passes without a check.
    bool haveFrame = main([this] { return frameNow() != nullptr; });
    if (haveFrame) {
      bool sealed = false;
      // Any exception from Is_Sign becomes the one message "获取是否盖章失败！".
      try {
        sealed = main([&] {
          IEncryptFrame* f = frameNow();
          return f && f->Is_Sign(r.bookMark);
        });
      } catch (...) {
        throw EncryptStop{"获取是否盖章失败！"};
      }
      if (!sealed) {
        // The frame's document is closed before the run stops.
        main([this] {
          if (IEncryptFrame* f = frameNow()) f->closeDocument();
        });
        throw EncryptStop{n.text() + "-未盖章"};
      }
    }
  }
  // Descends into all children, groups or not, so a document at any depth is checked.
  for (int i = 0; i < n.count(); ++i) groupsSealPass(*n.child(i));
}

// Pass "2": the groups, each zipped into volumes and encrypted; each has its share of the bar.
void EncryptionController::Run::groupsFilePass(TreeNode& n, Span s, int groups, int& done) {
  // Integer shares of the range: with s {100, 850}, 3 groups and done 1, width 750 gives 100 +
  // 750·1/3 = 350 to 100 + 750·2/3 = 600.
  if (isFileGroup(n)) {
    const int width = s.to - s.from;
    processGroup(n, {s.from + width * done / groups, s.from + width * (done + 1) / groups});
    ++done;
  }
  // The counter is shared by reference through the recursion, so groups get consecutive shares in
  // tree order.
  for (int i = 0; i < n.count(); ++i) groupsFilePass(*n.child(i), s, groups, done);
}

void EncryptionController::Run::processGroup(TreeNode& n, Span s) {
  // copiedByName_ is cleared per group, so the duplicate-name check covers one group's docs
  // folder.
  span(s.part(0, 15));
  if (!makeFolder(docs)) throw EncryptStop{writeFailedMessage("复制标书文件失败！", errno, docs)};
  copiedByName_.clear();
  std::string key;
  std::vector<OriginalFile> files;
  auto add = [&](const TreeNode& fileNode, const TreeNode& groupNode, HostedFileType type) {
    files.push_back({recordOf(fileNode).requestId, type, recordOf(fileNode).bookMark, recordOf(groupNode).requestId,
                     recordOf(groupNode).requestName});
  };
  // A bid-document group is keyed by its request id; a group without children is itself the
  // document, otherwise each direct child is one and deeper nodes are not copied.
  if (n.parent()) {
    key = recordOf(n).requestId;
    if (n.count() == 0) {
      copyDocument(recordOf(n).bookMark, "复制标书文件失败！", "标书文件不存在！", "复制PDF文件至导出目录失败！");
      add(n, n, HostedFileType::BidDocument);
    } else {
      for (int i = 0; i < n.count(); ++i) {
        copyDocument(recordOf(*n.child(i)).bookMark, "复制标书文件失败！", "标书文件不存在！",
                     "复制PDF文件至导出目录失败！");
        add(*n.child(i), n, HostedFileType::BidDocument);
      }
    }
  } else if (n.text() == kAttachmentGroup) {
    key = "attachment";
    for (int i = 0; i < n.count(); ++i) {
      copyDocument(recordOf(*n.child(i)).bookMark, "复制标书文件失败！", "标书文件不存在！",
                   "复制PDF文件至导出目录失败！");
      add(*n.child(i), n, HostedFileType::Attachment);
    }
  } else {
    key = "bidOpen";
    LoggedPriceUi quiet(*this);
    for (int i = 0; i < n.count(); ++i) {
      TreeNode& p = *n.child(i);
      const bool summary = p.text() == "开标一览表";
      const std::string kind = summary ? "price" : "subprice";
      const std::string name = summary ? "offer" : "price";
      const std::string dataPath = dataFile("." + kind);
      // A price node without a document child still has its data file encrypted below.
      if (p.count() > 0) {
        TreeNode& d = *p.child(0);
        const std::string& document = recordOf(d).bookMark;
        bool untouched = true;
        // The hash check applies to these two PDF names only; any other document passes as
        // untouched.
        if (document.find("price_tbylb.pdf") != std::string::npos)
          untouched = CheckPdfHash(bid + "/price_tbylb.pdf", dataFile(".price"), quiet);
        else if (document.find("price_fxbjb.pdf") != std::string::npos)
          untouched = CheckPdfHash(bid + "/price_fxbjb.pdf", dataFile(".subprice"), quiet);
        if (!untouched) throw EncryptStop{"报价PDF可能被篡改，请重新生成！"};
        copyDocument(document, "复制报价PDF文件失败！", "报价PDF文件不存在！", "复制报价PDF文件至导出目录失败！");
        add(d, p, HostedFileType::PriceTable);
      }
      // The data file is required whether or not a PDF was found.
      if (!fileExists(dataPath)) throw EncryptStop{"报价未保存，加密失败！"};
      step("正在加密报价文件...");
      const std::string checkCopy = check + "/" + packageKey + "." + kind;
      if (auto m = desRoundTrip(dataPath, des + "/" + name + ".Encrypt", checkCopy, fileKey, decryptKey,
                                {"报价文件加密失败！",
                                 "报价文件解密失败！",
                                 {"加密报价文件Hash值读取失败！", "解密报价文件Hash值读取失败！",
                                  "报价文件加解密校验失败！"}},
                                [this](int v, int m) { progress(v, m); }))
        throw EncryptStop{*m};
      copyOrStop(dataPath, undes + "/" + name + ".txt", "复制报价文件至未加密文件夹失败！", "报价文件不存在！");
    }
  }
  // The group key names the volume files: it must stay one plain name without a dot, or the
  // parts would be named after another key.
  if (!isSafeFileName(key) || key.find('.') != std::string::npos) throw EncryptStop{"标书文件分组编号异常，加密失败！"};
  std::string originals;
  try {
    originals = OriginalFilesText(files);
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    throw EncryptStop{"keyinfo文件增加信息失败！"};
  }

  // The total limit is applied to this group's docs folder, not to the bid as a whole.
  sizeLimit(docs);
  // The volume size in bytes: a policy of 5 MB gives 5 × 1048576 = 5242880.
  const std::uint64_t block = static_cast<std::uint64_t>(in_->policy.subSizeMb) * 1048576;
  auto zipProgress = [this](int percent) { progress(percent, 100); };
  const std::string archive = des + "/" + key + ".zip";
  step("正在打包标书文件...");
  span(s.part(15, 40));
  bool diskFull = false;
  if (!ZipFolderInVolumes(false, block, archive, zipProgress, docs, nullptr, &diskFull))
    throw EncryptStop{diskFull ? diskFullMessage(archive) : "压缩标书文件夹失败！"};
  step("正在解压标书文件...");
  span(s.part(40, 50));
  // Extracted into volTest and compared by file count with docs; an archive holding no file also
  // fails.
  if (!ZipFolderInVolumes(true, 0, archive, zipProgress, volTest, nullptr, &diskFull))
    throw EncryptStop{diskFull ? diskFullMessage(volTest) : "解压标书文件验证失败！"};
  const int count = CountFiles(docs);
  if (count != CountFiles(volTest) || count < 1) throw EncryptStop{"标书文件验证失败，请重试加密！"};

  // Counts the volumes in des, which holds this group's archive only because each earlier group
  // removed its own at the end.
  const int volumes = CountZipVolumes(des);
  int error = 0;
  // A true return from copyFileOver is treated as a failure, with error holding the number for the
  // message.
  if (copyFileOver(archive, undes + "/" + key + ".zip", &error))
    throw EncryptStop{writeFailedMessage("复制标书文件至未加密文件夹失败！", error, undes + "/" + key + ".zip")};
  for (int i = 1; i < volumes; ++i)
    if (copyFileOver(archive + VolumeSuffix(i), undes + "/" + key + VolumeSuffix(i), &error))
      throw EncryptStop{
          writeFailedMessage("复制分卷标书文件至未加密文件夹失败！", error, undes + "/" + key + VolumeSuffix(i))};
  const std::string title = recordOf(n).requestName;
  try {
    // The backup element is added before encryption, so undes is described whether or not the
    // encrypted copy follows.
    backupGroups_.push_back(HostedGroupElement(KeyInfoCopy::Backup, undes, key, volumes, originals, title));
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    throw EncryptStop{"增加未加密keyinfo文件失败！"};
  }
  if (!fileExists(undes + "/" + key + ".zip")) throw EncryptStop{"标书文件不存在！"};

  std::vector<VolumeJob> jobs;
  // Sized up front and never resized afterwards, because the jobs keep c_str pointers into these
  // strings; index 0 stays unused.
  std::vector<std::string> partMessages(static_cast<size_t>(std::max(volumes, 1)));
  jobs.push_back({archive,
                  des + "/" + key + ".加密.标书文件",
                  check + "/" + key + ".zip",
                  {"加密失败！",
                   "解密失败！",
                   {"加密标书文件Hash值读取失败！", "解密标书文件Hash值读取失败！", "标书文件加解密校验失败！"}}});
  for (int i = 1; i < volumes; ++i)
    partMessages[static_cast<size_t>(i)] = "分卷文件zip" + VolumeSuffix(i) + "加解密校验失败！";
  for (int i = 1; i < volumes; ++i)
    jobs.push_back({archive + VolumeSuffix(i),
                    des + "/" + key + ".加密.标书文件" + EncryptedVolumeSuffix(i),
                    check + "/" + key + ".zip" + VolumeSuffix(i),
                    {"加密分卷失败！",
                     "解密分卷失败！",
                     {"加密分卷文件Hash值读取失败！", "解密分卷文件Hash值读取失败！",
                      partMessages[static_cast<size_t>(i)].c_str()}}});
  // The first job is the main archive, the rest its volumes, which picks the step text.
  auto volumeStep = [this](size_t i) { step(i == 0 ? "正在加密标书文件..." : "正在加密分卷文件..."); };
  span(s.part(50, 100));
  if (auto m = desRoundTripVolumes(jobs, fileKey, decryptKey, volumeStep, [this](int v, int m) { progress(v, m); }))
    throw EncryptStop{*m};
  try {
    packageGroups_.push_back(HostedGroupElement(KeyInfoCopy::Package, des, key, volumes, originals, title));
  } catch (const std::exception& e) {
    log(std::string("error:") + e.what());
    throw EncryptStop{"keyinfo文件增加信息失败！"};
  }
  // The plain archive, its volumes and both temporary folders must go, or the next group would
  // count them as its own volumes and the final package would take them in.
  try {
    ::unlink(archive.c_str());
    for (int i = 1; i < volumes; ++i) ::unlink((archive + VolumeSuffix(i)).c_str());
    DeleteFolderTree(docs);
    DeleteFolderTree(volTest);
  } catch (...) {
    throw EncryptStop{"删除包及文件夹失败！"};
  }
}

}  // namespace quenby
