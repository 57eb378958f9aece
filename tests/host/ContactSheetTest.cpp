// The contact sheet: its axes, its layout, and labels drawn with the built-in font.
#include "hostkit/BitmapFont.h"
#include "hostkit/ContactSheet.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The order matters to the tests below: Size is the first range, Mode the first option list and
// Scope the second. Volume_3D is the one entry whose name and display name differ, for looking a
// parameter up by either.
ParamTable MakeTable() {
    std::vector<ParamInfo> list;
    ParamInfo size;
    size.index = 0;
    size.name = size.displayName = "Size";
    size.min = 3.0f;
    size.max = 40.0f;
    list.push_back(size);
    ParamInfo mode;
    mode.index = 1;
    mode.name = mode.displayName = "Mode";
    mode.type = ffgl::FF_TYPE_OPTION;
    mode.labels = {"Hex Color", "Line Screen", "Crackle"};
    mode.elementValues = {0.0f, 1.0f, 2.0f};
    list.push_back(mode);
    ParamInfo mix;
    // Type and range stay at the defaults of ParamInfo; the axis test for "mix" relies on these
    // being a range from 0 to 1.
    mix.index = 2;
    mix.name = mix.displayName = "Mix";
    list.push_back(mix);
    ParamInfo scope;
    scope.index = 3;
    scope.name = scope.displayName = "Scope";
    scope.type = ffgl::FF_TYPE_OPTION;
    scope.labels = {"Full Frame", "Person"};
    scope.elementValues = {0.0f, 1.0f};
    list.push_back(scope);
    ParamInfo volume;
    volume.index = 4;
    volume.name = "Volume_3D";
    volume.displayName = "Volume 3D";
    list.push_back(volume);
    return ParamTable(std::move(list));
}

bool IsBackground(const std::uint8_t* p) {
    for (int c = 0; c < 4; ++c)
        if (p[c] != ContactSheet::kBackground[c]) return false;
    return true;
}

// A pixel counts when at least one channel differs, so text and cell contents both do. The
// rectangle is not clipped here and has to lie inside the picture.
int CountNonBackground(const Image& img, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (!IsBackground(img.Pixel(x, y))) ++n;
    return n;
}

}  // namespace

TEST(HostSheetAxis, DefaultsAreTheFirstOptionDownAndTheFirstRangeAcross) {
    const ParamTable table = MakeTable();
    const SheetAxis rows = DefaultSheetRows(table);
    ASSERT_NE(rows.param, nullptr);
    EXPECT_EQ(rows.param->name, "Mode");
    EXPECT_EQ(rows.labels, (std::vector<std::string>{"Hex Color", "Line Screen", "Crackle"}));
    EXPECT_EQ(rows.CellLabel(1), "Mode=Line Screen");

    const SheetAxis cols = DefaultSheetColumns(table, rows.param);
    ASSERT_NE(cols.param, nullptr);
    EXPECT_EQ(cols.param->name, "Size");
    ASSERT_EQ(cols.Count(), static_cast<size_t>(kDefaultSheetSteps));
    EXPECT_FLOAT_EQ(cols.values.front().value, 3.0f);
    EXPECT_FLOAT_EQ(cols.values.back().value, 40.0f);
    // Four steps from 3 to 40 are 37 / 3 = 12.33 apart, so the second is 15.33, shortened to three
    // digits.
    EXPECT_EQ(cols.labels[1], "15.3");

    // Columns chosen by the user keep the default rows off that parameter.
    SheetAxis chosen;
    std::string error;
    ASSERT_TRUE(ParseSheetAxis(table, "Mode", &chosen, &error)) << error;
    EXPECT_EQ(DefaultSheetRows(table, chosen.param).param->name, "Scope");
}

TEST(HostSheetAxis, ATableWithoutParametersGivesOneStep) {
    const ParamTable empty;
    // Without a parameter an axis still counts one step, so rows times columns gives one cell
    // instead of none, and that cell's label is empty.
    EXPECT_EQ(DefaultSheetRows(empty).param, nullptr);
    EXPECT_EQ(DefaultSheetRows(empty).Count(), 1u);
    EXPECT_EQ(DefaultSheetColumns(empty, nullptr).Count(), 1u);
    EXPECT_EQ(DefaultSheetRows(empty).CellLabel(0), "");
}

TEST(HostSheetAxis, ParsesNamesAndValueLists) {
    const ParamTable table = MakeTable();
    // A bare name spreads over all options, or over even steps of a range. After the equals sign
    // come option labels or numbers, kept in the order given: "Crackle,0" gives 2 and then 0, and
    // the 0 is labelled Hex Color. Names match by display name too (Volume 3D) and regardless of
    // case (mix).
    const struct {
        const char* axis;
        const char* param;
        std::vector<std::string> labels;
        std::vector<float> values;
    } cases[] = {
        {"Mode", "Mode", {"Hex Color", "Line Screen", "Crackle"}, {0, 1, 2}},
        {"Mode=Crackle,0", "Mode", {"Crackle", "Hex Color"}, {2, 0}},
        {"Size=5,10.5", "Size", {"5", "10.5"}, {5, 10.5f}},
        {"Volume 3D=0,1", "Volume_3D", {"0", "1"}, {0, 1}},
        {"mix", "Mix", {"0", "0.333", "0.667", "1"}, {0, 0.333f, 0.667f, 1}},
    };
    for (const auto& c : cases) {
        SheetAxis axis;
        std::string error;
        ASSERT_TRUE(ParseSheetAxis(table, c.axis, &axis, &error)) << c.axis << ": " << error;
        EXPECT_EQ(axis.param->name, c.param) << c.axis;
        EXPECT_EQ(axis.labels, c.labels) << c.axis;
        ASSERT_EQ(axis.values.size(), c.values.size()) << c.axis;
        // The tolerance is tight enough to tell 0.333 from 1/3: the value is the rounded one its
        // label shows, not the exact step.
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(axis.values[i].value, c.values[i], 1e-6f) << c.axis;
    }
}

TEST(HostSheetAxis, RejectsUnknownNamesAndBadValues) {
    const ParamTable table = MakeTable();
    // Size starts at 3, so 1 is already out of range. The trailing comma in the third case makes
    // an empty second value, which is refused rather than ignored. The last case has an empty name
    // before the equals sign.
    const struct {
        const char* axis;
        const char* expected;
    } cases[] = {
        {"Sise", "unknown parameter 'Sise'"},
        {"Size=1,2", "out of range"},
        {"Size=5,", "no value given"},
        {"Mode=Blur", "unknown option 'Blur'"},
        {"=3", "unknown parameter ''"},
    };
    for (const auto& c : cases) {
        SheetAxis axis;
        std::string error;
        EXPECT_FALSE(ParseSheetAxis(table, c.axis, &axis, &error)) << c.axis;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.axis << " gave: " << error;
    }
}

TEST(HostSheetAxis, SpreadValuesStayInsideTheRange) {
    // The steps 15.33 and 27.67 are rounded to three digits while the ends stay as given. The
    // comparison is exact, so each step must be the float nearest to its rounded decimal.
    EXPECT_EQ(SpreadValues(3.0f, 40.0f, 4), (std::vector<float>{3.0f, 15.3f, 27.7f, 40.0f}));
    EXPECT_EQ(SpreadValues(0.0f, 0.99f, 2), (std::vector<float>{0.0f, 0.99f}));
    EXPECT_EQ(SpreadValues(2.0f, 8.0f, 1), (std::vector<float>{2.0f}));
    // Rounding 0.9996 to three digits would give 1, outside the range.
    for (float v : SpreadValues(0.0f, 0.9996f, 3)) EXPECT_LE(v, 0.9996f);
}

TEST(HostSheetLayout, CellsTileThePictureWithoutOverlap) {
    const struct {
        int rows, cols, w, h, lines;
    } cases[] = {{3, 4, 320, 180, 2}, {1, 1, 16, 9, 0}, {2, 5, 100, 60, 1}, {4, 2, 480, 270, 2}};
    for (const auto& c : cases) {
        const SheetLayout l = SheetLayout::Make(c.rows, c.cols, c.w, c.h, c.lines);
        // There is one gap fewer than there are cells, so a single cell has margins only. Five
        // columns of 100 give 500 plus four gaps and two margins.
        EXPECT_EQ(l.Width(), 2 * l.margin + c.cols * c.w + (c.cols - 1) * l.gap);
        EXPECT_EQ(l.Height(), l.margin + l.TitleHeight() + c.rows * (c.h + l.LabelHeight()) + (c.rows - 1) * l.gap +
                                  l.margin);
        EXPECT_EQ(l.LabelHeight() > 0, c.lines > 0);
        for (int r = 0; r < c.rows; ++r)
            for (int k = 0; k < c.cols; ++k) {
                EXPECT_GE(l.CellX(k), l.margin);
                EXPECT_LE(l.CellX(k) + c.w, l.Width() - l.margin);
                EXPECT_GE(l.CellY(r), l.TitleHeight());
                EXPECT_LE(l.CellY(r) + c.h + l.LabelHeight(), l.Height() - l.margin);
                if (c.lines > 0) {
                    EXPECT_LE(l.LabelY(r) + c.lines * l.LineHeight(), l.CellY(r) + c.h + l.LabelHeight());
                }
                // Cells may touch but not overlap; a row also has to clear the labels of the row
                // above, not just its pictures.
                if (k > 0) {
                    EXPECT_GE(l.CellX(k), l.CellX(k - 1) + c.w);
                }
                if (r > 0) {
                    EXPECT_GE(l.CellY(r), l.LabelY(r - 1) + c.lines * l.LineHeight());
                }
            }
    }
}

TEST(HostSheetLayout, PlacedCellsAndLabelsLandInTheirRectangles) {
    const SheetLayout l = SheetLayout::Make(2, 3, 40, 24, 2);
    ContactSheet sheet(l);
    ASSERT_EQ(sheet.Picture().Width(), l.Width());
    ASSERT_EQ(sheet.Picture().Height(), l.Height());
    // A new sheet is background throughout, so what is counted later was drawn by PlaceCell.
    EXPECT_EQ(CountNonBackground(sheet.Picture(), 0, 0, l.Width(), l.Height()), 0);

    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            // Six distinct tones from 40 to 240, all within a byte, so a cell put in another's
            // place shows up. Row 1, column 0 gets 40 * 4 = 160.
            const auto tone = static_cast<std::uint8_t>(40 * (r * 3 + c + 1));
            // Only the first cell gets labels, so the others' label bands must stay empty.
            const std::vector<std::string> labels =
                r == 0 && c == 0 ? std::vector<std::string>{"Mode=A", "Size=3"} : std::vector<std::string>{};
            sheet.PlaceCell(r, c, Image::Filled(40, 24, tone, 255 - tone, 7), labels);
        }
    const Image& pic = sheet.Picture();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            const auto tone = static_cast<std::uint8_t>(40 * (r * 3 + c + 1));
            // Two opposite corners and the middle: a cell drawn one pixel off would leave one of
            // the corners uncovered.
            for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{39, 23}, std::pair{20, 12}}) {
                const std::uint8_t* p = pic.Pixel(l.CellX(c) + dx, l.CellY(r) + dy);
                EXPECT_EQ(p[0], tone) << r << "," << c;
                EXPECT_EQ(p[1], 255 - tone) << r << "," << c;
                EXPECT_EQ(p[3], 255);
            }
            // The pixel just outside each cell is still background.
            EXPECT_TRUE(IsBackground(pic.Pixel(l.CellX(c) + 40, l.CellY(r))));
            // The band checked is two lines high for every cell. Ink in the band of an unlabelled
            // cell would mean text drawn outside its own cell.
            const int labelPixels = CountNonBackground(pic, l.CellX(c), l.LabelY(r), l.cellWidth, 2 * l.LineHeight());
            if (r == 0 && c == 0) {
                EXPECT_GT(labelPixels, 20);
                // Two lines: ink in both.
                EXPECT_GT(CountNonBackground(pic, l.CellX(c), l.LabelY(r), l.cellWidth, l.LineHeight()), 5);
                EXPECT_GT(CountNonBackground(pic, l.CellX(c), l.LabelY(r) + l.LineHeight(), l.cellWidth, l.LineHeight()), 5);
            } else {
                EXPECT_EQ(labelPixels, 0) << r << "," << c;
            }
        }
}

TEST(HostSheetLayout, TransparentCellPixelsShowTheCheckerboard) {
    const SheetLayout l = SheetLayout::Make(1, 1, 16, 16, 0);
    ContactSheet sheet(l);
    sheet.PlaceCell(0, 0, Image(16, 16), {});
    // The two samples lie 8 pixels apart in one row, so the pattern must change tone within that
    // distance. The sheet stays opaque even where the cell is fully transparent.
    const std::uint8_t* a = sheet.Picture().Pixel(l.CellX(0), l.CellY(0));
    const std::uint8_t* b = sheet.Picture().Pixel(l.CellX(0) + 8, l.CellY(0));
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[3], 255);
}

// Ink of one character drawn at scale 1 into a blank picture.
static int InkOf(const std::string& text, Image* out = nullptr) {
    // The text starts at (2, 2), an offset the callers have to allow for. Only fully opaque pixels
    // count as ink, and the picture is just 40 pixels wide, so it suits one or two characters.
    Image img(40, 20);
    BitmapFont::DrawText(img, 2, 2, text, {255, 255, 255, 255}, 1);
    int ink = 0;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) ink += img.Pixel(x, y)[3] == 255;
    if (out) *out = img;
    return ink;
}

TEST(HostBitmapFont, EveryPrintableCharacterHasInkExceptSpace) {
    // Runs from 0x21 to 0x7E. Space, 0x20, is checked apart because it has to stay blank, and 0x7F
    // is a control character.
    for (char c = 0x21; c < 0x7F; ++c) EXPECT_GT(InkOf(std::string(1, c)), 0) << "character " << c;
    EXPECT_EQ(InkOf(" "), 0);
    // Glyphs that must differ do.
    Image o, zero;
    InkOf("O", &o);
    InkOf("0", &zero);
    int differ = 0;
    for (size_t i = 0; i < o.ByteSize(); ++i) differ += o.Data()[i] != zero.Data()[i];
    EXPECT_GT(differ, 0);
    // Capitals stay within the cap height below the top-left corner.
    Image h;
    InkOf("H", &h);
    for (int y = 0; y < h.Height(); ++y) {
        for (int x = 0; x < h.Width(); ++x) {
            if (h.Pixel(x, y)[3]) {
                EXPECT_TRUE(y >= 2 && y < 2 + BitmapFont::kCapHeight) << x << "," << y;
            }
        }
    }
}

TEST(HostBitmapFont, TextIsMeasuredDrawnAndClipped) {
    EXPECT_EQ(BitmapFont::TextWidth("", 1), 0);
    // The width is the ink's right edge: what DrawText covers, scaled exactly.
    Image ab;
    InkOf("AB", &ab);
    // One past the last inked column, counted from the start at x = 2: ink ending in column 12
    // would give 12 - 2 + 1 = 11. Spacing after the last letter is thus not part of the width.
    int right = 0;
    for (int y = 0; y < ab.Height(); ++y)
        for (int x = 0; x < ab.Width(); ++x)
            if (ab.Pixel(x, y)[3]) right = std::max(right, x - 2 + 1);
    EXPECT_EQ(BitmapFont::TextWidth("AB", 1), right);
    EXPECT_GT(BitmapFont::TextWidth("AB", 1), BitmapFont::TextWidth("A", 1));
    EXPECT_EQ(BitmapFont::TextWidth("AB", 2), 2 * BitmapFont::TextWidth("AB", 1));

    Image img(30, 10);
    BitmapFont::DrawText(img, 1, 1, "Hi", {255, 255, 255, 255}, 1);
    int ink = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x) ink += img.Pixel(x, y)[3] == 255;
    EXPECT_GT(ink, 10);
    EXPECT_EQ(img.Pixel(0, 0)[3], 0);  // nothing left of or above the text
    // Drawing off the edges must not write outside the picture.
    BitmapFont::DrawText(img, -7, -3, "Wide text past the edge", {1, 2, 3, 255}, 3);

    EXPECT_EQ(BitmapFont::FitText("Short", 100, 1), "Short");
    // The shortened text has to fit 50 pixels with its dots included. The check of the last three
    // characters needs a result at least that long, or substr would throw.
    const std::string fitted = BitmapFont::FitText("Mode=Line Screen", 50, 1);
    EXPECT_LE(BitmapFont::TextWidth(fitted, 1), 50);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
}
