/*
 * Turns a tool's argument list into options and operands in one pass from left to right. Each
 * argument is sorted as operand, end mark, long or short form; an option is then looked up in the
 * tool's table, and its value comes from the same argument or the next. The first fault ends the
 * pass with one line, and help ends it with success. ToolArguments answers later questions by
 * searching the collected options.
 */
#include "platform/tool_options.h"

#include <cstdio>

namespace tovra {
namespace {

// Options without a long name are passed over; otherwise "--=x", whose name is empty, would find
// one of them.
const ToolOption* ByName(std::span<const ToolOption> options, std::string_view name) {
  for (const ToolOption& o : options) {
    if (!o.name.empty() && o.name == name) return &o;
  }
  return nullptr;
}

const ToolOption* ByLetter(std::span<const ToolOption> options, char letter) {
  for (const ToolOption& o : options) {
    if (o.letter != 0 && o.letter == letter) return &o;
  }
  return nullptr;
}

// A single character is tried as the letter and as the long name, anything longer as the long name
// alone.
bool Matches(const ToolOption& o, std::string_view name) {
  return name.size() == 1 && o.letter != 0 ? o.letter == name[0] || o.name == name : o.name == name;
}

// How an option is named back to the operator: as it was written.
std::string Shown(const ToolOption& o, bool long_form) {
  return long_form ? "--" + std::string(o.name) : std::string("-") + o.letter;
}

}  // namespace

bool ToolArguments::Has(std::string_view name) const {
  for (const ToolOptionValue& v : options) {
    if (Matches(*v.option, name)) return true;
  }
  return false;
}

std::string ToolArguments::Value(std::string_view name, std::string_view fallback) const {
  std::string value(fallback);
  for (const ToolOptionValue& v : options) {
    // There is no early return, so the last one given wins. An option given as "--to=" yields its
    // empty value, not the fallback.
    if (Matches(*v.option, name)) value = v.value;
  }
  return value;
}

std::vector<std::string> ToolArguments::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const ToolOptionValue& v : options) {
    if (Matches(*v.option, name)) values.push_back(v.value);
  }
  return values;
}

bool ParseToolArguments(const std::vector<std::string>& args, std::span<const ToolOption> options, ToolOrder order,
                        ToolArguments& out, std::string& error) {
  // Collected aside, so a fault leaves out as it was. The stored options are pointers into the
  // caller's table, which must outlive the result.
  ToolArguments parsed;
  bool only_operands = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (only_operands || a.size() < 2 || a[0] != '-') {
      parsed.operands.push_back(a);
      if (order == ToolOrder::kOptionsBeforeFirst) only_operands = true;
      continue;
    }
    if (a == "--") {
      only_operands = true;
      continue;
    }
    const bool long_form = a[1] == '-';
    const ToolOption* option = nullptr;
    std::string value;
    bool inline_value = false;
    if (long_form) {
      const std::size_t eq = a.find('=');
      // In "--to=a:1" eq is 4, so two characters from position 2 give "to". Only the first '='
      // splits, so a value may hold more of them.
      const std::string_view name = std::string_view(a).substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      if (name == "help") {
        out = ToolArguments{};
        out.help = true;
        return true;
      }
      option = ByName(options, name);
      if (!option) {
        error = "unknown option --" + std::string(name);
        return false;
      }
      if (eq != std::string::npos) {
        inline_value = true;
        value = a.substr(eq + 1);
      }
    } else {
      // A tool with an h option of its own keeps it; --help is tested before the table and cannot
      // be taken over.
      if (a[1] == 'h' && !ByLetter(options, 'h')) {
        out = ToolArguments{};
        out.help = true;
        return true;
      }
      option = ByLetter(options, a[1]);
      if (!option) {
        error = std::string("unknown option -") + a[1];
        return false;
      }
      if (a.size() > 2) {
        // Letters are not bundled: what follows the first one is its value or a fault.
        if (!option->takes_value) {
          error = "unknown option " + a;
          return false;
        }
        inline_value = true;
        value = a.substr(2);
      }
    }
    if (!option->takes_value && inline_value) {
      error = Shown(*option, long_form) + " takes no value";
      return false;
    }
    if (option->takes_value && !inline_value) {
      if (i + 1 >= args.size()) {
        error = Shown(*option, long_form) + " needs a value";
        return false;
      }
      // Taken whatever it looks like: "--to --wait" gives to the value "--wait". Moving i keeps
      // the loop from reading it again.
      value = args[++i];
    }
    parsed.options.push_back(ToolOptionValue{option, std::move(value)});
  }
  out = std::move(parsed);
  return true;
}

int ToolUsageExit(std::string_view program, std::string_view usage, std::string_view error) {
  if (error.empty()) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  // The views need not end in a zero byte, so their lengths go along.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(error.size()), error.data());
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return 2;
}

std::vector<std::string> ToolArgumentsOf(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace tovra
