#pragma once
// libjpeg's errors as a jump back to the caller's setjmp instead of exit(). Warnings are
// silent, except a picture that ends early, which is an error: a truncated picture would
// otherwise be padded with gray and pass as good. Header only; the user links libjpeg.
//
//   common::JpegErrors err;
//   cinfo.err = common::installJpegErrors(err);
//   if (setjmp(err.jump)) return fail(err.message);   // plain C state only from here on
#include <csetjmp>
#include <cstdio>  // jpeglib.h wants FILE declared

#include <jerror.h>
#include <jpeglib.h>

namespace common {

struct JpegErrors {
  jpeg_error_mgr pub;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

inline void jpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpegErrorExit(cinfo);
}

inline void jpegOutputMessage(j_common_ptr) {}

inline jpeg_error_mgr* installJpegErrors(JpegErrors& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = jpegErrorExit;
  err.pub.emit_message = jpegEmitMessage;
  err.pub.output_message = jpegOutputMessage;
  err.message[0] = '\0';
  return &err.pub;
}

}  // namespace common
