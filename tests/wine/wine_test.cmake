# A Win32 part of the program, without Qt, built with mingw-w64 together with a small test
# program, and run under Wine in one throwaway prefix in the build tree (the first run creates
# it, which can take a minute; one Wine server at a time).
#   brimsnap_wine_test(NAME test SOURCES test.cpp product.cpp DEPENDS product.h)
include_guard(GLOBAL)
set(BRIMSNAP_WINE_DIR ${CMAKE_CURRENT_LIST_DIR})
find_program(MINGW_POSIX_CXX NAMES x86_64-w64-mingw32-g++-posix)
find_program(WINE_PROGRAM NAMES wine wine64)

function(brimsnap_wine_test)
    cmake_parse_arguments(WINE "" "NAME" "SOURCES;DEPENDS" ${ARGN})
    if(NOT MINGW_POSIX_CXX OR NOT WINE_PROGRAM)
        message(WARNING "x86_64-w64-mingw32-g++-posix or wine not found: "
                        "the Windows test ${WINE_NAME} is not registered")
        return()
    endif()
    set(exe ${CMAKE_CURRENT_BINARY_DIR}/${WINE_NAME}_test.exe)
    add_custom_command(
        OUTPUT ${exe}
        COMMAND ${MINGW_POSIX_CXX} -std=c++20 -static -O1 -Wall -Wextra -Werror
                -I${CMAKE_SOURCE_DIR}/src ${WINE_SOURCES} -o ${exe}
        DEPENDS ${WINE_SOURCES} ${WINE_DEPENDS}
        COMMENT "Building the ${WINE_NAME} test program for Windows"
        VERBATIM)
    add_custom_target(${WINE_NAME}_test ALL DEPENDS ${exe})
    add_test(NAME ${WINE_NAME}
             COMMAND bash ${BRIMSNAP_WINE_DIR}/run_wine_test.sh ${WINE_PROGRAM}
                     ${CMAKE_CURRENT_BINARY_DIR}/wineprefix ${exe})
    set_tests_properties(${WINE_NAME} PROPERTIES TIMEOUT 600 LABELS "wine"
                                                 RESOURCE_LOCK wineprefix)
endfunction()
