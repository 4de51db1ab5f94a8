# Shared build rules: warnings, sanitizers and the library / test target helpers.
include(GoogleTest)
find_package(GTest REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

option(TIRNA_TSAN "Build the concurrency-heavy test programs under ThreadSanitizer (target tirna_tsan_tests)" OFF)
set(TIRNA_TSAN_PROGRAMS "^tirna_(platform_async|platform_http|core_.+|testnode.*)_tests$" CACHE STRING
    "Regular expression naming the test programs of the ThreadSanitizer build")
if(TIRNA_TSAN AND TIRNA_SANITIZE)
  message(FATAL_ERROR "TIRNA_TSAN and TIRNA_SANITIZE need separate build folders")
endif()

add_library(tirna_build_flags INTERFACE)
target_compile_options(tirna_build_flags INTERFACE -Wall -Wextra)
# lld links the large test programs several times faster than the default linker, and links are
# what a warm compiler cache cannot save.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TIRNA_HAVE_LLD)
if(TIRNA_HAVE_LLD)
  target_link_options(tirna_build_flags INTERFACE -fuse-ld=lld)
endif()
if(TIRNA_WERROR)
  target_compile_options(tirna_build_flags INTERFACE -Werror)
endif()
if(TIRNA_SANITIZE)
  set(_tirna_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(tirna_build_flags INTERFACE ${_tirna_san})
  target_link_options(tirna_build_flags INTERFACE ${_tirna_san})
endif()
if(TIRNA_TSAN)
  set(_tirna_tsan -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(tirna_build_flags INTERFACE ${_tirna_tsan})
  target_link_options(tirna_build_flags INTERFACE ${_tirna_tsan})
  # ThreadSanitizer cannot follow the fences of Asio's reference counts and would report each as a
  # race; without std::atomic Asio counts with operations it can follow.
  target_compile_definitions(tirna_build_flags INTERFACE BOOST_ASIO_DISABLE_STD_ATOMIC)
  # Builds the selected test programs and what they need, nothing else.
  add_custom_target(tirna_tsan_tests)
  # Reports from inside libraries built without ThreadSanitizer (the HTTP library of the test
  # servers, GLib under the Secret Service client) stem from synchronisation it cannot see there.
  set(TIRNA_TSAN_SUPPRESSIONS ${CMAKE_BINARY_DIR}/tsan-suppressions.txt)
  file(WRITE ${TIRNA_TSAN_SUPPRESSIONS} "race:libcpp-httplib.so\nrace:libglib-2.0.so\n")
endif()

# tirna_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Public headers live in <folder>/include, sources in <folder>/src.
function(tirna_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} tirna_build_flags PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# tirna_tests(<target> SOURCES ... [DEPS ...]): a GoogleTest executable registered with CTest, its
# tests labelled with the program's name. A ThreadSanitizer build registers only the programs
# TIRNA_TSAN_PROGRAMS names; the others stay defined (their folders may set properties on them)
# but are neither built by default nor run.
function(tirna_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock tirna_build_flags)
  set(properties LABELS ${name})
  if(TIRNA_TSAN)
    if(NOT name MATCHES "${TIRNA_TSAN_PROGRAMS}")
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
    add_dependencies(tirna_tsan_tests ${name})
    # A report ends the program at once, which fails its test.
    list(APPEND properties ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:suppressions=${TIRNA_TSAN_SUPPRESSIONS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# tirna_benchmark(<target> SOURCES ... [DEPS ...]): a Google Benchmark executable (not run by CTest).
function(tirna_benchmark name)
  if(NOT TIRNA_BENCHMARKS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main tirna_build_flags)
endfunction()
