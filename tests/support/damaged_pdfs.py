#!/usr/bin/env python3
"""Damaged and hostile PDFs that every reader still opens, each made from one small sound
document of three pages ("Original page N" on page N), with a plain cross-reference table or
a cross-reference stream.

    python3 damaged_pdfs.py OUT_DIR [CASE ...]   writes OUT_DIR/<case>.pdf for each case named
                                                 (all when none is), prints the names
    python3 damaged_pdfs.py --list               prints the names only

Each case is one fault: a wrong /Length on page 1's content stream, a wrong cross-reference
offset for page 1's content stream or page object, a /Size far beyond the objects, a
generation past two bytes, page 1 at an object number near or past the int range, or at the
highest number readers hold (2^23 - 1), which leaves an update no number.

Then pages that point at objects the file does not hold, while the objects' bytes are still in
the file (a reader that rebuilds the cross-reference finds them): the font all pages share
listed free; page 2's content stream listed free, left out of the cross-reference, or referred
to with another generation; page 2 drawing with two streams of which the second is listed free;
and an appended update (as LibreOffice writes one) whose new stream for page 2 is not in its
cross-reference. And pages 1 and 2 sharing one indirect /Annots array with a note in it.
"""
import os
import sys
import zlib

INT_MAX = 2**31 - 1
PAGES = 3


def build(xref="table", page_number=None, page_generation=0, length_delta=0, content_shift=0, page_shift=0,
          size=None, generation_bytes=2, free=(), unlisted=(), page2_generation=0, page2_second=False,
          shared_annots=False, update_unlisted=False, font_name=b"F1"):
    """The document; page 1's object may take another number and generation. The objects named
    in `free` are listed free, those in `unlisted` left out of the cross-reference; page 2 may
    refer to its content stream with another generation, or draw with a second stream."""
    page1 = (page_number or 4, page_generation)
    numbers = {"catalog": (1, 0), "pages": (2, 0), "font": (3, 0)}
    for i in range(PAGES):
        numbers[("page", i)] = page1 if i == 0 else (4 + 2 * i, 0)
        numbers[("content", i)] = (5 + 2 * i, 0)
    numbers["second"] = (4 + 2 * PAGES, 0)
    numbers["annots"] = (5 + 2 * PAGES, 0)
    numbers["note"] = (6 + 2 * PAGES, 0)

    def ref(key):
        n, g = numbers[key]
        return b"%d %d R" % (n, g)

    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}  # number -> (offset, generation)

    def obj(key, body):
        n, g = numbers[key]
        offsets[n] = (len(out), g)
        out.extend(b"%d %d obj\n" % (n, g) + body + b"\nendobj\n")

    obj("catalog", b"<< /Type /Catalog /Pages " + ref("pages") + b" >>")
    kids = b" ".join(ref(("page", i)) for i in range(PAGES))
    obj("pages", b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % PAGES)
    obj("font", b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")

    def page(i, second=False):
        contents = ref(("content", i))
        if i == 1 and page2_generation:
            contents = b"%d %d R" % (numbers[("content", i)][0], page2_generation)
        if second:
            contents = b"[" + contents + b" " + ref("second") + b"]"
        annots = b" /Annots " + ref("annots") if shared_annots and i < 2 else b""
        return (b"<< /Type /Page /Parent " + ref("pages") + b" /MediaBox [0 0 595 842] /Resources << /Font << "
                b"/" + font_name + b" " + ref("font") + b" >> >> /Contents " + contents + annots + b" >>")

    for i in range(PAGES):
        obj(("page", i), page(i, page2_second and i == 1))
        content = b"BT /" + font_name + b" 24 Tf 72 720 Td (Original page %d) Tj ET" % (i + 1)
        length = len(content) + (length_delta if i == 0 else 0)
        obj(("content", i), b"<< /Length %d >>\nstream\n" % length + content + b"\nendstream")
    second = b"BT /" + font_name + b" 24 Tf 72 680 Td (Second stream of page 2) Tj ET"
    if page2_second:
        obj("second", b"<< /Length %d >>\nstream\n" % len(second) + second + b"\nendstream")
    if shared_annots:
        obj("annots", b"[" + ref("note") + b"]")
        obj("note", b"<< /Type /Annot /Subtype /Text /Rect [500 780 520 800] /Contents (Shared note) >>")

    def shifted(number, offset):
        if number == numbers[("content", 0)][0]:
            return offset + content_shift
        if number == page1[0]:
            return offset + page_shift
        return offset

    free_numbers = {numbers[key][0] for key in free}
    for key in unlisted:
        del offsets[numbers[key][0]]

    if xref == "table":
        start = len(out)
        rows = dict(offsets)
        out.extend(b"xref\n0 1\n0000000000 65535 f \n")
        for first, count in runs(sorted(rows)):
            out.extend(b"%d %d\n" % (first, count))
            for n in range(first, first + count):
                offset, generation = rows[n]
                if n in free_numbers:
                    out.extend(b"0000000000 %05d f \n" % (generation + 1))
                else:
                    out.extend(b"%010d %05d n \n" % (shifted(n, offset), generation))
        total = size if size is not None else max(rows) + 1
        out.extend(b"trailer\n<< /Size %d /Root %s >>\nstartxref\n%d\n%%%%EOF\n" % (total, ref("catalog"), start))
        if update_unlisted:
            # Page 2 drawn again with a second stream; the update's table lists the page only.
            page_at = len(out)
            n, g = numbers[("page", 1)]
            out.extend(b"%d %d obj\n" % (n, g) + page(1, second=True) + b"\nendobj\n")
            sn, sg = numbers["second"]
            out.extend(b"%d %d obj\n<< /Length %d >>\nstream\n" % (sn, sg, len(second)) + second +
                       b"\nendstream\nendobj\n")
            update_at = len(out)
            out.extend(b"xref\n0 1\n0000000000 65535 f \n%d 1\n%010d %05d n \n" % (n, page_at, g))
            out.extend(b"trailer\n<< /Size %d /Root %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" %
                       (sn, ref("catalog"), start, update_at))
        return bytes(out)

    own = max(offsets) + 1
    start = len(out)
    rows = {n: (0, 0, g + 1) if n in free_numbers else (1, shifted(n, o), g) for n, (o, g) in offsets.items()}
    rows[0] = (0, 0, 65535 if generation_bytes == 2 else 0)
    rows[own] = (1, start, 0)
    data = b"".join(bytes([t]) + o.to_bytes(4, "big") + g.to_bytes(generation_bytes, "big")
                    for n, (t, o, g) in sorted(rows.items()))
    data = zlib.compress(data)
    index = b" ".join(b"%d %d" % r for r in runs(sorted(rows)))
    total = size if size is not None else own + 1
    out.extend(b"%d 0 obj\n<< /Type /XRef /Size %d /Index [%s] /W [1 4 %d] /Root %s /Filter /FlateDecode "
               b"/Length %d >>\nstream\n" % (own, total, index, generation_bytes, ref("catalog"), len(data)))
    out.extend(data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % start)
    return bytes(out)


def runs(numbers):
    out = []
    for n in numbers:
        if out and out[-1][0] + out[-1][1] == n:
            out[-1] = (out[-1][0], out[-1][1] + 1)
        else:
            out.append((n, 1))
    return out


CASES = {}
for kind in ("table", "stream"):
    CASES[f"{kind}-sound"] = dict(xref=kind)
    CASES[f"{kind}-length-too-long"] = dict(xref=kind, length_delta=25)
    CASES[f"{kind}-length-too-short"] = dict(xref=kind, length_delta=-6)
    CASES[f"{kind}-content-offset"] = dict(xref=kind, content_shift=9)
    CASES[f"{kind}-page-offset"] = dict(xref=kind, page_shift=9)
    CASES[f"{kind}-page-near-int-max"] = dict(xref=kind, page_number=INT_MAX - 3)
    CASES[f"{kind}-page-at-int-max"] = dict(xref=kind, page_number=INT_MAX)
    CASES[f"{kind}-page-past-int-range"] = dict(xref=kind, page_number=2**32 + 4)
CASES["stream-size-past-int-range"] = dict(xref="stream", size=2**32 + 4)
CASES["stream-size-int-max"] = dict(xref="stream", size=INT_MAX)
CASES["table-size-int-max"] = dict(xref="table", size=INT_MAX)
CASES["stream-size-at-limit"] = dict(xref="stream", size=2**23)
CASES["table-size-short"] = dict(xref="table", size=3)
CASES["table-page-at-limit"] = dict(xref="table", page_number=2**23 - 1)
CASES["stream-page-at-limit"] = dict(xref="stream", page_number=2**23 - 2)
CASES["stream-generation-70000"] = dict(xref="stream", page_generation=70000, generation_bytes=3)
# Pages that point at objects the file does not hold.
for kind in ("table", "stream"):
    CASES[f"{kind}-font-free"] = dict(xref=kind, free=["font"])
    CASES[f"{kind}-content-free"] = dict(xref=kind, free=[("content", 1)])
# The same font under a resource name that is also a key some dictionaries hold (/P, /A).
CASES["table-font-named-p-free"] = dict(xref="table", free=["font"], font_name=b"P")
CASES["table-font-named-a-free"] = dict(xref="table", free=["font"], font_name=b"A")
CASES["table-content-unlisted"] = dict(xref="table", unlisted=[("content", 1)])
CASES["table-content-generation"] = dict(xref="table", page2_generation=1)
CASES["table-second-content-free"] = dict(xref="table", page2_second=True, free=["second"])
CASES["table-update-unlisted"] = dict(xref="table", update_unlisted=True)
# Pages 1 and 2 share one /Annots array.
for kind in ("table", "stream"):
    CASES[f"{kind}-shared-annots"] = dict(xref=kind, shared_annots=True)


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        print("\n".join(CASES))
        return 0
    if len(argv) < 2 or any(name not in CASES for name in argv[2:]):
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name in argv[2:] or CASES:
        with open(os.path.join(argv[1], name + ".pdf"), "wb") as f:
            f.write(build(**CASES[name]))
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
