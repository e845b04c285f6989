# The Windows build can't be linked here (no Qt for Windows), so every file that a Windows build
# compiles is syntax-checked with mingw-w64 against the installed Qt headers.
find_program(MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
if(MINGW_CXX)
    add_test(NAME windows_syntax
             COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/windows-syntax-check.sh ${MINGW_CXX}
                     ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    set_tests_properties(windows_syntax PROPERTIES TIMEOUT 900)
else()
    message(WARNING "x86_64-w64-mingw32-g++ not found: the Windows syntax check is not registered")
endif()
