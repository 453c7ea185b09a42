// The two entry points of a configuration-page library, the only symbols it
// exports. Each library defines CreateZQConfPage; FilterDllMsg comes with the
// framework.
#pragma once

#include <new>

#include "confpages/framework/config_page.h"

extern "C" {
// A new page object for the index, without its window yet; null for an index
// without a page or when the page cannot be made.
__attribute__((visibility("default"))) tovra::IConfigPage* CreateZQConfPage(int index);
// Offers a message of the host's loop to the library's pages first; non-zero:
// the host must not dispatch it.
__attribute__((visibility("default"))) tovra::BOOL FilterDllMsg(tovra::MSG* msg);
}

namespace tovra {

using CreateZQConfPageFn = IConfigPage* (*)(int index);
using FilterDllMsgFn = BOOL (*)(MSG* msg);

// A page for CreateZQConfPage: null when it cannot be made.
template <class Page>
IConfigPage* NewPage() noexcept {
  try {
    return new Page;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace tovra
