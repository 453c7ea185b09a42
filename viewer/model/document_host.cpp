/*
 * Supplies one process-wide file remover, which unlinks a path, skips an empty one and ignores the
 * call's result.
 */
#include "viewer/model/document_host.h"

#include <unistd.h>

namespace tovra::viewer {
namespace {

class Unlinker final : public FileRemover {
 public:
  void Remove(const std::string& path) override {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

FileRemover& SystemFileRemover() {
  static Unlinker remover;
  return remover;
}

}  // namespace tovra::viewer
