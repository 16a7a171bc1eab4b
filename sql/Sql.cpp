/*
 * Implements the shared part of the data-access layer: turning named parameters into positional
 * SQL, typed reads of fields, a cursor over rows held in memory, statements that own the data sets
 * they produce, and the registry of data sources. A connection's driver does the database work. A
 * statement calls DoPrepare once when it is made, DoExecuteQuery or DoExecuteUpdate when it is
 * run, and DoRelease from its destructor after closing its data sets.
 */
#include "sql/Sql.h"

#include "foundation/runtime/TextCase.h"
#include "sql/Dao.h"

namespace {

bool IsIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentifierPart(char c) {
  return IsIdentifierStart(c) || (c >= '0' && c <= '9') || c == '$';
}

}  // namespace

// The loop checks the first character again as a part, which it always passes. So "a1$" is
// accepted, while "1a", "$a" and "" are refused.
bool IsSqlIdentifier(std::string_view name) {
  if (name.empty() || !IsIdentifierStart(name[0])) {
    return false;
  }
  for (char c : name) {
    if (!IsIdentifierPart(c)) {
      return false;
    }
  }
  return true;
}

// Copies the SQL into m_PositionalSql one character at a time, turning each parameter into "?" and
// recording in m_Positions which named parameter fills it. Example: "SELECT :a, :A, :b_2" gives
// the names "a" and "b_2", positions 0, 0, 1 and "SELECT ?, ?, ?".
TSqlParams::TSqlParams(std::string_view sql) {
  char quote = 0;  // the quote of the text being read, 0 outside quotes
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      // A doubled quote stays inside; either way the character is copied.
      if (c == quote) {
        quote = 0;
      }
      m_PositionalSql += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      m_PositionalSql += c;
    } else if (c == ':' && i + 1 < sql.size() && IsIdentifierStart(sql[i + 1])) {
      size_t end = i + 1;
      while (end < sql.size() && IsIdentifierPart(sql[end])) {
        ++end;
      }
      std::string name(sql.substr(i + 1, end - i - 1));
      // Repeats match without case, so the first spelling is the one kept and each later use
      // shares its value slot.
      int index = IndexOf(name);
      if (index < 0) {
        index = static_cast<int>(m_Params.size());
        m_Params.push_back({std::move(name), TSqlValue()});
      }
      m_Positions.push_back(index);
      m_PositionalSql += '?';
      i = end - 1;
    } else {
      m_PositionalSql += c;
    }
  }
}

int TSqlParams::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < m_Params.size(); ++i) {
    if (SameText(m_Params[i].m_Name, name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TSqlParams::Set(const std::string& name, TSqlValue value) {
  const int index = IndexOf(name);
  if (index < 0) {
    throw SqlException("Missing expected parameter in query: " + name);
  }
  m_Params[static_cast<size_t>(index)].m_Value = std::move(value);
}

const TSqlValue& TSqlParams::Get(const std::string& name) const {
  const int index = IndexOf(name);
  if (index < 0) {
    throw SqlException("Missing expected parameter in query: " + name);
  }
  return m_Params[static_cast<size_t>(index)].m_Value;
}

bool TSqlParams::Has(const std::string& name) const {
  return IndexOf(name) >= 0;
}

std::vector<std::string> TSqlParams::Names() const {
  std::vector<std::string> names;
  for (const TParam& param : m_Params) {
    names.push_back(param.m_Name);
  }
  return names;
}

// m_Positions.at throws std::out_of_range for a position outside 0..PositionCount()-1. The stored
// indexes always point into m_Params, because each is pushed after its parameter exists.
const TSqlValue& TSqlParams::PositionValue(int position) const {
  return m_Params[static_cast<size_t>(m_Positions.at(static_cast<size_t>(position)))].m_Value;
}

void TSqlField::ThrowKind(const char* kind) const {
  throw EDatabaseError("Cannot access field '" + m_Name + "' as type " + kind);
}

int64_t TSqlField::AsInt64() const {
  if (const int64_t* value = std::get_if<int64_t>(&m_Value)) {
    return *value;
  }
  ThrowKind("Int64");
}

double TSqlField::AsFloat() const {
  if (const double* value = std::get_if<double>(&m_Value)) {
    return *value;
  }
  if (const int64_t* value = std::get_if<int64_t>(&m_Value)) {
    return static_cast<double>(*value);
  }
  if (IsNull()) {
    return 0;
  }
  ThrowKind("Float");
}

std::string TSqlField::AsString() const {
  if (const std::string* value = std::get_if<std::string>(&m_Value)) {
    return *value;
  }
  if (const TSqlBlob* value = std::get_if<TSqlBlob>(&m_Value)) {
    return value->m_Bytes;
  }
  if (const int64_t* value = std::get_if<int64_t>(&m_Value)) {
    return std::to_string(*value);
  }
  if (IsNull()) {
    return {};
  }
  ThrowKind("String");
}

TSqlDataSet::TSqlDataSet(std::vector<std::string> columns, std::vector<std::vector<TSqlValue>> rows)
    : m_Columns(std::move(columns)), m_Rows(std::move(rows)) {}

void TSqlDataSet::Next() {
  if (!Eof()) {
    ++m_Row;
  }
}

// The end check comes first, so once past the last row even an index in range raises "No current
// record".
TSqlField TSqlDataSet::Field(int index) const {
  if (Eof()) {
    throw EDatabaseError("No current record");
  }
  if (index < 0 || index >= FieldCount()) {
    throw EDatabaseError("Field index out of range: " + std::to_string(index));
  }
  const auto column = static_cast<size_t>(index);
  return TSqlField(m_Columns[column], m_Rows[m_Row][column]);
}

// Returns the first column that matches without case and goes through Field. Past the end it
// therefore raises "No current record" rather than "not found".
TSqlField TSqlDataSet::FieldByName(const std::string& name) const {
  for (size_t i = 0; i < m_Columns.size(); ++i) {
    if (SameText(m_Columns[i], name)) {
      return Field(static_cast<int>(i));
    }
  }
  throw EDatabaseError("Field '" + name + "' not found");
}

void TSqlDataSet::Close() {
  m_Closed = true;
  m_Rows.clear();
}

// m_Params parses m_Sql, which works only because m_Sql is declared, and so initialised, before
// m_Params. Reordering those members would parse a string not yet built.
TSqlStatement::TSqlStatement(TSqlConnection& connection, std::string sql)
    : m_Connection(connection), m_Sql(std::move(sql)), m_Params(m_Sql) {}

// Data sets are closed before the driver gives back its state for this statement; the unique_ptrs
// free them afterwards, when the members are destroyed.
TSqlStatement::~TSqlStatement() {
  for (const std::unique_ptr<TSqlDataSet>& dataSet : m_DataSets) {
    dataSet->Close();
  }
  m_Connection.DoRelease(*this);
}

// Each query adds a data set that is kept until ReleaseDataSet or destruction. The returned
// reference survives later queries, because only the pointers move when the vector grows.
TSqlDataSet& TSqlStatement::ExecuteQuery() {
  m_DataSets.push_back(m_Connection.DoExecuteQuery(*this));
  return *m_DataSets.back();
}

int TSqlStatement::ExecuteUpdate() {
  return m_Connection.DoExecuteUpdate(*this);
}

void TSqlStatement::ReleaseDataSet(TSqlDataSet& dataSet) {
  std::erase_if(m_DataSets, [&](const std::unique_ptr<TSqlDataSet>& held) {
    if (held.get() != &dataSet) {
      return false;
    }
    held->Close();
    return true;
  });
}

// If DoPrepare throws, the unique_ptr destroys the statement, and its destructor still calls
// DoRelease. A driver must therefore accept the release of a statement it failed to prepare.
TSqlStatementPtr TSqlConnection::PrepareStatement(const std::string& sql) {
  auto statement = std::make_unique<TSqlStatement>(*this, sql);
  DoPrepare(*statement);
  return statement;
}

std::string TDataSourcesProvider::NormalName(const std::string& name) {
  return LowerCase(Trim(name));
}

void TDataSourcesProvider::RegisterDataSource(std::unique_ptr<TAbstractDataSource> dataSource,
                                              const std::string& name) {
  m_DataSources.Put(NormalName(name), std::move(dataSource));
}

// The message carries the name as the caller wrote it, not its normal form, for example "Undefined
// datasource: Backup".
TAbstractDataSource& TDataSourcesProvider::GetDataSource(const std::string& name) const {
  TAbstractDataSource* dataSource = nullptr;
  if (!m_DataSources.TryGetValue(NormalName(name), dataSource)) {
    throw SqlException("Undefined datasource: " + name);
  }
  return *dataSource;
}

// The unique_ptr parameter frees the DAO when this returns, and also when CreateSchema throws.
void TDataSourcesProvider::RegisterDAO(std::unique_ptr<TBaseDAO> dao) {
  dao->CreateSchema();
}
