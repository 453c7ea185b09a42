// Who may reach the station's run folder, $TOVRA_RUN, and the named objects
// in it (the events' FIFOs in events/, the mutexes' lock files).
//
// They belong to the station's user (the effective user of the process that
// makes them) and are reachable only by that user and by the administrators'
// group; every other local user can neither hold, read nor set an event nor
// open a lock file:
//
//   $TOVRA_RUN        02750 station:admins  (0700 without the group)
//   events/           02750 station:admins  (0700)
//   an event's FIFO   0620 station:admins   (0600) the group may set it, not hold or read it
//   a lock file       0640 station:admins   (0600) the group may see whether it is held
//
// TovraSrv names the group (the service key's "AdministratorsGroup") with
// PrepareRunFolder before it makes anything; every object made afterwards,
// by any module or process of the station's user, takes the run folder's
// group and group access from the folder itself, so nothing below the
// service needs the setting. The set-group-ID bit on the folder is the mark
// of a group given that way (a folder that an older station or the umask left
// group-readable grants its group nothing). A run folder made by someone
// else first (a test, a tool) is private to its user until TovraSrv names
// the group.
//
// A folder or object under our names that is not the station's user's (or is
// not the kind of file it should be) is refused, never used or taken over:
// it was planted by someone who could write there once, and whoever holds it
// could stop the station or keep it from starting.
#pragma once

#include <string>
#include <sys/types.h>

namespace tovra {

// Why a named object, or the run folder, could not be had.
enum class NamedObjectFault {
  kNone,
  kBadName,  // a name no file can carry, or one that would leave the folder
  kHeld,     // another process of the station's user holds it: an event's holder, a mutex's owner
  kForeign,  // something under the name that is not the station's user's, or not the right kind of file
  kFailed,   // the system refused (errno in the text)
};

struct NamedObjectError {
  NamedObjectFault fault = NamedObjectFault::kNone;
  std::string text;  // names the path and says what is wrong with it
};

// The group and modes that objects in the run folder get: the folder's own
// group when the folder grants its group access, else none.
struct RunFolderAccess {
  bool group = false;
  gid_t gid = static_cast<gid_t>(-1);
};

// The group of that name: false when no such group exists.
bool LookUpGroup(const std::string& name, gid_t& out);

// Makes $TOVRA_RUN when it is missing (mode 0700, its parents as the umask
// gives them) and checks that it is a folder of the station's user; takes
// away any access that other users, or a group not given by
// PrepareRunFolder, have to it. The access that objects in it get is in
// *access.
bool OpenRunFolder(RunFolderAccess* access, NamedObjectError* error);

// The same, and then gives the folder the group of that name with mode 02750,
// or, when no group of that name exists or the process cannot give files that
// group, mode 0700 with no group access. TovraSrv's first step.
bool PrepareRunFolder(const std::string& group_name, NamedObjectError* error);

// A folder inside the run folder (events/): made when missing, checked and
// given the run folder's access (02750 or 0700) as above.
bool OpenRunSubfolder(const std::string& path, const RunFolderAccess& access, NamedObjectError* error);

// An object just opened (fd) at path: refused unless it is of the file type
// (S_IFIFO, S_IFREG) and the station's user's; then given the modes: the
// owner's mode_bits, the group's group_bits when the access grants them.
bool FitRunObject(int fd, const std::string& path, mode_t type, mode_t owner_bits, mode_t group_bits,
                  const RunFolderAccess& access, NamedObjectError* error);

// The fault and its text in *error (when error is not null); always false.
bool Refuse(NamedObjectError* error, NamedObjectFault fault, std::string text);

}  // namespace tovra
