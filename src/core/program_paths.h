#pragma once
// The program's folders: the program folder (settings files, data/, log/, web/, the library),
// its data folder, and the bid-document root under which each package gets its bid folder.
// The composition root owns the one ProgramPaths and hands it down by reference; the
// bid-document root is the program's one changing setting here: the project list reads it from
// "PathConfig.cfg", the settings window sets it when it saves.
#include <filesystem>
#include <string>

namespace quenby {

struct ProgramPaths {
  ProgramPaths() = default;
  // A trailing "/" of the folder is dropped.
  explicit ProgramPaths(const std::filesystem::path& programFolder);

  std::filesystem::path programFolder;
  std::filesystem::path bidDocumentRoot;  // "PathConfig.cfg" line 1; empty until read
  bool deleteOld = false;                 // "PathConfig.cfg" line 2

  std::filesystem::path dataFolder() const { return programFolder / "data"; }
  std::filesystem::path clientXml() const { return dataFolder() / "initdataset.xml"; }

  // Makes the data folder when missing (one level: a missing program folder is not made) and
  // writes "initdataset.xml" anew. A failed write is logged and creation goes on.
  void createDataFolder() const;
};

// The text of "initdataset.xml" as written (UTF-8 equals CP936 here: it is ASCII).
std::string initDatasetXml();

}  // namespace quenby
