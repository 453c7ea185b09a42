// IScriptRunner and IScriptRunner2: script runs in the service's one script
// engine, served by the service's ScriptRunner component to the plug-ins (the
// file receiver's extra-processing and reception-scripts steps).
//
// Each operation answers the engine's result (1 accepted or succeeded, 0 not)
// and 0 while the service has no engine. The caller keeps its variable list
// (the engine copies it before the call returns). RunScriptBlockingEx presets
// *exit_value and *error_text to null; a value left there is the caller's to
// delete, a text the caller's to free().
#pragma once

#include "component/support.h"

class DataValue;

namespace tovra {

struct ScriptVariable;

class IScriptRunner : public ISupport {
 public:
  static constexpr zqID IID = {0x9EA4A910, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3: an asynchronous run with the variables and no initialization text.
  virtual int RunScriptWithVariables(const char* path, ScriptVariable* list) = 0;
  // Slot 4: an asynchronous run.
  virtual int RunScript(const char* path, const char* init) = 0;
  // Slot 5: a run on the calling thread.
  virtual int RunScriptBlocking(const char* path, const char* init) = 0;

 protected:
  ~IScriptRunner() = default;
};

class IScriptRunner2 : public ISupport {
 public:
  static constexpr zqID IID = {0xC1DC4F50, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3.
  virtual int RunScriptWithVariables(const char* path, const char* init, ScriptVariable* list) = 0;
  // Slot 4.
  virtual int RunScript(const char* path, const char* init) = 0;
  // Slot 5: a run on the calling thread with its exit value and error text.
  virtual int RunScriptBlockingEx(const char* path, const char* init, DataValue** exit_value, char** error_text) = 0;
  // Slot 6.
  virtual int RunScriptBlocking(const char* path, const char* init) = 0;

 protected:
  ~IScriptRunner2() = default;
};

// The service's ScriptRunner component.
inline constexpr zqID CLSID_ScriptRunner = {0x6FCACA60, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

}  // namespace tovra
