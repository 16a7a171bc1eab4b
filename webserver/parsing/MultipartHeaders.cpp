/*
 * Reads the boundary from a content type and the name and filename from a Content-Disposition
 * value; both multipart parsers use these. Each value is split at ";" outside quotes. The first
 * field is taken as the media or disposition type, and the rest are read as name=value parameters
 * through ReadParameter.
 */
#include "webserver/parsing/MultipartHeaders.h"

#include "foundation/runtime/TextCase.h"
#include "webserver/parsing/ParsingText.h"

namespace {

std::string_view Unquoted(std::string_view value) {
  // No escapes are handled: the value ends at the next quote, or runs to the end when the quote is
  // never closed, so "\"unclosed" gives "unclosed".
  if (value.starts_with('"')) {
    value.remove_prefix(1);
    return value.substr(0, value.find('"'));
  }
  return value;
}

struct TParameter {
  std::string_view Name;
  std::string_view Value;
};

TParameter ReadParameter(std::string_view text) {
  const size_t equals = text.find('=');
  // A parameter without "=" has an empty value.
  if (equals == std::string_view::npos) {
    return {Trim(text), {}};
  }
  return {Trim(text.substr(0, equals)), Unquoted(Trim(text.substr(equals + 1)))};
}

}  // namespace

std::string ExtractMultipartBoundary(std::string_view contentType) {
  const auto fields = SplitOutsideQuotes(contentType, ';');
  if (!SameText(Trim(fields[0]), "multipart/form-data")) {
    return {};
  }
  for (size_t i = 1; i < fields.size(); ++i) {
    const TParameter parameter = ReadParameter(fields[i]);
    if (SameText(parameter.Name, "boundary")) {
      // Trimmed again after unquoting, so spaces inside the quotes are removed as well.
      return std::string(Trim(parameter.Value));
    }
  }
  return {};
}

std::string_view HeaderLineValue(std::string_view line) {
  const size_t colon = line.find(':');
  return Trim(colon == std::string_view::npos ? line : line.substr(colon + 1));
}

TContentDisposition ParseContentDisposition(std::string_view value) {
  const auto fields = SplitOutsideQuotes(value, ';');
  TContentDisposition disposition;
  disposition.IsFormData = SameText(Trim(fields[0]), "form-data");
  bool hasName = false;
  for (size_t i = 1; i < fields.size(); ++i) {
    const TParameter parameter = ReadParameter(fields[i]);
    // Only the first name and the first filename count, and an empty filename="" still sets
    // HasFilename.
    if (!hasName && SameText(parameter.Name, "name")) {
      hasName = true;
      disposition.Name = parameter.Value;
    } else if (!disposition.HasFilename && SameText(parameter.Name, "filename")) {
      disposition.HasFilename = true;
      disposition.Filename = parameter.Value;
    }
  }
  return disposition;
}

void RefuseNulInNames(const TContentDisposition& disposition) {
  if (disposition.Name.find('\0') != std::string::npos ||
      disposition.Filename.find('\0') != std::string::npos) {
    throw EMultipartError("Invalid Multipart content. NUL in a name");
  }
}

std::string FileNameWithoutFolder(std::string_view fileName) {
  // Either separator counts, so Windows and Unix paths both lose their folders; "dir/" gives "".
  const size_t slash = fileName.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
}
