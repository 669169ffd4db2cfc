tw_add_test(test_programlocation test_programlocation.cpp)
# Installs the build into a temporary DESTDIR and starts the installed program from there.
tw_add_test(test_install test_install.cpp)
add_dependencies(test_install thumbwright)
target_compile_definitions(test_install PRIVATE
  TW_BUILD_DIR="${CMAKE_BINARY_DIR}" TW_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TW_CMAKE="${CMAKE_COMMAND}"
  TW_APP_ID="${THUMBWRIGHT_APP_ID}" TW_VERSION="${PROJECT_VERSION}")
