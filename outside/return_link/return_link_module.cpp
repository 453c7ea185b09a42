// The module of the file-based return link.
#include "outside/return_link/file_return_link.h"

namespace {

using namespace tovra;

const ModuleClass kClasses[] = {
    {CLSID_FileReturnLink, &CreateModuleObject<FileReturnLink>},
};

}  // namespace

const tovra::ModuleDefinition tovra::kThisModule = {kClasses, {}};
