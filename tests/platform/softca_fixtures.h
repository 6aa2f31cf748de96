#pragma once
// Fixtures of the software CA tests, made at test time: small PDFs, and a key store built with
// the openssl command (containers, a wrong PIN, an expired certificate, a white list).
#include <filesystem>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace softca_fixtures {

// A PDF of `pages` pages (A4 unless a size in points is given), each with the text "Page N";
// rotation applies to every page.
inline std::string simplePdf(int pages, int rotation = 0, int width = 595, int height = 842) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto obj = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  // 1 catalog, 2 pages, 3 font, then per page: page, content.
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  obj("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  obj("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
        "] /Rotate " + std::to_string(rotation) + " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    std::string content = "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    obj("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  char buf[32];
  for (size_t o : offsets) {
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", o);
    out += buf;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline void writePdf(const std::filesystem::path& p, int pages, int rotation = 0) {
  testutil::writeFile(p, simplePdf(pages, rotation));
}

// `qpdf --check` passes (exit 0, or 3 for warnings only).
inline bool qpdfCheck(const std::filesystem::path& p) {
  auto r = testutil::run("qpdf --check " + testutil::shellQuote(p.string()) + " 2>&1");
  return r.exitCode == 0;
}

inline std::string pdfText(const std::filesystem::path& p, int page) {
  return testutil::run("pdftotext -raw -enc UTF-8 -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                       testutil::shellQuote(p.string()) + " - 2>/dev/null")
      .output;
}

// The page's text as mupdf reads it; empty without mutool.
inline std::string mutoolText(const std::filesystem::path& p, int page) {
  return testutil::run("mutool draw -q -F txt -o - " + testutil::shellQuote(p.string()) + " " + std::to_string(page) +
                       " 2>/dev/null")
      .output;
}

// Each page's annotations as mupdf reads them, "Type:Contents" joined by "|" (one entry per
// page, in page order); empty without mutool.
inline std::vector<std::string> mutoolAnnotations(const std::filesystem::path& p) {
  auto r = testutil::run("mutool run " +
                         testutil::shellQuote(std::string(QUENBY_SOURCE_DIR) + "/tests/support/page_annotations.js") +
                         " " + testutil::shellQuote(p.string()) + " 2>/dev/null");
  std::vector<std::string> pages;
  size_t at = 0;
  while (at < r.output.size()) {
    size_t end = r.output.find('\n', at);
    if (end == std::string::npos) end = r.output.size();
    const std::string line = r.output.substr(at, end - at);
    const size_t space = line.find(' ');
    if (space != std::string::npos) pages.push_back(line.substr(space + 1));
    at = end + 1;
  }
  return pages;
}

struct Identity {
  std::string id;   // container id
  std::string cn;   // certificate holder
  std::string org;  // issuer O, the maker's identifier
  std::string pin;
  bool expired = false;       // valid in 2020 only
  bool rsa = false;           // RSA 2048; otherwise a P-256 key, much quicker to make
  bool notYetValid = false;   // valid from 2030 on
  std::string keyUsage = "";  // stated as a critical extension ("digitalSignature", ...); empty: none
};

// Makes "<id>.p12" (password = PIN, certificates readable without it) and "<id>.key.pem" /
// "<id>.crt.pem" outside the key store for the openssl oracles. Returns false on failure.
inline bool makeIdentity(const std::filesystem::path& store, const std::filesystem::path& work, const Identity& who) {
  using testutil::shellQuote;
  auto key = (work / (who.id + ".key.pem")).string();
  auto crt = (work / (who.id + ".crt.pem")).string();
  std::string subj = "/CN=" + who.cn + "/O=" + who.org;
  std::string newkey = who.rsa ? "-newkey rsa:2048" : "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1";
  std::string cmd;
  if (!who.expired && !who.notYetValid) {
    cmd = "openssl req -x509 " + newkey + " -nodes -utf8 -days 3650 -subj " + shellQuote(subj) + " -keyout " +
          shellQuote(key) + " -out " + shellQuote(crt);
    if (!who.keyUsage.empty()) cmd += " -addext " + shellQuote("keyUsage=critical," + who.keyUsage);
  } else {
    // A certificate valid only in 2020 or only from 2030: `openssl req` makes the request,
    // `openssl ca` signs it with explicit dates.
    auto ca = work / ("ca-" + who.id);
    std::filesystem::create_directories(ca);
    testutil::writeFile(ca / "index.txt", "");
    testutil::writeFile(ca / "serial", "1000\n");
    testutil::writeFile(ca / "ca.cnf",
                        "[ca]\ndefault_ca=d\n[d]\ndatabase=" + (ca / "index.txt").string() +
                            "\nnew_certs_dir=" + ca.string() + "\nserial=" + (ca / "serial").string() +
                            "\ndefault_md=sha256\npolicy=p\nunique_subject=no\n[p]\ncommonName=supplied\n"
                            "organizationName=optional\n[ku]\n" +
                            (who.keyUsage.empty() ? "" : "keyUsage=critical," + who.keyUsage + "\n"));
    auto csr = (ca / "r.csr").string();
    cmd = "openssl req -new " + newkey + " -nodes -utf8 -subj " + shellQuote(subj) + " -keyout " + shellQuote(key) +
          " -out " + shellQuote(csr) + " && openssl ca -batch -utf8 -notext -config " +
          shellQuote((ca / "ca.cnf").string()) + " -selfsign -keyfile " + shellQuote(key) + " -in " + shellQuote(csr) +
          " -out " + shellQuote(crt) + (who.keyUsage.empty() ? "" : " -extensions ku") +
          (who.expired ? " -startdate 20200101000000Z -enddate 20210101000000Z"
                       : " -startdate 20300101000000Z -enddate 20400101000000Z");
  }
  cmd += " && openssl pkcs12 -export -certpbe NONE -inkey " + shellQuote(key) + " -in " + shellQuote(crt) +
         " -passout " + shellQuote("pass:" + who.pin) + " -out " + shellQuote((store / (who.id + ".p12")).string());
  return testutil::run("(" + cmd + ") >/dev/null 2>&1").exitCode == 0;
}

inline std::string sha256Fingerprint(const std::filesystem::path& work, const std::string& id) {
  auto r = testutil::run("openssl x509 -noout -fingerprint -sha256 -in " +
                         testutil::shellQuote((work / (id + ".crt.pem")).string()));
  auto eq = r.output.find('=');
  std::string fp = eq == std::string::npos ? "" : r.output.substr(eq + 1);
  while (!fp.empty() && (fp.back() == '\n' || fp.back() == '\r')) fp.pop_back();
  return fp;
}

}  // namespace softca_fixtures
