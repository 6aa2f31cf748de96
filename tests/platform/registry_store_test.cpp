// The registry file beside the program.
#include "platform/registry_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/json.h"
#include "support/testutil.h"

using namespace quenby;

namespace {
// A backslash-separated key path shared by the tests. The checks below also reach it in lower case
// and with a trailing backslash.
const std::string kLayers = "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
}

TEST(RegistryStore, ValuesSurviveAndKeysMatchLikeTheRegistry) {
  testutil::TempDir dir;
  auto file = RegistryStore::defaultFile(dir.path());
  EXPECT_EQ(file.filename(), "registry.json");
  {
    RegistryStore reg(file);
    EXPECT_FALSE(reg.keyExists(kLayers));
    EXPECT_FALSE(reg.readString(kLayers, "/opt/q/Quenby"));
    reg.writeString(kLayers, "/opt/q/Quenby", "~  RUNASADMIN");
    reg.writeInteger("\\Software\\X\\FEATURE_BROWSER_EMULATION", "Quenby", 11001);
  }
  RegistryStore reg(file);  // a fresh reader sees the file
  // Key names match regardless of case and of a trailing backslash, as the upper-case SOFTWARE
  // lookup below also shows.
  EXPECT_TRUE(reg.keyExists("software\\microsoft\\windows nt\\currentversion\\appcompatflags\\layers\\"));
  EXPECT_EQ(reg.readString(kLayers, "/opt/q/Quenby"), "~  RUNASADMIN");
  EXPECT_FALSE(reg.readString(kLayers, "/opt/q/quenby")) << "value names are exact";
  EXPECT_EQ(reg.readInteger("\\SOFTWARE\\X\\FEATURE_BROWSER_EMULATION", "Quenby"), 11001);
  EXPECT_FALSE(reg.readString("\\Software\\X\\FEATURE_BROWSER_EMULATION", "Quenby")) << "an integer is no text";

  reg.writeString(kLayers, "/opt/q/Quenby", "RUNASADMIN");  // replace
  EXPECT_EQ(reg.readString(kLayers, "/opt/q/Quenby"), "RUNASADMIN");
  EXPECT_TRUE(reg.deleteValue(kLayers, "/opt/q/Quenby"));
  // A second delete of the same value reports false, so deleteValue tells whether something was
  // actually removed.
  EXPECT_FALSE(reg.deleteValue(kLayers, "/opt/q/Quenby"));
  EXPECT_TRUE(reg.keyExists(kLayers)) << "deleting a value keeps its key";

  // The file is plain JSON an outside reader can take.
  auto j = common::Json::parse(testutil::readFile(file));
  EXPECT_TRUE(j.isObject());
}

TEST(RegistryStore, DamagedFileReadsAsEmptyAndIsReplacedWhole) {
  testutil::TempDir dir;
  auto file = dir / "registry.json";
  // A truncated JSON text: the store must treat it as empty rather than fail.
  testutil::writeFile(file, "{\"broken");
  RegistryStore reg(file);
  EXPECT_FALSE(reg.keyExists(kLayers));
  reg.writeString(kLayers, "p", "v");
  EXPECT_EQ(reg.readString(kLayers, "p"), "v");
  EXPECT_TRUE(reg.createKey("\\Software\\Empty"));
  EXPECT_TRUE(reg.keyExists("\\Software\\Empty"));
  // No temporary files are left beside it.
  int others = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename() != "registry.json" && e.path().filename() != "registry.json.lock") ++others;
  EXPECT_EQ(others, 0);
}

TEST(RegistryStore, ConcurrentWritersLoseNothing) {
  testutil::TempDir dir;
  auto file = dir / "registry.json";
  std::vector<std::thread> threads;
  // Four threads, each with its own store on the same file, write 25 distinct names apiece, 100
  // values in all. Each write must see the others' earlier writes, or the final read finds gaps.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      RegistryStore reg(file);
      for (int i = 0; i < 25; ++i) reg.writeInteger("\\K", std::to_string(t) + "-" + std::to_string(i), i);
    });
  for (auto& th : threads) th.join();
  RegistryStore reg(file);
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i) EXPECT_EQ(reg.readInteger("\\K", std::to_string(t) + "-" + std::to_string(i)), i);
}

TEST(RegistryStore, UnwritableFolderThrows) {
  // The parent folder does not exist, so nothing can be written: writeString is expected to throw,
  // while createKey returns false.
  RegistryStore reg("/nonexistent-folder/registry.json");
  EXPECT_THROW(reg.writeString(kLayers, "p", "v"), std::runtime_error);
  EXPECT_FALSE(reg.createKey(kLayers));
}
