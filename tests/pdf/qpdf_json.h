#pragma once
// Reading a written file back through qpdf's JSON view: objects, outlines, form fields,
// attachments and encryption as an independent reader decodes (and decrypts) them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "pdf_test_support.h"
#include "support/testutil.h"

namespace pdftest {

// The text of object n from "n 0 obj" to its "endobj" line end.
inline std::string ObjectText(const std::string& pdf, int n) {
  auto offsets = XrefOffsets(pdf);
  size_t p = static_cast<size_t>(offsets.at(n));
  size_t e = pdf.find("endobj\r\n", p);
  return pdf.substr(p, e + 8 - p);
}

// qpdf --json of the file; `options` are further qpdf options (--password=..., --json-key=...).
inline common::Json QpdfJson(const std::filesystem::path& path, const std::string& options = {}) {
  auto r = testutil::run("qpdf --json " + options + " " + testutil::shellQuote(path.string()) + " 2>/dev/null");
  EXPECT_EQ(r.exitCode, 0) << "qpdf --json " << options;
  try {
    return common::Json::parse(r.output);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return {};
  }
}

// The member, or a null value when it is missing (so that lookups chain).
inline const common::Json& At(const common::Json& j, std::string_view name) {
  static const common::Json kNull;
  const common::Json* m = j.member(name);
  return m ? *m : kNull;
}

// The dictionary of object `number` as qpdf decodes it (decrypted strings are "u:..."
// for text, "b:..." hexadecimal for binary).
inline common::Json QpdfObject(const std::filesystem::path& path, int number, const std::string& options = {}) {
  common::Json j = QpdfJson(path, options + " --json-key=qpdf --json-object=" + std::to_string(number));
  const common::Json* objects = j.find("qpdf[1]");
  if (!objects) return {};
  const common::Json& obj = At(*objects, "obj:" + std::to_string(number) + " 0 R");
  const common::Json* stream = obj.member("stream");
  return stream ? At(*stream, "dict") : At(obj, "value");
}

// A JSON array of numbers as integers.
inline std::vector<long> Numbers(const common::Json& array) {
  std::vector<long> out;
  for (const auto& v : array.items()) out.push_back(std::stol(v.asText()));
  return out;
}

}  // namespace pdftest
