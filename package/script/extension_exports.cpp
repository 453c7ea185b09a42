// What the script engine sees of this library when it loads it as an
// extension: GetExtensionFunction hands out the nine package functions (the
// library's own ZQScriptDataVersion comes with its copy of the value code).
#include "package/script/extension_exports.h"

#include "package/script/script_functions.h"

namespace tovra::pkg {

namespace {

// A static function object: its declaration text and the plain function
// that does the work. It holds no state, so calls may run on several script
// threads at once.
class PackageFunction final : public ExtensionFunction {
 public:
  using Body = DataValue (*)(DataValue** args, int argc);
  constexpr PackageFunction(const char* declaration, Body body) : declaration_(declaration), body_(body) {}
  const char* Declaration() override { return declaration_; }
  DataValue* Call(DataValue** args, int argc) override { return new DataValue(body_(args, argc)); }

 private:
  const char* declaration_;
  Body body_;
};

PackageFunction functions[] = {
    {"map CreatePackage( map Parameters)", CreatePackage},
    {"map AppendPackage( map Parameters)", AppendPackage},
    {"map WrapInPackage( map Parameters)", WrapInPackage},
    {"map ListPackage( string PackageFile)", ListPackage},
    {"map RebuildPackage( map Parameters)", RebuildPackage},
    {"map DeleteFromPackage( map Parameters)", DeleteFromPackage},
    {"string ExtractFromPackage( map Parameters)", ExtractFromPackage},
    {"string UnwrapPackage( map Parameters)", UnwrapPackage},
    {"string DisableAutoScript( string PackageFile)", DisableAutoScript},
};

}  // namespace

}  // namespace tovra::pkg

extern "C" tovra::ExtensionFunction* GetExtensionFunction(int index) {
  constexpr int count = sizeof tovra::pkg::functions / sizeof tovra::pkg::functions[0];
  return index >= 0 && index < count ? &tovra::pkg::functions[index] : nullptr;
}
