#pragma once
// Owning handles for libp11 (PKCS#11 tokens).
#include <libp11.h>

#include <memory>

namespace zunfe {

struct Pkcs11CtxFree {
    void operator()(PKCS11_CTX* ctx) const {
        PKCS11_CTX_unload(ctx);
        PKCS11_CTX_free(ctx);
    }
};
using Pkcs11CtxPtr = std::unique_ptr<PKCS11_CTX, Pkcs11CtxFree>;

// A context with `module` loaded, or null. A context whose load failed is only freed.
inline Pkcs11CtxPtr CarregarModuloPKCS11(const char* module) {
    PKCS11_CTX* ctx = PKCS11_CTX_new();
    if (!ctx) return nullptr;
    if (PKCS11_CTX_load(ctx, module) != 0) {
        PKCS11_CTX_free(ctx);
        return nullptr;
    }
    return Pkcs11CtxPtr(ctx);
}

// The slot list of one context; released before the context is unloaded.
class Pkcs11Slots {
  public:
    Pkcs11Slots() = default;
    Pkcs11Slots(const Pkcs11Slots&) = delete;
    Pkcs11Slots& operator=(const Pkcs11Slots&) = delete;
    ~Pkcs11Slots() { reset(); }

    bool enumerate(PKCS11_CTX* ctx) {
        reset();
        if (PKCS11_enumerate_slots(ctx, &slots_, &count_) != 0) return false;
        ctx_ = ctx;
        return true;
    }
    void reset() {
        if (ctx_ && slots_) PKCS11_release_all_slots(ctx_, slots_, count_);
        ctx_ = nullptr;
        slots_ = nullptr;
        count_ = 0;
    }
    PKCS11_SLOT* begin() const { return slots_; }
    PKCS11_SLOT* end() const { return slots_ + count_; }

  private:
    PKCS11_CTX* ctx_ = nullptr;
    PKCS11_SLOT* slots_ = nullptr;
    unsigned int count_ = 0;
};

}  // namespace zunfe
