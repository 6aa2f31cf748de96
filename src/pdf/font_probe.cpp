/*
 * Answers the font lookup's questions about installed faces, each with one ListTrueTypeFaces query
 * on the aliased family, so its regular-first order decides which face comes first.
 */
#include "pdf/font_probe.h"

#include "common/text.h"
#include "pdf/font_layer.h"

namespace folioset {

bool FindTrueTypeFace(std::string& faceAnsi, int& style) {
  const std::string asked = common::ansiToUtf8(faceAnsi);
  const auto faces = ListTrueTypeFaces(AliasFamily(asked));
  if (faces.empty()) return false;

  // The name as the system gives it: a Windows face keeps the name it was asked by; an
  // installed family gets its own spelling.
  std::string name = faces.front().family;
  if (const std::string alias = AliasedFaceName(asked); !alias.empty()) {
    name = alias;
  } else {
    for (const auto& fam : faces.front().families)
      if (SameFaceName(fam, asked)) {
        name = fam;
        break;
      }
  }
  faceAnsi = common::utf8ToAnsi(name);

  auto has = [&](int s) {
    for (const auto& f : faces)
      if (f.bold == bool(s & kStyleBold) && f.italic == bool(s & kStyleItalic)) return true;
    return false;
  };
  // Builds up to five style attempts, stripping italic and then bold from the wanted style: bold
  // italic tries 3, 1, 0, 0 and then the first face's style, and the first style that is installed
  // wins.
  int wanted = style & (kStyleBold | kStyleItalic);
  const int first = (faces.front().bold ? kStyleBold : 0) |
                    (faces.front().italic ? kStyleItalic : 0);
  int passes[5];
  int count = 0;
  passes[count++] = wanted;
  if (wanted & kStyleItalic) passes[count++] = wanted &= ~kStyleItalic;
  if (wanted & kStyleBold) passes[count++] = wanted &= ~kStyleBold;
  passes[count++] = 0;
  passes[count++] = first;
  for (int i = 0; i < count; ++i) {
    if (has(passes[i])) {
      // Only the bold and italic bits change; any other style bits the caller passed stay.
      style = (style & ~(kStyleBold | kStyleItalic)) | passes[i];
      return true;
    }
  }
  return false;
}

std::string FaceForCharset(int charset) {
  const auto faces = ListTrueTypeFaces({}, ResolveCharset(charset));
  if (faces.empty()) return {};
  return common::utf8ToAnsi(faces.front().family);
}

bool IsTrueTypeFace(std::string_view faceAnsi, int charset) {
  if (faceAnsi.empty()) return false;
  return !ListTrueTypeFaces(AliasFamily(common::ansiToUtf8(faceAnsi)), ResolveCharset(charset))
              .empty();
}

}  // namespace folioset
