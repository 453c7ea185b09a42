// A plug-in module with two classes, for the framework's and the
// repository's tests.
#include "plugin/tests/test_module.h"

#include "plugin/class_id_list.h"
#include "plugin/module.h"
#include "plugin/registry_read.h"

namespace {

using namespace testmodule;

class Alpha final : public tovra::Component<Alpha, IAlpha> {
 public:
  // Reads a setting when made, as the module's steps do.
  Alpha() { tovra::ReadRegistryDword(tovra::HKEY_LOCAL_MACHINE, "Software\\Vequor\\Tovra\\Test", "Kind", &kind_); }
  int Kind() override { return kind_; }

 private:
  int kind_ = 1;
};

class Beta final : public tovra::Component<Beta, IBeta> {
 public:
  int Twice(int n) override { return 2 * n; }
};

const tovra::ModuleClass kClasses[] = {
    {kAlphaClass, &tovra::CreateModuleObject<Alpha>},
    {kBetaClass, &tovra::CreateModuleObject<Beta>},
};

const tovra::ModuleListEntry kLists[] = {
    {&tovra::RTTCID, kAlphaType, kAlphaClass},
    {&tovra::RSPPCID, kAlphaStep, kAlphaClass},
    {&tovra::RSLPPCID, kBetaPosition, kBetaClass},
};

}  // namespace

const tovra::ModuleDefinition tovra::kThisModule = {kClasses, kLists};
