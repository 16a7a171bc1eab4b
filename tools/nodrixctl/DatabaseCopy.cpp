/*
 * Writes and verifies SQLite copies of a data folder's administrator and configuration values.
 * TypedConfigurationValue and SetTypedConfigurationValue translate between a store's typed values
 * and JSON, so a value keeps its type when it moves from the file store into the database store.
 * TCopy opens a SQLite file through a data-source provider and builds the user and configuration
 * stores on it. ExportDatabaseCopy fills a new file through TCopy. CheckDatabaseCopy opens one
 * read-only, gathers differences from CompareAdministrator and CompareValues, and only then prints
 * them.
 */
#include "tools/nodrixctl/DatabaseCopy.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "config/ConfigurationDB.h"
#include "platform/os/PlatformFiles.h"
#include "sql/SqliteDataSource.h"
#include "tools/nodrixctl/UsageError.h"
#include "users/UserService.h"

TJSONObjectPtr TypedConfigurationValue(const TConfiguration& store, const std::string& key) {
  // The type tests run in a fixed order; a value none of them claims is fetched as JSON, and an
  // absent key also falls through to GetValueJSON.
  if (store.IsBoolean(key)) {
    return TJSONObject::Create(store.GetValueBoolean(key));
  }
  if (store.IsInt64(key)) {
    return TJSONObject::Create(store.GetValueInt64(key));
  }
  if (store.IsDateTime(key)) {
    return TJSONObject::CreateDateTime(store.GetValueDateTime(key));
  }
  if (store.IsString(key)) {
    return TJSONObject::Create(store.GetValueString(key));
  }
  return store.GetValueJSON(key);
}

void SetTypedConfigurationValue(TConfiguration& store, const std::string& key,
                                TJSONObjectPtr value) {
  // Mirrors TypedConfigurationValue, so a value read through it is written back with the same
  // type.
  switch (value->JSONType()) {
    case TJSONType::jtBoolean:
      store.SetValueBoolean(key, value->AsBoolean());
      break;
    case TJSONType::jtNumber:
      // The store keeps only whole numbers: 3.0 reads the same as 3 and is stored as 3, while 3.5
      // differs from its whole-number reading and is refused.
      if (value->AsFloat() != static_cast<double>(value->AsNumber())) {
        throw EUsageError("numbers in the configuration are whole numbers");
      }
      store.SetValueInt64(key, value->AsNumber());
      break;
    case TJSONType::jtDateTime:
      store.SetValueDateTime(key, value->AsDateTime());
      break;
    case TJSONType::jtString:
      store.SetValueString(key, value->AsString());
      break;
    case TJSONType::jtObject:
    case TJSONType::jtArray:
      // Only objects and arrays are kept as JSON values.
      store.SetValueJSON(key, std::move(value));
      break;
    case TJSONType::jtNull:
      // A JSON null has no typed counterpart in the store.
      throw EUsageError("null cannot be stored");
  }
}

namespace {

// The tables of the stores: a file without them is no copy.
constexpr const char* kCopyTables[] = {"Users", "Roles", "User_Roles", "Settings", "Configuration"};

// Example: Counted(1, "user") gives "1 user", and Counted(0, "user") gives "0 users".
std::string Counted(int count, const std::string& what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

void PrintCounts(std::ostream& out, const std::string& path, int users, int values) {
  out << path << ": " << Counted(users, "user") << ", " << Counted(values, "configuration value")
      << "\n";
}

// The stores of the copy at path. A copy to check is opened read-only: the
// stores then find their schema and roles and write nothing.
class TCopy {
 public:
  // Only registers the data source; the stores are built later by Open, so a read-only file can be
  // checked for its tables first.
  TCopy(const std::string& path, TSqliteDataSource::TMode mode) {
    m_Provider.RegisterDataSource(std::make_unique<TSqliteDataSource>(path, mode));
  }

  // Called before Open in CheckDatabaseCopy, so a file lacking any of kCopyTables is refused with
  // the first missing table's name.
  void RequireTables(const std::string& path) {
    TSqlConnectionPtr connection = m_Provider.GetDataSource().GetConnection();
    for (const char* table : kCopyTables) {
      if (!connection->TableExists(table)) {
        throw EUsageError("\"" + path + "\" is not a database copy of a data folder (no table " +
                          table + ")");
      }
    }
  }

  // Both stores are built on the provider set up in the constructor; Users and Config dereference
  // these optionals, so they need Open to have run.
  void Open() {
    m_Users.emplace(m_Provider);
    m_Config.emplace(m_Provider);
  }

  TUserService& Users() { return *m_Users; }
  TConfigurationDB& Config() { return *m_Config; }

 private:
  TDataSourcesProvider m_Provider;
  // Declared after m_Provider, so these stores are destroyed before the provider they were built
  // on.
  std::optional<TUserService> m_Users;
  std::optional<TConfigurationDB> m_Config;
};

void CompareAdministrator(TUserService& users, const TUser* administrator,
                          std::vector<std::string>& differences) {
  // With an administrator the copy must hold exactly one user, and without one none; a wrong count
  // is recorded and the comparison goes on.
  const int expected = administrator != nullptr ? 1 : 0;
  if (users.GetUserCount() != expected) {
    differences.push_back(Counted(users.GetUserCount(), "user") + " in the copy, " +
                          std::to_string(expected) + " in the data folder");
  }
  if (administrator == nullptr) {
    return;
  }
  // Looked up by the administrator's user name; if the user is missing there is nothing to compare
  // field by field.
  const TUserPtr stored = users.GetUserByName(administrator->GetUsername());
  if (!stored) {
    differences.push_back("the user \"" + administrator->GetUsername() + "\" is not in the copy");
    return;
  }
  const std::string who = "the user \"" + administrator->GetUsername() + "\"";
  if (stored->GetUsername() != administrator->GetUsername() ||
      stored->GetName() != administrator->GetName()) {
    differences.push_back(who + " has another name in the copy");
  }
  if (stored->GetPassHash() != administrator->GetPassHash() ||
      stored->GetSalt() != administrator->GetSalt()) {
    differences.push_back(who + " has another password in the copy");
  }
  // Roles are compared through their text form, which is also what the difference reports.
  if (stored->GetRoles().ToString() != administrator->GetRoles().ToString()) {
    differences.push_back(who + " has other roles in the copy: " + stored->GetRoles().ToString());
  }
}

void CompareValues(const TConfiguration& copy, const std::vector<std::string>& copyKeys,
                   const TConfiguration& config, const std::vector<std::string>& keys,
                   std::vector<std::string>& differences) {
  // First direction: every key of the data folder must be in the copy with an equal typed value,
  // so the text "12" and the number 12 count as different.
  for (const std::string& key : keys) {
    const std::string what = "the configuration value \"" + key + "\"";
    const TJSONObjectPtr stored = TypedConfigurationValue(copy, key);
    if (!stored) {
      differences.push_back(what + " is not in the copy");
    } else if (!stored->Equals(TypedConfigurationValue(config, key).get())) {
      differences.push_back(what + " differs");
    }
  }
  // Second direction: keys that only the copy has are reported too.
  for (const std::string& key : copyKeys) {
    if (!config.HasValue(key)) {
      differences.push_back("the configuration value \"" + key +
                            "\" of the copy is not in the data folder");
    }
  }
}

}  // namespace

void ExportDatabaseCopy(const std::string& path, bool force, const TUser* administrator,
                        const TConfiguration& config, const std::vector<std::string>& keys,
                        std::ostream& out) {
  // Checked before anything on disk is touched.
  if (std::filesystem::exists(path) && !force) {
    throw EUsageError("\"" + path + "\" exists; add --force to replace it");
  }
  // The copy is built under "<path>.partial". Leftovers of an earlier run, with SQLite's journal
  // beside them, are removed first so the new file starts empty.
  const std::string partial = path + ".partial";
  std::filesystem::remove(partial);
  std::filesystem::remove(partial + "-journal");
  // The file is created empty and private here, before SQLite opens it in create mode.
  if (const std::error_code error = CreateNewPrivateFile(partial, ""); error) {
    throw EUsageError("cannot create " + partial + ": " + error.message());
  }
  try {
    int users = 0;
    int values = 0;
    {
      // The copy lives only in this inner scope, so it is destroyed before the file is renamed and
      // reported.
      TCopy copy(partial, TSqliteDataSource::TMode::mCreate);
      copy.Open();
      if (administrator != nullptr) {
        TUser user(*administrator);
        user.SetId(-1);  // the copy gives its own ids
        copy.Users().AddUser(user);
      }
      for (const std::string& key : keys) {
        SetTypedConfigurationValue(copy.Config(), key, TypedConfigurationValue(config, key));
      }
      // The counts are read back from the copy, not taken from the inputs.
      users = copy.Users().GetUserCount();
      values = static_cast<int>(copy.Config().Keys().size());
    }
    std::filesystem::rename(partial, path);
    PrintCounts(out, path, users, values);
  } catch (...) {
    // Any failure, the rename included, removes the partial file and rethrows the original
    // exception.
    std::filesystem::remove(partial);
    throw;
  }
}

bool CheckDatabaseCopy(const std::string& path, const TUser* administrator,
                       const TConfiguration& config, const std::vector<std::string>& keys,
                       std::ostream& out) {
  // Only an existing regular file is opened, so a read-only open never meets a missing path or a
  // folder.
  if (!std::filesystem::is_regular_file(path)) {
    throw EUsageError("no database copy " + path);
  }
  TCopy copy(path, TSqliteDataSource::TMode::mReadOnly);
  std::vector<std::string> differences;
  try {
    copy.RequireTables(path);
    copy.Open();
    const std::vector<std::string> copyKeys = copy.Config().Keys();
    PrintCounts(out, path, copy.Users().GetUserCount(), static_cast<int>(copyKeys.size()));
    CompareAdministrator(copy.Users(), administrator, differences);
    CompareValues(copy.Config(), copyKeys, config, keys, differences);
  } catch (const EUsageError&) {
    // Usage errors such as a missing table pass unchanged; every other exception is reworded as a
    // usage error that names the file.
    throw;
  } catch (const std::exception& e) {
    // The driver's, a field's or a damaged JSON value's reason.
    throw EUsageError("\"" + path + "\" is not a readable database copy: " + e.what());
  }
  // All differences are collected before any is printed, and each goes out indented under the
  // counts line.
  for (const std::string& difference : differences) {
    out << "  " << difference << "\n";
  }
  return differences.empty();
}
