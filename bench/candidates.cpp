/*
 * Pairs short names with factories, so a candidate is built only when its factory is called;
 * comm-qt depends on a build macro.
 */
#include "candidate.h"

namespace bench {

std::vector<NamedFactory> allCandidates() {
    std::vector<NamedFactory> candidates = {
        {"raw", makeRawCandidate},
        {"comm", makeCommCandidate},
#ifdef KL550R_BENCH_COMM_QT
        {"comm-qt", makeCommQtCandidate},
#endif
        {"qserialport", makeQtSerialCandidate},
        {"asio", makeAsioCandidate},
    };
    return candidates;
}

}  // namespace bench
