# The lifetime test runs the program on an X server of its own, where there is no session bus
# either; libdbus leaks the allocation of its failed autolaunch at exit (LeakSanitizer reports
# it): give it an address that refuses at once.
if(TEST test_process_lifetime_x11)
    set_property(TEST test_process_lifetime_x11 APPEND PROPERTY ENVIRONMENT
                 "DBUS_SESSION_BUS_ADDRESS=unix:abstract=brimsnap-tests-no-session-bus")
endif()
