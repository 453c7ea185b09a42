// A host window for the page tests: records the page messages it gets. And
// the help file that the pages with help find in the registry.
#pragma once

#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "confpages/framework/config_page.h"
#include "confpages/framework/page_help.h"
#include "platform/registry.h"

namespace tovra::test {

class PageHost final : public QWidget {
 public:
  std::vector<UINT> got;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != PageMessageEvent::kType) return QWidget::event(e);
    got.push_back(static_cast<PageMessageEvent*>(e)->message);
    return true;
  }
};

inline void SetMainHelpPath(const std::string& path) {
  RegKey conf;
  ASSERT_EQ(conf.Create(HKEY_LOCAL_MACHINE, kConfKey), ERROR_SUCCESS);
  ASSERT_EQ(conf.SetString(kMainHelpPathValue, path), ERROR_SUCCESS);
}

}  // namespace tovra::test
