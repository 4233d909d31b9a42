# Helpers that give every target of the suite the same build rules.

# Warnings for our own code; third-party headers come in as system includes.
function(kdx_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()

# A room of the substitute platform: a shared library, one per process like the system it stands in
# for, so handles, last-error values and the COM runtime are process-wide. Only declarations marked
# PLAT_API are exported.
function(kdx_platform_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set_target_properties(${name} PROPERTIES OUTPUT_NAME "kdx${name}" INSTALL_RPATH "$ORIGIN")
    # The fuzz tree's sanitizer and coverage runtimes live in the fuzz executables (clang links them
    # statically there), so its shared libraries leave those symbols to the executable.
    if(NOT KDX_FUZZ)
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    kdx_warnings(${name})
endfunction()

# Suite code compiled into every deliverable that uses it: a static library with hidden symbols, so each
# deliverable keeps its own module state (log holder, feature levels).
function(kdx_suite_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    kdx_warnings(${name})
endfunction()

# How test programs are compiled: at the tree's level (-O2 in the default tree, where GCC's bounds warnings
# are the ones the suite is kept clean of), with line tables only (-g1), which give backtraces with files
# and lines. Trees with a build type of their own (Debug for the sanitizers and the lint tree) keep it.
set(KDX_TEST_COMPILE_OPTIONS "$<$<CONFIG:RelWithDebInfo>:-g1>")
# A test program marked UNITY is compiled as a unity build: its files go into translation units of up to
# eight files each, which parse the shared headers once. Only programs whose files define no helpers of
# the same name are marked. KDX_UNITY_TESTS OFF compiles every file on its own (the lint tree does, so
# each file is parsed as it is).
option(KDX_UNITY_TESTS "Build the test programs marked UNITY as unity builds" ON)

# GoogleTest, GoogleMock and the standard headers the tests use most, compiled once for every test
# program (kdx_test_pch_plain, kdx_test_pch_qt). A test program's own macros (paths of the programs it runs) do not touch them.
set(KDX_TEST_PCH_HEADERS <gmock/gmock.h> <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable>
    <cstdint> <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <span>
    <sstream> <string> <string_view> <thread> <vector>)
# They are written into one header, which the default tree's shared headers are built from and which
# scripts/lint precompiles with the lint tree's flags for the test units.
set(KDX_TEST_PCH_HEADER "${CMAKE_BINARY_DIR}/kdx_test_pch.h")
list(TRANSFORM KDX_TEST_PCH_HEADERS PREPEND "#include " OUTPUT_VARIABLE kdx_test_pch_lines)
list(JOIN kdx_test_pch_lines "\n" kdx_test_pch_lines)
file(CONFIGURE OUTPUT "${KDX_TEST_PCH_HEADER}" CONTENT "#pragma once\n${kdx_test_pch_lines}\n")

function(kdx_test_flags target)
    target_compile_options(${target} PRIVATE ${KDX_TEST_COMPILE_OPTIONS})
    kdx_warnings(${target})
endfunction()

# The targets that compile the tests' precompiled headers; test programs reuse them. They are executables
# like the tests, so that they are compiled with the same code model (-fPIE). Qt makes its users compile
# with -fPIC and its own macros: test programs that link Qt reuse a header made with Qt (`flavour` qt),
# which also holds the Qt headers the panel's tests include.
function(kdx_test_pch_target flavour)
    set(pch kdx_test_pch_${flavour})
    if(TARGET ${pch})
        return()
    endif()
    set(main "${CMAKE_BINARY_DIR}/kdx_test_pch_main.cpp")
    file(CONFIGURE OUTPUT "${main}" CONTENT "int main() { return 0; }\n")
    add_executable(${pch} EXCLUDE_FROM_ALL "${main}")
    target_link_libraries(${pch} PRIVATE GTest::gmock GTest::gtest)
    set(headers "${KDX_TEST_PCH_HEADER}")
    if(flavour STREQUAL "qt")
        target_link_libraries(${pch} PRIVATE Qt5::Widgets)
        list(APPEND headers <QApplication> <QFile> <QString> <QWidget>)
    endif()
    target_precompile_headers(${pch} PRIVATE ${headers})
    set_target_properties(${pch} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    kdx_test_flags(${pch})
endfunction()

# A test program's compile rules: the test flags, the shared precompiled header (made with Qt when `deps`
# name a Qt library) and, for `unity`, a unity build.
function(kdx_test_build_rules target deps unity)
    kdx_test_flags(${target})
    set(flavour plain)
    if(deps MATCHES "Qt5::")
        set(flavour qt)
    endif()
    kdx_test_pch_target(${flavour})
    target_precompile_headers(${target} REUSE_FROM kdx_test_pch_${flavour})
    # A test program whose flags do not match the shared header (a library that adds options of its own)
    # is compiled without it; that costs time, not correctness, so it is no error.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-error=invalid-pch>)
    if(KDX_UNITY_TESTS AND unity)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 8)
    endif()
endfunction()

# A GoogleTest suite; its tests are labelled with the folder they test (platform/base, support, ...).
# UNITY builds it as a unity build (see above).
function(kdx_test name)
    cmake_parse_arguments(ARG "UNITY" "" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} kdx_testing GTest::gmock GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    kdx_test_build_rules(${name} "${ARG_DEPS}" "${ARG_UNITY}")
    file(RELATIVE_PATH label "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
    gtest_discover_tests(${name} PROPERTIES LABELS "${label}" ENVIRONMENT "${ARG_ENVIRONMENT}" DISCOVERY_TIMEOUT 60)
endfunction()

# Code several test programs share (fixtures, fakes, codecs): compiled once into a static library that
# those programs link, instead of into each of them. It must not hold tests or static registrations,
# which a static library's unreferenced objects would drop.
function(kdx_test_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    kdx_test_flags(${name})
endfunction()

# Compiles resource files into `target`: kdx_add_resources(target "XML:110:utf16:${path}" ...).
# Each entry is TYPE:ID:ENCODING:FILE; utf16 turns a UTF-8 text into UTF-16LE with a byte-order mark.
function(kdx_add_resources target)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
    set(files "")
    foreach(entry ${ARGN})
        string(REGEX REPLACE "^[^:]+:[^:]+:[^:]+:" "" file "${entry}")
        list(APPEND files "${file}")
    endforeach()
    add_custom_command(OUTPUT "${out}"
        COMMAND kdx-rc "${out}" ${ARGN}
        DEPENDS kdx-rc ${files}
        COMMENT "Compiling the resources of ${target}")
    target_sources(${target} PRIVATE "${out}")
endfunction()

# A deliverable (driver, service, modules): exports exactly the named entry points and nothing else, so
# every deliverable keeps its own copy of the suite's state. Goes to the output folder.
# CXX_EXPORTS are patterns of demangled C++ names: RJScannerQTModule::* as a glob, and a name holding blanks
# in quotes ("vtable for X"), which the linker then takes literally.
function(kdx_deliverable target)
    cmake_parse_arguments(ARG "" "" "EXPORTS;CXX_EXPORTS" ${ARGN})
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports")
    if(ARG_CXX_EXPORTS)
        list(JOIN ARG_CXX_EXPORTS "; " patterns)
        list(APPEND ARG_EXPORTS "extern \"C++\" { ${patterns}; }")
    endif()
    list(JOIN ARG_EXPORTS "; " names)
    if(names)
        file(WRITE "${script}" "{ global: ${names}; local: *; };\n")
    else()
        file(WRITE "${script}" "{ local: *; };\n")
    endif()
    target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
    if(NOT KDX_FUZZ)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    kdx_warnings(${target})
endfunction()
