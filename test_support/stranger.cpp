/*
 * Builds a setpriv command line that changes uid and gid before the command starts, and runs it
 * through RunProgram. StrangerUnavailable tries that same path with "id -u", so a test learns
 * beforehand whether it works here. The last two functions prepare what the stranger meets: a
 * folder's mode and a group it is not in.
 */
#include "test_support/stranger.h"

#include <cstdlib>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::test {
namespace {

// setpriv's path, for programs started without a search of PATH.
std::string Setpriv() {
  const char* path = std::getenv("PATH");
  std::string folders = path && *path ? path : "/usr/bin:/bin";
  // For "/usr/bin:/bin" the pieces are 0 to 8 and 9 to 13; at then becomes 14, past the size of
  // 13, and the loop ends. Empty pieces are skipped by end > at.
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(at, end - at) + "/setpriv";
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  // The bare name leaves the failure to the start of the program, whose reason StrangerUnavailable
  // passes on.
  return "setpriv";
}

}  // namespace

std::vector<std::string> AsStranger(const std::vector<std::string>& argv, std::optional<gid_t> group) {
  const std::string id = std::to_string(kStrangerUid);
  std::vector<std::string> line = {Setpriv(), "--reuid=" + id, "--regid=" + id};
  // One of the two options is given each time, so that the command keeps none of the caller's own
  // supplementary groups.
  line.push_back(group ? "--groups=" + std::to_string(*group) : std::string("--clear-groups"));
  // Ends setpriv's options, so that a dash in argv is left to the command.
  line.push_back("--");
  line.insert(line.end(), argv.begin(), argv.end());
  return line;
}

ProgramRun RunAsStranger(const std::vector<std::string>& argv, std::optional<gid_t> group, const RunOptions& options) {
  return RunProgram(AsStranger(argv, group), options);
}

std::string StrangerUnavailable() {
  if (geteuid() != 0) return "the access cases need root, to run commands as uid 65534";
  const ProgramRun probe = RunAsStranger({"id", "-u"});
  if (probe.exit != 0) return "setpriv cannot run a command as uid 65534: " + probe.err;
  if (probe.out != std::to_string(kStrangerUid) + "\n") return "setpriv ran the command as uid " + probe.out;
  return {};
}

void OpenToStrangers(const std::string& folder) { chmod(folder.c_str(), 0755); }

bool GroupForAdministrators(std::string& name, gid_t& gid) {
  // A group of the system's own that uid 65534 is not in; the station's
  // default name first, for a machine that has it.
  for (const char* candidate : {"tovra-admin", "adm", "staff", "users", "sys", "daemon", "bin"}) {
    const group* g = getgrnam(candidate);
    // A group with the stranger's own id is no use, since AsStranger makes that id its primary
    // group.
    if (!g || g->gr_gid == kStrangerUid) continue;
    bool member = false;
    for (char** m = g->gr_mem; m && *m; ++m) member = member || std::string(*m) == "nobody";
    if (member) continue;
    name = candidate;
    gid = g->gr_gid;
    return true;
  }
  return false;
}

}  // namespace tovra::test
