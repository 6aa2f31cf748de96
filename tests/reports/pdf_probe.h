#pragma once
// Calling libFolioset.so as the client does (load, call a wide export, free the result,
// unload) and reading what a report PDF shows with outside tools: the word boxes of
// `pdftotext -bbox` and the rectangles ("re") of the page contents as `qpdf --qdf` writes
// them, both in points from the page's top-left corner.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/text.h"
#include "reports/folioset_api.h"
#include "support/testutil.h"

namespace reports_test {

inline std::string LibraryPath() { return std::string(QUENBY_DIST_DIR) + "/" + FOLIOSET_LIBRARY_NAME; }

// The library loaded for one call and closed again, as the client holds it.
class Library {
 public:
  Library() : handle_(dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  explicit operator bool() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const { return dlsym(handle_, name); }
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }

 private:
  void* handle_;
};

// Calls a wide export with UTF-8 arguments (seven, eight or nine); returns its result as UTF-8.
inline std::string CallExport(const char* name, const std::vector<std::string>& args) {
  void* handle = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return "<no library>";
  std::vector<std::u16string> w;
  for (const std::string& a : args) w.push_back(common::utf8ToUtf16(a));
  char16_t* result = nullptr;
  void* fn = dlsym(handle, name);
  if (fn && w.size() == 9)
    result = reinterpret_cast<Folioset_Wide9Fn>(fn)(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(),
                                                    w[4].c_str(), w[5].c_str(), w[6].c_str(), w[7].c_str(),
                                                    w[8].c_str());
  else if (fn && w.size() == 8)
    result = reinterpret_cast<Folioset_Wide8Fn>(fn)(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(),
                                                    w[4].c_str(), w[5].c_str(), w[6].c_str(), w[7].c_str());
  else if (fn && w.size() == 7)
    result = reinterpret_cast<Folioset_Wide7Fn>(fn)(w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str(),
                                                    w[4].c_str(), w[5].c_str(), w[6].c_str());
  std::string text = result ? common::utf16ToUtf8(result) : "<no result>";
  if (auto release = reinterpret_cast<Folioset_FreeStringFn>(dlsym(handle, "Folioset_FreeString"))) release(result);
  dlclose(handle);
  return text;
}

struct Word {
  int page = 0;  // from 1
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string text;
  double cx() const { return (x1 + x2) / 2; }
  double cy() const { return (y1 + y2) / 2; }
};

struct Rule {
  int page = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool Holds(const Word& w) const {
    return w.page == page && x1 <= w.cx() && w.cx() <= x2 && y1 <= w.cy() && w.cy() <= y2;
  }
};

inline std::string XmlText(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, strlen(from), to);
  return s;
}

// The words pdftotext reads on every page, in its reading order.
inline std::vector<Word> PdfWords(const std::filesystem::path& pdf) {
  const std::string xml = testutil::run("pdftotext -bbox " + testutil::shellQuote(pdf.string()) + " -").output;
  static const std::regex item(
      R"re(<page width|<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  int page = 0;
  for (std::sregex_iterator it(xml.begin(), xml.end(), item), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (!m[1].matched) {
      ++page;
      continue;
    }
    words.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), XmlText(m[5])});
  }
  return words;
}

struct PageSize {
  double width = 0, height = 0;
};

// Each page's size as pdftotext reads it from the page's box.
inline std::vector<PageSize> PdfPageSizes(const std::filesystem::path& pdf) {
  const std::string xml = testutil::run("pdftotext -bbox " + testutil::shellQuote(pdf.string()) + " -").output;
  static const std::regex page(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
  std::vector<PageSize> sizes;
  for (std::sregex_iterator it(xml.begin(), xml.end(), page), end; it != end; ++it)
    sizes.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
  return sizes;
}

// The rectangles the page contents outline, turned to top-down y on pages `height` high.
inline std::vector<Rule> PdfRules(const std::filesystem::path& pdf, double height = 842) {
  const std::filesystem::path qdf = pdf.string() + ".qdf";
  testutil::run("qpdf --qdf --object-streams=disable " + testutil::shellQuote(pdf.string()) + " " +
                testutil::shellQuote(qdf.string()));
  const std::string data = testutil::readFile(qdf);
  std::filesystem::remove(qdf);
  static const std::regex marker(R"(%% Contents for page (\d+))");
  static const std::regex rect(R"((-?[\d.]+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+) re\b)");
  std::vector<Rule> rules;
  std::vector<std::pair<size_t, int>> pages;
  for (std::sregex_iterator it(data.begin(), data.end(), marker), end; it != end; ++it)
    pages.push_back({static_cast<size_t>(it->position()), std::stoi((*it)[1])});
  for (size_t i = 0; i < pages.size(); ++i) {
    const size_t from = pages[i].first;
    const size_t to = data.find("endstream", from);
    const std::string stream = data.substr(from, to - from);
    for (std::sregex_iterator it(stream.begin(), stream.end(), rect), end; it != end; ++it) {
      const double x = std::stod((*it)[1]), y = std::stod((*it)[2]), w = std::stod((*it)[3]), h = std::stod((*it)[4]);
      rules.push_back({pages[i].second, std::min(x, x + w), height - std::max(y, y + h), std::max(x, x + w),
                       height - std::min(y, y + h)});
    }
  }
  return rules;
}

inline int PdfPages(const std::filesystem::path& pdf) {
  return std::stoi("0" + testutil::run("qpdf --show-npages " + testutil::shellQuote(pdf.string())).output);
}

inline bool PdfSound(const std::filesystem::path& pdf) {
  return testutil::run("qpdf --check " + testutil::shellQuote(pdf.string()) + " >/dev/null 2>&1").exitCode == 0;
}

}  // namespace reports_test
