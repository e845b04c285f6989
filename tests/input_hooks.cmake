# The Windows input hooks, without Qt, built with mingw-w64 into a small test program that runs
# under Wine: SendInput's clicks and keys through the hooks, as the program's own events.
find_program(MINGW_POSIX_CXX NAMES x86_64-w64-mingw32-g++-posix)
find_program(WINE_PROGRAM NAMES wine wine64)
if(MINGW_POSIX_CXX AND WINE_PROGRAM)
    set(hooks_test_exe ${CMAKE_CURRENT_BINARY_DIR}/input_hooks_wine_test.exe)
    set(hooks_test_sources ${CMAKE_CURRENT_LIST_DIR}/wine/input_hooks_wine_test.cpp
                           ${CMAKE_SOURCE_DIR}/src/platform/low_level_hooks_win.cpp)
    add_custom_command(
        OUTPUT ${hooks_test_exe}
        COMMAND ${MINGW_POSIX_CXX} -std=c++20 -static -O1 -Wall -Wextra -Werror
                -I${CMAKE_SOURCE_DIR}/src ${hooks_test_sources} -o ${hooks_test_exe}
        DEPENDS ${hooks_test_sources} ${CMAKE_SOURCE_DIR}/src/platform/low_level_hooks_win.h
        COMMENT "Building the input hooks test program for Windows"
        VERBATIM)
    add_custom_target(input_hooks_wine_test ALL DEPENDS ${hooks_test_exe})
    # The prefix the other Wine tests use: one Wine server at a time.
    add_test(NAME input_hooks_wine
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine/run_wine_test.sh ${WINE_PROGRAM}
                     ${CMAKE_CURRENT_BINARY_DIR}/wineprefix ${hooks_test_exe})
    set_tests_properties(input_hooks_wine PROPERTIES TIMEOUT 600 LABELS "wine"
                                                     RESOURCE_LOCK wineprefix)
else()
    message(WARNING "x86_64-w64-mingw32-g++-posix or wine not found: "
                    "the Windows input hooks test is not registered")
endif()
