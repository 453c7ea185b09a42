// Child program for the process and event tests.
//   probe args OUT ARG...        writes each ARG followed by a zero byte to OUT
//   probe lines OUT ARG...       writes each ARG as a line of OUT
//   probe event NAME READY       creates the auto-reset event NAME, creates the
//                                file READY, and answers 0 once the event is set
//                                (1 when nothing sets it within a minute)
#include <fstream>
#include <string>

#include "platform/named_event.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if ((mode == "args" || mode == "lines") && argc > 2) {
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 3; i < argc; ++i) out << argv[i] << (mode == "args" ? '\0' : '\n');
    return 0;
  }
  if (mode == "event" && argc > 3) {
    auto event = tovra::NamedEvent::Create(argv[2], false);
    if (!event) return 2;
    std::ofstream(argv[3]) << "ready";
    return tovra::WaitAny({event.get()}, 60000) == 0 ? 0 : 1;
  }
  return 99;
}
