// Texts the KT, BJCA and FJCA controls hand back, over any bytes: the BJCA user list, the
// position texts the workspace stores and hands back, and certificate bytes whose extension
// is read for the key number. Each gives a value or nothing, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/softca/soft_bjca_controls.h"
#include "platform/softca/soft_seal_document.h"
#include "signing/bjca_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string container = quenby::bjcaContainerId(text);
  if (container.size() > text.size()) std::abort();
  for (int first : {0, 1}) (void)quenby::softca::positionPage(text, first);
  (void)quenby::softca::certificateExtension(text, "2.16.840.1.113732.2");
  (void)quenby::softca::certificateExtension(text, text.substr(0, 40));
  return 0;
}
