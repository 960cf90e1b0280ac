/*
 * Exercises the option groups of a serial port: flow control, event characters and buffers. Each
 * test counts calls of the handler given to setOnChange, because that callback is how a group
 * tells its owner about a change. The groups differ in when they call it: flow control compares
 * first, event characters notify on any write, and buffers notify for changed sizes but not for
 * timeouts. Assigning a whole group and bracketing writes with beginUpdate and endUpdate both
 * reduce several writes to one notification, sent after the values are stored.
 */
#include <gtest/gtest.h>

#include "comm/option_groups.h"

namespace {

using comm::Buffers;
using comm::EventChars;
using comm::FlowControl;
using comm::RtsControl;

TEST(OptionGroups, FlowControlSettersCompareFirst) {
    FlowControl flow;
    int changes = 0;
    flow.setOnChange([&](comm::OptionGroup&) { ++changes; });
    flow.setControlRts(RtsControl::Disabled);
    flow.setOutCtsFlow(false);
    EXPECT_EQ(changes, 0);
    flow.setControlRts(RtsControl::Toggle);
    flow.setXonXoffIn(true);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(flow.controlRts(), RtsControl::Toggle);
}

TEST(OptionGroups, EventCharsAlwaysNotifyAndKeepTheirOwnFields) {
    EventChars chars;
    int changes = 0;
    chars.setOnChange([&](comm::OptionGroup&) { ++changes; });
    // Writes back the value already held, so a setter that compared first would leave the count at
    // 0.
    chars.setXonChar(chars.xonChar());
    EXPECT_EQ(changes, 1);
    chars.setEofChar(26);
    EXPECT_EQ(chars.eofChar(), 26);
    EXPECT_EQ(chars.eventChar(), 0);
    EXPECT_EQ(chars.xonChar(), 17);
    EXPECT_EQ(chars.xoffChar(), 19);

    EventChars target;
    target.assign(chars);
    EXPECT_EQ(target.eofChar(), 26);
    EXPECT_EQ(target.eventChar(), 0);
}

TEST(OptionGroups, BuffersNotifyOnlyForSizes) {
    Buffers buffers;
    int changes = 0;
    buffers.setOnChange([&](comm::OptionGroup&) { ++changes; });
    buffers.setReadTimeout(5);
    buffers.setWriteTimeout(7);
    // 4096 is the read size a new group starts with, so this write changes nothing and stays
    // silent.
    buffers.setReadSize(4096);
    EXPECT_EQ(changes, 0);
    buffers.setReadSize(100);
    buffers.setWriteSize(100);
    EXPECT_EQ(changes, 2);
    EXPECT_THROW(buffers.setWriteSize(-1), std::out_of_range);
}

TEST(OptionGroups, AssignNotifiesExactlyOnceAfterCopyingEverything) {
    FlowControl source;
    source.setControlRts(RtsControl::Handshake);
    source.setOutCtsFlow(true);
    for (bool equalValues : {true, false}) {
        FlowControl target;
        // In the first pass the target already equals the source before the handler is attached,
        // so the second assign changes no value and must still notify once.
        if (equalValues)
            target.assign(source);
        std::vector<RtsControl> seen;
        target.setOnChange([&](comm::OptionGroup& sender) {
            seen.push_back(static_cast<FlowControl&>(sender).controlRts());
        });
        target.assign(source);
        ASSERT_EQ(seen.size(), 1u) << "equal values: " << equalValues;
        EXPECT_EQ(seen[0], RtsControl::Handshake);
        EXPECT_TRUE(target.outCtsFlow());
    }

    Buffers sizes;
    sizes.setReadSize(10);
    sizes.setReadTimeout(11);
    sizes.setWriteSize(12);
    sizes.setWriteTimeout(13);
    Buffers copy;
    int changes = 0;
    copy.setOnChange([&](comm::OptionGroup&) { ++changes; });
    copy.assign(sizes);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(copy.readSize(), 10);
    EXPECT_EQ(copy.readTimeout(), 11);
    EXPECT_EQ(copy.writeSize(), 12);
    EXPECT_EQ(copy.writeTimeout(), 13);
}

TEST(OptionGroups, UpdateBracketsCollapseChanges) {
    FlowControl flow;
    int changes = 0;
    flow.setOnChange([&](comm::OptionGroup&) { ++changes; });
    flow.endUpdate();  // without beginUpdate: still one change, count stays 0
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(flow.updateCount(), 0);
    // Two nested brackets bring the count to 2. The first endUpdate lowers it to 1 and stays
    // silent; the second reaches 0 and sends the single notification.
    flow.beginUpdate();
    flow.beginUpdate();
    flow.setXonXoffOut(true);
    flow.endUpdate();
    EXPECT_EQ(changes, 1);
    flow.endUpdate();
    EXPECT_EQ(changes, 2);
}

TEST(OptionGroups, ThrowingHandlerLeavesValuesStoredAndCountRestored) {
    FlowControl flow;
    flow.setOnChange([](comm::OptionGroup&) { throw std::runtime_error("refused"); });
    // The setter stores before it notifies, so the exception reaches the caller with the new value
    // already in place.
    EXPECT_THROW(flow.setXonXoffOut(true), std::runtime_error);
    EXPECT_TRUE(flow.xonXoffOut());
    FlowControl source;
    source.setDsrSensitivity(true);
    EXPECT_THROW(flow.assign(source), std::runtime_error);
    EXPECT_TRUE(flow.dsrSensitivity());
    EXPECT_EQ(flow.updateCount(), 0);
}

}  // namespace
