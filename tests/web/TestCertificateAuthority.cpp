#include "web/TestCertificateAuthority.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace
{
    // Builds one extension from its text form and appends it. The context names issuer and subject
    // so that values such as hash and keyid:always can be derived from their keys. Returns false
    // if OpenSSL rejects the text or the append fails.
    bool addExtension (X509* certificate, X509* issuer, int nid, const char* value)
    {
        X509V3_CTX context;
        X509V3_set_ctx_nodb (&context);
        X509V3_set_ctx (&context, issuer, certificate, nullptr, nullptr, 0);
        auto* extension = X509V3_EXT_conf_nid (nullptr, &context, nid, value);

        if (extension == nullptr)
            return false;

        const bool added = X509_add_ext (certificate, extension, -1) == 1;
        X509_EXTENSION_free (extension);
        return added;
    }

    struct Extension { int nid; const char* value; };

    // Signed by issuer (with issuerKey), or by itself when issuer is null.
    X509* makeCertificate (EVP_PKEY* key, const char* commonName, long serial,
                           X509* issuer, EVP_PKEY* issuerKey, std::initializer_list<Extension> extensions)
    {
        X509* certificate = X509_new();
        // The value 2 is the zero-based encoding of X.509 version 3, which extensions require.
        X509_set_version (certificate, 2);
        ASN1_INTEGER_set (X509_get_serialNumber (certificate), serial);
        // Valid from an hour in the past until a day from now, so a certificate made just now is
        // already in force.
        X509_gmtime_adj (X509_getm_notBefore (certificate), -3600);
        X509_gmtime_adj (X509_getm_notAfter (certificate), 24 * 3600);
        X509_set_pubkey (certificate, key);

        auto* subject = X509_get_subject_name (certificate);
        X509_NAME_add_entry_by_txt (subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> (commonName), -1, -1, 0);
        // A self-signed certificate names its own subject as issuer.
        X509_set_issuer_name (certificate, issuer != nullptr ? X509_get_subject_name (issuer) : subject);

        bool complete = true;

        // The && stops adding extensions after the first failure, and such a certificate is then
        // freed and null is returned.
        for (const auto& extension : extensions)
            complete = complete && addExtension (certificate, issuer != nullptr ? issuer : certificate, extension.nid, extension.value);

        // With no issuer key, the certificate is signed with its own key.
        if (! complete || X509_sign (certificate, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0)
        {
            X509_free (certificate);
            return nullptr;
        }

        return certificate;
    }
}

TestCertificateAuthority::TestCertificateAuthority()
    : authorityKey (EVP_EC_gen ("P-256")),
      serverKey (EVP_EC_gen ("P-256"))
{
    if (authorityKey == nullptr || serverKey == nullptr)
        return;

    // Distinct serials, 1 and 2, for the authority and the server certificate.
    authorityCertificate = makeCertificate (authorityKey, "Haltdrift test authority", 1, nullptr, nullptr, {
        { NID_basic_constraints, "critical,CA:TRUE" },
        { NID_key_usage, "critical,keyCertSign,cRLSign" },
        { NID_subject_key_identifier, "hash" },
    });

    if (authorityCertificate == nullptr)
        return;

    // The IP entry in the subject alternative name is what lets a client verify a connection made
    // to 127.0.0.1.
    serverCertificate = makeCertificate (serverKey, "127.0.0.1", 2, authorityCertificate, authorityKey, {
        { NID_basic_constraints, "critical,CA:FALSE" },
        { NID_key_usage, "critical,digitalSignature" },
        { NID_ext_key_usage, "serverAuth" },
        { NID_subject_alt_name, "IP:127.0.0.1" },
        { NID_authority_key_identifier, "keyid:always" },
    });
}

TestCertificateAuthority::~TestCertificateAuthority()
{
    X509_free (serverCertificate);
    X509_free (authorityCertificate);
    EVP_PKEY_free (serverKey);
    EVP_PKEY_free (authorityKey);
}

std::string TestCertificateAuthority::authorityPem() const
{
    std::string pem;

    if (authorityCertificate == nullptr)
        return pem;

    // A memory BIO collects the PEM text; BIO_get_mem_data points into it, so the bytes are copied
    // into pem before the BIO is freed.
    auto* memory = BIO_new (BIO_s_mem());

    if (PEM_write_bio_X509 (memory, authorityCertificate) == 1)
    {
        char* bytes = nullptr;
        const auto size = BIO_get_mem_data (memory, &bytes);
        pem.assign (bytes, static_cast<size_t> (size));
    }

    BIO_free (memory);
    return pem;
}

bool TestCertificateAuthority::useServerIdentity (SSL_CTX* context) const
{
    // The certificate goes in before the key, so OpenSSL can check that the key matches it.
    return isValid()
        && SSL_CTX_use_certificate (context, serverCertificate) == 1
        && SSL_CTX_use_PrivateKey (context, serverKey) == 1;
}
