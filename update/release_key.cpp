// The public half of the project's release key. Releases are signed with its private
// half, which never enters the source tree (scripts/make-release.sh takes it by path).
#include "update/update_signature.h"

namespace update {

const char* ReleasePublicKey() {
    return "-----BEGIN PUBLIC KEY-----\n"
           "MCowBQYDK2VwAyEAKbGgRdWniHIXm7cpKEhbZfu5NNj6ghEQ2r/9xVRogsM=\n"
           "-----END PUBLIC KEY-----\n";
}

}  // namespace update
