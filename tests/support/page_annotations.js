// mutool run page_annotations.js FILE: one line per page, "N" then each annotation of the page
// as "Type:Contents", separated by "|" (for the tests, a reader of annotations that is not ours).
var doc = new PDFDocument(scriptArgs[0]);
for (var i = 0; i < doc.countPages(); i++) {
  var annots = doc.loadPage(i).getAnnotations();
  var names = [];
  for (var k = 0; k < annots.length; k++) names.push(annots[k].getType() + ":" + annots[k].getContents());
  print((i + 1) + " " + names.join("|"));
}
