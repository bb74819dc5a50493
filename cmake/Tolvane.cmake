# Helpers shared by every subsystem folder.

set(TOLVANE_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# A warning marks a place where the code may not do what it reads as: CI's builds (CI set in the
# environment when the build folder is configured) stop at the first one, so that none lands unread.
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
    set(tolvane_werror_default ON)
else()
    set(tolvane_werror_default OFF)
endif()
option(TOLVANE_WARNINGS_AS_ERRORS "Treat the compiler's warnings as errors" ${tolvane_werror_default})
if(TOLVANE_WARNINGS_AS_ERRORS)
    list(APPEND TOLVANE_WARNINGS -Werror)
endif()
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a batch every file is an included one, so GCC warns of each test class whose fixture sits in an
    # anonymous namespace; the classes are defined once all the same.
    list(APPEND TOLVANE_WARNINGS -Wno-subobject-linkage)
endif()
# The test programs' own code is compiled lighter than the program's: line tables are all that failures and
# sanitizer reports read, and speed is measured in bench/, not in tests. Unoptimized, a batch of tests takes
# a third less compile time than at -O1, and half under the sanitizers (whose checks -O1 then optimizes in
# every expanded assertion); the code under test keeps its own optimization.
set(TOLVANE_TEST_CODE -O0 -g1)
# The program itself, built with its debug information (./run's and ./test's build), keeps line tables and
# function names: what a crash report's stack, a debugger's backtrace and a profiler read. Full information
# (variables, types) took a quarter of the program's compile time; a build to step through with a debugger
# sets -DCMAKE_BUILD_TYPE=Debug.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)

# The program file's version, in the two halves a version resource holds (major.minor, patch.tweak).
math(EXPR TOLVANE_FILE_VERSION_MS "(${PROJECT_VERSION_MAJOR} << 16) | ${PROJECT_VERSION_MINOR}")
set(TOLVANE_PATCH 0)
if(PROJECT_VERSION_PATCH)
    set(TOLVANE_PATCH ${PROJECT_VERSION_PATCH})
endif()
math(EXPR TOLVANE_FILE_VERSION_LS "(${TOLVANE_PATCH} << 16)")

# tolvane_library(<name> [SHARED] DEPS <targets...>): a library (static unless SHARED) of every source in
# the calling folder (sub-folders included); the project root is the include root, so headers are named
# "platform/Xml.h". Programs find a shared one through their build-tree run path.
function(tolvane_library name)
    cmake_parse_arguments(ARG "SHARED" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(ARG_SHARED)
        add_library(${name} SHARED ${sources})
    else()
        add_library(${name} STATIC ${sources})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${TOLVANE_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# tolvane_component(<name> SOURCES <files...> DEPS <targets...>): a loadable component module, placed in
# the components folder beside the executable. Every module declared here joins the global property
# TOLVANE_COMPONENTS, the one list that the program's target, its install and the tests that load the
# components folder take their modules from.
function(tolvane_component name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} MODULE ${ARG_SOURCES})
    set_property(GLOBAL APPEND PROPERTY TOLVANE_COMPONENTS ${name})
    target_compile_options(${name} PRIVATE ${TOLVANE_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES
        PREFIX "" AUTOMOC ON
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app/components)
endfunction()

# -DTOLVANE_TEST_SUITES=<regex>: the test programs are compiled only of the test files that hold a test whose
# name (Suite.Test) the regex matches, and of every file without tests (fixtures, helpers). The
# ThreadSanitizer run sets it to the regex of the tests it runs, so that it does not compile tests it never
# runs; unset, every test file is compiled. Files with parameterized or typed tests are always kept.
set(TOLVANE_TEST_SUITES "" CACHE STRING "Compile only the test files holding a test this regex matches")

# tolvane_thread_run_tests(<variable>): the regex of the tests (Suite.Test) the ThreadSanitizer run takes:
# TOLVANE_TEST_SUITES where it is set, else the one made of the marks TOLVANE_THREADED_SUITE(Suite) in the
# tests' sources. The thread run itself takes its list from the test programs; this one only sorts the plain
# build's test files into batches (below), and a mark it cannot read costs no test.
function(tolvane_thread_run_tests var)
    if(NOT TOLVANE_TEST_SUITES STREQUAL "")
        set(${var} "${TOLVANE_TEST_SUITES}" PARENT_SCOPE)
        return()
    endif()
    get_property(known GLOBAL PROPERTY TOLVANE_MARKED_TESTS SET)
    if(NOT known)
        file(GLOB_RECURSE sources ${PROJECT_SOURCE_DIR}/tests/*.cpp)
        set(suites)
        foreach(file IN LISTS sources)
            file(STRINGS ${file} marks REGEX "^[ \t]*TOLVANE_THREADED_SUITE\\([ \t]*[A-Za-z0-9_]+[ \t]*\\)")
            foreach(mark IN LISTS marks)
                string(REGEX REPLACE ".*TOLVANE_THREADED_SUITE\\([ \t]*([A-Za-z0-9_]+).*" "\\1" suite "${mark}")
                list(APPEND suites ${suite})
            endforeach()
        endforeach()
        list(REMOVE_DUPLICATES suites)
        list(JOIN suites "|" regex)
        set(regex "^(${regex})\\.")
        set_property(GLOBAL PROPERTY TOLVANE_MARKED_TESTS "${regex}")
    endif()
    get_property(regex GLOBAL PROPERTY TOLVANE_MARKED_TESTS)
    set(${var} "${regex}" PARENT_SCOPE)
endfunction()

# tolvane_sort_test_files(<list variable> <thread run variable> <other variable>): sorts the list's test
# files into those the ThreadSanitizer run compiles (a test of tolvane_thread_run_tests, no test at all, or
# parameterized or typed tests) and the others.
function(tolvane_sort_test_files var thread_run other)
    tolvane_thread_run_tests(wanted_tests)
    set(kept)
    set(left)
    foreach(file IN LISTS ${var})
        if(NOT file MATCHES "\\.cpp$")
            continue()
        endif()
        file(READ ${file} text)
        string(REGEX MATCHALL "(TEST|TEST_F)\\([ \t\r\n]*[A-Za-z0-9_]+[ \t\r\n]*,[ \t\r\n]*[A-Za-z0-9_]+"
               tests "${text}")
        set(wanted TRUE)
        if(tests AND NOT text MATCHES "(TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
            set(wanted FALSE)
            foreach(test IN LISTS tests)
                string(REGEX REPLACE "^[A-Z_]+\\([ \t\r\n]*([A-Za-z0-9_]+)[ \t\r\n]*,[ \t\r\n]*" "\\1." test "${test}")
                if(test MATCHES "${wanted_tests}")
                    set(wanted TRUE)
                    break()
                endif()
            endforeach()
        endif()
        if(wanted)
            list(APPEND kept ${file})
        else()
            list(APPEND left ${file})
        endif()
    endforeach()
    set(${thread_run} ${kept} PARENT_SCOPE)
    set(${other} ${left} PARENT_SCOPE)
endfunction()

# tolvane_batch_test_files(<target> <thread run files> <other files>): a test program's batches. A file that
# leans on what an earlier file of its batch included compiles in one batch and not in another, so the
# batches of the files the ThreadSanitizer run compiles are the same in every build: they are batched apart
# from the files that run leaves out, which the plain build batches after them. A missing include then fails
# the plain build first, and not only the thread run's.
function(tolvane_batch_test_files target thread_run other)
    if(NOT CMAKE_UNITY_BUILD)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
    foreach(kind thread_run other)
        set(index 0)
        foreach(file IN LISTS ${kind})
            math(EXPR batch "${index} / ${CMAKE_UNITY_BUILD_BATCH_SIZE}")
            set_source_files_properties(${file} PROPERTIES UNITY_GROUP "${kind}_${batch}")
            math(EXPR index "${index} + 1")
        endforeach()
    endforeach()
endfunction()

# tolvane_test(<name> [GUI] DEPS <targets...> [ONE_PROCESS_EACH <suites...>]): one GoogleTest program of
# every test source in the calling folder, built by the target tolvane_tests with all the others. Tests never
# touch the user's data: each program runs with TOLVANE_HOME pointing at a fresh folder (the shared test main
# sets it up) and with the offscreen platform; GUI programs get a QApplication.
function(tolvane_test name)
    cmake_parse_arguments(ARG "GUI" "" "DEPS;ONE_PROCESS_EACH" ${ARGN})
    set(testmain tolvane_testmain)
    if(ARG_GUI)
        set(testmain tolvane_guitestmain)
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    tolvane_sort_test_files(sources thread_run other)
    if(NOT TOLVANE_TEST_SUITES STREQUAL "")
        list(REMOVE_ITEM sources ${other})
        set(other)
    endif()
    add_executable(${name} ${sources})
    tolvane_batch_test_files(${name} "${thread_run}" "${other}")
    target_compile_options(${name} PRIVATE ${TOLVANE_WARNINGS} ${TOLVANE_TEST_CODE})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${testmain} GTest::gmock)
    add_dependencies(tolvane_tests ${name})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    set_property(GLOBAL APPEND PROPERTY TOLVANE_TEST_PROGRAMS "$<TARGET_FILE:${name}>")
    set_property(TARGET ${name} PROPERTY TOLVANE_TEST_PROGRAM ON)
    # The tests of one suite share their fixture and run one after another in one process: a process for
    # each test spent most of a run starting programs, above all under the sanitizers. ctest names such a
    # run "Suite.*". The suites given as ONE_PROCESS_EACH, whose tests need a process of their own (or
    # that a run leaves out test by test), keep one process and one ctest name for each test. ctest lists
    # each program's tests before a run, once the program is built anew.
    set(listed "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${name}>]==])
    if(NOT EXISTS [==[${listed}]==] OR NOT [==[${listed}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==]
       OR NOT [==[${listed}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\"
       OR NOT [==[${listed}]==] IS_NEWER_THAN [==[${PROJECT_SOURCE_DIR}/cmake/TolvaneTestSuites.cmake]==])
        include([==[${PROJECT_SOURCE_DIR}/cmake/TolvaneTestSuites.cmake]==])
        tolvane_write_suite_tests([==[$<TARGET_FILE:${name}>]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==]
                                  [==[${ARG_ONE_PROCESS_EACH}]==] [==[${listed}]==])
    endif()
    include([==[${listed}]==])
else()
    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
endfunction()

# tolvane_forbid_links(<target> <libraries...>): configuring fails when <target> names one of <libraries>
# among its own link libraries, private or public; what its dependencies bring along is not counted. Call
# it once every folder is added, so that links added from any folder are seen.
function(tolvane_forbid_links target)
    get_target_property(own ${target} LINK_LIBRARIES)
    get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
    foreach(library IN LISTS ARGN)
        string(REPLACE "+" "\\+" pattern "${library}")
        foreach(link IN LISTS own passed)
            if(link MATCHES "(^|[^A-Za-z0-9_:])${pattern}([^A-Za-z0-9_:]|$)")
                message(FATAL_ERROR "${target} must not link ${library} (it names ${link})")
            endif()
        endforeach()
    endforeach()
endfunction()

# tolvane_share_the_compiler_cache(): makes every compile of the project the same in any clone of the same
# commit, wherever it lies, so that a fresh clone finds the compiler cache of a build in any other (the cache
# takes paths below the source folder relative to it: CCACHE_BASEDIR, scripts/setup.sh). Two things named
# absolute paths:
# - CMake's unity build names a batch's sources by absolute paths. Each target's batches (CMAKE_UNITY_BUILD)
#   are compiled here from batch files of our own, grouped as CMake's would be: a target's C++ sources in
#   their order, sixteen to a batch, or by UNITY_GROUP where its UNITY_BUILD_MODE is GROUP; a source marked
#   SKIP_UNITY_BUILD_INCLUSION, or with definitions or options of its own, compiles alone. Ours name their
#   sources from the source folder, the include root.
# - The test programs' definitions that name a file or folder of the build or the sources (a module, a
#   helper program, the screenshots' folder, the golden files...) are given relative to the program's own
#   folder, where the test main runs (EnterProgramFolder, tests/testmain/TempHome.h).
# Call it at the end of the top-level CMakeLists.txt, once every target is declared.
function(tolvane_share_the_compiler_cache)
    set(folders ${PROJECT_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            get_target_property(unity ${target} UNITY_BUILD)
            if(unity AND type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
                _tolvane_write_target_batches(${target} ${folder})
            endif()
            get_target_property(test_program ${target} TOLVANE_TEST_PROGRAM)
            if(test_program)
                _tolvane_relative_test_paths(${target})
            endif()
        endforeach()
    endwhile()
endfunction()

# A path relative to a folder starts with ./ or ../: a bare name would be looked up on the search path by
# whoever starts or loads it.
function(_tolvane_relative_test_paths target)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(NOT definitions)
        return()
    endif()
    get_target_property(program_folder ${target} BINARY_DIR)
    set(relative)
    foreach(definition IN LISTS definitions)
        set(path)
        if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(/[^\"]*)\"$")
            set(name "${CMAKE_MATCH_1}")
            set(path "${CMAKE_MATCH_2}")
            cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" in_sources)
            cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" in_build)
            if(NOT in_sources AND NOT in_build)
                set(path)
            endif()
        endif()
        if(path)
            file(RELATIVE_PATH path_from_program "${program_folder}" "${path}")
            if(path MATCHES "/$" AND NOT path_from_program MATCHES "/$")
                string(APPEND path_from_program "/")
            endif()
            if(NOT path_from_program MATCHES "^\\.\\./")
                set(path_from_program "./${path_from_program}")
            endif()
            set(definition "${name}=\"${path_from_program}\"")
        elseif(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(\\$<TARGET_FILE:[^\"]*)\"$")
            # A program or module: a file, in the program's folder or another.
            set(file "${CMAKE_MATCH_2}")
            set(definition "${CMAKE_MATCH_1}=\"$<IF:$<PATH_EQUAL:$<PATH:GET_PARENT_PATH,${file}>,${program_folder}>,./,>$<PATH:RELATIVE_PATH,${file},${program_folder}>\"")
        endif()
        list(APPEND relative "${definition}")
    endforeach()
    set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "${relative}")
endfunction()

function(_tolvane_write_target_batches target folder)
    get_target_property(sources ${target} SOURCES)
    get_target_property(mode ${target} UNITY_BUILD_MODE)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(groups)
    foreach(source IN LISTS sources)
        get_filename_component(file "${source}" ABSOLUTE BASE_DIR "${folder}")
        if(NOT file MATCHES "\\.(cpp|cxx|cc)$")
            continue()
        endif()
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${file}")
        # As in CMake's unity build, a source with options or definitions of its own compiles alone. Another
        # target of the folder may have batched it already (marked HEADER_FILE_ONLY by us).
        set(alone FALSE)
        foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                         INCLUDE_DIRECTORIES)
            get_source_file_property(value "${file}" DIRECTORY "${folder}" ${property})
            if(value)
                set(alone TRUE)
            endif()
        endforeach()
        get_source_file_property(header "${file}" DIRECTORY "${folder}" HEADER_FILE_ONLY)
        get_source_file_property(batched "${file}" DIRECTORY "${folder}" TOLVANE_BATCHED)
        if(alone OR (header AND NOT batched) OR relative MATCHES "^\\.\\./")
            continue()
        endif()
        if(mode STREQUAL "GROUP")
            get_source_file_property(group "${file}" DIRECTORY "${folder}" UNITY_GROUP)
            if(NOT group)
                continue()
            endif()
        else()
            list(LENGTH batch_files count)
            math(EXPR group "${count} / ${CMAKE_UNITY_BUILD_BATCH_SIZE}")
            list(APPEND batch_files ${file})
        endif()
        string(MAKE_C_IDENTIFIER "${group}" group)
        if(NOT group IN_LIST groups)
            list(APPEND groups ${group})
            set(members_${group})
        endif()
        list(APPEND members_${group} ${file})
        string(APPEND text_${group} "#include \"${relative}\"\n")
    endforeach()
    set(batches)
    foreach(group IN LISTS groups)
        set(batch "${binary_dir}/${target}_batches/${group}.cpp")
        file(CONFIGURE OUTPUT "${batch}" CONTENT "/* The batch ${group} of ${target}: one compiler run for these files. */\n${text_${group}}" @ONLY)
        list(APPEND batches "${batch}")
        set_source_files_properties(${members_${group}} DIRECTORY "${folder}" PROPERTIES HEADER_FILE_ONLY ON
                                    TOLVANE_BATCHED ON)
    endforeach()
    target_sources(${target} PRIVATE ${batches})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
endfunction()
