// The image applications the palette's "Open with:" offers, one row each:
// the popup's label and the creator code that frame files saved with it
// carry. A row's place in the table is its place in the popup and the
// number App::filecreator and the preferences file keep, so rows are only
// ever added at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrin {

struct CreatorRow {
    const char *name;  // the popup row's label
    const char *code;  // the Mac creator code of the files
};

inline constexpr std::array<CreatorRow, 3> kCreators{{
    {"Photoshop", "8BIM"},
    {"Preview", "prvw"},
    {"Graphic Converter", "GKON"},
}};

// The creator code of a popup row; nullptr for none (no row selected, or a
// number that names no row).
constexpr const char *creatorCode(int32_t row) {
    return row >= 0 && size_t(row) < kCreators.size() ? kCreators[size_t(row)].code : nullptr;
}

}  // namespace tavrin
