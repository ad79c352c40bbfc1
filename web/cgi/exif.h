// What the EXIF side file of a photo holds: jhead's report, one
// "Label : value" line a fact, the label padded with blanks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace web {

// The label of the date the photo was taken.
constexpr const char *kTakenLabel = "Date/Time";

struct ExifLine {
    std::string label, value;  // blanks around each dropped
};

// The report's lines that have a label and a value, in their order.
std::vector<ExifLine> exif_lines(const std::string &text);

// The date the photo was taken, its "Date/Time" line
// ("2019:07:04 12:34:56"), as seconds since the epoch read as UTC; -1
// when the report has none or an impossible one.
int64_t taken_time(const std::string &text);

// The photos' date line as a person reads it: "2019-07-04 12:34:56".
std::string taken_text(const std::string &value);

}  // namespace web
