/*
 * Answers the simulated platform's JSON calls. Two tables map a method and path to a reply
 * function; the login table is searched before this one. findEndpoint picks the entry whose path
 * ends the request path. canonicalRequest rebuilds, from the decoded members, the exact request
 * text the client must have written. The entry's reply function then builds the default answer
 * from the Call: okReply when the call is accepted, a returned refusal for a bad token, or a
 * thrown RequestFault for a malformed request. The only mutable state is attachmentsListed, which
 * getResponseTree reads on every call.
 */
#include "endpoints.h"

#include "packages.h"
#include "qr_picture.h"
#include "sim_crypto.h"

namespace sim {

// The code is the string "200", not a number; data goes in unchanged, whether it is an object, an
// array or a plain string.
Json okReply(Json data) {
  Json r;
  r["code"] = "200";
  r["msg"] = "成功";
  r["data"] = std::move(data);
  return r;
}

namespace {

// Stays true unless setAttachmentsListed changes it; getResponseTree reads it afresh on each call.
bool attachmentsListed = true;

}  // namespace

void setAttachmentsListed(bool listed) { attachmentsListed = listed; }

namespace {

// A refusal has no data member, and msg and message carry the same text. It is returned, not
// thrown, so the caller gets a reply body with this code instead of the HTTP 400 that a
// RequestFault means.
Json refused(const char* code, const char* msg) {
  Json r;
  r["code"] = code;
  r["msg"] = msg;
  r["message"] = msg;
  return r;
}

// --- default replies, one function per endpoint -------------------------------------------

Json verification(const Call& c) {
  Json d;
  d["result"] = "true";
  d["message"] = "政府采购云平台（模拟）";
  // QUENBY_VERSION has to expand to a string literal, because it is joined to "VQN" by literal
  // concatenation.
  d["client"]["quenby"]["version"] = "VQN" QUENBY_VERSION;
  d["client"]["quenby"]["url"] = c.baseUrl + "/download/quenby-setup.exe";
  d["client"]["quenby"]["fileHash"] = "9e107d9d372bb6826bd81d3542a419d6";
  d["calogin"] = "0";
  d["caType"] = "HRPT";
  d["totalSize"] = "300";
  d["singleSize"] = "100";
  d["subSize"] = "50";
  d["singleAttachSize"] = "100";
  d["allAttachSize"] = "500";
  d["attachCount"] = "20";
  d["attachmentExt"]["type01"] = Json::array({{{"arrayName", "pdf"}}, {{"arrayName", "doc"}}});
  d["attachmentExt"]["type02"] = Json::array({{{"arrayName", "jpg"}}});
  d["attachmentExt"]["type03"] = Json::array();
  return okReply(std::move(d));
}

Json handshake(const Call&) { return okReply("ok"); }

Json getServerDate(const Call& c) {
  // Any non-empty gSupplierId is malformed. An absent member also reads as empty through
  // Call::field, so it passes.
  if (!c.field("gSupplierId").empty()) throw RequestFault("the server-date body is always {\"gSupplierId\":\"\"}");
  return okReply("2024-05-20 09:30:00");
}

// Only a few members come from the package: name, number, code, id, CA, encrypt type, request
// method and guide. Every other member is the same fixed string in every row. bidforId prefixes
// the id, so packageId "P7" gives "BID-P7".
Json projectRow(const SimPackage& p) {
  Json r;
  r["purchaseProjectName"] = p.projectName;
  r["packageNo"] = p.packageNo;
  r["purchaseProjectCode"] = p.projectCode();
  r["purchaserMode"] = "公开招标";
  r["castTime"] = "2024-06-18 09:30:00";
  r["updateVersion"] = "1";
  r["fileUpdated"] = "0";
  r["packageId"] = p.packageId;
  r["gCA"] = p.ca;
  r["encrypt_type"] = p.encryptType;
  r["encrypt_info"] = "";
  r["systemName"] = "政府采购供应商投标文件编辑客户端";
  r["waterMarking"] = "0";
  r["qrCodeEnable"] = "0";
  r["projectType"] = "A";
  r["multiplePrice"] = "false";
  r["caVersionCheckEnable"] = "0";
  r["caMinVersion"] = "1.0";
  r["caVersionTipsType"] = "1";
  r["caVersionTipsTitle"] = "";
  r["caFactoryCheckEnable"] = "0";
  r["caFactoryTipsType"] = "1";
  r["caFactoryTipsTitle"] = "";
  r["caFactoryIndentCodes"] = "";
  r["requestMethod"] = p.requestMethod;
  r["bidforId"] = "BID-" + p.packageId;
  r["pdfConfigStatus"] = "1";
  r["offerPdfName"] = "报价一览表";
  r["pdfCountLimit"] = "-1";
  r["guideDescription"] = p.guide;
  r["environmentVersion"] = "1";
  r["supplierName"] = kSupplierName;
  r["signTips"] = "投标人公章";
  r["priceCheckType"] = "0";
  r["purchaserModeCode"] = "1";
  r["encryptSuccessTip"] = "投标文件加密成功！";
  r["caKeyCheck"] = "0";
  r["cxfStampEnable"] = "1";
  return r;
}

Json getTenderList(const Call& c) {
  // A wrong or missing token gets the platform's expiry refusal, not a fault.
  if (c.field("token") != kToken) return refused("240002", "token过期，请重新登入！");
  Json rows = Json::array();
  // Rows go out in this order: the listed packages, then the long-name ones, then synthetic
  // packages 1 to syntheticPackageCount(). A count of zero or less adds none.
  for (const SimPackage& p : packages()) rows.push_back(projectRow(p));
  for (const SimPackage& p : longNamePackages()) rows.push_back(projectRow(p));
  for (int n = 1; n <= syntheticPackageCount(); ++n) rows.push_back(projectRow(syntheticPackage(n)));
  return okReply(std::move(rows));
}

// The request is ignored, so every package gets the same single qualification item and the same
// deviation table.
Json getAllRequests(const Call&) {
  Json d;
  d["updateVersion"] = "1";
  Json item;
  item["title"] = "营业执照";
  item["requestId"] = "1001";
  item["scoreRange"] = "0";
  item["context"] = "<p>提供有效的营业执照副本</p>";
  item["needAttachment"] = "0";
  Json part;
  part["title"] = "资格审查";
  part["context"] = Json::array({item});
  d["evaluation"] = Json::array({part});
  Json dev;
  dev["title"] = "技术偏离表";
  dev["requestPath"] = "";
  dev["actionType"] = 1;
  dev["sealNeed"] = 1;
  Json devPart;
  devPart["title"] = "偏离表";
  devPart["children"] = Json::array({dev});
  d["deviation"] = Json::array({devPart});
  return okReply(std::move(d));
}

// importedFileType is a comma list such as "jpg,png,pdf". Every member here is a string, unlike
// the numeric actionType and sealNeed in getAllRequests.
Json responseFile(const char* id, const char* title, const char* context, const char* actionType, const char* sealNeed,
                  const char* types) {
  Json f;
  f["requestId"] = id;
  f["title"] = title;
  f["context"] = context;
  f["actionType"] = actionType;
  f["sealNeed"] = sealNeed;
  f["importedFileType"] = types;
  return f;
}

Json reviewItem(const char* id, const char* title, const char* context, const char* actionType, const char* sealNeed) {
  Json i;
  i["requestId"] = id;
  i["title"] = title;
  i["context"] = context;
  i["actionType"] = actionType;
  i["sealNeed"] = sealNeed;
  return i;
}

Json reviewPart(const char* id, const char* title, Json children) {
  Json p;
  p["requestId"] = id;
  p["title"] = title;
  p["children"] = std::move(children);
  return p;
}

// The hosted package: response files in a part and in a group, an attachment, review items of
// two parts to be mapped and marked, and the quotation part with its two tables.
Json getResponseTree(const Call& c) {
  if (c.field("token") != kToken) return refused("240002", "token过期，请重新登入！");
  Json d;
  d["updateVersion"] = "1";
  Json group;
  group["requestId"] = "2003";
  group["title"] = "资格证明文件";
  group["context"] = "<p>资格证明材料</p>";
  group["children"] = Json::array({responseFile("2004", "营业执照", "<p>营业执照副本</p>", "0", "0", "pdf")});
  Json docs;
  docs["title"] = "投标文件";
  docs["context"] = "<p>投标文件正文</p>";
  docs["children"] = Json::array({responseFile("2001", "投标函", "<p>投标函及附录</p>", "0", "1", "pdf"),
                                  responseFile("2002", "技术方案", "<p>技术方案全文</p>", "0", "1", "pdf"), group});
  Json attachments;
  attachments["title"] = "附件上传";
  attachments["context"] = "";
  attachments["children"] = Json::array();
  // With attachments unlisted, the part still appears in the tree, only with an empty children
  // array.
  if (attachmentsListed)
    attachments["children"].push_back(
        responseFile("2101", "业绩证明材料", "<p>合同扫描件</p>", "2", "0", "jpg,png,pdf"));
  d["tree"] = Json::array({docs, attachments});
  d["evaluation"] = Json::array(
      {reviewPart("3001", "商务评审",
                  Json::array({reviewItem("3002", "类似项目业绩", "<p>近三年类似项目业绩</p>", "3", "0"),
                               reviewItem("3003", "企业资质", "<p>相关资质证书</p>", "3", "0")})),
       reviewPart("3100", "技术评审",
                  Json::array({reviewItem("3101", "技术方案响应", "<p>技术方案的完整性</p>", "3", "0")})),
       reviewPart("3200", "电子报价",
                  Json::array({reviewItem("3201", "开标一览表", "", "1", "1"),
                               reviewItem("3202", "分项报价表", "", "1", "1")}))});
  return okReply(std::move(d));
}

Json queryTechDeviation(const Call&) {
  Json d;
  // The template is sent as Base64 so that its binary bytes survive inside the JSON text.
  d["contents"] = base64Encode(deviationTemplateBytes());
  d["fileName"] = "技术偏离表模板.doc";
  d["filePath"] = "/template/techDeviation.doc";
  return okReply(std::move(d));
}

Json queryQrCode(const Call& c) {
  // md5 is the only member checked. A missing packageId goes into the check URL as an empty
  // string.
  if (c.field("md5").empty()) throw RequestFault("md5 must not be empty");
  return okReply(base64Encode(qrJpeg(quotationCheckUrl(c.baseUrl, c.field("packageId"), c.field("md5")))));
}

Json version(const Call&) { return okReply(QUENBY_VERSION); }

}  // namespace

std::string deviationTemplateBytes() {
  // A few bytes of every kind, so that a client that treats the template as text is caught.
  std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00\r\n\x1A\xFF", 14);
  // The literal holds a NUL byte, so it needs the explicit length 14; without it the string would
  // end at that byte. If the text cannot be converted to CP936, nothing is added.
  bytes += utf8ToCp936("技术偏离表模板：序号、招标要求、投标响应、偏离说明\r\n").value_or("");
  // Every byte value from 0 to 255 once, in order, so the result is 14 + converted text length +
  // 256 bytes.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

const std::vector<Endpoint>& endpoints() {
  // Built once on the first call and never changed, so the pointers that findEndpoint hands out
  // stay valid. Only rf_verification sets blankAfterFirstComma, and both QR code endpoints share
  // queryQrCode.
  static const std::vector<Endpoint> table = {
      {"rf_verification", "POST", "spi/v1/client/rf_verification", {"siteUrl", "clientCode"}, true, verification},
      {"qryProjectInfo", "GET", "quote/qryProjectInfo/333", {}, false, handshake},
      {"rf_getServerDate", "POST", "spi/v1/tenderFile/rf_getServerDate", {"gSupplierId"}, false, getServerDate},
      {"rf_getTenderList",
       "POST",
       "spi/v1/tenderFile/rf_getTenderList",
       {"supplierOrgId", "token"},
       false,
       getTenderList},
      {"rf_getAllRequests",
       "POST",
       "spi/v1/tenderFile/rf_getAllRequests",
       {"packageId", "supplierOrgId", "updateVersion"},
       false,
       getAllRequests},
      {"rf_getResponseTree",
       "POST",
       "spi/v1/tenderFile/rf_getResponseTree",
       {"packageId", "supplierOrgId", "updateVersion", "token"},
       false,
       getResponseTree},
      {"rf_queryTechDeviation",
       "POST",
       "spi/v1/tenderFile/rf_queryTechDeviation",
       {"packageId", "supplierOrgId"},
       false,
       queryTechDeviation},
      {"rf_queryQrCode",
       "POST",
       "spi/v1/tenderFile/rf_queryQrCode",
       {"packageId", "supplierOrgId", "md5"},
       false,
       queryQrCode},
      {"rf_queryQrCodeBytes",
       "POST",
       "spi/v1/tenderFile/rf_queryQrCodeBytes",
       {"packageId", "supplierOrgId", "md5"},
       false,
       queryQrCode},
      {"version", "GET", "ordo-cxf/basic/version", {}, false, version},
  };
  return table;
}

const Endpoint* findEndpoint(std::string_view method, std::string_view path) {
  // The path ends with the endpoint's path, after a "/" (any context path before it).
  auto matches = [&](const Endpoint& e) {
    // The size test guarantees a character before the suffix, so the index is in range and an
    // exact path match is refused. For example, "/ebid/spi/v1/client/rf_verification" matches
    // rf_verification, but "/xspi/v1/client/rf_verification" does not, because the character
    // before the suffix is 'x'.
    return e.method == method && path.size() > e.path.size() && path.ends_with(e.path) &&
           path[path.size() - e.path.size() - 1] == '/';
  };
  // The login table is searched first and the first match wins.
  for (const auto* table : {&loginEndpoints(), &endpoints()})
    for (const Endpoint& e : *table)
      if (matches(e)) return &e;
  return nullptr;
}

std::string canonicalRequest(const Endpoint& e, const Json& request, std::string& why) {
  // Counting first lets the loop index e.members[i] for every request member. This relies on
  // ordered_json keeping members in the order they were parsed.
  if (request.size() != e.members.size()) {
    why = "request must have exactly the members";
    for (auto m : e.members) why += std::string(" ") + std::string(m);
    // On each failure, why names the broken rule and the result is empty.
    return {};
  }
  std::string text = "{";
  size_t i = 0;
  for (auto it = request.begin(); it != request.end(); ++it, ++i) {
    if (it.key() != e.members[i]) {
      why = "request member " + std::to_string(i + 1) + " must be " + std::string(e.members[i]);
      return {};
    }
    if (!it.value().is_string()) {
      why = "request member " + it.key() + " must be a string";
      return {};
    }
    // With blankAfterFirstComma, only the first separator gets a blank. For example,
    // {"siteUrl":"a","clientCode":"b"} becomes {"siteUrl":"a", "clientCode":"b"}.
    if (i > 0) text += (i == 1 && e.blankAfterFirstComma) ? ", " : ",";
    // Key and value both go through dump, so quotes and control characters are escaped the way
    // nlohmann writes them.
    text += Json(it.key()).dump() + ":" + it.value().dump();
  }
  return text + "}";
}

}  // namespace sim
