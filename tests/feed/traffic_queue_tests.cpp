// The adding stack's queue: first in, first out across the wrap of its slots and across its growth; the
// adding stack's bound and its take.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feed/feed_state.h"
#include "feed/traffic_record.h"

namespace {

TrafficRecord record(std::uint32_t hexid) {
    TrafficRecord r;
    r.hexid = hexid;
    r.cs = "CS" + std::to_string(hexid);
    r.type = "A320";
    return r;
}

std::vector<std::uint32_t> contents(const TrafficRecordQueue& queue) {
    std::vector<std::uint32_t> out;
    for (const TrafficRecord& r : queue)
        out.push_back(r.hexid);
    return out;
}

TEST(TrafficRecordQueue, KeepsArrivalOrderAcrossWrapAndGrowthAndReusesItsSlots) {
    TrafficRecordQueue queue;
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(contents(queue).empty());
    std::uint32_t nextIn = 1;
    std::uint32_t nextOut = 1;
    // A steady feed: many more records than slots pass through, taken out as the engine takes them.
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 100; ++i)
            queue.push_back(record(nextIn++));
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(queue.front().hexid, nextOut);
            const TrafficRecord taken = std::move(queue.front());
            queue.pop_front();
            EXPECT_EQ(taken.cs, "CS" + std::to_string(nextOut));
            ++nextOut;
        }
    }
    EXPECT_TRUE(queue.empty());
    const std::size_t steadyCapacity = queue.capacity();
    EXPECT_GT(steadyCapacity, 0u);

    // Half taken, so that the records wrap round the end of the slots, then a pile-up that makes the
    // queue grow: order and contents survive both.
    for (int i = 0; i < 200; ++i)
        queue.push_back(record(nextIn++));
    for (int i = 0; i < 150; ++i) {
        EXPECT_EQ(queue.front().hexid, nextOut++);
        queue.pop_front();
    }
    const TrafficRecord kept = record(nextIn++);
    queue.push_back(kept); // a copy, the original stays as it was
    EXPECT_EQ(kept.cs, "CS" + std::to_string(nextIn - 1));
    for (int i = 0; i < 3 * static_cast<int>(steadyCapacity); ++i)
        queue.push_back(record(nextIn++));
    EXPECT_GT(queue.capacity(), steadyCapacity);
    EXPECT_EQ(queue.size(), nextIn - nextOut);
    EXPECT_EQ(queue.back().hexid, nextIn - 1);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t h = nextOut; h < nextIn; ++h)
        expected.push_back(h);
    EXPECT_EQ(contents(queue), expected);
    for (const TrafficRecord& r : queue)
        ASSERT_EQ(r.cs, "CS" + std::to_string(r.hexid));

    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.size(), 0u);
    queue.push_back(record(7));
    EXPECT_EQ(contents(queue), std::vector<std::uint32_t>{7});
}

// The adding stack between the reader and the worker: a take moves records out of its front in arrival
// order and leaves the rest; flights beyond its capacity are refused; once a burst has been taken the room
// it made the stack grow to is given back, while a steady feed keeps its room.
TEST(AddingStack, TakesInArrivalOrderRefusesBeyondItsCapacityAndGivesBackTheRoomOfABurst) {
    gf_clearAddingStack();
    gf_setAddingStackOpen(true);
    std::vector<TrafficRecord> taken;
    const auto takeTwo = [](std::size_t waiting) { return waiting < 2 ? waiting : std::size_t{2}; };
    const auto takeAll = [](std::size_t waiting) { return waiting; };

    for (std::uint32_t h = 1; h <= 3; ++h)
        ASSERT_EQ(gf_appendToAddingStack(record(h), 70), AddingStackAppend::appended);
    EXPECT_EQ(gf_takeFromAddingStack(taken, takeTwo), 1u);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].hexid, 1u);
    EXPECT_EQ(taken[0].cs, "CS1");
    EXPECT_EQ(taken[0].pos.duePass, 70);
    EXPECT_EQ(taken[1].hexid, 2u);
    ASSERT_EQ(gf_appendToAddingStack(record(4), 71), AddingStackAppend::appended);
    EXPECT_EQ(gf_takeFromAddingStack(taken, takeTwo), 0u);
    ASSERT_EQ(taken.size(), 2u) << "the take empties its batch first";
    EXPECT_EQ(taken[0].hexid, 3u);
    EXPECT_EQ(taken[1].hexid, 4u);
    EXPECT_EQ(taken[1].pos.duePass, 71);

    // A burst fills the stack: what does not fit is refused, the stack keeps its first records.
    std::uint32_t next = 100;
    while (gf_addingStackSize() < addingStackCapacity)
        ASSERT_EQ(gf_appendToAddingStack(record(next++), 0), AddingStackAppend::appended);
    EXPECT_EQ(gf_appendToAddingStack(record(next), 0), AddingStackAppend::full);
    EXPECT_EQ(gf_addingStackSize(), addingStackCapacity);
    EXPECT_GT(gf_addingStackSlots(), TrafficRecordQueue::keptSlots);
    EXPECT_EQ(gf_takeFromAddingStack(taken, takeTwo), addingStackCapacity - 2);
    EXPECT_EQ(gf_appendToAddingStack(record(next), 0), AddingStackAppend::appended) << "room again";
    EXPECT_EQ(gf_takeFromAddingStack(taken, takeAll), 0u);
    EXPECT_EQ(taken.size(), addingStackCapacity - 1);
    EXPECT_EQ(taken.front().hexid, 102u);
    EXPECT_EQ(taken.back().hexid, next);
    EXPECT_EQ(gf_addingStackSlots(), 0u) << "the burst's room is given back";

    // A steady feed: the room it needs stays, taken or not.
    for (std::uint32_t h = 1; h <= 300; ++h)
        gf_appendToAddingStack(record(h), 0);
    gf_takeFromAddingStack(taken, takeAll);
    EXPECT_GT(gf_addingStackSlots(), 0u);
    EXPECT_LE(gf_addingStackSlots(), TrafficRecordQueue::keptSlots);

    gf_setAddingStackOpen(false);
    EXPECT_EQ(gf_appendToAddingStack(record(1), 0), AddingStackAppend::closed);
    EXPECT_EQ(gf_addingStackSize(), 0u);
    gf_clearAddingStack();
}

} // namespace
