#pragma once
// A PDF signed the way signing tools sign one, made at test time without our code: to the
// document an update is appended that adds a signature field on page 1 and its value, a
// detached CMS signature made by `openssl cms -sign` over the /ByteRange, the /Contents
// placeholder padded with zeros. The update's cross-reference section is of the kind of the
// document's last one (a table, or a cross-reference stream). Object numbers and dictionaries
// come from qpdf's command (--show-object, --show-pages).
//
// The check is a validator's: the signed byte ranges verified with
// `openssl cms -verify -binary -inform DER -content <ranges> -noverify`.
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace signedpdf {

namespace fs = std::filesystem;
using testutil::shellQuote;

struct Signer {
  fs::path key, certificate;
};

// A P-256 key and a self-signed certificate in `work`; empty paths on failure.
inline Signer makeSigner(const fs::path& work) {
  Signer s{work / "signer.key.pem", work / "signer.crt.pem"};
  auto r = testutil::run(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 -subj "
      "'/CN=Market Regulator Test/O=Licence' -keyout " +
      shellQuote(s.key.string()) + " -out " + shellQuote(s.certificate.string()) + " 2>&1");
  if (r.exitCode != 0) return {};
  return s;
}

// The offset the file's last "startxref" names.
inline size_t lastXref(const std::string& pdf) {
  size_t at = pdf.rfind("startxref");
  return at == std::string::npos ? 0 : std::stoul(pdf.substr(at + 9));
}

inline bool lastXrefIsStream(const std::string& pdf) {
  size_t at = lastXref(pdf);
  while (at < pdf.size() && std::isspace(static_cast<unsigned char>(pdf[at]))) ++at;
  return pdf.compare(at, 4, "xref") != 0;
}

namespace detail {

inline std::string qpdfShow(const fs::path& pdf, const std::string& what) {
  auto r = testutil::run("qpdf " + what + " " + shellQuote(pdf.string()) + " 2>/dev/null");
  std::string out = r.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A dictionary's text with more entries before its closing ">>".
inline std::string withEntries(std::string dict, const std::string& entries) {
  size_t close = dict.rfind(">>");
  if (close == std::string::npos) return {};
  return dict.insert(close, entries + " ");
}

inline std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// The DER object at the start, without the zeros that pad it.
inline std::string derObject(const std::string& bytes) {
  if (bytes.size() < 2) return {};
  size_t length = static_cast<unsigned char>(bytes[1]), header = 2;
  if (length & 0x80) {
    size_t count = length & 0x7F;
    length = 0;
    for (size_t i = 0; i < count && 2 + i < bytes.size(); ++i)
      length = (length << 8) | static_cast<unsigned char>(bytes[2 + i]);
    header += count;
  }
  return bytes.substr(0, std::min(bytes.size(), header + length));
}

}  // namespace detail

constexpr size_t kContentsBytes = 8192;

// Appends the signature update to the PDF. Empty on success, else what failed.
inline std::string sign(const fs::path& pdf, const Signer& signer, const fs::path& work) {
  const std::string original = testutil::readFile(pdf);
  const std::string trailer = detail::qpdfShow(pdf, "--show-object=trailer");
  std::smatch root, size, id, page;
  if (!std::regex_search(trailer, root, std::regex(R"(/Root (\d+) (\d+) R)")) ||
      !std::regex_search(trailer, size, std::regex(R"(/Size (\d+))")))
    return "no trailer: " + trailer;
  const std::string pages = detail::qpdfShow(pdf, "--show-pages");
  if (!std::regex_search(pages, page, std::regex(R"(page 1: (\d+) (\d+) R)"))) return "no page 1: " + pages;
  const int rootNumber = std::stoi(root[1]), pageNumber = std::stoi(page[1]);
  const int rootGeneration = std::stoi(root[2]), pageGeneration = std::stoi(page[2]);
  const std::string rootDict = detail::qpdfShow(pdf,
                                                "--show-object=" + std::string(root[1]) + "," + std::string(root[2]));
  const std::string pageDict = detail::qpdfShow(pdf,
                                                "--show-object=" + std::string(page[1]) + "," + std::string(page[2]));
  if (rootDict.find("/AcroForm") != std::string::npos || pageDict.find("/Annots") != std::string::npos)
    return "the fixture adds the form and the page's annotations itself";
  const int sig = std::stoi(size[1]), field = sig + 1;
  const std::string fieldRef = std::to_string(field) + " 0 R";
  const std::string idEntry = std::regex_search(trailer, id,
                                                std::regex(R"(/ID \[ *(<[0-9a-fA-F]*>) *(<[0-9a-fA-F]*>) *\])"))
                                  ? " /ID [" + std::string(id[1]) + " " + std::string(id[2]) + "]"
                                  : "";

  // The new and changed objects, each at its offset.
  const std::string rangeHolder = "[0 0000000000 0000000000 0000000000]";
  std::map<int, std::pair<size_t, int>> entries;  // number -> offset, generation
  std::string update = original.back() == '\n' ? "" : "\n";
  auto object = [&](int number, int generation, const std::string& body) {
    entries[number] = {original.size() + update.size(), generation};
    update += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
  };
  object(rootNumber, rootGeneration,
         detail::withEntries(rootDict, "/AcroForm << /Fields [" + fieldRef + "] /SigFlags 3 >>"));
  object(pageNumber, pageGeneration, detail::withEntries(pageDict, "/Annots [" + fieldRef + "]"));
  object(field, 0,
         "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Licence signature) /F 132 /Rect [0 0 0 0] /P " +
             std::to_string(pageNumber) + " " + std::to_string(pageGeneration) + " R /V " + std::to_string(sig) +
             " 0 R >>");
  object(sig, 0,
         "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20240520093000+08'00') "
         "/ByteRange " +
             rangeHolder + " /Contents <" + std::string(2 * kContentsBytes, '0') + "> >>");

  std::vector<int> numbers;
  for (auto& e : entries) numbers.push_back(e.first);
  std::vector<std::pair<int, int>> runs;
  for (int n : numbers)
    if (!runs.empty() && runs.back().first + runs.back().second == n)
      ++runs.back().second;
    else
      runs.push_back({n, 1});
  const size_t xrefAt = original.size() + update.size();
  const std::string common = " /Root " + std::string(root[1]) + " " + std::string(root[2]) + " R /Prev " +
                             std::to_string(lastXref(original)) + idEntry;
  if (!lastXrefIsStream(original)) {
    update += "xref\n";
    for (auto [first, count] : runs) {
      update += std::to_string(first) + " " + std::to_string(count) + "\n";
      for (int n = first; n < first + count; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu %05d n \n", entries[n].first, entries[n].second);
        update += line;
      }
    }
    update += "trailer\n<< /Size " + std::to_string(sig + 2) + common + " >>\n";
  } else {
    // An uncompressed cross-reference stream that lists itself too.
    const int self = sig + 2;
    entries[self] = {xrefAt, 0};
    runs.push_back({self, 1});
    std::string rows, index;
    for (auto [first, count] : runs) {
      index += std::to_string(first) + " " + std::to_string(count) + " ";
      for (int n = first; n < first + count; ++n) {
        size_t offset = entries[n].first;
        rows += '\x01';
        for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((offset >> shift) & 0xFF);
        rows += static_cast<char>(entries[n].second >> 8);
        rows += static_cast<char>(entries[n].second & 0xFF);
      }
    }
    update += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) + common +
              " /W [1 4 2] /Index [" + index + "] /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
              "\nendstream\nendobj\n";
  }
  update += "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";

  // The byte range: everything but the /Contents string, its brackets included.
  std::string file = original + update;
  const size_t contents = file.rfind("/Contents <") + 10;
  const size_t afterContents = contents + 2 * kContentsBytes + 2;
  char range[64];
  std::snprintf(range, sizeof range, "[0 %-10zu %-10zu %-10zu]", contents, afterContents, file.size() - afterContents);
  file.replace(file.rfind(rangeHolder), rangeHolder.size(), range);
  const fs::path data = work / "signed-ranges.bin", der = work / "signature.der";
  testutil::writeFile(data, file.substr(0, contents) + file.substr(afterContents));
  auto r = testutil::run("openssl cms -sign -binary -in " + shellQuote(data.string()) + " -signer " +
                         shellQuote(signer.certificate.string()) + " -inkey " + shellQuote(signer.key.string()) +
                         " -outform DER -out " + shellQuote(der.string()) + " 2>&1");
  if (r.exitCode != 0) return "openssl cms -sign: " + r.output;
  const std::string signature = detail::hex(testutil::readFile(der));
  if (signature.size() > 2 * kContentsBytes) return "signature too long";
  file.replace(contents + 1, signature.size(), signature);
  testutil::writeFile(pdf, file);
  return {};
}

struct Verdict {
  bool valid = false;
  std::string detail;    // openssl's words
  size_t signedEnd = 0;  // where the signed revision ends
};

// Verifies the first signature of the file over its byte range.
inline Verdict verify(const fs::path& pdf, const fs::path& work) {
  Verdict v;
  const std::string file = testutil::readFile(pdf);
  std::smatch m;
  if (!std::regex_search(file, m, std::regex(R"(/ByteRange \[ *(\d+) +(\d+) +(\d+) +(\d+) *\])"))) {
    v.detail = "no /ByteRange";
    return v;
  }
  const size_t a = std::stoul(m[2]), b = std::stoul(m[3]), c = std::stoul(m[4]);
  if (std::stoul(m[1]) != 0 || b + c > file.size() || a + 2 > b) {
    v.detail = "byte range outside the file";
    return v;
  }
  v.signedEnd = b + c;
  const fs::path data = work / "verify-ranges.bin", der = work / "verify-signature.der";
  testutil::writeFile(data, file.substr(0, a) + file.substr(b, c));
  testutil::writeFile(der, detail::derObject(detail::unhex(file.substr(a + 1, b - a - 2))));
  auto r = testutil::run("openssl cms -verify -binary -inform DER -in " + shellQuote(der.string()) + " -content " +
                         shellQuote(data.string()) + " -noverify -out /dev/null 2>&1");
  v.detail = r.output;
  v.valid = r.exitCode == 0 && r.output.find("Verification successful") != std::string::npos;
  return v;
}

}  // namespace signedpdf
