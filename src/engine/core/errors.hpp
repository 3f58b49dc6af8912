#pragma once
/// Failures that carry their own answer to the client.

#include <stdexcept>
#include <string>

namespace gw {

/// Bad input that the user can mend; the service answers 400 with the message unchanged.
struct InputError : std::runtime_error {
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
