/*
 * Checks a detached signature over a file's whole bytes with OpenSSL, against a list of PEM public
 * keys tried in turn. TrustedKeys builds that list: the release key first, then each key file that
 * reads within 64 KiB and parses as a key. VerifyDetachedSignature reads the signature and the
 * file, then tries each parsable key with Verifies, which uses pure EdDSA for Ed25519 and Ed448
 * keys and SHA-256 with RSA-PSS for RSA keys. The deleter structs put the OpenSSL objects in
 * unique_ptr so every return frees them.
 */
#include "update/update_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace update {
namespace {

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using TKey = std::unique_ptr<EVP_PKEY, FreeKey>;

TKey ReadPublicKey(const std::string& pem) {
    std::unique_ptr<BIO, FreeBio> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    return TKey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// The file's bytes, at most limit + 1 of them so an oversized file shows as such.
bool ReadBytes(const std::string& path, size_t limit, std::string& bytes) {
    // Reads in 64 KiB chunks and stops after the chunk that takes the size past limit, so the
    // result may hold up to one chunk more; callers compare the size with limit themselves.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.clear();
    char buffer[65536];
    while (bytes.size() <= limit && in.read(buffer, sizeof buffer).gcount() > 0)
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
    // End of file and a short last read are fine; only a stream error fails.
    return !in.bad();
}

bool Verifies(EVP_PKEY* key, const std::string& data, const std::string& signature) {
    std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
    if (!context) return false;
    const int type = EVP_PKEY_get_base_id(key);
    // Ed25519 and Ed448 sign the message itself, so they take no digest.
    const bool pure = type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448;
    EVP_PKEY_CTX* key_context = nullptr;
    // key_context is filled in by the init and owned by context, so it is not freed separately.
    if (EVP_DigestVerifyInit(context.get(), &key_context, pure ? nullptr : EVP_sha256(), nullptr, key) != 1)
        return false;
    if (type == EVP_PKEY_RSA || type == EVP_PKEY_RSA_PSS) {
        if (EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PSS_PADDING) != 1) return false;
        // An automatic salt length accepts whatever salt length the signer used.
        if (EVP_PKEY_CTX_set_rsa_pss_saltlen(key_context, RSA_PSS_SALTLEN_AUTO) != 1) return false;
    } else if (!pure) {
        return false;  // only the key kinds above sign installers
    }
    // The one-shot verify is needed for EdDSA, which cannot verify in pieces.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

}  // namespace

std::vector<std::string> TrustedKeys(const std::vector<std::string>& key_files, std::vector<std::string>* skipped) {
    // The release key is always first, whatever the files hold.
    std::vector<std::string> keys{ReleasePublicKey()};
    for (const std::string& file : key_files) {
        if (file.empty()) continue;
        std::string pem;
        // The size test is needed because ReadBytes can return more than its limit.
        if (ReadBytes(file, 65536, pem) && pem.size() <= 65536 && ReadPublicKey(pem))
            keys.push_back(pem);
        else if (skipped)
            skipped->push_back(file);
    }
    return keys;
}

TSignatureCheck VerifyDetachedSignature(const std::string& file_path, const std::string& signature_path,
                                        const std::vector<std::string>& public_keys_pem) {
    std::string signature;
    if (!ReadBytes(signature_path, kMaxSignatureBytes, signature))
        return {TSignatureStatus::NoSignature, "it has no signature"};
    // An empty or oversized signature is refused before the installer is read.
    if (signature.empty() || signature.size() > kMaxSignatureBytes)
        return {TSignatureStatus::BadSignature, "its signature is not a signature"};
    std::string data;
    // In effect no cap; the installer's size is capped when it is fetched.
    if (!ReadBytes(file_path, SIZE_MAX - 1, data)) return {TSignatureStatus::Unreadable, "it cannot be read"};
    bool any_key = false;
    for (const std::string& pem : public_keys_pem) {
        TKey key = ReadPublicKey(pem);
        // A PEM text that does not parse is skipped; any_key tells whether at least one parsable
        // key was tried.
        if (!key) continue;
        any_key = true;
        if (Verifies(key.get(), data, signature)) return {TSignatureStatus::Verified, {}};
    }
    if (!any_key) return {TSignatureStatus::NoTrustedKey, "no trusted key is available"};
    return {TSignatureStatus::BadSignature, "its signature does not match any trusted key"};
}

}  // namespace update
