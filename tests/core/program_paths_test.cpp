// The program's folders: the data folder and "initdataset.xml" made at start-up.
#include "core/program_paths.h"

#include <gtest/gtest.h>

#include <ctime>

#include "common/datetime.h"
#include "common/logger.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using quenby::ProgramPaths;

TEST(ProgramPaths, FoldersUnderTheProgramFolderWithoutATrailingSlash) {
  testutil::TempDir app;
  // The constructor drops the trailing separator. bidDocumentRoot starts empty and deleteOld
  // starts false, and they keep these values until the settings fill them.
  const ProgramPaths paths(app.path() / "");  // a trailing slash is dropped
  EXPECT_EQ(paths.programFolder.string(), app.path().string());
  EXPECT_EQ(paths.dataFolder().string(), (app / "data").string());
  EXPECT_EQ(paths.clientXml().string(), (app / "data/initdataset.xml").string());
  EXPECT_EQ(paths.bidDocumentRoot, fs::path());
  EXPECT_FALSE(paths.deleteOld);
}

TEST(ProgramPaths, CreationMakesDataFolderAndDatasetFile) {
  testutil::TempDir app;
  const ProgramPaths paths(app.path());
  paths.createDataFolder();

  const std::string xml = testutil::readFile(app / "data/initdataset.xml");
  EXPECT_EQ(xml, quenby::initDatasetXml());
  // Calling rfind at position 0 matches only at the start, so this pins the file's first line: the
  // declaration, the packet header and the first field, ending in CRLF.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>\r\n"
                      "<FIELD attrname=\"packageDetailId\" fieldtype=\"string.uni\" WIDTH=\"64\"/>\r\n",
                      0),
            0u);
  EXPECT_NE(xml.find("\r\n<FIELD attrname=\"price\" fieldtype=\"fixed\" DECIMALS=\"4\" WIDTH=\"19\"/>\r\n"
                     "<FIELD attrname=\"total\" fieldtype=\"fixed\" DECIMALS=\"4\" WIDTH=\"19\"/>\r\n"
                     "<FIELD attrname=\"remark\" fieldtype=\"string.uni\" WIDTH=\"1024\"/>\r\n"
                     "</FIELDS></METADATA><ROWDATA></ROWDATA></DATAPACKET>\r\n"),
            std::string::npos);
  size_t lines = 0;
  for (char c : xml) lines += c == '\n';
  // The count is 21: the header line, then 19 field lines, then the closing line, and each of
  // these ends in "\r\n".
  EXPECT_EQ(lines, 21u);

  // An independent reader takes it: 19 fields, in order, the two money fields fixed.
  const auto parsed = testutil::run(
      "python3 -c \"import sys,xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot(); "
      "print(' '.join(f.get('attrname')+':'+f.get('fieldtype') for f in r.iter('FIELD')))\" " +
      testutil::shellQuote((app / "data/initdataset.xml").string()));
  // ElementTree yields the FIELD elements in document order, so this string pins both the order of
  // the fields and the type of each.
  EXPECT_EQ(parsed.output,
            "packageDetailId:string.uni packageSequ:string.uni catalogueCode:string.uni catalogueName:string.uni "
            "unitprice:string.uni num:string.uni numunit:string.uni totalmoney:string.uni productName:string.uni "
            "brand:string.uni model:string.uni source:string.uni production:string.uni supplyDate:string.uni "
            "saleService:string.uni producer:string.uni price:fixed total:fixed remark:string.uni\n");

  // An existing file is replaced.
  testutil::writeFile(app / "data/initdataset.xml", "stale");
  // A second call rewrites the whole file, so the text "stale" does not survive.
  paths.createDataFolder();
  EXPECT_EQ(testutil::readFile(app / "data/initdataset.xml"), xml);
}

TEST(ProgramPaths, AMissingProgramFolderIsNotMade) {
  testutil::TempDir dir;
  // createDataFolder neither creates a missing program folder nor throws.
  const ProgramPaths paths(dir / "gone");
  EXPECT_NO_THROW(paths.createDataFolder());
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST(ProgramPaths, FailedDatasetWriteIsLoggedAndCreationGoesOn) {
  // Fixing the time zone to UTC+8 makes the pinned clock format the same local time on every
  // machine.
  setenv("TZ", "CST-8", 1);
  tzset();
  testutil::TempDir app;
  // A directory sitting at the file's path makes the dataset write fail.
  fs::create_directories(app / "data/initdataset.xml");  // a folder in the file's place
  const auto t = testutil::localTime(2024, 2, 29, 12, 0, 0, 0);
  common::setClock([t] { return t; });
  common::Logger logger(app.path());
  common::ProgramLogScope installed(logger);
  EXPECT_NO_THROW(ProgramPaths(app.path()).createDataFolder());
  // The real clock is put back before reading, so later code no longer sees the pinned time.
  common::resetClock();
  // The log lives at log/yyyymm/yyyymmdd.txt, and each entry opens with the time written down to
  // the millisecond and then "---error:".
  const std::string log = testutil::readFile(app / "log/202402/20240229.txt");
  EXPECT_EQ(log.rfind("2024-02-29 12:00:00000---error:", 0), 0u) << log;
}

}  // namespace
