/*
 * Tests that a detached signature is accepted only when a trusted key signed exactly the
 * installer's bytes. They also check that key files which cannot be used are skipped, leaving only
 * the release key, and that a private folder is created with owner-only permissions and removed
 * together with its files when it goes out of scope. The signature cases share one installer path
 * and one signature path, and the signature file is rewritten or removed before each verification.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/test_signer.h"
#include "update/private_folder.h"
#include "update/update_signature.h"

namespace {

using namespace update;

// Writes the bytes in binary mode, truncating any old file; the temporary stream is closed at the
// end of the statement, so the file is complete before the next line reads it.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(UpdateSignature, OnlyASignatureOfTheSameBytesByATrustedKeyVerifies) {
    vorn_test::TempFolder temp;
    vorn_test::TestSigner trusted;
    vorn_test::TestSigner stranger;
    trusted.WritePublicKey(temp / "trusted.pem");
    const std::string installer = temp / "vorn.tar.gz";
    const std::string bytes = "the release archive";
    Write(installer, bytes);
    const std::vector<std::string> keys = TrustedKeys({temp / "trusted.pem"});
    ASSERT_EQ(keys.size(), 2u);  // the release key and the added one

    struct Case {
        const char* name;
        std::string signature;  // empty: no signature file
        TSignatureStatus status;
    };
    std::string flipped = trusted.Sign(bytes);
    // Flipping the lowest bit of byte 5 gives a signature that differs from a valid one by a
    // single bit.
    flipped[5] ^= 1;
    const Case cases[] = {
        {"signed by the trusted key", trusted.Sign(bytes), TSignatureStatus::Verified},
        {"no signature", "", TSignatureStatus::NoSignature},
        {"signed by another key", stranger.Sign(bytes), TSignatureStatus::BadSignature},
        {"signature of other bytes", trusted.Sign(bytes + "!"), TSignatureStatus::BadSignature},
        {"one bit changed", flipped, TSignatureStatus::BadSignature},
        {"oversized signature", std::string(kMaxSignatureBytes + 1, 'x'), TSignatureStatus::BadSignature},
    };
    for (const Case& c : cases) {
        ::unlink((installer + ".sig").c_str());
        if (!c.signature.empty()) Write(installer + ".sig", c.signature);
        const TSignatureCheck check = VerifyDetachedSignature(installer, installer + ".sig", keys);
        EXPECT_EQ(check.Status, c.status) << c.name;
        // Reason must be empty exactly when the status is Verified, so every failing case must
        // carry an explanation.
        EXPECT_EQ(check.Reason.empty(), c.status == TSignatureStatus::Verified) << c.name;
    }
}

TEST(UpdateSignature, WithoutTheAddedKeyOnlyTheReleaseKeyIsTrusted) {
    vorn_test::TempFolder temp;
    vorn_test::TestSigner signer;
    Write(temp / "not-a-key.pem", "hello");
    std::vector<std::string> skipped;
    // Both paths fail, one as text that is not a key and one as a missing file, so each gets an
    // entry in skipped.
    const std::vector<std::string> keys = TrustedKeys({temp / "not-a-key.pem", temp / "missing.pem"}, &skipped);
    EXPECT_EQ(keys, std::vector<std::string>{ReleasePublicKey()});
    EXPECT_EQ(skipped.size(), 2u);
    Write(temp / "f", "bytes");
    Write(temp / "f.sig", signer.Sign("bytes"));
    // The signer's signature is valid for these bytes, but its key is not the release key, so the
    // release-only list rejects it.
    EXPECT_EQ(VerifyDetachedSignature(temp / "f", temp / "f.sig", keys).Status, TSignatureStatus::BadSignature);
}

TEST(PrivateFolder, OnlyItsOwnerMayEnterAndItGoesWithItsFiles) {
    std::string path;
    {
        TPrivateFolder folder;
        ASSERT_TRUE(folder.Made());
        path = folder.Path();
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        Write(folder.File("vorn.tar.gz"), "x");
    }
    struct stat info {};
    // stat failing after the scope ends shows that the folder was removed even though it still
    // held a file.
    EXPECT_NE(::stat(path.c_str(), &info), 0);
}

}  // namespace
