// The slots of the notes in flight: works really overlap, each on a slot of
// its own, and a failure in one stops the hand-out, lets the others end and
// reaches the coordinating thread.
#include "workers/notes_in_flight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "db/connection.h"

namespace zunfe {
namespace {

class CountingSlot final : public FlightSlot {
  public:
    explicit CountingSlot(std::atomic<int>& disconnects) : disconnects_(disconnects) {}
    TZuNFe& Engine() override { return engine_; }
    soci::session& Session() override { return sql_; }
    void Connect() override { ++connects; }
    void Disconnect() override { ++disconnects_; }
    int connects = 0;
    std::atomic<int> inUse = 0;

  private:
    TZuNFe engine_;
    soci::session sql_;
    std::atomic<int>& disconnects_;
};

// Every work waits until `count` works are running at once; false when that
// never happens (the works ran one after the other).
class Rendezvous {
  public:
    explicit Rendezvous(int count) : count_(count) {}
    bool Meet() {
        std::unique_lock lock(mutex_);
        if (++arrived_ == count_) met_.notify_all();
        return met_.wait_for(lock, std::chrono::seconds(60), [&] { return arrived_ >= count_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable met_;
    int count_;
    int arrived_ = 0;
};

TEST(NotesInFlight, WorksOverlapEachOnASlotOfItsOwn) {
    std::atomic<int> disconnects = 0;
    std::vector<CountingSlot*> made;
    NotesInFlight flight(4, [&] {
        auto slot = std::make_unique<CountingSlot>(disconnects);
        made.push_back(slot.get());
        return slot;
    });
    Rendezvous all(4);
    std::mutex seenMutex;
    std::set<const TZuNFe*> engines;
    std::atomic<int> met = 0, shared = 0;
    for (int i = 0; i < 4; ++i) {
        FlightSlot* slot = flight.Acquire({});
        ASSERT_NE(slot, nullptr);
        flight.Launch(slot, [&](FlightSlot& own) {
            auto& counting = static_cast<CountingSlot&>(own);
            if (++counting.inUse > 1) ++shared;
            if (all.Meet()) ++met;
            {
                std::lock_guard lock(seenMutex);
                engines.insert(&own.Engine());
            }
            --counting.inUse;
        });
    }
    flight.Finish({});
    EXPECT_EQ(met, 4);
    EXPECT_EQ(shared, 0);
    EXPECT_EQ(engines.size(), 4u);
    // Later works reuse the slots made: no engine is set up per note.
    for (int i = 0; i < 8; ++i) {
        FlightSlot* slot = flight.Acquire({});
        ASSERT_NE(slot, nullptr);
        flight.Launch(slot, [&](FlightSlot& own) {
            std::lock_guard lock(seenMutex);
            engines.insert(&own.Engine());
        });
    }
    flight.Finish({});
    EXPECT_EQ(made.size(), 4u);
    EXPECT_EQ(engines.size(), 4u);
    EXPECT_EQ(disconnects, 0);
}

TEST(NotesInFlight, AFailureStopsTheHandOutAndReachesTheCoordinator) {
    std::atomic<int> disconnects = 0;
    NotesInFlight flight(3, [&] { return std::make_unique<CountingSlot>(disconnects); });
    Rendezvous both(2);
    std::atomic<bool> otherEnded = false;
    // A note in flight still working when another fails ends its own work.
    FlightSlot* first = flight.Acquire({});
    flight.Launch(first, [&](FlightSlot&) {
        both.Meet();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        otherEnded = true;
    });
    FlightSlot* failing = flight.Acquire({});
    flight.Launch(failing, [&](FlightSlot&) {
        both.Meet();
        throw DatabaseFailure("falha simulada");
    });
    // Once the failure is known no slot is handed out any more.
    FlightSlot* after = failing;
    for (int i = 0; i < 100 && after != nullptr; ++i) {
        after = flight.Acquire({});
        if (after != nullptr) flight.Return(after);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(after, nullptr);
    try {
        flight.Finish({});
        ADD_FAILURE() << "the failure did not reach the coordinator";
    } catch (const DatabaseFailure& e) {
        EXPECT_STREQ(e.what(), "falha simulada");
    }
    EXPECT_TRUE(otherEnded);
    EXPECT_GE(disconnects, 2);  // every slot made closes its session
    // The next step starts afresh.
    FlightSlot* next = flight.Acquire({});
    ASSERT_NE(next, nullptr);
    flight.Launch(next, [](FlightSlot&) {});
    EXPECT_NO_THROW(flight.Finish({}));
}

}  // namespace
}  // namespace zunfe
