#pragma once
/// Failures that carry their own answer to the client.

#include <stdexcept>
#include <string>

namespace gw {

/// Bad input that the user can mend; the service answers 400 with the message unchanged.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Part of a request that could not be read as the numbers it should hold. The caller reads a
/// request whole before the engine runs and hands such a failure to the step that first needs
/// the value; that step throws it, so the steps (and log lines) before it happen as they would
/// for a readable request. The service answers it as a failure of the operation (500).
struct UnreadableInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace gw

#ifdef ENGINE_ASSERTIONS
#include <cstdio>
#include <cstdlib>
#define ENGINE_ASSERT(cond)                                                                        \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: ENGINE_ASSERT(%s) failed\n", __FILE__, __LINE__, #cond);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
#else
#define ENGINE_ASSERT(cond) ((void)0)
#endif
