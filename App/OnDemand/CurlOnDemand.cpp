// The libcurl functions the URL session calls, for a program that should not
// load libcurl (and the thirty libraries it needs) before its first transfer:
// each opens libcurl on first use and calls the library's own function.
// Linked whole into the program, ahead of libcurl, with --as-needed.
#include "App/OnDemand/SharedLibrary.h"

// Plain declarations, not the type-checking macros over them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

namespace {

struct Curl {
    vek::SharedLibrary library{VEKSHELL_CURL_SONAME};
    decltype(&curl_global_init) globalInit = library.function<CURLcode(long)>("curl_global_init");
    decltype(&curl_easy_init) easyInit = library.function<CURL*()>("curl_easy_init");
    decltype(&curl_easy_cleanup) easyCleanup = library.function<void(CURL*)>("curl_easy_cleanup");
    decltype(&curl_easy_perform) easyPerform = library.function<CURLcode(CURL*)>("curl_easy_perform");
    decltype(&curl_easy_setopt) easySetopt = library.function<CURLcode(CURL*, CURLoption, ...)>("curl_easy_setopt");
    decltype(&curl_easy_getinfo) easyGetinfo = library.function<CURLcode(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
    decltype(&curl_easy_strerror) easyStrerror = library.function<const char*(CURLcode)>("curl_easy_strerror");
    decltype(&curl_slist_append) slistAppend =
        library.function<curl_slist*(curl_slist*, const char*)>("curl_slist_append");
    decltype(&curl_slist_free_all) slistFreeAll = library.function<void(curl_slist*)>("curl_slist_free_all");
    decltype(&curl_easy_pause) easyPause = library.function<CURLcode(CURL*, int)>("curl_easy_pause");
    decltype(&curl_multi_init) multiInit = library.function<CURLM*()>("curl_multi_init");
    decltype(&curl_multi_cleanup) multiCleanup = library.function<CURLMcode(CURLM*)>("curl_multi_cleanup");
    decltype(&curl_multi_add_handle) multiAddHandle =
        library.function<CURLMcode(CURLM*, CURL*)>("curl_multi_add_handle");
    decltype(&curl_multi_remove_handle) multiRemoveHandle =
        library.function<CURLMcode(CURLM*, CURL*)>("curl_multi_remove_handle");
    decltype(&curl_multi_perform) multiPerform = library.function<CURLMcode(CURLM*, int*)>("curl_multi_perform");
    decltype(&curl_multi_info_read) multiInfoRead =
        library.function<CURLMsg*(CURLM*, int*)>("curl_multi_info_read");
    decltype(&curl_multi_poll) multiPoll =
        library.function<CURLMcode(CURLM*, curl_waitfd[], unsigned int, int, int*)>("curl_multi_poll");
    decltype(&curl_multi_wakeup) multiWakeup = library.function<CURLMcode(CURLM*)>("curl_multi_wakeup");
};

const Curl& curl()
{
    static const Curl loaded;
    return loaded;
}

}  // namespace

// curl_easy_setopt and curl_easy_getinfo end their named parameters with an
// enumeration, which clang warns of at va_start; libcurl's enumerations are
// int-sized, so their promotion changes nothing.
#pragma GCC diagnostic ignored "-Wvarargs"

extern "C" {

CURLcode curl_global_init(long flags)
{
    return curl().globalInit(flags);
}

CURL* curl_easy_init()
{
    return curl().easyInit();
}

void curl_easy_cleanup(CURL* handle)
{
    curl().easyCleanup(handle);
}

CURLcode curl_easy_perform(CURL* handle)
{
    return curl().easyPerform(handle);
}

// The one value after the option has the type its number's range names, as
// libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    std::va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = curl().easySetopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = curl().easySetopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = curl().easySetopt(handle, option, va_arg(arguments, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = curl().easySetopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = curl().easySetopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

// Every CURLINFO takes a pointer to where the value goes.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    std::va_list arguments;
    va_start(arguments, info);
    CURLcode result = curl().easyGetinfo(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

const char* curl_easy_strerror(CURLcode code)
{
    return curl().easyStrerror(code);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    return curl().slistAppend(list, text);
}

void curl_slist_free_all(curl_slist* list)
{
    curl().slistFreeAll(list);
}

CURLcode curl_easy_pause(CURL* handle, int bitmask)
{
    return curl().easyPause(handle, bitmask);
}

CURLM* curl_multi_init()
{
    return curl().multiInit();
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    return curl().multiCleanup(multi);
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle)
{
    return curl().multiAddHandle(multi, handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle)
{
    return curl().multiRemoveHandle(multi, handle);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    return curl().multiPerform(multi, running);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left)
{
    return curl().multiInfoRead(multi, left);
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout, int* ready)
{
    return curl().multiPoll(multi, extra, count, timeout, ready);
}

CURLMcode curl_multi_wakeup(CURLM* multi)
{
    return curl().multiWakeup(multi);
}

}  // extern "C"
