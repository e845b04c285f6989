# The recording-name tests start whole Brimsnap processes through the recording driver.
if(TARGET test_recording_names)
    add_dependencies(test_recording_names record_driver)
endif()
