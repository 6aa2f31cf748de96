// The classic pipeline (EncryptBidClassic): checks, file key and its wrapping, seal test and
// document copy, then every file of the package encrypted, decrypted again and compared before
// the backup package and the bid package are built, unpacked again, counted and exported.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "common/ascii.h"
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
#include "workspace/price/pdf_hash.h"
#include "workspace/price/price_checks.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

// Upper-cased so the ".PDF" comparisons below match an extension in any letter case.
std::string upperExtension(const std::string& path) { return common::asciiUpper(fs::path(path).extension().string()); }

// A node without a request record yields a shared empty string, so callers can keep the reference
// without a null test.
const std::string& requestIdOf(const TreeNode& n) {
  static const std::string none;
  return n.request() ? n.request()->requestId : none;
}
const std::string& bookMarkOf(const TreeNode& n) {
  static const std::string none;
  return n.request() ? n.request()->bookMark : none;
}

}  // namespace

// Runs the whole classic pipeline. Each failure leaves through EncryptStop: a message is shown to
// the user, while an empty one only logs that the run ended. Later stages rely on fileKey, the
// working folders and the bookmark file made earlier, so the order of the sections matters.
void EncryptionController::Run::classic() {
  EncryptInput& in = *in_;
  // ---- checks ----
  if (in.page == MainPage::List) throw EncryptStop{"请到具体项目标书应答界面进行加密!"};
  if (!in.row) throw EncryptStop{"未选择投标项目!"};
  const ServerPolicy& policy = in.policy;
  // Any zero limit is refused up front. subSizeMb later sets the volume size and totalSizeMb the
  // cap on bid.zip.
  if (policy.totalSizeMb == 0 || policy.singleFileSizeMb == 0 || policy.subSizeMb == 0)
    throw EncryptStop{"获取标书大小参数异常，加密失败!"};
  if (in.treeState == 3)
    throw EncryptStop{"此项目已经加密，请先撤销加密（撤销加密方法：右击红色已加密图标，点击撤销加密即可）!"};
  chooseMethodConfirmAndExport();

  TreeModel& tv = *in.tree;
  // At least four tree nodes are required unless isnopsx is "1".
  if (tv.size() < 4 && in.isnopsx != "1") throw EncryptStop{"应答项目树结构异常，请联系管理员！"};
  bool haveTechDeviation = false, haveBizDeviation = false, haveQuotationPdf = false;
  for (TreeNode* n = tv.first(); n; n = tv.next(n)) {
    const std::string& id = requestIdOf(*n);
    if (id == "9800") haveTechDeviation = true;
    if (id == "9801") haveBizDeviation = true;
    // These ids are exempt from the empty-document check and from the quotation search. "9800" and
    // "9801" are not exempt.
    if (id == "98" || id == "980000" || id == "980100") continue;
    // The first node with an empty bookMark stops the run, naming the node and, when it has one,
    // its parent.
    if (bookMarkOf(*n).empty()) {
      if (n->parent())
        throw EncryptStop{"“" + n->parent()->text() + "->" + n->text() + "”空白！请补充完整后重新加密！"};
      throw EncryptStop{"“" + n->text() + "”空白！请补充完整后重新加密！"};
    }
    // The run needs at least one node whose bookMark contains "price_fxbjb".
    if (bookMarkOf(*n).find("price_fxbjb") != std::string::npos) haveQuotationPdf = true;
  }
  (void)haveTechDeviation, (void)haveBizDeviation;
  if (!haveQuotationPdf) throw EncryptStop{"报价pdf不存在，加密失败！"};

  if (in.Is_zgys == "1") {
    // The save's status comes back through main(); only 1 counts as saved.
    int status = main([this] { return c_.workflows_.classic().saveQuotation(); });
    if (status != 1) throw EncryptStop{"报价信息保存失败！"};
  }
  const std::string priceFile = dataFile(".price");
  if (!fileExists(priceFile)) throw EncryptStop{"报价未保存，加密失败！"};
  bool complete = false;
  try {
    // Any exception while reading the price file is reported as a verification error instead of
    // its own text.
    complete = IsOfferComplete(priceFile);
  } catch (...) {
    throw EncryptStop{"验证报价文件错误！"};
  }
  if (!complete) throw EncryptStop{"报价数据缺失，请重新报价保存！"};
  // The tbylb hash is skipped when pdfConfigStatus is "01", while the fxbjb hash is always
  // checked. Both stop with an empty message.
  if (in.pdfConfigStatus != "01" && !CheckPdfHash(bid + "/price_tbylb.pdf", priceFile, priceUi())) throw EncryptStop{};
  if (!CheckPdfHash(bid + "/price_fxbjb.pdf", priceFile, priceUi())) throw EncryptStop{};

  // ---- preparation ----
  fileKey = MakeFileKey();
  prepareFolders();
  packageName = bidPackageName(in.session.orgName, (*in.row)[siPurchaseProjectCode], in.package.packageNo(),
                               in.startTime);
  // Each span sets the progress range the next steps report into. Over the run the ranges climb
  // from 0 to 1000.
  span({0, 50});
  wrapKey(EncryptWorkflow::Classic);

  // ---- seal test and document copy ----
  const int nodes = static_cast<int>(tv.size());
  span({50, 250});
  const bool sealFrame = in.gCA.traits().sealReports;
  // The frame is looked up only when the authority seals reports. Without a frame no seal test
  // happens and documents are only copied.
  const bool frameExists = sealFrame && main([this] { return frameNow() != nullptr; });
  int done = 0;
  for (TreeNode* n = tv.first(); n; n = tv.next(n)) {
    // Every node is counted, skipped ones too, so progress reaches nodes at the end.
    progress(++done, nodes);
    // A node whose selectedIndex is in this set gets neither a seal test nor a copy.
    static const std::set<int> skipped{0, 1, 4, 5, 14, 15};
    if (skipped.count(n->selectedIndex())) continue;
    step("正在检查" + n->text() + "签章...");
    const std::string document = bookMarkOf(*n);
    const std::string& id = requestIdOf(*n);
    // Nodes with id "98" skip the seal test but are still copied when they have a document.
    if (frameExists && id != "98") {
      const std::string ext = upperExtension(document);
      bool test = false;
      if (id == "9800" || id == "9801") {
        // For "9800" and "9801", a document without an extension stops the run. A PDF is tested
        // only when the record's sealNeed is "1". Every other id tests any PDF.
        if (ext.empty()) throw EncryptStop{"请检查偏离表PDF文件是否盖章！"};
        test = n->request() && n->request()->sealNeed == "1" && ext == ".PDF";
      } else {
        test = ext == ".PDF";
      }
      if (test) {
        bool sealed = false;
        try {
          sealed = main([&] {
            IEncryptFrame* f = frameNow();
            return f && f->Is_Sign(document);
          });
        } catch (...) {
          throw EncryptStop{"获取是否盖章失败！"};
        }
        if (!sealed) {
          message(n->text() + "-标书文件未盖章！");
          // The open document is closed after the unsealed notice, and the run then stops with an
          // empty message.
          main([this] {
            if (IEncryptFrame* f = frameNow()) f->closeDocument();
          });
          throw EncryptStop{};
        }
      }
    }
    // Only the ids exempted above can reach here with an empty bookMark, and they are not copied.
    if (!document.empty()) {
      step("正在复制标书文件...");
      copyDocument(document, "复制标书文件失败！", "标书文件不存在！", "复制PDF文件至导出目录失败！");
    }
  }

  // ---- bookmark and key ----
  const std::string bookmarkFile = dataFile(".bookmark");
  // A failed write is logged and stops the run at once only for a full disk. Otherwise the check
  // below decides.
  bool bookmarkWritten = true;
  try {
    WriteBookmarkFile(bookmarkFile, {in.gBidForId, machine_.mac, machine_.cpuid}, BookmarkNodesOf(tv));
  } catch (const std::exception& e) {
    bookmarkWritten = false;
    log(std::string("error:书签文件:") + e.what());
    if (isDiskFull(e)) throw EncryptStop{diskFullMessage(bookmarkFile)};
  }
  // With isnopsx "1", a missing or invalid bookmark file is tolerated.
  if (in.isnopsx != "1" && (!bookmarkWritten || !CheckBookmarkFile(bookmarkFile)))
    throw EncryptStop{"验证书签文件失败！"};
  fetchKey(EncryptWorkflow::Classic);

  // ---- quotation data ----
  span({250, 260});
  step("正在加密报价文件...");
  try {
    // A stop raised inside keeps its text. Other exceptions become a write stop naming the target
    // file, and anything else becomes a plain failure.
    if (!DesEncryptFile(priceFile, des + "/offer.Encrypt", fileKey, [this](int v, int m) { progress(v, m); }))
      throw EncryptStop{"报价文件加密失败！"};
  } catch (const EncryptStop&) {
    throw;
  } catch (const std::exception& e) {
    throw writeStop(e, "报价文件加密失败！", des + "/offer.Encrypt");
  } catch (...) {
    throw EncryptStop{"报价文件加密失败！"};
  }
  makeFolderOrStop(check, in.package.decryptFolder());
  span({260, 270});
  step("正在解密报价文件...");
  // The quotation is decrypted with decryptKey into the check folder, and its MD5 is compared with
  // the original. This proves the key pair round-trips before the documents are packed.
  const std::string priceCheck = check + "/" + packageKey + ".price";
  try {
    if (!DesDecryptFile(des + "/offer.Encrypt", priceCheck, decryptKey, [this](int v, int m) { progress(v, m); }))
      throw EncryptStop{"报价文件解密失败！"};
  } catch (const EncryptStop&) {
    throw;
  } catch (const std::exception& e) {
    throw writeStop(e, "报价文件解密失败！", priceCheck);
  } catch (...) {
    throw EncryptStop{"报价文件解密失败！"};
  }
  step("正在校验报价文件...");
  // md5Compare returns a message only when a hash cannot be read or the two differ.
  if (auto m = md5Compare(priceFile, priceCheck,
                          {"加密报价文件Hash值读取失败！", "解密报价文件Hash值读取失败！", "报价文件加解密校验失败！"}))
    throw EncryptStop{*m};
  copyOrStop(priceFile, undes + "/offer.txt", "复制报价文件至未加密文件夹失败！", "报价文件不存在！");
  copyOrStop(bookmarkFile, docs + "/bookmark.ini", "复制书签文件失败！", "书签文件不存在！");
  if (!KeyFilesReady(des, wrappedKey)) throw EncryptStop{kKeyFilesBadMessage};

  // ---- volumes ----
  sizeLimit(docs);
  // The volume size in bytes, widened before multiplying: a subSizeMb of 20 gives 20 × 1048576 =
  // 20971520.
  const std::uint64_t block = static_cast<std::uint64_t>(policy.subSizeMb) * 1048576;
  auto zipProgress = [this](int percent) { progress(percent, 100); };
  step("正在压缩标书文件夹...");
  span({270, 420});
  bool diskFull = false;
  if (!ZipFolderInVolumes(false, block, des + "/bid.zip", zipProgress, docs, nullptr, &diskFull))
    throw EncryptStop{diskFull ? diskFullMessage(des + "/bid.zip") : "压缩标书文件夹失败！"};
  step("正在解压标书文件...");
  span({420, 500});
  // The volumes are unpacked into volTest and the file counts compared. Fewer than two documents
  // also fails.
  if (!ZipFolderInVolumes(true, 0, des + "/bid.zip", zipProgress, volTest, nullptr, &diskFull))
    throw EncryptStop{diskFull ? diskFullMessage(volTest) : "解压标书文件验证失败！"};
  const int docCount = CountFiles(docs);
  if (docCount != CountFiles(volTest) || docCount < 2) throw EncryptStop{"标书文件验证失败，请重试加密！"};
  const int n = CountZipVolumes(des);
  int copyError = 0;
  // copyFileOver returns true on failure and leaves the error in copyError.
  if (copyFileOver(des + "/bid.zip", undes + "/bid.zip", &copyError))
    throw EncryptStop{writeFailedMessage("复制标书文件至未加密文件夹失败！", copyError, undes + "/bid.zip")};
  // Extra volumes 1 to n-1 are copied under the names bid plus their suffix; bid.zip itself was
  // copied above.
  for (int i = 1; i < n; ++i)
    if (copyFileOver(des + "/bid.zip" + VolumeSuffix(i), undes + "/bid" + VolumeSuffix(i), &copyError))
      throw EncryptStop{
          writeFailedMessage("复制分卷标书文件至未加密文件夹失败！", copyError, undes + "/bid" + VolumeSuffix(i))};
  if (!fileExists(undes + "/bid.zip")) throw EncryptStop{"标书文件不存在！"};
  std::string error;
  if (!AppendKeyInfoFilesBackup(in.gBidForId, des + "/keyinfo.ini", in.updateVersion, n, undes, &error))
    throw EncryptStop{"未加密文件夹keyinfo文件增加信息失败！"};
  {
    struct stat st;
    if (::stat((des + "/bid.zip").c_str(), &st) != 0) throw common::UserMessage("无法打开文件 " + des + "/bid.zip");
    // The cap applies to bid.zip alone, in bytes: a totalSizeMb of 50 allows 52428800.
    if (static_cast<std::int64_t>(st.st_size) > static_cast<std::int64_t>(policy.totalSizeMb) * 1048576)
      throw EncryptStop{"加密失败,标书pdf文件过大,不允许超过" + std::to_string(policy.totalSizeMb) +
                        "兆,请优化后重试！"};
  }
  std::vector<VolumeJob> jobs;
  jobs.push_back({des + "/bid.zip",
                  des + "/加密.标书文件",
                  check + "/bid.zip",
                  {"加密失败！",
                   "解密失败！",
                   {"加密标书文件Hash值读取失败！", "解密标书文件Hash值读取失败！", "标书文件加解密校验失败！"}}});
  // Sized to at least one element and never resized afterwards, so the c_str pointers stored in
  // jobs below stay valid while jobs is used.
  std::vector<std::string> volumeMessages(static_cast<size_t>(std::max(n, 1)));
  for (int i = 1; i < n; ++i)
    volumeMessages[static_cast<size_t>(i)] = "标书分卷文件bid.zip" + VolumeSuffix(i) + "加解密校验失败！";
  for (int i = 1; i < n; ++i)
    jobs.push_back({des + "/bid.zip" + VolumeSuffix(i),
                    des + "/加密.标书文件" + EncryptedVolumeSuffix(i),
                    check + "/bid.zip" + VolumeSuffix(i),
                    {"加密分卷失败！",
                     "解密分卷失败！",
                     {"加密分卷文件Hash值读取失败！", "解密分卷文件Hash值读取失败！",
                      volumeMessages[static_cast<size_t>(i)].c_str()}}});
  auto volumeStep = [this](size_t i) { step(i == 0 ? "正在加密标书文件..." : "正在加密分卷文件..."); };
  span({500, 850});
  // The jobs are encrypted with fileKey, decrypted with decryptKey into the check folder and
  // compared. A returned message stops the run.
  if (auto m = desRoundTripVolumes(jobs, fileKey, decryptKey, volumeStep, [this](int v, int m) { progress(v, m); }))
    throw EncryptStop{*m};
  try {
    ::unlink((des + "/bid.zip").c_str());
    for (int i = 1; i < n; ++i) ::unlink((des + "/bid.zip" + VolumeSuffix(i)).c_str());
    DeleteFolderTree(docs);
    DeleteFolderTree(volTest);
  } catch (...) {
    throw EncryptStop{"删除包及文件夹失败！"};
  }

  // ---- backup package ----
  const std::string backupMd5 = backupPackage({"正在打包备用标书文件...", "正在解压验证...",
                                               "最终备用标书文件验证失败，请重试加密！", "备用标书文件更名失败！",
                                               true},
                                              {850, 910});

  // ---- key information ----
  if (!AppendKeyInfoFiles(in.gBidForId, des + "/keyinfo.ini", in.updateVersion, n, des,
                          common::GetFileHashMD5(des + "/加密.标书文件"), backupMd5, &error))
    throw EncryptStop{"keyinfo文件增加信息失败！"};
  // keyinfo.ini receives n, the encrypted file's MD5 and the backup package's MD5. It can
  // therefore be written only after backupPackage, and it is checked before keyinfoRoundTrip.
  if (!CheckKeyInfoFile(des + "/keyinfo.ini")) throw EncryptStop{"验证keyinfo文件失败！"};
  span({910, 920});
  keyinfoRoundTrip();

  // ---- bid package ----
  bidPackage("正在压缩最终标书文件...", "正在解压验证最终标书文件...", "", 10240,
             "加密失败提示：你的标书文件加密出现问题(不足10KB),请重试或及时联系管理员！", {920, 990});
  span({990, 1000});
  exportPackages();

  // false skips the hosted panel update; the classic workflow's state tree is then marked as
  // encrypted.
  finishEncrypted(false);
}

}  // namespace quenby
