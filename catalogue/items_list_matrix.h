// The item matrix of the options dialog: instruments down, periods across. Row 0 and
// column 0 are headers (row headers the instrument names, column headers period texts
// such as "M5"); every other cell holds the text the grid shows. A cell counts as
// checked when it holds text; "-" marks a combination the source does not offer.
#pragma once

#include <string>
#include <vector>

class TCheckGrid {
public:
    static constexpr const char* kNotAllowed = "-";

    int RowCount() const { return rows_; }
    int ColCount() const { return cols_; }
    // Keeps the cells that stay inside the new size; new cells are empty. At least the
    // header cell remains.
    void SetSize(int rows, int cols);

    // Empty outside the grid.
    std::string Cell(int row, int col) const;
    // Ignored outside the grid.
    void SetCell(int row, int col, std::string text);

    bool IsDataCell(int row, int col) const { return row >= 1 && col >= 1 && row < rows_ && col < cols_; }
    bool Checked(int row, int col) const { return IsDataCell(row, col) && !Cell(row, col).empty(); }
    bool Allowed(int row, int col) const { return IsDataCell(row, col) && Cell(row, col) != kNotAllowed; }
    std::string RowHeader(int row) const { return Cell(row, 0); }
    std::string ColHeader(int col) const { return Cell(0, col); }

private:
    int rows_ = 1;
    int cols_ = 1;
    std::vector<std::string> cells_ = std::vector<std::string>(1);  // row by row
};
