#pragma once
// Claims on queue rows that live exactly as long as the instance holding them.
// The ERP's tables stay as they are: a claim is a lock the database server (or
// the kernel) drops by itself when the claiming session or process ends, so a
// row is taken back from an instance only once it is gone.
//
//   PostgreSQL  session-level advisory lock pg_try_advisory_lock(k1, k2) of the
//               claiming session (k1, k2 from numord, see ClaimLockKeys).
//   SQLite      an open-file-description write lock (F_OFD_SETLK) on byte
//               numord of the file "<database>-zunfe-claims" beside the
//               database, held through one descriptor per claim owner.
//   SQL Server, Oracle, an in-memory SQLite: no claims (every Take succeeds,
//               the queue states alone decide, as before).
//
// One RowClaims is one owner: the service's main session (its descriptor for
// SQLite). The notes a service has in flight are all claimed by that one owner
// and let go from their own threads: every call is serialised by the object's
// lock, which also covers any other use of the session the claims live in
// while notes are in flight (see Lock).
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <soci/soci.h>

namespace zunfe {

class RowClaims {
  public:
    virtual ~RowClaims() = default;

    // True when this owner holds the claim of `numord` afterwards (taken now or
    // held already); false when another live owner holds it. Database errors
    // propagate.
    bool Take(long long numord);
    // Lets the claim go. Never throws: a claim whose session is gone is gone.
    void Release(long long numord);
    bool Holds(long long numord) const {
        std::lock_guard lock(mutex_);
        return held_.contains(numord);
    }
    // The session was closed or lost: claims that lived in it went with it.
    void SessionLost() {
        std::lock_guard lock(mutex_);
        if (BoundToSession()) held_.clear();
    }
    // Held by whoever runs statements on the claims' session while other
    // threads may take or let go claims on it.
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(mutex_); }
    // What keeps the claims, for the log ("advisory lock", ...).
    virtual std::string Kind() const = 0;

  protected:
    // True when this owner holds the lock afterwards, also when it held it before.
    virtual bool TryLock(long long numord) = 0;
    virtual bool BoundToSession() const { return false; }
    virtual void Unlock(long long numord) = 0;

  private:
    mutable std::recursive_mutex mutex_;
    std::set<long long> held_;
};

// The claims of the database open on `sql`: PostgreSQL locks live in that very
// session (give each owner its own session), SQLite locks in a descriptor of
// this object. Kinds without claims give an object whose Take always succeeds.
std::unique_ptr<RowClaims> OpenRowClaims(soci::session& sql, int tipoBd);

// The two 32-bit keys of a row's PostgreSQL advisory lock: a fixed first key
// for order numbers below 2^31 (others add their high part to it) and the low
// 31 bits of numord.
std::pair<std::int32_t, std::int32_t> ClaimLockKeys(long long numord);

// The side file of an SQLite database's claims.
std::string ClaimFileOf(const std::string& databaseFile);

// Holds the claim of a row for one piece of work: released when the work ends
// normally. When the work ends with an exception (the cycle stops on a database
// failure) the claim stays, so no other instance takes the row while this one
// is alive; its take-up after reconnection resolves the row.
class RowClaimGuard {
  public:
    RowClaimGuard() = default;
    RowClaimGuard(RowClaims* claims, long long numord) : claims_(claims), numord_(numord) {}
    // From now on the guard holds this claim.
    void Hold(RowClaims* claims, long long numord) {
        claims_ = claims;
        numord_ = numord;
    }
    RowClaimGuard(const RowClaimGuard&) = delete;
    RowClaimGuard& operator=(const RowClaimGuard&) = delete;
    ~RowClaimGuard() noexcept;
    // The row left this owner's hands another way (or another guard holds
    // it now): nothing to release.
    void Forget() { claims_ = nullptr; }
    bool Holding() const { return claims_ != nullptr; }
    long long Numord() const { return numord_; }

  private:
    RowClaims* claims_ = nullptr;
    long long numord_ = 0;
    int uncaught_ = std::uncaught_exceptions();
};

}  // namespace zunfe
