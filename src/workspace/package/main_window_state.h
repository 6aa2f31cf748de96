#pragma once
// The main window's own fields that the workspace's rules share, without widgets: the open
// package's parameters taken from its project list row, the page last entered, the four
// working trees and the package flags. One instance lives with the main window; the project
// list controller and the workspace entries fill it, the other workspace modules read it.
// The package itself (workflow, identity, step, encrypted mark) is the program's OpenPackage,
// which the state refers to.
#include <string>

#include "core/authority.h"
#include "core/open_package.h"
#include "workspace/package/tree_model.h"

namespace quenby {

// Which buttons the attachment header shows (the upload tree, or a classic deviation item).
enum class TUploadAttactment { uaSaas, uaTechDeviation, uaBidDeviation };

// Pages of the main window's page control.
enum class MainPage { List = 0, Workspace = 1, Marking = 2 };

struct MainWindowState {
  explicit MainWindowState(OpenPackage& openPackage) : package(openPackage) {}

  // The open package, owned by the program.
  OpenPackage& package;

  // Text of the local page server's port.
  std::string priceport;
  // The page last entered: 0 on the list, 1 in the workspace, 2 in marking.
  int curpcval = 0;
  TUploadAttactment UploadAttactment = TUploadAttactment::uaSaas;

  // Copied from the selected row when a workspace is entered.
  Authority gCA;  // chooses the signing frame
  std::string updateVersion;
  std::string systemName;
  std::string watermarking;
  std::string qrCodeEnable;
  std::string caMinVersion;
  std::string caVersion_bd;
  std::string pdfConfigStatus;
  std::string pdfCountLimit;
  std::string guideDescription;
  std::string environmentVersion;

  // Package flags.
  std::string gBidForId;
  int gNeedAttatchMent = 0;  // 1 when some review item needs an attachment
  std::string isnopsx;       // "1" when the package has no review items
  std::string Is_zgys;
  std::string price_Islosd;
  std::string FUrl;  // server base address
  std::string priceurl;
  std::string priceurl_fx;
  int TBYL_Need_Water = 0;
  int FXBJ_Need_Water = 0;
  // 1 when the last "报价保存" stored the quotation data, else 0.
  int PriceSave_status = 0;
  // "1" once the hosted quotation page has handed new price data to the page server.
  std::string saasbjpdfstatus;

  // The working trees: classic outline, hosted upload, seal and review trees. Their Tag holds
  // the package state where the tree has one.
  TreeModel tv;
  TreeModel tvsaas;
  TreeModel tvgz;
  TreeModel tvpsx;

  // Another package opens: its row's parameters, flags and trees go (the trees' selection
  // handlers run as the trees empty), and so does the package's progress (step, encrypted
  // mark, table name). The port, the page and the header's mode stay.
  void forgetPackage() {
    for (TreeModel* t : {&tv, &tvsaas, &tvgz, &tvpsx}) {
      t->clear();
      t->Tag = 0;
    }
    gCA.clear();
    updateVersion.clear();
    systemName.clear();
    watermarking.clear();
    qrCodeEnable.clear();
    caMinVersion.clear();
    caVersion_bd.clear();
    pdfConfigStatus.clear();
    pdfCountLimit.clear();
    guideDescription.clear();
    environmentVersion.clear();
    gBidForId.clear();
    gNeedAttatchMent = 0;
    isnopsx.clear();
    Is_zgys.clear();
    price_Islosd.clear();
    FUrl.clear();
    priceurl.clear();
    priceurl_fx.clear();
    TBYL_Need_Water = 0;
    FXBJ_Need_Water = 0;
    PriceSave_status = 0;
    saasbjpdfstatus.clear();
    package.forgetProgress();
  }
};

}  // namespace quenby
