#pragma once
// Whether every page draws only with objects the file holds. qpdf reads a reference to an
// object that is listed free, missing from the cross-reference or of another generation as
// null, without a warning, while readers that rebuild the cross-reference still find it: a
// change built on that read would drop what the page shows. The import refuses such a file,
// and a change neither appends to it nor writes it anew.
//
// Header only: the import check and the seal layer both read with qpdf, and each links it.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quenby {

struct UnheldReference {
  int page = 0;  // 1-based
  QPDFObjGen object;
};

// The first page, in page order, that reaches an object the file does not hold through its
// contents, its resources (its own or inherited, and all they name) or its annotations (and
// their appearances); nullopt when there is none. Links back up the page tree and where a
// click leads (destinations, actions) are not followed: they draw nothing on the page.
inline std::optional<UnheldReference> firstUnheldReference(QPDF& pdf) {
  std::set<QPDFObjGen> held;
  for (const auto& entry : pdf.getXRefTable()) held.insert(entry.first);
  static const std::set<std::string> kNotDrawn = {"/Parent", "/P", "/Dest", "/A", "/AA", "/PA", "/B", "/IRT"};
  std::set<QPDFObjGen> seen;
  std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
  for (size_t i = 0; i < pages.size(); ++i) {
    QPDFObjectHandle& dict = pages[i];
    std::vector<QPDFObjectHandle> todo;
    // Every entry as written: qpdf leaves out of getKeys() those it reads as null.
    for (const auto& [key, value] : dict.getDictAsMap())
      if (!kNotDrawn.count(key)) todo.push_back(value);
    if (!dict.hasKey("/Resources")) todo.push_back(QPDFPageObjectHelper(dict).getAttribute("/Resources", false));
    while (!todo.empty()) {
      QPDFObjectHandle o = todo.back();
      todo.pop_back();
      if (o.isIndirect()) {
        const QPDFObjGen og = o.getObjGen();
        if (!seen.insert(og).second) continue;
        if (!held.count(og)) return UnheldReference{static_cast<int>(i + 1), og};
      }
      if (o.isArray()) {
        for (QPDFObjectHandle& item : o.getArrayAsVector()) todo.push_back(item);
      } else if (o.isDictionary() || o.isStream()) {
        QPDFObjectHandle entries = o.isStream() ? o.getDict() : o;
        for (const auto& [key, value] : entries.getDictAsMap())
          if (!kNotDrawn.count(key)) todo.push_back(value);
      }
    }
  }
  return std::nullopt;
}

}  // namespace quenby
