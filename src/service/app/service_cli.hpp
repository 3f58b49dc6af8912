#pragma once
/// The service as a command: `[--port N]` (default 8000), serving in the foreground until the
/// process is killed.

namespace gw::service {

/// Parses the command line, makes the process runtime, sets the service up from the install
/// root found beside the executable and the data directory of the environment, prints the address
/// it serves and serves. Returns the process exit status (2 for a bad command line, 1 for a failed
/// set-up).
int run_service_command(int argc, char **argv);

} // namespace gw::service
