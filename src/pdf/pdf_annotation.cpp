/*
 * Writes link annotations and the actions they run as PDF objects. Each action's Save writes its
 * dictionary under its own object number and, when a next action is set, appends a /Next reference
 * to it. TPDFActionAnnotation::Save writes a /Link annotation that refers to its action only by
 * number, so that number must be set before the annotation is saved.
 */
#include "pdf/pdf_annotation.h"

#include <cmath>

namespace folioset {

TPDFURLAction::TPDFURLAction(std::string url) : url_(std::move(url)) {
  if (url_.empty()) throw TPDFException("URL cannot be empty");
}

void TPDFURLAction::Save(TPDFDocument& doc) {
  doc.StartObject(ObjectNumber);
  doc.WriteLine("/S /URI /URI " + doc.LiteralString(url_, ObjectNumber));
  WriteNext(doc);
  doc.CloseDictionary();
  doc.EndObject();
}

TPDFGoToPageAction::TPDFGoToPageAction(TPDFPage& page, double top) : page_(page), top_(top) {
  if (page.IsForm()) throw TPDFException("Cannot create link to watermark");
}

void TPDFGoToPageAction::Save(TPDFDocument& doc) {
  doc.StartObject(ObjectNumber);
  // The stored top is turned into a PDF y coordinate by the target page and then rounded to a
  // whole number for /FitH.
  doc.WriteLine("/S /GoTo /D [" + std::to_string(page_.ObjectNumber()) + " 0 R /FitH " +
                std::to_string(std::lround(page_.ToPdfY(top_))) + "]");
  WriteNext(doc);
  doc.CloseDictionary();
  doc.EndObject();
}

TPDFJavaScriptAction::TPDFJavaScriptAction(std::string script) : script_(std::move(script)) {
  if (script_.empty()) throw TPDFException("JavaScript cannot be empty");
}

void TPDFJavaScriptAction::Save(TPDFDocument& doc) {
  doc.StartObject(ObjectNumber);
  doc.WriteLine("/S /JavaScript /JS " + doc.LiteralString(script_, ObjectNumber));
  WriteNext(doc);
  doc.CloseDictionary();
  doc.EndObject();
}

TPDFActionAnnotation::TPDFActionAnnotation(TPDFPage& owner) : TPDFCustomAnnotation(owner) {
  // The number is taken as soon as the annotation exists, before Save runs.
  ObjectNumber = owner.Document().NewObjectNumber();
}

void TPDFActionAnnotation::Save(TPDFDocument& doc) {
  // Takes one byte of the 0x00BBGGRR colour and scales it to 0..1. For the default 0x00FFFF,
  // shifts 0 and 8 give 255/255 = 1 and shift 16 gives 0, so /C lists red 1, green 1, blue 0.
  auto component = [&](int shift) { return PdfNumberText(((Color >> shift) & 0xFF) / 255.0); };
  doc.StartObject(ObjectNumber);
  doc.WriteLine("/Type /Annot");
  doc.WriteLine("/Subtype /Link");
  doc.WriteLine("/Border " + Border);
  doc.WriteLine("/F " + std::to_string(Flags));
  doc.WriteLine("/C [" + component(0) + " " + component(8) + " " + component(16) + " ]");
  // /Rect lists the lower-left corner and then the upper-right corner: Left Bottom Right Top.
  doc.WriteLine("/Rect [" + std::to_string(Left) + " " + std::to_string(Bottom) + " " +
                std::to_string(Right) + " " + std::to_string(Top) + "]");
  if (Action) doc.WriteLine("/A " + std::to_string(Action->ObjectNumber) + " 0 R");
  doc.CloseDictionary();
  doc.EndObject();
}

}  // namespace folioset
