// Reads a news table back with an independent dBase reader (Debian's python3-dbfread,
// memo file included), for tests that check what this system wrote.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace vorn_test {

struct DbfReadRow {
    bool deleted = false;
    std::string id, date, mainkey, head, body, bodylen, keys;
};

// The rows the reader sees, live ones then deleted ones, each in file order; nullopt
// when the reader refuses the file. Character fields and bodies are read as UTF-8.
inline std::optional<std::vector<DbfReadRow>> ReadWithDbfread(const std::string& dbf_path) {
    static const char kScript[] = R"PY(
import sys
from dbfread import DBF
table = DBF(sys.argv[1], encoding='utf-8', char_decode_errors='strict', load=True)
out = sys.stdout.buffer
for deleted, rows in ((0, table.records), (1, table.deleted)):
    for r in rows:
        values = [str(deleted)] + ['' if r[k] is None else str(r[k]) for k in
                  ('ID', 'DATE', 'MAINKEY', 'HEAD', 'BODY', 'BODYLEN', 'KEYS')]
        out.write('\x1f'.join(values).encode('utf-8') + b'\x1e')
)PY";
    // The system's python, where Debian installs the module.
    const std::string command = "/usr/bin/python3 -c \"$VORN_DBFREAD_SCRIPT\" '" + dbf_path + "'";
    ::setenv("VORN_DBFREAD_SCRIPT", kScript, 1);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    std::vector<DbfReadRow> rows;
    size_t start = 0;
    for (size_t end; (end = out.find('\x1e', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> v;
        const std::string row = out.substr(start, end - start);
        for (size_t a = 0, b;; a = b + 1) {
            b = row.find('\x1f', a);
            v.push_back(row.substr(a, b == std::string::npos ? std::string::npos : b - a));
            if (b == std::string::npos) break;
        }
        if (v.size() != 8) return std::nullopt;
        rows.push_back({v[0] == "1", v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
    }
    return rows;
}

}  // namespace vorn_test
