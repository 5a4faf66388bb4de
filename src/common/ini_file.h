#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zunfe {

// A Windows INI file: sections and keys matched without regard to case,
// Windows-1252 text with CR LF line ends on disk, UTF-8 in memory. Keys that
// are not written keep what the file held.
class IniFile {
public:
    IniFile();
    ~IniFile();
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;

    // A missing file gives an empty one; an unreadable one raises.
    static IniFile Load(const std::filesystem::path& path);
    static IniFile FromText(std::string_view utf8Text);

    bool HasKey(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
    // Decimal text; a missing, empty or non-numeric value gives the default.
    long ReadInteger(std::string_view section, std::string_view key, long def) const;
    // Any non-zero integer reads as true.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    bool HasSection(std::string_view section) const;
    // The key names of a section, as the file spells them.
    std::vector<std::string> Keys(std::string_view section) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, long value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    std::string ToText() const;  // UTF-8, LF line ends
    // Written in Windows-1252 with CR LF; `mode` is applied to a new file and
    // enforced on an existing one.
    void Save(const std::filesystem::path& path, std::filesystem::perms mode) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zunfe
