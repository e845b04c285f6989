# The program behind bench/gif_export: built on demand, not by default.
add_executable(gif_export_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/gif_export_bench.cpp)
target_link_libraries(gif_export_bench PRIVATE brimsnap_core)
target_include_directories(gif_export_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The program behind bench/gif_quality (needs an X server at run time).
add_executable(gif_quality_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/gif_quality_bench.cpp)
target_link_libraries(gif_quality_bench PRIVATE brimsnap_core)
target_include_directories(gif_quality_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
