// CPermanentChannelsPage, the Permanent Channels page of Halvery.so: the
// list of the station's permanent channels ("#", "Type", "Comment") in order
// of number, with New, Edit and Delete. What the page does to the channels
// and the registry is PermanentChannels' (channels/model); the page runs the
// dialogs and tells the host.
//
// - Keys (through FilterDllMsg): F5 reloads; Enter while the list has the
//   focus edits the selected channel and is consumed even without one;
//   Delete deletes the selected channel without asking. Other keys pass on.
// - APPLY saves and answers 1, or 7 when the station must restart; a failed
//   save is reported once and answers 0 (what failed stays to be applied); "ZQ_EVENT_UpdatePermanentChannels" is set when
//   anything was written or deleted. REFRESH (and F5) drops every unsaved
//   change, reloads and reports the page unmodified.
// - Laid out in dialog units of the page's font: the list over the whole
//   width down to 21 units above the bottom, the buttons 50 x 14 on the
//   bottom edge, 164, 107 and 50 units left of the right edge.
#pragma once

#include <memory>

#include "channels/model/permanent_channels.h"
#include "confpages/framework/config_page.h"

class QPushButton;

namespace tovra {

class CRowListCtrl;

class CPermanentChannelsPage final : public CConfigPage {
 public:
  CPermanentChannelsPage();
  ~CPermanentChannelsPage() override;

  BOOL Create(HWND parent, int, int) override { return CreatePage(parent); }
  BOOL PreTranslateMessage(MSG* msg) override;

  PermanentChannels& channels() { return *channels_; }

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void resizeEvent(QResizeEvent* event) override;
  QSize sizeHint() const override;

 private:
  IChannelConfig* MakeBuiltin(int cfg_type);
  IChannelConfig* Selected() const;
  // The rows again from the channels, the selection kept on keep when it is still there.
  void FillRows(IChannelConfig* keep);
  void UpdateButtons();
  void Layout();
  // The columns share the list's width as they did when the page was made
  // at that width, so that a wider page shows more of every text.
  void SizeColumns();

  void OnNew();
  void OnEdit();
  void OnDelete();
  LRESULT OnApply();
  void Reload();

  std::unique_ptr<PermanentChannels> channels_;
  CRowListCtrl* list_ = nullptr;
  QPushButton* new_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* delete_ = nullptr;
};

}  // namespace tovra
