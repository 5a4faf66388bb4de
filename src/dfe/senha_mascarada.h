#pragma once
// A password or PIN that never sits in memory in clear: it is kept XOR-masked
// with a random key made at each assignment, and every clear copy handed out
// wipes itself.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zunfe {

// A clear copy for the moment of use; its bytes are overwritten when it goes.
class SenhaEmClaro {
  public:
    // Unmasked in place: a moved short string would leave its bytes behind.
    SenhaEmClaro(const std::vector<unsigned char>& masked, const std::vector<unsigned char>& key)
        : text_(masked.size(), '\0') {
        for (size_t i = 0; i < masked.size(); ++i) text_[i] = static_cast<char>(masked[i] ^ key[i]);
    }
    SenhaEmClaro(const SenhaEmClaro&) = delete;
    SenhaEmClaro& operator=(const SenhaEmClaro&) = delete;
    ~SenhaEmClaro() { OPENSSL_cleanse(text_.data(), text_.size()); }

    const std::string& str() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }

  private:
    std::string text_;
};

class TSenhaMascarada {
  public:
    TSenhaMascarada() = default;
    TSenhaMascarada(const TSenhaMascarada&) = delete;
    TSenhaMascarada& operator=(const TSenhaMascarada&) = delete;
    ~TSenhaMascarada() { Wipe(); }

    void Set(std::string_view clear) {
        Wipe();
        key_.resize(clear.size());
        if (!clear.empty() && RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1)
            throw std::runtime_error("RAND_bytes falhou");
        masked_.resize(clear.size());
        for (size_t i = 0; i < clear.size(); ++i) masked_[i] = static_cast<unsigned char>(clear[i]) ^ key_[i];
    }

    SenhaEmClaro Get() const { return SenhaEmClaro(masked_, key_); }

    bool Equals(std::string_view clear) const {
        if (clear.size() != masked_.size()) return false;
        unsigned char diff = 0;
        for (size_t i = 0; i < clear.size(); ++i)
            diff |= (static_cast<unsigned char>(clear[i]) ^ key_[i]) ^ masked_[i];
        return diff == 0;
    }

    bool empty() const { return masked_.empty(); }
    const std::vector<unsigned char>& MaskedBytes() const { return masked_; }

  private:
    void Wipe() {
        if (!key_.empty()) OPENSSL_cleanse(key_.data(), key_.size());
        if (!masked_.empty()) OPENSSL_cleanse(masked_.data(), masked_.size());
        key_.clear();
        masked_.clear();
    }

    std::vector<unsigned char> key_;
    std::vector<unsigned char> masked_;
};

}  // namespace zunfe
