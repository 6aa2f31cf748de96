#pragma once
// The bid documents as a split archive ("volumes") of the block size the server fixes, and
// unpacking such a set again to prove it whole.
//
// A set for "bid.zip" is "bid.zip.z01", "bid.zip.z02", ... and last "bid.zip"; every part but
// the last holds the block size (less only where a header would straddle the boundary). A set
// that fits into one block is a plain "bid.zip". Entries are the folder's top-level files
// under their bare names, in sorted order, deflated at level 6; names go in the ANSI code page
// (CP936) without the UTF-8 flag, or in UTF-8 with the flag when CP936 cannot hold them.
#include <cstdint>
#include <functional>
#include <string>

namespace quenby {

// Total percent done, 0 to 100.
using TVolumeTotalPercentDone = std::function<void(int percent)>;

// unzip false: zips the top-level files of folderPath into the set named by archivePath
// (blockSize 0: no splitting), replacing an earlier set of that name. unzip true: extracts
// every entry of the set into folderPath (made when missing), overwriting. True when no
// error arose; otherwise false, with the reason in *error and in *diskFull whether the disk
// (or quota) was full, when given.
bool ZipFolderInVolumes(bool unzip, std::uint64_t blockSize, const std::string& archivePath,
                        const TVolumeTotalPercentDone& progress, const std::string& folderPath,
                        std::string* error = nullptr, bool* diskFull = nullptr);

// Numbered part `index` (from 1) of the set: the archive's file name up to its first ".",
// then ".zip.z" and the number in at least two digits, in the archive's folder.
std::string VolumePartPath(const std::string& archivePath, unsigned index);

}  // namespace quenby
