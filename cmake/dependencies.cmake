# Every third-party library comes from the distribution's packages (scripts/setup.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(GEOS REQUIRED)
# Header-only; its exact kernel brings GMP and MPFR.
set(CGAL_DO_NOT_WARN_ABOUT_CMAKE_BUILD_TYPE TRUE)
find_package(CGAL REQUIRED)
find_package(meshoptimizer REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# httplib_dep: the packaged HTTP library, or, in a fuzz build given GOREWRIGHT_HTTPLIB_SOURCE
# (the same version's httplib.cc, scripts/httplib_source.sh), that source compiled with the
# build's coverage hooks so the fuzzer sees into the request and multipart parsers.
set(GOREWRIGHT_HTTPLIB_SOURCE "" CACHE FILEPATH "httplib.cc to compile in place of the shared library")
add_library(httplib_dep INTERFACE)
if(GOREWRIGHT_HTTPLIB_SOURCE)
    add_library(httplib_compiled STATIC ${GOREWRIGHT_HTTPLIB_SOURCE})
    target_compile_options(httplib_compiled PUBLIC ${HTTPLIB_CFLAGS} PRIVATE -w)
    pkg_check_modules(HTTPLIB_DEPS REQUIRED IMPORTED_TARGET openssl zlib libbrotlienc libbrotlidec)
    target_link_libraries(httplib_compiled PUBLIC PkgConfig::HTTPLIB_DEPS Threads::Threads)
    target_link_libraries(httplib_dep INTERFACE httplib_compiled)
else()
    target_link_libraries(httplib_dep INTERFACE PkgConfig::HTTPLIB)
endif()
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)

find_path(CHOLMOD_INCLUDE_DIR cholmod.h PATH_SUFFIXES suitesparse REQUIRED)
find_library(CHOLMOD_LIBRARY cholmod REQUIRED)
add_library(cholmod_dep INTERFACE)
target_include_directories(cholmod_dep SYSTEM INTERFACE ${CHOLMOD_INCLUDE_DIR})
# CHOLMOD's parallel regions run on GCC's libgomp by default, whose fork and join cost per
# region adds up over the many small regions of one factorisation. LLVM's OpenMP runtime
# answers the same GOMP_* entry points; linked ahead of CHOLMOD (and kept even though the link
# alone would not need it) it takes those calls over for every executable that links the engine.
# The solver also runs those regions on the calling thread only (flatten/lscm.cpp).
find_library(LLVM_OPENMP_LIBRARY NAMES omp omp5 PATHS /usr/lib/llvm-14/lib REQUIRED)
target_link_libraries(cholmod_dep INTERFACE
    "-Wl,--push-state,--no-as-needed" ${LLVM_OPENMP_LIBRARY} "-Wl,--pop-state")
# SuiteSparse_config (the allocator table the LSCM solver sets) lives in its own library.
find_library(SUITESPARSECONFIG_LIBRARY suitesparseconfig REQUIRED)
target_link_libraries(cholmod_dep INTERFACE ${CHOLMOD_LIBRARY} ${SUITESPARSECONFIG_LIBRARY})

if(GOREWRIGHT_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
if(GOREWRIGHT_BUILD_DESKTOP)
    pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
endif()
