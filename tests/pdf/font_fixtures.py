#!/usr/bin/python3
"""Tiny TrueType fonts made at test time, and fontTools checks of the programs we write.

  make KIND OUT          write a synthetic font (kinds below)
  outlines FONT SUBSET GID...    the kept glyphs' outlines are equal (Unicode subsets keep ids)
  ansi FONT SUBSET CODE...       the subset's cmap maps each code to a glyph whose outline
                                 equals the original's; prints "ok" and the table tags
  advances FONT CODE...          the advance widths in thousandths of an em, truncated
  empty FONT GID...              the glyphs have no outline
  pdffontfiles PDF DIR           extract the /FontFile2 programs; "FontName path" per line
  samefont FONT SUBSET           every kept glyph's outline equals the original's
  metrics FONT SUBSET            every advance is the original's, so is the left side bearing
                                 of every glyph the subset keeps; a dropped glyph's is 0;
                                 prints "ok", the glyphs kept and the glyphs dropped
  info FONT                      numGlyphs, loca format and table tags
  cmap FONT                      every cmap subtable: "platform encoding code:glyph ..."
Exit status 0 and "ok" on success; the reason on stdout otherwise.
"""
import array
import logging
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4


def box(x0, y0, x1, y1, extra_points=0):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    for i in range(extra_points):
        pen.lineTo((x0 + (i % 7), y0 + 1 + i % 5))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def composite(parts):
    pen = TTGlyphPen({name: None for name, _ in parts})
    for name, transform in parts:
        pen.addComponent(name, transform)
    return pen.glyph()


def base_font(kind):
    """A font of a few Latin glyphs with a composite accented letter."""
    order = [".notdef", "space", "A", "B", "quotedbl", "exclam", "acute", "Aacute", "Bstack",
             "C", "nbspace", "uni4E2D"]
    cmap = {0x20: "space", 0x41: "A", 0x42: "B", 0x22: "quotedbl", 0x21: "exclam",
            0xB4: "acute", 0xC1: "Aacute", 0x43: "C", 0xA0: "nbspace", 0x4E2D: "uni4E2D",
            0x44: "Bstack"}
    big = kind == "big"
    if big:
        for i in range(200):
            name = "big%d" % i
            order.append(name)
            cmap[0x100 + i] = name
    glyphs = {
        ".notdef": box(50, 0, 450, 700),
        "space": TTGlyphPen(None).glyph(),
        "A": box(10, 0, 590, 700),
        "B": box(20, 0, 580, 710),
        "quotedbl": box(100, 500, 300, 700),
        "exclam": box(200, 0, 300, 700),
        "acute": box(250, 750, 400, 900),
        "Aacute": composite([("A", (1, 0, 0, 1, 0, 0)), ("acute", (1, 0, 0, 1, 20, 10))]),
        # a composite with a 2x2 transformation whose component is itself composite
        "Bstack": composite([("B", (0.5, 0.25, 0.25, 0.5, 0, 0)), ("Aacute", (1, 0, 0, 1, 600, 0))]),
        "C": box(30, 0, 570, 690),
        "nbspace": TTGlyphPen(None).glyph(),
        "uni4E2D": box(0, -100, 1000, 900),
    }
    if big:
        for i in range(200):
            glyphs["big%d" % i] = box(0, 0, 500, 500, extra_points=400)
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    widths = {".notdef": 500, "space": 250, "A": 600, "B": 610, "quotedbl": 400, "exclam": 333,
              "acute": 333, "Aacute": 600, "Bstack": 1200, "C": 620, "nbspace": 250,
              "uni4E2D": 1000}
    for name in order:
        widths.setdefault(name, 500)
    fb.setupHorizontalMetrics({n: (widths[n], 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Quire Test", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=900, usWinDescent=250)
    fb.setupPost()
    fb.setupMaxp()
    font = fb.font
    if kind != "nofpgm":
        font["fpgm"] = newTable("fpgm")
        font["fpgm"].program = _program(b"\xb0\x01")  # PUSHB[0] 1
        font["prep"] = newTable("prep")
        font["prep"].program = _program(b"\xb0\x02")
        font["cvt "] = newTable("cvt ")
        font["cvt "].values = array.array("h", [0, 10, 20])
    else:
        font["prep"] = newTable("prep")
        font["prep"].program = _program(b"\xb0\x02")
        font["cvt "] = newTable("cvt ")
        font["cvt "].values = array.array("h", [0, 10])
    return font


def _program(code):
    from fontTools.ttLib.tables import ttProgram
    p = ttProgram.Program()
    p.fromBytecode(code)
    return p


def cmap_both(font):
    """3/0 and 3/1 subtables (fontTools orders 3/0 first): 'A' maps to A in 3/1, to B in 3/0."""
    uni = font["cmap"].getcmap(3, 1)
    sym = cmap_format_4(4)
    sym.platformID, sym.platEncID, sym.language = 3, 0, 0
    sym.cmap = dict(uni.cmap)
    sym.cmap[0x41] = "B"
    font["cmap"].tables = [t for t in font["cmap"].tables if (t.platformID, t.platEncID) == (3, 1)]
    font["cmap"].tables.append(sym)


def cmap_two_symbol(font):
    """Two 3/0 subtables and no 3/1: 'A' maps to A in the first, to C in the last."""
    uni = font["cmap"].getcmap(3, 1)
    first = cmap_format_4(4)
    first.platformID, first.platEncID, first.language = 3, 0, 0
    first.cmap = dict(uni.cmap)
    last = cmap_format_4(4)
    last.platformID, last.platEncID, last.language = 3, 0, 1
    last.cmap = dict(uni.cmap)
    last.cmap[0x41] = "C"
    font["cmap"].tables = [first, last]


def patch_component(path, glyph_name, new_index):
    """Rewrites the first component index of a composite glyph in the saved file."""
    font = TTFont(path)
    gid = font.getGlyphID(glyph_name)
    loca = font["loca"]
    glyf_offset = font.reader.tables["glyf"].offset
    font.close()
    data = bytearray(open(path, "rb").read())
    pos = glyf_offset + loca[gid] + 10 + 2
    struct.pack_into(">H", data, pos, new_index)
    open(path, "wb").write(bytes(data))


def make(kind, out):
    font = base_font(kind)
    if kind == "both":
        cmap_both(font)
    elif kind == "twosymbol":
        cmap_two_symbol(font)
    if kind == "smallupm":
        # 16 units per em: advances of 1,000 units and more are widths beyond 16 bits
        font["head"].unitsPerEm = 16
    if kind == "odd":
        # an odd-length glyph (three instruction bytes) and no padding: long offsets
        font["glyf"]["A"].program = _program(b"\xb0\x01\x21")
        font["glyf"].padding = 0
    font.save(out)
    if kind == "odd":
        check = TTFont(out)
        assert check["head"].indexToLocFormat == 1, "expected long loca"
    if kind == "selfref":
        f = TTFont(out)
        patch_component(out, "Aacute", f.getGlyphID("Aacute"))
    if kind == "pastend":
        patch_component(out, "Aacute", 5000)
    if kind == "cycle":
        f = TTFont(out)
        # Bstack's second component is Aacute; make Aacute point back at Bstack.
        patch_component(out, "Aacute", f.getGlyphID("Bstack"))
    print("ok")


def coords(font, gid):
    glyf = font["glyf"]
    name = font.getGlyphOrder()[gid]
    g = glyf[name]
    c, ends, flags = g.getCoordinates(glyf)
    return list(c), list(ends)


def outlines(orig_path, sub_path, gids, index=0):
    orig = TTFont(orig_path, fontNumber=index) if orig_path.endswith(".ttc") else TTFont(orig_path)
    sub = TTFont(sub_path)
    sub["glyf"]  # decompile everything we compare
    for gid in gids:
        if coords(orig, gid) != coords(sub, gid):
            print("glyph %d differs" % gid)
            return 1
    print("ok", " ".join(sorted(sub.reader.keys())))
    return 0


def ansi(orig_path, sub_path, codes):
    orig = TTFont(orig_path, fontNumber=0) if orig_path.endswith(".ttc") else TTFont(orig_path)
    sub = TTFont(sub_path)
    ocmap = orig.getBestCmap()
    for table in (sub["cmap"].getcmap(3, 1), sub["cmap"].getcmap(1, 0)):
        if table is None:
            print("missing cmap subtable")
            return 1
    scmap = sub["cmap"].getcmap(3, 1).cmap
    for code in codes:
        if code not in scmap:
            print("code %d not mapped" % code)
            return 1
        a = coords(orig, orig.getGlyphID(ocmap[code]))
        b = coords(sub, sub.getGlyphID(scmap[code]))
        if a != b:
            print("code %d outline differs" % code)
            return 1
        # the Mac subtable agrees for single-byte codes
        mac = sub["cmap"].getcmap(1, 0).cmap
        byte = bytes([code]) if code < 0x80 else chr(code).encode("cp1252")
        if mac.get(byte[0]) != scmap[code]:
            print("code %d: Mac subtable differs" % code)
            return 1
    print("ok", sub["head"].indexToLocFormat, len(sub.reader.tables), " ".join(sorted(sub.reader.keys())))
    return 0


def advances(path, codes, index=0):
    font = TTFont(path, fontNumber=index) if path.endswith(".ttc") else TTFont(path)
    upm = font["head"].unitsPerEm
    cmap = font.getBestCmap()
    out = []
    for code in codes:
        name = cmap.get(code, ".notdef")
        out.append(str(int(font["hmtx"][name][0] / (upm / 1000.0))))
    print(" ".join(out))
    return 0


def empty(path, gids):
    font = TTFont(path)
    glyf = font["glyf"]
    order = font.getGlyphOrder()
    for gid in gids:
        if glyf[order[gid]].numberOfContours != 0:
            print("glyph %d is not empty" % gid)
            return 1
    print("ok")
    return 0


def pdf_font_files(pdf_path, out_dir):
    """Writes each /FontFile2 program of a PDF (as we write them) to OUT_DIR; prints
    "FontName path" per program."""
    import os
    import re
    import zlib
    data = open(pdf_path, "rb").read()
    names = {}
    for m in re.finditer(rb"/FontName /(\S+)\r\n(?:[^>]*?)/FontFile2 (\d+) 0 R", data):
        names[int(m.group(2))] = m.group(1).decode("latin-1")
    count = 0
    for m in re.finditer(rb"(\d+) 0 obj\r\n<</Filter /FlateDecode /Length (\d+) /Length1 (\d+)\r\n>>\r\nstream\r\n", data):
        number, length, length1 = int(m.group(1)), int(m.group(2)), int(m.group(3))
        program = zlib.decompress(data[m.end():m.end() + length])
        if len(program) != length1:
            print("length1 mismatch for object %d" % number)
            return 1
        path = os.path.join(out_dir, "font%d.ttf" % number)
        open(path, "wb").write(program)
        print(names.get(number, "?"), path)
        count += 1
    return 0 if count else 1


def same_font(orig_path, sub_path):
    """Every glyph the subset keeps has the original's outline: by glyph id when the subset
    keeps the glyph slots, else through the subset's Unicode cmap."""
    orig = TTFont(orig_path, fontNumber=0) if orig_path.endswith(".ttc") else TTFont(orig_path)
    sub = TTFont(sub_path)
    compared = 0
    if sub["maxp"].numGlyphs == orig["maxp"].numGlyphs:
        glyf = sub["glyf"]
        for gid, name in enumerate(sub.getGlyphOrder()):
            if glyf[name].numberOfContours != 0:
                if coords(orig, gid) != coords(sub, gid):
                    print("glyph %d differs" % gid)
                    return 1
                compared += 1
    else:
        ocmap = orig.getBestCmap()
        for code, name in sub["cmap"].getcmap(3, 1).cmap.items():
            if code == 0x20:
                continue
            if coords(orig, orig.getGlyphID(ocmap[code])) != coords(sub, sub.getGlyphID(name)):
                print("code %d differs" % code)
                return 1
            compared += 1
    print("ok", compared)
    return 0


def metrics(orig_path, sub_path):
    orig = TTFont(orig_path, fontNumber=0) if orig_path.endswith(".ttc") else TTFont(orig_path)
    sub = TTFont(sub_path)
    oorder, sorder = orig.getGlyphOrder(), sub.getGlyphOrder()
    if len(oorder) != len(sorder):
        print("glyph count differs")
        return 1
    om, sm = orig["hmtx"].metrics, sub["hmtx"].metrics
    oloca, sloca = orig["loca"], sub["loca"]
    kept = dropped = 0
    for gid in range(len(sorder)):
        (oadv, olsb), (sadv, slsb) = om[oorder[gid]], sm[sorder[gid]]
        if sadv != oadv:
            print("glyph %d: advance %d, not %d" % (gid, sadv, oadv))
            return 1
        had = oloca[gid + 1] > oloca[gid]
        has = sloca[gid + 1] > sloca[gid]
        want = 0 if had and not has else olsb
        if slsb != want:
            print("glyph %d: left side bearing %d, not %d" % (gid, slsb, want))
            return 1
        kept += has
        dropped += had and not has
    print("ok", kept, dropped)
    return 0


def cmap_lines(path):
    font = TTFont(path)
    for t in font["cmap"].tables:
        pairs = " ".join("%d:%d" % (c, font.getGlyphID(g)) for c, g in sorted(t.cmap.items()))
        print(t.platformID, t.platEncID, pairs)
    return 0


def info(path):
    font = TTFont(path)
    print(font["maxp"].numGlyphs, font["head"].indexToLocFormat, " ".join(sorted(font.reader.keys())))
    return 0


def main(argv):
    logging.disable(logging.WARNING)  # the installed fonts' own quirks are not our findings
    cmd = argv[1]
    if cmd == "make":
        make(argv[2], argv[3])
        return 0
    if cmd == "outlines":
        return outlines(argv[2], argv[3], [int(x) for x in argv[4:]])
    if cmd == "ansi":
        return ansi(argv[2], argv[3], [int(x) for x in argv[4:]])
    if cmd == "advances":
        return advances(argv[2], [int(x) for x in argv[3:]])
    if cmd == "empty":
        return empty(argv[2], [int(x) for x in argv[3:]])
    if cmd == "pdffontfiles":
        return pdf_font_files(argv[2], argv[3])
    if cmd == "samefont":
        return same_font(argv[2], argv[3])
    if cmd == "metrics":
        return metrics(argv[2], argv[3])
    if cmd == "cmap":
        return cmap_lines(argv[2])
    if cmd == "info":
        return info(argv[2])
    print("unknown command")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
