/*
 * Turns a parsed getResponseTree reply into the upload and review trees, and builds the two
 * quotation page addresses. buildResponseTrees clears both trees, checks for code "200", unwraps
 * "data" through dataOf, then walks "data.tree" into up to three levels of upload nodes and
 * "data.evaluation" into two levels of review nodes. Each node goes through one of the two adders,
 * which attach a TRequest record and set its state. Malformed pieces are skipped rather than
 * reported.
 */
#include "workspace/hosted/hosted_response_tree.h"

#include <memory>

namespace quenby {

using common::Json;

TreeNode* AddUploadTreeNode(TreeModel& tree, std::string requestId, std::string requestName, std::string scoreRange,
                            const UploadItemFields& item, std::string requestTitle, TreeNode* parent) {
  auto r = std::make_unique<TRequest>();
  r->requestId = std::move(requestId);
  // Copied, not moved, because requestName is moved into the node's text further down.
  r->requestName = requestName;
  r->scoreRange = std::move(scoreRange);
  r->requestTitle = std::move(requestTitle);
  r->actionType = item.actionType;
  r->sealNeed = item.sealNeed;
  r->importedFileType = item.importedFileType;
  r->importedFileName = item.importedFileName;
  r->importedOriginalFileName = item.importedOriginalFileName;
  // For a child the state follows the action type: actionType "2" gives kUploadMissingState (9).
  int state = item.actionType.empty()  ? kUploadGroupState
              : item.actionType == "1" ? kUploadQuotationState
                                       : kUploadMissingState;
  // A top-level node's state depends only on its id and overrides the action type: requestId "100"
  // gives 6 even with actionType "1".
  if (!parent) {
    const std::string& id = r->requestId;
    state = id == "99"                     ? kUploadQuotationState
            : (id == "100" || id == "101") ? kUploadSpecialPartState
                                           : kUploadGroupState;
  }
  TreeNode* node = tree.add(parent, std::move(requestName), std::move(r));
  node->setState(state);
  return node;
}

TreeNode* AddReviewTreeNode(TreeModel& tree, std::string requestId, std::string requestName, std::string scoreRange,
                            std::string actionType, std::string sealNeed, std::string requestTitle, TreeNode* parent) {
  auto r = std::make_unique<TRequest>();
  r->requestId = std::move(requestId);
  r->requestName = requestName;
  r->scoreRange = std::move(scoreRange);
  r->requestTitle = std::move(requestTitle);
  // Worked out before actionType is moved into the record, since the moved-from string must not be
  // read.
  int state = actionType == "1" ? 4 : 0;
  if (!parent) state = 3;
  r->actionType = std::move(actionType);
  r->sealNeed = std::move(sealNeed);
  TreeNode* node = tree.add(parent, std::move(requestName), std::move(r));
  node->setState(state);
  return node;
}

std::string replyFailureMessage(const Json& reply) {
  // "message" wins when both members are present.
  if (reply.has("message")) return reply.text("message");
  if (reply.has("msg")) return reply.text("msg");
  return std::string(kUnknownServiceFailure);
}

namespace {

// The array at the member, or nullptr when it is missing or not an array.
const Json* arrayAt(const Json& j, std::string_view path) {
  // A non-object yields nullptr, so callers can pass any value without checking its type first.
  if (!j.isObject()) return nullptr;
  const Json* a = j.find(path);
  return a && a->isArray() ? a : nullptr;
}

UploadItemFields itemFields(const Json& e) {
  return {e.text("actionType"), e.text("sealNeed"), e.text("importedFileType"), e.text("importedFileName"),
          e.text("importedOriginalFileName")};
}

// "data" as an object, also when the server sent it as a JSON text.
Json dataOf(const Json& reply) {
  const Json* d = reply.isObject() ? reply.member("data") : nullptr;
  if (!d) return Json();
  // A text that fails to parse, or parses to something other than an object, gives a null Json, so
  // the caller finds no arrays and builds no nodes.
  if (d->isString()) {
    try {
      Json parsed = Json::parse(d->stringValue());
      if (parsed.isObject()) return parsed;
    } catch (const std::exception&) {
    }
    return Json();
  }
  return *d;
}

}  // namespace

bool replyHasEvaluation(const Json& reply) {
  const Json data = dataOf(reply);
  // Presence is enough: an empty array or a null under "evaluation" still gives true, unlike
  // hasReviewTree in buildResponseTrees.
  return data.isObject() && data.member("evaluation") != nullptr;
}

ResponseTreeOutcome buildResponseTrees(const Json& reply, TreeModel& upload, TreeModel& review) {
  // Cleared before the code check, so a failed reply leaves both trees empty instead of holding
  // the earlier nodes.
  upload.clear();
  review.clear();
  ResponseTreeOutcome out;
  if (!reply.isObject() || reply.text("code") != "200") {
    // A reply that is not an object has no members to read, so the fixed text is used.
    out.message = reply.isObject() ? replyFailureMessage(reply) : std::string(kUnknownServiceFailure);
    return out;
  }
  // Set once the code is "200", even when "data" is missing; both trees then stay empty and
  // neither flag is set.
  out.ok = true;
  const Json data = dataOf(reply);
  if (const Json* tree = arrayAt(data, "tree")) {
    // Only an empty array sets this; a missing "tree" leaves it false.
    if (tree->size() == 0) out.noReviewItems = true;
    // Top-level ids are 1-based positions that count skipped non-objects too: elements [object, 5,
    // object] give ids "1" and "3".
    int position = 0;
    for (const Json& part : tree->items()) {
      ++position;
      if (!part.isObject()) continue;
      TreeNode* top = AddUploadTreeNode(upload, std::to_string(position), part.text("title"), "0", {},
                                        part.text("context"), nullptr);
      const Json* entries = arrayAt(part, "children");
      if (!entries) continue;
      for (const Json& entry : entries->items()) {
        if (!entry.isObject()) continue;
        // An entry holding a "children" array, even an empty one, becomes a group node with empty
        // fields, so its state is kUploadGroupState; an entry without one is a file directly under
        // the part.
        if (const Json* files = arrayAt(entry, "children")) {
          TreeNode* group = AddUploadTreeNode(upload, entry.text("requestId"), entry.text("title"), "0", {},
                                              entry.text("context"), top);
          for (const Json& file : files->items()) {
            if (!file.isObject()) continue;
            AddUploadTreeNode(upload, file.text("requestId"), file.text("title"), "0", itemFields(file),
                              file.text("context"), group);
          }
        } else {
          AddUploadTreeNode(upload, entry.text("requestId"), entry.text("title"), "0", itemFields(entry),
                            entry.text("context"), top);
        }
      }
    }
  }
  if (const Json* evaluation = arrayAt(data, "evaluation"); evaluation && evaluation->size() > 0) {
    for (const Json& part : evaluation->items()) {
      if (!part.isObject()) continue;
      std::string title = part.text("title");
      // The part's requestTitle is its title followed by "部分".
      TreeNode* top = AddReviewTreeNode(review, part.text("requestId"), title, "0", "", "", title + "部分", nullptr);
      const Json* items = arrayAt(part, "children");
      if (!items) continue;
      for (const Json& item : items->items()) {
        if (!item.isObject()) continue;
        AddReviewTreeNode(review, item.text("requestId"), item.text("title"), "0", item.text("actionType"),
                          item.text("sealNeed"), item.text("context"), top);
      }
    }
    // Stays false when every evaluation element was a non-object.
    out.hasReviewTree = !review.empty();
  }
  return out;
}

HostedPriceUrls hostedPriceUrls(std::string_view soapAddress, std::string_view packageIdbak,
                                std::string_view supplierId, std::string_view priceport, std::string_view token) {
  std::string base;
  // Everything from "/services/" onward is dropped: "a/services/b" gives base "a". Without the
  // marker the base is empty and the address starts at "/bidclient".
  if (auto at = soapAddress.find("/services/"); at != std::string_view::npos) base = soapAddress.substr(0, at);
  std::string url = base + "/bidclient/v3/bidOpen/" + std::string(packageIdbak) + "/" + std::string(supplierId);
  // The test looks at the assembled path, so a packageIdbak or supplierId holding '?' makes the
  // separator "&port=".
  url += url.find('?') != std::string::npos ? "&port=" : "?port=";
  url += std::string(priceport) + "&token=" + std::string(token);
  HostedPriceUrls out;
  out.priceurl = url;
  constexpr std::string_view from = "/bidclient/v3/bidOpen/";
  // priceurl is stored before this replace, so the two addresses differ only in this segment.
  if (auto at = url.find(from); at != std::string::npos) url.replace(at, from.size(), "/bidclient/v3/qryQuote/");
  out.priceurl_fx = url;
  return out;
}

}  // namespace quenby
