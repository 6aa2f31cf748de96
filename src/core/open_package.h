#pragma once
// The package that is open: which workflow it follows, who it is on the server and on disk, and
// how far its work has come. The program owns one; the project list and the workspace entries
// fill it, the controllers and the signing frames read it.
//
// Threads: the main thread is the only writer, and reads through the getters. A worker thread
// (the page server's, the encryption run) takes a copy when it starts; copying and every
// setter lock, so a copy never holds half of one package and half of another.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "core/working_files.h"

namespace quenby {

// The two ways a package is answered: documents made here (classic) or files uploaded to the
// platform's own tree (hosted). Chosen once from the row's request method when it opens.
enum class Workflow { Classic, Hosted };

// The row's request method: "1" hosted, any other text classic.
Workflow workflowOfRequestMethod(std::string_view requestMethod);

// Where the hosted workspace stands: upload, response (marking) or seal. None before its entry.
enum class HostedStep { None, Upload, Response, Seal };

class OpenPackage {
 public:
  OpenPackage() = default;
  OpenPackage(const OpenPackage& other);
  OpenPackage& operator=(const OpenPackage& other);

  Workflow workflow() const { return f_.workflow; }
  bool hosted() const { return f_.workflow == Workflow::Hosted; }
  // The row's request method named a workflow ("0" or "1"). A package without one opens as
  // classic, but its version is not asked of the server.
  bool workflowDeclared() const { return f_.workflowDeclared; }
  // The server's package id (the project list's sub-item).
  const std::string& packageId() const { return f_.packageId; }
  // Supplier id + "-" + package id: names the package's working files in the data folder.
  const std::string& packageKey() const { return f_.packageKey; }
  // "<caption>(<package number>)" made safe as a folder name: the bid folder's name.
  const std::string& packageName() const { return f_.packageName; }
  const std::string& packageNo() const { return f_.packageNo; }
  // Where the package's documents are made: the bid-document folder + "/" + packageName.
  const std::filesystem::path& bidFolder() const { return f_.bidFolder; }
  // The bid folder as the program always spelled it (no trailing "/").
  std::string bidFolderText() const { return f_.bidFolder.string(); }
  HostedStep hostedStep() const { return f_.hostedStep; }
  // The package's bid has been encrypted (the encrypted marker).
  bool encrypted() const { return f_.encrypted; }
  // What the package calls its summary quotation table ("开标一览表" when the server names none).
  const std::string& offerTableName() const { return f_.offerTableName; }
  // A working file of the package: data folder + "/" + packageKey + the kind's extension.
  std::filesystem::path workingFile(WorkingFile file) const;
  const std::filesystem::path& dataFolder() const { return f_.dataFolder; }
  // "/decryptdir/" + packageKey + "/": the encryption's check folder, under the data folder.
  std::string decryptFolder() const { return "/decryptdir/" + f_.packageKey + "/"; }

  // From the row's request method (workflowOfRequestMethod; "0" and "1" declare one).
  void setRequestMethod(std::string_view requestMethod);
  void setWorkflow(Workflow workflow);
  // The package's ids and the data folder its working files live in.
  void setIdentity(std::string packageId, std::string packageKey, std::filesystem::path dataFolder);
  void setNames(std::string packageName, std::filesystem::path bidFolder, std::string packageNo);
  void setBidFolder(std::filesystem::path bidFolder);
  void setHostedStep(HostedStep step);
  void setEncrypted(bool encrypted);
  void setOfferTableName(std::string name);
  // A workspace is entered anew: the step, the encrypted mark and the table name go; who the
  // package is stays.
  void forgetProgress();

 private:
  struct Fields {
    Workflow workflow = Workflow::Classic;
    bool workflowDeclared = false;
    std::string packageId;
    std::string packageKey;
    std::string packageName;
    std::string packageNo;
    std::filesystem::path bidFolder;
    std::filesystem::path dataFolder;
    HostedStep hostedStep = HostedStep::None;
    bool encrypted = false;
    std::string offerTableName;
  };
  Fields copyFields() const;

  mutable std::mutex mutex_;
  Fields f_;
};

}  // namespace quenby
