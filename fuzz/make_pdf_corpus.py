#!/usr/bin/python3
"""Writes the PDF seeds of the seal and the import-check targets: documents as suppliers import
them, beyond the plain ones kept by hand in the corpus. Each is written twice, into
fuzz/corpus/seal_pdf and fuzz/corpus/pdf_import_check:

  owner-only-aes256.pdf, owner-only-rc4.pdf   encrypted with an owner password only (opens
                                              without one)
  user-password.pdf                           encrypted with a user password (locked)
  linearized.pdf                              linearized, object streams
  three-revisions.pdf                         two updates appended to it, one adding a page
  signed.pdf                                  a signature field whose value has a /ByteRange over
                                              the file around its /Contents
  signed-then-updated.pdf                     the signed file with an update appended after it
  annotated-four-pages.pdf                    four pages, rotated ones and annotations of others
  no-page.pdf                                 sound, but without a page
  font-free.pdf                               the font all pages draw with listed free in the
                                              cross-reference (its bytes still in the file)
  update-unlisted.pdf                         an update drawing page 2 with a second stream
                                              that its cross-reference does not list
  shared-annots.pdf                           pages 1 and 2 share one indirect /Annots array

The bytes are the same at every run (qpdf's static ID and IV options).

  fuzz/make_pdf_corpus.py [FOLDER ...]   (default the two corpus folders; needs qpdf)
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDERS = [os.path.join(HERE, "corpus", "seal_pdf"), os.path.join(HERE, "corpus", "pdf_import_check")]


def page_content(text):
    return b"BT /F1 24 Tf 72 720 Td (" + text + b") Tj ET"


class Writer:
    """A PDF written object by object, with a classic cross-reference table."""

    def __init__(self):
        self.out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        self.offsets = {}

    def obj(self, number, body):
        self.offsets[number] = len(self.out)
        self.out.extend(b"%d 0 obj\n" % number + body + b"\nendobj\n")

    def stream(self, number, data, extra=b""):
        self.obj(number, b"<< /Length %d %s>>\nstream\n" % (len(data), extra) + data + b"\nendstream")

    def xref(self, trailer, size, prev=None):
        """A table of the objects written since the last one (an update's section)."""
        start = len(self.out)
        self.out.extend(b"xref\n")
        if prev is None:
            self.out.extend(b"0 1\n0000000000 65535 f \n")
        for number in sorted(self.offsets):
            self.out.extend(b"%d 1\n%010d 00000 n \n" % (number, self.offsets[number]))
        self.offsets = {}
        extra = b" /Prev %d" % prev if prev is not None else b""
        self.out.extend(b"trailer\n<< /Size %d %s%s >>\nstartxref\n%d\n%%%%EOF\n" % (size, trailer, extra, start))
        return start


def base(pages, rotations=None, annotations=False):
    """Catalog 1, pages 2, font 3, then page and content pairs; returns the writer and the size."""
    w = Writer()
    kids = b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(pages))
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    w.obj(2, b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % pages)
    w.obj(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    size = 4 + 2 * pages
    for i in range(pages):
        rotate = (rotations or [0] * pages)[i]
        annots = b""
        if annotations and i % 2 == 1:
            annots = b" /Annots [<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (note) >>]"
        w.obj(4 + 2 * i, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate %d "
              b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R%s >>" % (rotate, 5 + 2 * i, annots))
        w.stream(5 + 2 * i, page_content(b"Page %d" % (i + 1)))
    return w, size


def plain(pages=2):
    w, size = base(pages)
    w.xref(b"/Root 1 0 R", size)
    return bytes(w.out)


def three_revisions():
    w, size = base(2)
    prev = w.xref(b"/Root 1 0 R", size)
    # Update 1: the first page's text changes.
    w.stream(5, page_content(b"Page 1, second revision"))
    prev = w.xref(b"/Root 1 0 R", size, prev)
    # Update 2: a third page.
    w.obj(2, b"<< /Type /Pages /Kids [4 0 R 6 0 R %d 0 R] /Count 3 >>" % size)
    w.obj(size, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
          b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (size + 1))
    w.stream(size + 1, page_content(b"Page 3, third revision"))
    w.xref(b"/Root 1 0 R", size + 2, prev)
    return bytes(w.out)


SIGNATURE_HEX = 2048  # hex digits kept for the signature


def signed(then_update=False):
    """A signature field on page 1 whose value covers the whole file but its /Contents."""
    w, size = base(2)
    field, value = size, size + 1
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%d 0 R] /SigFlags 3 >> >>" % field)
    w.obj(4, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
          b"/Contents 5 0 R /Annots [%d 0 R] >>" % field)
    w.obj(field, b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /F 132 /Rect [0 0 0 0] "
          b"/P 4 0 R /V %d 0 R >>" % value)
    placeholder = b"/ByteRange [0 0000000000 0000000000 0000000000]"
    w.obj(value, b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
          + placeholder + b" /M (D:20240520093000+08'00') /Contents <" + b"0" * SIGNATURE_HEX + b"> >>")
    prev = w.xref(b"/Root 1 0 R", size + 2)
    out = w.out
    contents = out.index(b"/Contents <" + b"0" * 16) + len(b"/Contents ")
    after = contents + SIGNATURE_HEX + 2
    byte_range = b"/ByteRange [0 %010d %010d %010d]" % (contents, after, len(out) - after)
    at = out.index(placeholder)
    out[at:at + len(placeholder)] = byte_range
    if then_update:
        w.stream(7, page_content(b"Page 2, after the signature"))
        w.xref(b"/Root 1 0 R", size + 2, prev)
    return bytes(w.out)


def font_free():
    w, size = base(3)
    w.xref(b"/Root 1 0 R", size)
    out = bytes(w.out)
    row = b"%010d 00000 n \n" % out.index(b"3 0 obj")
    return out.replace(b"3 1\n" + row, b"3 1\n0000000000 00001 f \n", 1)


def update_unlisted():
    w, size = base(2)
    prev = w.xref(b"/Root 1 0 R", size)
    w.obj(6, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
          b"/Contents [7 0 R %d 0 R] >>" % size)
    w.xref(b"/Root 1 0 R", size, prev)
    # The new stream follows the update's table, which does not list it.
    data = page_content(b"Page 2, second stream")
    w.out.extend(b"%d 0 obj\n<< /Length %d >>\nstream\n" % (size, len(data)) + data + b"\nendstream\nendobj\n")
    return bytes(w.out)


def shared_annots():
    w = Writer()
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    w.obj(2, b"<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>")
    w.obj(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    for i in range(2):
        w.obj(4 + 2 * i, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
              b">> /Contents %d 0 R /Annots 8 0 R >>" % (5 + 2 * i))
        w.stream(5 + 2 * i, page_content(b"Page %d" % (i + 1)))
    w.obj(8, b"[9 0 R]")
    w.obj(9, b"<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (shared note) >>")
    w.xref(b"/Root 1 0 R", 10)
    return bytes(w.out)


def qpdf(source, *args):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.pdf"), os.path.join(tmp, "out.pdf")
        with open(src, "wb") as f:
            f.write(source)
        subprocess.run(["qpdf", "--static-id", "--static-aes-iv", *args, src, dst], check=True)
        with open(dst, "rb") as f:
            return f.read()


def seeds():
    two = plain(2)
    yield "owner-only-aes256.pdf", qpdf(two, "--encrypt", "", "owner-secret", "256", "--")
    yield "owner-only-rc4.pdf", qpdf(two, "--allow-weak-crypto", "--encrypt", "", "owner-secret", "128",
                                     "--use-aes=n", "--")
    yield "user-password.pdf", qpdf(two, "--encrypt", "user-secret", "owner-secret", "256", "--")
    yield "linearized.pdf", qpdf(plain(3), "--linearize", "--object-streams=generate")
    yield "three-revisions.pdf", three_revisions()
    yield "signed.pdf", signed()
    yield "signed-then-updated.pdf", signed(then_update=True)
    w, size = base(4, rotations=[0, 90, 180, 270], annotations=True)
    w.xref(b"/Root 1 0 R", size)
    yield "annotated-four-pages.pdf", bytes(w.out)
    yield "no-page.pdf", plain(0)
    yield "font-free.pdf", font_free()
    yield "update-unlisted.pdf", update_unlisted()
    yield "shared-annots.pdf", shared_annots()


def main():
    folders = sys.argv[1:] or FOLDERS
    made = list(seeds())
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
        for name, data in made:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    print("wrote %d seeds into %s" % (len(made), ", ".join(folders)))


if __name__ == "__main__":
    main()
