# The translation template: every text marked for translation in src/, both platforms' files
# included, collected by lupdate into translations/brimsnap.ts in the build tree. It is remade
# whenever a source changes, so it never lags behind the code.
file(GLOB_RECURSE brimsnap_translatable CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp
     ${PROJECT_SOURCE_DIR}/src/*.h)
set(BRIMSNAP_TS_TEMPLATE ${PROJECT_BINARY_DIR}/translations/brimsnap.ts)
add_custom_command(
    OUTPUT ${BRIMSNAP_TS_TEMPLATE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/translations
    # -no-obsolete: lupdate merges into an existing file, and a text gone from the code must go
    # from the template too.
    COMMAND Qt6::lupdate -silent -no-obsolete -locations relative -source-language en
            -extensions cpp,h ${PROJECT_SOURCE_DIR}/src -ts ${BRIMSNAP_TS_TEMPLATE}
    DEPENDS ${brimsnap_translatable}
    COMMENT "Collecting the translatable texts into translations/brimsnap.ts"
    VERBATIM)
add_custom_target(translation_template ALL DEPENDS ${BRIMSNAP_TS_TEMPLATE})
