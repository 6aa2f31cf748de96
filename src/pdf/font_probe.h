#pragma once
// Probing the installed TrueType faces by name and style, as the font lookup and the
// metafile translator need it. Face names are the callers' 8-bit text (CP936).
#include <string>
#include <string_view>

namespace folioset {

// Style bits of the probe: bit 0 bold, bit 1 italic.
inline constexpr int kStyleBold = 1;
inline constexpr int kStyleItalic = 2;

// Looks for the face with the wanted style, relaxing the style step by step (italic, then
// bold, then none, then the first face's own). True when a face was found; the face name is
// then the name as the system gives it and the style the one found. A face that is not
// installed leaves both unchanged and gives false.
bool FindTrueTypeFace(std::string& faceAnsi, int& style);

// The first installed TrueType family covering the character set (1: the default one);
// empty when there is none.
std::string FaceForCharset(int charset);

// Whether the face is an installed TrueType face covering the character set.
bool IsTrueTypeFace(std::string_view faceAnsi, int charset);

}  // namespace folioset
