// The small database layer of the exports. The other programs' databases (Omega's symbol
// universe, the TradingSolutions workspace) are SQLite files at the paths those programs
// use, with the tables and columns the exports read and write (kOmegaUniverseSchema,
// kTradingSolutionsSchema). The layer never creates a database: a missing file, or a file
// that is no such database, fails with the database engine's own error text.
//
// An ExpDatabase is one open connection, used on one thread. Statements are prepared,
// values bound, never spliced into the text; table names that come from data are quoted.
// Plain C++ over libsqlite3, no exceptions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace exports {

// Success, or the database's error text ("file is not a database", "no such table: X").
struct ExpStatus {
    bool ok = true;
    std::string message;
    static ExpStatus Ok() { return {}; }
    static ExpStatus Failed(std::string text) { return {false, std::move(text)}; }
};

// A value bound to or read from a column.
using ExpValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

class ExpStatement;

class ExpDatabase {
public:
    ExpDatabase() = default;
    ~ExpDatabase();
    ExpDatabase(ExpDatabase&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    ExpDatabase& operator=(ExpDatabase&& other) noexcept;
    ExpDatabase(const ExpDatabase&) = delete;
    ExpDatabase& operator=(const ExpDatabase&) = delete;

    // Opens an existing database for reading and writing and checks that it is one.
    ExpStatus Open(const std::string& path);
    // Makes a new database with the schema; for the tests and for setting a program up.
    ExpStatus Create(const std::string& path, std::string_view schema);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }

    // Runs statements without results.
    ExpStatus Exec(std::string_view sql);
    // Prepares one statement.
    ExpStatus Prepare(std::string_view sql, ExpStatement& statement);
    std::string ErrorText() const;

private:
    sqlite3* db_ = nullptr;
};

class ExpStatement {
public:
    ExpStatement() = default;
    ~ExpStatement();
    ExpStatement(const ExpStatement&) = delete;
    ExpStatement& operator=(const ExpStatement&) = delete;

    // Binds the values to the parameters 1, 2, ... and starts the statement afresh.
    ExpStatus Bind(const std::vector<ExpValue>& values);
    // One step: true with a row to read, false when done or failed (see status).
    bool Step(ExpStatus& status);
    // Steps to the end.
    ExpStatus Run();
    ExpValue Column(int index) const;
    std::string Text(int index) const;

private:
    friend class ExpDatabase;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// A table or column name quoted for the text of a statement: "Data Series:12".
std::string ExpQuoted(std::string_view name);

// One transaction: what ran in it is rolled back unless Commit is called.
class ExpTransaction {
public:
    explicit ExpTransaction(ExpDatabase& db) : db_(db), status_(db.Exec("BEGIN")) {}
    ~ExpTransaction() {
        if (status_.ok && !done_) (void)db_.Exec("ROLLBACK");
    }
    ExpTransaction(const ExpTransaction&) = delete;
    ExpTransaction& operator=(const ExpTransaction&) = delete;
    const ExpStatus& Began() const { return status_; }
    ExpStatus Commit() {
        done_ = true;
        return db_.Exec("COMMIT");
    }

private:
    ExpDatabase& db_;
    ExpStatus status_;
    bool done_ = false;
};

// The tables of Omega's symbol universe ("universe.mdb") the Omega export uses.
extern const char* const kOmegaUniverseSchema;
// The tables of the TradingSolutions workspace ("NDTSPort.mdb") its export uses; the
// data series tables ("Data Series:" and the series' number) are made with
// TradingSolutionsSeriesSchema.
extern const char* const kTradingSolutionsSchema;
std::string TradingSolutionsSeriesSchema(int64_t data_id);

}  // namespace exports
