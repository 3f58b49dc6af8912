/*
 * Turns the arguments into a value that says either to run with certain options or to print a text
 * and exit; nothing is printed or ended here. One pass goes from left to right, and the first help
 * request or error returns at once, so later arguments are not looked at.
 */
#include "desktop/launcher_options.hpp"

#include "desktop/core/utf8_chars.hpp"

#include <charconv>
#include <string_view>

namespace gw::desktop {

namespace {

constexpr const char *kUsage = "usage: gorewright [-h] [--port PORT] [--debug] [--no-window]\n";

constexpr const char *kHelp =
    "\n"
    "Gorewright desktop launcher\n"
    "\n"
    "options:\n"
    "  -h, --help   show this help message and exit\n"
    "  --port PORT  first port considered for the local service (default 8000)\n"
    "  --debug      enable the web view's debug mode and verbose startup logging\n"
    "  --no-window  serve the client for a browser at the printed address instead of opening\n"
    "               a window\n";

// The number must fill the whole text: "80a", "+80", " 80" and an empty text fail, while "0080"
// gives 80. Values too large for an int are reported through ec. The port is changed only on
// success.
bool parse_port(std::string_view text, int &port) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || value < 1 ||
        value > 65535)
        return false;
    port = value;
    return true;
}

// The message may quote arguments; it is printed as UTF-8 (invalid bytes left out).
CommandLine usage_error(const std::string &message) {
    CommandLine line;
    line.run = false;
    line.exit_status = 2;
    line.output = std::string(kUsage) + "gorewright: error: " + message + "\n";
    return line;
}

} // namespace

CommandLine parse_launcher_command_line(const std::vector<std::string> &arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view arg = arguments[i];
        // Order decides: "--help --port x" shows the help, but "--port x --help" reports the bad
        // port.
        if (arg == "-h" || arg == "--help") {
            CommandLine help;
            help.run = false;
            help.output = std::string(kUsage) + kHelp;
            return help;
        }
        if (arg == "--debug") {
            line.options.debug = true;
        } else if (arg == "--no-window") {
            line.options.no_window = true;
        } else if (arg == "--port" || arg.rfind("--port=", 0) == 0) {
            std::string value;
            if (arg == "--port") {
                if (i + 1 >= arguments.size())
                    return usage_error("argument --port: expected one argument");
                // Takes the next argument whatever it looks like and moves past it, so "--port
                // --debug" is reported as the invalid port value '--debug'.
                value = arguments[++i];
            } else {
                // "--port=" is 7 characters long. With nothing after it the value is empty, which
                // parse_port rejects.
                value = std::string(arg.substr(7));
            }
            if (!parse_port(value, line.options.port))
                return usage_error("argument --port: invalid port value: '" +
                                   utf8_drop_invalid(value) + "'");
        } else {
            return usage_error("unrecognized arguments: " + utf8_drop_invalid(arg));
        }
    }
    return line;
}

} // namespace gw::desktop
