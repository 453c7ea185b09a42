// The program the run tests start.
//   run_child args ARG...      writes each ARG as a line of stdout
//   run_child cat              copies stdin to stdout, then writes "end" to stderr
//   run_child env NAME         writes the value of NAME, or "(unset)", to stdout
//   run_child cwd              writes its working folder to stdout
//   run_child chatter BYTES    writes BYTES bytes to stderr, then as many to stdout, reading nothing
//   run_child exit CODE        ends with that exit code
//   run_child kill             ends by SIGKILL
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::cout << argv[i] << '\n';
  } else if (mode == "cat") {
    std::cout << std::cin.rdbuf();
    std::cerr << "end";
  } else if (mode == "env" && argc > 2) {
    const char* v = std::getenv(argv[2]);
    std::cout << (v ? v : "(unset)");
  } else if (mode == "cwd") {
    char buf[4096];
    std::cout << (getcwd(buf, sizeof buf) ? buf : "?");
  } else if (mode == "chatter" && argc > 2) {
    const std::string bytes(std::strtoul(argv[2], nullptr, 10), 'x');
    std::cerr << bytes << std::flush;
    std::cout << bytes;
  } else if (mode == "exit" && argc > 2) {
    return std::atoi(argv[2]);
  } else if (mode == "kill") {
    std::raise(SIGKILL);
  } else {
    return 99;
  }
  return 0;
}
