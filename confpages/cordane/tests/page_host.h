// A host window for the page tests: records the page messages it gets.
#pragma once

#include <QWidget>
#include <vector>

#include "confpages/framework/config_page.h"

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

}  // namespace tovra::test
