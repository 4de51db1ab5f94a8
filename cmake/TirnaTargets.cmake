# Shared build rules: warnings, sanitizers and the library / test target helpers.
include(GoogleTest)
find_package(GTest REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

option(TIRNA_TSAN "Build the concurrency-heavy test programs under ThreadSanitizer (target tirna_tsan_tests)" OFF)
set(TIRNA_TSAN_PROGRAMS "^tirna_(platform_async|platform_http|platform_desktop|platform_audio|platform_webrtc|platform_a11y|core|core_audio|testnode.*|backend)_tests$" CACHE STRING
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
# Each test program carries the names of every function it links in its debug strings; compressed,
# a program takes a quarter of the disk (a sanitizer build folder held 34 GB without), and
# debuggers and the sanitizers' symbolizer read the sections as they are.
check_linker_flag(CXX -Wl,--compress-debug-sections=zlib TIRNA_HAVE_COMPRESSED_DEBUG)
if(TIRNA_HAVE_COMPRESSED_DEBUG)
  target_link_options(tirna_build_flags INTERFACE -Wl,--compress-debug-sections=zlib)
endif()
if(TIRNA_WERROR)
  target_compile_options(tirna_build_flags INTERFACE -Werror)
endif()
# A test program's own code (the cases, not the code under test or the test node) is compiled
# without optimisation in every build: it runs once per case, and optimising its coroutines and
# assertions costs about a third of its compile time. The code under test keeps the build's level,
# which in the sanitizer builds is -Og: unoptimised, the instrumented programs run several times
# slower (the window tests most), while -Og runs them as fast as -O1 and compiles about a third
# faster. Optimised beside the instrumentation, GCC 12 guesses
# uninitialised uses inside the standard library (std::regex's states); the normal build keeps that
# warning.
set(_tirna_test_code $<BOOL:$<TARGET_PROPERTY:TIRNA_TEST_CODE>>)
target_compile_options(tirna_build_flags INTERFACE $<${_tirna_test_code}:-O0>)
if(TIRNA_SANITIZE OR TIRNA_TSAN)
  target_compile_options(tirna_build_flags INTERFACE $<$<AND:$<CONFIG:Debug>,$<NOT:${_tirna_test_code}>>:-Og>
                         $<$<CONFIG:Debug>:-Wno-maybe-uninitialized>)
endif()
if(TIRNA_SANITIZE)
  set(_tirna_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(tirna_build_flags INTERFACE ${_tirna_san})
  target_link_options(tirna_build_flags INTERFACE ${_tirna_san})
  # UndefinedBehaviorSanitizer's checks on every pointer use (null, alignment, object size) are left
  # to AddressSanitizer, which checks every access itself (a null one ends the program with its
  # stack, one out of bounds is reported more exactly): beside it they doubled the build's compile
  # time. A test program's own code is spared the dynamic type checks too; the code under test
  # keeps them.
  target_compile_options(tirna_build_flags INTERFACE -fno-sanitize=null,alignment,object-size
                         $<${_tirna_test_code}:-fno-sanitize=vptr>)
  # Libraries that keep allocations for the life of the process and are built without frame
  # pointers, so their allocations' stacks end inside them: GLib, GStreamer and libnice (the type
  # system, their thread pools, the WebRTC layer's loop), OpenSSL's buffers that GStreamer's DTLS
  # element sometimes leaves behind when a connection ends mid-handshake, and Mesa's software GL
  # driver, which the window tests keep loaded so its frames can be named.
  set(TIRNA_LSAN_SUPPRESSIONS ${CMAKE_BINARY_DIR}/lsan-suppressions.txt)
  file(WRITE ${TIRNA_LSAN_SUPPRESSIONS} "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
       "leak:libgstreamer-1.0.so\nleak:libgstbase-1.0.so\nleak:libgstwebrtc\nleak:libgstsdp-1.0.so\n"
       "leak:libnice.so\nleak:libgstrtp\nleak:libgstdtls\nleak:libgstsrtp\nleak:libgstsctp\nleak:libgstnice\n"
       "leak:libcrypto.so.3\nleak:swrast_dri.so\nleak:libGLX_mesa.so\n")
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
  # servers, GLib under the Secret Service client, GLib's D-Bus worker under the notifications,
  # PortAudio, ALSA and PulseAudio under the audio device tests) stem from synchronisation it
  # cannot see there.
  set(TIRNA_TSAN_SUPPRESSIONS ${CMAKE_BINARY_DIR}/tsan-suppressions.txt)
  # GStreamer's WebRTC stack (its plugins, libnice, libsrtp, GObject's libffi marshalling) is built
  # without it too, and hands OpenSSL's buffers of its DTLS connection between its threads under
  # its own locks.
  file(WRITE ${TIRNA_TSAN_SUPPRESSIONS} "race:libcpp-httplib.so\nrace:libglib-2.0.so\nrace:libgio-2.0.so\n"
       "race:libportaudio.so\nrace:libasound.so\nrace:libpulse.so\nrace:libpulsecommon\n"
       "race:libasound_module_pcm_pulse.so\n"
       "race:libgobject-2.0.so\nrace:libgstreamer-1.0.so\nrace:libgstbase-1.0.so\nrace:libgstapp-1.0.so\n"
       "race:libgstwebrtc\nrace:libgstrtp\nrace:libgstsrtp\nrace:libgstdtls\nrace:libgstsctp\nrace:libgstnice\n"
       "race:libnice.so\nrace:libsrtp2.so\nrace:libffi.so\ncalled_from_lib:libcrypto.so.3\ncalled_from_lib:libssl.so.3\n"
       # the thread-local blocks of the plugins GStreamer loads at run time, freed by the loader
       "race:_dl_deallocate_tls\nrace:allocate_dtv_entry\n"
       # Mesa's software GL driver, whose drawing threads the accessibility tests' window starts
       "race:swrast_dri.so\n")
endif()

# Most units include Asio's coroutines, nlohmann-json and GoogleTest, and parsing those and
# generating the code each unit instantiates from them costs far more than the unit's own code.
# Compiled in batches, a target pays that once per batch: the files of a target share most of what
# they instantiate, so the larger the batch, the less is generated twice. A batch names its files
# relative to the checkout, so the compiler cache of one checkout serves a fresh one elsewhere.
option(TIRNA_UNITY_BUILD "Compile the sources of each target in batches" ON)
set(TIRNA_UNITY_BATCH_SIZE 24 CACHE STRING "Most sources compiled together as one unit, on average")

# tirna_batched_sources(<target> <source>...): adds <source>... to <target>. The target's C++ files
# of the checkout get n / TIRNA_UNITY_BATCH_SIZE batches (rounded, at least one), and a file goes to
# the batch its path hashes to. So adding or removing a file rewrites the one batch it belongs to
# (all of them only when the batch count changes), and the others keep their compiled objects.
# Generated files and those marked SKIP_UNITY_BUILD_INCLUSION stay units of their own.
function(tirna_batched_sources target)
  set(units "")
  set(batchable "")
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_source_file_property(own_unit ${path} SKIP_UNITY_BUILD_INCLUSION)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_checkout)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE generated)
    if(TIRNA_UNITY_BUILD AND path MATCHES "[.]cpp$" AND in_checkout AND NOT generated AND NOT own_unit)
      list(APPEND batchable ${path})
    else()
      list(APPEND units ${source})
    endif()
  endforeach()
  list(LENGTH batchable count)
  if(count LESS 2)
    target_sources(${target} PRIVATE ${ARGN})
    return()
  endif()
  # GCC takes the files of a batch for headers: it would warn that a template instantiated with a
  # file's own types may differ between units, which cannot happen to a file compiled once. With
  # more code in view it also inlines Asio's coroutine frame allocator far enough to see
  # aligned_alloc on one side and the frame's own operator delete on the other, and calls that a
  # mismatch although that operator delete frees with free().
  target_compile_options(${target} PRIVATE -iquote ${PROJECT_SOURCE_DIR}
                         -Wno-subobject-linkage -Wno-mismatched-new-delete)
  list(SORT batchable)
  math(EXPR batches "(2 * ${count} + ${TIRNA_UNITY_BATCH_SIZE}) / (2 * ${TIRNA_UNITY_BATCH_SIZE})")
  if(batches LESS 1)
    set(batches 1)
  endif()
  foreach(batch RANGE 1 ${batches})
    set(content_${batch} "")
  endforeach()
  foreach(path IN LISTS batchable)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    string(MD5 digest "${relative}")
    string(SUBSTRING ${digest} 0 7 digest)
    math(EXPR batch "0x${digest} % ${batches} + 1")
    string(APPEND content_${batch} "#include \"${relative}\"\n")
  endforeach()
  foreach(batch RANGE 1 ${batches})
    if(content_${batch} STREQUAL "")
      continue()
    endif()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${batch}.cpp)
    file(CONFIGURE OUTPUT ${unit}
         CONTENT "// Generated by the build: one unit compiling several sources of ${target}.\n${content_${batch}}"
         @ONLY)
    list(APPEND units ${unit})
  endforeach()
  target_sources(${target} PRIVATE ${units})
endfunction()

# Every public header compiles on its own, which the batches would hide: the normal build compiles
# one unit per header, without optimisation or debug info so that each costs little more than
# its parsing, and a test says whether they are all built. The sanitizer builds leave them out.
option(TIRNA_HEADER_CHECK "Compile each public header on its own" ON)
if(TIRNA_HEADER_CHECK AND NOT TIRNA_SANITIZE AND NOT TIRNA_TSAN)
  add_custom_target(tirna_header_check ALL)
  add_test(NAME PublicHeaders.EachCompilesOnItsOwn
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target tirna_header_check)
endif()

# tirna_header_units(<library>): the units that compile each header under <folder>/include alone.
function(tirna_header_units name)
  if(NOT TARGET tirna_header_check)
    return()
  endif()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/*.hpp)
  if(NOT headers)
    return()
  endif()
  set(units "")
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH included ${CMAKE_CURRENT_SOURCE_DIR}/include ${header})
    string(MAKE_C_IDENTIFIER "${included}" unit_name)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}_headers/${unit_name}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${included}\"\n" @ONLY)
    list(APPEND units ${unit})
  endforeach()
  add_library(${name}_headers OBJECT EXCLUDE_FROM_ALL ${units})
  target_link_libraries(${name}_headers PRIVATE ${name})
  target_compile_options(${name}_headers PRIVATE -O0 -g0)
  add_dependencies(tirna_header_check ${name}_headers)
endfunction()

# tirna_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Public headers live in <folder>/include, sources in <folder>/src.
function(tirna_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC)
  tirna_batched_sources(${name} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} tirna_build_flags PRIVATE ${ARG_PRIVATE_DEPS})
  tirna_header_units(${name})
endfunction()

# A process per test case pays each program's start (and a window test's virtual screen) once per
# case, which under the sanitizers is most of the test run; a build may run each program once. A
# whole program under the sanitizers on two cores takes several times CTest's usual bound of one
# case, so it gets a bound of its own.
option(TIRNA_WHOLE_TEST_PROGRAMS "Register each test program as one CTest test instead of one per case" OFF)
set(TIRNA_WHOLE_TEST_TIMEOUT 2400 CACHE STRING "Seconds a whole test program may run")

# tirna_tests(<target> SOURCES ... [DEPS ...] [SHARDS <n>]): a GoogleTest executable registered
# with CTest, its tests labelled with the program's name. Run whole, a program of many cases is
# registered as <n> tests, each running every n-th case (GoogleTest's sharding), so that a parallel
# test run has several to spread. A ThreadSanitizer build registers only the programs
# TIRNA_TSAN_PROGRAMS names; the others stay defined (their folders may set properties on them)
# but are neither built by default nor run.
function(tirna_tests name)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name})
  set_target_properties(${name} PROPERTIES TIRNA_TEST_CODE ON)
  tirna_batched_sources(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock tirna_build_flags)
  set(environment "")
  if(TIRNA_TSAN)
    if(NOT name MATCHES "${TIRNA_TSAN_PROGRAMS}")
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
    add_dependencies(tirna_tsan_tests ${name})
    # A report ends the program at once, which fails its test.
    list(APPEND environment "TSAN_OPTIONS=halt_on_error=1:suppressions=${TIRNA_TSAN_SUPPRESSIONS}")
  endif()
  if(TIRNA_SANITIZE)
    list(APPEND environment "LSAN_OPTIONS=suppressions=${TIRNA_LSAN_SUPPRESSIONS}")
  endif()
  if(NOT TIRNA_WHOLE_TEST_PROGRAMS)
    set(properties LABELS ${name})
    if(environment)  # one entry at most: the discovered tests' properties are a plain list
      list(APPEND properties ENVIRONMENT ${environment})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
    return()
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(test ${name})
    set(test_environment ${environment})
    if(ARG_SHARDS GREATER 1)
      set(test ${name}/${shard})
      list(APPEND test_environment GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${shard})
    endif()
    add_test(NAME ${test} COMMAND ${name})
    set_tests_properties(${test} PROPERTIES LABELS ${name} TIMEOUT ${TIRNA_WHOLE_TEST_TIMEOUT})
    if(test_environment)
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${test_environment}")
    endif()
  endforeach()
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
