/*
 * Downloads an item's history month by month into a run folder and turns the archives into bars.
 * DownloadItem fetches each month that MonthsToFetch gives and writes it to disk, stopping at the
 * first month that comes back empty. It then reads the saved archives back in reverse order,
 * unpacks each with ReadMonthArchive and passes the text to ReadMonthText to fill the bars. Every
 * failure goes through Fail, so a failed result carries no bars. MakeRunFolder and RemoveRunFolder
 * create and delete the private folder that holds the archives.
 */
#include "history/archive/item_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "history/archive/month_url.h"

namespace history {

namespace {

// A job without a stop flag never stops here.
bool StopAsked(const THistoryJob& job) { return job.Fetch.Stop && job.Fetch.Stop->load(); }

// No zero padding: year 2021 and month 7 give "2021-7".
std::string MonthName(const TMonth& month) { return std::to_string(month.Year) + "-" + std::to_string(month.Month); }

// Writes the archive under its month's name, replacing a file of that name.
bool WriteArchive(const std::string& path, const std::string& bytes) {
    // O_NOFOLLOW makes the open fail when the path is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // close is checked too, since a write error can first show there.
    return ::close(fd) == 0 && written == bytes.size();
}

bool ReadArchive(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return file.good() || file.eof();
}

// The result is taken by value so its month counters survive. Detail is replaced even when empty,
// as for Stopped.
TItemDownload Fail(TItemDownload result, TItemOutcome outcome, std::string detail) {
    result.Outcome = outcome;
    result.Bars.clear();
    result.Detail = std::move(detail);
    return result;
}

}  // namespace

TItemDownload DownloadItem(const THistoryJob& job, const std::string& folder, int century) {
    TItemDownload result;
    const std::vector<TMonth> wanted = MonthsToFetch(job.LoadDate, job.Today, job.Minutes);
    const THistoryEndpoint endpoint = ParseEndpoint(job.Setting);

    // Newest first, until a month is not there.
    std::vector<TMonth> fetched;
    for (const TMonth& month : wanted) {
        if (StopAsked(job)) return Fail(std::move(result), TItemOutcome::Stopped, {});
        const std::string path = folder + "/" + MonthFile(month);
        // The old file goes first, so a month that fails to fetch leaves no stale archive under
        // its name.
        std::remove(path.c_str());
        std::string body;
        const TFetchStatus status = FetchMonth(endpoint, MonthUrl(job.Setting, job.Name, job.Minutes, month), body,
                                               job.Fetch);
        // Counted before the status is looked at, so failed and missing months count as fetched.
        ++result.MonthsFetched;
        if (status.Result == TFetchResult::Stopped) return Fail(std::move(result), TItemOutcome::Stopped, {});
        if (status.Result == TFetchResult::Failed)
            return Fail(std::move(result), TItemOutcome::FetchFailed, MonthName(month) + ": " + status.Reason);
        if (status.Result == TFetchResult::Empty) {
            result.MonthMissing = true;
            result.Detail = MonthName(month) + " is not available";
            // Months fetched before the missing one are kept and may still be read below.
            break;
        }
        if (!WriteArchive(path, body))
            return Fail(std::move(result), TItemOutcome::FolderFailed, "cannot write " + path);
        fetched.push_back(month);
    }
    if (result.MonthMissing && job.HoldsBars) return result;  // nothing: LoadDate stays before the gap

    // Oldest first, each archive read from memory.
    for (auto month = fetched.rbegin(); month != fetched.rend(); ++month) {
        if (StopAsked(job)) return Fail(std::move(result), TItemOutcome::Stopped, {});
        std::string bytes, text;
        if (!ReadArchive(folder + "/" + MonthFile(*month), bytes))
            return Fail(std::move(result), TItemOutcome::FolderFailed, "cannot read " + MonthFile(*month));
        const TArchiveStatus archive =
            ReadMonthArchive({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, text);
        if (archive.Result == TArchiveResult::Corrupted)
            return Fail(std::move(result), TItemOutcome::Corrupted, MonthName(*month) + ": " + archive.Reason);
        if (archive.Result == TArchiveResult::NoMonthFile)
            return Fail(std::move(result), TItemOutcome::BadMonthFile, MonthName(*month) + ": " + archive.Reason);
        int bad_line = 0;
        const TMonthTextResult read =
            ReadMonthText(text, century, job.LoadDate, result.Bars, bad_line, job.Fetch.Stop);
        if (read == TMonthTextResult::Stopped) return Fail(std::move(result), TItemOutcome::Stopped, {});
        // bad_line names the line ReadMonthText could not read, for the detail.
        if (read == TMonthTextResult::BadLine)
            return Fail(std::move(result), TItemOutcome::BadMonthFile,
                        MonthName(*month) + ": line " + std::to_string(bad_line) + " cannot be read");
        ++result.MonthsRead;
    }
    return result;
}

std::string MakeRunFolder(const std::string& base) {
    std::error_code error;
    // Errors are ignored here; if the base cannot be made, mkdtemp fails and the empty string is
    // returned.
    std::filesystem::create_directories(base, error);
    // A slash is added only when base lacks one; an empty base puts the folder in the working
    // directory.
    std::string pattern = base + (base.empty() || base.back() == '/' ? "" : "/") + "fast-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};  // mkdtemp makes it 0700
    return pattern;
}

void RemoveRunFolder(const std::string& folder) {
    // An empty name is what MakeRunFolder returns on failure, so there is nothing to remove.
    if (folder.empty()) return;
    std::error_code error;
    // Errors are ignored, so a folder that cannot be fully removed stays as it is.
    std::filesystem::remove_all(folder, error);
}

}  // namespace history
