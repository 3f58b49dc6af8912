# Warning flags for our own targets; third-party headers come in as SYSTEM.
add_library(gorewright_warnings INTERFACE)
target_compile_options(gorewright_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(PROJECT_WERROR)
    target_compile_options(gorewright_warnings INTERFACE -Werror)
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_definitions(_GLIBCXX_ASSERTIONS EIGEN_INITIALIZE_MATRICES_BY_NAN ENGINE_ASSERTIONS=1)
endif()
