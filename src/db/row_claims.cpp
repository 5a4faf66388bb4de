#include "db/row_claims.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <soci/sqlite3/soci-sqlite3.h>

namespace zunfe {

bool RowClaims::Take(long long numord) {
    std::lock_guard lock(mutex_);
    // Asked every time: a session opened again silently no longer holds what
    // the old one did.
    if (!TryLock(numord)) return false;
    held_.insert(numord);
    return true;
}

void RowClaims::Release(long long numord) {
    std::lock_guard lock(mutex_);
    if (held_.erase(numord) == 0) return;
    try {
        Unlock(numord);
    } catch (...) {
        // The session is gone, and its locks with it.
    }
}

std::pair<std::int32_t, std::int32_t> ClaimLockKeys(long long numord) {
    constexpr std::int32_t kClaimSpace = 0x5A4E4600;  // "ZNF", then the high part of numord
    return {static_cast<std::int32_t>(kClaimSpace + ((numord >> 31) & 0xFF)),
            static_cast<std::int32_t>(numord & 0x7FFFFFFF)};
}

std::string ClaimFileOf(const std::string& databaseFile) {
    return databaseFile + "-zunfe-claims";
}

RowClaimGuard::~RowClaimGuard() noexcept {
    if (claims_ != nullptr && std::uncaught_exceptions() == uncaught_) claims_->Release(numord_);
}

namespace {

class NoClaims final : public RowClaims {
  public:
    std::string Kind() const override { return "nenhuma"; }

  protected:
    bool TryLock(long long) override { return true; }
    void Unlock(long long) override {}
};

class AdvisoryLockClaims final : public RowClaims {
  public:
    explicit AdvisoryLockClaims(soci::session& sql) : sql_(sql) {}
    std::string Kind() const override { return "pg_try_advisory_lock"; }

  protected:
    bool BoundToSession() const override { return true; }
    // These locks nest within a session, so one held already is not taken
    // again: one unlock must let it go.
    bool TryLock(long long numord) override {
        const auto [k1, k2] = ClaimLockKeys(numord);
        const std::string a = std::to_string(k1), b = std::to_string(k2);
        int got = 0;
        sql_ << "select case when exists (select 1 from pg_locks where locktype = 'advisory' and pid = "
                "pg_backend_pid() and granted and objsubid = 2 and classid = " +
                    a + " and objid = " + b + ") then 1 when pg_try_advisory_lock(" + a + ", " + b +
                    ") then 1 else 0 end",
            soci::into(got);
        return got == 1;
    }
    void Unlock(long long numord) override {
        const auto [k1, k2] = ClaimLockKeys(numord);
        int released = 0;
        sql_ << "select case when pg_advisory_unlock(" + std::to_string(k1) + ", " + std::to_string(k2) +
                    ") then 1 else 0 end",
            soci::into(released);
    }

  private:
    soci::session& sql_;
};

// Open-file-description locks belong to the descriptor, not to the process:
// two owners in one process see each other's claims, and closing some other
// descriptor of the file (which drops a process's classic fcntl locks) leaves
// them alone. The kernel drops them when the descriptor closes, at the latest
// when the process ends however it ends.
class FileLockClaims final : public RowClaims {
  public:
    explicit FileLockClaims(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660)) {
        if (fd_ < 0)
            throw std::runtime_error("Erro ao abrir o arquivo de reservas da fila [" + path +
                                     "]: " + std::strerror(errno));
    }
    ~FileLockClaims() override { close(fd_); }
    FileLockClaims(const FileLockClaims&) = delete;
    FileLockClaims& operator=(const FileLockClaims&) = delete;
    std::string Kind() const override { return "F_OFD_SETLK"; }

  protected:
    bool TryLock(long long numord) override { return Lock(numord, F_WRLCK); }
    void Unlock(long long numord) override { Lock(numord, F_UNLCK); }

  private:
    bool Lock(long long numord, short type) {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(numord);
        lock.l_len = 1;
        if (fcntl(fd_, F_OFD_SETLK, &lock) == 0) return true;
        if (errno == EAGAIN || errno == EACCES) return false;
        throw std::runtime_error(std::string("Erro ao reservar linha da fila: ") + std::strerror(errno));
    }

    int fd_;
};

std::string SqliteFile(soci::session& sql) {
    if (sql.get_backend() == nullptr || sql.get_backend_name() != "sqlite3") return {};
    auto* backend = static_cast<soci::sqlite3_session_backend*>(sql.get_backend());
    const char* name = sqlite_api::sqlite3_db_filename(backend->conn_, "main");
    return name == nullptr ? std::string() : std::string(name);
}

}  // namespace

std::unique_ptr<RowClaims> OpenRowClaims(soci::session& sql, int tipoBd) {
    if (tipoBd == 2) return std::make_unique<AdvisoryLockClaims>(sql);
    if (tipoBd == 3) {
        const std::string file = SqliteFile(sql);
        if (!file.empty()) return std::make_unique<FileLockClaims>(ClaimFileOf(file));
    }
    return std::make_unique<NoClaims>();
}

}  // namespace zunfe
