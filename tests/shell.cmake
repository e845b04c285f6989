# The command-line test compares --version with the project's own version.
if(TARGET test_instance_x11)
    target_compile_definitions(test_instance_x11 PRIVATE BRIMSNAP_EXPECTED_VERSION="${PROJECT_VERSION}")
endif()
