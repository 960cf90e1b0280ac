# The position readers: NMEA from a GPS receiver, gpsd's JSON.
kl550r_add_fuzzer(fuzz_position
    SOURCES position_fuzz.cpp
            ${PROJECT_SOURCE_DIR}/eval/src/nmea_parser.cpp
            ${PROJECT_SOURCE_DIR}/eval/src/gpsd_json.cpp)
target_include_directories(fuzz_position PRIVATE ${PROJECT_SOURCE_DIR}/eval/include)
