// Build step: checks resources.tsv and writes it out as a C++ source file that
// defines BuiltInResourceText(). A table with problems fails the build, each
// problem reported as "file:line: message".
//
//   foundation_i18n_embed <resources.tsv> <output.cpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "foundation/i18n/ResourceTable.h"

namespace {

// Every byte outside printable ASCII becomes a three-digit octal escape, so
// the generated file is plain ASCII and no escape runs into the next byte.
std::string CppStringLiteral(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      literal += c;
    } else {
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                            static_cast<char>('0' + ((byte >> 3) & 7)),
                            static_cast<char>('0' + (byte & 7)), '\0'};
      literal += octal;
    }
  }
  return literal + "\"";
}

std::string GeneratedSource(std::string_view text) {
  std::string source =
      "// Generated from foundation/i18n/resources.tsv at build time; edit that file.\n"
      "#include \"foundation/i18n/BuiltInResourceText.h\"\n\n"
      "std::string_view BuiltInResourceText() {\n"
      "  static constexpr char kText[] =\n";
  // One literal per line of the table keeps the output readable.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t length = end == std::string_view::npos ? text.size() : end + 1;
    source += "      " + CppStringLiteral(text.substr(0, length)) + "\n";
    text.remove_prefix(length);
  }
  source +=
      "      \"\";\n"
      "  return std::string_view(kText, sizeof(kText) - 1);\n"
      "}\n";
  return source;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " <resources.tsv> <output.cpp>\n";
    return 2;
  }
  const std::string inputPath = argv[1];
  std::ifstream input(inputPath, std::ios::binary);
  if (!input.is_open()) {
    std::cerr << inputPath << ": cannot be read\n";
    return 1;
  }
  std::stringstream content;
  content << input.rdbuf();
  const std::string text = content.str();
  try {
    const std::vector<std::string> problems =
        CheckResourceTable(ParseResourceTable(text, inputPath), inputPath);
    for (const std::string& problem : problems) {
      std::cerr << problem << "\n";
    }
    if (!problems.empty()) {
      return 1;
    }
  } catch (const EResourceTableError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output << GeneratedSource(text);
  output.close();
  if (!output) {
    std::cerr << argv[2] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
