# What `cmake --install` puts under the prefix. On Linux: the program, its desktop entry, its
# icon in the hicolor theme and the AppStream metainfo that software centres read. On Windows:
# the program with the Qt libraries and plugins it needs beside it.
include(GNUInstallDirs)

install(TARGETS brimsnap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
    # The deploy script runs windeployqt over the installed program. Qt 6.5 renamed the
    # script's output argument.
    if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
        qt_generate_deploy_app_script(TARGET brimsnap OUTPUT_SCRIPT brimsnap_deploy_script
                                      NO_UNSUPPORTED_PLATFORM_ERROR)
    else()
        qt_generate_deploy_app_script(TARGET brimsnap FILENAME_VARIABLE brimsnap_deploy_script
                                      NO_UNSUPPORTED_PLATFORM_ERROR)
    endif()
    install(SCRIPT ${brimsnap_deploy_script})
else()
    configure_file(data/${BRIMSNAP_APP_ID}.metainfo.xml.in
                   ${PROJECT_BINARY_DIR}/data/${BRIMSNAP_APP_ID}.metainfo.xml @ONLY)
    install(FILES data/${BRIMSNAP_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES data/${BRIMSNAP_APP_ID}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${PROJECT_BINARY_DIR}/data/${BRIMSNAP_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
