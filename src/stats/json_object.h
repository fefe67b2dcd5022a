// CJsonObject: a thin owner of one cJSON document (object or array), with
// just the reads, adds and replaces the statistics and report code need.
// Members keep their insertion order when printed.
#pragma once

#include <string>
#include <vector>

struct cJSON;

namespace tavrix {

class CJsonObject {
 public:
  CJsonObject();  // an empty object
  explicit CJsonObject(const std::string& text);  // parsed; IsValid() is false when it is no JSON
  CJsonObject(const CJsonObject& other);
  CJsonObject& operator=(const CJsonObject& other);
  CJsonObject(CJsonObject&& other) noexcept;
  CJsonObject& operator=(CJsonObject&& other) noexcept;
  ~CJsonObject();

  static CJsonObject Array();

  bool IsValid() const { return root_ != nullptr; }
  bool IsObject() const;
  bool IsArray() const;
  bool Has(const std::string& key) const;

  // Each getter is false (and leaves `out` alone) when the member is missing or of another type.
  bool GetString(const std::string& key, std::string& out) const;
  bool GetInt(const std::string& key, int& out) const;
  bool GetBool(const std::string& key, bool& out) const;
  bool GetChild(const std::string& key, CJsonObject& out) const;  // an object or array member, copied
  int ArraySize() const;
  bool GetString(int index, std::string& out) const;
  bool GetChild(int index, CJsonObject& out) const;
  std::vector<std::string> Keys() const;

  // Adders append a member (an object document only); false when that fails.
  bool AddString(const std::string& key, const std::string& value);
  bool AddInt(const std::string& key, long long value);
  bool AddObject(const std::string& key, const CJsonObject& value);
  // Appends every member of `other` (an object), in its order.
  bool AddMembersOf(const CJsonObject& other);
  bool AppendString(const std::string& value);  // an array document only
  // Replacers change an existing member; false when it is missing.
  bool ReplaceString(const std::string& key, const std::string& value);
  bool ReplaceObject(const std::string& key, const CJsonObject& value);
  // Replaces the member when present, else appends it.
  bool SetString(const std::string& key, const std::string& value);

  std::string ToString() const;           // unformatted; empty when invalid
  std::string ToFormattedString() const;  // indented

 private:
  explicit CJsonObject(cJSON* root) : root_(root) {}
  const cJSON* Member(const std::string& key) const;
  cJSON* root_;
};

}  // namespace tavrix
