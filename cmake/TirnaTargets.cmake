# Shared build rules: warnings, sanitizers and the library / test target helpers.
include(GoogleTest)
find_package(GTest REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

add_library(tirna_build_flags INTERFACE)
target_compile_options(tirna_build_flags INTERFACE -Wall -Wextra)
if(TIRNA_WERROR)
  target_compile_options(tirna_build_flags INTERFACE -Werror)
endif()
if(TIRNA_SANITIZE)
  set(_tirna_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(tirna_build_flags INTERFACE ${_tirna_san})
  target_link_options(tirna_build_flags INTERFACE ${_tirna_san})
endif()

# tirna_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Public headers live in <folder>/include, sources in <folder>/src.
function(tirna_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} tirna_build_flags PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# tirna_tests(<target> SOURCES ... [DEPS ...]): a GoogleTest executable registered with CTest.
function(tirna_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock tirna_build_flags)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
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
