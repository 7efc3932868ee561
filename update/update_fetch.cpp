/*
 * Fetches a file into memory or into a new 0600 file, either from a local path or over FTP through
 * libcurl, keeping no more than a byte cap. TSink is the common end of both paths: CopyLanFile
 * feeds it from fread and Transfer hands it to curl through WriteToSink, so the cap, the
 * memory-or-file choice and write errors are handled one way. TFtpFetch builds an escaped URL per
 * call and maps curl's result onto TFetchStatus; on failure partial bytes are cleared and a
 * partial file is unlinked.
 */
#include "update/update_fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>

namespace update {
namespace {

// A new private file; false when it exists already or cannot be made.
int CreatePrivate(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }

// write may take fewer bytes than asked, so it loops; EINTR retries, and any other error or a
// zero-byte write fails.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Where a transfer's bytes go: memory or a private file, never more than the cap.
struct TSink {
    std::string* Bytes = nullptr;
    int Fd = -1;
    int64_t MaxBytes = 0;
    int64_t Received = 0;
    bool TooLarge = false;
    bool WriteFailed = false;

    // Received grows before the check, so a chunk crossing the cap is refused whole: with MaxBytes
    // 100 and 90 received, a 20-byte chunk makes 110 and none of it is kept.
    bool Take(const char* data, size_t size) {
        Received += static_cast<int64_t>(size);
        if (Received > MaxBytes) {
            TooLarge = true;
            return false;
        }
        // Bytes set means memory; otherwise Fd must be an open file.
        if (Bytes) {
            Bytes->append(data, size);
            return true;
        }
        if (!WriteAll(Fd, data, size)) WriteFailed = true;
        return !WriteFailed;
    }
};

size_t WriteToSink(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TSink*>(user);
    // Returning less than curl offered makes curl abort with a write error, which Transfer sorts
    // out through sink.TooLarge.
    return sink->Take(data, size * count) ? size * count : 0;
}

struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// curl_global_init must run before other curl use and is not thread-safe, so call_once runs it a
// single time for every TFtpFetch.
void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A null result from curl_easy_escape becomes an empty piece.
std::string Escaped(CURL* curl, const std::string& piece) {
    char* escaped = curl_easy_escape(curl, piece.c_str(), static_cast<int>(piece.size()));
    std::string text = escaped ? escaped : "";
    curl_free(escaped);
    return text;
}

}  // namespace

TFetchStatus ReadLanFile(const std::string& path, int64_t max_bytes, std::string& bytes) {
    bytes.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return TFetchStatus::NotFound;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        // Checked before appending, so reading stops at the chunk that crosses the cap and no
        // partial contents are returned.
        if (static_cast<int64_t>(bytes.size() + got) > max_bytes) {
            bytes.clear();
            return TFetchStatus::TooLarge;
        }
        bytes.append(buffer, got);
    }
    // A read error ends the loop like end of file; ferror tells them apart.
    return std::ferror(file.get()) ? TFetchStatus::Failed : TFetchStatus::Ok;
}

TFetchStatus CopyLanFile(const std::string& path, const std::string& destination, int64_t max_bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return TFetchStatus::NotFound;
    TSink sink;
    sink.MaxBytes = max_bytes;
    // O_EXCL makes an existing destination a failure rather than overwriting it, and that file is
    // left untouched.
    sink.Fd = CreatePrivate(destination);
    if (sink.Fd < 0) return TFetchStatus::Failed;
    char buffer[65536];
    size_t got = 0;
    bool ok = true;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) ok = sink.Take(buffer, got);
    // Close is checked because a write error may show only there; any failure removes the partial
    // copy.
    const bool closed = ::close(sink.Fd) == 0;
    if (ok && closed && !std::ferror(file.get())) return TFetchStatus::Ok;
    ::unlink(destination.c_str());
    return sink.TooLarge ? TFetchStatus::TooLarge : TFetchStatus::Failed;
}

TFtpLocation TFtpLocation::Parse(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    std::string_view rest = path;
    // OR with 0x20 lowercases ASCII letters, so "FTP:" matches as well.
    if (rest.size() >= 4 && (rest[0] | 0x20) == 'f' && (rest[1] | 0x20) == 't' && (rest[2] | 0x20) == 'p' &&
        rest[3] == ':')
        rest.remove_prefix(4);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const size_t slash = rest.find('/');
    TFtpLocation location;
    location.Host = std::string(rest.substr(0, slash));
    location.Directory = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash + 1));
    return location;
}

TFtpFetch::TFtpFetch(TFtpLocation location, std::string user, std::string password, int timeout_seconds)
    : location_(std::move(location)),
      user_(std::move(user)),
      password_(std::move(password)),
      timeout_seconds_(timeout_seconds > 0 ? timeout_seconds : 30) {
    GlobalInitOnce();
}

std::string TFtpFetch::Url(const std::string& name) const {
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    std::string url = "ftp://" + location_.Host + "/";
    std::istringstream pieces(location_.Directory);
    // Each folder piece is escaped on its own so the slashes stay separators; empty pieces from
    // doubled slashes are skipped. An empty name leaves the URL ending in "/", which curl lists as
    // a directory.
    for (std::string piece; std::getline(pieces, piece, '/');)
        if (!piece.empty()) url += Escaped(curl.get(), piece) + "/";
    return url + (name.empty() ? std::string() : Escaped(curl.get(), name));
}

TFetchStatus TFtpFetch::List(std::string& listing) {
    listing.clear();
    return Transfer(Url({}), kMaxListingBytes, &listing, nullptr);
}

TFetchStatus TFtpFetch::Read(const std::string& name, int64_t max_bytes, std::string& bytes) {
    bytes.clear();
    return Transfer(Url(name), max_bytes, &bytes, nullptr);
}

TFetchStatus TFtpFetch::Download(const std::string& name, const std::string& destination, int64_t max_bytes) {
    return Transfer(Url(name), max_bytes, nullptr, &destination);
}

// A substring test per line: any line containing a space followed by the name counts.
bool TFtpFetch::Lists(const std::string& listing, const std::string& name) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.find(" " + name) != std::string::npos) return true;
    return false;
}

TFetchStatus TFtpFetch::Transfer(const std::string& url, int64_t max_bytes, std::string* bytes,
                                 const std::string* destination) {
    detail_.clear();
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl) {
        detail_ = "curl could not start";
        return TFetchStatus::Failed;
    }
    TSink sink;
    sink.Bytes = bytes;
    sink.MaxBytes = max_bytes;
    // The file is created before connecting, so an unwritable destination fails with no network
    // traffic.
    if (destination) {
        sink.Fd = CreatePrivate(*destination);
        if (sink.Fd < 0) {
            detail_ = "cannot create " + *destination;
            return TFetchStatus::Failed;
        }
    }
    char error[CURL_ERROR_SIZE] = {};
    const long timeout = timeout_seconds_;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Only ftp is allowed, so the URL cannot lead curl to another scheme.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, password_.c_str());
    // Keeps curl's time-outs from using signals, which matters off the main thread.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(curl.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    // A transfer that stalls for the time-out ends; a slow but moving one goes on.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, timeout);
    // Lets curl refuse early when the server announces a size over the cap; the sink still
    // enforces it when no size is announced.
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &WriteToSink);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(curl.get());
    // The file is closed whatever curl returned; a failed close turns a success into Failed.
    const bool closed = sink.Fd < 0 || ::close(sink.Fd) == 0;

    TFetchStatus status = TFetchStatus::Failed;
    switch (code) {
        case CURLE_OK:
            status = closed ? TFetchStatus::Ok : TFetchStatus::Failed;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_LOGIN_DENIED:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_URL_MALFORMAT:
            status = TFetchStatus::CannotConnect;
            break;
        case CURLE_REMOTE_ACCESS_DENIED:  // the server refused to change to the folder
            status = TFetchStatus::NoDirectory;
            break;
        case CURLE_REMOTE_FILE_NOT_FOUND:
            status = TFetchStatus::NotFound;
            break;
        case CURLE_FILESIZE_EXCEEDED:
            status = TFetchStatus::TooLarge;
            break;
        // An abort by the sink arrives here as a write error; TooLarge marks the cap as its cause.
        default:
            status = sink.TooLarge ? TFetchStatus::TooLarge : TFetchStatus::Failed;
    }
    if (status != TFetchStatus::Ok) {
        // curl's error buffer holds the specific message when filled; otherwise the generic text
        // for the code is used.
        detail_ = error[0] ? error : curl_easy_strerror(code);
        if (bytes) bytes->clear();
        if (destination) ::unlink(destination->c_str());
    }
    return status;
}

}  // namespace update
