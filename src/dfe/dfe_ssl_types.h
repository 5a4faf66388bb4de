/*
 * Declares the option enumerations of the security object, and for five of them a parallel array
 * of display names. Each name array is indexed by its enumeration's underlying value, so the two
 * must list the same members in the same order.
 */
#pragma once
// The security object's enumerations. The numbers are the values stored in the
// settings file; the names are what the window's combo boxes show, in order.
#include <array>
#include <string_view>

namespace zunfe {

// An enumerator's position is its saved number: adding one at the end keeps stored settings
// readable, while inserting or reordering changes what saved numbers mean.
enum class TSSLLib { libNone, libOpenSSL, libCapicom, libCapicomIndySoap, libWinCrypt, libCustom };
enum class TSSLCryptLib { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt, cryCNGCrypt };
enum class TSSLHttpLib { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
// In CriarXmlSignClass, xsNone yields the base back-end and any other value, xsMsXml included,
// yields the libxml2 back-end.
enum class TSSLXmlSignLib { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };
enum class TSSLType { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_TLSv1_3, LT_SSHv2 };
enum class TSSLDgst { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };
enum class TSSLHashOutput { outHexa, outBase64, outBinary };
enum class TSSLStoreLocation { slMemory, slLocalMachine, slCurrentUser, slActiveDirectory, slSmartCard };
enum class TSSLC14NMode { cmC14N_1_0, cmC14N_EXCLUSIVE };
enum class TSSLTipoCertificado { tpcDesconhecido, tpcA1, tpcA3 };

// Size 6 equals the TSSLLib member count; a new enumerator needs its name here at the same index.
inline constexpr std::array<std::string_view, 6> kSSLLibNames = {
    "libNone", "libOpenSSL", "libCapicom", "libCapicomIndySoap", "libWinCrypt", "libCustom"};
inline constexpr std::array<std::string_view, 5> kSSLCryptLibNames = {"cryNone", "cryOpenSSL", "cryCapicom",
                                                                      "cryWinCrypt", "cryCNGCrypt"};
inline constexpr std::array<std::string_view, 5> kSSLHttpLibNames = {"httpNone", "httpWinINet", "httpWinHttp",
                                                                     "httpOpenSSL", "httpIndy"};
inline constexpr std::array<std::string_view, 5> kSSLXmlSignLibNames = {"xsNone", "xsXmlSec", "xsMsXml",
                                                                        "xsMsXmlCapicom", "xsLibXml2"};
// Eight entries, one per TSSLType member, LT_SSHv2 last.
inline constexpr std::array<std::string_view, 8> kSSLTypeNames = {
    "LT_all", "LT_SSLv2", "LT_SSLv3", "LT_TLSv1", "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"};

}  // namespace zunfe
