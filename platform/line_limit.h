// LineLimit: which repeated log lines are written. A cause (what a line
// says, without its numbers) and a sender (whom it is about) give one line a
// minute; a cause gives at most kPerCause lines a minute whatever the
// senders (kPerCause unless made with another figure), so that a peer that
// changes its name for every datagram writes no more than one that keeps it. What is left out is counted per cause and
// told with the cause's next line, or by Flush once its minute is over.
//
// Memory is bounded: at most that many senders per cause and kMaxCauses
// causes are held (the cause whose last line is oldest is forgotten first).
// Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

class LineLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{60};
  static constexpr std::size_t kPerCause = 60;
  static constexpr std::size_t kMaxCauses = 128;

  explicit LineLimit(std::size_t per_cause = kPerCause) : per_cause_(per_cause) {}

  struct Verdict {
    bool write = false;
    // When writing: the lines of this cause left out since its last line.
    std::uint64_t left_out = 0;
  };

  Verdict Admit(std::string_view cause, std::uint64_t sender, Clock::time_point now = Clock::now());
  // Calls told(cause, count) for each cause that left lines out and wrote
  // none for a whole window since, and forgets that count.
  void Flush(const std::function<void(const std::string& cause, std::uint64_t left_out)>& told,
             Clock::time_point now = Clock::now());

  // The text a line ends with when lines were left out before it: "" for 0.
  static std::string LeftOutText(std::uint64_t left_out);

 private:
  struct Written {
    std::uint64_t sender;
    Clock::time_point at;
  };
  struct Cause {
    std::string text;
    std::vector<Written> written;  // within the last window, at most per_cause_
    Clock::time_point last{};      // of its last line
    std::uint64_t left_out = 0;
  };
  Cause& Find(std::string_view cause, Clock::time_point now);

  const std::size_t per_cause_;
  std::mutex mu_;
  std::vector<Cause> causes_;
};

}  // namespace tovra
