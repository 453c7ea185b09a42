/*
 * Checks that FitToText enlarges labels too small for their text and leaves roomy ones alone,
 * using the dialog font.
 */
#include <QLabel>
#include <gtest/gtest.h>

#include "gui/looks.h"
#include "gui/qt_metrics.h"
#include "gui/tests/test_application.h"
#include "gui/tests/window_checks.h"

namespace {

using namespace tovra::gui;

TEST(FitToText, ALabelNarrowerThanItsTextGrowsToItAndAWideOneStays) {
  test::TestApplication();
  QWidget window;
  window.setFont(DialogFont());
  // "Initialization:" is wider in the dialog font than the 39 units its
  // layout gives it.
  auto* narrow = new QLabel(QStringLiteral("Initialization:"), &window);
  narrow->setGeometry(DialogRect(window.font(), {7, 49, 39, 14}));
  auto* wide = new QLabel(QStringLiteral("Port:"), &window);
  wide->setGeometry(DialogRect(window.font(), {7, 7, 60, 14}));
  // This one is wide enough but only 4 pixels high, so it has to grow downwards.
  auto* low = new QLabel(QStringLiteral("Comment:"), &window);
  low->setGeometry(12, 30, 80, 4);
  const QRect wide_before = wide->geometry();
  // Without this the label might already fit, and the test would prove nothing.
  ASSERT_LT(narrow->width(), narrow->fontMetrics().horizontalAdvance(narrow->text()));
  for (QLabel* label : {narrow, wide, low}) FitToText(*label);
  test::ExpectTextsFit(window);
  EXPECT_EQ(wide->geometry(), wide_before);
  // Growing must not move the label's top left corner.
  EXPECT_EQ(narrow->pos(), DialogRect(window.font(), {7, 49, 39, 14}).topLeft());
}

}  // namespace
