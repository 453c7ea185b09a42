// Opening a file as the desktop shell would: a program is started with the
// parameters as its arguments, anything else (a document, a folder, a URL) is
// handed to xdg-open. Nothing passes through a command interpreter.
#pragma once

#include <memory>
#include <string>

#include "platform/process.h"

namespace tovra {

// operation is "" or "open" (either case: the default action); other verbs
// fail with ENOTSUP. parameters are split by the Windows command-line rules and
// are passed only to programs. Null on failure with errno set.
std::unique_ptr<ChildProcess> ShellOpen(const std::string& file, const std::string& parameters,
                                        const std::string& operation);

// Hands a document to xdg-open, never starting it as a program, even when it
// is executable. A relative path goes as "./path", never taken for an option.
std::unique_ptr<ChildProcess> OpenDocument(const std::string& path);

// The program that a name without a "/" starts: the first executable regular
// file of that name along PATH; empty when there is none.
std::string FindProgramOnPath(const std::string& name);

}  // namespace tovra
