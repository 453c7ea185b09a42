// The two script classes that other programs use through the socket server
// (script_class_server.h): TovraScript queues a run of its ScriptFile with
// its InitializationString; TovraScript2 runs a script on the calling thread
// and keeps the outcome of its last run (exit value, error text). Both go
// through the service's one engine; without it they do nothing and still
// answer Ok (RunScriptBlocking then answers 0 and keeps the last outcome).
//
// Members by dispatch id are those of remote/script_protocol.h. A member
// that does not exist for the op answers NoSuchMember; wrong argument counts
// or kinds BadArguments. A string argument may be kNull (none); it reaches
// the engine as the empty text. Run without a ScriptFile (none, or blanks)
// runs nothing and logs the engine's error for a file it cannot open.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "remote/script_protocol.h"
#include "service/engine_reference.h"

namespace tovra {

class ScriptClassObject {
 public:
  virtual ~ScriptClassObject() = default;
  virtual RemoteStatus Get(std::uint32_t dispid, RemoteValue& value);
  virtual RemoteStatus Put(std::uint32_t dispid, const RemoteValue& value);
  virtual RemoteStatus Invoke(std::uint32_t dispid, std::span<const RemoteValue> arguments, RemoteValue& result);
};

// A new object of the class named by its id in braces or a ProgID (ASCII
// case does not count); null for any other name.
std::unique_ptr<ScriptClassObject> CreateScriptClassObject(std::string_view class_or_prog_id, EngineReference& engine);

class TovraScript final : public ScriptClassObject {
 public:
  explicit TovraScript(EngineReference& engine) : engine_(engine) {}
  RemoteStatus Get(std::uint32_t dispid, RemoteValue& value) override;
  RemoteStatus Put(std::uint32_t dispid, const RemoteValue& value) override;
  RemoteStatus Invoke(std::uint32_t dispid, std::span<const RemoteValue> arguments, RemoteValue& result) override;

 private:
  std::optional<std::string>* Property(std::uint32_t dispid);

  EngineReference& engine_;
  std::mutex lock_;
  std::optional<std::string> script_file_;  // none until set
  std::optional<std::string> initialization_;
};

class TovraScript2 final : public ScriptClassObject {
 public:
  explicit TovraScript2(EngineReference& engine) : engine_(engine) {}
  RemoteStatus Invoke(std::uint32_t dispid, std::span<const RemoteValue> arguments, RemoteValue& result) override;

 private:
  int RunScriptBlocking(const char* file, const char* init);

  EngineReference& engine_;
  std::mutex lock_;
  RemoteValue exit_value_;  // of the last run: a string, an int's low 32 bits, or empty
  std::string error_text_;
};

}  // namespace tovra
