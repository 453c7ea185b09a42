#include "confpages/framework/page_help.h"

#include "confpages/framework/registry_helpers.h"
#include "platform/process.h"

namespace tovra {

HelpOpener DesktopHelpOpener() {
  return [](const std::string& path) {
    // The child is reaped by the platform once it ends; nobody waits for it.
    ChildProcess::Spawn({"xdg-open", path}, SpawnOptions{});
  };
}

PageHelp::PageHelp(int context_id, HelpOpener opener) : context_id_(context_id), opener_(std::move(opener)) {}

void PageHelp::Load() {
  std::string path;
  RegReadString(HKEY_LOCAL_MACHINE, kConfKey, kMainHelpPathValue, path);
  path_ = std::move(path);
}

LRESULT PageHelp::OnHelp() const {
  if (!path_.empty() && opener_) opener_(path_);
  return 1;
}

}  // namespace tovra
