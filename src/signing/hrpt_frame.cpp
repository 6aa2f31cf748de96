// THRPTFrm: seal application set-up, documents, positions, seal tools and the seal events.
#include "signing/hrpt_frame.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/ascii.h"
#include "common/secret.h"
#include "signing/cert_reply.h"
#include "signing/hrpt_tool_icons.h"

namespace quenby {

namespace {

constexpr const char* kBuiltinTools1 =
    "打开文档;保存文档;全部保存;查找指定的文本;附注;打字机工具;高亮文本工具;删除线文本工具;下划线文本工具;箭头工具;"
    "线条工具;矩形工具;椭圆形工具;插入图片戳记;全文批阅;批阅选项;上一个;下一个;查找选项;基本工具;手型工具;快照工具;"
    "文本工具;手写签名;";
constexpr const char* kBuiltinTools2 = "距离工具;周长工具;面积工具;插入戳记模型;";
constexpr const char* kSealSettingFailed = "签章设置失败,可能导致盖章或加密失败，请检查电子签章及相应服务";

// The match is a substring anywhere in the path, so "d/price_tbylb.pdf.bak" also counts. Only
// these paths get the main window's hash check before a seal tool runs.
bool isPricePdf(const std::string& path) {
  return path.find("price_fxbjb.pdf") != std::string::npos || path.find("price_tbylb.pdf") != std::string::npos;
}

}  // namespace

// parts_ is declared first, so it is moved in before the references below read its pointers. A
// missing control throws before any Connect; a missing window throws invalid_argument instead.
THRPTFrm::THRPTFrm(HrptFrameParts parts)
    : parts_(std::move(parts)),
      SPApplication1(parts_.SPApplication1 ? *parts_.SPApplication1 : throw ControlNotInstalled("电子签章控件未安装")),
      RS_CertSafe1(parts_.RS_CertSafe1 ? *parts_.RS_CertSafe1 : throw ControlNotInstalled("证书客户端未安装")),
      ui_(parts_.ui ? *parts_.ui : throw std::invalid_argument("signing frame without a window")) {
  if (parts_.RSAsync1) parts_.RSAsync1->Connect(this);
  SPApplication1.Connect(this);
}

THRPTFrm::~THRPTFrm() {
  SPApplication1.Connect(nullptr);
  if (parts_.RSAsync1) parts_.RSAsync1->Connect(nullptr);
  // Clears the file key of an unfinished phone-scan wrap before the string is destroyed.
  wipeSecret(pendingFileKey_);
}

void THRPTFrm::DeliverControlEvents() {
  if (parts_.RSAsync1) parts_.RSAsync1->DeliverEvents();
}

// Throws when the set-up found no digital-signature add-in. Every document call made without one
// fails this way instead of dereferencing null.
ISPDigitalSignature& THRPTFrm::addin() {
  if (!iWebPDFFun) throw ControlCallFailed("电子签章组件未加载");
  return *iWebPDFFun;
}

void THRPTFrm::enableCustomTools(const std::string& list, bool enable) { addin().EnableTools(list, enable); }

void THRPTFrm::SPApplication1ApplicationCreate() {
  // The old add-in serves only WaterMark; every other document call goes through the new one.
  iWebPDFFun_old = SPApplication1.PdfFunAddin("KingGrid.iWebPDFFun");
  iWebPDFFun = SPApplication1.DigitalSignatureAddin("KingGrid.iWebPDF2015");
  if (iWebPDFFun) {
    iWebPDFFun->ApplyToBuiltinTools(kBuiltinTools1, 2);
    iWebPDFFun->ApplyToBuiltinTools(kBuiltinTools2, 2);
    iWebPDFFun->Initialise(0);
    for (int option : {14, 19, 16}) SPApplication1.SetOptionSwitch(option, 0);
    iWebPDFFun->AddToolWithPicture("10", "介质盖章", hrptToolPicture(10));
    iWebPDFFun->AddToolWithPicture("11", "手机扫码盖章", hrptToolPicture(11));
    iWebPDFFun->AddToolWithPicture("12", "手机扫码换章", hrptToolPicture(12));
    iWebPDFFun->AddToolWithIcon("13", "批量验证", 51);
    iWebPDFFun->AddToolWithIcon("14", "骑缝章", 52);
    // The five custom tools start switched off; Open switches on those that the policy allows.
    iWebPDFFun->EnableTools(kAllHrptTools, false);
  }
  try {
    // An empty business name falls back to "QELDA". The reply is not inspected: only an exception
    // from the client shows the settings message.
    CertReply reply(RS_CertSafe1.RS_ConfigParameters("bussName", FBussName.empty() ? "QELDA" : FBussName));
    (void)reply;
  } catch (const std::exception&) {
    ui_.ShowMessage(kSealSettingFailed);
  }
}

bool THRPTFrm::setqzsz(const std::string& Value) {
  try {
    RS_CertSafe1.RS_ConfigParameters("bussName", Value);
    FBussName = Value;
  } catch (const std::exception&) {
    ui_.ShowMessage(kSealSettingFailed);
  }
  return false;
}

int THRPTFrm::Open(const std::string& sFileName) {
  int opened = 0;
  std::string ext;
  auto dot = sFileName.find_last_of('.');
  auto slash = sFileName.find_last_of("/\\");
  // The extension counts only after the last separator, so "C:\a.b\file" has none. "x.pdf" and
  // "x.PDF" both open; any other file is not opened, but it still sets the tools and becomes
  // FPdfFile.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = sFileName.substr(dot);
  if (common::asciiUpper(ext) == ".PDF") {
    addin().OpenFile(sFileName);
    opened = 1;
  }
  const OpenPackage* package = parts_.package;
  // With no package, or an encrypted one, the tools stay as they were.
  if (package && !package->encrypted()) {
    switch (policy().sealTools) {
      case SealTools::PhoneAndKey: enableCustomTools(kAllHrptTools, true); break;
      case SealTools::PhoneOnly: enableCustomTools("11;12", true); break;
      case SealTools::KeyOnly: enableCustomTools("10;13;14", true); break;
    }
    // In the hosted workflow seals are placed only in the seal step.
    if (package->hosted() && package->hostedStep() != HostedStep::Seal) enableCustomTools(kAllHrptTools, false);
  }
  FPdfFile = sFileName;
  return opened;
}

int THRPTFrm::CloseAll() {
  FPdfFile.clear();
  if (!iWebPDFFun) return 0;
  iWebPDFFun->EnableTools(kAllHrptTools, false);
  iWebPDFFun->CloseDocument();
  return iWebPDFFun->PageCount();
}

int THRPTFrm::PageCount() { return iWebPDFFun ? iWebPDFFun->PageCount() : 0; }

bool THRPTFrm::GetStartXY(std::string& startXY, int& curPage) {
  curPage = addin().CurrentPage();
  startXY = std::to_string(curPage);
  return true;
}

bool THRPTFrm::GetEndXY(std::string& endXY, int& curPage) { return GetStartXY(endXY, curPage); }

int THRPTFrm::SetCoordinate(const std::string& Value) {
  // Page marks are stored texts; one that is not a number must not stop the caller.
  std::string v = Value;
  // For "  7 " both erases leave "7". An all-blank text becomes empty, because find_last_not_of
  // gives npos and npos+1 wraps to 0.
  v.erase(0, v.find_first_not_of(" \t"));
  v.erase(v.find_last_not_of(" \t") + 1);
  int page = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), page);
  // "12a" fails the end check and "99999999999" fails with result_out_of_range; both give 0 and
  // the page does not change.
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return 0;
  addin().ShowPage(page);
  return 1;
}

bool THRPTFrm::SetHint(const std::string& Value) {
  FHint = Value;
  return true;
}

std::string THRPTFrm::GetHint() const { return FHint; }

bool THRPTFrm::EnableToolsmenu(int setval) {
  // Only switching off has an effect; Open decides which tools a document gets.
  if (setval == 0 && iWebPDFFun) iWebPDFFun->EnableTools(kAllHrptTools, false);
  return true;
}

// Opens the file in the viewer and closes it again, so whatever document was shown is closed
// afterwards.
bool THRPTFrm::Is_Sign(const std::string& fileName) {
  ISPDigitalSignature& a = addin();
  a.OpenFile(fileName);
  int count = a.SealCount();
  a.CloseDocument();
  return count > 0;
}

// Counts the seals of the document already shown; the file name is ignored.
bool THRPTFrm::Is_Sign_noclose(const std::string&) { return addin().SealCount() > 0; }

int THRPTFrm::WaterMark(const std::string& setval, const std::string& setval2) {
  if (!iWebPDFFun_old) throw ControlCallFailed("电子签章水印组件未加载");
  ISPDigitalSignature& a = addin();
  int pages = a.PageCount();
  bool first = iWebPDFFun_old->AddTextWatermark(1, pages, setval, 20.0, 10, 45, 0, -1, 400, "水印名称", 0, 2, 1);
  pages = a.PageCount();
  bool second = iWebPDFFun_old->AddTextWatermark(1, pages, setval2, 20.0, 10, 45, 0, -1, 200, "水印名称", 0, 2, 1);
  a.SaveDocument(currentDocumentPath());
  // Each watermark covers pages 1 to the count read just before it. The document is saved either
  // way, and 1 is returned only when both watermarks were added.
  return first && second ? 1 : 0;
}

std::string THRPTFrm::currentDocumentPath() {
  return SPApplication1.CurrentDocumentFolder() + SPApplication1.CurrentDocumentName();
}

void THRPTFrm::sealReported(bool added) {
  std::string path = currentDocumentPath();
  addin().SaveDocument(path);
  ISealCallbacks* main = parts_.mainFrm;
  if (!main) return;
  // A hosted package reports through the saas callbacks; a classic package, or no package at all,
  // uses the classic ones.
  if (parts_.package && parts_.package->hosted()) {
    if (added)
      main->signaturesaas(path, FPriceFile);
    else
      main->delsignaturesaas(path, FPriceFile);
  } else {
    if (added)
      main->signature(path, FPriceFile);
    else
      main->delsignature(path, FPriceFile);
  }
}

void THRPTFrm::SPApplication1AddSignature(int) { sealReported(true); }
void THRPTFrm::SPApplication1DelSignature(int) { sealReported(false); }

std::string THRPTFrm::CheckCertInWhiteList() {
  CertReply reply(RS_CertSafe1.RS_CheckCertInWhiteList());
  // A verdict that cannot be read does not let the certificate through.
  if (!reply.readable()) return "证书白名单校验失败，请检查证书客户端！";
  // A readable reply with any code other than "0000", even a missing code, refuses the
  // certificate. Its msg is returned, or a default refusal text when msg is empty.
  if (reply.code() != "0000") {
    std::string msg = reply.msg();
    return msg.empty() ? "证书不在白名单中！" : msg;
  }
  return {};
}

std::string THRPTFrm::readKeyIdent() {
  try {
    CertReply reply(RS_CertSafe1.RS_GetKeyIdent());
    // A missing member, an unreadable reply or an exception all give an empty identifier, which
    // certificateMakerCheck treats as not allowed.
    return reply.get("data.keyIdent").value_or("");
  } catch (const std::exception&) {
    return {};
  }
}

THRPTFrm::Verdict THRPTFrm::certificateMakerCheck() {
  const ServerPolicy& p = policy();
  if (!p.checkCaFactory) return Verdict::Go;
  std::string ident = readKeyIdent();
  // This is a substring test: ident "AB" passes against the list "XAB;CD" because find matches
  // inside any entry.
  if (!ident.empty() && p.caFactoryIdentCodes.find(ident) != std::string::npos) return Verdict::Go;
  switch (p.caFactoryTips) {
    case CaFactoryTips::Warn: ui_.ShowMessage(p.caFactoryTipsTitle); return Verdict::Go;
    case CaFactoryTips::Refuse: ui_.ShowMessage(p.caFactoryTipsTitle); return Verdict::Stop;
    case CaFactoryTips::None: break;
  }
  return Verdict::Go;
}

void THRPTFrm::SPApplication1ToolsClick(int nIndex, const std::string&) {
  // Only indexes 10 to 14 are this frame's custom tools; a click on any other index is left to the
  // seal application.
  if (nIndex < 10 || nIndex > 14) return;
  if ((nIndex == 10 || nIndex == 14) && policy().checkCertWhiteList) {
    std::string verdict = CheckCertInWhiteList();
    if (!verdict.empty()) {
      ui_.ShowMessage(verdict);
      return;
    }
  }
  // For price PDFs only, a failed hash check stops the tool before any key test. Without a main
  // window or a price file, the check is skipped.
  if (!FPdfFile.empty() && !FPriceFile.empty() && isPricePdf(FPdfFile) && parts_.mainFrm &&
      !parts_.mainFrm->CheckPdfHash(FPdfFile, FPriceFile))
    return;
  ISPDigitalSignature& a = addin();
  switch (nIndex) {
    case 10:
      // Tool 10 needs the key inserted; tools 11 and 12 need it removed. Tool 12 also prepares the
      // key seal before the phone seal.
      if (!a.KeyInserted()) {
        ui_.ShowMessage("请确认是否插入ukey证书！");
        return;
      }
      if (certificateMakerCheck() == Verdict::Stop) return;
      a.PrepareKeySeal();
      a.PrepareSeal();
      a.SetSealParameter("SignByCalibrary", "1", 0);
      a.StartSealOperation(1);
      break;
    case 11:
    case 12:
      if (a.KeyInserted()) {
        ui_.ShowMessage("请确认ukey证书是否已拔出！");
        return;
      }
      if (nIndex == 12) a.PrepareKeySeal();
      a.PrepareSeal();
      a.SetSealParameter("SignByCalibrary", "0", 0);
      a.SetSealOption("ruizhengtong", "true");
      a.SetSealOption("title", "电子签章系统");
      a.StartSealOperation(1);
      break;
    // Tool 13 starts its operation with no key, white-list or maker checks.
    case 13: a.StartSealOperation(4); break;
    case 14:
      // Tool 14 passes the white-list check but skips the key-present test and the maker check
      // that tool 10 makes.
      a.PrepareKeySeal();
      a.PrepareSeal();
      a.SetSealParameter("SignByCalibrary", "1", 0);
      a.StartSealOperation(0);
      break;
  }
}

}  // namespace quenby
