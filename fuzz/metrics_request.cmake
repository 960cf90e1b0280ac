# The metrics endpoint's reading of HTTP request heads.
kl550r_add_fuzzer(fuzz_metrics_request
    SOURCES metrics_request_fuzz.cpp ${PROJECT_SOURCE_DIR}/eval/src/metrics_http.cpp)
target_include_directories(fuzz_metrics_request PRIVATE ${PROJECT_SOURCE_DIR}/eval/include)
