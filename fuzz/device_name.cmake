# The device name pattern, which decides what the port opens.
kl550r_add_fuzzer(fuzz_device_name
    SOURCES device_name_fuzz.cpp
            ${PROJECT_SOURCE_DIR}/comm/src/device_name.cpp
            ${PROJECT_SOURCE_DIR}/comm/src/comm_error.cpp
            ${PROJECT_SOURCE_DIR}/comm/src/posix/system_error_text.cpp)
