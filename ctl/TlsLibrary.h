#pragma once

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

// The system's OpenSSL, loaded when a command first needs TLS (--via https, --ca-file) instead of
// at every start: most runs of lumarixctl never speak TLS, and loading the library costs as much
// as the rest of the program's start. The entries are typed by OpenSSL's own headers.
struct TlsLibrary {
#define LUMARIX_TLS_ENTRIES(X)          \
    X(TLS_client_method)                \
    X(SSL_CTX_new)                      \
    X(SSL_CTX_free)                     \
    X(SSL_CTX_set_default_verify_paths) \
    X(SSL_CTX_load_verify_locations)    \
    X(SSL_CTX_set_verify)               \
    X(SSL_new)                          \
    X(SSL_free)                         \
    X(SSL_set_fd)                       \
    X(SSL_ctrl)                         \
    X(SSL_set1_host)                    \
    X(SSL_get0_param)                   \
    X(SSL_connect)                      \
    X(SSL_read)                         \
    X(SSL_write)                        \
    X(SSL_get_error)                    \
    X(SSL_shutdown)                     \
    X(SSL_get_verify_result)            \
    X(X509_VERIFY_PARAM_set1_ip_asc)    \
    X(X509_verify_cert_error_string)    \
    X(ERR_get_error)                    \
    X(ERR_error_string_n)               \
    X(ERR_clear_error)                  \
    X(BIO_new_file)                     \
    X(BIO_free)                         \
    X(PEM_read_bio_X509)                \
    X(X509_free)
#define LUMARIX_TLS_MEMBER(name) decltype(&::name) name = nullptr;
    LUMARIX_TLS_ENTRIES(LUMARIX_TLS_MEMBER)
#undef LUMARIX_TLS_MEMBER

    // Owners of OpenSSL's objects, freed through the loaded library.
    struct ContextFree {
        const TlsLibrary* library;
        void operator()(SSL_CTX* context) const { library->SSL_CTX_free(context); }
    };
    struct SessionFree {
        const TlsLibrary* library;
        void operator()(SSL* session) const { library->SSL_free(session); }
    };
    using Context = std::unique_ptr<SSL_CTX, ContextFree>;
    using Session = std::unique_ptr<SSL, SessionFree>;

    // The library, loaded on the first call; null with `error` set when it cannot be.
    static const TlsLibrary* Get(std::string& error);

    // The number of PEM certificates in `path`; 0 when none (or the file cannot be read).
    int CertificatesIn(const std::string& path) const;
    // The text of OpenSSL's latest error, and the queue emptied; `otherwise` when it has none.
    std::string LastError(const char* otherwise) const;
};
