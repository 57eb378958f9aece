#pragma once

#include "hostkit/Image.h"
#include "hostkit/ParamTable.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One axis of a contact sheet: a parameter and the values it takes along the rows or columns.
// Without a parameter the axis has one step that changes nothing.
struct SheetAxis {
    const ParamInfo* param = nullptr;
    std::vector<ParamAssignment> values;
    std::vector<std::string> labels;  // what each step is called on the sheet ("Hex Color", "15.3")

    size_t Count() const { return param ? values.size() : 1; }
    // "Mode=Hex Color" for step i, or "" without a parameter.
    std::string CellLabel(size_t i) const;
};

// "NAME" or "NAME=v1,v2,...". A bare option name takes every label; a bare range name takes
// kDefaultSteps values from its minimum to its maximum; a bare boolean takes off and on.
constexpr int kDefaultSheetSteps = 4;
bool ParseSheetAxis(const ParamTable& table, const std::string& axis, SheetAxis* out, std::string* error);
// Rows: the first option parameter. Columns: the first range parameter. Neither picks notThis.
SheetAxis DefaultSheetRows(const ParamTable& table, const ParamInfo* notThis = nullptr);
SheetAxis DefaultSheetColumns(const ParamTable& table, const ParamInfo* notThis);
// n values from lo to hi, rounded to three significant digits and kept inside [lo, hi].
std::vector<float> SpreadValues(float lo, float hi, int n);

// Where everything goes on the sheet: a title band, then a grid of cells, each with its label
// lines below it, with equal margins around and gaps between.
struct SheetLayout {
    int rows = 1;
    int cols = 1;
    int cellWidth = 1;
    int cellHeight = 1;
    int labelLines = 2;
    int textScale = 1;
    int margin = 12;
    int gap = 12;

    static SheetLayout Make(int rows, int cols, int cellWidth, int cellHeight, int labelLines);
    int LineHeight() const;
    int TitleHeight() const;
    int LabelHeight() const;
    int Width() const;
    int Height() const;
    // Top-left corner of the picture of a cell, and of its first label line.
    int CellX(int col) const;
    int CellY(int row) const;
    int LabelY(int row) const;
};

// The sheet picture: opaque, straight RGBA8. Cells are drawn over a checkerboard, so transparent
// parts of the rendered pictures stay visible as such.
class ContactSheet {
public:
    static constexpr std::array<std::uint8_t, 4> kBackground{28, 28, 32, 255};
    static constexpr std::array<std::uint8_t, 4> kText{236, 236, 236, 255};

    explicit ContactSheet(const SheetLayout& layout);
    void SetTitle(const std::string& title);
    // cell: premultiplied RGBA8, rows top to bottom, of the layout's cell size.
    void PlaceCell(int row, int col, const Image& cell, const std::vector<std::string>& labelLines);
    const SheetLayout& Layout() const { return layout; }
    const Image& Picture() const { return picture; }

private:
    SheetLayout layout;
    Image picture;
};
