// Fetching the version file and the installer from where they are offered: a folder
// (the LAN share, mounted or local) or an FTP location through libcurl. Plain C++; each
// call blocks until it is done, bounded by the size cap and, for FTP, by the time-outs.
// No state between calls; one caller at a time per object.
//
// Every fetch says how it ended; the messages name the host, folder or file but never
// the password.
#pragma once

#include <cstdint>
#include <string>

namespace update {

enum class TFetchStatus {
    Ok,
    CannotConnect,  // FTP: the host did not answer or refused the login
    NoDirectory,    // FTP: the folder does not exist
    NotFound,       // the file is not there, or cannot be opened
    TooLarge,       // the file is larger than the cap; nothing of it is kept
    Failed,         // any other failure (written out, transfer cut off, time-out)
};

// Reads the whole file when it is not larger than the cap.
TFetchStatus ReadLanFile(const std::string& path, int64_t max_bytes, std::string& bytes);
// Copies the file to destination (created private: 0600) when it is not larger than the cap.
TFetchStatus CopyLanFile(const std::string& path, const std::string& destination, int64_t max_bytes);

// An FTP location as the settings name it: "ftp://host[:port]/folder/…/" (the "ftp:"
// prefix and leading slashes optional).
struct TFtpLocation {
    std::string Host;       // up to the first "/" after the prefix; may carry ":port"
    std::string Directory;  // the rest after that "/", ending with "/" unless empty
    static TFtpLocation Parse(std::string path);
};

class TFtpFetch {
public:
    // A listing longer than this is refused like an oversized file.
    static constexpr int64_t kMaxListingBytes = 1 << 20;

    // timeout_seconds bounds connecting, each answer of the server and a stalled transfer.
    TFtpFetch(TFtpLocation location, std::string user, std::string password, int timeout_seconds);

    // Logs in, changes to the folder and lists it (long form, one line per file).
    TFetchStatus List(std::string& listing);
    // The file's bytes, or the file copied to destination (created private: 0600), when it
    // is not larger than the cap.
    TFetchStatus Read(const std::string& name, int64_t max_bytes, std::string& bytes);
    TFetchStatus Download(const std::string& name, const std::string& destination, int64_t max_bytes);
    // The last failure as curl told it, for the log; empty after a success.
    const std::string& Detail() const { return detail_; }

    // Whether a long-form listing has a line that names the file ("… name").
    static bool Lists(const std::string& listing, const std::string& name);

private:
    std::string Url(const std::string& name) const;
    TFetchStatus Transfer(const std::string& url, int64_t max_bytes, std::string* bytes, const std::string* destination);

    TFtpLocation location_;
    std::string user_;
    std::string password_;
    int timeout_seconds_;
    std::string detail_;
};

}  // namespace update
