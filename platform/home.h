// Where the station keeps its files. Every module asks here, so that one
// environment variable moves the whole station (tests and the demo use a
// temporary folder and need no root).
#pragma once

#include <string>

namespace tovra {

// $TOVRA_HOME, default /var/lib/tovra.
std::string HomeDir();
// $TOVRA_RUN, default $TOVRA_HOME/run: the run-time objects (events, locks,
// sockets), reachable only by the station's user and the administrators'
// group (run_folder.h says who makes it and with what modes).
std::string RunDir();
// A folder below the home: "etc", "db", "log", "recv", "temp", "scripts".
std::string HomeSubdir(const std::string& name);
// The machine-wide registry store: $TOVRA_HOME/etc/registry.db.
std::string MachineRegistryPath();
// The per-user registry store: $XDG_CONFIG_HOME/tovra/registry.db (default ~/.config).
std::string UserRegistryPath();

// The name of a machine-wide object that each station has one of (the
// statistics memory): `base` itself for the default home, so that outside
// programs find it under its known name, and for any other home `base`, "-"
// and 16 lowercase hexadecimal digits of the 64-bit FNV-1a hash of the home's
// absolute path (HomeDir, made absolute against the working folder and
// normalised, symbolic links not resolved), so that two homes on one machine
// never share the object.
std::string HomeObjectName(const std::string& base);

// A path as the station's settings give it: an absolute one as it stands, a
// relative one below the home folder `subdir` ("log/x.log" as LogFile is
// $TOVRA_HOME/log/log/x.log), never the working folder, which is "/" for a
// service.
std::string HomePath(const std::string& subdir, const std::string& path);

}  // namespace tovra
