# The run archive's options on kl550r-linktest's command line.
kl550r_add_fuzzer(fuzz_archive_command_line
    SOURCES archive_command_line_fuzz.cpp
            ${PROJECT_SOURCE_DIR}/archive/src/archive_command_line.cpp)
target_include_directories(fuzz_archive_command_line PRIVATE ${PROJECT_SOURCE_DIR}/archive/include)
