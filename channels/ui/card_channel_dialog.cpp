/*
 * Builds the data-card dialogs from one layout table and reads them back. The card kind picks a
 * table row; a field with an empty rectangle there is not created and its pointer stays null,
 * which the later code tests. The constructor copies the edit into the widgets, and OK runs
 * TakeFields, which collects the fields in a copy and hands it over once every check has passed.
 * CardDialog wraps this in a function that shows the dialog of a kind modally. The edit is held by
 * reference and must outlive the dialog.
 */
#include "channels/ui/card_channel_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "channels/model/generic_channel.h"
#include "gui/number_field.h"

namespace tovra {
namespace {

// The upper bound of fields that are limited by their 32 bits alone.
constexpr std::uint32_t kAny = 4294967295u;

// Where the fields stand (dialog units); an empty rectangle: not in this dialog.
// A combo box's field is 14 units high whatever its list's height.
struct CardLayout {
  const char* caption;
  int width, height;
  // The table rows fill these by position, so a rectangle added here needs its place in each row
  // as well.
  gui::UnitRect number, comment, board, port, irq, internal, external, alt_clock, bandwidth, buffer_size;
  int ok_x, cancel_x, buttons_y;
};

// Indexed by the value of CardKind, so the rows must stand in the order of that enumeration and a
// new kind needs a row of its own.
constexpr CardLayout kLayouts[] = {
    {"Edit Channel Properties (Tovra PCI Receive Card)", 225, 117,
     {69, 7, 55, 14}, {69, 29, 149, 14}, {69, 51, 55, 14}, {}, {}, {}, {}, {}, {}, {69, 73, 55, 14},
     111, 168, 96},
    {"Edit Channel Properties (Tovra PCI Transmit Card)", 222, 167,
     {69, 7, 40, 14}, {69, 28, 146, 14}, {69, 49, 40, 14}, {}, {}, {69, 70, 39, 10}, {119, 70, 41, 10},
     {69, 87, 87, 10}, {69, 104, 83, 14}, {69, 125, 83, 14},
     108, 165, 146},
    {"Edit Channel Properties (Tovra ISA Transmit Card)", 225, 194,
     {69, 7, 40, 14}, {69, 28, 146, 14}, {69, 49, 40, 14}, {69, 70, 40, 14}, {69, 89, 40, 14},
     {69, 108, 39, 10}, {119, 108, 41, 10}, {}, {69, 125, 83, 14}, {69, 146, 83, 14},
     113, 168, 173},
    {"Edit Channel Properties (Tovra ISA Receive Card)", 222, 170,
     {69, 7, 40, 14}, {69, 31, 146, 14}, {69, 55, 40, 14}, {69, 79, 40, 14}, {69, 101, 40, 14},
     {}, {}, {}, {}, {69, 123, 83, 14},
     109, 165, 149},
};

const CardLayout& LayoutOf(CardKind kind) { return kLayouts[static_cast<int>(kind)]; }

// A rectangle written as {} has width 0.
bool Has(const gui::UnitRect& r) { return r.width > 0; }

QString Number(DWORD value) { return QString::number(value); }

}  // namespace

CCardChannelDlg::CCardChannelDlg(CardKind kind, CardChannelEdit& edit, QWidget* parent)
    : CChannelDialog(LayoutOf(kind).caption, LayoutOf(kind).width, LayoutOf(kind).height, parent),
      kind_(kind),
      edit_(edit) {
  const CardLayout& at = LayoutOf(kind);
  number_ = AddEdit("Channel Number:", "channelNumber", at.number);
  comment_ = AddEdit("Comment:", "comment", at.comment);
  board_ = AddEdit("Board Number:", "board", at.board);
  const auto combo = [this](const char* label, const char* name, const gui::UnitRect& units,
                            std::initializer_list<const char*> items) {
    AddLabel(label, units);
    auto* box = new QComboBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    // The box takes free text; without this, Enter would add what was typed to the list of usual
    // settings.
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : items) box->addItem(QString::fromLatin1(item));
    Place(*box, units);
    return box;
  };
  // The port rectangle decides for both boxes, so a layout with a port must also place the IRQ.
  // The code below relies on it and tests port_ alone.
  if (Has(at.port)) {
    port_ = combo("Port:", "port", at.port, {"0x120", "0x140", "0x160", "0x180", "0x1a0", "0x1c0", "0x320", "0x340"});
    irq_ = combo("IRQ:", "irq", at.irq, {"3", "4", "5", "7", "10", "11", "12", "15"});
  }
  if (Has(at.internal)) {
    // AddLabel centres its text on a field 14 high, but a radio button is 10 high, hence the 2
    // units up. With the button at y = 70 the label runs from 71 to 79, in the middle of 70 to 80.
    AddLabel("Clock Source:", {at.internal.x, at.internal.y - 2, at.internal.width, 14});
    clock_ = new QButtonGroup(this);
    auto* internal = new QRadioButton(QStringLiteral("Internal"), this);
    internal->setObjectName(QStringLiteral("internal"));
    Place(*internal, at.internal);
    auto* external = new QRadioButton(QStringLiteral("External"), this);
    external->setObjectName(QStringLiteral("external"));
    Place(*external, at.external);
    // The ids 0 and 1 are what TakeFields reads back through checkedId().
    clock_->addButton(internal, 0);
    clock_->addButton(external, 1);
  }
  if (Has(at.alt_clock)) {
    alt_clock_ = new QCheckBox(QStringLiteral("Alternate Clock Output"), this);
    alt_clock_->setObjectName(QStringLiteral("altClock"));
    Place(*alt_clock_, at.alt_clock);
  }
  if (Has(at.bandwidth)) {
    bandwidth_ = AddEdit("Bandwidth:", "bandwidth", at.bandwidth);
    AddUnit("(bits/sec)", at.bandwidth);
  }
  buffer_size_ = AddEdit("Buffer Size:", "bufferSize", at.buffer_size);
  AddButtons(at.ok_x, at.cancel_x, at.buttons_y);

  // Through unsigned, a number held as -1 shows as 4294967295. TakeFields accepts 65535 at most,
  // so such a channel needs a new number before OK goes through.
  number_->setText(QString::number(static_cast<unsigned>(edit.number)));
  comment_->setText(QString::fromStdString(edit.comment));
  board_->setText(Number(edit.board));
  if (port_) {
    port_->setEditText(QString::fromStdString(edit.port_text));
    irq_->setEditText(QString::fromStdString(edit.irq_text));
  }
  if (clock_) clock_->button(edit.external_clock ? 1 : 0)->setChecked(true);
  if (alt_clock_) alt_clock_->setChecked(edit.alt_clock_output);
  if (bandwidth_) bandwidth_->setText(Number(edit.baud_rate));
  buffer_size_->setText(Number(edit.buffer_size));
}

bool CCardChannelDlg::TakeFields() {
  // Works on a copy, so a refusal at a later field leaves the caller's edit as it was. Starting
  // from edit_ also keeps the values for which this kind has no field.
  CardChannelEdit taken = edit_;
  std::uint32_t number = 0;
  if (!gui::TakeUnsignedField(*number_, 1, 65535, &number)) return false;
  taken.number = static_cast<int>(number);
  taken.comment = comment_->text().toStdString();
  if (!gui::TakeUnsignedField(*board_, 0, kMaxBoard, &taken.board)) return false;
  if (port_) {
    taken.port_text = port_->currentText().toStdString();
    taken.irq_text = irq_->currentText().toStdString();
  }
  if (clock_) taken.external_clock = clock_->checkedId() == 1;
  if (alt_clock_) taken.alt_clock_output = alt_clock_->isChecked();
  if (bandwidth_) {
    const bool isa = IsIsa(kind_);
    // A PCI card takes any 32-bit bandwidth here, an ISA card just its own range.
    if (!gui::TakeUnsignedField(*bandwidth_, isa ? kIsaMinBandwidth : 0, isa ? kIsaMaxBandwidth : kAny,
                                &taken.baud_rate)) {
      return false;
    }
  }
  if (!gui::TakeUnsignedField(*buffer_size_, 0, kAny, &taken.buffer_size)) return false;
  // Runs after the single fields because it judges the values together; an empty text means no
  // objection.
  const std::string warning = CheckCardChannelEdit(taken, kind_);
  if (!warning.empty()) {
    Warn(warning);
    return false;
  }
  edit_ = std::move(taken);
  return true;
}

CardDialogRunner CardDialog(QWidget* parent) {
  // The parent is kept as a bare pointer, so it must still exist whenever the returned function is
  // called.
  return [parent](CardKind kind, CardChannelEdit& edit) {
    std::unique_ptr<CCardChannelDlg> dialog;
    switch (kind) {
      case CardKind::kPciReceive: dialog = std::make_unique<CPciReceiveDlg>(edit, parent); break;
      case CardKind::kPciTransmit: dialog = std::make_unique<CPciTransmitDlg>(edit, parent); break;
      case CardKind::kIsaTransmit: dialog = std::make_unique<CIsaTransmitDlg>(edit, parent); break;
      case CardKind::kIsaReceive: dialog = std::make_unique<CIsaReceiveDlg>(edit, parent); break;
    }
    // exec() returns once the dialog is closed. By then an accepted edit has been filled in by
    // TakeFields, and the dialog is destroyed on return.
    return dialog->exec() == QDialog::Accepted ? IDOK_RESULT : IDCANCEL_RESULT;
  };
}

}  // namespace tovra
