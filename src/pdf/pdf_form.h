#pragma once
// The interactive form: text fields, check boxes and radio groups placed on ordinary pages.
// Each control is a widget annotation of its page (written with the page, its appearance
// streams after it); the radio groups, the form's resources and the form object are written
// when the generation ends. Texts are 8-bit in the system code page (CP936).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/pdf_page.h"
#include "pdf/pdf_utils.h"

namespace folioset {

class TPDFAcroForm;
class TPDFRadioGroup;

// Common to every control: a widget over a rectangle of its page.
class TPDFControl : public TPDFCustomAnnotation {
 public:
  const std::string& Name() const { return name_; }
  bool ReadOnly = false;
  bool Required = false;
  // PDF units, integers.
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  // Whether the control takes part in the form's calculation order (/CO).
  virtual bool Calculated() const { return false; }

 protected:
  TPDFControl(TPDFPage& page, TRect rect, std::string name, TPDFAcroForm& form);
  // The widget entries every control writes, after StartObject.
  void WriteWidget(TPDFDocument& doc);
  int FieldFlags() const { return (ReadOnly ? 1 : 0) | (Required ? 2 : 0); }
  int Width() const { return Right - Left; }
  int Height() const { return Top - Bottom; }
  TPDFAcroForm& form_;

 private:
  std::string name_;
};

// A text field.
class TPDFEditBox final : public TPDFControl {
 public:
  std::string Text;
  int MaxLength = 0;  // 0: no limit
  bool Multiline = false;
  bool Password = false;
  double FontSize = 10;
  int Alignment = 0;  // 0 left, 1 centred, 2 right
  // JavaScript (or another action) that computes the value from other fields; puts the
  // field into the calculation order. The document owns the action.
  void SetCalculation(TPDFAction& action);
  TPDFAction* Calculation() const { return calculation_; }
  bool Calculated() const override { return calculation_ != nullptr; }
  void Save(TPDFDocument& doc) override;

 private:
  friend class TPDFAcroForm;
  TPDFEditBox(TPDFPage& page, TRect rect, std::string name, TPDFAcroForm& form)
      : TPDFControl(page, rect, std::move(name), form) {}
  TPDFAction* calculation_ = nullptr;
};

// A check box; ExportName is its "on" state.
class TPDFCheckBox final : public TPDFControl {
 public:
  bool Checked = false;
  const std::string& ExportName() const { return exportName_; }
  void SetExportName(std::string name);  // TPDFException "Invalid export name" for "" or "Off"
  void Save(TPDFDocument& doc) override;

 private:
  friend class TPDFAcroForm;
  TPDFCheckBox(TPDFPage& page, TRect rect, std::string name, TPDFAcroForm& form)
      : TPDFControl(page, rect, std::move(name), form) {}
  std::string exportName_ = "Yes";
};

// One button of a radio group; a kid of the group's field.
class TPDFRadioButton final : public TPDFCustomAnnotation {
 public:
  bool Checked = false;
  bool ReadOnly = false;
  bool Required = false;
  const std::string& ExportName() const { return exportName_; }
  TPDFRadioGroup& Group() const { return group_; }
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // PDF units
  void Save(TPDFDocument& doc) override;

 private:
  friend class TPDFRadioGroup;
  TPDFRadioButton(TPDFPage& page, TRect rect, std::string exportName, TPDFRadioGroup& group);
  TPDFRadioGroup& group_;
  std::string exportName_;
};

// A radio group: one field whose kids are its buttons. Owned by the document's form.
class TPDFRadioGroup {
 public:
  const std::string& Name() const { return name_; }
  int ObjectNumber() const { return objectNumber_; }
  // A button on an ordinary page; its export name is the value the group takes when it is
  // on. TPDFException "Invalid export name" for "" or "Off".
  TPDFRadioButton& AddButton(TPDFPage& page, TRect rect, std::string exportName);
  const std::vector<TPDFRadioButton*>& Buttons() const { return buttons_; }
  // The first checked button, or none.
  TPDFRadioButton* CheckedButton() const;
  void Save(TPDFDocument& doc);

 private:
  friend class TPDFAcroForm;
  TPDFRadioGroup(TPDFAcroForm& form, std::string name, int objectNumber)
      : form_(form), name_(std::move(name)), objectNumber_(objectNumber) {}
  TPDFAcroForm& form_;
  std::string name_;
  int objectNumber_;
  std::vector<TPDFRadioButton*> buttons_;  // owned by their pages
};

class TPDFAcroForm {
 public:
  explicit TPDFAcroForm(TPDFDocument& owner);
  ~TPDFAcroForm();
  TPDFAcroForm(const TPDFAcroForm&) = delete;
  TPDFAcroForm& operator=(const TPDFAcroForm&) = delete;

  // Controls on an ordinary page of this document, rectangles in page units. Field names
  // are unique among the form's controls and radio groups and hold no period: TPDFException
  // "Invalid field name" or "Field name already exists"; "Cannot create control on
  // watermark" on a form page.
  TPDFEditBox& AddEditBox(TPDFPage& page, TRect rect, std::string name);
  TPDFCheckBox& AddCheckBox(TPDFPage& page, TRect rect, std::string name);
  TPDFRadioGroup& AddRadioGroup(std::string name);

  const std::vector<TPDFControl*>& Controls() const { return controls_; }
  const std::vector<std::unique_ptr<TPDFRadioGroup>>& RadioGroups() const { return groups_; }
  bool HasFields() const { return !controls_.empty() || !groups_.empty(); }
  int ObjectNumber() const { return objectNumber_; }
  TPDFDocument& Document() { return owner_; }
  // The object number of the form's text font ("Helv", Helvetica), taken on first use.
  int FontNumber();

  // Writes the radio groups, the form's resources and font and the form object when there
  // are fields; the form's number or 0.
  int Save();
  void Clear();

 private:
  void CheckName(const std::string& name) const;
  void CheckPage(TPDFPage& page) const;

  TPDFDocument& owner_;
  int objectNumber_ = 0;
  int fontNumber_ = 0;
  std::vector<TPDFControl*> controls_;  // owned by their pages
  std::vector<std::unique_ptr<TPDFRadioGroup>> groups_;
};

// A PDF name's characters after the slash: bytes outside "!".."~" and the delimiters are
// written as #xx.
std::string PdfNameText(std::string_view name);

}  // namespace folioset
