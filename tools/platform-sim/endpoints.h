#pragma once
// The platform's JSON interface as the simulator answers it. Each endpoint is one line of the
// table in endpoints.cpp and one function that makes its default reply; adding an endpoint is
// adding both.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Json = nlohmann::ordered_json;

// What a reply function sees of the call.
struct Call {
  std::string endpoint;           // the endpoint's name, e.g. "rf_getTenderList"
  const Json* request = nullptr;  // the decoded request JSON; nullptr for GET
  std::string baseUrl;            // "http://127.0.0.1:PORT" of this simulator

  std::string field(const char* name) const {
    return request && request->contains(name) && (*request)[name].is_string() ? (*request)[name].get<std::string>()
                                                                              : std::string();
  }
};

// Thrown by a reply function for a request the platform would refuse as malformed (HTTP 400).
struct RequestFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using ReplyFunction = Json (*)(const Call&);

struct Endpoint {
  std::string_view name;                  // names the scenario file and the journal entry
  std::string_view method;                // "POST" with an envelope, or "GET"
  std::string_view path;                  // below the server address, without leading or trailing "/"
  std::vector<std::string_view> members;  // request JSON members, in the order the client writes them
  bool blankAfterFirstComma = false;      // the one request written with ", "
  ReplyFunction reply = nullptr;
  bool raw = false;  // the reply is sent as plain UTF-8 JSON, not as an envelope
};

const std::vector<Endpoint>& endpoints();
// The login side (login_endpoints.cpp): looked up before the table above.
const std::vector<Endpoint>& loginEndpoints();

// {"code":"200","msg":"成功","data":data}: the platform's answer to a call it accepts.
Json okReply(Json data);

// The endpoint whose path ends the request path (any context path before it), or nullptr.
const Endpoint* findEndpoint(std::string_view method, std::string_view normalisedPath);

// The request JSON exactly as the client must write it from the decoded members; empty when
// the members are not the endpoint's, in its order, all strings.
std::string canonicalRequest(const Endpoint& e, const Json& request, std::string& why);

// --no-attachments: the hosted package's part "附件上传" comes without items, as for a tender
// that asks for no attachment. Set once before the server starts.
void setAttachmentsListed(bool listed);

// The default supplier of the built-in scenario.
inline constexpr const char* kSupplierId = "SUP0001";
inline constexpr const char* kToken = "TOKEN-SUP0001-7F3A";
// Its organisation, as the login reply and the tender list name it; the demo key store's
// certificates (scripts/make-demo-keystore.sh) are issued to the same name, so the seals say it.
inline constexpr const char* kSupplierName = "福州闽江数据科技有限公司";

// The deviation-table template the package offers (rf_queryTechDeviation, /__sim/template).
std::string deviationTemplateBytes();

}  // namespace sim
