# The recording driver: one recording through the real controller, used by bench/record and by
# the tests that need a whole Brimsnap process of their own. It sits beside the tests
# (BRIMSNAP_TEST_BIN).
add_executable(record_driver ${CMAKE_SOURCE_DIR}/bench/record_driver.cpp)
target_link_libraries(record_driver PRIVATE brimsnap_core)
target_include_directories(record_driver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(record_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
if(TARGET test_recording_x11)
    add_dependencies(test_recording_x11 record_driver)
endif()

# There is no session bus under the test display, and libdbus leaks the allocation of its failed
# autolaunch at exit (LeakSanitizer reports it): give it an address that refuses at once.
if(TEST test_recording_x11)
    set_property(TEST test_recording_x11 APPEND PROPERTY ENVIRONMENT
                 "DBUS_SESSION_BUS_ADDRESS=unix:abstract=brimsnap-tests-no-session-bus")
endif()
