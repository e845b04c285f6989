# Process suspension: the counting child the Linux test freezes, the benchmark program, and the
# Windows backend built with mingw-w64 into a small test program that runs under Wine; likewise
# the Windows job that holds each child.
find_package(Threads REQUIRED)

add_executable(busy_child ${CMAKE_CURRENT_LIST_DIR}/fixtures/busy_child.cpp)
target_link_libraries(busy_child PRIVATE Threads::Threads)
add_dependencies(test_process_suspension busy_child)

# Built with the rest so it keeps compiling; bench/suspend builds its own optimised copy.
add_executable(bench_suspend ${CMAKE_SOURCE_DIR}/bench/suspend.cpp
                             ${CMAKE_SOURCE_DIR}/src/platform/process_suspension_posix.cpp)
target_include_directories(bench_suspend PRIVATE ${CMAKE_SOURCE_DIR}/src)

find_program(MINGW_POSIX_CXX NAMES x86_64-w64-mingw32-g++-posix)
find_program(WINE_PROGRAM NAMES wine wine64)
if(MINGW_POSIX_CXX AND WINE_PROGRAM)
    set(wine_test_exe ${CMAKE_CURRENT_BINARY_DIR}/suspension_wine_test.exe)
    set(wine_test_sources ${CMAKE_CURRENT_LIST_DIR}/wine/suspension_wine_test.cpp
                          ${CMAKE_SOURCE_DIR}/src/platform/process_suspension_win.cpp)
    add_custom_command(
        OUTPUT ${wine_test_exe}
        COMMAND ${MINGW_POSIX_CXX} -std=c++20 -static -O1 -Wall -Wextra -Werror
                -I${CMAKE_SOURCE_DIR}/src ${wine_test_sources} -o ${wine_test_exe}
        DEPENDS ${wine_test_sources} ${CMAKE_SOURCE_DIR}/src/platform/process_suspension.h
        COMMENT "Building the suspension test program for Windows"
        VERBATIM)
    add_custom_target(suspension_wine_test ALL DEPENDS ${wine_test_exe})
    # A throwaway prefix in the build tree; the first run creates it, which can take a minute.
    add_test(NAME process_suspension_wine
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine/run_wine_test.sh ${WINE_PROGRAM}
                     ${CMAKE_CURRENT_BINARY_DIR}/wineprefix ${wine_test_exe})
    set_tests_properties(process_suspension_wine PROPERTIES TIMEOUT 600 LABELS "wine")

    # A child's job with a grandchild in it: ended by the job, and by its last handle closing.
    set(job_test_exe ${CMAKE_CURRENT_BINARY_DIR}/child_job_wine_test.exe)
    set(job_test_sources ${CMAKE_CURRENT_LIST_DIR}/wine/child_job_wine_test.cpp
                         ${CMAKE_SOURCE_DIR}/src/platform/child_job_win.cpp)
    add_custom_command(
        OUTPUT ${job_test_exe}
        COMMAND ${MINGW_POSIX_CXX} -std=c++20 -static -O1 -Wall -Wextra -Werror
                -I${CMAKE_SOURCE_DIR}/src ${job_test_sources} -o ${job_test_exe}
        DEPENDS ${job_test_sources} ${CMAKE_SOURCE_DIR}/src/platform/child_job_win.h
        COMMENT "Building the child job test program for Windows"
        VERBATIM)
    add_custom_target(child_job_wine_test ALL DEPENDS ${job_test_exe})
    # The same prefix as the suspension test: one Wine server at a time.
    add_test(NAME child_job_wine
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine/run_wine_test.sh ${WINE_PROGRAM}
                     ${CMAKE_CURRENT_BINARY_DIR}/wineprefix ${job_test_exe})
    set_tests_properties(child_job_wine PROPERTIES TIMEOUT 600 LABELS "wine"
                                                   RESOURCE_LOCK wineprefix)
    set_tests_properties(process_suspension_wine PROPERTIES RESOURCE_LOCK wineprefix)
else()
    message(WARNING "x86_64-w64-mingw32-g++-posix or wine not found: "
                    "the Windows suspension test is not registered")
endif()
