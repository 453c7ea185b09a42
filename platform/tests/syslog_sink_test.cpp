#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "platform/syslog_sink.h"
#include "test_support/temp_dir.h"
#include "test_support/text_files.h"

namespace {

// What a writer with LOG_PERROR copies to standard error while fn runs.
template <class Fn>
std::string StandardErrorOf(Fn fn) {
  tovra::test::TempDir dir;
  const std::string path = dir / "stderr";
  fflush(stderr);
  const int saved = dup(2);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 2);
  close(file);
  fn();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return tovra::test::ReadText(path);
}

TEST(SyslogWriter, WritesTheTextAsDataUnderItsIdent) {
  tovra::SyslogWriter writer("Tovra-test", LOG_PERROR);
  // As a format these would read and write through pointers that are not there.
  const std::string got = StandardErrorOf([&] {
    writer.Write(LOG_ERR, "100% %s%n%x done");
    writer.Write(LOG_INFO, "second");
  });
  EXPECT_EQ(got, "Tovra-test: 100% %s%n%x done\nTovra-test: second\n");
}

}  // namespace
