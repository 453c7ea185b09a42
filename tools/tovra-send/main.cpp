// tovra-send: sends files to a station as one file transmission, with
// chosen loss and repetition to show how a station resumes (send_options.h
// for the command line, docs/wire_format.md for what goes on the wire).
#include "platform/tool_options.h"
#include "tools/tovra-send/send_options.h"
#include "tools/tovra-send/sender.h"
#include "tools/tovra-send/transmission_builder.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tovra::send;

// A fresh sending number; time and process id when no random bytes come.
std::uint32_t NewSending() {
  std::uint32_t n = 0;
  if (getrandom(&n, sizeof n, 0) != sizeof n) {
    n = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<std::uint32_t>(getpid());
  }
  return n;
}

// A bar on stderr, redrawn at most every 100 ms and at the end.
class Bar {
 public:
  void operator()(std::uint64_t done, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (done != total && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    constexpr int kWidth = 40;
    const int filled = total ? static_cast<int>(done * kWidth / total) : kWidth;
    std::fprintf(stderr, "\r[%s%s] %3d%% %llu/%llu packets", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), total ? static_cast<int>(done * 100 / total) : 100,
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    if (done == total) std::fputc('\n', stderr);
  }

 private:
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<SendOptions> options = ParseSendOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!options) return tovra::ToolUsageExit("tovra-send", kSendUsage, error);
  if (options->help) return tovra::ToolUsageExit("tovra-send", kSendUsage, "");
  const std::optional<Transmission> t = BuildTransmission(*options, &error);
  if (!t) {
    std::fprintf(stderr, "tovra-send: %s\n", error.c_str());
    return 1;
  }
  Bar bar;
  Progress progress;
  if (isatty(STDERR_FILENO)) progress = std::ref(bar);
  SendCounts counts;
  // Told once the data is out, while the end's copies still go: a reader of
  // the line need not wait for them.
  const auto told = [&] {
    std::printf("transmission %u: %zu files, %llu packets in %u cycles, %llu sent, %llu dropped\n", t->id,
                t->files.size(), static_cast<unsigned long long>(t->packets), options->repeat,
                static_cast<unsigned long long>(counts.sent), static_cast<unsigned long long>(counts.dropped));
    std::fflush(stdout);
  };
  if (!SendTransmission(*t, *options, NewSending(), progress, &counts, &error, told)) {
    std::fprintf(stderr, "tovra-send: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
