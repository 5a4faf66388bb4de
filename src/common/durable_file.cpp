/*
 * Writes files and creates folders so that they survive a power cut. Content goes to a uniquely
 * named temporary file beside the target, is synced and renamed over the target. The parent folder
 * is then synced so the name change itself persists. SyncFolder is that shared last step, for both
 * new files and new folders.
 */
#include "common/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

namespace zunfe {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// The umask without changing it (umask() itself would, for a moment, for
// every thread of the process).
mode_t CurrentUmask() {
    // The Umask line of this file holds the value in octal, read with base 8.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Umask:") {
            std::string value;
            if (status >> value) return static_cast<mode_t>(std::stoul(value, nullptr, 8));
            break;
        }
        status.ignore(4096, '\n');
    }
    // Fallback when no Umask line is found.
    return 022;
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
    // A bare name such as "a.txt" has no parent, so its folder is ".".
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

std::error_code SyncFolder(const std::filesystem::path& folder) {
    // O_DIRECTORY makes the open fail when the path is not a folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    std::error_code ec;
    if (::fsync(fd) != 0) ec = LastError();
    ::close(fd);
    return ec;
}

std::error_code CreateFoldersDurably(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    if (folder.empty()) return {};
    std::vector<fs::path> missing;
    std::error_code ec;
    // Collects missing ancestors from the deepest up. For /a/b/c with only /a present, missing is
    // /a/b/c then /a/b, and they are created in reverse order.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        // At the root the parent equals the path, so the walk stops there.
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is tolerated: another process may create the folder in between.
        if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) return LastError();
        // Syncs the parent so the new entry survives.
        if (auto synced = SyncFolder(FolderOf(*it))) return synced;
    }
    return {};
}

std::error_code WriteFileDurably(const std::filesystem::path& path, std::string_view content,
                                 std::optional<mode_t> mode) {
    std::string temporary = path.string() + ".XXXXXX";
    // mkostemp replaces the six X characters with a unique suffix and creates the file
    // exclusively.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return LastError();
    std::error_code ec;
    std::size_t written = 0;
    while (!ec && written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        // A write interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is reported as a full device.
        if (n <= 0)
            ec = n < 0 ? LastError() : std::make_error_code(std::errc::no_space_on_device);
        else
            written += static_cast<std::size_t>(n);
    }
    // Sets the final permissions explicitly: with umask 022 the default mode is 0666 & ~022 =
    // 0644.
    if (!ec && ::fchmod(fd, mode ? *mode : (0666 & ~CurrentUmask())) != 0) ec = LastError();
    // A full disk or a failing device often shows only here.
    if (!ec && ::fsync(fd) != 0) ec = LastError();
    // A failing close is reported too, unless an earlier error is already set.
    if (::close(fd) != 0 && !ec) ec = LastError();
    // rename replaces `path` in one step, so readers see the old or the new content, never a mix.
    if (!ec && ::rename(temporary.c_str(), path.c_str()) != 0) ec = LastError();
    if (ec) {
        ::unlink(temporary.c_str());
        return ec;
    }
    // Even after a successful rename, a failure of this sync is returned.
    return SyncFolder(FolderOf(path));
}

}  // namespace zunfe
