/*
 * Implements the entity base's default copy and text form, its field list, and the process-wide
 * property table. ToString asks the entity for its declared fields, has it fill each one, then
 * prints name=value pairs; every TEnvironment reader and writer holds the table's mutex.
 */
#include "foundation/runtime/Runtime.h"

#include <cstdio>

#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/NoDestructor.h"
#include "foundation/runtime/TextCase.h"

std::unique_ptr<TEntityObject> TEntityObject::Clone() const {
  // Only classes that override Clone() can be copied; the message names the dynamic class that was
  // asked.
  throw CloneNotSupportedException("Cloning " + ClassName());
}

std::string TEntityObject::ToString() const {
  std::string text = ClassName() + "@" + ObjectAddress(this);
  std::unique_ptr<TFieldArray> fields = GetDeclaredFields();
  if (fields && fields->GetCount() > 0) {
    text += "[";
    for (int i = 0; i < fields->GetCount(); ++i) {
      TField& field = fields->GetField(i);
      // The entity fills the field before it is printed; a field it leaves unset prints
      // "undefined".
      GetFieldValue(field);
      if (i > 0) {
        text += ", ";
      }
      text += field.GetName() + "=" + field.ValueText();
    }
    text += "]";
  }
  return text;
}

std::string ObjectAddress(const void* object) {
  char buffer[2 * sizeof(void*) + 1];
  // At least two upper-case hex digits, so address 0x5 gives "05"; the buffer fits every hex digit
  // of a pointer plus the terminator.
  std::snprintf(buffer, sizeof buffer, "%02llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
  return buffer;
}

TField& TField::SetInteger(int32_t value) {
  m_Type = TFieldType::typeInteger;
  m_IntValue = value;
  return *this;
}

TField& TField::SetString(std::string value) {
  m_Type = TFieldType::typeString;
  m_StringValue = std::move(value);
  return *this;
}

std::string TField::ValueText() const {
  switch (m_Type) {
    case TFieldType::typeInteger:
      return std::to_string(m_IntValue);
    case TFieldType::typeString:
      return m_StringValue;
    case TFieldType::typeUndefined:
      break;
  }
  return "undefined";
}

TFieldArray& TFieldArray::AddField(std::unique_ptr<TField> field) {
  m_Fields.push_back(std::move(field));
  return *this;
}

TField& TFieldArray::GetField(int index) const {
  if (index < 0 || index >= GetCount()) {
    ThrowListIndexError(index);
  }
  return *m_Fields[index];
}

TField* TFieldArray::GetFieldByName(const std::string& name) const {
  for (const auto& field : m_Fields) {
    if (SameText(field->GetName(), name)) {
      return field.get();
    }
  }
  return nullptr;
}

TEnvironment& TEnvironment::Global() {
  static TNoDestructor<TEnvironment> global;
  return *global;
}

TEnvironment::TEnvironment(const TEnvironment& other) : TEntityObject() {
  // Only the source's table is locked; the new object's own mutex is fresh and no other thread can
  // see it yet.
  TMutexLock lock(other.m_Lock);
  m_Properties = other.m_Properties;
}

std::string TEnvironment::GetValue(const std::string& name) const {
  TMutexLock lock(m_Lock);
  for (const auto& [key, value] : m_Properties) {
    if (SameText(key, name)) {
      return value;
    }
  }
  return {};
}

void TEnvironment::PutValue(const std::string& name, const std::string& value) {
  TMutexLock lock(m_Lock);
  for (auto it = m_Properties.begin(); it != m_Properties.end(); ++it) {
    // A matched entry keeps its first spelling of the name; erase is followed at once by return,
    // so the invalidated iterator is never used.
    if (SameText(it->first, name)) {
      if (value.empty()) {
        m_Properties.erase(it);
      } else {
        it->second = value;
      }
      return;
    }
  }
  if (!value.empty()) {
    m_Properties.emplace_back(name, value);
  }
}

std::string TEnvironment::ApplyProperties(const std::string& text) const {
  // Cheap test without the lock: with no '{' or no '}' anywhere, no placeholder can match.
  if (text.find('{') == std::string::npos || text.find('}') == std::string::npos) {
    return text;
  }
  TMutexLock lock(m_Lock);
  std::string result = text;
  for (const auto& [name, value] : m_Properties) {
    const std::string placeholder = "{" + name + "}";
    for (size_t pos = result.find(placeholder); pos != std::string::npos;
         pos = result.find(placeholder, pos + value.size())) {
      result.replace(pos, placeholder.size(), value);
    }
  }
  return result;
}

std::unique_ptr<TEntityObject> TEnvironment::Clone() const {
  return std::make_unique<TEnvironment>(*this);
}

std::string TEnvironment::ToString() const {
  TMutexLock lock(m_Lock);
  std::string text = "[";
  for (size_t i = 0; i < m_Properties.size(); ++i) {
    if (i > 0) {
      text += ", ";
    }
    text += m_Properties[i].first + "=" + m_Properties[i].second;
  }
  return text + "]";
}
