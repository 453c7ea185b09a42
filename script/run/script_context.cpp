// The context record, one run from parsing to its final message, the thread of
// an asynchronous run, and the position texts of runtime errors.
#include "script/run/script_context.h"

#include <pthread.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <vector>

#include "script/run/call_pool.h"
#include "script/run/run_errors.h"
#include "script/run/run_stop.h"
#include "script/run/stack_guard.h"
#include "script/front/script_parser.h"

namespace tovra {

// A context made this way owns its stop flag and starts without a call pool; Pool() makes one when
// it is first asked for.
ScriptContext::ScriptContext(EngineLink& engine, ScriptScope* parent_scope)
    : engine_(engine),
      scope_(parent_scope),
      own_stop_flag_(std::make_unique<std::atomic<bool>>(false)),
      stop_flag_(own_stop_flag_.get()),
      stack_floor_(StackFloor()) {}

// The scope, stop flag and pool are borrowed by pointer, so the creator must outlive this context
// unless QueueSubshell cuts these ties. Asking for creator.Pool() makes the pool if there is none
// yet, so nested calls share one.
ScriptContext::ScriptContext(ScriptContext& creator)
    : engine_(creator.engine_),
      scope_(&creator.scope_),
      stop_flag_(creator.stop_flag_),
      pool_(&creator.Pool()),
      stack_floor_(creator.stack_floor_) {
  source_files.CopyFrom(creator.source_files);
}

ScriptContext::~ScriptContext() {
  // The kept calls end first, while the engine is certainly still there.
  own_pool_.reset();
  engine_.ContextEnded(this);
}

int ScriptContext::QueryInterface(int, void**) { return -1; }

std::unique_ptr<ScriptContext> ScriptContext::MakeChild() {
  return std::make_unique<ScriptContext>(*this);
}

ScriptContext::CallPool& ScriptContext::MakePool() {
  own_pool_ = std::make_unique<CallPool>();
  pool_ = own_pool_.get();
  return *pool_;
}

std::string ScriptContext::SourceName(int32_t file) const {
  std::string name;
  source_files.GetName(file, name);
  return name;
}

// Without a file or a line the text has no position; the answer is RC_ABORTED either way, so
// callers can return it directly.
int ScriptContext::Aborted(int32_t file, uint32_t line, std::string& error) const {
  if (file != 0 && line != 0)
    error = "Script Aborted: " + SourceName(file) + " at line " + std::to_string(line) + ".";
  else
    error = "Script Aborted.";
  return RC_ABORTED;
}

std::string ScriptContext::Prefix(int32_t file, uint32_t line) const {
  if (file == 0 || line == 0) return "Runtime Error: ";
  return "Runtime Error: " + SourceName(file) + ", line " + std::to_string(line) + ": ";
}

std::string ScriptContext::ExpressionPrefix(const ExprNode* node) const {
  return node ? Prefix(node->file, node->line) : Prefix(0, 0);
}

std::string ScriptContext::StatementPrefix(const StmtNode* statement) const {
  return statement ? Prefix(statement->file, statement->line) : Prefix(0, 0);
}

int ScriptContext::RunContext() {
  // The context's address tells runs started in the same second apart.
  std::srand(static_cast<unsigned>(std::time(nullptr)) +
             static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)));
  // The constructor may have run on another thread, whose stack floor would be wrong for the stack
  // checks of this run.
  stack_floor_ = StackFloor();
  const bool subshell = async_subshell_;
  // Waits in functions that do not see the context end when this run is stopped.
  RunStopBinding stop_binding(stop_flag_);
  std::string message;
  // Nothing may be thrown past this point: ThreadProcedure has no handler, and an exception that
  // leaves a thread's start function ends the process.
  try {
    message = RunBody();
  } catch (...) {
    message = subshell ? SubshellExceptionText(std::current_exception())
                       : RunExceptionText(std::current_exception(), script_file, init_text);
    // RunBody logs the messages it returns, so only the text of an escaped exception is logged
    // here.
    engine_.Log(message);
  }
  subshell_body_.reset();
  error_text = message;
  return 0;
}

std::string ScriptContext::RunBody() {
  std::string message;
  int rc;
  if (async_subshell_) {
    // There is no return slot at the top level; a "return" that gets this far comes back as
    // RC_RETURN and is reported below.
    rc = Execute(subshell_body_.get(), message, nullptr);
  } else {
    source_files.search_path = engine_.ScriptPath();
    ScriptParser parser;
    std::unique_ptr<StmtNode> tree = parser.ParseScript(script_file, init_text, message, &source_files);
    if (!tree) {
      if (!message.empty()) engine_.Log(message);
      return message;
    }
    rc = Execute(tree.get(), message, nullptr);
  }
  // A normal end and "exit" both leave an empty final message, and nothing is logged.
  if (rc == RC_OK || rc == RC_EXIT) return "";
  // A text that was set on the way up is kept. Otherwise the code chooses it: a stray break
  // answers RC_BREAK and gets the loop message, while RC_ERROR without a text gives "Runtime
  // Error, General (4).".
  if (message.empty()) {
    switch (rc) {
      case RC_BREAK: message = "Runtime Error: break command outside of loop."; break;
      case RC_CONTINUE: message = "Runtime Error: continue command outside of loop."; break;
      case RC_RETURN: message = "Runtime Error: return command outside of function."; break;
      case RC_USER_EXCEPTION:
        message = "Runtime Error: unhandled user exception (" + ThrownValueText(thrown_value) + ").";
        break;
      case RC_RETHROW: message = "Runtime Error: re-throw outside of catch handler."; break;
      default: message = "Runtime Error, General (" + std::to_string(rc) + ")."; break;
    }
  }
  engine_.Log(message);
  return message;
}

// Takes the context over in every case: when it already has a body, it is destroyed on return.
bool ScriptContext::QueueSubshell(std::unique_ptr<ScriptContext> context, const StmtNode* body) {
  if (context->async_subshell_) return false;
  context->async_subshell_ = true;
  // The creator's tree is a local of its RunBody and may be gone before the subshell runs, hence a
  // copy of its own.
  context->subshell_body_ = DeepCopy(body);
  context->scope_.Detach();
  // It outlives the statement that made it, and so the context that made it.
  context->own_stop_flag_ = std::make_unique<std::atomic<bool>>(false);
  context->stop_flag_ = context->own_stop_flag_.get();
  context->pool_ = nullptr;  // its calls run on its own thread
  // The reference is taken out first because context is null once it has been moved from.
  EngineLink& engine = context->engine_;
  return engine.QueueContext(std::move(context));
}

void* ScriptContext::ThreadProcedure(void* argument) {
  // Takes over the pointer that StartThread passed. The context is destroyed at the end of this
  // function, after OnRunFinished, so the engine still gets a live context there and hears
  // ContextEnded last.
  std::unique_ptr<ScriptContext> context(static_cast<ScriptContext*>(argument));
  context->RunContext();
  context->engine_.OnRunFinished(context.get());
  return nullptr;
}

bool ScriptContext::StartThread() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // No thread joins this one, so it must be detached for the system to free its resources when it
  // ends.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size > 0) {
    const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    const auto wanted = static_cast<std::size_t>(stack_size);
    // pthread_attr_setstacksize refuses a size below the minimum, which would leave the default in
    // force, so small wishes are raised: with a minimum of 16384, a stack_size of 1000 becomes
    // 16384.
    pthread_attr_setstacksize(&attr, wanted < least ? least : wanted);
  }
  pthread_t thread;
  // Once the thread is started it may finish and destroy this context at any moment, so the lines
  // after this use locals only. If it fails, the caller still owns the context.
  const bool started = pthread_create(&thread, &attr, &ThreadProcedure, this) == 0;
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace tovra
