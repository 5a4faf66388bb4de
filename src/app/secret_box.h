#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace zunfe {

// Passwords in the settings file are written as "enc1:" + Base64 of
// AES-256-GCM (12-byte nonce, ciphertext, 16-byte tag).
using SettingsKey = std::array<unsigned char, 32>;

inline constexpr const char* kSecretPrefix = "enc1:";

// The settings key cannot be used (malformed, readable by others, not creatable):
// passwords could then neither be read nor be encrypted.
struct SettingsKeyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The key comes from ZUNFE_SETTINGS_KEY (64 hex digits or Base64 of 32 bytes)
// or from the key file beside the settings file (its name with ".key"), which
// `create` makes with mode 0600 when neither exists. Raises SettingsKeyError.
std::optional<SettingsKey> FindSettingsKey(const std::filesystem::path& arqIni, bool create);
std::filesystem::path SettingsKeyFile(const std::filesystem::path& arqIni);

std::string EncryptSecret(const std::string& plain, const SettingsKey& key);
// Empty optional when the value was not made with this key or was changed.
std::optional<std::string> DecryptSecret(const std::string& stored, const SettingsKey& key);

}  // namespace zunfe
