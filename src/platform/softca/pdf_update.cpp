#include "platform/softca/pdf_update.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/pdf_numbers.h"
#include "platform/pdf_page_reach.h"

namespace quenby::softca {

namespace fs = std::filesystem;

namespace {

std::string readAt(const fs::path& file, std::uintmax_t offset, size_t length) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(length, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
  return bytes;
}

bool isPdfSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// Strings and streams of an encrypted document are encrypted with a key per object; a new
// revision has to do the same for what it adds, with the methods the document already uses.
class ObjectCipher {
 public:
  explicit ObjectCipher(QPDF& pdf) {
    int P = 0;
    QPDF::encryption_method_e file = QPDF::e_none;
    if (!pdf.isEncrypted(R_, P, V_, streams_, strings_, file)) return;
    // Before crypt filters (V 4) everything is RC4; qpdf reports no method then.
    if (V_ < 4) streams_ = strings_ = QPDF::e_rc4;
    for (QPDF::encryption_method_e m : {streams_, strings_})
      if (m == QPDF::e_unknown) throw std::runtime_error("encryption method not supported for an update");
    key_ = pdf.getEncryptionKey();
    if (key_.empty()) throw std::runtime_error("no encryption key");
    QPDFObjectHandle encrypt = pdf.getTrailer().getKey("/Encrypt");
    QPDFObjectHandle metadata = encrypt.isDictionary() ? encrypt.getKey("/EncryptMetadata") : encrypt;
    encryptMetadata_ = !(metadata.isBool() && !metadata.getBoolValue());
    active_ = true;
  }

  bool active() const { return active_; }
  std::string string(const std::string& plain, QPDFObjGen owner) const { return apply(strings_, plain, owner); }
  std::string stream(const std::string& plain, QPDFObjGen owner, bool metadata) const {
    if (metadata && !encryptMetadata_ && V_ >= 4) return plain;
    return apply(streams_, plain, owner);
  }

 private:
  std::string apply(QPDF::encryption_method_e method, const std::string& plain, QPDFObjGen owner) const {
    if (!active_ || method == QPDF::e_none) return plain;
    const bool aes = method == QPDF::e_aes || method == QPDF::e_aesv3;
    std::string key = QPDF::compute_data_key(key_, owner.getObj(), owner.getGen(), aes, V_, R_);
    if (!aes) {
      auto rc4 = QPDFCryptoProvider::getImpl();
      std::string out(plain.size(), '\0');
      rc4->RC4_init(reinterpret_cast<const unsigned char*>(key.data()), static_cast<int>(key.size()));
      rc4->RC4_process(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                       reinterpret_cast<unsigned char*>(out.data()));
      rc4->RC4_finalize();
      return out;
    }
    // AES in CBC mode with padding; the random initialisation vector goes first.
    const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
    if (key.size() != 16 && key.size() != 32) throw std::runtime_error("unexpected AES key length");
    unsigned char iv[16];
    if (RAND_bytes(iv, sizeof iv) != 1) throw std::runtime_error("no random data");
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string out(reinterpret_cast<const char*>(iv), sizeof iv);
    out.resize(sizeof iv + plain.size() + 16);
    int n = 0, tail = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out.data()) + sizeof iv;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv) != 1 ||
        EVP_EncryptUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), dst + n, &tail) != 1)
      throw std::runtime_error("AES encryption failed");
    out.resize(sizeof iv + static_cast<size_t>(n + tail));
    return out;
  }

  bool active_ = false;
  int R_ = 0, V_ = 0;
  QPDF::encryption_method_e streams_ = QPDF::e_none, strings_ = QPDF::e_none;
  std::string key_;
  bool encryptMetadata_ = true;
};

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string reference(QPDFObjGen og) { return std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " R"; }

// An object in PDF syntax: objects it refers to as references, strings encrypted for their
// owner when the document is encrypted.
void unparse(QPDFObjectHandle o, std::string& out, const ObjectCipher* cipher, QPDFObjGen owner, bool top = false) {
  if (!top && o.isIndirect()) {
    out += reference(o.getObjGen());
  } else if (o.isArray()) {
    out += "[";
    bool first = true;
    for (QPDFObjectHandle& item : o.getArrayAsVector()) {
      if (!first) out += " ";
      first = false;
      unparse(item, out, cipher, owner);
    }
    out += "]";
  } else if (o.isDictionary()) {
    // Every entry as the document holds it: getKeys() leaves out what qpdf reads as null, a
    // reference among them, which a rewritten object must keep.
    out += "<<";
    for (const auto& [key, value] : o.getDictAsMap()) {
      out += " " + QPDFObjectHandle::newName(key).unparse() + " ";
      unparse(value, out, cipher, owner);
    }
    out += " >>";
  } else if (o.isString() && cipher && cipher->active()) {
    out += "<" + hex(cipher->string(o.getStringValue(), owner)) + ">";
  } else {
    out += o.unparse();
  }
}

// What an object was, to tell whether a change altered it; a stream by its dictionary (our
// changes never rewrite the data of a stream the document has).
std::string fingerprint(QPDFObjectHandle o) {
  std::string out;
  if (o.isStream()) {
    out = "stream ";
    unparse(o.getDict(), out, nullptr, o.getObjGen(), true);
  } else {
    unparse(o, out, nullptr, o.getObjGen(), true);
  }
  return out;
}

std::string deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("deflate failed");
  out.resize(size);
  return out;
}

std::string streamData(QPDFObjectHandle o) {
  std::shared_ptr<Buffer> raw = o.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// A content stream as drawn: its data as stored and how that data is decoded. References in
// the filters are followed, so that a document numbered anew gives the same digest.
std::string contentDigest(QPDFObjectHandle stream) {
  QPDFObjectHandle dict = stream.getDict();
  return sha256(dict.getKey("/Filter").unparseResolved() + "\n" + dict.getKey("/DecodeParms").unparseResolved() + "\n" +
                streamData(stream));
}

// A resource as drawn, whatever its numbers: dictionaries and arrays by what they hold,
// streams by their dictionary and data as stored, references followed (each object digested
// once; a reference back into an object being digested counts as such).
class ResourceDigests {
 public:
  explicit ResourceDigests(StreamIdentity streams) : streams_(streams) {}

  std::string of(QPDFObjectHandle o) {
    // References may chain without end in a crafted file: deeper than any drawing goes, the
    // file is refused rather than followed until the stack runs out.
    if (depth_ >= kDeepest) throw std::runtime_error("PDF resources nested too deep");
    ++depth_;
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    if (!o.isIndirect()) return direct(o);
    const QPDFObjGen og = o.getObjGen();
    auto known = digests_.find(og);
    if (known != digests_.end()) return known->second;
    digests_[og] = "cycle";
    std::string digest = sha256(direct(o));
    digests_[og] = digest;
    return digest;
  }

 private:
  std::string direct(QPDFObjectHandle o) {
    if (o.isStream() && streams_ == StreamIdentity::ByNumber && o.isIndirect())
      return "stream " + o.getObjGen().unparse(' ') + entries(o.getDict(), true);
    if (o.isStream()) {
      // Pictures and fonts can be large: their data is digested where it lies.
      std::shared_ptr<Buffer> raw = o.getRawStreamData();
      return "stream" + entries(o.getDict(), true) +
             sha256(std::string_view(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()));
    }
    if (o.isDictionary()) return entries(o, false);
    if (o.isArray()) {
      std::string out = "[";
      for (QPDFObjectHandle& item : o.getArrayAsVector()) out += of(item) + " ";
      return out + "]";
    }
    return o.unparse();
  }
  std::string entries(QPDFObjectHandle dict, bool stream) {
    std::string out = "<<";
    for (const std::string& key : dict.getKeys()) {
      // Up the page tree, or the length a writer sets anew: not what is drawn.
      if (key == "/Parent" || key == "/P" || (stream && key == "/Length")) continue;
      out += key + " " + of(dict.getKey(key)) + " ";
    }
    return out + ">>";
  }

  static constexpr int kDeepest = 1000;
  StreamIdentity streams_;
  std::map<QPDFObjGen, std::string> digests_;
  int depth_ = 0;
};

// One indirect object as it goes into the update, "n g obj" to "endobj".
std::string objectText(QPDFObjectHandle o, const ObjectCipher& cipher) {
  const QPDFObjGen og = o.getObjGen();
  std::string out = std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj\n";
  if (!o.isStream()) {
    unparse(o, out, &cipher, og, true);
    return out + "\nendobj\n";
  }
  QPDFObjectHandle dict = o.getDict();
  std::string data = streamData(o);
  const bool compress = !dict.hasKey("/Filter") && data.size() >= 64;
  if (compress) data = deflate(data);
  QPDFObjectHandle type = dict.getKey("/Type");
  data = cipher.stream(data, og, type.isName() && type.getName() == "/Metadata");
  out += "<<";
  for (const auto& [key, value] : dict.getDictAsMap()) {
    if (key == "/Length" || (compress && key == "/DecodeParms")) continue;
    out += " " + QPDFObjectHandle::newName(key).unparse() + " ";
    unparse(value, out, &cipher, og);
  }
  if (compress) out += " /Filter /FlateDecode";
  out += " /Length " + std::to_string(data.size()) + " >>\nstream\n";
  out += data;
  return out + "\nendstream\nendobj\n";
}

// Runs of consecutive object numbers: (first, count).
std::vector<std::pair<long long, long long>> runsOf(const std::vector<long long>& sorted) {
  std::vector<std::pair<long long, long long>> runs;
  for (long long n : sorted) {
    if (!runs.empty() && runs.back().first + runs.back().second == n)
      ++runs.back().second;
    else
      runs.push_back({n, 1});
  }
  return runs;
}

std::string newDocumentId() {
  unsigned char id[16];
  if (RAND_bytes(id, sizeof id) != 1) throw std::runtime_error("no random data");
  return std::string(reinterpret_cast<const char*>(id), sizeof id);
}

// The trailer's entries that every revision carries, and /Prev to the last one. The first
// part of /ID stays (it names the document, and encryption keys derive from it); the second
// is new, as for any changed revision.
std::string trailerEntries(QPDF& pdf, long long size, std::uintmax_t prev) {
  QPDFObjectHandle trailer = pdf.getTrailer();
  std::string out = " /Size " + std::to_string(size);
  for (const char* key : {"/Root", "/Info", "/Encrypt"}) {
    QPDFObjectHandle value = trailer.getKey(key);
    if (value.isNull()) continue;
    out += std::string(" ") + key + " ";
    unparse(value, out, nullptr, QPDFObjGen());
  }
  QPDFObjectHandle id = trailer.getKey("/ID");
  if (id.isArray() && id.getArrayNItems() >= 1 && id.getArrayItem(0).isString())
    out += " /ID [<" + hex(id.getArrayItem(0).getStringValue()) + "> <" + hex(newDocumentId()) + ">]";
  out += " /Prev " + std::to_string(prev);
  return out;
}

int bytesFor(std::uintmax_t value) {
  int n = 1;
  while (n < 8 && (value >> (8 * n)) != 0) ++n;
  return n;
}

void putBigEndian(std::string& out, std::uintmax_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

PageContents pageContents(QPDF& pdf, StreamIdentity streams) {
  PageContents pages;
  ResourceDigests digests(streams);
  for (QPDFObjectHandle page : pdf.getAllPages()) {
    PageDrawing& drawn = pages.emplace_back();
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isStream()) {
      drawn.contents.push_back(contentDigest(contents));
    } else if (contents.isArray()) {
      for (QPDFObjectHandle& item : contents.getArrayAsVector())
        if (item.isStream()) drawn.contents.push_back(contentDigest(item));
    }
    QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
    if (!resources.isDictionary()) continue;
    for (const std::string& kind : resources.getKeys()) {
      QPDFObjectHandle named = resources.getKey(kind);
      if (!named.isDictionary()) {
        drawn.resources[kind] = digests.of(named);
        continue;
      }
      for (const std::string& name : named.getKeys()) drawn.resources[kind + name] = digests.of(named.getKey(name));
    }
  }
  return pages;
}

bool drawsAllItDrew(const PageContents& before, const PageContents& after) {
  if (before.size() != after.size()) return false;
  for (size_t page = 0; page < before.size(); ++page) {
    const std::vector<std::string>& was = before[page].contents;
    const std::vector<std::string>& now = after[page].contents;
    if (!was.empty() && std::search(now.begin(), now.end(), was.begin(), was.end()) == now.end()) return false;
    const std::map<std::string, std::string>& named = after[page].resources;
    for (const auto& [name, digest] : before[page].resources) {
      auto it = named.find(name);
      if (it == named.end() || it->second != digest) return false;
    }
  }
  return true;
}

PdfRevision::PdfRevision(QPDF& pdf, const fs::path& file) {
  size_ = fs::file_size(file);
  if (readAt(file, 0, 5) != "%PDF-") throw std::runtime_error("the file does not begin with its PDF header");
  const size_t tailLength = static_cast<size_t>(std::min<std::uintmax_t>(size_, 2048));
  const std::string tail = readAt(file, size_ - tailLength, tailLength);
  endsWithLineBreak_ = !tail.empty() && (tail.back() == '\n' || tail.back() == '\r');
  size_t at = tail.rfind("startxref");
  if (at == std::string::npos) throw std::runtime_error("no startxref at the end of the file");
  at += 9;
  while (at < tail.size() && isPdfSpace(tail[at])) ++at;
  size_t digits = at;
  while (digits < tail.size() && std::isdigit(static_cast<unsigned char>(tail[digits]))) ++digits;
  if (digits == at || digits - at > 18) throw std::runtime_error("startxref names no offset");
  lastXref_ = std::stoull(tail.substr(at, digits - at));
  if (lastXref_ >= size_) throw std::runtime_error("startxref lies beyond the end of the file");
  std::string section = readAt(file, lastXref_, 64);
  size_t start = 0;
  while (start < section.size() && isPdfSpace(section[start])) ++start;
  if (section.compare(start, 4, "xref") == 0) {
    lastXrefIsStream_ = false;
  } else if (start < section.size() && std::isdigit(static_cast<unsigned char>(section[start]))) {
    lastXrefIsStream_ = true;
  } else {
    throw std::runtime_error("startxref names no cross-reference section");
  }
  ObjectCipher check(pdf);  // throws for encryption we cannot write
  // The update numbers its new objects after the file's and writes generations in five digits
  // or two bytes: numbers no sound PDF has would overflow both.
  long long highest = 0;
  for (const auto& entry : pdf.getXRefTable()) {
    const QPDFObjGen og = entry.first;
    if (og.getObj() < 1 || og.getObj() > kMaxPdfObjectNumber || og.getGen() < 0 || og.getGen() > kMaxPdfGeneration)
      throw std::runtime_error("object " + og.unparse(' ') + " is numbered as no sound PDF is");
    highest = std::max<long long>(highest, og.getObj());
  }
  // /Size is one past every number the file uses or frees; a reader that finds it otherwise
  // warns (below), so a /Size that stands is the next free number. A /Size short of the
  // objects is what common merging tools write: the update then numbers after the highest
  // object and writes a /Size that is right. One past them, it would name numbers in use.
  QPDFObjectHandle declared = pdf.getTrailer().getKey("/Size");
  if (!declared.isInteger() || declared.getIntValue() < 1 || declared.getIntValue() > kMaxPdfObjectNumber + 1)
    throw std::runtime_error("the trailer's /Size does not match the objects");
  const bool sizeShort = declared.getIntValue() <= highest;
  nextNumber_ = sizeShort ? highest + 1 : declared.getIntValue();
  // Reading every object proves every entry of the cross-reference that the update builds on:
  // the library reads an object it cannot find, or a stream whose /Length is wrong, as null
  // with a warning, and an update built on that would drop what the object held.
  for (QPDFObjectHandle& o : pdf.getAllObjects()) objects_[o.getObjGen()] = fingerprint(o);
  // A page that reaches an object the file does not hold reads it as null without a warning;
  // an update that rewrote the page would drop it for good.
  if (std::optional<UnheldReference> unheld = firstUnheldReference(pdf))
    throw std::runtime_error("page " + std::to_string(unheld->page) + " draws with object " +
                             unheld->object.unparse(' ') + ", which the file does not hold");
  pages_ = pageContents(pdf, StreamIdentity::ByNumber);
  int warnings = 0;
  for (const QPDFExc& w : pdf.getWarnings()) {
    if (sizeShort && w.getMessageDetail().rfind("reported number of objects (", 0) == 0) continue;
    ++warnings;
  }
  if (warnings > 0) throw std::runtime_error("the document reads only with " + std::to_string(warnings) + " warnings");
}

std::string PdfRevision::update(QPDF& pdf) const {
  std::vector<QPDFObjectHandle> changed;
  for (QPDFObjectHandle& o : pdf.getAllObjects()) {
    auto was = objects_.find(o.getObjGen());
    if (was == objects_.end() ? !o.isNull() : fingerprint(o) != was->second) changed.push_back(o);
  }
  if (changed.empty()) return {};
  std::sort(changed.begin(), changed.end(),
            [](QPDFObjectHandle& a, QPDFObjectHandle& b) { return a.getObjectID() < b.getObjectID(); });

  const ObjectCipher cipher(pdf);
  std::string out = endsWithLineBreak_ ? "" : "\n";
  std::map<long long, std::pair<std::uintmax_t, long long>> entries;  // number -> offset, generation
  std::vector<long long> numbers;
  for (QPDFObjectHandle& o : changed) {
    if (o.getGeneration() < 0 || o.getGeneration() > kMaxPdfGeneration)
      throw std::runtime_error("generation out of range: " + o.getObjGen().unparse(' '));
    entries[o.getObjectID()] = {size_ + out.size(), o.getGeneration()};
    numbers.push_back(o.getObjectID());
    out += objectText(o, cipher);
  }
  // The next number comes from the objects the file holds (the constructor held /Size to
  // them) and those this update adds.
  const long long next = std::max(nextNumber_, numbers.back() + 1);
  // New objects follow the file's highest number, and a cross-reference stream takes `next`:
  // a file numbered up to the limit leaves them no number a reader holds.
  if (std::max(numbers.back(), lastXrefIsStream_ ? next : 0LL) > kMaxPdfObjectNumber)
    throw NoRoomForUpdate("the update would number an object past " + std::to_string(kMaxPdfObjectNumber));

  const std::uintmax_t xrefOffset = size_ + out.size();
  if (!lastXrefIsStream_) {
    out += "xref\n";
    for (auto [first, count] : runsOf(numbers)) {
      out += std::to_string(first) + " " + std::to_string(count) + "\n";
      for (long long n = first; n < first + count; ++n) {
        char line[48];
        std::snprintf(line, sizeof line, "%010ju %05lld n \n", entries[n].first, entries[n].second);
        out += line;
      }
    }
    out += "trailer\n<<" + trailerEntries(pdf, next, lastXref_) + " >>\n";
  } else {
    // The cross-reference stream lists itself too; it is never encrypted.
    const long long self = next;
    entries[self] = {xrefOffset, 0};
    numbers.push_back(self);
    const int offsetBytes = bytesFor(xrefOffset);
    std::string rows;
    for (long long n : numbers) {
      rows += '\x01';
      putBigEndian(rows, entries[n].first, offsetBytes);
      putBigEndian(rows, static_cast<std::uintmax_t>(entries[n].second), 2);
    }
    rows = deflate(rows);
    std::string index;
    for (auto [first, count] : runsOf(numbers))
      index += (index.empty() ? "" : " ") + std::to_string(first) + " " + std::to_string(count);
    out += std::to_string(self) + " 0 obj\n<< /Type /XRef" + trailerEntries(pdf, next + 1, lastXref_) + " /W [1 " +
           std::to_string(offsetBytes) + " 2] /Index [" + index + "] /Filter /FlateDecode /Length " +
           std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
  }
  out += "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
  return out;
}

bool carriesSignature(QPDF& pdf) {
  try {
    QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
    if (!form.isDictionary()) return false;
    std::set<QPDFObjGen> seen;
    // A field is a signature when it or a parent says /FT /Sig; its value is the signature.
    auto isSigned = [&seen](auto& self, QPDFObjectHandle field, bool signatureField, int depth) -> bool {
      if (!field.isDictionary() || depth > 32) return false;
      if (field.isIndirect() && !seen.insert(field.getObjGen()).second) return false;
      QPDFObjectHandle type = field.getKey("/FT");
      if (type.isName()) signatureField = type.getName() == "/Sig";
      QPDFObjectHandle value = field.getKey("/V");
      if (signatureField && value.isDictionary() && value.hasKey("/ByteRange")) return true;
      QPDFObjectHandle kids = field.getKey("/Kids");
      if (!kids.isArray()) return false;
      for (QPDFObjectHandle& kid : kids.getArrayAsVector())
        if (self(self, kid, signatureField, depth + 1)) return true;
      return false;
    };
    QPDFObjectHandle fields = form.getKey("/Fields");
    if (!fields.isArray()) return false;
    for (QPDFObjectHandle& field : fields.getArrayAsVector())
      if (isSigned(isSigned, field, false, 0)) return true;
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace quenby::softca
