#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"

class TFieldArray;
class TField;

// The common base of the domain objects: a uniform protocol for copying and a
// debugging text form "ClassName@ADDRESS[name=value, ...]".
// Entities are not thread-safe by themselves; shared ones live in the atomic
// references and concurrent collections.
class TEntityObject {
 public:
  virtual ~TEntityObject() = default;

  virtual bool IsClonable() const { return false; }
  // A new, independent object with the same content. The default raises
  // CloneNotSupportedException "Cloning <class name>".
  virtual std::unique_ptr<TEntityObject> Clone() const;
  virtual std::string ToString() const;

  // Optional field model: an entity may list its fields for the text form.
  virtual std::unique_ptr<TFieldArray> GetDeclaredFields() const { return nullptr; }
  virtual void GetFieldValue(TField& /*field*/) const {}
  virtual void SetFieldValue(std::unique_ptr<TField> /*field*/) {}

  std::string ClassName() const { return DemangledClassName(typeid(*this)); }
};

// Clone() typed as the caller's class.
template <class T>
std::unique_ptr<T> CloneAs(const T& object) {
  std::unique_ptr<TEntityObject> copy = object.Clone();
  return std::unique_ptr<T>(static_cast<T*>(copy.release()));
}

// Upper-case hexadecimal address of at least two digits; an identity text.
std::string ObjectAddress(const void* object);

// ToString() of an entity, otherwise class name + "@" + address; "null" for none.
template <class T>
std::string ObjectToText(const T* object) {
  if (object == nullptr) {
    return "null";
  }
  if constexpr (std::is_base_of_v<TEntityObject, T>) {
    return object->ToString();
  } else if constexpr (std::is_polymorphic_v<T>) {
    return DemangledClassName(typeid(*object)) + "@" + ObjectAddress(object);
  } else {
    return DemangledClassName(typeid(T)) + "@" + ObjectAddress(object);
  }
}

enum class TFieldType { typeUndefined, typeInteger, typeString };

class TField {
 public:
  explicit TField(std::string name) : m_Name(std::move(name)) {}

  const std::string& GetName() const { return m_Name; }
  TFieldType GetType() const { return m_Type; }
  int32_t GetInteger() const { return m_IntValue; }
  TField& SetInteger(int32_t value);
  const std::string& GetString() const { return m_StringValue; }
  TField& SetString(std::string value);
  // "undefined", the decimal number or the string.
  std::string ValueText() const;

 private:
  std::string m_Name;
  TFieldType m_Type = TFieldType::typeUndefined;
  int32_t m_IntValue = 0;
  std::string m_StringValue;
};

// Fields in order, found by name without case. Owns its fields.
class TFieldArray {
 public:
  TFieldArray& AddField(std::unique_ptr<TField> field);
  int GetCount() const { return static_cast<int>(m_Fields.size()); }
  TField& GetField(int index) const;
  TField* GetFieldByName(const std::string& name) const;

 private:
  std::vector<std::unique_ptr<TField>> m_Fields;
};

// Process-wide name=value table; ApplyProperties substitutes "{name}" in
// configuration values. Names compare without case.
class TEnvironment : public TEntityObject {
 public:
  static TEnvironment& Global();

  TEnvironment() = default;
  TEnvironment(const TEnvironment& other);

  std::string GetValue(const std::string& name) const;
  // An empty value removes the entry.
  void PutValue(const std::string& name, const std::string& value);
  // Replaces every "{name}" (exact case) by the property's value, property by
  // property in table order. Text without braces comes back unchanged.
  std::string ApplyProperties(const std::string& text) const;

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  // "[name=value, ...]"
  std::string ToString() const override;

 private:
  mutable TMutex m_Lock;
  std::vector<std::pair<std::string, std::string>> m_Properties NODRIX_GUARDED_BY(m_Lock);
};
