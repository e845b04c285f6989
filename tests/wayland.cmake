# Recording on Wayland: the ScreenCast portal against a fake on a private bus (an ordinary
# test), and against the real portal of a headless sway started for each run by
# wayland/session.sh (Linux only, label "wayland").
foreach(name test_screencast_portal test_portal_recorder)
    if(TARGET ${name})
        target_link_libraries(${name} PRIVATE Qt6::DBus)
    endif()
endforeach()

if(NOT WIN32)
    # Lets xdg-desktop-portal-wlr 0.7 stream without a GPU; only the tests ever load it.
    add_library(shm_screencopy_preload MODULE ${CMAKE_CURRENT_LIST_DIR}/wayland/shm_screencopy_preload.cpp)
    set_target_properties(shm_screencopy_preload PROPERTIES PREFIX "")
    target_link_libraries(shm_screencopy_preload PRIVATE ${CMAKE_DL_LIBS})
    # It is loaded into the portal, which has no sanitizer runtime.
    target_compile_options(shm_screencopy_preload PRIVATE -fno-sanitize=all)
    target_link_options(shm_screencopy_preload PRIVATE -fno-sanitize=all)

    file(GLOB wayland_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/wayland/test_*.cpp)
    foreach(source ${wayland_test_sources})
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        target_link_libraries(${name} PRIVATE brimsnap_core Qt6::Test)
        target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
        add_dependencies(${name} shm_screencopy_preload)
        add_test(NAME ${name}
                 COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wayland/session.sh
                         --preload $<TARGET_FILE:shm_screencopy_preload> --
                         env QT_QPA_PLATFORM=xcb $<TARGET_FILE:${name}>)
        # One desktop at a time: they share the throwaway user, whose leftovers each run checks.
        set_tests_properties(${name} PROPERTIES LABELS "wayland" TIMEOUT 300 RESOURCE_LOCK wayland_session)
    endforeach()
endif()
