#pragma once
// Owning handles for xmlsec1.
#include <xmlsec/keys.h>
#include <xmlsec/xmldsig.h>

#include <memory>

namespace zunfe {

using XmlSecDSigCtxPtr = std::unique_ptr<xmlSecDSigCtx, decltype(&xmlSecDSigCtxDestroy)>;
using XmlSecKeyPtr = std::unique_ptr<xmlSecKey, decltype(&xmlSecKeyDestroy)>;
using XmlSecKeyDataPtr = std::unique_ptr<xmlSecKeyData, decltype(&xmlSecKeyDataDestroy)>;
using XmlSecDSigReferenceCtxPtr =
    std::unique_ptr<xmlSecDSigReferenceCtx, decltype(&xmlSecDSigReferenceCtxDestroy)>;

}  // namespace zunfe
