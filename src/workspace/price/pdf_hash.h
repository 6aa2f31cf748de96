#pragma once
// The hash list "PdfHash" in a quotation data file: one entry per price PDF, its name without
// extension mapped to the MD5 of the PDF's bytes, with "modifytime" the local time it was
// recorded ("YYYY-MM-DD HH:NN:SS"). The quotation object is the file's root, or its first
// element when the root is an array. The file is CP936 JSON, rewritten as one line + CR LF
// to a temporary name and renamed.
#include <string>
#include <string_view>

#include "workspace/price/price_ui.h"

namespace quenby {

inline constexpr std::string_view kNoPriceFile = "没有找到报价文件！";

// Records the PDF's hash in the quotation file, replacing an earlier entry for the same PDF.
// False (with a message) when either file is missing or the entry could not be stored.
bool BuildPdfHash(const std::string& APdfFile, const std::string& APriceFile, IPriceUi& ui);

// True when the PDF's MD5 equals the entry recorded for it; otherwise shows why and is false.
bool CheckPdfHash(const std::string& APdfFile, const std::string& APriceFile, IPriceUi& ui);

}  // namespace quenby
