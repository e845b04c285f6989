# The other X client of the shortcut tests (it sits beside the tests: BRIMSNAP_TEST_BIN).
if(NOT WIN32 AND TARGET test_global_shortcuts_x11)
    add_executable(key_holder ${CMAKE_CURRENT_LIST_DIR}/fixtures/key_holder.cpp)
    target_link_libraries(key_holder PRIVATE PkgConfig::XCB)
    set_target_properties(key_holder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    add_dependencies(test_global_shortcuts_x11 key_holder)
    set_property(TEST test_global_shortcuts_x11 APPEND PROPERTY ENVIRONMENT
                 "DBUS_SESSION_BUS_ADDRESS=unix:abstract=brimsnap-tests-no-session-bus")
endif()
