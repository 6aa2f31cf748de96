#include "platform/softca/pdf_sealer.h"

#include <fcntl.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>

#include "common/datetime.h"
#include "common/logger.h"
#include "common/random.h"
#include "platform/pdf_page_reach.h"
#include "platform/softca/pdf_lettering.h"
#include "platform/softca/pdf_update.h"
#include "platform/temporary_names.h"

namespace quenby::softca {
namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kMarker = "/QnbSeal";
constexpr int kMaxPagesPerCrossSeal = 20;

// Affine matrix [a b c d e f]: (u, w) -> (a u + c w + e, b u + d w + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  std::pair<double, double> apply(double u, double w) const { return {a * u + c * w + e, b * u + d * w + f}; }
  Matrix then(const Matrix& m) const {  // this first, then m
    return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
            c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
  }
};

std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0" || s.empty()) s = "0";
  return s;
}

std::string matrixText(const Matrix& m) {
  return num(m.a) + " " + num(m.b) + " " + num(m.c) + " " + num(m.d) + " " + num(m.e) + " " + num(m.f);
}

// A page as the viewer shows it: upright size and the map from upright coordinates
// (origin bottom-left, y up) to the page's user space.
struct PageGeometry {
  double width = 0, height = 0;  // as shown
  Matrix toUser;
  int rotation = 0;
};

PageGeometry geometry(QPDFPageObjectHelper& page) {
  QPDFObjectHandle box = page.getCropBox(false, false);
  if (!box.isRectangle()) box = page.getMediaBox(false);
  if (!box.isRectangle()) throw SealError("PDF页面尺寸无法读取");
  QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
  double llx = std::min(r.llx, r.urx), urx = std::max(r.llx, r.urx);
  double lly = std::min(r.lly, r.ury), ury = std::max(r.lly, r.ury);
  int rot = 0;
  QPDFObjectHandle rotObj = page.getAttribute("/Rotate", false);
  if (rotObj.isInteger()) rot = static_cast<int>(((rotObj.getIntValue() % 360) + 360) % 360);
  PageGeometry g;
  g.rotation = rot;
  double W = urx - llx, H = ury - lly;
  switch (rot) {
    case 90: g.width = H, g.height = W, g.toUser = {0, 1, -1, 0, urx, lly}; break;
    case 180: g.width = W, g.height = H, g.toUser = {-1, 0, 0, -1, urx, ury}; break;
    case 270: g.width = H, g.height = W, g.toUser = {0, -1, 1, 0, llx, ury}; break;
    default: g.rotation = 0; g.width = W, g.height = H, g.toUser = {1, 0, 0, 1, llx, lly};
  }
  return g;
}

struct Rect {
  double x0, y0, x1, y1;
};

// User-space rectangle of an upright rectangle given from the top-left.
Rect userRect(const PageGeometry& g, double left, double top, double w, double h) {
  double u0 = left, u1 = left + w, w0 = g.height - top - h, w1 = g.height - top;
  auto p1 = g.toUser.apply(u0, w0), p2 = g.toUser.apply(u1, w1);
  return {std::min(p1.first, p2.first), std::min(p1.second, p2.second), std::max(p1.first, p2.first),
          std::max(p1.second, p2.second)};
}

std::vector<QPDFPageObjectHelper> pagesOf(QPDF& pdf) { return QPDFPageDocumentHelper(pdf).getAllPages(); }

// The PDF library's own words go to the log; the user reads ours.
SealError libraryFailure(const std::string& ours, const std::exception& e) {
  common::programLog("error:" + ours + " " + e.what());
  return SealError(ours);
}

void open(QPDF& pdf, const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw SealError("文件不存在: " + file.string());
  try {
    pdf.setSuppressWarnings(true);
    pdf.processFile(file.c_str());
  } catch (const std::exception& e) {
    throw libraryFailure("PDF文件无法打开: " + file.string(), e);
  }
}

// A document opened for a change. Read without qpdf's recovery and without a warning, the
// change can be appended as an update. Any other document can only be written anew: it is
// read with recovery and written in memory first (numbered from 1, each stream's data as
// stored), so that the change starts from a document whose numbers leave room for new objects.
struct Change {
  std::shared_ptr<Buffer> renumbered;  // the document written anew in memory, read by `pdf`
  std::unique_ptr<QPDF> pdf;
  std::optional<PdfRevision> revision;  // none: written anew
  PageContents pages;                   // what each page drew before the change
};

// The whole document as it stands, each stream's data as stored.
std::shared_ptr<Buffer> writeWhole(QPDF& pdf) {
  QPDFWriter whole(pdf);
  whole.setOutputMemory();
  whole.setCompressStreams(false);
  whole.setDecodeLevel(qpdf_dl_none);
  whole.write();
  return whole.getBufferSharedPointer();
}

Change openForChange(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw SealError("文件不存在: " + file.string());
  Change change;
  try {
    auto strict = std::make_unique<QPDF>();
    strict->setSuppressWarnings(true);
    strict->setAttemptRecovery(false);
    strict->processFile(file.c_str());
    change.revision.emplace(*strict, file);
    change.pages = change.revision->pages();
    change.pdf = std::move(strict);
    return change;
  } catch (const std::exception& e) {
    common::programLog("info:PDF文件不能追加写入: " + file.string() + " " + e.what());
  }
  {
    QPDF recovered;
    open(recovered, file);
    std::optional<UnheldReference> unheld;
    try {
      unheld = firstUnheldReference(recovered);
    } catch (const std::exception& e) {
      throw libraryFailure("PDF文件无法打开: " + file.string(), e);
    }
    // Even read with recovery a page reaches what the file does not hold: written anew, it
    // would lose what readers that rebuild the cross-reference still show on it.
    if (unheld) {
      common::programLog("error:PDF文件页面引用的对象不存在: " + file.string() + " 第" + std::to_string(unheld->page) +
                         "页 " + unheld->object.unparse(' '));
      throw DamagedPage(unheld->page);
    }
    try {
      change.pages = pageContents(recovered, StreamIdentity::ByData);
      change.renumbered = writeWhole(recovered);
    } catch (const std::exception& e) {
      throw libraryFailure("PDF文件无法打开: " + file.string(), e);
    }
  }
  change.pdf = std::make_unique<QPDF>();
  try {
    change.pdf->setSuppressWarnings(true);
    change.pdf->processMemoryFile(file.c_str(), reinterpret_cast<const char*>(change.renumbered->getBuffer()),
                                  change.renumbered->getSize());
  } catch (const std::exception& e) {
    throw libraryFailure("PDF文件无法打开: " + file.string(), e);
  }
  return change;
}

[[noreturn]] void throwWriteFailure(const fs::path& file, int err) {
  common::programLog("error:PDF文件写入失败: " + file.string() + " " + std::strerror(err));
  if (isDiskFull(err)) throw DiskFull(file);
  throw SealError("PDF文件写入失败: " + file.string());
}

// Copies the first `length` bytes of the document into the new file.
bool copyPrefix(const fs::path& file, std::uintmax_t length, int to, IDocumentWriter& writer) {
  int from = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  while (ok && length > 0) {
    ssize_t n = ::read(from, buffer.data(), static_cast<size_t>(std::min<std::uintmax_t>(buffer.size(), length)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // shorter than when it was read
      ok = false;
      break;
    }
    ok = writer.writeBytes(to, buffer.data(), static_cast<size_t>(n));
    length -= static_cast<std::uintmax_t>(n);
  }
  int err = errno;
  ::close(from);
  errno = err;
  return ok;
}

// Writes the new file beside the document (the document's first `keep` bytes, then `bytes`),
// checks that it reads back without recovery and without a warning, able to take the next
// update, with every page drawing what it drew `before`, and renames it over the document.
void replaceDocument(const fs::path& file, std::optional<std::uintmax_t> keep, std::string_view bytes,
                     IDocumentWriter& writer, const PageContents& before) {
  fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  // Long Chinese file names come near the 255-byte name limit: the temporary name keeps at
  // most 200 bytes of the original, cut between characters.
  std::string stem = file.filename().string();
  if (stem.size() > 200) {
    size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  std::string pattern = (dir / ("." + stem + ".seal-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    if (isDiskFull(errno)) throwWriteFailure(file, errno);
    throw SealError("无法写入文件夹: " + dir.string());
  }
  lockWhileWritten(fd);
  fs::path tmp(name.data());
  auto discard = [&tmp] {
    std::error_code ec;
    fs::remove(tmp, ec);
  };
  std::error_code sizeError;
  if (keep && fs::file_size(file, sizeError) != *keep) {
    ::close(fd);
    discard();
    common::programLog("error:PDF文件在写入期间被改动: " + file.string());
    throw SealError("PDF文件写入失败: " + file.string());
  }
  bool written = (!keep || copyPrefix(file, *keep, fd, writer)) && writer.writeBytes(fd, bytes.data(), bytes.size());
  int err = written ? 0 : errno;
  if (written && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    discard();
    throwWriteFailure(file, err);
  }
  try {
    QPDF check;
    check.setSuppressWarnings(true);
    check.setAttemptRecovery(false);
    check.processFile(tmp.c_str());
    if (check.getAllPages().empty()) throw SealError("写入的PDF文件没有页面");
    PdfRevision further(check, tmp);
    // Appended, every object keeps its number; written anew, none need.
    if (!drawsAllItDrew(before, keep ? further.pages() : pageContents(check, StreamIdentity::ByData))) {
      common::programLog("error:写入的PDF文件页面内容缺失: " + file.string());
      throw SealError("PDF文件处理失败");
    }
    std::error_code ec;
    fs::permissions(tmp, fs::status(file).permissions(), ec);
    fs::rename(tmp, file);
  } catch (const SealError&) {
    discard();
    throw;
  } catch (const std::exception& e) {
    // What was written does not read back as it must: nothing of it is kept.
    discard();
    throw libraryFailure("PDF文件处理失败", e);
  }
}

// Writes the change: appended as an update, or, for a document that cannot take one, anew
// once the writer agreed.
void commit(Change& change, const fs::path& file, IDocumentWriter& writer) {
  std::string update;
  std::shared_ptr<Buffer> whole;
  std::string_view bytes;
  std::optional<std::uintmax_t> keep;
  bool appended = false;
  if (change.revision) {
    try {
      update = change.revision->update(*change.pdf);
      bytes = update;
      appended = true;
    } catch (const NoRoomForUpdate& e) {
      // Written anew, the objects are numbered from 1 again.
      common::programLog("info:PDF文件不能追加写入: " + file.string() + " " + e.what());
      // The pages as changed still draw all they drew; written anew, they must draw all that,
      // streams told by their data.
      if (!drawsAllItDrew(change.pages, pageContents(*change.pdf, StreamIdentity::ByNumber))) {
        common::programLog("error:PDF文件页面内容缺失: " + file.string());
        throw SealError("PDF文件处理失败");
      }
      change.pages = pageContents(*change.pdf, StreamIdentity::ByData);
    } catch (const std::exception& e) {
      throw libraryFailure("PDF文件写入失败: " + file.string(), e);
    }
    if (appended && bytes.empty()) return;
    if (appended) keep = change.revision->size();
  }
  if (!appended) {
    if (!writer.mayRewriteWhole(file, carriesSignature(*change.pdf)))
      throw RewriteDeclined("PDF文件结构已损坏，未写入: " + file.string());
    try {
      whole = writeWhole(*change.pdf);
      bytes = std::string_view(reinterpret_cast<const char*>(whole->getBuffer()), whole->getSize());
    } catch (const std::exception& e) {
      throw libraryFailure("PDF文件写入失败: " + file.string(), e);
    }
  }
  // The read-back holds the only parsed copy of the document: a large one fits once.
  const PageContents before = std::move(change.pages);
  change.revision.reset();
  change.pdf.reset();
  change.renumbered.reset();
  replaceDocument(file, keep, bytes, writer, before);
}

std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw SealError("印章图片无法读取: " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct JpegShape {
  int width = 0, height = 0, components = 0;
};

// Size and colour components from the frame header; nullopt for anything but a baseline or
// progressive JPEG we can hand to a viewer as it is.
std::optional<JpegShape> jpegShape(const std::string& b) {
  if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8)
    return std::nullopt;
  size_t i = 2;
  while (i + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[i]) != 0xFF) return std::nullopt;
    unsigned char marker = static_cast<unsigned char>(b[i + 1]);
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      i += 2;
      continue;
    }
    size_t len = (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
    if (len < 2 || i + 2 + len > b.size()) return std::nullopt;
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (len < 8) return std::nullopt;
      JpegShape s;
      s.height = (static_cast<unsigned char>(b[i + 5]) << 8) | static_cast<unsigned char>(b[i + 6]);
      s.width = (static_cast<unsigned char>(b[i + 7]) << 8) | static_cast<unsigned char>(b[i + 8]);
      s.components = static_cast<unsigned char>(b[i + 9]);
      if (s.width <= 0 || s.height <= 0 || (s.components != 1 && s.components != 3)) return std::nullopt;
      return s;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    i += 2 + len;
  }
  return std::nullopt;
}

std::string circlePath(double cx, double cy, double r) {
  const double k = 0.5523 * r;
  return num(cx + r) + " " + num(cy) + " m\n" + num(cx + r) + " " + num(cy + k) + " " + num(cx + k) + " " +
         num(cy + r) + " " + num(cx) + " " + num(cy + r) + " c\n" + num(cx - k) + " " + num(cy + r) + " " +
         num(cx - r) + " " + num(cy + k) + " " + num(cx - r) + " " + num(cy) + " c\n" + num(cx - r) + " " +
         num(cy - k) + " " + num(cx - k) + " " + num(cy - r) + " " + num(cx) + " " + num(cy - r) + " c\n" +
         num(cx + k) + " " + num(cy - r) + " " + num(cx + r) + " " + num(cy - k) + " " + num(cx + r) + " " + num(cy) +
         " c\n";
}

std::string starPath(double cx, double cy, double r) {
  std::string s;
  for (int i = 0; i < 10; ++i) {
    double rr = (i % 2 == 0) ? r : r * 0.382;
    double a = kPi / 2 + i * kPi / 5;
    s += num(cx + rr * std::cos(a)) + " " + num(cy + rr * std::sin(a)) + (i == 0 ? " m\n" : " l\n");
  }
  return s + "h\n";
}

// The seal's appearance as a form of size S x S: the picture, or a red ring with a star and
// the holder's name along the upper arc.
QPDFObjectHandle sealForm(QPDF& pdf, const SealLook& look, const Matrix& rotation, double bx0, double bx1) {
  const double S = kSealSize;
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  std::string content;
  bool drawn = true;
  if (look.picture) {
    std::string bytes = readBytes(*look.picture);
    if (auto shape = jpegShape(bytes)) {
      QPDFObjectHandle image = pdf.newStream();
      QPDFObjectHandle dict = image.getDict();
      dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      dict.replaceKey("/Width", QPDFObjectHandle::newInteger(shape->width));
      dict.replaceKey("/Height", QPDFObjectHandle::newInteger(shape->height));
      dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(shape->components == 1 ? "/DeviceGray" : "/DeviceRGB"));
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      image.replaceStreamData(bytes, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
      QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
      xobjects.replaceKey("/SealPic", image);
      resources.replaceKey("/XObject", xobjects);
      QPDFObjectHandle gs = QPDFObjectHandle::parse("<< /Type /ExtGState /BM /Multiply >>");
      QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
      states.replaceKey("/GSm", gs);
      resources.replaceKey("/ExtGState", states);
      double scale = std::min(S / shape->width, S / shape->height);
      double w = shape->width * scale, h = shape->height * scale;
      content = "q /GSm gs " + num(w) + " 0 0 " + num(h) + " " + num((S - w) / 2) + " " + num((S - h) / 2) +
                " cm /SealPic Do Q\n";
      drawn = false;
    }
  }
  if (drawn) {
    const double c = S / 2;
    content = "q 0.86 0.08 0.08 RG 0.86 0.08 0.08 rg 3.2 w\n" + circlePath(c, c, c - 2.5) + "S\n" +
              starPath(c, c, S * 0.16) + "f\n";
    std::u32string name = toCodePoints(look.holder);
    if (!name.empty()) {
      Lettering letters;
      letters.add(look.holder);
      QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
      fonts.replaceKey("/F1", letters.font(pdf));
      resources.replaceKey("/Font", fonts);
      size_t n = name.size();
      double span = std::min(240.0, 28.0 * static_cast<double>(n));  // degrees of arc
      double size = std::min(S * 0.15, (c - 12) * (span * kPi / 180) / static_cast<double>(n) * 0.95);
      double radius = c - 8 - size * 0.85;
      content += "BT\n";
      for (size_t i = 0; i < n; ++i) {
        double t = n == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(n - 1);
        double phi = (90 + span / 2 - t * span) * kPi / 180;  // left to right over the top
        double rot = phi - kPi / 2;
        double cw = letters.charWidth(name[i]) * size;
        double px = c + radius * std::cos(phi) - std::cos(rot) * cw / 2;
        double py = c + radius * std::sin(phi) - std::sin(rot) * cw / 2;
        content += "/F1 " + num(size) + " Tf " + num(std::cos(rot)) + " " + num(std::sin(rot)) + " " +
                   num(-std::sin(rot)) + " " + num(std::cos(rot)) + " " + num(px) + " " + num(py) + " Tm " +
                   letters.encode(std::u32string(1, name[i])) + " Tj\n";
      }
      content += "ET\n";
    }
    content += "Q\n";
  }
  QPDFObjectHandle form = pdf.newStream(content);
  QPDFObjectHandle dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(bx0, 0, bx1, S)));
  dict.replaceKey("/Matrix", QPDFObjectHandle::newArray(
                                 QPDFObjectHandle::Matrix(rotation.a, rotation.b, rotation.c, rotation.d, 0, 0)));
  dict.replaceKey("/Resources", resources);
  return form;
}

std::string pdfDate() {
  common::LocalTime t = common::localNow();
  char buf[32];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

std::string newSealId() {
  std::string g = common::newGuid();
  return g.substr(1, g.size() - 2);
}

// Annotation arrays that more than one page names: a stamp added to one would show on all.
std::set<QPDFObjGen> sharedAnnots(std::vector<QPDFPageObjectHelper>& pages) {
  std::set<QPDFObjGen> once, shared;
  for (QPDFPageObjectHelper& page : pages) {
    QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
    if (annots.isIndirect() && !once.insert(annots.getObjGen()).second) shared.insert(annots.getObjGen());
  }
  return shared;
}

// The page's own annotation array: a new one where it has none, a copy of one that other pages
// share. Anything else the page holds there is not ours to replace.
QPDFObjectHandle annotsOf(QPDFPageObjectHelper& page, int number, const std::set<QPDFObjGen>& shared) {
  QPDFObjectHandle p = page.getObjectHandle();
  QPDFObjectHandle annots = p.getKey("/Annots");
  if (annots.isNull()) {
    annots = QPDFObjectHandle::newArray();
    p.replaceKey("/Annots", annots);
  } else if (!annots.isArray()) {
    throw DamagedPage(number);
  } else if (annots.isIndirect() && shared.count(annots.getObjGen())) {
    annots = QPDFObjectHandle::newArray(annots.getArrayAsVector());
    p.replaceKey("/Annots", annots);
  }
  return annots;
}

// Where a stamp goes: the page, its number and the arrays it may share with others.
struct StampTarget {
  QPDFPageObjectHelper& page;
  int number;
  const std::set<QPDFObjGen>& sharedAnnots;
};

void addStamp(QPDF& pdf, const StampTarget& target, const Rect& r, QPDFObjectHandle form, const SealLook& look,
              const std::string& id, int part, int parts) {
  QPDFPageObjectHelper& page = target.page;
  QPDFObjectHandle marker = QPDFObjectHandle::newDictionary();
  marker.replaceKey("/Id", QPDFObjectHandle::newString(id));
  marker.replaceKey("/Holder", QPDFObjectHandle::newUnicodeString(look.holder));
  marker.replaceKey("/Cert", QPDFObjectHandle::newString(look.certificateSha256));
  marker.replaceKey("/Part", QPDFObjectHandle::newInteger(part));
  marker.replaceKey("/Parts", QPDFObjectHandle::newInteger(parts));
  QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
  ap.replaceKey("/N", form);
  QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
  annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
  annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Stamp"));
  annot.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(r.x0, r.y0, r.x1, r.y1)));
  annot.replaceKey("/F", QPDFObjectHandle::newInteger(4 | 128));  // printed, locked
  annot.replaceKey("/NM", QPDFObjectHandle::newString(id + (parts > 1 ? "-" + std::to_string(part) : "")));
  annot.replaceKey("/T", QPDFObjectHandle::newUnicodeString(look.holder));
  annot.replaceKey("/Contents", QPDFObjectHandle::newUnicodeString("电子印章 " + look.holder));
  annot.replaceKey("/M", QPDFObjectHandle::newString(pdfDate()));
  annot.replaceKey("/P", page.getObjectHandle());
  annot.replaceKey("/AP", ap);
  annot.replaceKey(kMarker, marker);
  annotsOf(page, target.number, target.sharedAnnots).appendItem(pdf.makeIndirectObject(annot));
}

Matrix rotationOnly(const PageGeometry& g) { return {g.toUser.a, g.toUser.b, g.toUser.c, g.toUser.d, 0, 0}; }

struct FoundStamp {
  std::string id, holder;
  int parts = 1;
  Rect rect{};
};

std::vector<FoundStamp> stampsOn(QPDFPageObjectHelper& page) {
  std::vector<FoundStamp> out;
  QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
  if (!annots.isArray()) return out;
  for (int i = 0; i < annots.getArrayNItems(); ++i) {
    QPDFObjectHandle a = annots.getArrayItem(i);
    if (!a.isDictionary()) continue;
    QPDFObjectHandle m = a.getKey(kMarker);
    if (!m.isDictionary() || !m.getKey("/Id").isString()) continue;
    FoundStamp s;
    s.id = m.getKey("/Id").getStringValue();
    if (m.getKey("/Holder").isString()) s.holder = m.getKey("/Holder").getUTF8Value();
    if (m.getKey("/Parts").isInteger()) s.parts = static_cast<int>(m.getKey("/Parts").getIntValue());
    if (a.getKey("/Rect").isRectangle()) {
      auto r = a.getKey("/Rect").getArrayAsRectangle();
      s.rect = {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
    }
    out.push_back(s);
  }
  return out;
}

void checkPage(const std::vector<QPDFPageObjectHelper>& pages, int page) {
  if (page < 1 || page > static_cast<int>(pages.size())) throw SealError("页码超出范围: " + std::to_string(page));
}

// qpdf reports damaged documents as its own exceptions, also while objects are read late:
// callers get them as SealError.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const SealError&) {
    throw;
  } catch (const std::exception& e) {
    throw libraryFailure("PDF文件处理失败", e);
  }
}

}  // namespace

int pdfPageCount(const fs::path& file) {
  return guarded([&] {
    QPDF pdf;
    open(pdf, file);
    return static_cast<int>(pagesOf(pdf).size());
  });
}

std::pair<double, double> pdfPageSize(const fs::path& file, int page) {
  return guarded([&]() -> std::pair<double, double> {
    QPDF pdf;
    open(pdf, file);
    auto pages = pagesOf(pdf);
    checkPage(pages, page);
    PageGeometry g = geometry(pages[static_cast<size_t>(page - 1)]);
    return {g.width, g.height};
  });
}

std::vector<SealRecord> listSeals(const fs::path& file) {
  return guarded([&] {
    QPDF pdf;
    open(pdf, file);
    auto pages = pagesOf(pdf);
    std::vector<SealRecord> out;
    std::map<std::string, size_t> index;
    for (size_t p = 0; p < pages.size(); ++p) {
      for (const FoundStamp& s : stampsOn(pages[p])) {
        auto it = index.find(s.id);
        if (it == index.end()) {
          index[s.id] = out.size();
          out.push_back({s.id, s.holder, s.parts > 1, {static_cast<int>(p + 1)}});
        } else {
          SealRecord& r = out[it->second];
          r.acrossPages = true;
          if (r.pages.back() != static_cast<int>(p + 1)) r.pages.push_back(static_cast<int>(p + 1));
        }
      }
    }
    return out;
  });
}

std::string placeSeal(const fs::path& file, const PagePoint& at, const SealLook& look, IDocumentWriter& writer) {
  return guarded([&] {
    Change change = openForChange(file);
    QPDF& pdf = *change.pdf;
    auto pages = pagesOf(pdf);
    checkPage(pages, at.page);
    QPDFPageObjectHelper& page = pages[static_cast<size_t>(at.page - 1)];
    PageGeometry g = geometry(page);
    const double S = kSealSize;
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) throw SealError("盖章位置无效");
    // Keep the whole stamp on the page.
    double left = std::clamp(at.x - S / 2, 0.0, std::max(0.0, g.width - S));
    double top = std::clamp(at.y - S / 2, 0.0, std::max(0.0, g.height - S));
    std::string id = newSealId();
    QPDFObjectHandle form = sealForm(pdf, look, rotationOnly(g), 0, S);
    const std::set<QPDFObjGen> shared = sharedAnnots(pages);
    addStamp(pdf, {page, at.page, shared}, userRect(g, left, top, S, S), form, look, id, 1, 1);
    commit(change, file, writer);
    return id;
  });
}

std::string placeSealAcrossPages(const fs::path& file, double y, const SealLook& look, IDocumentWriter& writer) {
  return guarded([&] {
    Change change = openForChange(file);
    QPDF& pdf = *change.pdf;
    auto pages = pagesOf(pdf);
    if (pages.empty()) throw SealError("PDF文件没有页面");
    if (!std::isfinite(y)) throw SealError("盖章位置无效");
    const double S = kSealSize;
    std::string id = newSealId();
    // Long documents get one seal image per group of pages, so that every slice stays visible.
    size_t total = pages.size();
    const std::set<QPDFObjGen> shared = sharedAnnots(pages);
    for (size_t start = 0; start < total; start += kMaxPagesPerCrossSeal) {
      size_t n = std::min<size_t>(kMaxPagesPerCrossSeal, total - start);
      double slice = S / static_cast<double>(n);
      for (size_t k = 0; k < n; ++k) {
        QPDFPageObjectHelper& page = pages[start + k];
        PageGeometry g = geometry(page);
        double top = std::clamp(y - S / 2, 0.0, std::max(0.0, g.height - S));
        QPDFObjectHandle form = sealForm(pdf, look, rotationOnly(g), slice * static_cast<double>(k),
                                         slice * static_cast<double>(k + 1));
        const int number = static_cast<int>(start + k + 1);
        addStamp(pdf, {page, number, shared}, userRect(g, g.width - slice, top, slice, S), form, look, id, number,
                 static_cast<int>(total));
      }
    }
    commit(change, file, writer);
    return id;
  });
}

std::optional<std::string> sealAt(const fs::path& file, const PagePoint& at) {
  return guarded([&]() -> std::optional<std::string> {
    QPDF pdf;
    open(pdf, file);
    auto pages = pagesOf(pdf);
    if (at.page < 1 || at.page > static_cast<int>(pages.size())) return std::nullopt;
    QPDFPageObjectHelper& page = pages[static_cast<size_t>(at.page - 1)];
    PageGeometry g = geometry(page);
    auto p = g.toUser.apply(at.x, g.height - at.y);
    auto stamps = stampsOn(page);
    // The one on top wins: the last in the list.
    for (auto it = stamps.rbegin(); it != stamps.rend(); ++it) {
      const Rect& r = it->rect;
      if (p.first >= r.x0 && p.first <= r.x1 && p.second >= r.y0 && p.second <= r.y1) return it->id;
    }
    return std::nullopt;
  });
}

bool removeSeal(const fs::path& file, const std::string& id, IDocumentWriter& writer) {
  return guarded([&] {
    Change change = openForChange(file);
    QPDF& pdf = *change.pdf;
    bool found = false;
    for (QPDFPageObjectHelper& page : pagesOf(pdf)) {
      QPDFObjectHandle p = page.getObjectHandle();
      QPDFObjectHandle annots = p.getKey("/Annots");
      if (!annots.isArray()) continue;
      QPDFObjectHandle kept = QPDFObjectHandle::newArray();
      bool changed = false;
      for (int i = 0; i < annots.getArrayNItems(); ++i) {
        QPDFObjectHandle a = annots.getArrayItem(i);
        QPDFObjectHandle m = a.isDictionary() ? a.getKey(kMarker) : QPDFObjectHandle::newNull();
        if (m.isDictionary() && m.getKey("/Id").isString() && m.getKey("/Id").getStringValue() == id) {
          changed = true;
          continue;
        }
        kept.appendItem(a);
      }
      if (changed) {
        found = true;
        if (kept.getArrayNItems() == 0)
          p.removeKey("/Annots");
        else
          p.replaceKey("/Annots", kept);
      }
    }
    if (!found) return false;
    commit(change, file, writer);
    return true;
  });
}

void addWatermark(const fs::path& file, int first, int last, const std::string& text, const WatermarkStyle& style,
                  IDocumentWriter& writer) {
  return guarded([&] {
    Change change = openForChange(file);
    QPDF& pdf = *change.pdf;
    auto pages = pagesOf(pdf);
    first = std::max(first, 1);
    last = std::min(last, static_cast<int>(pages.size()));
    if (text.empty() || first > last) return;
    if (!(style.size > 0) || !std::isfinite(style.angle) || !std::isfinite(style.fromTop))
      throw SealError("水印参数无效");
    Lettering letters;
    letters.add(text);
    QPDFObjectHandle font = letters.font(pdf);
    QPDFObjectHandle gs = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /ExtGState /ca " + num(std::clamp(style.opacity, 0.0, 1.0)) + " >>"));
    std::string encoded = letters.encode(text);
    double w = letters.width(text) * style.size;
    double a = style.angle * kPi / 180;
    std::string tag = "Qwm" + newSealId().substr(0, 8);
    for (int p = first; p <= last; ++p) {
      QPDFPageObjectHelper& page = pages[static_cast<size_t>(p - 1)];
      PageGeometry g = geometry(page);
      // Centre of the text on the upright page, y up.
      double cx = g.width / 2, cy = g.height - style.fromTop;
      double tx = cx - std::cos(a) * w / 2 + std::sin(a) * style.size * 0.35;
      double ty = cy - std::sin(a) * w / 2 - std::cos(a) * style.size * 0.35;
      Matrix tm{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), tx, ty};
      Matrix full = tm.then(g.toUser);
      // What the page holds is added to, never replaced: only an entry that is absent (or
      // null, which readers take as absent) gets one of ours.
      QPDFObjectHandle resources = page.getAttribute("/Resources", true);
      if (resources.isNull()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
      } else if (!resources.isDictionary()) {
        throw DamagedPage(p);
      }
      for (const char* kind : {"/Font", "/ExtGState"}) {
        QPDFObjectHandle sub = resources.getKey(kind);
        if (sub.isNull()) {
          sub = QPDFObjectHandle::newDictionary();
          resources.replaceKey(kind, sub);
        } else if (!sub.isDictionary()) {
          throw DamagedPage(p);
        } else if (sub.isIndirect()) {
          // A shared dictionary: give this page its own copy.
          sub = sub.shallowCopy();
          resources.replaceKey(kind, sub);
        }
        sub.replaceKey("/" + tag, std::string(kind) == "/Font" ? font : gs);
      }
      std::string ops = "Q q /" + tag + " gs 0.45 0.45 0.45 rg BT /" + tag + " " + num(style.size) + " Tf " +
                        matrixText(full) + " Tm " + encoded + " Tj ET Q\n";
      // The page's own entries stay as they are, between ours (qpdf's own way drops an entry
      // that is not a stream).
      QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
      QPDFObjectHandle drawn = QPDFObjectHandle::newArray();
      drawn.appendItem(pdf.newStream("q\n"));
      if (contents.isArray()) {
        for (QPDFObjectHandle& item : contents.getArrayAsVector()) drawn.appendItem(item);
      } else if (contents.isStream()) {
        drawn.appendItem(contents);
      } else if (!contents.isNull()) {
        throw DamagedPage(p);
      }
      drawn.appendItem(pdf.newStream(ops));
      page.getObjectHandle().replaceKey("/Contents", drawn);
    }
    commit(change, file, writer);
  });
}

}  // namespace quenby::softca
