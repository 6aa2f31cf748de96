#pragma once
// The ZIP archive unit: reads and writes ZIP archives (PKWARE application note) with the
// Stored and Deflate methods, names in UTF-8, and a progress callback on every operation
// that moves file data. No ZIP64: sizes, offsets and entry counts past the classic limits
// raise EZipException instead of wrapping.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/zip_stream.h"

namespace quenby {

enum class TZipMode { zmClosed, zmRead, zmReadWrite, zmWrite };

using TZipCompression = std::uint16_t;
inline constexpr TZipCompression zcStored = 0;
inline constexpr TZipCompression zcDeflate = 8;

// Method name used in messages; the number is taken modulo 128.
std::string CompressionMethodName(TZipCompression method);

// Progress: (aValue, aMaxValue), aMaxValue always 100. Empty means no reports.
using TZipUtilTotalPercentDone = std::function<void(int aValue, int aMaxValue)>;

// One entry: the central-directory record after its signature, plus its texts.
struct TZipHeader {
  std::uint16_t MadeByVersion = 0;
  std::uint16_t RequiredVersion = 0;
  std::uint16_t Flag = 0;  // bit 3: data descriptor follows; bit 11: name and comment in UTF-8
  std::uint16_t CompressionMethod = 0;
  std::uint32_t ModifiedDateTime = 0;  // DOS time (low 16 bits) and date (high 16 bits)
  std::uint32_t CRC32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  std::uint16_t FileNameLength = 0;
  std::uint16_t ExtraFieldLength = 0;
  std::uint16_t FileCommentLength = 0;
  std::uint16_t DiskNumberStart = 0;
  std::uint16_t InternalAttributes = 0;
  std::uint32_t ExternalAttributes = 0;
  std::uint32_t LocalHeaderOffset = 0;
  std::string FileName;     // bytes as stored
  std::string ExtraField;   // bytes as stored
  std::string FileComment;  // bytes as stored (central directory only)
};

inline constexpr std::uint16_t kZipFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kZipFlagUtf8 = 0x0800;

class TZipFile;

// Makes a stream that writes compressed data into, or reads decompressed data out of, the
// archive stream at its current position. A decompressor reads at most the entry's
// CompressedSize bytes of the archive.
using TStreamConstructor =
    std::function<std::unique_ptr<ZipStream>(ZipStream& archive, TZipFile& zip, const TZipHeader& item)>;

// The end-of-central-directory record.
struct ZipEndRecord {
  std::uint64_t position = 0;  // of the signature, in the stream
  std::uint16_t diskNumber = 0;
  std::uint16_t directoryDisk = 0;
  std::uint16_t entriesOnDisk = 0;
  std::uint16_t entriesTotal = 0;
  std::uint32_t directorySize = 0;
  std::uint32_t directoryOffset = 0;
  std::string comment;
};
// Finds the end record in the stream's last 65,557 bytes (from `start` on);
// raises "Error reading zip file" when there is none.
ZipEndRecord LocateEndOfCentralDirectory(ZipStream& stream, std::uint64_t start = 0);

// Local date and time of a file time (seconds since the epoch) in DOS form, clamped to 1980..2107.
std::uint32_t DosDateTime(std::int64_t unixSeconds);
std::int64_t UnixTimeFromDos(std::uint32_t dos);

class TZipFile {
 public:
  TZipFile();
  ~TZipFile();
  TZipFile(const TZipFile&) = delete;
  TZipFile& operator=(const TZipFile&) = delete;

  // --- class operations ---
  static void RegisterCompressionHandler(TZipCompression method, TStreamConstructor compressor,
                                         TStreamConstructor decompressor);
  // Packs every file under Path (sorted walk, all subfolders, empty folders left out) under its
  // relative name with "/" separators. The archive appears under its name only when complete.
  static void ZipDirectoryContents(const std::string& zipFileName, const std::string& path,
                                   TZipCompression compression = zcDeflate,
                                   const TZipUtilTotalPercentDone& aProgress = {});
  static void ExtractZipFile(const std::string& zipFileName, const std::string& path,
                             const TZipUtilTotalPercentDone& aProgress = {});
  static bool IsValid(const std::string& zipFileName);

  // Worker threads for deflating several files at once (0: one per core, at most 8).
  // The archive bytes do not depend on it.
  static void SetWorkerThreads(unsigned count);

  // --- object operations ---
  void Open(const std::string& zipFileName, TZipMode openMode);
  // The stream stays the caller's and must outlive the open archive.
  void Open(ZipStream& stream, TZipMode openMode);
  void Close();

  void Add(const std::string& fileName, const std::string& archiveFileName = {},
           TZipCompression compression = zcDeflate, const TZipUtilTotalPercentDone& aProgress = {});
  // Bytes or a stream's rest, time stamp now, no progress.
  void AddBytes(std::string_view data, const std::string& archiveFileName, TZipCompression compression = zcDeflate);
  void Add(ZipStream& data, const std::string& archiveFileName, TZipCompression compression = zcDeflate);
  // The core writer; the central header is a copy of the local one when none is given.
  void Add(ZipStream& data, TZipHeader localHeader, const TZipUtilTotalPercentDone& aProgress = {},
           const TZipHeader* centralHeader = nullptr);

  // Several files, the same bytes as adding them one after another; independent files are
  // deflated on worker threads. Progress is per file (0..100 for each, as Add) or, with
  // overallProgress, the percentage of all their bytes.
  struct FileToAdd {
    std::string fileName;
    std::string archiveFileName;
  };
  void AddFiles(const std::vector<FileToAdd>& files, TZipCompression compression,
                const TZipUtilTotalPercentDone& aProgress = {}, bool overallProgress = false);

  // Writes one entry to a file under Path, refusing names that would leave Path and
  // checking size and CRC-32; the file appears under its name only when it is whole.
  void Extract(int index, const std::string& path, const TZipUtilTotalPercentDone& aProgress = {},
               bool createSubdirs = true);
  void Extract(const std::string& fileName, const std::string& path, bool createSubdirs = true);
  void ExtractAll(const std::string& path, const TZipUtilTotalPercentDone& aProgress = {});

  // The entry's data, size and CRC-32 checked.
  std::string Read(int index);
  std::string Read(const std::string& fileName);
  // Positions the archive at the entry's data; the stream checks size and CRC-32 at its end.
  std::unique_ptr<ZipStream> Read(int index, TZipHeader& localHeader);
  std::unique_ptr<ZipStream> Read(const std::string& fileName, TZipHeader& localHeader);

  int IndexOf(const std::string& fileName) const;
  int FileCount() const;
  std::vector<std::string> FileNames() const;
  std::vector<TZipHeader> FileInfos() const;
  TZipHeader FileInfo(int index) const;
  std::string FileName(int index) const;     // UTF-8
  std::string FileComment(int index) const;  // UTF-8
  void SetFileComment(int index, const std::string& comment);

  bool UTF8Support() const { return FUTF8Support; }
  void SetUTF8Support(bool value);
  // Names without the UTF-8 flag: code page 437 (the format's default) or, for the split
  // volumes, the system ANSI code page (CP936). A name the code page cannot hold is written
  // in UTF-8 with the flag instead of losing characters.
  void SetAnsiNames(bool value) { FAnsiNames = value; }

  const std::string& Comment() const { return FComment; }
  void SetComment(const std::string& bytes);
  TZipMode Mode() const { return FMode; }

 private:
  struct Prepared;
  void requireOpen() const;
  void requireRead() const;
  void requireWrite() const;
  std::string decodeText(const std::string& bytes, std::uint16_t flag) const;
  void encodeName(const std::string& utf8, TZipHeader& h) const;
  TZipHeader headerForFile(const std::string& archiveName, TZipCompression method, std::int64_t mtime) const;
  std::uint64_t logical(std::uint32_t disk, std::uint64_t offset) const;
  ZipDiskPos locate(std::uint64_t pos) const;
  std::uint64_t beginEntry(TZipHeader& local, TZipHeader& central, std::uint64_t count);
  void writeCompressedEntry(TZipHeader local, TZipHeader central, const std::string& compressed);
  void readCentralDirectory();
  void findSharedData();
  void writeCentralDirectory();
  void closeStreams();

  TZipMode FMode = TZipMode::zmClosed;
  ZipStream* FStream = nullptr;
  std::unique_ptr<ZipFileStream> FFileStream;
  std::uint64_t FStartFileData = 0;
  std::uint64_t FEndFileData = 0;
  std::vector<TZipHeader> FFiles;
  std::vector<bool> FSharedData;  // entries read whose data overlaps another entry's
  std::string FComment;
  bool FUTF8Support = true;
  bool FAnsiNames = false;
};

// Checks an entry name before it becomes a path under the target folder: "\" counts as a
// separator, "." parts are dropped, and "..", absolute names and drive letters raise
// "Invalid file name in zip file". Returns the parts; a trailing separator marks a folder.
struct ZipSafeName {
  std::vector<std::string> parts;
  bool folder = false;
};
ZipSafeName ZipCheckEntryName(const std::string& utf8Name);

}  // namespace quenby
