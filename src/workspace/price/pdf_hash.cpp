/*
 * Records and checks an MD5 digest of a generated price PDF inside a quotation JSON file. Both
 * operations first require both files to exist. Both then load the quotation through LoadPriceText
 * and take the quotation object as the root, or as the first element when the root is an array.
 * BuildPdfHash rewrites the whole file through StorePriceLine with one entry per PDF name.
 * CheckPdfHash finds the first entry with that name and compares it with a fresh digest of the
 * PDF's bytes.
 */
#include "workspace/price/pdf_hash.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

#include "common/datetime.h"
#include "common/json.h"
#include "common/logger.h"
#include "common/md5.h"
#include "workspace/price/price_files.h"

namespace quenby {

namespace {

namespace fs = std::filesystem;

// The key is the file name without folder or extension: "/bid/price_tbylb.pdf" gives
// "price_tbylb", so the same table rebuilt in another folder replaces the same entry.
std::string EntryName(const std::string& pdfFile) { return fs::path(pdfFile).stem().string(); }

std::string LocalTimeText() {
  common::LocalTime t = common::localNow();
  char buf[32];
  // The fields are zero-padded, so month 3 prints as "03". The 19 characters plus the NUL fit in
  // the 32-byte buffer.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

common::Json LoadQuotation(const std::string& priceFile) {
  std::optional<std::string> text = LoadPriceText(priceFile);
  // A missing file throws instead of returning an empty value, so both callers end in their catch
  // blocks.
  if (!text) throw std::runtime_error("missing " + priceFile);
  return common::Json::parse(*text);
}

common::Json& QuotationObject(common::Json& root) {
  if (root.isArray()) {
    // An empty array holds no quotation object; the throw sends the caller to its error message.
    if (root.size() == 0) throw std::runtime_error("empty quotation array");
    return root[0];
  }
  return root;
}

// Missing files are reported the same way by both operations.
bool FilesPresent(const std::string& pdfFile, const std::string& priceFile, IPriceUi& ui) {
  if (!fs::exists(pdfFile)) {
    ui.ShowMessage("没有找到：" + pdfFile);
    return false;
  }
  if (!fs::exists(priceFile)) {
    ui.ShowMessage(std::string(kNoPriceFile));
    return false;
  }
  return true;
}

}  // namespace

bool BuildPdfHash(const std::string& APdfFile, const std::string& APriceFile, IPriceUi& ui) {
  if (!FilesPresent(APdfFile, APriceFile, ui)) return false;
  try {
    const std::string name = EntryName(APdfFile);
    const std::string hash = common::Md5DigestToHex(common::Md5OfFile(APdfFile));
    common::Json root = LoadQuotation(APriceFile);
    common::Json& offer = QuotationObject(root);
    if (!offer.isObject()) throw std::runtime_error("quotation is no object");
    common::Json entry = common::Json::object();
    entry.set(name, hash);
    entry.set("modifytime", LocalTimeText());
    common::Json* list = offer.member("PdfHash");
    if (list && list->isArray()) {
      auto& items = list->items();
      // Any earlier object entry keyed by this PDF's name is removed before the new one is
      // appended. Entries for other PDFs, and elements that are not objects, stay.
      std::erase_if(items, [&](const common::Json& e) { return e.isObject() && e.member(name) != nullptr; });
      list->push(std::move(entry));
    } else {
      common::Json fresh = common::Json::array();
      fresh.push(std::move(entry));
      offer.set("PdfHash", std::move(fresh));
    }
    // The root is written, not just the quotation object, so an array root keeps its other
    // elements.
    StorePriceLine(APriceFile, root.dump());
  } catch (const std::exception& e) {
    common::programLog("error:" + APdfFile + ": " + e.what());
    ui.ShowMessage("生成" + APdfFile + "文件的Hash值失败！");
    // A table without its recorded hash would fail every later check: stop here.
    return false;
  }
  return true;
}

bool CheckPdfHash(const std::string& APdfFile, const std::string& APriceFile, IPriceUi& ui) {
  if (!FilesPresent(APdfFile, APriceFile, ui)) return false;
  const std::string noHashInfo = "没有找到" + APdfFile + "文件的hash信息\r\n请重新【保存报价】后，再生成PDF文件";
  const std::string name = EntryName(APdfFile);
  std::string hash, recorded;
  try {
    hash = common::Md5DigestToHex(common::Md5OfFile(APdfFile));
    common::Json root = LoadQuotation(APriceFile);
    const common::Json& offer = QuotationObject(root);
    const common::Json* list = offer.isObject() ? offer.member("PdfHash") : nullptr;
    // An absent or empty list gets the "no hash information" message rather than the mismatch one.
    if (!list || !list->isArray() || list->size() == 0) {
      ui.ShowMessage(noHashInfo);
      return false;
    }
    // The first matching entry wins. BuildPdfHash leaves at most one per name.
    for (const common::Json& e : list->items()) {
      const common::Json* value = e.isObject() ? e.member(name) : nullptr;
      if (value) {
        recorded = value->asText();
        break;
      }
    }
  } catch (const std::exception& e) {
    // An unreadable quotation file holds no usable hash either.
    common::programLog("error:" + APriceFile + ": " + e.what());
    ui.ShowMessage(noHashInfo);
    return false;
  }
  // No matching entry leaves recorded empty, so a missing entry and a wrong value both end in the
  // mismatch message below.
  if (!hash.empty() && recorded == hash) return true;
  ui.ShowMessage(APdfFile + "文件的hash值不正确\r\n请重新【保存报价】后，再生成PDF文件");
  return false;
}

}  // namespace quenby
