#pragma once
// The document outline (bookmarks): a tree of titled entries, each optionally running an
// action (usually a jump to a page, TPDFGoToPageAction in pdf_annotation.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace folioset {

class TPDFDocument;
class TPDFAction;
class TPDFOutlines;

// Style bits of an entry (written from PDF 1.4 on).
enum TOutlineStyle : uint8_t { osBold = 1, osItalic = 2 };

class TPDFOutlineNode {
 public:
  TPDFOutlineNode(const TPDFOutlineNode&) = delete;
  TPDFOutlineNode& operator=(const TPDFOutlineNode&) = delete;

  std::string Title;  // 8-bit text of the charset's code page (CP936 for charset 134)
  int Charset = 0;    // 0: a plain title; otherwise written as Unicode from that code page
  bool Expanded = false;
  uint32_t Color = 0;  // 0x00BBGGRR; 0 for none
  uint8_t Style = 0;   // TOutlineStyle bits

  TPDFAction* Action() const { return action_; }
  // The action the entry runs; the document registers (and so owns) it.
  void SetAction(TPDFAction* action);

  TPDFOutlineNode* Parent() const { return parent_; }
  const std::vector<TPDFOutlineNode*>& Children() const { return children_; }
  TPDFOutlineNode* PrevSibling() const;
  TPDFOutlineNode* NextSibling() const;
  int ObjectNumber() const { return objectNumber_; }

 private:
  friend class TPDFOutlines;
  TPDFOutlineNode(TPDFOutlines& owner, TPDFOutlineNode* parent) : owner_(owner), parent_(parent) {}
  const std::vector<TPDFOutlineNode*>& Siblings() const;
  void Save(TPDFDocument& doc, int rootNumber);

  TPDFOutlines& owner_;
  TPDFOutlineNode* parent_;
  std::vector<TPDFOutlineNode*> children_;  // owned by the outline list
  TPDFAction* action_ = nullptr;
  int objectNumber_ = 0;
};

class TPDFOutlines {
 public:
  explicit TPDFOutlines(TPDFDocument& owner);
  ~TPDFOutlines();
  TPDFOutlines(const TPDFOutlines&) = delete;
  TPDFOutlines& operator=(const TPDFOutlines&) = delete;

  // A new last child of parent (null: a new last top-level entry). A parent of another
  // outline raises TPDFException "Out of range".
  TPDFOutlineNode& Add(TPDFOutlineNode* parent, std::string title, TPDFAction* action = nullptr,
                       int charset = 0);
  // Deletes the entry and its children.
  void Delete(TPDFOutlineNode& node);
  void Clear();
  // Every entry of every level, in the order they were added.
  int Count() const { return static_cast<int>(items_.size()); }
  TPDFOutlineNode& Item(int index);
  const std::vector<TPDFOutlineNode*>& TopLevel() const { return top_; }
  int ObjectNumber() const { return objectNumber_; }

  // Writes the entries and the root when there are entries; the root's number or 0.
  int Save();

 private:
  friend class TPDFOutlineNode;
  bool Holds(const TPDFOutlineNode* node) const;

  TPDFDocument& owner_;
  int objectNumber_ = 0;
  std::vector<std::unique_ptr<TPDFOutlineNode>> items_;
  std::vector<TPDFOutlineNode*> top_;
};

// The Unicode title text: "FEFF" and four upper-case hexadecimal digits per UTF-16 unit of
// the title converted from its charset's code page.
std::string OutlineTitleHex(const std::string& title, int charset);

}  // namespace folioset
