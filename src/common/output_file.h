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

// Writes `bytes` as the whole of `file` the durable way (beside it under a
// new name, synced, renamed over it: a link at the path is replaced, never
// followed), so `file` is then whole or unchanged. False when it could not.
bool ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes);

}  // namespace zunfe
