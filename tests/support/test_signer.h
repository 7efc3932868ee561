// A signing key made for one test at run time (Ed25519 through OpenSSL): the test trusts
// its public key through the key-file setting and signs the files it offers. No private
// key is ever stored in the source tree.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn_test {

class TestSigner {
public:
    TestSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
        if (!key_) throw std::runtime_error("no Ed25519 key");
    }
    ~TestSigner() { EVP_PKEY_free(key_); }
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    std::string PublicKeyPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key_);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<size_t>(size));
        BIO_free(bio);
        return pem;
    }
    void WritePublicKey(const std::string& path) const { std::ofstream(path, std::ios::binary) << PublicKeyPem(); }

    // The detached signature of the bytes.
    std::string Sign(const std::string& bytes) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        size_t size = 64;
        std::string signature(size, '\0');
        const bool ok = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_) == 1 &&
                        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
        EVP_MD_CTX_free(context);
        if (!ok) throw std::runtime_error("signing failed");
        signature.resize(size);
        return signature;
    }
    // Writes path + ".sig" for the file's present bytes.
    void SignFile(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(path + ".sig", std::ios::binary) << Sign(bytes);
    }

private:
    EVP_PKEY* key_;
};

}  // namespace vorn_test
