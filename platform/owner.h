// Who owns this installation: the name the store writes into a folder's user file so
// that other programs sharing the folder can tell whose copy holds it.
#pragma once

#include <string>

namespace platform {

// The user's full name from the password database (the comment field up to its first
// ","), else the login name; empty only when neither can be found.
std::string RegisteredOwner();

}  // namespace platform
