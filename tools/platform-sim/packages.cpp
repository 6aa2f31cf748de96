/*
 * Keeps the one package table that every package page reads. It holds five built-in packages, plus
 * long-name and synthetic packages that setters switch on before the server starts, and packageOf
 * resolves an id against them in that order. Each SimPackage stores its guide text, built once by
 * classicGuide or hostedGuide, so the package's name and number also appear in its steps. An id
 * found nowhere still gets a package named after the id, so a scenario's own package list never
 * fails to resolve.
 */
#include "packages.h"

#include <charconv>

namespace sim {

namespace {

// Four characters, a backslash and r then a backslash and n, not control characters, so the guide
// carries the line breaks as escaped text.
constexpr const char* kBreak = "\\r\\n";
constexpr const char* kDeadline = "投标截止时间：2024年6月18日9时30分，请在截止时间前完成加密并上传投标文件。";

// The classic workflow's steps; `seal` is how the authority's seal is placed.
std::string classicGuide(const std::string& name, const std::string& no, const std::string& seal,
                         const std::string& keyNote) {
  return name + "（第" + no + "包）投标文件编制流程：" + kBreak +
         "1. 点击“标书应答”，在左侧目录中选择评审项，导入投标文件（PDF）并标记起止页码；" + kBreak +
         "2. 在“偏离表”中导入技术偏离表；" + kBreak +
         "3. 在“报价部分”填写分项报价，点击“报价保存”，再点击“报价盖章”生成报价表；" + kBreak + "4. " + seal +
         "对投标文件、偏离表和报价表加盖投标人公章；" + kBreak + "5. 点击“标书加密”生成加密投标文件。" + keyNote +
         kBreak + kDeadline;
}

std::string hostedGuide(const std::string& name, const std::string& no) {
  return name + "（第" + no + "包）投标文件编制流程：" + kBreak +
         "1. 点击“上传文件”，为每个响应文件导入PDF，在附件页上传业绩证明材料；" + kBreak +
         "2. 点击“响应”，选择分册，标记各评审项所在页码，并在“电子报价”中填写开标一览表和分项报价表；" + kBreak +
         "3. 点击“盖章”，插入凯特CA证书介质，对需要盖章的文件加盖电子签章；" + kBreak +
         "4. 点击“标书加密”生成加密投标文件。加密时请只插入一个证书介质。" + kBreak + kDeadline;
}

// Every package built here gets requestMethod "0", the classic workflow; the hosted package in the
// table spells out "1" itself. keyNote goes after the last step and before the deadline line.
SimPackage classic(const std::string& id, const std::string& name, const std::string& no, const char* ca,
                   const char* encryptType, const std::string& seal, const std::string& keyNote = "") {
  // Fields in SimPackage order: id, name, number, requestMethod, ca, encryptType, guide.
  return {id, name, no, "0", ca, encryptType, classicGuide(name, no, seal, keyNote)};
}

}  // namespace

const std::vector<SimPackage>& packages() {
  // A function-local static, built on the first call; the returned reference stays valid for the
  // rest of the run.
  static const std::vector<SimPackage> list = {
      classic("PKG-CLASSIC-01", "福州市数据中心设备采购项目", "1", "HRPT", "1",
              "使用“介质盖章”（插入CA证书介质，输入PIN码）"),
      {"PKG-HOSTED-01", "福建省政务云运维服务采购项目", "2", "1", "FJCA_KT", "1",
       hostedGuide("福建省政务云运维服务采购项目", "2")},
      // Classic packages of the other three authorities.
      classic("PKG-CLASSIC-KT", "福州市教育装备采购项目", "3", "FJCA_KT", "1", "使用“介质盖章”（凯特CA证书）",
              "加密时请只插入一个证书介质。"),
      // A "BJCA" package names the envelope's recipients: "B", the holder alone.
      classic("PKG-CLASSIC-BJCA", "北京市档案数字化服务项目", "4", "BJCA", "B", "使用“电子签章”（北京CA证书）"),
      classic("PKG-CLASSIC-FJCA", "泉州市医疗设备采购项目", "5", "FJCA", "1", "使用“电子签章”（福建CA证书）"),
  };
  return list;
}

namespace {
int syntheticCount = 0;
constexpr std::string_view kSyntheticPrefix = "PKG-SYN-";
}  // namespace

// A negative count is stored as zero, so with the option off the check n <= syntheticCount in
// packageOf rejects every synthetic id.
void setSyntheticPackageCount(int count) { syntheticCount = count > 0 ? count : 0; }
int syntheticPackageCount() { return syntheticCount; }

// Built afresh on each call and never stored. The package number is 100 + n, so for n = 7 the id
// is "PKG-SYN-7" and the number is "107", above the built-in numbers 1 to 6.
SimPackage syntheticPackage(int n) {
  std::string no = std::to_string(n);
  return classic(std::string(kSyntheticPrefix) + no, "合成采购项目" + no, std::to_string(100 + n), "HRPT", "1",
                 "使用“介质盖章”（插入CA证书介质，输入PIN码）");
}

namespace {
bool longNamesListed = false;

// n Chinese characters of a plausible project name (3 bytes each in UTF-8).
std::string chineseName(std::string_view start, size_t characters) {
  static const char* filler[] = {"省", "市", "区", "县", "级", "公", "共", "服", "务", "平", "台", "建", "设", "运",
                                 "维", "及", "配", "套", "设", "备", "采", "购", "与", "安", "装", "调", "试", "项"};
  std::string name(start);
  size_t n = 0;
  while (name.size() < characters * 3) name += filler[n++ % (sizeof filler / sizeof *filler)];
  return name;
}
}  // namespace

void setLongNamePackagesListed(bool listed) { longNamesListed = listed; }

const std::vector<SimPackage>& longNamePackages() {
  static const std::vector<SimPackage> none;
  // The list is built on first use whatever the flag says; the flag only picks which vector is
  // returned.
  static const std::vector<SimPackage> list = [] {
    const std::string seal = "使用“介质盖章”（插入CA证书介质，输入PIN码）";
    // The two split names start from this same string, so their first 252 bytes are identical.
    const std::string shared = chineseName("厦门市", 84);
    return std::vector<SimPackage>{
        classic("PKG-LONG-84", chineseName("漳州市", 84), "6", "HRPT", "1", seal),
        classic("PKG-LONG-A", shared + "第一标段项", "6", "HRPT", "1", seal),
        classic("PKG-LONG-B", shared + "第二标段项", "6", "HRPT", "1", seal),
    };
  }();
  return longNamesListed ? list : none;
}

SimPackage packageOf(std::string_view packageId) {
  for (const SimPackage& p : packages())
    if (p.packageId == packageId) return p;
  for (const SimPackage& p : longNamePackages())
    if (p.packageId == packageId) return p;
  // A synthetic id resolves only if everything after the prefix parses as an int in
  // 1..syntheticCount. With a count of 5, "PKG-SYN-3" resolves, while "PKG-SYN-6", "PKG-SYN-3x"
  // and "PKG-SYN-" fall through to the fallback.
  if (packageId.starts_with(kSyntheticPrefix)) {
    std::string_view digits = packageId.substr(kSyntheticPrefix.size());
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= syntheticCount)
      return syntheticPackage(n);
  }
  // The fallback: a name that embeds the id, package number "1", the classic workflow, and a short
  // placeholder guide.
  return {std::string(packageId), "采购项目（" + std::string(packageId) + "）", "1", "0", "HRPT", "1", "流程提示！"};
}

}  // namespace sim
