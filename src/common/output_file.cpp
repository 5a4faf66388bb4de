/*
 * Decides whether a path can take an output file: its folder must exist and the path must hold
 * nothing or a regular file. It also writes the whole file through WriteFileDurably, turning the
 * error code into true for done.
 */
#include "common/output_file.h"

#include "common/durable_file.h"

namespace zunfe {

namespace fs = std::filesystem;

OutputTarget CheckOutputTarget(const fs::path& file) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return OutputTarget::NoFolder;
    // symlink_status does not follow links, so a link at the path counts as NotRegular.
    const auto type = fs::symlink_status(file, ec).type();
    if (type != fs::file_type::not_found && type != fs::file_type::regular) return OutputTarget::NotRegular;
    return OutputTarget::Usable;
}

bool ReplaceFileContents(const fs::path& file, std::string_view bytes) {
    return !WriteFileDurably(file, bytes);
}

}  // namespace zunfe
