#pragma once
// A hostile archive made by Python's zipfile: one entry of zeros, deflated to a few KB, and a
// central directory of `count` entries that all point at that one block of data.
#include <filesystem>
#include <string>

#include "support/testutil.h"

namespace testutil {

inline bool WriteSharedDataZip(const std::filesystem::path& out, int count, long long entryBytes) {
  static const char* kScript = R"(
import io, struct, sys, zipfile
out, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a0000', b'\0' * size)
data = buf.getvalue()
end = data.rfind(b'PK\x05\x06')
cd = struct.unpack('<I', data[end + 16:end + 20])[0]
rec = data[cd:end]
recs = b''.join(rec[:46] + b'a%04d' % i + rec[51:] for i in range(count))
tail = struct.pack('<4sHHHHIIH', b'PK\x05\x06', 0, 0, count, count, len(recs), cd, 0)
open(out, 'wb').write(data[:cd] + recs + tail)
)";
  return run("/usr/bin/python3 -c " + shellQuote(kScript) + " " + shellQuote(out.string()) + " " +
             std::to_string(count) + " " + std::to_string(entryBytes))
             .exitCode == 0;
}

}  // namespace testutil
