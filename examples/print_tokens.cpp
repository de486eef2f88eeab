// Prints the tokens the default English analyzer makes of a text.
//
//   print_tokens "The quick brown fox's jumps"

#include <cstdio>
#include <exception>
#include <string>

#include "kestrune/english_analyzer.h"

namespace {

// Pads to `width` columns, counting code points rather than bytes.
std::string padded(const std::string& text, std::size_t width) {
  std::size_t columns = 0;
  for (const char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so this counts lead bytes only: "é" is two
    // bytes but adds one column.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  // Comparing first keeps the unsigned subtraction from wrapping; text wider than the column is
  // returned whole, not cut.
  return columns >= width ? text : text + std::string(width - columns, ' ');
}

}  // namespace

int main(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  // Reached with no arguments, and also when the only argument is an empty string.
  if (text.empty()) text = "The quick brown fox's jumps over the lazy dogs";
  try {
    const kestrune::EnglishAnalyzer analyzer;
    std::printf("%-16s %6s %6s %8s %9s %7s\n", "text", "start", "end",
                "position", "increment", "keyword");
    for (const kestrune::Token& token : analyzer.analyze(text)) {
      // The text goes through padded() because printf's own %-16s, enough for the ASCII header,
      // counts bytes. The casts match %llu whatever type std::uint64_t is.
      std::printf("%s %6llu %6llu %8llu %9llu %7s\n",
                  padded(token.text, 16).c_str(),
                  static_cast<unsigned long long>(token.start_offset),
                  static_cast<unsigned long long>(token.end_offset),
                  static_cast<unsigned long long>(token.position),
                  static_cast<unsigned long long>(token.position_increment),
                  token.keyword ? "yes" : "no");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "print_tokens: %s\n", e.what());
    return 1;
  }
  return 0;
}
