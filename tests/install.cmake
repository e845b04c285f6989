# The install test installs this build tree into a temporary prefix and packages it with CPack.
# The Windows install tree is a different one (windeployqt output), so it is Linux's only.
if(TARGET test_install)
    set_property(TEST test_install APPEND PROPERTY ENVIRONMENT
                 "BRIMSNAP_BUILD_DIR=${PROJECT_BINARY_DIR}"
                 "BRIMSNAP_CMAKE=${CMAKE_COMMAND}"
                 "BRIMSNAP_CPACK=${CMAKE_CPACK_COMMAND}"
                 "BRIMSNAP_VERSION=${PROJECT_VERSION}")
    if(WIN32)
        set_tests_properties(test_install PROPERTIES DISABLED ON)
    endif()
endif()
