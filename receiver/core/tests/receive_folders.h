// The receive settings of a test station: received files map below
// <dir>/recv, their data is kept meanwhile in <dir>/temp.
#pragma once

#include "platform/registry.h"

#include <gtest/gtest.h>
#include <string>

namespace receivertest {

inline void UseReceiveFolders(const std::string& dir) {
  using namespace tovra;
  RegKey k;
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive\\VirtualDir"), ERROR_SUCCESS);
  ASSERT_EQ(k.SetString("\\", dir + "/recv"), ERROR_SUCCESS);
  RegKey t;
  ASSERT_EQ(t.Create(HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Receive\\TempStorage"), ERROR_SUCCESS);
  ASSERT_EQ(t.SetString("DefaultTemp", dir + "/temp"), ERROR_SUCCESS);
}

}  // namespace receivertest
