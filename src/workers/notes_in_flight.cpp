/*
 * Keeps a fixed set of slots, each with its own thread and lazily made resources, for notes worked
 * in parallel. The coordinating thread calls Acquire to reserve a free slot, then either Launch to
 * hand it work or Return to give it back, and at the end of a step Finish or Abandon. Run takes
 * the work on the slot's thread and frees the slot when it ends. The busy flags, the pending work,
 * the first failure and the ending flag are all guarded by one mutex, and any change is signalled
 * on one condition variable.
 */
#include "workers/notes_in_flight.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zunfe {

NotesInFlight::NotesInFlight(int size, MakeSlot make) : make_(std::move(make)) {
    // Clamping to at least one means a size of zero or less still yields one slot, so Acquire can
    // always end its wait.
    for (int i = 0; i < std::max(1, size); ++i) slots_.push_back(std::make_unique<Slot>());
}

NotesInFlight::~NotesInFlight() {
    {
        std::unique_lock lock(mutex_);
        // No slot may be reserved or running when ending_ is set, so every Run loop finds no work
        // and returns, and each join below ends.
        changed_.wait(lock, [&] {
            for (const auto& s : slots_)
                if (s->busy) return false;
            return true;
        });
        ending_ = true;
    }
    changed_.notify_all();
    for (auto& s : slots_)
        if (s->thread.joinable()) s->thread.join();
}

void NotesInFlight::WaitFor(const std::function<bool()>& done, const std::function<void()>& pump) {
    std::unique_lock lock(mutex_);
    // With a pump, the wait wakes at least every 50 ms and calls the pump with the lock released,
    // so slot threads can take the mutex meanwhile.
    while (!done()) {
        if (!pump) {
            changed_.wait(lock);
            continue;
        }
        // The window stays alive while the notes are out.
        changed_.wait_for(lock, std::chrono::milliseconds(50));
        lock.unlock();
        pump();
        lock.lock();
    }
}

FlightSlot* NotesInFlight::Acquire(const std::function<void()>& pump) {
    Slot* free = nullptr;
    WaitFor(
        [&] {
            // A recorded failure ends the wait at once, so Acquire returns nullptr instead of
            // waiting for a slot to free up.
            if (failure_) return true;
            for (auto& s : slots_)
                if (!s->busy) {
                    free = s.get();
                    return true;
                }
            return false;
        },
        pump);
    {
        std::lock_guard lock(mutex_);
        if (failure_) return nullptr;
        // The slot is marked busy under the lock so the next Acquire cannot pick it. In this file
        // only Acquire sets busy to true, and Run and Return only clear it.
        free->busy = true;
    }
    try {
        // Resources are made on the slot's first use and kept for its whole life, but Connect runs
        // on every Acquire, on the coordinating thread.
        if (!free->resources) free->resources = make_();
        free->resources->Connect();
    } catch (...) {
        // If making or connecting throws, the slot is released before the error goes on, so it is
        // not left reserved forever.
        std::lock_guard lock(mutex_);
        free->busy = false;
        throw;
    }
    return free->resources.get();
}

NotesInFlight::Slot* NotesInFlight::Find(FlightSlot* resources) {
    for (auto& s : slots_)
        if (s->resources.get() == resources) return s.get();
    return nullptr;
}

void NotesInFlight::Launch(FlightSlot* resources, std::function<void(FlightSlot&)> work) {
    {
        std::lock_guard lock(mutex_);
        Slot* slot = Find(resources);
        slot->work = std::move(work);
        // The thread is started on the first Launch and reused afterwards; later launches only
        // store the work and notify.
        if (!slot->thread.joinable()) slot->thread = std::thread([this, slot] { Run(*slot); });
    }
    changed_.notify_all();
}

void NotesInFlight::Return(FlightSlot* resources) {
    {
        std::lock_guard lock(mutex_);
        Find(resources)->busy = false;
    }
    changed_.notify_all();
}

void NotesInFlight::Run(Slot& slot) {
    std::unique_lock lock(mutex_);
    while (true) {
        // The thread sleeps until it has work or the pool is ending, and returns only when ending
        // with no work.
        changed_.wait(lock, [&] { return ending_ || static_cast<bool>(slot.work); });
        if (!slot.work) return;  // ending, nothing left to do
        std::function<void(FlightSlot&)> work = std::move(slot.work);
        lock.unlock();
        std::exception_ptr failed;
        try {
            // The work runs without the lock, so other slots and the coordinator keep going.
            work(*slot.resources);
        } catch (...) {
            failed = std::current_exception();
        }
        work = nullptr;  // what the work captured goes before the slot is free again
        lock.lock();
        // Only the first failure is kept; any later one is dropped.
        if (failed && !failure_) failure_ = failed;
        slot.work = nullptr;
        slot.busy = false;
        changed_.notify_all();
    }
}

std::exception_ptr NotesInFlight::WaitAll(const std::function<void()>& pump) {
    WaitFor(
        [&] {
            for (const auto& s : slots_)
                if (s->busy) return false;
            return true;
        },
        pump);
    std::lock_guard lock(mutex_);
    // The exchange clears failure_, so the next step's Acquire hands out slots again.
    return std::exchange(failure_, nullptr);
}

void NotesInFlight::DisconnectAll() noexcept {
    for (auto& s : slots_) {
        if (!s->resources) continue;
        // Disconnect errors are swallowed so that every slot is tried and the work's own failure
        // is the one raised.
        try {
            s->resources->Disconnect();
        } catch (...) {
        }
    }
}

void NotesInFlight::Finish(const std::function<void()>& pump) {
    std::exception_ptr failed = WaitAll(pump);
    if (!failed) return;
    // Sessions are closed only when a work failed; a clean step keeps them connected for the next
    // one.
    DisconnectAll();
    std::rethrow_exception(failed);
}

void NotesInFlight::Abandon(const std::function<void()>& pump) noexcept {
    try {
        // Errors from WaitAll (a failing pump or a recorded failure) are dropped so the
        // coordinator's own exception goes on.
        WaitAll(pump);
    } catch (...) {
    }
    DisconnectAll();
}

}  // namespace zunfe
