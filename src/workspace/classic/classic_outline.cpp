/*
 * Turns the outline service's JSON reply into a tree of TRequest nodes: review parts with their
 * items, then deviation parts with their items, then the price part. textOf and integerOf read
 * members leniently, so a missing or odd member gives empty text or 0 instead of an error. Every
 * node is made by AddOutlineNode, which hands its record to the tree, and outlineImageFor gives
 * its state from its request id and parent. Deviation item ids and addresses are derived from
 * position and the OutlineAddress.
 */
#include "workspace/classic/classic_outline.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>

namespace quenby {

namespace {

// A member's text ("as text" for numbers); empty when missing or null.
std::string textOf(const common::Json& object, std::string_view name) {
  // A non-object gives empty text, so callers may pass any array element.
  const common::Json* v = object.isObject() ? object.member(name) : nullptr;
  if (!v || v->isNull()) return {};
  // Booleans, arrays and objects fall through to asText.
  if (v->isString() || v->isNumber()) return v->stringValue();
  return v->asText();
}

// A member as a 32-bit integer; 0 when missing or not a whole number.
std::int32_t integerOf(const common::Json& object, std::string_view name) {
  std::string t = textOf(object, name);
  std::int32_t value = 0;
  // The whole text must parse: "12" gives 12; "1.5" and "12a" stop early and give 0; "" and text
  // beyond the int32 range give 0 through the error code.
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return 0;
  return value;
}

const common::Json* arrayMember(const common::Json& object, std::string_view name) {
  // Unlike textOf, this calls member without an isObject check; callers here pass parts and data
  // already known to be objects.
  const common::Json* v = object.member(name);
  return v && v->isArray() ? v : nullptr;
}

// "data" as an object: the object itself or parsed from its text. nullopt when it is
// neither; an empty object when it is missing.
std::optional<common::Json> dataOf(const common::Json& reply) {
  const common::Json* d = reply.member("data");
  // A missing data gives an empty object, so the build goes on and the outline holds only the
  // price part.
  if (!d || d->isNull()) return common::Json::object();
  if (d->isObject()) return *d;
  // Data given as JSON text is parsed. Text that is not JSON or not an object falls through to
  // nullopt, which the build reports as malformed.
  if (d->isString()) {
    try {
      common::Json parsed = common::Json::parse(d->stringValue());
      if (parsed.isObject()) return parsed;
    } catch (const common::JsonError&) {
    }
  }
  return std::nullopt;
}

}  // namespace

int outlineImageFor(const TreeNode* parent, std::string_view requestId) {
  // Roots by id: "99" is the price part, "98" a deviation header, "100"/"101" a price table,
  // anything else a review part. A child under a "98" parent is a deviation item; any other child
  // is a review item.
  if (!parent) {
    if (requestId == "99") return oiPricePart;
    if (requestId == "98") return oiDeviationPart;
    if (requestId == "100" || requestId == "101") return oiPriceTable;
    return oiReviewPart;
  }
  const TRequest* r = parent->request();
  if (r && r->requestId == "98") return oiDeviationItem;
  return oiReviewItem;
}

TreeNode* AddOutlineNode(TreeModel& tv, std::string requestId, std::string requestName, std::string attachType,
                         int needAttach, std::string requestPath, std::string sealNeed, std::string actionType,
                         TreeNode* parent, std::string requestTitle, std::string scoreRange) {
  auto record = std::make_unique<TRequest>();
  record->requestId = std::move(requestId);
  record->requestName = std::move(requestName);
  record->attachType = std::move(attachType);
  record->needAttach = needAttach;
  record->requestPath = std::move(requestPath);
  record->sealNeed = std::move(sealNeed);
  record->actionType = std::move(actionType);
  record->requestTitle = std::move(requestTitle);
  record->scoreRange = std::move(scoreRange);
  // State and caption are taken before the record is moved into the tree, because record no longer
  // holds it after the move.
  int image = outlineImageFor(parent, record->requestId);
  std::string text = record->requestName;
  TreeNode* node = tv.add(parent, std::move(text), std::move(record));
  node->setState(image);
  return node;
}

std::string withPortParameter(std::string url, std::string_view port) {
  url += url.find('?') != std::string::npos ? "&port=" : "?port=";
  url += port;
  return url;
}

std::string deviationItemId(std::size_t j) {
  // Keeps only the last two digits: j = 3 gives "003", then "03", then "9803"; j = 123 gives
  // "00123", then "23", then "9823".
  std::string padded = "00" + std::to_string(j);
  return "98" + padded.substr(padded.size() - 2);
}

OutlineBuild buildOutlineFromReply(const common::Json& reply, const OutlineAddress& a, TreeModel& tv) {
  // The tree is cleared first, so a refused or malformed reply leaves it empty.
  tv.clear();
  OutlineBuild out;
  if (!reply.isObject()) {
    out.malformed = true;
    out.message = std::string(kOutlineServiceFailureMessage);
    return out;
  }
  // "status" is checked in preference to "code". Each must read "200", and the message comes from
  // "message" or "msg" respectively; a reply with neither member goes on.
  if (const common::Json* status = reply.member("status")) {
    std::string s = status->isString() ? status->stringValue() : status->asText();
    if (s != "200") {
      out.refused = true;
      out.message = textOf(reply, "message");
      return out;
    }
  } else if (const common::Json* code = reply.member("code")) {
    std::string c = code->isString() ? code->stringValue() : code->asText();
    if (c != "200") {
      out.refused = true;
      out.message = textOf(reply, "msg");
      return out;
    }
  }
  std::optional<common::Json> data = dataOf(reply);
  if (!data) {
    out.malformed = true;
    out.message = std::string(kOutlineServiceFailureMessage);
    return out;
  }

  // Review parts.
  const common::Json* evaluation = data->member("evaluation");
  // An empty evaluation array sets noReviewItems; a missing or non-array one sets nothing and adds
  // no review parts.
  if (evaluation && evaluation->isArray() && evaluation->size() == 0) {
    out.noReviewItems = true;
  } else if (evaluation && evaluation->isArray()) {
    std::size_t i = 0;
    for (const common::Json& part : evaluation->items()) {
      // i counts before the object check, so review part ids ("1", "2", ...) keep their place in
      // the array even when elements are skipped.
      ++i;
      if (!part.isObject()) continue;
      std::string title = textOf(part, "title");
      TreeNode* partNode = AddOutlineNode(tv, std::to_string(i), title, "", 0, "", "", "", nullptr,
                                          title + std::string(kPartTitleSuffix), "0");
      const common::Json* items = arrayMember(part, "context");
      if (!items) continue;
      for (const common::Json& item : items->items()) {
        if (!item.isObject()) continue;
        AddOutlineNode(tv, textOf(item, "requestId"), textOf(item, "title"), textOf(item, "attachmentType"),
                       integerOf(item, "needAttachment"), "", "", "", partNode, textOf(item, "context"),
                       textOf(item, "scoreRange"));
        // Any single item whose needAttachment text is exactly "1" sets the flag for the whole
        // outline.
        if (textOf(item, "needAttachment") == "1") out.needsAttachment = true;
      }
    }
  }

  // Deviation parts.
  if (const common::Json* deviation = arrayMember(*data, "deviation")) {
    for (const common::Json& part : deviation->items()) {
      if (!part.isObject()) continue;
      std::string title = textOf(part, "title");
      // Every deviation part gets id "98", which makes each of its children a deviation item.
      TreeNode* partNode = AddOutlineNode(tv, "98", title, "", 0, "", "", "", nullptr,
                                          title + std::string(kPartTitleSuffix), "0");
      const common::Json* items = arrayMember(part, "children");
      if (!items) continue;
      std::size_t j = 0;
      for (const common::Json& item : items->items()) {
        // The position is taken before the object check, so a skipped element still uses up its
        // id.
        std::size_t position = j++;
        if (!item.isObject()) continue;
        std::string path = textOf(item, "requestPath");
        std::string address;
        // An address is built only when requestPath is given: FUrl + path + "/" + packageId + "/"
        // + supplierId, then the price port parameter.
        if (!path.empty())
          address = withPortParameter(a.FUrl + path + "/" + a.packageId + "/" + a.supplierId, a.priceport);
        // A deviation item carries no requirement text and no score range of its own.
        AddOutlineNode(tv, deviationItemId(position), textOf(item, "title"), "", 0, std::move(address),
                       std::to_string(integerOf(item, "sealNeed")), std::to_string(integerOf(item, "actionType")),
                       partNode, "", "");
      }
    }
  }

  // Price part.
  AddOutlineNode(tv, "99", std::string(kPriceOutlineTitle), "", 0, "", "", "", nullptr, std::string(kPriceOutlineTitle),
                 "0");
  return out;
}

}  // namespace quenby
