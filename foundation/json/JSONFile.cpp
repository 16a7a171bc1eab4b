// The file and stream forms of a JSON value.
#include "foundation/io/FileIOManager.h"
#include "foundation/io/StreamHelpers.h"
#include "foundation/json/JSON.h"

TJSONObjectPtr TJSONObject::LoadFromFile(const std::string& path) {
  return Parse(TFileIOManager::Instance().LoadContent(path));
}

void TJSONObject::SaveToFile(const std::string& path, bool prettyPrint) const {
  TFileIOManager::Instance().SaveContent(path, ToString(prettyPrint));
}

void TJSONObject::SaveToStream(std::ostream& stream, bool prettyPrint) const {
  TStreamWriter(stream).WriteString(ToString(prettyPrint));
}
