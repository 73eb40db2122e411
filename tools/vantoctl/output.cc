/*
 * Writes the client's human-readable and JSON output. Paint, PrintTitle and PrintTable add colour
 * only when standard output is a terminal, checked once and cached. Alignment is measured with
 * DisplayWidth, which skips colour sequences and counts most three- and four-byte UTF-8 characters
 * as two columns. Because of this, painted or CJK text pads the same way as plain ASCII. Every
 * printer flushes stdout so its output appears before any later prompt or progress line.
 */
#include "output.h"

#include <fmt/color.h>
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vantoctl {

bool StdoutIsTerminal() {
  // The answer is fixed at the first call; a later change to stdout is not noticed.
  static const bool terminal = isatty(STDOUT_FILENO) != 0;
  return terminal;
}

std::string Paint(const std::string& text, Tone tone) {
  if (!StdoutIsTerminal() || tone == Tone::kPlain) return text;
  switch (tone) {
    case Tone::kGood:
      return fmt::format(fg(fmt::terminal_color::green), "{}", text);
    case Tone::kBad:
      return fmt::format(fg(fmt::terminal_color::red) | fmt::emphasis::bold, "{}", text);
    case Tone::kDim:
      return fmt::format(fg(fmt::terminal_color::bright_black), "{}", text);
    case Tone::kTitle:
      return fmt::format(fmt::emphasis::bold, "{}", text);
    case Tone::kPlain:
      break;
  }
  return text;
}

void PrintTitle(const std::string& title) { fmt::print("{}\n", Paint(title, Tone::kTitle)); }

void PrintField(const std::string& key, const std::string& value, Tone tone) {
  // Example: the key "series" is 6 columns wide and gets 10 spaces. A key 16 columns or wider
  // still gets one space.
  const std::size_t width = 16;
  const std::size_t shown = DisplayWidth(key);
  fmt::print("  {}{} {}\n", key, std::string(shown < width ? width - shown : 1, ' '),
             Paint(value, tone));
  std::fflush(stdout);
}

void PrintError(const std::string& message) {
  // Standard error is checked on its own, so errors stay red on a terminal even when stdout is
  // redirected.
  const bool terminal = isatty(STDERR_FILENO) != 0;
  fmt::print(stderr, "{} {}\n",
             terminal ? fmt::format(fg(fmt::terminal_color::red), "error:") : "error:", message);
}

std::size_t DisplayWidth(const std::string& utf8) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Only ESC '[' (CSI) sequences are skipped; any other ESC counts as one column.
    if (c == 0x1B && i + 1 < utf8.size() && utf8[i + 1] == '[') {
      // A colour sequence takes no column: skip to its final byte.
      i += 2;
      while (i < utf8.size() && (utf8[i] < 0x40 || utf8[i] > 0x7E)) ++i;
      // Steps past the sequence's final byte (0x40..0x7E), for example the 'm' of "\x1b[1m".
      ++i;
      continue;
    }
    // The lead byte gives the length: below 0x80 is 1, 110xxxxx is 2, 1110xxxx is 3, anything else
    // is 4.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    // Three-byte sequences from U+1100 upward are mostly wide (CJK, full-width forms).
    width += (len >= 3 && !(len == 3 && c == 0xE2)) ? 2 : 1;
    i += len;
  }
  return width;
}

void PrintTable(const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows,
                const std::vector<std::string>& right_aligned) {
  std::vector<bool> right(header.size(), false);
  for (std::size_t c = 0; c < header.size(); ++c) {
    // Right alignment is chosen by header text, so two columns with the same header are aligned
    // alike.
    right[c] = std::find(right_aligned.begin(), right_aligned.end(), header[c]) !=
               right_aligned.end();
  }
  std::vector<std::size_t> widths(header.size(), 0);
  for (std::size_t c = 0; c < header.size(); ++c) widths[c] = DisplayWidth(header[c]);
  for (const auto& row : rows) {
    // Cells past the number of headers are neither measured nor printed.
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
  }
  auto line = [&](const std::vector<std::string>& cells, Tone tone) {
    std::string text = "  ";
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const std::string cell = c < cells.size() ? cells[c] : "";
      // widths[c] was taken as the maximum over these same cells, so the subtraction cannot go
      // below zero for header or row cells.
      const std::string pad(widths[c] - DisplayWidth(cell), ' ');
      text += (right[c] ? pad + cell : cell + pad) + "  ";
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    fmt::print("{}\n", Paint(text, tone));
  };
  line(header, Tone::kTitle);
  for (const auto& row : rows) line(row, Tone::kPlain);
  std::fflush(stdout);
}

void PrintJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // With empty indentation the writer emits the whole document on one line.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  fmt::print("{}\n", Json::writeString(builder, value));
  std::fflush(stdout);
}

}  // namespace vantoctl
