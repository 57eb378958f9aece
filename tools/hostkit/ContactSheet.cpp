/*
 * Lays out and paints a labelled grid of pictures whose axes each step through values of one
 * parameter. ParseSheetAxis builds an axis from text, while the two default functions pick a
 * suitable parameter from the table. SheetLayout turns cell counts and sizes into pixel positions,
 * and ContactSheet paints background, title, cells and labels at those positions. An axis points
 * into the ParamTable it came from, so the table must outlive it and stay unchanged.
 */
#include "hostkit/ContactSheet.h"

#include "hostkit/BitmapFont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string FormatNumber(float v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", static_cast<double>(v));
    return buf;
}

// Empty items are kept: "a,,b" gives three items and an empty text gives one, leaving it to the
// value parser to judge them.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool IsRange(const ParamInfo& p) {
    return !p.IsOption() && !p.IsBoolean() && !p.IsText() && !p.IsBuffer();
}

// Builds the axis for a parameter named without values: every labelled option, off and on, or an
// even spread over the range. values and labels grow together, so one index serves both.
SheetAxis Whole(const ParamInfo& p) {
    SheetAxis axis;
    axis.param = &p;
    if (p.IsOption()) {
        for (size_t i = 0; i < p.labels.size() && i < p.elementValues.size(); ++i) {
            ParamAssignment a;
            a.index = p.index;
            a.value = p.elementValues[i];
            axis.values.push_back(a);
            axis.labels.push_back(p.labels[i]);
        }
    } else if (p.IsBoolean()) {
        for (int on = 0; on < 2; ++on) {
            ParamAssignment a;
            a.index = p.index;
            a.value = static_cast<float>(on);
            axis.values.push_back(a);
            axis.labels.push_back(on ? "on" : "off");
        }
    } else {
        for (float v : SpreadValues(p.min, p.max, kDefaultSheetSteps)) {
            // Rounded before value and label are stored, so the label shows the number that is
            // applied.
            if (p.type == ffgl::FF_TYPE_INTEGER) v = std::round(v);
            ParamAssignment a;
            a.index = p.index;
            a.value = v;
            axis.values.push_back(a);
            axis.labels.push_back(FormatNumber(v));
        }
    }
    return axis;
}

}  // namespace

// Gives an empty text for an axis without a parameter, as the default functions return when
// nothing fits, and for an index past the end.
std::string SheetAxis::CellLabel(size_t i) const {
    if (!param || i >= labels.size()) return "";
    return param->displayName + "=" + labels[i];
}

std::vector<float> SpreadValues(float lo, float hi, int n) {
    std::vector<float> out;
    // A single step shows lo alone, which also keeps n - 1 below from being zero.
    if (n <= 1) {
        out.push_back(lo);
        return out;
    }
    for (int i = 0; i < n; ++i) {
        // Both ends are included: 0 to 1 in four steps gives 0, 0.333, 0.667 and 1 after rounding
        // to three significant digits.
        const double raw = lo + (static_cast<double>(hi) - lo) * i / (n - 1);
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.3g", raw);
        const float nice = static_cast<float>(std::strtod(buf, nullptr));
        // Rounding can step outside the range, so the result is clamped: hi = 1.2367 prints as
        // 1.24 and comes back as 1.2367. The inner min and max also allow lo above hi.
        out.push_back(std::min(std::max(nice, std::min(lo, hi)), std::max(lo, hi)));
    }
    return out;
}

bool ParseSheetAxis(const ParamTable& table, const std::string& axis, SheetAxis* out, std::string* error) {
    const size_t eq = axis.find('=');
    // Without '=', eq is npos and substr takes the whole text as the name.
    const std::string name = axis.substr(0, eq);
    const ParamInfo* p = table.Find(name);
    if (!p) {
        if (error) *error = "unknown parameter '" + name + "'; parameters are: " + table.ListNames();
        return false;
    }
    if (p->IsBuffer() || p->IsText()) {
        if (error) *error = "parameter '" + p->name + "' is " + p->KindWithArticle() + " and cannot span a sheet";
        return false;
    }
    if (eq == std::string::npos) {
        *out = Whole(*p);
        if (out->values.empty()) {
            if (error) *error = "parameter '" + p->name + "' has no values to show";
            return false;
        }
        return true;
    }
    // Built apart from out, so a bad item in the list leaves the caller's axis as it was.
    SheetAxis result;
    result.param = p;
    for (const std::string& item : SplitList(axis.substr(eq + 1))) {
        ParamAssignment a;
        if (!table.ParseValue(*p, item, &a, error)) return false;
        result.values.push_back(a);
        // Options show their formatted value, the rest a plain number; a switch listed by value is
        // therefore labelled with a number, not "on" or "off".
        result.labels.push_back(p->IsOption() ? p->FormatValue(a.value) : FormatNumber(a.value));
    }
    *out = std::move(result);
    return true;
}

// Takes the first option parameter in table order. notThis is compared by address, so it must
// point into this same table; null excludes nothing.
SheetAxis DefaultSheetRows(const ParamTable& table, const ParamInfo* notThis) {
    for (const ParamInfo& p : table.Params())
        if (p.IsOption() && !p.labels.empty() && &p != notThis) return Whole(p);
    return SheetAxis{};
}

// Takes the first numeric parameter whose range is not empty, since equal ends would give
// identical columns.
SheetAxis DefaultSheetColumns(const ParamTable& table, const ParamInfo* notThis) {
    for (const ParamInfo& p : table.Params())
        if (IsRange(p) && &p != notThis && p.max > p.min) return Whole(p);
    return SheetAxis{};
}

SheetLayout SheetLayout::Make(int rows, int cols, int cellWidth, int cellHeight, int labelLines) {
    SheetLayout l;
    l.rows = std::max(1, rows);
    l.cols = std::max(1, cols);
    l.cellWidth = std::max(1, cellWidth);
    l.cellHeight = std::max(1, cellHeight);
    l.labelLines = std::max(0, labelLines);
    // Labels are doubled on cells wide enough to hold them, so they stay readable on big sheets.
    l.textScale = cellWidth >= 320 ? 2 : 1;
    // Gives 10 pixels at text scale 1 and 16 at scale 2.
    l.margin = 6 * l.textScale + 4;
    l.gap = l.margin;
    return l;
}

int SheetLayout::LineHeight() const {
    return (BitmapFont::kLineHeight + 2) * textScale;
}

int SheetLayout::TitleHeight() const {
    return LineHeight() + margin;
}

// The 4 * textScale is the space between a cell and its first label, which LabelY adds too. Two
// lines at scale 2 need 8 + 2 * 24 = 56 pixels.
int SheetLayout::LabelHeight() const {
    return labelLines > 0 ? 4 * textScale + labelLines * LineHeight() : 0;
}

int SheetLayout::Width() const {
    return 2 * margin + cols * cellWidth + (cols - 1) * gap;
}

// Must agree with CellY, or the last row would run off the sheet. Two rows of 180-pixel cells with
// one label line at scale 1 take 10 + 22 + 2 * 196 + 10 + 10 = 444.
int SheetLayout::Height() const {
    return margin + TitleHeight() + rows * (cellHeight + LabelHeight()) + (rows - 1) * gap + margin;
}

int SheetLayout::CellX(int col) const {
    return margin + col * (cellWidth + gap);
}

int SheetLayout::CellY(int row) const {
    return margin + TitleHeight() + row * (cellHeight + LabelHeight() + gap);
}

int SheetLayout::LabelY(int row) const {
    return CellY(row) + cellHeight + 4 * textScale;
}

ContactSheet::ContactSheet(const SheetLayout& l) : layout(l), picture(l.Width(), l.Height()) {
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            std::uint8_t* p = picture.Pixel(x, y);
            for (int c = 0; c < 4; ++c) p[c] = kBackground[c];
        }
}

// Draws over what is there without clearing it, so a second title would mix with the first.
void ContactSheet::SetTitle(const std::string& title) {
    const std::string text = BitmapFont::FitText(title, picture.Width() - 2 * layout.margin, layout.textScale);
    BitmapFont::DrawText(picture, layout.margin, layout.margin, text, kText, layout.textScale);
}

// A larger cell is cropped at its right and bottom edges, not scaled; a smaller one leaves
// background around it. row and col are not checked here and must lie within the layout.
void ContactSheet::PlaceCell(int row, int col, const Image& cell, const std::vector<std::string>& labelLines) {
    const int x0 = layout.CellX(col);
    const int y0 = layout.CellY(row);
    const int w = std::min(cell.Width(), layout.cellWidth);
    const int h = std::min(cell.Height(), layout.cellHeight);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* s = cell.Pixel(x, y);
            std::uint8_t* d = picture.Pixel(x0 + x, y0 + y);
            const unsigned checker = ((x / 8 + y / 8) % 2) ? 102u : 153u;
            const unsigned inverse = 255u - s[3];
            for (int c = 0; c < 3; ++c) {
                // The cell's colour is taken as premultiplied, so only the checkerboard is
                // weighted: colour 100 at alpha 128 over 153 gives 100 + 76 = 176.
                const unsigned v = s[c] + (checker * inverse + 127u) / 255u;
                d[c] = static_cast<std::uint8_t>(std::min(v, 255u));
            }
            d[3] = 255;
        }
    // Lines beyond labelLines are dropped, because the layout reserves no height for them.
    for (size_t i = 0; i < labelLines.size() && static_cast<int>(i) < layout.labelLines; ++i) {
        const std::string text = BitmapFont::FitText(labelLines[i], layout.cellWidth, layout.textScale);
        BitmapFont::DrawText(picture, x0, layout.LabelY(row) + static_cast<int>(i) * layout.LineHeight(), text, kText,
                             layout.textScale);
    }
}
