#pragma once
// Where a cell text may break into lines. A run of Latin letters and digits (with the . , % -
// and the like that belong to numbers and model names) is one word: it is measured at its
// own width and broken only when it is wider than a line. No line begins with a closing mark
// ("，", "、", "。", ")" ...) and none ends with an opening one: the mark travels with the
// character beside it.
#include <vector>

#include "reports/report_canvas.h"

namespace folioset::reports {

bool IsClosingMark(char16_t c);
bool IsOpeningMark(char16_t c);
// A character of a Latin word: ASCII letters, digits and the marks numbers and model names
// carry inside them.
bool IsWordCharacter(char16_t c);

// The text in lines no wider than `width` in the canvas's current font. Blanks at a break
// are dropped. A text that fits is one line; an empty text gives no line.
std::vector<U16> BreakLines(ReportCanvas& canvas, U16View text, double width);

}  // namespace folioset::reports
