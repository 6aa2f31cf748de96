#pragma once
// The numbers a sound PDF gives its objects. Readers hold at most 8,388,607 indirect objects,
// numbered from 1, and a generation takes five digits in a cross-reference table. A file
// numbering past these was made to break readers and writers (a number near the int range
// leaves no room for one more object): the import refuses it, and a change writes it anew.
namespace quenby {

inline constexpr long long kMaxPdfObjectNumber = 8388607;
inline constexpr long long kMaxPdfGeneration = 65535;

}  // namespace quenby
