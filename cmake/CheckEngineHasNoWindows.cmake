# Fails when a source of the recording engine includes, itself or through one of the project's headers, a
# window, dialog, painter or grid header: the engine's windows and dialogs live in acquisition/, above it.
# Run as a test:
#   cmake -DROOT=<source folder> -DENGINE=recording -DWIDGETS_DIR=<Qt Widgets' include folder> -P <this file>
# Forbidden: Qt Widgets' class headers (<QWidget>, <QDialog>, <QLabel>, ... and <QtWidgets/...>), the
# painter's (<QPainter>, <QPaintDevice>, ...), the grid's ("grid/..."), the project's own widgets
# ("platform/ui/..."), dialogs ("...Dialog.h", "...Dlg.h") and the acquisition windows ("acquisition/...").
cmake_minimum_required(VERSION 3.25)
foreach(var ROOT ENGINE WIDGETS_DIR)
    if(NOT ${var})
        message(FATAL_ERROR "CheckEngineHasNoWindows: ${var} is not set")
    endif()
endforeach()
if(NOT IS_DIRECTORY "${WIDGETS_DIR}")
    message(FATAL_ERROR "CheckEngineHasNoWindows: no Qt Widgets headers in ${WIDGETS_DIR}")
endif()

# Qt Widgets' class headers are the files of its include folder named Q... without an extension.
file(GLOB widget_headers RELATIVE "${WIDGETS_DIR}" "${WIDGETS_DIR}/Q*")
list(FILTER widget_headers EXCLUDE REGEX "\\.")
list(LENGTH widget_headers widget_count)
if(widget_count LESS 50)
    message(FATAL_ERROR "CheckEngineHasNoWindows: ${WIDGETS_DIR} holds only ${widget_count} class headers")
endif()

set(own_forbidden "^(grid|acquisition|platform/ui)/|(Dialog|Dlg)\\.h$")

file(GLOB_RECURSE engine_files RELATIVE "${ROOT}" "${ROOT}/${ENGINE}/*.cpp" "${ROOT}/${ENGINE}/*.h")
if(NOT engine_files)
    message(FATAL_ERROR "CheckEngineHasNoWindows: no sources in ${ROOT}/${ENGINE}")
endif()

# Every file reached is scanned once; `via_<file>` names the file that first included it, for the report.
set(pending ${engine_files})
set(seen ${engine_files})
set(faults)
while(pending)
    list(POP_FRONT pending file)
    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
            continue()
        endif()
        set(kind "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        set(bad FALSE)
        if(kind STREQUAL "<")
            string(REGEX REPLACE "^(QtWidgets|QtGui)/" "" bare "${name}")
            if(name MATCHES "^QtWidgets(/|$)" OR bare MATCHES "^QPaint" OR bare IN_LIST widget_headers)
                set(bad TRUE)
            endif()
        elseif(name MATCHES "${own_forbidden}")
            set(bad TRUE)
        endif()
        if(bad)
            set(chain "${file}")
            set(at "${file}")
            while(DEFINED via_${at})
                set(at "${via_${at}}")
                string(PREPEND chain "${at} -> ")
            endwhile()
            list(APPEND faults "  ${chain} includes ${name}")
        elseif(kind STREQUAL "\"" AND EXISTS "${ROOT}/${name}" AND NOT name IN_LIST seen)
            list(APPEND seen "${name}")
            list(APPEND pending "${name}")
            set(via_${name} "${file}")
        endif()
    endforeach()
endwhile()

if(faults)
    list(JOIN faults "\n" report)
    message(FATAL_ERROR "The recording engine must not reach windows, dialogs, painters or the grid; "
                        "they belong in acquisition/:\n${report}")
endif()
list(LENGTH seen scanned)
message(STATUS "The recording engine reaches no window, dialog, painter or grid header (${scanned} files)")
