#!/usr/bin/python3
"""Checks that a report PDF can be read, with poppler and qpdf as the judges:

  layout_check.py REPORT.pdf VALUES.txt [AMOUNTS.txt] [--signature=LABEL]

- every word box of `pdftotext -bbox-layout` lies inside its page, text drawn off the page
  included (it is read from a copy whose pages are MARGIN points larger on every side);
- a word that lies in a table cell (the smallest outlined rectangle holding the word's centre)
  lies wholly inside that cell's rules, 1 pt or more off their ink on every side;
- no word is set in type smaller than SMALLEST;
- every row of ruled cells (the cells ending on one line) holds text, and a row higher than
  TALL ends no more than ROOM below its lowest text;
- a value that fits one line of its cell is not broken over two;
- with --signature, the word beginning with LABEL stands on the last page, below the table;
- no line of a cell begins with a closing mark ("，", "、", "。", ")" ...) or, but the last,
  ends with an opening one;
- no two word boxes overlap;
- every line of VALUES.txt is found whole in the text (blanks ignored, reading the words in
  pdftotext's order), and every line of AMOUNTS.txt is one whole word (a number is never split);
- every run of Latin letters and digits in VALUES.txt (with the . , % - they carry) that fits
  a line reads as one word, or part of one: in a cell, a run split over words fails when the
  width of its pieces fits inside the cell; outside cells, when it is WHOLE characters or fewer.

Cell rules are the "re" rectangles of the page contents (qpdf --qdf). Prints one line per
fault and exits 1 when there is any.
"""
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET

SLACK = 0.3   # points a word box may touch the page edge or a neighbour by
RULE = 0.5    # half the width of a cell rule: text stays off the rule's ink
GAP = 1.0     # and this far from the ink on every side (a stand-in face's glyph boxes may
              # reach half a point past the 2 points cells keep from a rule's middle)
OPENING = "（［｛「『【〔〖《〈“‘([{"
CLOSING = "，、。．：；！？）］｝」』】〕〗》〉”’％…,.;:!?)]}%"
WHOLE = 24    # characters of a Latin run that fit a line of the stress cases' page heads
SMALLEST = 3  # points: no text is set smaller
TALL = 50     # a ruled row higher than this
ROOM = 20     # ends no further than this below its lowest text
MARGIN = 1000 # points around each page where text drawn off the page is still read
LATIN = re.compile(r"[A-Za-z0-9](?:[A-Za-z0-9.,%+/_:#&-]*[A-Za-z0-9%])?")


def read_pdf(pdf):
    """The words of every page and the cell rules of its contents. The words come from
    `pdftotext -bbox-layout` of a copy whose pages reach MARGIN points further on every side,
    so that text drawn off the page is read too (pdftotext drops what lies outside the page),
    in the page's own coordinates. Returns [(width, height, words, rects)]."""
    with tempfile.TemporaryDirectory() as tmp:
        qdf, wide = os.path.join(tmp, "q.pdf"), os.path.join(tmp, "wide.pdf")
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", pdf, qdf], check=True)
        data = open(qdf, "rb").read().decode("latin-1")
        boxes = []

        def widen(m):
            x1, y1, x2, y2 = map(float, m.groups())
            boxes.append((x1, y1, x2, y2))
            return "/MediaBox [ %g %g %g %g ]" % (x1 - MARGIN, y1 - MARGIN, x2 + MARGIN, y2 + MARGIN)

        widened = re.sub(r"/MediaBox\s*\[\s*(-?[\d.]+)\s+(-?[\d.]+)\s+(-?[\d.]+)\s+(-?[\d.]+)\s*\]", widen, data)
        with open(qdf, "wb") as f:
            f.write(widened.encode("latin-1"))
        with open(wide, "wb") as f:
            subprocess.run(["fix-qdf", qdf], stdout=f, check=True)
        xml = subprocess.run(["pdftotext", "-bbox-layout", wide, "-"], capture_output=True, check=True).stdout
    xml = re.sub(rb"<!DOCTYPE[^>]*>", b"", xml)
    root = ET.fromstring(xml)
    pages = []
    for page in root.iter("{http://www.w3.org/1999/xhtml}page"):
        words = []
        for w in page.iter("{http://www.w3.org/1999/xhtml}word"):
            box = tuple(float(w.get(k)) - MARGIN for k in ("xMin", "yMin", "xMax", "yMax"))
            words.append((box, w.text or ""))
        pages.append([float(page.get("width")) - 2 * MARGIN, float(page.get("height")) - 2 * MARGIN, words, []])
    # Cell rules: the "re" rectangles of each page's contents, turned to top-down y.
    parts = re.split(r"%% Contents for page (\d+)", data)
    for i in range(1, len(parts), 2):
        page = pages[int(parts[i]) - 1]
        stream = parts[i + 1].split("endstream", 1)[0]
        h = page[1]
        for m in re.finditer(r"(-?[\d.]+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+) re\b", stream):
            x, y, w, hh = map(float, m.groups())
            x1, x2 = sorted((x, x + w))
            y1, y2 = sorted((h - y, h - y - hh))
            if x2 - x1 > 1 and y2 - y1 > 1:
                page[3].append((x1, y1, x2, y2))
    return pages


def split_widths(cells, run):
    """(width of the pieces, width inside the rules) of each place where the run lies split
    over the words of a cell. A piece's width is its share of its word's box, a wide (CJK)
    character counting twice a narrow one; a point is left for that estimate."""
    weight = lambda c: 2 if unicodedata.east_asian_width(c) in "WF" else 1
    out = []
    for (_, l, _, r, _), ws in cells.items():
        chars = []   # (character, width) in reading order
        for _, x1, text, x2 in sorted(ws):
            units = sum(weight(c) for c in text) or 1
            chars += [(c, (x2 - x1) * weight(c) / units) for c in text]
        joined = "".join(c for c, _ in chars)
        at = joined.find(run)
        while at >= 0:
            width = sum(w for _, w in chars[at:at + len(run)])
            out.append((width + 1.0, r - l - 2 * (RULE + GAP)))
            at = joined.find(run, at + 1)
    return out


def band_faults(n, words, rects):
    """Rows of the page's tables: the cells whose rules end on one line. A row that holds no
    word, or whose words all end far above its foot, is ruled for nothing."""
    rows = {}
    for l, t, r, b in rects:
        rows.setdefault(round(b, 1), []).append((l, t, r, b))
    lowest = {}
    for (x1, y1, x2, y2), _ in words:
        cx, cy = (x1 + x2) / 2, (y1 + y2) / 2
        for foot, cells in rows.items():
            if any(l <= cx <= r and t <= cy <= b for l, t, r, b in cells):
                lowest[foot] = max(lowest.get(foot, -1e9), y2)
    faults = []
    for foot, cells in sorted(rows.items()):
        top = min(t for _, t, _, _ in cells)
        if foot not in lowest:
            faults.append("page %d: the ruled row %g-%g holds no text" % (n, top, foot))
        elif foot - top > TALL and lowest[foot] < foot - ROOM:
            faults.append("page %d: the ruled row %g-%g runs %.1f below its text" % (n, top, foot, foot - lowest[foot]))
    return faults


def broken_though_fitting(cells, value):
    """Where a value is a cell's whole text, set over two lines or more though its width fits
    one line of the cell: (page, width, room) of each place."""
    weight = lambda c: 2 if unicodedata.east_asian_width(c) in "WF" else 1
    out = []
    for (n, l, _, r, _), ws in cells.items():
        lines = []
        for y1, x1, text, x2 in sorted(ws):
            if lines and abs(lines[-1][0] - y1) < 1:
                lines[-1][1].append((x1, text, x2))
            else:
                lines.append((y1, [(x1, text, x2)]))
        chars = []
        texts = []
        for _, line in lines:
            texts.append(re.sub(r"\s", "", "".join(t for _, t, _ in sorted(line))))
            for x1, text, x2 in sorted(line):
                text = re.sub(r"\s", "", text)
                units = sum(weight(c) for c in text) or 1
                chars += [(c, (x2 - x1) * weight(c) / units) for c in text]
        joined = "".join(c for c, _ in chars)
        if joined != value or len(texts) < 2:
            continue
        width = sum(w for _, w in chars)
        room = r - l - 2 * (RULE + GAP)
        if width + 1.0 <= room:
            out.append((n, width, room))
    return out


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    options = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--") and "=" in a)
    pdf, values_file = args[0], args[1]
    values = [v for v in open(values_file, encoding="utf-8").read().split("\n") if v.strip()]
    amounts = []
    if len(args) > 2:
        amounts = [v for v in open(args[2], encoding="utf-8").read().split("\n") if v.strip()]
    pages = read_pdf(pdf)
    faults = []
    cells = {}   # the words of each cell, to read a cell's lines in order
    for n, (pw, ph, words, rects) in enumerate(pages, 1):
        for (x1, y1, x2, y2), text in words:
            if x1 < -SLACK or y1 < -SLACK or x2 > pw + SLACK or y2 > ph + SLACK:
                faults.append("page %d: %r off the page at %.1f,%.1f-%.1f,%.1f" % (n, text, x1, y1, x2, y2))
            if y2 - y1 < SMALLEST - 0.05:
                faults.append("page %d: %r in %.1f-point type" % (n, text, y2 - y1))
            cx, cy = (x1 + x2) / 2, (y1 + y2) / 2
            holding = [r for r in rects if r[0] <= cx <= r[2] and r[1] <= cy <= r[3]]
            if holding:
                l, t, r, b = min(holding, key=lambda r: (r[2] - r[0]) * (r[3] - r[1]))
                cells.setdefault((n, l, t, r, b), []).append((y1, x1, text, x2))
                side = RULE + GAP
                if x1 < l + side - 0.05 or x2 > r - side + 0.05 or y1 < t + side - 0.05 or y2 > b - side + 0.05:
                    faults.append("page %d: %r at %.1f,%.1f-%.1f,%.1f crosses its cell %g,%g-%g,%g"
                                  % (n, text, x1, y1, x2, y2, l, t, r, b))
        ordered = sorted(range(len(words)), key=lambda i: words[i][0][0])
        for a_i, a in enumerate(ordered):
            (ax1, ay1, ax2, ay2), at = words[a]
            for b in ordered[a_i + 1:]:
                (bx1, by1, bx2, by2), bt = words[b]
                if bx1 >= ax2 - SLACK:
                    break
                if min(ay2, by2) - max(ay1, by1) > SLACK and min(ax2, bx2) - max(ax1, bx1) > SLACK:
                    faults.append("page %d: %r and %r overlap" % (n, at, bt))
        faults += band_faults(n, words, rects)
    # The signature follows the table: on the last page, below every rule of it.
    label = options.get("signature")
    if label:
        found = [(n, box) for n, (_, _, words, _) in enumerate(pages, 1) for box, t in words if t.startswith(label)]
        if not found:
            faults.append("signature %r not found" % label)
        for n, (x1, y1, x2, y2) in found:
            if n != len(pages):
                faults.append("signature %r on page %d of %d" % (label, n, len(pages)))
            elif any(y1 < b for _, _, _, b in pages[n - 1][3]):
                faults.append("signature %r at y %.1f above the foot of the table" % (label, y1))
    # The lines of each cell: words whose tops lie within a point of each other.
    for key, ws in cells.items():
        lines = []
        for y1, x1, text, _ in sorted(ws):
            if lines and abs(lines[-1][0] - y1) < 1:
                lines[-1][1].append((x1, text))
            else:
                lines.append((y1, [(x1, text)]))
        for i, (_, line) in enumerate(lines):
            first = min(line)[1]
            if i > 0 and first and first[0] in CLOSING:
                faults.append("page %d: a line of the cell at %g,%g begins with %r" % (key[0], key[1], key[2], first))
            last = max(line)[1]
            if i + 1 < len(lines) and last and last[-1] in OPENING:
                faults.append("page %d: a line of the cell at %g,%g ends with %r" % (key[0], key[1], key[2], last))
    # A value is read in the flow of the page or, when its cell shares lines with its
    # neighbours, down its own cell; a row split over pages continues in the same column.
    texts = ["".join(t for _, _, words, _ in pages for _, t in words)]
    texts += ["".join(t for _, _, t, _ in sorted(ws)) for ws in cells.values()]
    columns = {}
    for (n, l, t, r, b), ws in sorted(cells.items()):
        columns.setdefault((l, r), []).append("".join(t for _, _, t, _ in sorted(ws)))
    texts += ["".join(parts) for parts in columns.values()]
    texts = [re.sub(r"\s", "", t) for t in texts]
    for v in values:
        if not any(re.sub(r"\s", "", v) in t for t in texts):
            faults.append("value not found whole: %r" % v)
    all_words = {t for _, _, words, _ in pages for _, t in words}
    for a in amounts:
        if not any(a in w for w in all_words):
            faults.append("amount not one word: %r" % a)
    for v in values:
        for n, width, room in broken_though_fitting(cells, re.sub(r"\s", "", v)):
            faults.append("page %d: %r broken over lines though it fits (%.1f of %.1f)" % (n, v, width, room))
    for run in sorted({r for v in values for r in LATIN.findall(v)}):
        if any(run in w for w in all_words):
            continue
        split = split_widths(cells, run)
        if any(width <= room for width, room in split) or (not split and len(run) <= WHOLE):
            faults.append("Latin word split: %r" % run)
    for f in faults[:60]:
        print(f)
    if len(faults) > 60:
        print("... %d faults in all" % len(faults))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
