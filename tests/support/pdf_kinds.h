#pragma once
// PDFs of the kinds an import must tell apart, made at test time: sound ones (of an exact size
// where a limit is tested), one without a page, one cut short, one locked by a user password
// and one with an owner password only (both encrypted by the qpdf command).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/softca_fixtures.h"
#include "support/testutil.h"

namespace pdfkinds {

namespace fs = std::filesystem;

// A sound PDF of `pages` A4 pages (0: none) with the comment (one line) after its header:
// different comments, different files.
inline std::string commentedPdf(int pages, const std::string& comment) {
  std::string out = "%PDF-1.4\n%" + comment + "\n";
  std::vector<size_t> offsets;
  auto obj = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  obj("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) {
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
    obj("<< /Length 0 >>\nstream\n\nendstream");
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

// A sound PDF of `pages` pages (0: none), padded to exactly `size` bytes when that is more than
// it needs.
inline std::string soundPdf(int pages = 1, size_t size = 0) {
  size_t pad = 0;
  std::string pdf = commentedPdf(pages, "");
  // The start of the table may take a digit more as the padding grows: a few more looks.
  for (int tries = 0; tries < 4 && size > pdf.size(); ++tries) {
    pad += size - pdf.size();
    pdf = commentedPdf(pages, std::string(pad, 'p'));
    while (pdf.size() > size && pad > 0) pdf = commentedPdf(pages, std::string(--pad, 'p'));
  }
  return pdf;
}

inline fs::path write(const fs::path& p, const std::string& bytes) {
  testutil::writeFile(p, bytes);
  return p;
}

// A three-page PDF cut off at 60%: its table, its trailer and its end are gone.
inline std::string cutShortPdf() {
  std::string whole = softca_fixtures::simplePdf(3);
  return whole.substr(0, whole.size() * 6 / 10);
}

// The PDF encrypted by `qpdf --encrypt <user> <owner> 256`: an empty user password opens it
// without asking.
inline fs::path encryptedPdf(const fs::path& p, const std::string& userPassword, const std::string& ownerPassword) {
  fs::path plain = p.parent_path() / (".plain-" + p.filename().string());
  testutil::writeFile(plain, softca_fixtures::simplePdf(2));
  auto r = testutil::run("qpdf --encrypt " + testutil::shellQuote(userPassword) + " " +
                         testutil::shellQuote(ownerPassword) + " 256 -- " + testutil::shellQuote(plain.string()) + " " +
                         testutil::shellQuote(p.string()) + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  fs::remove(plain);
  return p;
}

}  // namespace pdfkinds
