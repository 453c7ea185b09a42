/*
 * Carries out the calls that reach a script object by dispatch id: property reads and writes,
 * queued runs and blocking runs. A factory picks the class by name, and the base class answers
 * NoSuchMember for each operation that a class does not override. A run acquires the engine for
 * its own duration only. The lock of an object covers just its stored fields and is not held while
 * the engine works.
 */
#include "service/script_classes.h"

#include <cstdlib>

#include "platform/ascii_case.h"
#include "service/script_host.h"

namespace tovra {
namespace {

// Null passes as a string: Put turns it into an unset property, and a blocking run hands over its
// text field without looking at the kind.
bool IsStringArgument(const RemoteValue& v) {
  return v.kind == RemoteValue::Kind::String || v.kind == RemoteValue::Kind::Null;
}

// The exit value as the classes hand it out.
RemoteValue ExitValueOf(const DataValue* value) {
  if (!value) return {};
  if (value->GetBasicType() == bt_string) {
    std::string text;
    value->RetrieveValue(text);
    return RemoteValue::String(std::move(text));
  }
  if (value->GetBasicType() == bt_int) {
    // Only the low 32 bits fit the answer, so an exit value of 4294967297 is handed out as 1.
    int low = 0;
    value->RetrieveValue(low);
    return RemoteValue::Int(low);
  }
  // Other basic types become the empty value, which a caller cannot tell from a run without an
  // exit value.
  return {};
}

}  // namespace

RemoteStatus ScriptClassObject::Get(std::uint32_t, RemoteValue&) { return RemoteStatus::NoSuchMember; }
RemoteStatus ScriptClassObject::Put(std::uint32_t, const RemoteValue&) { return RemoteStatus::NoSuchMember; }
RemoteStatus ScriptClassObject::Invoke(std::uint32_t, std::span<const RemoteValue>, RemoteValue&) {
  return RemoteStatus::NoSuchMember;
}

// Tries the three names of each class in turn. The new object keeps a reference to `engine`, which
// must therefore outlive it.
std::unique_ptr<ScriptClassObject> CreateScriptClassObject(std::string_view name, EngineReference& engine) {
  for (const char* known : {kTovraScriptClassId, kTovraScriptProgId, kTovraScriptIndependentProgId})
    if (EqualNoCase(name, known)) return std::make_unique<TovraScript>(engine);
  for (const char* known : {kTovraScript2ClassId, kTovraScript2ProgId, kTovraScript2IndependentProgId})
    if (EqualNoCase(name, known)) return std::make_unique<TovraScript2>(engine);
  return nullptr;
}

// --- TovraScript ------------------------------------------------------------

std::optional<std::string>* TovraScript::Property(std::uint32_t dispid) {
  // The pointer leads into the object itself, so a caller holds lock_ from before this call until
  // it is done with the property.
  if (dispid == kDispScriptFile) return &script_file_;
  if (dispid == kDispInitializationString) return &initialization_;
  return nullptr;
}

RemoteStatus TovraScript::Get(std::uint32_t dispid, RemoteValue& value) {
  std::lock_guard lock(lock_);
  std::optional<std::string>* property = Property(dispid);
  if (!property) return RemoteStatus::NoSuchMember;
  // A property that was never set, or was put as Null, reads back as a null string; one set to ""
  // reads back as an empty string.
  value = *property ? RemoteValue::String(**property) : RemoteValue::NullString();
  return RemoteStatus::Ok;
}

RemoteStatus TovraScript::Put(std::uint32_t dispid, const RemoteValue& value) {
  std::lock_guard lock(lock_);
  std::optional<std::string>* property = Property(dispid);
  if (!property) return RemoteStatus::NoSuchMember;
  if (!IsStringArgument(value)) return RemoteStatus::BadArguments;
  if (value.kind == RemoteValue::Kind::Null)
    property->reset();
  else
    *property = value.text;
  return RemoteStatus::Ok;
}

RemoteStatus TovraScript::Invoke(std::uint32_t dispid, std::span<const RemoteValue> arguments, RemoteValue& result) {
  if (dispid != kDispRun) return RemoteStatus::NoSuchMember;
  if (!arguments.empty()) return RemoteStatus::BadArguments;
  result = {};
  std::string file, init;
  {
    // Both texts are copied under one lock, so a Put from another thread cannot change them
    // halfway through the run.
    std::lock_guard lock(lock_);
    file = script_file_.value_or("");
    init = initialization_.value_or("");
  }
  EngineUse engine = engine_.Acquire();
  if (!engine) return RemoteStatus::Ok;
  // The engine takes an empty file name for a run of the initialization text
  // alone; a TovraScript without its script is an error to report instead,
  // as the engine reports a file it cannot open.
  if (file.find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
    EngineLogCallback("Unable to open file: (TovraScript has no ScriptFile)");
    return RemoteStatus::Ok;
  }
  // Queued; whether the engine took it is not looked at.
  engine->RunScript(file.c_str(), init.c_str());
  return RemoteStatus::Ok;
}

// --- TovraScript2 -----------------------------------------------------------

int TovraScript2::RunScriptBlocking(const char* file, const char* init) {
  EngineUse engine = engine_.Acquire();
  if (!engine) return 0;
  DataValue* exit_value = nullptr;
  char* error = nullptr;
  // Runs without lock_, so another thread can still read the previous outcome while a long script
  // is going.
  const int answer = engine->RunScriptBlockingEx(file, init, &exit_value, &error);
  {
    std::lock_guard lock(lock_);
    // Value and error text are replaced together. A failed run clears the exit value of the run
    // before it, and a run without an error clears the old text.
    exit_value_ = answer != 0 ? ExitValueOf(exit_value) : RemoteValue{};
    error_text_ = error ? error : "";
  }
  // Both results belong to this caller and were copied above; the value is an object for delete,
  // the text a C buffer for free.
  delete exit_value;
  std::free(error);
  return answer != 0 ? 1 : 0;
}

RemoteStatus TovraScript2::Invoke(std::uint32_t dispid, std::span<const RemoteValue> arguments, RemoteValue& result) {
  switch (dispid) {
    case kDispRunScriptBlocking:
      if (arguments.size() != 2 || !IsStringArgument(arguments[0]) || !IsStringArgument(arguments[1]))
        return RemoteStatus::BadArguments;
      result = RemoteValue::Int(RunScriptBlocking(arguments[0].text.c_str(), arguments[1].text.c_str()));
      return RemoteStatus::Ok;
    case kDispGetExitValue:
    case kDispGetErrorMessage: {
      if (!arguments.empty()) return RemoteStatus::BadArguments;
      std::lock_guard lock(lock_);
      result = dispid == kDispGetExitValue ? exit_value_ : RemoteValue::String(error_text_);
      return RemoteStatus::Ok;
    }
    default:
      return RemoteStatus::NoSuchMember;
  }
}

}  // namespace tovra
