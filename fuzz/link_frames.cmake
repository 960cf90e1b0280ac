# The link-test receiver that reads whatever arrives over the radio.
kl550r_add_fuzzer(fuzz_link_frames
    SOURCES link_frames_fuzz.cpp
            ${PROJECT_SOURCE_DIR}/eval/src/link_frame.cpp
            ${PROJECT_SOURCE_DIR}/eval/src/frame_parser.cpp
            ${PROJECT_SOURCE_DIR}/eval/src/frame_tally.cpp)
target_include_directories(fuzz_link_frames PRIVATE ${PROJECT_SOURCE_DIR}/eval/include)
