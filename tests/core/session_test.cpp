/*
 * Checks how the SOAP service addresses are derived from a server address, and how a Session
 * starts out and then switches to TLS. It also checks how the server's policy texts are read into
 * seal tools and CA-factory tips. A Session points at localhost over plain HTTP until setServer
 * stores an address, which also rebuilds both service URLs; setServiceUrls moves only the
 * services. The policy for the case where no package is open asks for seals and runs no checks.
 */
#include <gtest/gtest.h>

#include <utility>

#include "core/server_policy.h"
#include "core/session.h"
#include "core/soap_services.h"

namespace {

using quenby::CaFactoryTips;
using quenby::SealTools;
using quenby::ServerPolicy;
using quenby::Session;

TEST(SoapAddresses, ServerBaseIsTheTextBeforeServices) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://h:8443/ctx/services/tenderFile?wsdl", "https://h:8443/ctx"},
      {"http://h/services/a/services/b", "http://h"},
      {"http://h/ctx/tenderFile?wsdl", ""},
      {"", ""},
  };
  for (auto [url, base] : cases) EXPECT_EQ(quenby::serverBaseFromServiceUrl(url), base) << url;
  EXPECT_EQ(quenby::tenderFileServiceUrl("http://h:1"), "http://h:1/services/tenderFile?wsdl");
  EXPECT_EQ(quenby::clientLoginServiceUrl("http://h:1"), "http://h:1/services/clientLoginService?wsdl");
}

TEST(Session, BeforeAnyHandshakeTheServicesPointAtLocalhost) {
  const Session s;
  EXPECT_EQ(quenby::serverBaseFromServiceUrl(s.tenderFileUrl), "http://localhost");
  EXPECT_EQ(s.clientLoginUrl, "http://localhost/services/clientLoginService?wsdl");
  EXPECT_FALSE(s.https);
  EXPECT_EQ(s.serverVersionNumber, 0.0f);
}

TEST(Session, ServerAddressSetsTlsAndBothServices) {
  const struct {
    const char* address;
    bool https;
  } cases[] = {
      {"https://h:8443/ebid", true}, {"HTTPS://h/ebid", true},  // the scheme in any case
      {"http://h/ebid", false},      {"h/https", false},       {"", false},
  };
  for (const auto& c : cases) {
    Session s;
    // Starting from the opposite value proves that setServer writes the flag rather than leaving
    // it as it was.
    s.https = !c.https;
    s.setServer(c.address);
    EXPECT_EQ(s.https, c.https) << c.address;
    EXPECT_EQ(s.serverAddress, c.address);
    EXPECT_EQ(s.tenderFileUrl, std::string(c.address) + "/services/tenderFile?wsdl");
    EXPECT_EQ(s.clientLoginUrl, std::string(c.address) + "/services/clientLoginService?wsdl");
  }
  // The login button moves the services only: the address and its switch stay.
  Session s;
  s.setServer("https://a/ebid");
  // Only the two service URLs change; the stored address and its TLS flag keep the values from
  // setServer.
  s.setServiceUrls("http://b/ebid");
  EXPECT_EQ(s.serverAddress, "https://a/ebid");
  EXPECT_TRUE(s.https);
  EXPECT_EQ(s.tenderFileUrl, "http://b/ebid/services/tenderFile?wsdl");
}

TEST(ServerPolicy, RowTextsReadOnce) {
  // Only the exact texts "1" and "2" choose phone tools; every other text, including " 1" and
  // "12", falls back to KeyOnly.
  const std::pair<const char*, SealTools> tools[] = {
      {"1", SealTools::PhoneAndKey}, {"2", SealTools::PhoneOnly}, {"0", SealTools::KeyOnly},
      {"", SealTools::KeyOnly},      {" 1", SealTools::KeyOnly},  {"12", SealTools::KeyOnly},
  };
  for (auto [text, want] : tools) EXPECT_EQ(quenby::sealToolsOf(text), want) << "[" << text << "]";
  // "1" warns and "0" refuses; any other text, including the empty one, gives no tips.
  const std::pair<const char*, CaFactoryTips> tips[] = {
      {"1", CaFactoryTips::Warn},
      {"0", CaFactoryTips::Refuse},
      {"2", CaFactoryTips::None},
      {"", CaFactoryTips::None},
  };
  for (auto [text, want] : tips) EXPECT_EQ(quenby::caFactoryTipsOf(text), want) << "[" << text << "]";
}

TEST(ServerPolicy, NoPackageMeansKeyToolsAndNoChecks) {
  const ServerPolicy& p = quenby::noPackagePolicy();
  EXPECT_EQ(p.sealTools, SealTools::KeyOnly);
  EXPECT_FALSE(p.checkCaFactory);
  EXPECT_FALSE(p.checkCertWhiteList);
  EXPECT_EQ(p.caFactoryTips, CaFactoryTips::None);
  EXPECT_TRUE(p.sealsRequired);
  EXPECT_FALSE(p.checkPriceConsistency);
  EXPECT_EQ(p.totalSizeMb, 0);
}

}  // namespace
