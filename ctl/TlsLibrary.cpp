#include "ctl/TlsLibrary.h"

#include <dlfcn.h>

#include <array>

namespace {

// libssl of the major version the headers describe; it brings its libcrypto along, and a lookup
// in its handle finds libcrypto's entries too.
#define LUMARIX_TEXT(x) #x
#define LUMARIX_VALUE_TEXT(x) LUMARIX_TEXT(x)
constexpr const char* kLibrary = "libssl.so." LUMARIX_VALUE_TEXT(OPENSSL_SHLIB_VERSION);

struct Loaded {
    TlsLibrary entries;
    std::string error;
};

Loaded Load() {
    Loaded loaded;
    // Never unloaded: the entries stay valid for the program's life.
    void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        loaded.error = std::string("TLS needs OpenSSL: ") + ::dlerror();
        return loaded;
    }
#define LUMARIX_TLS_LOOKUP(name)                                                       \
    loaded.entries.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    if (loaded.entries.name == nullptr) {                                              \
        loaded.error = std::string(kLibrary) + " lacks " #name;                        \
        return loaded;                                                                 \
    }
    LUMARIX_TLS_ENTRIES(LUMARIX_TLS_LOOKUP)
#undef LUMARIX_TLS_LOOKUP
    return loaded;
}

}  // namespace

const TlsLibrary* TlsLibrary::Get(std::string& error) {
    static const Loaded loaded = Load();
    error = loaded.error;
    return loaded.error.empty() ? &loaded.entries : nullptr;
}

int TlsLibrary::CertificatesIn(const std::string& path) const {
    BIO* file = BIO_new_file(path.c_str(), "r");
    if (file == nullptr) {
        ERR_clear_error();
        return 0;
    }
    int count = 0;
    while (X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) {
        X509_free(certificate);
        ++count;
    }
    BIO_free(file);
    ERR_clear_error();  // the end of the file shows as an error
    return count;
}

std::string TlsLibrary::LastError(const char* otherwise) const {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return otherwise;
    }
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    return text.data();
}
