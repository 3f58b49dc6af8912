#pragma once
/// The launcher's command line: `--port PORT`, `--debug`, `--no-window`, `-h`/`--help`.

#include <string>
#include <vector>

namespace gw::desktop {

/// The service's first port when none is asked for.
inline constexpr int kDefaultPort = 8000;

struct LauncherOptions {
    int port = kDefaultPort; ///< first port considered for the service, 1..65535
    bool debug = false;      ///< the web view's developer extras; recorded in the startup log
    bool no_window = false;  ///< serve the client for a browser instead of opening a window
};

/// What the command line asks for: run with `options`, or print `output` (to standard output
/// for help, standard error for a usage error) and end with `exit_status`.
struct CommandLine {
    bool run = true;
    LauncherOptions options;
    int exit_status = 0;
    std::string output;
};

/// Reads the arguments after the program name. `--port` takes "--port N" or "--port=N" with a
/// whole decimal number from 1 to 65535; any other value, a missing value or an unknown
/// argument gives a usage message and exit status 2. `-h`/`--help` gives the help text
/// (description "Gorewright desktop launcher") and exit status 0. A later `--port` wins.
CommandLine parse_launcher_command_line(const std::vector<std::string> &arguments);

} // namespace gw::desktop
