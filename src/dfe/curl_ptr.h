/*
 * Owning libcurl handles whose deleters free an easy handle or a header list when the owner goes.
 */
#pragma once
// Owning handles for libcurl.
#include <curl/curl.h>

#include <memory>

namespace zunfe {

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlSlistPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The null default gives an empty owner; unique_ptr never calls its deleter on null.
inline CurlPtr MakeCurlPtr(CURL* c = nullptr) {
    return {c, &curl_easy_cleanup};
}
inline CurlSlistPtr MakeCurlSlistPtr(curl_slist* l = nullptr) {
    return {l, &curl_slist_free_all};
}

}  // namespace zunfe
