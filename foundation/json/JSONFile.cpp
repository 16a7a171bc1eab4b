// The file and stream forms of a JSON value.
#include "foundation/io/FileErrors.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/io/StreamHelpers.h"
#include "foundation/json/JSON.h"
#include "foundation/runtime/Unicode.h"

TJSONObjectPtr TJSONObject::LoadFromFile(const TFileIOManager& files, const std::string& path) {
  TFileIOManager::TContent content = files.ReadContent(path);
  // A plain file's parse error propagates as it is, quoting the text; only a decrypted file has
  // its failures rewritten.
  if (!content.m_Decrypted) {
    return Parse(content.m_Text);
  }
  const EFileError undecryptable("\"" + path + "\" cannot be decrypted: wrong key or damaged file");
  // Checked first, so that bytes from a wrong key fail here and never reach a parse error message
  // that would quote them.
  if (!IsWellFormedUtf8(content.m_Text)) {
    throw undecryptable;
  }
  try {
    return Parse(content.m_Text);
  } catch (const JSONException&) {
    throw undecryptable;
  } catch (const EConvertError&) {
    throw undecryptable;
  }
}

void TJSONObject::SaveToFile(TFileIOManager& files, const std::string& path,
                             bool prettyPrint) const {
  files.SaveContent(path, ToString(prettyPrint));
}

void TJSONObject::SaveToStream(std::ostream& stream, bool prettyPrint) const {
  TStreamWriter(stream).WriteString(ToString(prettyPrint));
}
