/*
 * Shows the channels in a three-column list with New, Edit and Delete, and leaves their data to
 * PermanentChannels. OnInitDialog builds the widgets and loads the model; the commands then change
 * the model and refill the list from its rows, and nothing reaches the registry through the page
 * until Apply calls Save. Rows hold plain pointers to the model's objects, so the list is emptied
 * before Reload or the destructor destroys them.
 */
#include "channels/page/permanent_channels_page.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <algorithm>

#include "channels/model/card_channel.h"
#include "channels/model/generic_channel.h"
#include "channels/model/interface_choices.h"
#include "channels/model/ip_multicast_channel.h"
#include "channels/ui/card_channel_dialog.h"
#include "channels/ui/channel_properties_dialog.h"
#include "channels/ui/ip_channel_dialog.h"
#include "channels/ui/new_channel_dialog.h"
#include "confpages/framework/row_list_ctrl.h"
#include "gui/message_box_type.h"
#include "gui/qt_metrics.h"

namespace tovra {
namespace {

constexpr int kPageWidth = 222;
constexpr int kPageHeight = 195;

}  // namespace

// The model's maker calls back into this page, so that built-in channels open their dialogs over
// it. Nothing is loaded before OnInitDialog.
CPermanentChannelsPage::CPermanentChannelsPage()
    : channels_(std::make_unique<PermanentChannels>([this](int t) { return MakeBuiltin(t); }, OwnModuleFolder())) {
  setWindowTitle(QStringLiteral("Permanent Channels"));
}

CPermanentChannelsPage::~CPermanentChannelsPage() {
  // list_ is null when OnInitDialog has not run.
  if (list_) list_->DeleteAllItems();
  channels_.reset();  // every channel, then the libraries, before the window goes
}

// Must know the same numbers as MakeBuiltinChannel: for a null from here CreateChannel makes the
// placeholder, which cannot be edited.
IChannelConfig* CPermanentChannelsPage::MakeBuiltin(int cfg_type) {
  // The card drivers' parameters live in the registry on Linux, never in ini files.
  constexpr bool kIniFiles = false;
  switch (cfg_type) {
    case 3: return new CGenericChannel(GenericDialog(this));
    case 10: return new CPciTransmitChannel(kIniFiles, CardDialog(this));
    case 11: return new CPciReceiveChannel(kIniFiles, CardDialog(this));
    case 20: return new CIpMulticastTransmitChannel(IpDialog(true, StationIpv4Addresses, this));
    case 21: return new CIpMulticastReceiveChannel(IpDialog(false, StationIpv4Addresses, this));
    case 30: return new CIsaTransmitChannel(kIniFiles, CardDialog(this));
    case 31: return new CIsaReceiveChannel(kIniFiles, CardDialog(this));
    default: return nullptr;
  }
}

BOOL CPermanentChannelsPage::OnInitDialog() {
  resize(sizeHint());
  list_ = new CRowListCtrl(this);
  list_->setObjectName(QStringLiteral("list"));
  new_ = new QPushButton(QStringLiteral("New"), this);
  new_->setObjectName(QStringLiteral("new"));
  edit_ = new QPushButton(QStringLiteral("Edit"), this);
  edit_->setObjectName(QStringLiteral("edit"));
  delete_ = new QPushButton(QStringLiteral("Delete"), this);
  delete_->setObjectName(QStringLiteral("delete"));
  // Qt can let Enter press an auto-default button in a dialog, while here Enter in the list means
  // Edit.
  for (QPushButton* b : {new_, edit_, delete_}) b->setAutoDefault(false);
  connect(new_, &QPushButton::clicked, this, [this] { OnNew(); });
  connect(edit_, &QPushButton::clicked, this, [this] { OnEdit(); });
  connect(delete_, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(list_, &QTreeView::doubleClicked, this, [this] { OnEdit(); });
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
  Layout();

  list_->header()->setMinimumSectionSize(1);  // the style's minimum would widen "#"
  list_->InsertColumn(0, "#", gui::Justify::Left, 24);
  list_->InsertColumn(1, "Type", gui::Justify::Left, 0);
  list_->InsertColumn(2, "Comment", gui::Justify::Left, 0);
  SizeColumns();
  channels_->Reload();
  FillRows(nullptr);
  UpdateButtons();
  return 1;
}

BOOL CPermanentChannelsPage::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN) return 0;
  switch (msg->wParam) {
    case VK_F5:
      Reload();
      return 1;
    // Delete and F5 work wherever the focus is on the page; without a selected row OnDelete does
    // nothing.
    case VK_DELETE:
      OnDelete();
      return 1;
    case VK_RETURN:
      // Enter outside the list is left unhandled, so that the focused widget can have it.
      if (!MessageIsWithin(*msg, list_)) return 0;
      OnEdit();
      return 1;
    default: return 0;
  }
}

LRESULT CPermanentChannelsPage::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CONFPAGE_APPLY: return OnApply();
    case WM_CONFPAGE_REFRESH:
      Reload();
      return 1;
    case WM_CONFPAGE_HELP:
    case WM_CONFPAGE_HASHELP: return 0;
    default: return CConfigPage::WindowProc(message, wparam, lparam);
  }
}

void CPermanentChannelsPage::resizeEvent(QResizeEvent* event) {
  CConfigPage::resizeEvent(event);
  Layout();
}

QSize CPermanentChannelsPage::sizeHint() const {
  return gui::DialogRect(font(), {0, 0, kPageWidth, kPageHeight}).size();
}

void CPermanentChannelsPage::SizeColumns() {
  // The client width: the viewport is sized only when shown.
  const int w = list_->contentsRect().width();
  // With w = 400 the type column gets 182 and the comment column 188; with the 24 of "#" that
  // makes 394, which leaves 6 pixels free.
  const int type_width = (w - 24) / 2 - 6;
  list_->header()->resizeSection(1, type_width);
  list_->header()->resizeSection(2, w - type_width - 30);
}

void CPermanentChannelsPage::Layout() {
  if (!list_) return;
  // A dialog unit is a quarter of base.x across and an eighth of base.y down: with base.x = 6, 333
  // pixels are 222 units. A base of 0 gives 0 instead of a division by zero.
  const gui::DialogBaseUnits base = gui::BaseUnitsOf(font());
  // The page's size in dialog units of its font.
  const int width = base.x > 0 ? this->width() * 4 / base.x : 0;
  const int height = base.y > 0 ? this->height() * 8 / base.y : 0;
  const auto place = [&](QWidget& w, int x, int y, int cx, int cy) {
    w.setGeometry(gui::DialogRect(font(), {std::max(x, 0), std::max(y, 0), cx, cy}));
  };
  // The list reaches the page's edges to the pixel; the buttons stand on the
  // grid of whole units, as the template places them.
  list_->setGeometry(0, 0, this->width(), std::max(this->height() - gui::DialogUnitsToPixelsY(21, base), 0));
  // OnInitDialog calls Layout before it inserts the columns, and there are no sections to resize
  // until all three exist.
  if (list_->header()->count() == 3) SizeColumns();
  const int top = height - 14;
  // Offsets count from the right edge: at a width of 222 Delete starts at 172, Edit at 115 and New
  // at 58, each 50 wide with 7 between them.
  for (const auto& [button, left] : {std::pair{new_, 164}, std::pair{edit_, 107}, std::pair{delete_, 50}}) {
    button->update();
    place(*button, width - left, top, 50, 14);
  }
}

IChannelConfig* CPermanentChannelsPage::Selected() const {
  std::uintptr_t data = 0;
  const int row = list_ ? list_->GetSelectedItem() : -1;
  if (row < 0 || !list_->GetItemData(row, &data)) return nullptr;
  return reinterpret_cast<IChannelConfig*>(data);
}

// keep is only compared and never followed. With null, or a channel no longer listed, select stays
// -1.
void CPermanentChannelsPage::FillRows(IChannelConfig* keep) {
  list_->DeleteAllItems();
  int select = -1;
  for (const ChannelRow& row : channels_->Rows()) {
    const int at = list_->InsertItem(list_->GetItemCount(), row.number);
    list_->SetItemText(at, 1, row.type_text);
    list_->SetItemText(at, 2, row.comment);
    list_->SetItemData(at, reinterpret_cast<std::uintptr_t>(row.channel));
    if (row.channel == keep) select = at;
  }
  list_->SetSelectedItem(select);
  UpdateButtons();
}

void CPermanentChannelsPage::UpdateButtons() {
  if (!list_) return;
  const bool selected = list_->GetSelectedItem() >= 0;
  const QWidget* focused = QApplication::focusWidget();
  // Qt moves the focus away from a widget that gets disabled, so it is handed to the list first.
  if (!selected && (focused == edit_ || focused == delete_)) list_->setFocus();
  edit_->setEnabled(selected);
  delete_->setEnabled(selected);
}

void CPermanentChannelsPage::OnNew() {
  NewChannelEdit edit;
  // Held in 64 bits, as the next number can be one past the largest that a channel can have.
  edit.number = static_cast<std::int64_t>(channels_->next_number());
  edit.channels = channels_->objects();
  edit.count = channels_->count();
  CNewChannelDlg dialog(edit, channels_->type_names(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The row selected before stays selected; the new channel does not take the selection.
  IChannelConfig* keep = Selected();
  if (!channels_->AddChannel(static_cast<std::uint32_t>(edit.number), edit.type_text)) return;
  SetModified(1);
  FillRows(keep);
}

void CPermanentChannelsPage::OnEdit() {
  IChannelConfig* channel = Selected();
  if (!channel) return;
  if (channels_->EditChannel(channel)) SetModified(1);
  // The list is refilled even after Cancel. A new number can move the row, and passing the channel
  // keeps it selected at its new place.
  FillRows(channel);
}

void CPermanentChannelsPage::OnDelete() {
  IChannelConfig* channel = Selected();
  if (!channel) return;
  // The pointer is dead after this call. Dropping a channel that was never stored leaves no key to
  // delete, so it does not mark the page, though an earlier mark stays.
  if (channels_->DeleteChannel(channel)) SetModified(1);
  FillRows(nullptr);
}

LRESULT CPermanentChannelsPage::OnApply() {
  const SaveOutcome saved = channels_->Save();
  // What could not be saved is still pending: Apply can be tried again.
  SetModified(saved.error ? 1 : 0);
  // The signal goes out even when there was an error, because other channels or deletions may have
  // reached the registry.
  if (saved.signal) SignalServiceEvent(kChannelsEvent);
  if (saved.error) ShowMessage(kSaveErrorText, gui::MB_OK);
  // A failed save answers 0: the host keeps the panel open with the edit.
  return saved.error ? 0 : saved.answer;
}

void CPermanentChannelsPage::Reload() {
  list_->DeleteAllItems();
  channels_->Reload();
  FillRows(nullptr);
  // The model has dropped all pending edits and deletions with its objects, so nothing is left to
  // apply.
  SetModified(0);
}

}  // namespace tovra
