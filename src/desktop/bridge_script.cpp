/*
 * Assembles the page's bridge script as text: the names in kBridgeMethods become a JavaScript
 * array literal, the channel name a property access.
 */
#include "desktop/bridge_script.hpp"

namespace gw::desktop {

std::string bridge_page_script() {
    std::string names;
    // Names are quoted but not escaped, so an entry of kBridgeMethods must not hold a quote, a
    // backslash or a line break.
    for (const auto method : kBridgeMethods) {
        if (!names.empty())
            names += ", ";
        names += "\"";
        names += method;
        names += "\"";
    }
    // Written after `handlers.` as a property name, so the channel must be a valid JavaScript
    // identifier. The std::string copy is needed for joining with `+`.
    const std::string channel(kBridgeChannel);
    // Undefined arguments become null in the JSON array, so trailing ones are dropped first:
    // the bridge then applies its own defaults for them.
    return "(function () {\n"
           "  \"use strict\";\n"
           "  const handlers = window.webkit && window.webkit.messageHandlers;\n"
           "  const channel = handlers && handlers." +
           channel +
           ";\n"
           "  if (!channel || window.gorewrightDesktop) return;\n"
           "  const api = {};\n"
           "  for (const method of [" +
           names +
           "]) {\n"
           "    api[method] = function (...args) {\n"
           "      while (args.length && args[args.length - 1] === undefined) args.pop();\n"
           "      return channel.postMessage({ method, args: JSON.stringify(args) })\n"
           "        .then((answer) => String(answer));\n"
           "    };\n"
           "  }\n"
           "  Object.defineProperty(window, \"gorewrightDesktop\", {\n"
           "    value: Object.freeze(api), enumerable: true, writable: false, configurable: false\n"
           "  });\n"
           "})();\n";
}

} // namespace gw::desktop
