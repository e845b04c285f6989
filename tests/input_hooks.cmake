# The Windows input hooks, without Qt, under Wine: SendInput's clicks and keys through the hooks,
# as the program's own events.
include(${CMAKE_CURRENT_LIST_DIR}/wine/wine_test.cmake)
brimsnap_wine_test(NAME input_hooks_wine
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/wine/input_hooks_wine_test.cpp
                           ${CMAKE_SOURCE_DIR}/src/platform/low_level_hooks_win.cpp
                   DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/low_level_hooks_win.h)
