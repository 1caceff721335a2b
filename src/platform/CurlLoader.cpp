// libcurl is loaded when the program first makes a transfer, not when it starts: the
// library and the twenty-odd libraries it needs (TLS, Kerberos, LDAP, SSH...) cost the
// desktop program several milliseconds of loading and relocation before its first frame,
// for a window that often shows stored counts only.  The functions the program calls
// are defined here and forward to the library's own, looked up once.  The build still
// compiles against libcurl's header, so types and option numbers are the library's.
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct CurlFunctions {
    CURLcode (*globalInit)(long) = nullptr;
    CURL *(*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL *, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL *) = nullptr;
    CURLcode (*easyGetinfo)(CURL *, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL *) = nullptr;
    const char *(*easyStrerror)(CURLcode) = nullptr;
    curl_slist *(*slistAppend)(curl_slist *, const char *) = nullptr;
    void (*slistFreeAll)(curl_slist *) = nullptr;
    bool loaded = false;
};

template <typename F> bool Find(void *lib, const char *name, F &fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

const CurlFunctions &Functions() {
    static CurlFunctions f;
    static std::once_flag once;
    std::call_once(once, [] {
        void *lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            lib = dlopen("libcurl.so", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        f.loaded = Find(lib, "curl_global_init", f.globalInit) &&
                   Find(lib, "curl_easy_init", f.easyInit) &&
                   Find(lib, "curl_easy_setopt", f.easySetopt) &&
                   Find(lib, "curl_easy_perform", f.easyPerform) &&
                   Find(lib, "curl_easy_getinfo", f.easyGetinfo) &&
                   Find(lib, "curl_easy_cleanup", f.easyCleanup) &&
                   Find(lib, "curl_easy_strerror", f.easyStrerror) &&
                   Find(lib, "curl_slist_append", f.slistAppend) &&
                   Find(lib, "curl_slist_free_all", f.slistFreeAll);
    });
    return f;
}

} // namespace

// libcurl's header defines these names as macros for its type checks; the functions
// themselves are defined under their real names.
#undef curl_easy_setopt
#undef curl_easy_getinfo

extern "C" {

CURLcode curl_global_init(long flags) {
    const CurlFunctions &f = Functions();
    return f.loaded ? f.globalInit(flags) : CURLE_FAILED_INIT;
}

// Without the library no handle is made: every transfer fails as one without a handle.
CURL *curl_easy_init(void) {
    const CurlFunctions &f = Functions();
    return f.loaded ? f.easyInit() : nullptr;
}

// The two forwarders below take their last named parameter as an enum because curl.h
// declares them so; clang's -Wvarargs flags va_start after a parameter whose type
// changes under argument promotion.  The enum travels as the int it promotes to on every
// ABI we build for, and libcurl's own definitions start their lists the same way.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// An option's value is a long, a pointer (object or function) or a curl_off_t; its
// number says which, as libcurl reads it.
CURLcode curl_easy_setopt(CURL *handle, CURLoption option, ...) {
    const CurlFunctions &f = Functions();
    if (!f.loaded)
        return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        long v = va_arg(ap, long);
        rc = f.easySetopt(handle, option, v);
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        void *v = va_arg(ap, void *);
        rc = f.easySetopt(handle, option, v);
    } else if (option < CURLOPTTYPE_OFF_T) {
        // A function pointer travels as one; any function pointer type carries it.
        void (*v)() = va_arg(ap, void (*)());
        rc = f.easySetopt(handle, option, v);
    } else if (option < CURLOPTTYPE_BLOB) {
        curl_off_t v = va_arg(ap, curl_off_t);
        rc = f.easySetopt(handle, option, v);
    } else {
        void *v = va_arg(ap, void *);
        rc = f.easySetopt(handle, option, v);
    }
    va_end(ap);
    return rc;
}

// Every piece of information is written through a pointer the caller passes.
CURLcode curl_easy_getinfo(CURL *handle, CURLINFO info, ...) {
    const CurlFunctions &f = Functions();
    if (!f.loaded)
        return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, info);
    void *out = va_arg(ap, void *);
    va_end(ap);
    return f.easyGetinfo(handle, info, out);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

CURLcode curl_easy_perform(CURL *handle) {
    const CurlFunctions &f = Functions();
    return f.loaded ? f.easyPerform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL *handle) {
    const CurlFunctions &f = Functions();
    if (f.loaded)
        f.easyCleanup(handle);
}

const char *curl_easy_strerror(CURLcode code) {
    const CurlFunctions &f = Functions();
    return f.loaded ? f.easyStrerror(code) : "libcurl (libcurl.so.4) could not be loaded";
}

curl_slist *curl_slist_append(curl_slist *list, const char *text) {
    const CurlFunctions &f = Functions();
    return f.loaded ? f.slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist *list) {
    const CurlFunctions &f = Functions();
    if (f.loaded)
        f.slistFreeAll(list);
}

} // extern "C"
