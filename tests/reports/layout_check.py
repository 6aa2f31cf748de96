#!/usr/bin/python3
"""Checks that a report PDF can be read, with poppler and qpdf as the judges:

  layout_check.py REPORT.pdf VALUES.txt [AMOUNTS.txt]

- every word box of `pdftotext -bbox-layout` lies inside its page;
- a word that lies in a table cell (the smallest outlined rectangle holding the word's centre)
  lies wholly inside that cell's rules, 1 pt or more off their ink left and right;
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
import re
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET

SLACK = 0.3   # points a word box may touch the page edge or a neighbour by
RULE = 0.5    # half the width of a cell rule: text stays off the rule's ink
GAP = 1.0     # and this far from it beside the text
OPENING = "（［｛「『【〔〖《〈“‘([{"
CLOSING = "，、。．：；！？）］｝」』】〕〗》〉”’％…,.;:!?)]}%"
WHOLE = 24    # characters of a Latin run that fit a line of the stress cases' page heads
LATIN = re.compile(r"[A-Za-z0-9](?:[A-Za-z0-9.,%+/_:#&-]*[A-Za-z0-9%])?")


def words_by_page(pdf):
    xml = subprocess.run(["pdftotext", "-bbox-layout", pdf, "-"], capture_output=True, check=True).stdout
    xml = re.sub(rb"<!DOCTYPE[^>]*>", b"", xml)
    root = ET.fromstring(xml)
    pages = []
    for page in root.iter("{http://www.w3.org/1999/xhtml}page"):
        words = []
        for w in page.iter("{http://www.w3.org/1999/xhtml}word"):
            box = tuple(float(w.get(k)) for k in ("xMin", "yMin", "xMax", "yMax"))
            words.append((box, w.text or ""))
        pages.append((float(page.get("width")), float(page.get("height")), words))
    return pages


def rects_by_page(pdf, heights):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as q:
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", pdf, q.name], check=True)
        data = open(q.name, "rb").read().decode("latin-1")
    parts = re.split(r"%% Contents for page (\d+)", data)
    rects = [[] for _ in heights]
    for i in range(1, len(parts), 2):
        page = int(parts[i]) - 1
        stream = parts[i + 1].split("endstream", 1)[0]
        h = heights[page]
        for m in re.finditer(r"(-?[\d.]+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+) re\b", stream):
            x, y, w, hh = map(float, m.groups())
            x1, x2 = sorted((x, x + w))
            y1, y2 = sorted((h - y, h - y - hh))
            if x2 - x1 > 1 and y2 - y1 > 1:
                rects[page].append((x1, y1, x2, y2))
    return rects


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


def main():
    pdf, values_file = sys.argv[1], sys.argv[2]
    values = [v for v in open(values_file, encoding="utf-8").read().split("\n") if v.strip()]
    amounts = []
    if len(sys.argv) > 3:
        amounts = [v for v in open(sys.argv[3], encoding="utf-8").read().split("\n") if v.strip()]
    pages = words_by_page(pdf)
    rects = rects_by_page(pdf, [h for _, h, _ in pages])
    faults = []
    cells = {}   # the words of each cell, to read a cell's lines in order
    for n, (pw, ph, words) in enumerate(pages, 1):
        for (x1, y1, x2, y2), text in words:
            if x1 < -SLACK or y1 < -SLACK or x2 > pw + SLACK or y2 > ph + SLACK:
                faults.append("page %d: %r off the page at %.1f,%.1f-%.1f,%.1f" % (n, text, x1, y1, x2, y2))
            cx, cy = (x1 + x2) / 2, (y1 + y2) / 2
            holding = [r for r in rects[n - 1] if r[0] <= cx <= r[2] and r[1] <= cy <= r[3]]
            if holding:
                l, t, r, b = min(holding, key=lambda r: (r[2] - r[0]) * (r[3] - r[1]))
                cells.setdefault((n, l, t, r, b), []).append((y1, x1, text, x2))
                side = RULE + GAP
                if x1 < l + side - 0.05 or x2 > r - side + 0.05 or y1 < t + RULE - 0.05 or y2 > b - RULE + 0.05:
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
    texts = ["".join(t for _, _, words in pages for _, t in words)]
    texts += ["".join(t for _, _, t, _ in sorted(ws)) for ws in cells.values()]
    columns = {}
    for (n, l, t, r, b), ws in sorted(cells.items()):
        columns.setdefault((l, r), []).append("".join(t for _, _, t, _ in sorted(ws)))
    texts += ["".join(parts) for parts in columns.values()]
    texts = [re.sub(r"\s", "", t) for t in texts]
    for v in values:
        if not any(re.sub(r"\s", "", v) in t for t in texts):
            faults.append("value not found whole: %r" % v)
    all_words = {t for _, _, words in pages for _, t in words}
    for a in amounts:
        if not any(a in w for w in all_words):
            faults.append("amount not one word: %r" % a)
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
