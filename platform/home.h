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

}  // namespace tovra
