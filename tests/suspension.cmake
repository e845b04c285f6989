# Process suspension: the counting child the Linux test freezes, the benchmark program, and the
# Windows backend run under Wine; likewise the Windows job that holds each child.
find_package(Threads REQUIRED)

add_executable(busy_child ${CMAKE_CURRENT_LIST_DIR}/fixtures/busy_child.cpp)
target_link_libraries(busy_child PRIVATE Threads::Threads)
add_dependencies(test_process_suspension busy_child)

# Built with the rest so it keeps compiling; bench/suspend builds its own optimised copy.
add_executable(bench_suspend ${CMAKE_SOURCE_DIR}/bench/suspend.cpp
                             ${CMAKE_SOURCE_DIR}/src/platform/process_suspension_posix.cpp)
target_include_directories(bench_suspend PRIVATE ${CMAKE_SOURCE_DIR}/src)

include(${CMAKE_CURRENT_LIST_DIR}/wine/wine_test.cmake)
brimsnap_wine_test(NAME process_suspension_wine
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/wine/suspension_wine_test.cpp
                           ${CMAKE_SOURCE_DIR}/src/platform/process_suspension_win.cpp
                   DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/process_suspension.h)
# A child's job with a grandchild in it: ended by the job, and by its last handle closing.
brimsnap_wine_test(NAME child_job_wine
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/wine/child_job_wine_test.cpp
                           ${CMAKE_SOURCE_DIR}/src/platform/child_job_win.cpp
                   DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/child_job_win.h)
