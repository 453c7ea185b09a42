// Cordane.so, the common configuration pages:
//   0  Add-Ons
//   1  Script Folders
//   3  Tech Support, while its text file can be read
//   others: no page.
#include "confpages/cordane/add_ons_page.h"
#include "confpages/cordane/script_folders_page.h"
#include "confpages/cordane/tech_support_page.h"
#include "confpages/framework/page_exports.h"

extern "C" tovra::IConfigPage* CreateZQConfPage(int index) {
  using namespace tovra;
  switch (index) {
    case 0: return NewPage<CAddOnsPage>();
    case 1: return NewPage<CScriptFoldersPage>();
    case 3: {
      CTechSupportPage* page = nullptr;
      try {
        page = new CTechSupportPage;
      } catch (...) {
        return nullptr;
      }
      if (!page->Readable()) {
        page->Destroy();
        return nullptr;
      }
      return page;
    }
    default: return nullptr;
  }
}
