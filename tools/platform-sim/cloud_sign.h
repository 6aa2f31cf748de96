#pragma once
// The certificate authority's cloud signing service as the simulator plays it, with the phone
// that authorises: plain JSON over HTTP under "/cloudsign/", replies in the certificate
// client's form ({"code":"0000" on success,"msg","data"}).
//   POST /cloudsign/transid  {"joinCode"}                 -> data.transid
//   POST /cloudsign/auth     {"transid"}                  -> data.action, data.authIdent
//   POST /cloudsign/status   {"transid"}                  -> data.state ("pending", "approved",
//                                                            "refused"), data.token when approved
//   POST /cloudsign/result   {"transid"}                  -> data.mobile, data.userID, data.userName
//   POST /cloudsign/encrypt  {"reachKey","transid","token"} -> data.encReachKey
// The phone, driven by tests:
//   GET  /cloudsign/phone/pending                         -> data.pending: [authIdent, ...]
//   POST /cloudsign/phone/approve {"authIdent"} | /cloudsign/phone/refuse {"authIdent"}
#include <string>

struct mg_connection;

namespace sim {

bool isCloudSignPath(const std::string& path);
int handleCloudSign(mg_connection* conn, const std::string& method, const std::string& path);

}  // namespace sim
