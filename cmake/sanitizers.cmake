if(GOREWRIGHT_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(ENGINE_ASSERTIONS=1)
endif()

# Fuzz builds: every target gets libFuzzer's coverage hooks and both sanitizers; only the fuzz
# executables link libFuzzer's driver (fuzz/CMakeLists.txt).
if(GOREWRIGHT_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "GOREWRIGHT_BUILD_FUZZ needs clang (libFuzzer); configure with CXX=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # The usual signal for code that shrinks its size thresholds so that short inputs reach
    # what only large ones would (the JSON reader's and writer's helper threads).
    add_compile_definitions(ENGINE_ASSERTIONS=1 FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
endif()
