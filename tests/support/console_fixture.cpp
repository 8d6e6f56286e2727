/* The parts of the fixture that are the same on every console. */
#include "console_fixture.h"

namespace fixture {

// Writes and reads the console buffer as rows of characters, so that tests can state a screen as
// strings. Painting and reading both work on a copy of the whole buffer from cells(), indexed y *
// width + x; paint() changes its copy and puts it back once with set_cells(). Text wider than the
// buffer is cut off, but the rows given must fit its height, and an attribute character must be in
// the legend.
void paint(const std::vector<std::string> &text_rows, const std::vector<std::string> &attr_rows,
           const legend &colours) {
    std::vector<CHAR_INFO> all = cells();
    int width = info().dwSize.X;
    for (size_t y = 0; y < text_rows.size(); ++y)
        for (size_t x = 0; x < text_rows[y].size() && int(x) < width; ++x)
            all[y * width + x].Char.UnicodeChar = static_cast<unsigned char>(text_rows[y][x]);
    for (size_t y = 0; y < attr_rows.size(); ++y)
        for (size_t x = 0; x < attr_rows[y].size() && int(x) < width; ++x)
            all[y * width + x].Attributes = colours.at(attr_rows[y][x]);
    set_cells(all);
}

namespace {

/* Rows of the buffer drawn one character a cell. */
template <typename Draw> std::vector<std::string> draw_rows(int first, int count, Draw draw) {
    // One copy serves all the rows; first and count must stay within the buffer.
    std::vector<CHAR_INFO> all = cells();
    int width = info().dwSize.X;
    std::vector<std::string> rows;
    for (int y = first; y < first + count; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x)
            row += draw(all[size_t(y) * width + x]);
        rows.push_back(row);
    }
    return rows;
}

} // namespace

std::vector<std::string> text(int first, int count) {
    return draw_rows(first, count, [](const CHAR_INFO &cell) {
        WCHAR unit = cell.Char.UnicodeChar;
        return unit < 128 ? char(unit) : '?';
    });
}

std::vector<std::string> attrs(int first, int count, const legend &colours) {
    return draw_rows(first, count, [&colours](const CHAR_INFO &cell) {
        // The map is walked in character order, so of two characters with the same attribute the
        // lower one is drawn.
        for (const auto &entry : colours)
            if (entry.second == cell.Attributes)
                return entry.first;
        return '?';
    });
}

std::string row_labels() {
    CONSOLE_SCREEN_BUFFER_INFO now = info();
    std::string labels;
    // A row is uniform when nothing in it differs from its first character: "aaaa" gives a, "aaab"
    // gives a question mark.
    for (const std::string &row : text(0, now.dwSize.Y))
        labels += row.find_first_not_of(row[0]) == std::string::npos ? row[0] : '?';
    return labels;
}

void label_rows(const std::string &labels) {
    int width = info().dwSize.X;
    std::vector<std::string> rows;
    for (char label : labels)
        rows.push_back(std::string(size_t(width), label));
    paint(rows);
}

// Copies the whole buffer for one cell; at width 80, cell (50, 20) is element 1650.
CHAR_INFO cell(int x, int y) { return cells()[size_t(y) * info().dwSize.X + x]; }

} // namespace fixture

void ConsoleTest::TearDown() {
    int handles = fixture::open_handles();
    // The count is -1 where the platform keeps none, and then there is nothing to check.
    if (handles >= 0) {
        EXPECT_EQ(handles, 0) << "an operation left a console handle open";
    }
    // A skipped test may have left the console without its set-up, so the screen is not compared.
    if (!IsSkipped())
        fixture::expect_screen_shows_model();
}
