// The standard security handler: RC4, the permission value, the /O, /U and key derivation
// of revisions 2 and 3, and protected files as qpdf, poppler and pdfdetach open them.
#include <gtest/gtest.h>

#include <regex>

#include "common/text.h"
#include "pdf/pdf_annotation.h"
#include "pdf/pdf_form.h"
#include "pdf/pdf_graphics.h"
#include "pdf/pdf_image.h"
#include "pdf/pdf_outline.h"
#include "pdf/pdf_security.h"
#include "pdf_test_support.h"
#include "qpdf_json.h"

using namespace folioset;
using pdftest::At;
using pdftest::Message;
using testutil::run;
using testutil::shellQuote;

namespace {

// Lowercases what BytesToHex gives, so results compare directly with the lowercase hexadecimal in
// the cases and in the output of qpdf's key line and openssl md5.
std::string Hex(std::string_view bytes) {
  std::string h = BytesToHex(bytes);
  for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return h;
}

// Settings that WriteProtected hands to the document before generation. The defaults are 40 bits,
// no permissions granted and empty passwords.
struct Protection {
  TPDFKeyLength keyLength = TPDFKeyLength::kl40;
  TPDFCtiptoOptions options = 0;
  std::string user, owner;
};

// A page of Helvetica text, written with the protection; returns the file key the
// generation used.
std::string WriteProtected(const std::filesystem::path& path, const Protection& p,
                           const std::string& text = "Sealed bid 2024") {
  // Read inside `draw`, which runs after `setup` and BeginGeneration, so the key length and
  // passwords set below are already in place when the file key is taken.
  std::string key;
  pdftest::WritePdfUnchecked(
      path,
      [&](TPDFDocument& d) {
        key = d.FileKey();
        d.CurrentPage().SelectFont("Helvetica", 0, 0, 14);
        d.CurrentPage().TextOut(72, 72, 0, text);
      },
      [&](TPDFDocument& d) {
        d.SetProtectionEnabled(true);
        d.SetProtectionKeyLength(p.keyLength);
        d.SetProtectionOptions(p.options);
        d.SetUserPassword(p.user);
        d.SetOwnerPassword(p.owner);
      });
  return key;
}

// Merges stderr into the output and ignores the exit code, so callers judge qpdf by the text it
// prints, such as "invalid password".
std::string Qpdf(const std::string& args, const std::filesystem::path& path) {
  return run("qpdf " + args + " " + shellQuote(path.string()) + " 2>&1").output;
}

// Any nonzero exit from pdftotext becomes the marker "(refused)", so a file opened without its
// password compares equal to that string instead of to empty text.
std::string Text(const std::filesystem::path& path, const std::string& options = {}) {
  auto r = run("pdftotext " + options + " " + shellQuote(path.string()) + " - 2>/dev/null");
  return r.exitCode == 0 ? r.output : "(refused)";
}

}  // namespace

TEST(Security, RC4MatchesPublishedVectorsAndOpenssl) {
  struct Case {
    std::string key, plain, cipherHex;
  };
  const Case cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  // RC4 is its own inverse: running the same key over the cipher text a second time must give back
  // the plain text.
  for (const Case& c : cases) {
    std::string data = c.plain;
    RC4Crypt(c.key, data);
    EXPECT_EQ(Hex(data), c.cipherHex) << c.key;
    RC4Crypt(c.key, data);
    EXPECT_EQ(data, c.plain) << "decrypts with the same key";
  }
  // openssl's RC4 for the key lengths the writer uses at 40 and 128 bits.
  std::string plain;
  // 600 deterministic bytes go to openssl on standard input and through RC4Crypt with the same
  // key, and the two outputs must match byte for byte.
  for (int i = 0; i < 600; ++i) plain.push_back(static_cast<char>(i * 7 + 3));
  for (std::string cipher : {"rc4-40", "rc4"}) {
    // rc4-40 takes a 5-byte key and rc4 a 16-byte key. The short key holds a zero byte and bytes
    // at and above 0x80, so reading it as a C string or as signed characters would change the
    // stream.
    std::string key = cipher == "rc4" ? std::string("0123456789abcdef") : std::string("\x01\x80\xFF\x00\x7F", 5);
    auto r = run("openssl enc -" + cipher + " -K " + Hex(key) + " -provider legacy -provider default 2>/dev/null",
                 plain);
    // RC4 sits in openssl's legacy provider. If it can't be loaded the command fails, and
    // GTEST_SKIP leaves the whole test at that point.
    if (r.exitCode != 0) GTEST_SKIP() << "openssl has no legacy RC4";
    std::string data = plain;
    RC4Crypt(key, data);
    EXPECT_EQ(data, r.output) << cipher;
  }
}

// Key lengths from 1 to 256 bytes are accepted. Both 0 and 257 raise std::runtime_error carrying
// the same message.
TEST(Security, RC4RefusesKeysOutsideOneTo256Bytes) {
  std::string data = "x";
  EXPECT_EQ(Message([&] { RC4Crypt("", data); }), "RC4: Invalid key length");
  EXPECT_EQ(Message([&] { RC4Crypt(std::string(257, 'k'), data); }), "RC4: Invalid key length");
  EXPECT_EQ(Message([&] { RC4Crypt(std::string(256, 'k'), data); }), "(nothing raised)");
  EXPECT_THROW(RC4Crypt("", data), std::runtime_error);
}

TEST(Security, PermissionValues) {
  struct Case {
    TPDFKeyLength kl;
    TPDFCtiptoOptions options;
    int32_t p;
  };
  const TPDFCtiptoOptions all = coPrint | coModifyStructure | coCopyInformation | coModifyAnnotation | coPrintHi |
                                coFillAnnotation | coExtractInfo | coAssemble;
  // All cases derive from the base of -64, where every high bit is set and the low six bits are
  // clear. Print adds 4, modify structure 8, copy 16 and annotations 32, so print and copy give
  // -44. At 128 bits the base is -3904 (-4096 + 192), and PrintHi adds 2048 and Assemble adds
  // 1024.
  const Case cases[] = {
      {TPDFKeyLength::kl40, 0, -64},
      {TPDFKeyLength::kl40, coPrint | coCopyInformation, -44},
      {TPDFKeyLength::kl40, all, -4},  // the 128-bit options are ignored
      {TPDFKeyLength::kl40, coModifyStructure | coModifyAnnotation, -24},
      {TPDFKeyLength::kl128, 0, -3904},
      {TPDFKeyLength::kl128, all, -4},
      {TPDFKeyLength::kl128, coPrint, -3900},
      {TPDFKeyLength::kl128, coPrintHi | coAssemble, -3904 | 2048 | 1024},
  };
  testutil::TempDir dir;
  for (const Case& c : cases) {
    TPDFDocument d(pdftest::FixedClock());
    d.SetFileName((dir / "p.pdf").string());
    d.SetProtectionKeyLength(c.kl);
    d.SetProtectionOptions(c.options);
    // Protection is never enabled here, yet Permission is still filled in by BeginGeneration from
    // the key length and options.
    d.BeginGeneration();  // computed with or without protection
    EXPECT_EQ(d.Permission(), c.p) << c.options;
    // Only the permission value is checked, so each generation is abandoned instead of written.
    // Every case then starts on a new document.
    d.AbortGeneration();
  }
}

TEST(Security, ProtectedFilesOpenWithTheUserAndTheOwnerPassword) {
  struct Case {
    const char* what;
    Protection protection;
    const char* header;
    std::vector<std::string> shown;  // lines of qpdf --show-encryption
  };
  // The expected P values follow the arithmetic of PermissionValues. For example, -3904 + 4
  // (print) + 32 (annotations) + 256 (fill) = -3612, and -3904 + 4 + 2048 + 512 + 1024 = -316.
  // 40-bit files carry header 1.3 and revision 2, and 128-bit files carry header 1.4 and revision
  // 3.
  const Case cases[] = {
      {"40 bits, print and copy",
       {TPDFKeyLength::kl40, coPrint | coCopyInformation, "user", "owner"},
       "%PDF-1.3",
       {"R = 2", "P = -44", "print low resolution: allowed", "extract for any purpose: allowed",
        "modify anything: not allowed", "modify annotations: not allowed"}},
      {"40 bits, nothing granted",
       {TPDFKeyLength::kl40, 0, "u", "o"},
       "%PDF-1.3",
       {"R = 2", "P = -64", "print low resolution: not allowed", "extract for any purpose: not allowed"}},
      {"128 bits, print and annotate",
       {TPDFKeyLength::kl128, coPrint | coModifyAnnotation | coFillAnnotation, "投标", "Owner-密码"},
       "%PDF-1.4",
       {"R = 3", "P = -3612", "print low resolution: allowed", "print high resolution: not allowed",
        "modify annotations: allowed", "modify forms: allowed", "extract for any purpose: not allowed"}},
      {"128 bits, long passwords",
       {TPDFKeyLength::kl128, coPrint | coPrintHi | coExtractInfo | coAssemble, std::string(40, 'u'),
        std::string(33, 'o')},
       "%PDF-1.4",
       {"R = 3", "P = -316", "print high resolution: allowed", "extract for accessibility: allowed",
        "modify document assembly: allowed", "modify other: not allowed"}},
  };
  testutil::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = dir / "protected.pdf";
    Protection p = c.protection;
    p.user = common::utf8ToAnsi(p.user);  // passwords are 8-bit texts, as the reader gets them
    p.owner = common::utf8ToAnsi(p.owner);
    const std::string key = WriteProtected(path, p);
    const std::string pdf = testutil::readFile(path);
    EXPECT_EQ(pdf.substr(0, 8), c.header);
    const std::string user = "--password=" + shellQuote(p.user);
    const std::string owner = "--password=" + shellQuote(p.owner);

    // Without a password, or with a wrong one, qpdf refuses the file.
    EXPECT_NE(Qpdf("--check", path).find("invalid password"), std::string::npos);
    EXPECT_NE(Qpdf("--password=wrong --check", path).find("invalid password"), std::string::npos);
    for (const std::string& pw : {user, owner}) {
      std::string check = Qpdf(pw + " --check", path);
      EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
      EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    }
    std::string shown = Qpdf(user + " --show-encryption --show-encryption-key", path);
    EXPECT_NE(shown.find("Supplied password is user password"), std::string::npos) << shown;
    // The key the writer used must equal the key qpdf derives from the user password, which ties
    // FileKey to the standard derivation.
    EXPECT_NE(shown.find("Encryption key = " + Hex(key)), std::string::npos) << shown;
    for (const std::string& line : c.shown) EXPECT_NE(shown.find(line), std::string::npos) << line;
    // The owner password is recognised as the owner's and not merely accepted as the user's.
    EXPECT_NE(Qpdf(owner + " --show-encryption", path).find("Supplied password is owner password"), std::string::npos);

    // Decrypted by either password the page text is there; poppler reads it too.
    for (const std::string& pw : {user, owner}) {
      auto plain = dir / "plain.pdf";
      // The decrypted copy overwrites plain.pdf on each pass. The exit code isn't checked, so a
      // failed decryption shows up in QpdfClean and in the text search instead.
      run("qpdf " + pw + " --decrypt " + shellQuote(path.string()) + " " + shellQuote(plain.string()));
      EXPECT_TRUE(pdftest::QpdfClean(plain));
      EXPECT_NE(Text(plain).find("Sealed bid 2024"), std::string::npos);
    }
    EXPECT_NE(Text(path, "-upw " + shellQuote(p.user)).find("Sealed bid 2024"), std::string::npos);
    EXPECT_NE(Text(path, "-opw " + shellQuote(p.owner)).find("Sealed bid 2024"), std::string::npos);
    EXPECT_EQ(Text(path), "(refused)");
    // Checked on the raw bytes: the page content stream is encrypted, so the drawn text can't be
    // found unless encryption was skipped.
    EXPECT_EQ(pdf.find("Sealed bid"), std::string::npos) << "the content is not in the clear";
  }
}

TEST(Security, EmptyPasswordsOpenWithoutAPromptAndKeepThePermissions) {
  testutil::TempDir dir;
  auto path = dir / "open.pdf";
  // Empty user and owner passwords with only print granted, so P is -64 + 4 = -60, and qpdf and
  // pdfinfo open the file without any password option.
  WriteProtected(path, {TPDFKeyLength::kl40, coPrint, "", ""});
  std::string check = Qpdf("--check", path);
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  std::string shown = Qpdf("--show-encryption", path);
  EXPECT_NE(shown.find("P = -60"), std::string::npos) << shown;
  EXPECT_NE(shown.find("print low resolution: allowed"), std::string::npos);
  EXPECT_NE(shown.find("extract for any purpose: not allowed"), std::string::npos);
  // pdfinfo's encryption line spells out each permission flag and the algorithm, and this is
  // checked independently of qpdf.
  auto info = run("pdfinfo " + shellQuote(path.string())).output;
  EXPECT_NE(info.find("Encrypted:       yes (print:yes copy:no change:no addNotes:no algorithm:RC4)"),
            std::string::npos)
      << info;
}

// With no owner password the user password stands in for it. Taking the padding string
// instead would let an empty password open the file as its owner.
TEST(Security, AUserPasswordWithoutAnOwnerPasswordIsStillAsked) {
  testutil::TempDir dir;
  // Both revisions are written to the same path in turn, and each file is checked before the next
  // overwrites it.
  for (TPDFKeyLength kl : {TPDFKeyLength::kl40, TPDFKeyLength::kl128}) {
    auto path = dir / "user-only.pdf";
    WriteProtected(path, {kl, coPrint, "only-user", ""});
    EXPECT_NE(Qpdf("--check", path).find("invalid password"), std::string::npos);
    EXPECT_EQ(Text(path), "(refused)");
    EXPECT_NE(Text(path, "-upw only-user").find("Sealed bid 2024"), std::string::npos);
    EXPECT_NE(Qpdf("--password=only-user --show-encryption", path).find("Supplied password is owner password"),
              std::string::npos)
        << "the user password is the owner password too";
  }
}

TEST(Security, EncryptedStringsStayLiteralAndDecryptToTheirText) {
  // Every byte value in the information strings: after RC4 the bytes 0D, 0A, 28, 29 and 5C
  // are certain to occur and must be written escaped.
  std::string all;
  // Four rounds of bytes 1 to 255 make a 1020-byte title. The zero byte is left out.
  for (int round = 0; round < 4; ++round)
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  testutil::TempDir dir;
  auto path = dir / "strings.pdf";
  pdftest::WritePdfUnchecked(path, nullptr, [&](TPDFDocument& d) {
    d.SetProtectionEnabled(true);
    d.SetUserPassword("pw");
    d.DocumentInfo().Title = all;
    // Parentheses, a backslash, CR and LF in the clear text, which must come back exactly after
    // encryption and decryption.
    d.DocumentInfo().Author = "A (1) \\ \r\n";
  });
  std::string check = Qpdf("--password=pw --check", path);
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  // The information object is 3: object 1 the page tree, 2 the page.
  common::Json info = pdftest::QpdfObject(path, 3, "--password=pw");
  // qpdf reports a string that isn't valid text as "b:" plus hexadecimal, and a text string as
  // "u:" plus its characters.
  EXPECT_EQ(At(info, "/Title").stringValue(), "b:" + Hex(all));
  EXPECT_EQ(At(info, "/Author").stringValue(), "u:A (1) \\ \r\n");
  // Creator is filled in by the document, not by this setup, and it is encrypted and decrypted
  // like the others.
  EXPECT_EQ(At(info, "/Creator").stringValue(), "u:Quorvane program");
}

TEST(Security, ContentKeepsItsLengthAndItsLineEndBeforeEndstream) {
  testutil::TempDir dir;
  auto draw = [](TPDFDocument& d) {
    d.CurrentPage().Rectangle(10, 10, 100, 100);
    d.CurrentPage().Stroke();
  };
  std::string plainPdf = pdftest::WritePdf(dir / "plain.pdf", draw);
  std::string sealedPdf = pdftest::WritePdfUnchecked(dir / "sealed.pdf", draw,
                                                     [](TPDFDocument& d) { d.SetProtectionEnabled(true); });
  // Objects: 1 pages, 2 page, 3 information, 4 resources, 5 content.
  std::string plain = pdftest::StreamOf(plainPdf, 5), sealed = pdftest::StreamOf(sealedPdf, 5);
  ASSERT_FALSE(plain.empty());
  // RC4 keeps the length, so the sealed body has the same size as the plain one but different
  // bytes.
  EXPECT_EQ(sealed.size(), plain.size());
  EXPECT_NE(sealed, plain);
  // /Length counts the body without its final CR LF, and both files carry the same value.
  const std::string length = "/Length " + std::to_string(plain.size() - 2) + "\r\n>>\r\nstream\r\n";
  EXPECT_NE(plainPdf.find(length), std::string::npos);
  EXPECT_NE(sealedPdf.find(length), std::string::npos);
  // The CR LF before endstream stays in the clear after the encrypted bytes, since the sealed body
  // ends with it.
  EXPECT_EQ(sealed.substr(sealed.size() - 2), "\r\n");
  EXPECT_NE(sealedPdf.find("/Encrypt "), std::string::npos);
  // The default protection is 40 bits with nothing granted, so the encryption dictionary shows V
  // 1, R 2 and P -64.
  EXPECT_NE(sealedPdf.find("/Filter /Standard\r\n/V 1\r\n/R 2\r\n/P -64\r\n/O ("), std::string::npos);
  // Passwords stay empty here, so qpdf checks the sealed file without a --password option.
  EXPECT_NE(Qpdf("--check", dir / "sealed.pdf").find("No syntax or stream encoding errors"), std::string::npos);
}

TEST(Security, UserValueOf128BitsEndsInFreshFiller) {
  std::string first, second;
  const std::string key = "0123456789ABCDEF", id = "fedcba9876543210";
  first = ComputeUserValue(key, id);
  second = ComputeUserValue(key, id);
  // At 128 bits U is 32 bytes: 16 bytes are the same for the same key and identifier, and the last
  // 16 are new filler on each call.
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first.substr(0, 16), second.substr(0, 16));
  EXPECT_NE(first.substr(16), second.substr(16));
  // Each filler byte lies in the range 32 to 231 inclusive.
  for (unsigned char c : first.substr(16)) {
    EXPECT_GE(c, 32);
    EXPECT_LT(c, 232);
  }
  // At 40 bits the whole value is the padding string under the key.
  std::string u40 = ComputeUserValue("ABCDE", id);
  std::string padding = PadPassword("");
  RC4Crypt("ABCDE", padding);
  EXPECT_EQ(u40, padding);
}

TEST(Security, PasswordPaddingAndObjectKeys) {
  EXPECT_EQ(Hex(PadPassword("")), "28bf7f20dcef9844d386e1df6054b3f17c49251d70ecaeea260402c5bb9e582a");
  // A short password is followed by the start of the padding, and anything past 32 bytes is cut
  // off.
  EXPECT_EQ(PadPassword("abc").substr(0, 5), std::string("abc\x28\xBF", 5));
  EXPECT_EQ(PadPassword(std::string(40, 'x')), std::string(32, 'x'));
  // The object key is MD5(key, number low bytes, 0, 0) cut to key + 5 bytes, at most 16.
  const std::string key5("\x01\x02\x03\x04\x05", 5);
  // The MD5 input is the five key bytes, then the object number 0x1234 as low bytes first (octal
  // 064 = 0x34, 022 = 0x12, then 000), then two zero generation bytes. openssl md5 -r prints the
  // digest first, and its first 20 hex digits are the 10 bytes (5 + 5) that ObjectKey keeps.
  auto md5 = run("printf '\\001\\002\\003\\004\\005\\064\\022\\000\\000\\000' | openssl md5 -r").output;
  EXPECT_EQ(Hex(ObjectKey(key5, 0x1234)), md5.substr(0, 20));
  // 16 + 5 = 21 bytes, capped at 16.
  EXPECT_EQ(ObjectKey(std::string(16, 'k'), 7).size(), 16u);
  // 0x1000001 and 1 share their three low bytes (01 00 00), so both give the same key.
  EXPECT_EQ(ObjectKey(key5, 0x1000001), ObjectKey(key5, 1)) << "three low bytes only";
}

// Every kind of string and stream the writer puts into a file, under 128-bit protection,
// read back decrypted by qpdf, poppler and pdfdetach.
TEST(Security, EverythingADocumentCarriesIsEncrypted) {
  testutil::TempDir dir;
  auto path = dir / "all.pdf";
  auto attachment = dir / "offer.bin";
  std::string payload;
  // A deterministic 70000-byte payload that must come back from pdfdetach byte for byte after
  // decryption.
  for (int i = 0; i < 70000; ++i) payload.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
  testutil::writeFile(attachment, payload);
  const std::string gbk = common::utf8ToAnsi("投标报价表");
  pdftest::WritePdfUnchecked(
      path,
      [&](TPDFDocument& d) {
        TPDFPage& page = d.CurrentPage();
        page.SelectFont(common::utf8ToAnsi("宋体"), 0, 1, 20);
        page.TextOut(72, 72, 0, gbk);
        page.SelectFont("Helvetica", 0, 0, 12);
        page.TextOut(72, 120, 0, "Plain marker text");
        TBitmap red(20, 20, TBitmap::pf24bit);
        for (int y = 0; y < 20; ++y)
          for (int x = 0; x < 20; ++x) red.ScanLine(y)[x * 3] = 255;
        page.DrawImage(d.AddImage(red, icFlate), 300, 300, 40, 40);
        page.SetURL({72, 200, 200, 212}, "http://example.com/hidden-uri");
        d.JSFunctions().Add("hiddenFunction", "", "return 1;");
        TPDFAction& go = d.RegisterAction(std::make_unique<TPDFGoToPageAction>(page, 0));
        d.Outlines().Add(nullptr, common::utf8ToAnsi("投标文件"), &go, 134);
        d.Outlines().Add(nullptr, "Plain outline", &go);
        d.AddNamedDestination("hidden-dest", 0, 100);
        d.AddEmbeddedFile("hidden-title", attachment);
        d.AcroForm().AddEditBox(page, {72, 400, 272, 420}, "supplier").Text = common::utf8ToAnsi("某某公司");
        d.AcroForm().AddRadioGroup("hidden-group").AddButton(page, {72, 450, 84, 462}, "Yes").Checked = true;
      },
      [](TPDFDocument& d) {
        d.SetProtectionEnabled(true);
        d.SetProtectionKeyLength(TPDFKeyLength::kl128);
        d.SetUserPassword("u");
        d.SetOwnerPassword("o");
        d.SetCompression(TCompressionType::ctFlate);
      });
  const std::string raw = testutil::readFile(path);
  // Each name would show up in the raw file if the string or stream holding it had escaped
  // encryption.
  for (const char* clear : {"hidden-uri", "hiddenFunction", "hidden-dest", "hidden-title", "Plain outline", "offer.bin",
                            "hidden-group", "/Helv 10 Tf"})
    EXPECT_EQ(raw.find(clear), std::string::npos) << clear << " is in the clear";

  std::string check = Qpdf("--password=u --check", path);
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

  // A single qpdf JSON run, opened with the user password, returns outlines, form fields and
  // attachments already decrypted.
  common::Json j = pdftest::QpdfJson(path,
                                     "--password=u --json-key=outlines --json-key=acroform "
                                     "--json-key=attachments");
  const common::Json& outlines = At(j, "outlines");
  ASSERT_EQ(outlines.size(), 2u);
  EXPECT_EQ(At(outlines[0], "title").stringValue(), "投标文件");
  EXPECT_EQ(At(outlines[1], "title").stringValue(), "Plain outline");
  // The edit box's GBK text decodes to the same characters it was given, and qpdf marks it as text
  // with "u:".
  EXPECT_EQ(j.text("acroform.fields[0].value"), "u:某某公司");
  EXPECT_EQ(j.text("acroform.fields[1].fullname"), "hidden-group");
  EXPECT_EQ(At(At(j, "attachments"), "hidden-title").text("preferredname"), "offer.bin");

  auto detached = dir / "detached.bin";
  // -save 1 extracts the first embedded file, the only one in this document.
  run("pdfdetach -upw u -save 1 -o " + shellQuote(detached.string()) + " " + shellQuote(path.string()));
  EXPECT_EQ(testutil::readFile(detached), payload);
  std::string text = Text(path, "-upw u");
  EXPECT_NE(text.find("投标报价表"), std::string::npos) << text;
  EXPECT_NE(text.find("Plain marker text"), std::string::npos) << text;
  auto urls = run("pdfinfo -upw u -url " + shellQuote(path.string())).output;
  EXPECT_NE(urls.find("http://example.com/hidden-uri"), std::string::npos) << urls;
  auto dests = run("pdfinfo -upw u -dests " + shellQuote(path.string())).output;
  EXPECT_NE(dests.find("\"hidden-dest\""), std::string::npos) << dests;
  auto js = run("pdfinfo -upw u " + shellQuote(path.string())).output;
  EXPECT_NE(js.find("JavaScript:      yes"), std::string::npos);
  // The picture decrypts to its red pixels (its top-left corner at 300, 300).
  pdftest::Raster r = pdftest::Render(path, 1, "-upw u");
  auto px = r.At(320, 320);
  EXPECT_GT(px[0], 200);
  EXPECT_LT(px[1], 50);
  EXPECT_LT(px[2], 50);
}
