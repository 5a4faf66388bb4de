#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace zunfe {

// Files whose existence someone is told about (the ERP reads "authorized" and
// goes looking for the nfeProc and the DANFE; the settings are read at the
// next start) must be on disk before that is said, and must never be seen half
// written, even after a power cut.

// Writes `content` as the whole of `path`: beside it under a new name (mkstemp:
// never an existing file or a planted link), synced, renamed over `path`, and
// the folder synced so that the rename itself is on disk. `mode` defaults to
// what a plainly created file gets (0666 less the umask). An empty result means
// done; on error the temporary file is gone and `path` is as it was, unless
// only the folder's sync failed.
std::error_code WriteFileDurably(const std::filesystem::path& path, std::string_view content,
                                 std::optional<mode_t> mode = std::nullopt);

// Creates the missing folders of `folder`, syncing each new entry into its parent.
std::error_code CreateFoldersDurably(const std::filesystem::path& folder);

// fsync of a folder, so that names created or renamed in it are on disk.
std::error_code SyncFolder(const std::filesystem::path& folder);

}  // namespace zunfe
