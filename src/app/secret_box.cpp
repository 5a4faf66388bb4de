/*
 * Keeps passwords in the settings file encrypted with a 32-byte key. FindSettingsKey takes the key
 * from the ZUNFE_SETTINGS_KEY environment variable first. Failing that, it reads the key file next
 * to the settings file, and on request creates that file from fresh random bytes written as hex.
 * EncryptSecret and DecryptSecret turn plain text into the prefixed Base64 of nonce, AES-256-GCM
 * ciphertext and tag, and back again. ParseKey and ToHex are the two text forms of the key, and
 * ToHex's output is what ParseKey's hex branch reads back.
 */
#include "app/secret_box.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "common/base64.h"
#include "common/text_encoding.h"

namespace zunfe {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// After trimming, exactly 64 hex digits in either case are read as hex, and any other text is
// tried as Base64. Either way the decoded bytes must number exactly 32, so 63 hex digits, or
// Base64 of 31 bytes, gives nullopt.
std::optional<SettingsKey> ParseKey(const std::string& text) {
    std::string t = Trim(text);
    std::string raw;
    if (t.size() == 64 && t.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        // Each pair of digits becomes one byte: "ff" gives 255, so 64 digits give the 32 bytes.
        for (std::size_t i = 0; i < 64; i += 2)
            raw.push_back(static_cast<char>(std::stoi(t.substr(i, 2), nullptr, 16)));
    } else {
        raw = Base64Decode(t);
    }
    // This one size check also rejects Base64 that decodes to the wrong length.
    if (raw.size() != 32) return std::nullopt;
    SettingsKey key;
    std::copy(raw.begin(), raw.end(), key.begin());
    return key;
}

// Two lowercase digits per byte, high nibble first: 0xA5 gives "a5", and the 32 bytes give 64
// characters.
std::string ToHex(const SettingsKey& key) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : key) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The key file's text, or nothing when there is none. Like ssh with a private
// key, a key that other users can read is refused rather than used.
std::optional<std::string> ReadKeyFile(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from waiting when the path names a FIFO. Such a file is then
    // refused below as not regular.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A missing file is the only open failure that means no key; permission and other errors
        // raise.
        if (errno == ENOENT) return std::nullopt;
        throw SettingsKeyError("Não foi possível ler o arquivo de chave " + file.string() + ": " +
                               std::strerror(errno));
    }
    struct stat info {};
    std::string text;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Any group or other permission bit (mask 077) counts as shared: mode 0640 is refused, while
    // 0600 and 0400 pass.
    const bool privado = regular && (info.st_mode & 077) == 0;
    // A key is 64 hex digits or 44 Base64 characters; anything far larger is not a key.
    if (privado && info.st_size <= 4096) {
        text.resize(static_cast<std::size_t>(info.st_size));
        // A single read; a failed read (n below 0) leaves the text empty.
        const ssize_t n = ::read(fd, text.data(), text.size());
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    // The descriptor is closed before either error is raised, and a file that is not regular is
    // reported ahead of its permissions.
    if (!regular)
        throw SettingsKeyError("Arquivo de chave inválido: " + file.string() + " não é um arquivo comum");
    if (!privado)
        throw SettingsKeyError("O arquivo de chave " + file.string() +
                               " pode ser lido por outros usuários; restrinja-o ao dono com: chmod 600 '" +
                               file.string() + "'");
    return text;
}

}  // namespace

// Only the extension changes: "app/zunfe.ini" gives "app/zunfe.key".
std::filesystem::path SettingsKeyFile(const std::filesystem::path& arqIni) {
    auto path = arqIni;
    path.replace_extension(".key");
    return path;
}

std::optional<SettingsKey> FindSettingsKey(const std::filesystem::path& arqIni, bool create) {
    // The environment variable wins over the file. Set but empty, it is ignored; set but
    // malformed, it raises instead of falling back to the file.
    if (const char* env = std::getenv("ZUNFE_SETTINGS_KEY"); env && *env) {
        auto key = ParseKey(env);
        if (!key)
            throw SettingsKeyError(
                "ZUNFE_SETTINGS_KEY deve ter 64 dígitos hexadecimais ou 32 bytes em Base64.");
        return key;
    }
    auto file = SettingsKeyFile(arqIni);
    if (auto text = ReadKeyFile(file)) {
        auto key = ParseKey(*text);
        // The file text is wiped from memory before the parse result is checked, so a malformed
        // key is wiped too.
        OPENSSL_cleanse(text->data(), text->size());
        if (!key) throw SettingsKeyError("Arquivo de chave inválido: " + file.string());
        return key;
    }
    // Without `create`, having neither the variable nor the file returns an empty optional.
    if (!create) return std::nullopt;
    SettingsKey key;
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw SettingsKeyError("Não foi possível gerar a chave das configurações.");
    // O_EXCL makes the create fail if the file appeared since the read above, so an existing key
    // is never overwritten. Mode 0600 passes the private-file check in ReadKeyFile.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw SettingsKeyError("Não foi possível criar o arquivo de chave " + file.string());
    // Written as 64 hex digits plus a newline, which is the hex form ParseKey reads after
    // trimming.
    std::string hex = ToHex(key) + "\n";
    bool ok = ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size());
    ::close(fd);
    if (!ok) throw SettingsKeyError("Não foi possível gravar o arquivo de chave " + file.string());
    return key;
}

// Builds nonce, ciphertext and tag in one buffer: 12 random bytes, then the ciphertext (GCM keeps
// the plain text's length), then the 16-byte tag. For a 10-byte password that is 12 + 10 + 16 = 38
// bytes before Base64.
std::string EncryptSecret(const std::string& plain, const SettingsKey& key) {
    unsigned char nonce[12];
    // A fresh nonce on each call means the same password encrypted twice gives two different
    // stored values.
    if (RAND_bytes(nonce, sizeof nonce) != 1) throw std::runtime_error("Falha ao cifrar a senha.");
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string out(reinterpret_cast<char*>(nonce), sizeof nonce);
    out.resize(sizeof nonce + plain.size() + 16);
    auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + sizeof nonce;
    int len = 0;
    // For GCM, Final adds no bytes, so the tag is written right after plain.size() bytes of
    // ciphertext.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, cipher + plain.size()) != 1)
        throw std::runtime_error("Falha ao cifrar a senha.");
    return kSecretPrefix + Base64Encode(out);
}

// Reverses EncryptSecret: bytes 0 to 11 are the nonce, the last 16 are the tag, and the rest is
// the ciphertext. Fewer than 28 bytes cannot hold a nonce and a tag, so such input is refused.
std::optional<std::string> DecryptSecret(const std::string& stored, const SettingsKey& key) {
    if (stored.rfind(kSecretPrefix, 0) != 0) return std::nullopt;
    // 5 is the length of the "enc1:" prefix.
    std::string raw = Base64Decode(std::string_view(stored).substr(5));
    if (raw.size() < 28) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    std::size_t textSize = raw.size() - 28;
    std::string plain(textSize, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    unsigned char tag[16];
    std::copy(bytes + 12 + textSize, bytes + raw.size(), tag);
    // The tag is set before DecryptFinal, which checks it. A wrong key or an altered byte fails
    // there, and the partly decrypted text is not returned.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, bytes + 12,
                          static_cast<int>(textSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) != 1)
        return std::nullopt;
    return plain;
}

}  // namespace zunfe
