/*
 * TCheckGrid keeps the matrix text as one row-major vector of rows_ times cols_ cells, so cell (r,
 * c) sits at r * cols_ + c. SetSize resizes it and keeps the cells both sizes share. Cell and
 * SetCell ignore positions outside the grid.
 */
#include "catalogue/items_list_matrix.h"

#include <algorithm>

void TCheckGrid::SetSize(int rows, int cols) {
    // Never below 1 by 1. Going from 3x4 to 2x5 keeps rows 0-1 and columns 0-3; column 4 starts
    // empty.
    rows = std::max(rows, 1);
    cols = std::max(cols, 1);
    std::vector<std::string> cells(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (int r = 0; r < std::min(rows, rows_); ++r)
        for (int c = 0; c < std::min(cols, cols_); ++c)
            cells[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)] =
                std::move(cells_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)]);
    cells_ = std::move(cells);
    rows_ = rows;
    cols_ = cols;
}

std::string TCheckGrid::Cell(int row, int col) const {
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_) return {};
    return cells_[static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col)];
}

void TCheckGrid::SetCell(int row, int col, std::string text) {
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_) return;
    cells_[static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col)] = std::move(text);
}
