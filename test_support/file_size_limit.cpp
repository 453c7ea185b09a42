/*
 * Lowers the process's soft file-size limit on construction and puts the saved limit back on
 * destruction.
 */
#include "test_support/file_size_limit.h"

namespace tovra::test {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  if (getrlimit(RLIMIT_FSIZE, &was_) != 0) return;
  handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = was_;
  // The hard limit stays as it was, so the destructor may raise the soft one again without
  // privilege.
  small.rlim_cur = static_cast<rlim_t>(bytes);
  applied_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  if (applied_) setrlimit(RLIMIT_FSIZE, &was_);
  std::signal(SIGXFSZ, handler_);
}

}  // namespace tovra::test
