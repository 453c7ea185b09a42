// Halvery.so, the channel configuration page library: page 0 is the
// Permanent Channels page; there is no other.
#include "channels/page/permanent_channels_page.h"
#include "confpages/framework/page_exports.h"

extern "C" tovra::IConfigPage* CreateZQConfPage(int index) {
  return index == 0 ? tovra::NewPage<tovra::CPermanentChannelsPage>() : nullptr;
}
