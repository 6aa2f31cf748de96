#pragma once

namespace quenby {

// Base64 PNG of tools 10 ("介质盖章"), 11 ("手机扫码盖章") and 12 ("手机扫码换章"); "" otherwise.
const char* hrptToolPicture(int tool);

}  // namespace quenby
