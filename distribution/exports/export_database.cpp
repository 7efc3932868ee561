// The exports' database layer over SQLite.
#include "distribution/exports/export_database.h"

#include <sqlite3.h>

#include <utility>

namespace exports {

ExpDatabase::~ExpDatabase() { Close(); }

// The self-check keeps a self-move from closing the connection it would then keep. Exchanging with
// null leaves the source's destructor nothing to close.
ExpDatabase& ExpDatabase::operator=(ExpDatabase&& other) noexcept {
    if (this != &other) {
        Close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

// Without SQLITE_OPEN_CREATE a missing path fails instead of becoming an empty database. SQLite
// usually hands back a connection even when opening fails, which is why its error text is read
// before closing it. A null handle means none could be allocated.
ExpStatus ExpDatabase::Open(const std::string& path) {
    Close();
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        ExpStatus failed = ExpStatus::Failed(db_ ? sqlite3_errmsg(db_) : "out of memory");
        Close();
        return failed;
    }
    sqlite3_busy_timeout(db_, 5000);  // another program may be writing
    // SQLite reads the file only when asked: a file that is no database shows here.
    ExpStatus status = Exec("SELECT count(*) FROM sqlite_master");
    // Closing on failure leaves IsOpen false after any failed Open.
    if (!status.ok) Close();
    return status;
}

ExpStatus ExpDatabase::Create(const std::string& path, std::string_view schema) {
    Close();
    // This is the same open as in Open, plus SQLITE_OPEN_CREATE. The schema goes through Exec,
    // which runs each of its semicolon-separated statements.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        ExpStatus failed = ExpStatus::Failed(db_ ? sqlite3_errmsg(db_) : "out of memory");
        Close();
        return failed;
    }
    return Exec(schema);
}

void ExpDatabase::Close() {
    // sqlite3_close_v2 puts off the real close until every statement on the connection has been
    // finalized. Clearing db_ makes a second Close do nothing.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::string ExpDatabase::ErrorText() const { return db_ ? sqlite3_errmsg(db_) : "no database open"; }

ExpStatus ExpDatabase::Exec(std::string_view sql) {
    if (!db_) return ExpStatus::Failed("no database open");
    // A string_view need not end in NUL, and sqlite3_exec needs a terminated string, hence the
    // copy.
    const std::string text(sql);
    char* error = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return ExpStatus::Ok();
    // The text SQLite allocates for the error must be freed with sqlite3_free after it is copied.
    // When it gives none, the connection's text is used.
    ExpStatus failed = ExpStatus::Failed(error ? error : ErrorText());
    sqlite3_free(error);
    return failed;
}

// Finalizing first lets one ExpStatement be prepared again and again. The connection is kept for
// error texts. Only the first statement of sql is prepared, and the length is passed, so no
// terminator is needed.
ExpStatus ExpDatabase::Prepare(std::string_view sql, ExpStatement& statement) {
    if (!db_) return ExpStatus::Failed("no database open");
    sqlite3_finalize(statement.stmt_);
    statement.stmt_ = nullptr;
    statement.db_ = db_;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement.stmt_, nullptr) != SQLITE_OK)
        return ExpStatus::Failed(ErrorText());
    return ExpStatus::Ok();
}

ExpStatement::~ExpStatement() { sqlite3_finalize(stmt_); }

// Resetting and clearing first makes a statement reusable after a partial run, and leaves any
// parameter not given as NULL. A value beyond the statement's parameters fails at that position.
ExpStatus ExpStatement::Bind(const std::vector<ExpValue>& values) {
    if (!stmt_) return ExpStatus::Failed("no statement");
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    for (size_t i = 0; i < values.size(); ++i) {
        const int at = static_cast<int>(i) + 1;
        const ExpValue& value = values[i];
        int result = SQLITE_OK;
        if (const auto* n = std::get_if<int64_t>(&value))
            result = sqlite3_bind_int64(stmt_, at, *n);
        else if (const auto* d = std::get_if<double>(&value))
            result = sqlite3_bind_double(stmt_, at, *d);
        else if (const auto* s = std::get_if<std::string>(&value))
            result = sqlite3_bind_text(stmt_, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        else
            result = sqlite3_bind_null(stmt_, at);
        // The values before the failing one stay bound.
        if (result != SQLITE_OK) return ExpStatus::Failed(sqlite3_errmsg(db_));
    }
    return ExpStatus::Ok();
}

bool ExpStatement::Step(ExpStatus& status) {
    status = ExpStatus::Ok();
    if (!stmt_) {
        status = ExpStatus::Failed("no statement");
        return false;
    }
    const int result = sqlite3_step(stmt_);
    if (result == SQLITE_ROW) return true;
    // Stepping again after done or after an error starts the statement over, since it is reset
    // here. After a row it stays mid-run until stepped to the end or bound again.
    if (result != SQLITE_DONE) status = ExpStatus::Failed(sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    return false;
}

// Rows are stepped through and dropped. The status is that of the last Step.
ExpStatus ExpStatement::Run() {
    ExpStatus status;
    while (Step(status)) {
    }
    return status;
}

// Goes by the storage type of the current row's value, 0-based. Text and blobs both come back as
// std::string.
ExpValue ExpStatement::Column(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(stmt_, index));
        case SQLITE_FLOAT: return sqlite3_column_double(stmt_, index);
        case SQLITE_NULL: return nullptr;
        default: return Text(index);
    }
}

std::string ExpStatement::Text(int index) const {
    const unsigned char* text = sqlite3_column_text(stmt_, index);
    // SQLite's rule is that sqlite3_column_bytes follows sqlite3_column_text. The length it gives
    // keeps any NUL inside the text, and a NULL column gives an empty string.
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, index)))
                : std::string();
}

// Doubles each double quote, so a"b becomes "a""b".
std::string ExpQuoted(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

const char* const kOmegaUniverseSchema = R"(
CREATE TABLE Exchange (
  ApplyDelay INTEGER, Delay INTEGER, DstOffRule INTEGER, DstOffRuleType INTEGER, DstOnRule INTEGER,
  DstOnRuleType INTEGER, Description TEXT, PriceScale INTEGER, PointValue TEXT, MinMove TEXT,
  DailyLimit INTEGER, TimeOffset INTEGER, HolidayList INTEGER, Session1 INTEGER, DayMap1 INTEGER,
  Session2 INTEGER, Session3 INTEGER, Session4 INTEGER, DayMap2 INTEGER, DayMap3 INTEGER, DayMap4 INTEGER,
  DaylightSavings INTEGER, Abbr TEXT, CollectAfter INTEGER, CollectFor INTEGER, ID INTEGER);
CREATE TABLE Forex (
  UserEdited INTEGER, Vendor1 INTEGER, Symbol TEXT, Description TEXT, DataVendor INTEGER, PriceScale INTEGER,
  Exchange TEXT, SymNum INTEGER, PointValue TEXT, MinMove TEXT, DailyLimit INTEGER, UseExchDefault INTEGER,
  VolumeMultiplier INTEGER, PriceMultiplier INTEGER, Session1 INTEGER, DayMap1 INTEGER, Session2 INTEGER,
  Session3 INTEGER, Session4 INTEGER, DayMap2 INTEGER, DayMap3 INTEGER, DayMap4 INTEGER,
  CollectAfter INTEGER, CollectFor INTEGER);
)";

const char* const kTradingSolutionsSchema = R"(
CREATE TABLE Data (Ticker TEXT, "Data ID" INTEGER);
CREATE TABLE Exchanges (
  Name TEXT, "Symbol Source Group ID" INTEGER, "Open Time" REAL, "Close Time" REAL, Flags INTEGER,
  "TZI Bias" INTEGER, "TZI Standard Bias" INTEGER, "TZI Daylight Bias" INTEGER,
  "TZI Standard Month" INTEGER, "TZI Standard DayOfWeek" INTEGER, "TZI Standard Day" INTEGER,
  "TZI Standard Hour" INTEGER, "TZI Standard Minute" INTEGER, "TZI Daylight Month" INTEGER,
  "TZI Daylight DayOfWeek" INTEGER, "TZI Daylight Day" INTEGER, "TZI Daylight Hour" INTEGER,
  "TZI Daylight Minute" INTEGER, "Time Zone Name" TEXT);
)";

// Example: 12 gives CREATE TABLE "Data Series:12" (...). The quotes are needed for the blank and
// the colon.
std::string TradingSolutionsSeriesSchema(int64_t data_id) {
    return "CREATE TABLE " + ExpQuoted("Data Series:" + std::to_string(data_id)) +
           " (Date REAL, Open REAL, High REAL, Low REAL, Close REAL, Volume REAL);";
}

}  // namespace exports
