# The tool's command line.
kl550r_add_fuzzer(fuzz_command_line
    SOURCES command_line_fuzz.cpp ${PROJECT_SOURCE_DIR}/frontend_core/command_line.cpp)
target_include_directories(fuzz_command_line PRIVATE ${PROJECT_SOURCE_DIR}/frontend_core)
