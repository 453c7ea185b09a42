// The test plug-in module's classes and interfaces, as its users see them.
#pragma once

#include "component/support.h"

namespace testmodule {

using tovra::zqID;

class IAlpha : public tovra::ISupport {
 public:
  static constexpr zqID IID = {0xA1A1A1A1, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
  virtual int Kind() = 0;

 protected:
  ~IAlpha() = default;
};

class IBeta : public tovra::ISupport {
 public:
  static constexpr zqID IID = {0xB2B2B2B2, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
  virtual int Twice(int n) = 0;

 protected:
  ~IBeta() = default;
};

inline constexpr zqID kAlphaClass = {0xA0A0A0A0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
inline constexpr zqID kBetaClass = {0xB0B0B0B0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

// The class-id list values its registration writes.
inline constexpr int kAlphaStep = 9001;     // RSPPCID
inline constexpr int kAlphaType = 9003;     // RTTCID
inline constexpr int kBetaPosition = 9002;  // RSLPPCID

}  // namespace testmodule
