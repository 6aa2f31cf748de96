#include "reports/line_break.h"

#include <algorithm>

namespace folioset::reports {

namespace {

constexpr U16View kClosing = u"，、。．：；！？）］｝」』】〕〗》〉”’％‰…·,.;:!?)]}%";
constexpr U16View kOpening = u"（［｛「『【〔〖《〈“‘([{";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\u3000' || c == u'\t'; }
bool IsAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// A piece the lines are made of: a Latin word or one other character, with the opening
// marks before it and the closing marks after it.
struct Unit {
  int begin = 0, end = 0;
  bool blank = false;
};

std::vector<Unit> Units(U16View text) {
  std::vector<Unit> units;
  const int n = Len(text);
  int i = 0;
  while (i < n) {
    Unit u;
    u.begin = i;
    if (IsBlank(text[i])) {
      while (i < n && IsBlank(text[i])) ++i;
      u.end = i;
      u.blank = true;
      units.push_back(u);
      continue;
    }
    while (i < n && IsOpeningMark(text[i])) ++i;
    if (i < n && IsAlnum(text[i])) {
      while (i < n && IsWordCharacter(text[i])) ++i;
    } else if (i < n && !IsBlank(text[i])) {
      ++i;
    }
    while (i < n && IsClosingMark(text[i])) ++i;
    u.end = i;
    // A closing mark with nothing before it on the unit (after a blank, or at the start)
    // stays with the unit before it when there is one.
    if (u.begin < u.end && IsClosingMark(text[u.begin]) && !units.empty() && !units.back().blank)
      units.back().end = u.end;
    else if (u.begin < u.end)
      units.push_back(u);
  }
  return units;
}

}  // namespace

bool IsClosingMark(char16_t c) { return kClosing.find(c) != U16View::npos; }
bool IsOpeningMark(char16_t c) { return kOpening.find(c) != U16View::npos; }

bool IsWordCharacter(char16_t c) {
  return IsAlnum(c) || c == u'.' || c == u',' || c == u'%' || c == u'-' || c == u'+' || c == u'/' ||
         c == u'_' || c == u':' || c == u'#' || c == u'&';
}

std::vector<U16> BreakLines(ReportCanvas& canvas, U16View text, double width) {
  std::vector<U16> lines;
  if (text.empty()) return lines;
  auto widthOf = [&](int from, int to) {
    double w = 0;
    for (int k = from; k < to; ++k) w += canvas.CharWidth(text[k]);
    return w;
  };
  // Quick answer for the many cells that fit.
  if (widthOf(0, Len(text)) <= width) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    if (b < e) lines.emplace_back(text.substr(b, e - b));
    return lines;
  }

  int lineBegin = -1, lineEnd = -1;  // the current line's characters
  double lineWidth = 0;
  double blankWidth = 0;  // blanks waiting between the line and the next unit
  auto flush = [&] {
    if (lineBegin >= 0) lines.emplace_back(text.substr(lineBegin, lineEnd - lineBegin));
    lineBegin = lineEnd = -1;
    lineWidth = blankWidth = 0;
  };
  for (const Unit& u : Units(text)) {
    const double w = widthOf(u.begin, u.end);
    if (u.blank) {
      if (lineBegin >= 0) blankWidth += w;
      continue;
    }
    if (lineBegin >= 0 && lineWidth + blankWidth + w <= width) {
      lineEnd = u.end;
      lineWidth += blankWidth + w;
      blankWidth = 0;
      continue;
    }
    flush();
    if (w <= width) {
      lineBegin = u.begin;
      lineEnd = u.end;
      lineWidth = w;
      continue;
    }
    // A unit wider than a line is cut where the line is full; a cut that would begin a line
    // with a closing mark or end one with an opening mark moves back a character.
    int at = u.begin;
    while (at < u.end) {
      int stop = at;
      double used = 0;
      while (stop < u.end && (stop == at || used + canvas.CharWidth(text[stop]) <= width)) {
        used += canvas.CharWidth(text[stop]);
        ++stop;
      }
      // A model name is best cut after one of its hyphens, when that keeps half the line.
      if (stop < u.end) {
        for (int p = stop - 1; p > at && 2 * (p + 1 - at) >= stop - at; --p) {
          if (text[p] == u'-' || text[p] == u'/' || text[p] == u'_') {
            for (int k = p + 1; k < stop; ++k) used -= canvas.CharWidth(text[k]);
            stop = p + 1;
            break;
          }
        }
      }
      while (stop < u.end && stop - at > 1 &&
             (IsClosingMark(text[stop]) || IsOpeningMark(text[stop - 1]))) {
        --stop;
        used -= canvas.CharWidth(text[stop]);
      }
      lineBegin = at;
      lineEnd = stop;
      lineWidth = used;
      at = stop;
      if (at < u.end) flush();
    }
  }
  flush();
  return lines;
}

}  // namespace folioset::reports
