#include "common/ini_file.h"

// Text is converted to and from Windows-1252 around the parser.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/durable_file.h"
#include "common/text_encoding.h"

namespace zunfe {

// CSimpleIniA compares section and key names without regard to case.
struct IniFile::Impl {
    CSimpleIniA ini{true, false, false};
};

IniFile::IniFile() : impl_(std::make_unique<Impl>()) {
    impl_->ini.SetSpaces(false);
}
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

IniFile IniFile::FromText(std::string_view utf8Text) {
    IniFile file;
    // CR LF, LF and a lone CR (files saved by old editors) all end a line.
    std::string text;
    text.reserve(utf8Text.size());
    for (std::size_t i = 0; i < utf8Text.size(); ++i) {
        const char c = utf8Text[i];
        if (c != '\r')
            text.push_back(c);
        else if (i + 1 == utf8Text.size() || utf8Text[i + 1] != '\n')
            text.push_back('\n');
    }
    // A section line without its "]" ends at the line end, as Windows reads it. The parser would
    // otherwise file the next key under a name that runs into the following line, and each save
    // would write that name back broken once more.
    for (std::size_t inicio = 0; inicio < text.size();) {
        std::size_t fim = text.find('\n', inicio);
        if (fim == std::string::npos) fim = text.size();
        const std::size_t primeiro = text.find_first_not_of(" \t", inicio);
        if (primeiro < fim && text[primeiro] == '[' && text.find(']', primeiro) >= fim) {
            text.insert(fim, 1, ']');
            ++fim;
        }
        inicio = fim + 1;
    }
    if (file.impl_->ini.LoadData(text) < 0) throw std::runtime_error("Arquivo de configurações inválido");
    return file;
}

IniFile IniFile::Load(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return IniFile{};
    // A folder or a device would read as an empty file and hide the real mistake.
    if (status.type() != std::filesystem::file_type::regular)
        throw std::runtime_error("O arquivo de configurações " + path.string() + " não é um arquivo comum");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in || in.bad()) throw std::runtime_error("Não foi possível ler o arquivo " + path.string());
    return FromText(AnsiToUtf8(bytes.str()));
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
    return impl_->ini.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr) != nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    const char* value = impl_->ini.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
    return value ? std::string(value) : std::string(def);
}

long IniFile::ReadInteger(std::string_view section, std::string_view key, long def) const {
    std::string text = Trim(ReadString(section, key));
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return def;
    return value;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::HasSection(std::string_view section) const {
    return impl_->ini.GetSectionSize(std::string(section).c_str()) >= 0;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
    CSimpleIniA::TNamesDepend keys;
    impl_->ini.GetAllKeys(std::string(section).c_str(), keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> names;
    for (const auto& key : keys) names.emplace_back(key.pItem);
    return names;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    impl_->ini.SetValue(std::string(section).c_str(), std::string(key).c_str(), std::string(value).c_str());
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, long value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

std::string IniFile::ToText() const {
    std::string text;
    impl_->ini.Save(text);
    return text;
}

void IniFile::Save(const std::filesystem::path& path, std::filesystem::perms mode) const {
    std::string text;
    for (char c : ToText()) {
        if (c == '\n')
            text += "\r\n";
        else
            text.push_back(c);
    }
    text = Utf8ToAnsi(text);
    // Written beside and renamed, so a crash never leaves half a settings file.
    if (std::error_code ec = WriteFileDurably(path, text, static_cast<mode_t>(mode)))
        throw std::runtime_error("Não foi possível gravar o arquivo " + path.string() + ": " + ec.message());
}

}  // namespace zunfe
