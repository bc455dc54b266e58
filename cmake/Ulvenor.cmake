# Shared build conventions of every module.

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# One program folder: the executable, its shared libraries and plug-ins sit side by side,
# as the program expects to find its libraries next to itself.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_BUILD_RPATH "$ORIGIN")
set(CMAKE_INSTALL_RPATH "$ORIGIN")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

find_package(Qt6 6.4 REQUIRED COMPONENTS
  Core Gui Widgets Svg Sql PrintSupport DBus Multimedia Network WebSockets Test)
find_package(PkgConfig REQUIRED)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
find_package(GTest REQUIRED)
include(GoogleTest)

# Sanitizer builds (docs/fuzzing.md), each in a build folder of its own:
#   -DULV_SANITIZE=ON: everything with AddressSanitizer and UndefinedBehaviorSanitizer;
#   -DULV_FUZZ=ON (clang only): the same, plus the libFuzzer programs under fuzz/.
option(ULV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ULV_FUZZ "Build the libFuzzer programs under fuzz/ (clang)" OFF)
if(ULV_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ULV_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
if(ULV_SANITIZE OR ULV_FUZZ)
  # Every check stops the program, and so does a recoverable one under UBSAN_OPTIONS=halt_on_error=1.
  # Only the null-argument check is recoverable, so that fuzz/ubsan.supp can name the one
  # place in Qt 6.4's headers that passes null to memcmp when it compares two empty lists.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fsanitize-recover=nonnull-attribute -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ULV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Libraries with a face: a shared library exports only what its headers mark with its
# export macro (<NAME>_EXPORT from <name>_export.h, which ulv_library generates into
# build/exports); everything else, inline functions included, stays inside it.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
include(GenerateExportHeader)
include_directories(${CMAKE_BINARY_DIR}/exports)

# glib's headers (under librsvg) use the word "signals".
add_compile_definitions(QT_NO_KEYWORDS)
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# ulv_library(<name> SHARED|STATIC SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Sources are listed, relative to the module folder; scripts/check-sources.py (ctest
# check_sources) finds a file of the tree that no target lists.
function(ulv_library name type)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} ${type} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  if(type STREQUAL "SHARED")
    string(TOLOWER ${name} lower)
    generate_export_header(${name} EXPORT_FILE_NAME ${CMAKE_BINARY_DIR}/exports/${lower}_export.h)
  endif()
  # A shared library names every library it needs: the link, not only the layering check,
  # refuses a call upward (the sanitizers' runtimes are left to the program).
  if(type STREQUAL "SHARED" AND NOT (ULV_SANITIZE OR ULV_FUZZ))
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
  if(type STREQUAL "STATIC")
    ulv_link_check(${name})
  endif()
endfunction()

# ulv_link_check(<static library>): the static half of the program gets the shared libraries'
# check. An archive is never linked on its own, so a call upward (into a library it does not
# name, or into the program) would only fail, or silently resolve, in the program's link; here
# the whole archive is linked into a stub program (build/linkcheck/<name>_linkcheck) with only
# the libraries it names, so such a call does not build.
file(WRITE ${CMAKE_BINARY_DIR}/linkcheck/stub_main.cpp "int main() { return 0; }\n")
function(ulv_link_check name)
  if(ULV_SANITIZE OR ULV_FUZZ)
    return()
  endif()
  add_executable(${name}_linkcheck ${CMAKE_BINARY_DIR}/linkcheck/stub_main.cpp)
  target_link_libraries(${name}_linkcheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
  set_target_properties(${name}_linkcheck PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linkcheck
    AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

# ULV_XRUN: the command prefix of every test that needs a real X server with a window manager
# (scripts/xtest-run.sh: an Xvfb and openbox of the test's own, the xcb platform), empty
# where Xvfb, openbox or xprop is missing; `${ULV_XRUN} --screen 1600x1000x24 prog` picks
# another screen than 1920x1080. Its start waits up to a minute, so such tests keep
# ULV_XTEST_TIMEOUT, far above it.
find_program(ULV_XVFB Xvfb)
find_program(ULV_OPENBOX openbox)
find_program(ULV_XPROP xprop)
find_program(ULV_XAUTH xauth)
if(ULV_XVFB AND ULV_OPENBOX AND ULV_XPROP AND ULV_XAUTH)
  set(ULV_XRUN ${PROJECT_SOURCE_DIR}/scripts/xtest-run.sh)
else()
  set(ULV_XRUN "")
  message(STATUS "Xvfb, openbox, xprop or xauth missing: the tests on a real X server are left out")
endif()
set(ULV_XTEST_TIMEOUT 300)

# ulv_tests(<module> SOURCES ... [DEPS ...]): one GoogleTest executable of the module's listed
# test sources, with the shared test main (offscreen platform, private settings folders,
# recording UI). tests/helpers/ holds small programs that tests start; each module builds its own.
function(ulv_tests name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_tests ${A_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${A_DEPS} ulvtestmain GTest::gtest GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE
    ULV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    ULV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
