#pragma once
// The data module: program-wide paths, login state, the open package's state and the settings
// the server hands out. One instance, quenby::DM; every module reads and writes its fields
// directly. The log is common/logger.h's.
//
// gAppPath: the program folder, without a trailing "/"; set at start-up from the program's
// ProgramPaths (core/program_paths.h) until its readers take those.
//
// Threads: the main thread owns DM. Code on other threads (the page server's workers) copies
// what it needs with DMSnapshot(); main-thread code that changes fields those workers read
// holds dmMutex() while it writes.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "core/soap_services.h"

namespace quenby {

class TDM {
 public:
  // Proxies of ITenderFileWs and IClientLoginService: only their addresses are used.
  THTTPRIO HTTPRIO1{"http://localhost/services/tenderFile?wsdl"};
  THTTPRIO HTTPRIO2{"http://localhost/services/clientLoginService?wsdl"};

  bool isHttps = false;
  std::string loginTime;
  std::string ServiceIp;
  std::string gSupplierId;
  std::string gSupplierName;
  std::string signTips;
  std::string gPackageId;
  std::string gPackageName;
  std::string gPackageIdbak;
  std::string gAppPath;
  bool gIgnoreCertError = false;
  std::string gCurBidDocPath;
  std::string gUserName;
  std::string gOrgName;
  std::string packageNo;
  std::string serverTime;
  std::string CodeEnable;
  std::string ca_Version;
  std::string caFactoryCheckEnable;
  std::string caFactoryTipsType;
  std::string caFactoryTipsTitle;
  std::string caFactoryIndentCodes;
  std::string token;
  int totalSize = 0;
  int singleSize = 0;
  int subSize = 0;
  std::string offerPdfName;
  std::string loginId;
  std::string priceCheckType;
  std::string purchaserModeCode;
  std::string encryptSuccessTip;
  std::string isCheckWhileList;
  std::string cxfStampEnable;
  int singleAttachSize = 0;
  int allAttachSize = 0;
  int attachCount = 0;
  std::string attachmentExt01;
  std::string attachmentExt02;
  std::string attachmentExt03;
};

extern TDM DM;

// Unit-level state of the data module.
extern std::string gServerVersion;    // client version text of the verification reply
extern float gServerVersionNo;        // the server's required client version as a number
extern std::string gDecryptDir;       // "/decryptdir/" + package key + "/", under gAppPath + "/data"

std::mutex& dmMutex();
// A copy of DM taken under dmMutex().
TDM DMSnapshot();
// Back to the state before creation (tests; shut-down).
void resetDM();


}  // namespace quenby
