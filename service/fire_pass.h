// The scheduler's fire pass, apart from its thread, its clock and its
// database: given the loaded entries and the local time now, it steps each
// entry's schedule and answers which scripts start, which rows are deleted and
// when to look again.
//
// For each entry, from the last to the first: an occurrence more than
// `lateness` back is skipped to the first one not before now - lateness (or
// to the last one, when the schedule ends on the way); an occurrence before
// now then starts the script and steps the schedule on. An entry whose
// schedule is no longer active (ended, never valid, failed) is deleted. The
// next wake is the earliest current occurrence, but at most two minutes from
// now. Each pass starts an entry's script at most once; further overdue
// occurrences come in the following passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/oledatetime.h"
#include "schedule/schedule.h"
#include "service/schedule_database.h"

namespace tovra {

inline constexpr std::chrono::seconds kScheduleLateness{60};
inline constexpr std::chrono::seconds kScheduleHorizon{120};

// One loaded row with its schedule, initialised from ScheduleInfo (an
// unreadable row gets no rule, so its schedule never becomes active).
struct ScheduleEntry {
  explicit ScheduleEntry(ScheduleRow loaded);
  ScheduleRow row;
  Schedule schedule;
};

struct ScriptStart {
  std::int64_t id;
  std::string path;
  std::string init;
  friend bool operator==(const ScriptStart&, const ScriptStart&) = default;
};

struct FireOutcome {
  std::vector<ScriptStart> runs;        // in the order the pass met them
  std::vector<std::int64_t> deletions;  // ids, likewise
  OleDateTime next_wake;
};

// Removes the deleted entries from `entries`; the others keep their order.
FireOutcome FirePass(std::vector<ScheduleEntry>& entries, const OleDateTime& now,
                     std::chrono::seconds lateness = kScheduleLateness);

// The wait until the next wake: its whole seconds from now, and at least one
// second.
std::int64_t WaitMilliseconds(const OleDateTime& now, const OleDateTime& next_wake);

}  // namespace tovra
