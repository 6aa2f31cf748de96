/*
 * Checks how an open package turns its request-method text into a workflow and which names it
 * builds for its working files and folders. It also checks that forgetProgress clears the progress
 * of one entry but keeps the package's identity. Finally it checks that a copy taken on another
 * thread always has a key, id and folder from the same setIdentity call.
 */
#include "core/open_package.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace quenby {
namespace {

// Only the exact text "1" gives Hosted, so a leading space, "11" or the empty text all fall back
// to Classic.
TEST(OpenPackageWorkflow, OnlyTheHostedSwitchChoosesTheHostedWorkflow) {
  struct Case {
    const char* requestMethod;
    Workflow workflow;
  };
  for (const Case& c : {Case{"1", Workflow::Hosted}, Case{"0", Workflow::Classic}, Case{"", Workflow::Classic},
                        Case{"2", Workflow::Classic}, Case{" 1", Workflow::Classic}, Case{"11", Workflow::Classic}})
    EXPECT_EQ(workflowOfRequestMethod(c.requestMethod), c.workflow) << '"' << c.requestMethod << '"';
}

TEST(OpenPackageWorkflow, OnlyTheTwoKnownSwitchesDeclareAWorkflow) {
  OpenPackage p;
  EXPECT_FALSE(p.workflowDeclared());
  for (const char* text : {"0", "1", "", "2"}) {
    p.setRequestMethod(text);
    // The empty text and "2" still map to Classic, but they leave the workflow undeclared, so
    // workflow() can read Classic while workflowDeclared() is false.
    EXPECT_EQ(p.workflowDeclared(), std::string_view(text) == "0" || std::string_view(text) == "1") << text;
    EXPECT_EQ(p.workflow(), workflowOfRequestMethod(text)) << text;
  }
}

TEST(OpenPackage, NamesItsFilesAndFoldersAsTheProgramAlwaysDid) {
  OpenPackage p;
  p.setIdentity("PKG-1", "SUP-PKG-1", "/opt/q/data");
  p.setNames("采购(1)", "/bids/采购(1)", "1");
  // The tree file is named after the second identity argument, with ".tree" added, inside the data
  // folder. The decrypt folder is that same key under a fixed "/decryptdir/" root, and it ends in
  // a slash.
  EXPECT_EQ(p.workingFile(WorkingFile::Tree).string(), "/opt/q/data/SUP-PKG-1.tree");
  EXPECT_EQ(p.decryptFolder(), "/decryptdir/SUP-PKG-1/");
  EXPECT_EQ(p.bidFolderText(), "/bids/采购(1)");
}

TEST(OpenPackage, ANewEntryForgetsTheProgressButNotWhoThePackageIs) {
  OpenPackage p;
  p.setWorkflow(Workflow::Hosted);
  p.setIdentity("PKG-1", "SUP-PKG-1", "/d");
  p.setNames("n(1)", "/b/n(1)", "1");
  p.setHostedStep(HostedStep::Seal);
  p.setEncrypted(true);
  p.setOfferTableName("开标一览表");
  // The step, the encrypted flag and the offer table name go back to their empty values, while the
  // workflow, the key and the bid folder stay.
  p.forgetProgress();
  EXPECT_EQ(p.hostedStep(), HostedStep::None);
  EXPECT_FALSE(p.encrypted());
  EXPECT_EQ(p.offerTableName(), "");
  EXPECT_TRUE(p.hosted());
  EXPECT_EQ(p.packageKey(), "SUP-PKG-1");
  EXPECT_EQ(p.bidFolder(), "/b/n(1)");
}

// A worker's copy is always one package: its key, id and folder belong together even while the
// main thread switches packages under it.
TEST(OpenPackage, ACopyTakenWhileThePackageChangesIsNeverHalfOfTwo) {
  OpenPackage p;
  p.setIdentity("0", "S-0", "/data/0");
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      OpenPackage copy = p;
      if (copy.packageKey() != "S-" + copy.packageId() || copy.dataFolder() != "/data/" + copy.packageId()) ++torn;
    }
  });
  for (int i = 0; i < 20000; ++i) {
    // The ids alternate between a short and a long text, so every update changes the size of all
    // three strings; any copy that mixed the old and new values would fail the key and folder
    // checks in the reader.
    std::string id = std::string(i % 2 ? "A" : "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB") + std::to_string(i);
    p.setIdentity(id, "S-" + id, "/data/" + id);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace quenby
