#pragma once
// libcurl handles of the mail routine.
#include <curl/curl.h>

#include <memory>

namespace zunfe {

struct CurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlMimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMimePtr = std::unique_ptr<curl_mime, CurlMimeDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Appends to a list held by a CurlSlistPtr; raises nothing, a failed append
// leaves the list as it was and returns false.
inline bool CurlSlistAppend(CurlSlistPtr& list, const char* text) {
    curl_slist* grown = curl_slist_append(list.get(), text);
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

}  // namespace zunfe
