// The check that an installer comes from the project: a detached signature beside it
// ("<installer>.sig", the raw bytes `openssl pkeyutl -sign -rawin` writes) must verify
// against one of the trusted public keys: the release key built into the program and the
// keys the user added (PEM files). Ed25519 keys sign the installer's bytes; RSA keys
// sign them with RSA-PSS over SHA-256. OpenSSL 3 through EVP; no state, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace update {

// A detached signature is a few hundred bytes at most (RSA 4096: 512).
inline constexpr size_t kMaxSignatureBytes = 1024;

enum class TSignatureStatus { Verified, NoSignature, Unreadable, NoTrustedKey, BadSignature };

struct TSignatureCheck {
    TSignatureStatus Status = TSignatureStatus::BadSignature;
    // Why it was refused, as the user reads it; empty when verified.
    std::string Reason;
    bool Verified() const { return Status == TSignatureStatus::Verified; }
};

// The project's release key (PEM), the one key every copy of the program trusts.
const char* ReleasePublicKey();

// The keys to trust: the release key, then each readable PEM public key in the files
// named (a file that cannot be read or holds no key is skipped and named in `skipped`).
std::vector<std::string> TrustedKeys(const std::vector<std::string>& key_files, std::vector<std::string>* skipped = nullptr);

// Verifies the file's bytes against the signature file with any of the keys (PEM texts).
// The file is read whole, so the caller caps its size before.
TSignatureCheck VerifyDetachedSignature(const std::string& file_path, const std::string& signature_path,
                                        const std::vector<std::string>& public_keys_pem);

}  // namespace update
