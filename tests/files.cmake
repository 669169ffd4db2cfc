# The file layer: writes that fail, staged files, sources that are odd or change.
add_executable(staging_helper staging_helper.cpp)
target_link_libraries(staging_helper PRIVATE core)
tw_add_test(test_files test_files.cpp)
target_compile_definitions(test_files PRIVATE TW_STAGING_HELPER="$<TARGET_FILE:staging_helper>")
add_dependencies(test_files staging_helper)
