// The generic channel type (CfgType 3): a channel whose values are edited as
// a list of parameters.
//
// - Load reads "Comment", "CID" and "TypeName" (each optional; an unreadable
//   one is left empty) and every other value into the parameter list.
// - Save writes "CfgType" 3, "CID", "TypeName", "Comment", then the
//   parameters. CID and TypeName are written back as loaded (a new channel
//   writes both empty): the type of a generic channel cannot be renamed.
// - Edit runs the dialog through the runner given at construction (none:
//   IDCANCEL) and, on IDOK, adds CHANNEL_MODIFIED | CHANNEL_RESTART for a
//   changed number or parameter (texts compared with case) and
//   CHANNEL_MODIFIED for a changed comment; it never clears a flag.
#pragma once

#include <functional>
#include <string>

#include "channels/channel_config.h"
#include "channels/model/channel_base.h"
#include "channels/model/channel_value.h"

namespace tovra {

inline constexpr int IDOK_RESULT = 1;
inline constexpr int IDCANCEL_RESULT = 2;

// What the generic dialog shows and gives back.
struct GenericChannelEdit {
  int number = 0;
  std::string comment;
  ChannelValueList parameters;  // a copy; kept values (kKept) are not shown
  IChannelConfig** channels = nullptr;  // every channel of the page, for the dialog's checks
  int count = 0;
  const IChannelConfig* self = nullptr;  // the edited one among them
};

// Shows the dialog over edit; answers IDOK_RESULT or IDCANCEL_RESULT.
using GenericDialogRunner = std::function<int(GenericChannelEdit& edit)>;

class CGenericChannel final : public CChannelBase {
 public:
  explicit CGenericChannel(GenericDialogRunner runner = {}) : runner_(std::move(runner)) {}

  int Load(const char* keyPath) override;
  int Save(const char* keyPath) override;
  int Edit(IChannelConfig** channels, int count) override;
  int GetCfgType() override { return 3; }

  const std::string& cid() const { return cid_; }
  const std::string& type_name() const { return type_name_; }
  const ChannelValueList& parameters() const { return parameters_; }

 private:
  GenericDialogRunner runner_;
  std::string cid_;
  std::string type_name_;
  ChannelValueList parameters_;
};

}  // namespace tovra
