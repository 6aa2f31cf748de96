#pragma once
// Helpers the PDF writer tests share: a fixed clock, writing a document to a file, reading
// the cross-reference section back, and the outside checkers.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "support/testutil.h"

namespace pdftest {

// The message of what `f` raises, or "(nothing raised)".
inline std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// 2024-03-05 14:07:09.123 UTC as the clock of every test document.
inline common::Clock FixedClock() {
  return [] {
    using namespace std::chrono;
    return system_clock::time_point{sys_days{year{2024} / 3 / 5}} + hours{14} + minutes{7} + seconds{9} +
           milliseconds{123};
  };
}

inline bool QpdfClean(const std::filesystem::path& path, std::string* report = nullptr) {
  auto r = testutil::run("qpdf --check " + testutil::shellQuote(path.string()) + " 2>&1");
  if (report) *report = r.output;
  return r.exitCode == 0 && r.output.find("No syntax or stream encoding errors") != std::string::npos &&
         r.output.find("WARNING") == std::string::npos;
}

// Runs a generation on a fresh document: `setup` may set properties before it starts,
// `draw` draws between BeginGeneration and EndGeneration. Returns the file's bytes.
inline std::string WritePdfUnchecked(const std::filesystem::path& path,
                                     const std::function<void(folioset::TPDFDocument&)>& draw,
                                     const std::function<void(folioset::TPDFDocument&)>& setup = {}) {
  folioset::TPDFDocument doc(FixedClock());
  doc.SetFileName(path.string());
  if (setup) setup(doc);
  doc.BeginGeneration();
  if (draw) draw(doc);
  doc.EndGeneration();
  return testutil::readFile(path);
}

// The same, and the file must pass qpdf --check (a protected file needs its password
// there: those use WritePdfUnchecked).
inline std::string WritePdf(const std::filesystem::path& path, const std::function<void(folioset::TPDFDocument&)>& draw,
                            const std::function<void(folioset::TPDFDocument&)>& setup = {}) {
  std::string pdf = WritePdfUnchecked(path, draw, setup);
  std::string report;
  EXPECT_TRUE(QpdfClean(path, &report)) << report;
  return pdf;
}

// The offsets of the cross-reference section by object number (startxref followed).
inline std::map<int, long long> XrefOffsets(const std::string& pdf) {
  std::map<int, long long> out;
  size_t sx = pdf.rfind("startxref\r\n");
  if (sx == std::string::npos) return out;
  long long xref = std::stoll(pdf.substr(sx + 11));
  size_t p = static_cast<size_t>(xref);
  if (pdf.compare(p, 6, "xref\r\n") != 0) return out;
  p += 6;
  size_t eol = pdf.find("\r\n", p);
  std::string head = pdf.substr(p, eol - p);  // "0 N"
  int count = std::stoi(head.substr(2));
  p = eol + 2;
  for (int i = 0; i < count; ++i, p += 20) {
    if (i == 0) continue;
    out[i] = std::stoll(pdf.substr(p, 10));
  }
  return out;
}

// The body of the content stream object `number` (uncompressed pages).
inline std::string StreamOf(const std::string& pdf, int number) {
  std::string head = "\r\n" + std::to_string(number) + " 0 obj\r\n";
  size_t p = pdf.find(head);
  if (p == std::string::npos) return {};
  size_t s = pdf.find("stream\r\n", p);
  size_t e = pdf.find("endstream", s);
  return pdf.substr(s + 8, e - s - 8);
}

// A rendered page as 8-bit RGB pixels (pdftoppm at 72 dpi: one pixel per point).
struct Raster {
  int width = 0, height = 0;
  std::string rgb;
  std::array<int, 3> At(int x, int y) const {
    size_t i = (size_t(y) * width + x) * 3;
    return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
  }
};

// `options` go to pdftoppm as they stand (a password: "-upw secret").
inline Raster Render(const std::filesystem::path& pdf, int page, const std::string& options = {}) {
  auto prefix = pdf.parent_path() / "render";
  auto r = testutil::run("pdftoppm " + options + " -r 72 -aa no -aaVector no -f " + std::to_string(page) + " -l " +
                         std::to_string(page) + " -singlefile " + testutil::shellQuote(pdf.string()) + " " +
                         testutil::shellQuote(prefix.string()) + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string ppm = testutil::readFile(prefix.string() + ".ppm");
  Raster out;
  std::istringstream in(ppm);
  std::string magic;
  int maxval;
  in >> magic >> out.width >> out.height >> maxval;
  in.get();
  out.rgb = ppm.substr(static_cast<size_t>(in.tellg()));
  return out;
}

}  // namespace pdftest
