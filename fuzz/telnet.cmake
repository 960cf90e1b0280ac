# The Telnet / COM-PORT-OPTION decoder that reads everything an RFC 2217 peer sends.
set(KL550R_RFC2217_SRC ${PROJECT_SOURCE_DIR}/rfc2217/src)
kl550r_add_fuzzer(fuzz_telnet_decoder
    SOURCES telnet_decoder_fuzz.cpp
            ${KL550R_RFC2217_SRC}/telnet_codec.cpp
            ${KL550R_RFC2217_SRC}/com_port_option.cpp
            ${KL550R_RFC2217_SRC}/option_negotiator.cpp)
