# Writes the benchmarks' PDFs: the objects' bodies in order, numbered from 1 (the first is the
# catalog), under the header given, with a cross-reference table and its trailer.
def write_pdf(path, bodies, header=b"%PDF-1.4\n"):
    out = bytearray(header)
    offsets = []
    for body in bodies:
        offsets.append(len(out))
        out.extend(b"%d 0 obj\n" % len(offsets) + body + b"\nendobj\n")
    xref = len(out)
    out.extend(b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1))
    for o in offsets:
        out.extend(b"%010d 00000 n \n" % o)
    out.extend(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(offsets) + 1, xref))
    with open(path, "wb") as f:
        f.write(out)
