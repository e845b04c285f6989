# `cpack` makes a .deb on Linux and an NSIS installer on Windows from the install rules.
set(CPACK_PACKAGE_NAME brimsnap)
set(CPACK_PACKAGE_VENDOR Quillfen)
set(CPACK_PACKAGE_CONTACT Quillfen)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Brimsnap)
set(CPACK_PACKAGE_EXECUTABLES brimsnap Brimsnap)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR NSIS)
    set(CPACK_NSIS_PACKAGE_NAME Brimsnap)
    set(CPACK_NSIS_DISPLAY_NAME Brimsnap)
    set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\brimsnap.exe")
    set(CPACK_NSIS_URL_INFO_ABOUT "${PROJECT_HOMEPAGE_URL}")
    set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION video)
    # dpkg-shlibdeps names the libraries the program links (Qt Core, Gui, Widgets, ...). The
    # rest it cannot see: the programs that do the media work, the X11 platform plugin and the
    # SVG plugins that draw the icon.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, qt6-qpa-plugins, libqt6svg6")
endif()

include(CPack)
