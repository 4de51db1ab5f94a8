# The fuzz harnesses under tools/fuzz-*. Every build has each harness as a corpus runner that CTest
# runs briefly over the seed corpus and a fixed series of mutations of it. A build configured with
# TIRNA_FUZZ (Clang, with TIRNA_SANITIZE; scripts/fuzz.sh makes one) has them as libFuzzer
# programs instead, every library of the project instrumented for coverage.
option(TIRNA_FUZZ "Build the fuzz harnesses as libFuzzer programs (Clang)" OFF)

if(TIRNA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "TIRNA_FUZZ needs Clang 16 or later (libFuzzer), not ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  # The flags the normal build gives GCC alone.
  add_compile_options(-Wno-unknown-warning-option)
  # libstdc++ 12 offers <expected> only to compilers announcing the C++20 concepts of P0848
  # (conditionally trivial special members). Clang 16 implements them but announces an older
  # value until Clang 19 for other, unrelated parts.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-U__cpp_concepts> $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
  endif()
  # Every harness and the options scripts/fuzz.sh runs it with, one line each:
  # <name> <program> <seed corpus> <longest input>.
  set(TIRNA_FUZZ_HARNESSES ${CMAKE_BINARY_DIR}/fuzz-harnesses.txt)
  file(WRITE ${TIRNA_FUZZ_HARNESSES} "")
  add_custom_target(tirna_fuzz_harnesses)
endif()

add_library(tirna_fuzz_options INTERFACE)
if(TIRNA_FUZZ)
  target_compile_options(tirna_fuzz_options INTERFACE -fsanitize=fuzzer)
  target_link_options(tirna_fuzz_options INTERFACE -fsanitize=fuzzer)
endif()

# tirna_fuzz_harness(<name> ENTRY <source>... RUNNER <source>... [DEPS <target>...]
#                    [INCLUDES <folder>...] [CORPUS <folder>] [MAX_LEN <bytes>] [RUNS <n>])
# ENTRY defines LLVMFuzzerTestOneInput; RUNNER the corpus runner's main (usually
# tirna::fuzz::run_corpus with the harness's interesting bytes). INCLUDES are private header
# folders of the code under test. CORPUS (default: corpus/ beside
# the CMakeLists.txt) holds the seeds. MAX_LEN (default 4096) is the longest input a campaign
# makes. RUNS is the runner's second argument: the mutations CTest runs (default 2000).
# Defines tirna_fuzz_<name> under TIRNA_FUZZ, otherwise tirna_fuzz_<name>_corpus and the test
# fuzz_<name>_corpus.
function(tirna_fuzz_harness name)
  cmake_parse_arguments(ARG "" "CORPUS;MAX_LEN;RUNS" "ENTRY;RUNNER;DEPS;INCLUDES" ${ARGN})
  if(NOT ARG_CORPUS)
    set(ARG_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 4096)
  endif()
  if(NOT ARG_RUNS)
    set(ARG_RUNS 2000)
  endif()
  if(TIRNA_FUZZ)
    set(program tirna_fuzz_${name})
    add_executable(${program} ${ARG_ENTRY})
    target_link_libraries(${program} PRIVATE ${ARG_DEPS} tirna_fuzz_common tirna_fuzz_options tirna_build_flags)
    add_dependencies(tirna_fuzz_harnesses ${program})
    file(APPEND ${TIRNA_FUZZ_HARNESSES} "${name} ${CMAKE_CURRENT_BINARY_DIR}/${program} ${ARG_CORPUS} ${ARG_MAX_LEN}\n")
  else()
    set(program tirna_fuzz_${name}_corpus)
    add_executable(${program} ${ARG_ENTRY} ${ARG_RUNNER})
    target_link_libraries(${program} PRIVATE ${ARG_DEPS} tirna_fuzz_common tirna_build_flags)
    add_test(NAME fuzz_${name}_corpus COMMAND ${program} ${ARG_CORPUS} ${ARG_RUNS})
  endif()
  target_include_directories(${program} PRIVATE ${ARG_INCLUDES})
endfunction()
