#pragma once
#include <stdexcept>
#include <string>

namespace zunfe {

// The engine's failures (XML, certificate, signature, schema, SEFAZ exchange):
// one Portuguese message, caught by the command dispatcher and recorded.
class EZuDFeException : public std::runtime_error {
public:
    explicit EZuDFeException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zunfe
