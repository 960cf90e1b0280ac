// Something that runs beside each link test of the window (the range-test part): it observes
// the engine, may refuse a start with a note (a wrong field of its own, a source that cannot be
// opened), and hears when the test has ended.
#pragma once

#include <string>

#include "eval/link_test_observer.h"

namespace eval {

class LinkTestEngine;

class LinkTestCompanion : public LinkTestObserver {
  public:
    /// Before the engine starts, with this companion already its observer. False refuses the
    /// start; `note` then says why, in the window's words.
    virtual bool testBegins(const LinkTestEngine& engine, std::string& note) = 0;
    /// After the test has ended and given the port back.
    virtual void testEnded() = 0;
};

}  // namespace eval
