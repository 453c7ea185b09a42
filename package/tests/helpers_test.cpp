#include <gtest/gtest.h>

#include "package/qpk.h"

TEST(Helpers, Placeholder) { EXPECT_EQ(QPK_PkgNoFromFilename("data.12.pkg"), 12u); }
