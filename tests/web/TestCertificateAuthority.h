#pragma once

// A certificate authority made when a test starts (EC P-256 keys, valid for a
// day), and a server certificate it signed for the IP address 127.0.0.1, for
// the tests' TLS server. Nothing is read from or written to disk.

#include <openssl/ssl.h>

#include <string>

class TestCertificateAuthority
{
public:
    TestCertificateAuthority();
    ~TestCertificateAuthority();

    bool isValid() const { return authorityCertificate != nullptr && serverCertificate != nullptr; }

    // The authority's certificate in PEM, as a CA bundle holds it.
    std::string authorityPem() const;

    // Puts the server certificate and its key into a server context.
    bool useServerIdentity (SSL_CTX* context) const;

private:
    EVP_PKEY* authorityKey = nullptr;
    X509* authorityCertificate = nullptr;
    EVP_PKEY* serverKey = nullptr;
    X509* serverCertificate = nullptr;

    TestCertificateAuthority (const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator= (const TestCertificateAuthority&) = delete;
};
