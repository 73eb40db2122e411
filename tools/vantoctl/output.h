// Terminal output of the reference client: colours only on a terminal, aligned
// key/value lines and tables.
#ifndef VANTOCTL_OUTPUT_H_
#define VANTOCTL_OUTPUT_H_

#include <json/json.h>

#include <string>
#include <vector>

namespace vantoctl {

bool StdoutIsTerminal();

enum class Tone { kPlain, kGood, kBad, kDim, kTitle };
// |text| in |tone| when standard output is a terminal, plain otherwise.
std::string Paint(const std::string& text, Tone tone);

void PrintTitle(const std::string& title);
// "  key            value", keys padded to one column.
void PrintField(const std::string& key, const std::string& value, Tone tone = Tone::kPlain);
void PrintError(const std::string& message);

// A table with a header row; columns are as wide as their widest cell (display width,
// counting CJK characters as two columns). Columns whose header is in |right_aligned|
// (numbers) are aligned to the right.
void PrintTable(const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows,
                const std::vector<std::string>& right_aligned = {});

// One JSON document on one line, UTF-8 kept as it is (for --json).
void PrintJson(const Json::Value& value);

// Display width of UTF-8 text in terminal columns.
std::size_t DisplayWidth(const std::string& utf8);

}  // namespace vantoctl

#endif  // VANTOCTL_OUTPUT_H_
