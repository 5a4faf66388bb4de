#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace zunfe {

namespace fs = std::filesystem;

OutputTarget CheckOutputTarget(const fs::path& file) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return OutputTarget::NoFolder;
    const auto type = fs::symlink_status(file, ec).type();
    if (type != fs::file_type::not_found && type != fs::file_type::regular) return OutputTarget::NotRegular;
    return OutputTarget::Usable;
}

bool ReplaceFileContents(const fs::path& file, std::string_view bytes) {
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool whole = written == bytes.size() && ::fchmod(fd, 0644) == 0;
    const bool closed = ::close(fd) == 0;
    std::error_code ec;
    // rename replaces a link at the path itself, never its target.
    if (whole && closed) fs::rename(temporary, file, ec);
    if (!whole || !closed || ec) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace zunfe
