#pragma once
// Files written where an operator or the settings say (the DANFE, the tools'
// outputs): only into a folder that exists, and only as a new file or over a
// regular one. A link at the path is never followed, a FIFO or a device never
// opened.
#include <filesystem>
#include <string_view>

namespace zunfe {

enum class OutputTarget { Usable, NoFolder, NotRegular };

// What is at `file` now. A dangling link, a FIFO and a folder are NotRegular.
OutputTarget CheckOutputTarget(const std::filesystem::path& file);

// Writes `bytes` beside `file` under a new name (mkstemp: never an existing
// file or link) and renames it over `file`, which then is whole or unchanged;
// mode 0644, as the service's files are read by others (the mail, the ERP).
// False, with nothing left behind, when it could not.
bool ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes);

}  // namespace zunfe
