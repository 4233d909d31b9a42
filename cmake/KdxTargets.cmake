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

# A GoogleTest suite; its tests are labelled with the folder they test (platform/base, support, ...).
function(kdx_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} kdx_testing GTest::gmock GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    kdx_warnings(${name})
    file(RELATIVE_PATH label "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
    gtest_discover_tests(${name} PROPERTIES LABELS "${label}" ENVIRONMENT "${ARG_ENVIRONMENT}" DISCOVERY_TIMEOUT 60)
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
