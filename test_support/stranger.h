// Another local user for the access tests: commands run as uid 65534
// ("nobody"), with no groups or with one supplementary group, through
// setpriv(1). The tests run as root; where setpriv, root or the uid is not
// to be had, the cases cannot run and StrangerUnavailable says why (for
// GTEST_SKIP).
//
//   if (const std::string why = StrangerUnavailable(); !why.empty()) GTEST_SKIP() << why;
//   OpenToStrangers(home.folder().path());        // as scripts/station leaves a home: 0755
//   EXPECT_NE(RunAsStranger({"sh", "-c", "printf x > \"$1\"", "sh", fifo}).exit, 0);
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "test_support/run_program.h"

namespace tovra::test {

inline constexpr uid_t kStrangerUid = 65534;

// Empty when the stranger's commands can run here, else the reason.
std::string StrangerUnavailable();

// argv run as the stranger (argv[0] a path or a name in PATH); with a group,
// that group is its one supplementary group.
ProgramRun RunAsStranger(const std::vector<std::string>& argv, std::optional<gid_t> group = std::nullopt,
                         const RunOptions& options = {});
// The same command line (setpriv by its path), for starting it in the background.
std::vector<std::string> AsStranger(const std::vector<std::string>& argv, std::optional<gid_t> group = std::nullopt);

// Gives the folder mode 0755, as a home made by scripts/station has, so that
// a stranger could reach what the station leaves open inside it.
void OpenToStrangers(const std::string& folder);

// The name and id of a group that exists on this machine and that the
// stranger is not in, for the administrators' group; false when none is found.
bool GroupForAdministrators(std::string& name, gid_t& gid);

}  // namespace tovra::test
