#pragma once
// Several queued notes worked at the same time within one service. Most of a
// note's time is spent waiting for the SEFAZ (and by receipt, waiting before
// asking again): while one note waits, others are assembled, signed, sent and
// recorded. Each note in flight runs on a slot: a thread of its own with its
// own engine (notes, web services, kept HTTP connection, signing and
// validation contexts) and its own database session. The coordinating thread
// (the cycle's) selects and claims the rows on its own session and hands each
// one to a free slot; it alone ever calls the front end's pump.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <soci/soci.h>

#include "engine/zunfe.h"

namespace zunfe {

// What one slot works with, made by the service (which knows the settings).
class FlightSlot {
  public:
    virtual ~FlightSlot() = default;
    virtual TZuNFe& Engine() = 0;
    virtual soci::session& Session() = 0;
    // Connects the session when it is not; raises DatabaseFailure when the
    // database cannot be reached. Called on the coordinating thread.
    virtual void Connect() = 0;
    // Closes the session (after a database failure of the step).
    virtual void Disconnect() = 0;
};

class NotesInFlight {
  public:
    using MakeSlot = std::function<std::unique_ptr<FlightSlot>()>;
    // `size` slots (at least one); each is made the first time it is needed.
    NotesInFlight(int size, MakeSlot make);
    // Waits for the work in flight, then ends the threads.
    ~NotesInFlight();
    NotesInFlight(const NotesInFlight&) = delete;
    NotesInFlight& operator=(const NotesInFlight&) = delete;

    int Size() const { return static_cast<int>(slots_.size()); }

    // A free slot, made and connected, reserved for the next Launch; waits
    // while all are busy, letting `pump` run now and then. nullptr once a
    // work has failed: the step hands out nothing more.
    FlightSlot* Acquire(const std::function<void()>& pump);
    // Runs `work` on the reserved slot's thread.
    void Launch(FlightSlot* slot, std::function<void(FlightSlot&)> work);
    // Gives back a reserved slot without work (its row went elsewhere).
    void Return(FlightSlot* slot);
    // Waits until every work launched has ended. When one failed: every
    // slot's session is closed (the next step connects again) and the first
    // failure is raised here, on the coordinating thread.
    void Finish(const std::function<void()>& pump);
    // The same after the coordinating thread itself failed: the notes in
    // flight end first, then the sessions are closed; its own error goes on.
    void Abandon(const std::function<void()>& pump) noexcept;

  private:
    struct Slot {
        std::unique_ptr<FlightSlot> resources;
        std::function<void(FlightSlot&)> work;
        bool busy = false;  // reserved or running
        std::thread thread;
    };
    void Run(Slot& slot);
    void WaitFor(const std::function<bool()>& done, const std::function<void()>& pump);
    std::exception_ptr WaitAll(const std::function<void()>& pump);
    Slot* Find(FlightSlot* resources);
    void DisconnectAll() noexcept;

    MakeSlot make_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::exception_ptr failure_;
    bool ending_ = false;
};

}  // namespace zunfe
