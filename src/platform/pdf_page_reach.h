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
#include <utility>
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
  // The keys of a resource category (/Font, /XObject, ...), of an appearance's states and of a
  // Type 3 font's glyphs are names the file chose ("/P", "/A" as well): all are drawn.
  enum class Level { Plain, Categories, Names };
  static const std::set<std::string> kCategories = {"/Resources", "/AP"};
  struct Item {
    QPDFObjectHandle object;
    Level level;
  };
  // An object is read once for each way it is reached: as a name map it shows more.
  std::set<std::pair<QPDFObjGen, Level>> seen;
  std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
  for (size_t i = 0; i < pages.size(); ++i) {
    QPDFObjectHandle& dict = pages[i];
    std::vector<Item> todo;
    auto entriesOf = [&](QPDFObjectHandle entries, Level level) {
      for (const auto& [key, value] : entries.getDictAsMap()) {
        if (level == Level::Names) {
          todo.push_back({value, Level::Plain});
        } else if (level == Level::Categories) {
          todo.push_back({value, Level::Names});
        } else if (!kNotDrawn.count(key)) {
          todo.push_back({value, kCategories.count(key) ? Level::Categories
                                 : key == "/CharProcs"  ? Level::Names
                                                        : Level::Plain});
        }
      }
    };
    // Every entry as written: qpdf leaves out of getKeys() those it reads as null.
    entriesOf(dict, Level::Plain);
    if (!dict.hasKey("/Resources"))
      todo.push_back({QPDFPageObjectHelper(dict).getAttribute("/Resources", false), Level::Categories});
    while (!todo.empty()) {
      Item item = todo.back();
      todo.pop_back();
      QPDFObjectHandle& o = item.object;
      if (o.isIndirect()) {
        const QPDFObjGen og = o.getObjGen();
        if (!seen.insert({og, item.level}).second) continue;
        if (!held.count(og)) return UnheldReference{static_cast<int>(i + 1), og};
      }
      if (o.isArray()) {
        for (QPDFObjectHandle& element : o.getArrayAsVector()) todo.push_back({element, Level::Plain});
      } else if (o.isStream()) {
        entriesOf(o.getDict(), Level::Plain);  // an appearance or a glyph is a stream of its own
      } else if (o.isDictionary()) {
        entriesOf(o, item.level);
      }
    }
  }
  return std::nullopt;
}

}  // namespace quenby
