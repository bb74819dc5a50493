# Run by ctest before the tests (see tolvane_test in Tolvane.cmake): lists the tests of a test program and
# writes the ctest file that runs them, one process for each test suite; the suites named in one_each run one
# process for each of their tests.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# _tolvane_suite_run(<script variable> <program> <folder> <ctest name> <gtest filter> <timeout> [properties...])
function(_tolvane_suite_run var program workdir name filter timeout)
    string(JOIN " " extra ${ARGN})
    set(${var} "${${var}}add_test([==[${name}]==] [==[${program}]==] [==[--gtest_filter=${filter}]==])
set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==] ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${timeout} ${extra})
" PARENT_SCOPE)
endfunction()

function(tolvane_write_suite_tests program workdir one_each output)
    execute_process(COMMAND "${program}" --gtest_list_tests
                    WORKING_DIRECTORY "${workdir}" TIMEOUT 120
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Listing the tests of ${program} failed (${result}):\n${listing}\n${errors}")
    endif()
    # The comments after parameterized and typed tests name their values, which may hold any character.
    string(REGEX REPLACE "[ \t]*#[^\n]*" "" listing "${listing}")
    string(REPLACE ";" "" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    # A line of its own ends the last suite.
    list(APPEND lines "END.")
    set(script "")
    set(suite "")
    set(count 0)
    foreach(line IN LISTS lines)
        if(line MATCHES "^([A-Za-z0-9_/]+)\\.$")
            # One process for the whole suite: 120 seconds for each of its tests, at most ten minutes.
            if(count GREATER 0 AND NOT suite IN_LIST one_each)
                math(EXPR timeout "${count} * 120")
                if(timeout GREATER 600)
                    set(timeout 600)
                endif()
                _tolvane_suite_run(script "${program}" "${workdir}" "${suite}.*" "${suite}.*" ${timeout})
            endif()
            set(suite "${CMAKE_MATCH_1}")
            set(count 0)
        elseif(line MATCHES "^  ([A-Za-z0-9_/]+)$" AND NOT suite STREQUAL "")
            set(test "${CMAKE_MATCH_1}")
            if(suite MATCHES "(^|/)DISABLED_" OR test MATCHES "^DISABLED_")
                continue()
            endif()
            math(EXPR count "${count} + 1")
            if(suite IN_LIST one_each)
                # A skipped test passes with exit code 0: only its output says that it was skipped.
                _tolvane_suite_run(script "${program}" "${workdir}" "${suite}.${test}" "${suite}.${test}" 120
                                   SKIP_REGULAR_EXPRESSION "[==[\\[  SKIPPED \\]]==]")
            endif()
        endif()
    endforeach()
    file(WRITE "${output}" "${script}")
endfunction()

cmake_policy(POP)
