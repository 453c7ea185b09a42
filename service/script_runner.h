// ScriptRunner: the service's IScriptRunner and IScriptRunner2 component
// over the script host's engine (interfaces in component/script_runner.h).
// Each operation forwards to the engine through a use of the engine
// reference, so a call that comes while the engine is torn down either
// reaches a working engine or answers 0.
//
// A process-wide object like the service's other components: reference
// counts are ignored. ISupport and IScriptRunner give the object,
// IScriptRunner2 its second table, whose ISupport operations are the same.
#pragma once

#include "component/script_runner.h"
#include "service/script_host.h"

namespace tovra {

class ScriptRunner final : public IScriptRunner, public IScriptRunner2 {
 public:
  explicit ScriptRunner(ScriptHost& host) : host_(host) {}

  int QueryInterface(const zqID& iid, void** out) override;
  int AddRef() override { return 1; }
  int Release() override { return 0; }

  int RunScriptWithVariables(const char* path, ScriptVariable* list) override;
  int RunScriptWithVariables(const char* path, const char* init, ScriptVariable* list) override;
  // Both tables.
  int RunScript(const char* path, const char* init) override;
  int RunScriptBlocking(const char* path, const char* init) override;
  int RunScriptBlockingEx(const char* path, const char* init, DataValue** exit_value, char** error_text) override;

 private:
  ScriptHost& host_;
};

}  // namespace tovra
