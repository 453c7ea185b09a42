// What the operator sees of every channel dialog at its default size: it
// opens centred over the page's window, and no label, check box or button
// cuts its text in the dialog font.
#include <QApplication>
#include <QDialog>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "channels/ui/card_channel_dialog.h"
#include "channels/ui/channel_properties_dialog.h"
#include "channels/ui/ip_channel_dialog.h"
#include "channels/ui/new_channel_dialog.h"
#include "channels/ui/tests/dialog_driver.h"
#include "gui/tests/test_application.h"
#include "gui/tests/window_checks.h"

namespace {

using namespace tovra;
using namespace tovra::test::dialogs;

TEST(ChannelDialogLooks, EachOpensCentredOverItsWindowWithEveryTextReadable) {
  // Comes before the panel because Qt needs its application object before the first widget.
  gui::test::TestApplication();
  gui::test::PanelWithPage panel;
  QWidget* page = panel.page;
  Settle();

  // The factories below hold these by reference, so they have to outlive each dialog made from
  // them.
  CardChannelEdit card;
  IpChannelEdit ip;
  GenericChannelEdit generic;
  NewChannelEdit fresh;
  const AddressSource none = [] { return std::vector<std::string>{}; };
  // Factories, not dialogs: each dialog is made inside the loop and destroyed before the next, so
  // one at a time is open over the page.
  const struct {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
  } cases[] = {
      {"PCI receive", [&] { return std::make_unique<CPciReceiveDlg>(card, page); }},
      {"PCI transmit", [&] { return std::make_unique<CPciTransmitDlg>(card, page); }},
      {"ISA transmit", [&] { return std::make_unique<CIsaTransmitDlg>(card, page); }},
      {"ISA receive", [&] { return std::make_unique<CIsaReceiveDlg>(card, page); }},
      {"IP transmit", [&] { return std::make_unique<CIpMulticastTransmitDlg>(ip, none, page); }},
      {"IP receive", [&] { return std::make_unique<CIpMulticastReceiveDlg>(ip, none, page); }},
      {"generic", [&] { return std::make_unique<CChannelPropertiesDlg>(generic, page); }},
      {"new", [&] { return std::make_unique<CNewChannelDlg>(fresh, std::vector<std::string>{"IP Multicast"}, page); }},
  };
  for (const auto& c : cases) {
    // Names the dialog in failures reported inside the shared checks, which are not told which
    // case runs.
    SCOPED_TRACE(c.name);
    std::unique_ptr<QDialog> dialog = c.make();
    dialog->show();
    // Lets the queued show and layout events run, so the checks below measure the final position
    // and sizes.
    Settle();
    gui::test::ExpectCentredOver(*dialog, panel.window);
    gui::test::ExpectTextsFit(*dialog);
  }
}

}  // namespace
