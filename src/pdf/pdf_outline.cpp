/*
 * Writes the document outline (bookmark tree) and keeps its nodes. TPDFOutlines owns every node in
 * items_ in insertion order, while top_ and each node's children_ hold non-owning pointers that
 * give the tree its shape; Add and Delete keep both in step. Save numbers the root and then every
 * node before writing any of them, because each node refers by number to its parent, its first and
 * last children and its neighbours. Titles with a nonzero charset are written as UTF-16 hex
 * strings, the rest as literal strings.
 */
#include "pdf/pdf_outline.h"

#include <algorithm>

#include "pdf/pdf_document.h"
#include "pdf/pdf_utils.h"
#include "pdf/text_codepage.h"

namespace folioset {

namespace {

std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

int TitleCodePage(int charset) {
  switch (charset) {
    case 1: return 936;  // the default character set: the system's code page
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 186: return 1257;
    case 204: return 1251;
    case 238: return 1250;
    default: return 1252;
  }
}

}  // namespace

// FEFF is the UTF-16 byte order mark PDF uses for text strings. Each UTF-16 unit of the converted
// title follows it through WordToHex.
std::string OutlineTitleHex(const std::string& title, int charset) {
  std::string hex = "FEFF";
  for (char16_t c : CodePageToUtf16(title, TitleCodePage(charset)))
    hex += WordToHex(static_cast<uint16_t>(c));
  return hex;
}

// ---- TPDFOutlineNode ----

void TPDFOutlineNode::SetAction(TPDFAction* action) {
  // The action is registered with the owning document before it is kept; Save writes its
  // ObjectNumber as /A.
  owner_.owner_.RegisterAction(action);
  action_ = action;
}

const std::vector<TPDFOutlineNode*>& TPDFOutlineNode::Siblings() const {
  return parent_ ? parent_->children_ : owner_.top_;
}

// Linear search in the sibling list; the first sibling, or a node that is not found, gives null.
TPDFOutlineNode* TPDFOutlineNode::PrevSibling() const {
  const auto& s = Siblings();
  auto it = std::find(s.begin(), s.end(), this);
  return it == s.end() || it == s.begin() ? nullptr : *(it - 1);
}

TPDFOutlineNode* TPDFOutlineNode::NextSibling() const {
  const auto& s = Siblings();
  auto it = std::find(s.begin(), s.end(), this);
  return it == s.end() || it + 1 == s.end() ? nullptr : *(it + 1);
}

void TPDFOutlineNode::Save(TPDFDocument& doc, int rootNumber) {
  doc.StartObject(objectNumber_);
  if (Charset != 0)
    doc.WriteLine("/Title <" +
                  doc.EncryptHexString(OutlineTitleHex(Title, Charset), objectNumber_) + ">");
  else
    doc.WriteLine("/Title " + doc.LiteralString(Title, objectNumber_));
  // Colours and styles came with PDF 1.4.
  if (doc.Version() != TPDFVersion::v13) {
    if (Color != 0) {
      // Red is in the low byte, green next, blue above. Each byte is scaled to 0..1, so 0x0000FF
      // gives red 1, green 0, blue 0.
      auto component = [&](int shift) { return PdfNumberText(((Color >> shift) & 0xFF) / 255.0); };
      doc.WriteLine("/C [" + component(0) + " " + component(8) + " " + component(16) + " ]");
    }
    // Bold adds 2 and italic 1, so bold italic writes /F 3.
    const int flags = ((Style & osBold) ? 2 : 0) + ((Style & osItalic) ? 1 : 0);
    if (flags != 0) doc.WriteLine("/F " + std::to_string(flags));
  }
  if (!children_.empty()) {
    const std::string count = std::to_string(children_.size());
    // The count is the number of direct children, negative when the node is shown closed.
    doc.WriteLine(Expanded ? "/Count " + count : "/Count -" + count);
    doc.WriteLine("/First " + Ref(children_.front()->objectNumber_));
    doc.WriteLine("/Last " + Ref(children_.back()->objectNumber_));
  }
  // Top-level nodes name the outline root as their parent.
  doc.WriteLine("/Parent " + Ref(parent_ ? parent_->objectNumber_ : rootNumber));
  if (TPDFOutlineNode* next = NextSibling()) doc.WriteLine("/Next " + Ref(next->objectNumber_));
  if (TPDFOutlineNode* prev = PrevSibling()) doc.WriteLine("/Prev " + Ref(prev->objectNumber_));
  if (action_) doc.WriteLine("/A " + Ref(action_->ObjectNumber));
  doc.CloseDictionary();
  doc.EndObject();
}

// ---- TPDFOutlines ----

TPDFOutlines::TPDFOutlines(TPDFDocument& owner) : owner_(owner) {}
TPDFOutlines::~TPDFOutlines() = default;

bool TPDFOutlines::Holds(const TPDFOutlineNode* node) const {
  for (const auto& n : items_)
    if (n.get() == node) return true;
  return false;
}

TPDFOutlineNode& TPDFOutlines::Add(TPDFOutlineNode* parent, std::string title, TPDFAction* action,
                                   int charset) {
  // A parent must be a node of this outline.
  if (parent && !Holds(parent)) throw TPDFException("Out of range");
  std::unique_ptr<TPDFOutlineNode> node(new TPDFOutlineNode(*this, parent));
  node->Title = std::move(title);
  node->Charset = charset;
  if (action) node->SetAction(action);
  TPDFOutlineNode* raw = node.get();
  items_.push_back(std::move(node));
  (parent ? parent->children_ : top_).push_back(raw);
  return *raw;
}

void TPDFOutlines::Delete(TPDFOutlineNode& node) {
  if (!Holds(&node)) throw TPDFException("Out of range");
  while (!node.children_.empty()) Delete(*node.children_.back());
  auto& siblings = node.parent_ ? node.parent_->children_ : top_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), &node), siblings.end());
  items_.erase(std::remove_if(items_.begin(), items_.end(),
                              [&](const auto& n) { return n.get() == &node; }),
               items_.end());
}

void TPDFOutlines::Clear() {
  top_.clear();
  items_.clear();
  objectNumber_ = 0;
}

TPDFOutlineNode& TPDFOutlines::Item(int index) {
  if (index < 0 || index >= Count())
    throw TPDFException("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<size_t>(index)];
}

// Returns 0 for an empty outline. Otherwise top_ cannot be empty, since every parent chain ends at
// a top-level node, so front() and back() below are valid. Numbers go to the root first, then to
// the nodes in items_ order.
int TPDFOutlines::Save() {
  if (items_.empty()) return 0;
  TPDFDocument& doc = owner_;
  objectNumber_ = doc.NewObjectNumber();
  for (auto& n : items_) n->objectNumber_ = doc.NewObjectNumber();
  for (auto& n : items_) n->Save(doc, objectNumber_);
  doc.StartObject(objectNumber_);
  doc.WriteLine("/Type /Outlines");
  // /Count here is the total number of nodes at every level.
  doc.WriteLine("/Count " + std::to_string(items_.size()));
  doc.WriteLine("/First " + Ref(top_.front()->objectNumber_));
  doc.WriteLine("/Last " + Ref(top_.back()->objectNumber_));
  doc.CloseDictionary();
  doc.EndObject();
  return objectNumber_;
}

}  // namespace folioset
