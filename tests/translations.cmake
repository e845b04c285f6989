# The translation template test reads the template the build makes.
if(TARGET test_translation_template)
    add_dependencies(test_translation_template translation_template)
    set_property(TEST test_translation_template APPEND
                 PROPERTY ENVIRONMENT "BRIMSNAP_TS_TEMPLATE=${BRIMSNAP_TS_TEMPLATE}")
endif()

# The texts the program shows, checked against the same template.
if(TARGET test_texts_on_screen)
    add_dependencies(test_texts_on_screen translation_template)
    set_property(TEST test_texts_on_screen APPEND
                 PROPERTY ENVIRONMENT "BRIMSNAP_TS_TEMPLATE=${BRIMSNAP_TS_TEMPLATE}")
endif()
