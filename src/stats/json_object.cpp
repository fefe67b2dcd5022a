#include "stats/json_object.h"

#include <cstdlib>

#include "cJSON.h"

namespace tavrix {

namespace {

std::string Printed(char* text) {
  if (!text) return {};
  std::string out(text);
  cJSON_free(text);
  return out;
}

}  // namespace

CJsonObject::CJsonObject() : root_(cJSON_CreateObject()) {}
CJsonObject::CJsonObject(const std::string& text) : root_(cJSON_ParseWithLength(text.data(), text.size())) {}
CJsonObject::CJsonObject(const CJsonObject& other)
    : root_(other.root_ ? cJSON_Duplicate(other.root_, true) : nullptr) {}
CJsonObject& CJsonObject::operator=(const CJsonObject& other) {
  if (this != &other) {
    cJSON_Delete(root_);
    root_ = other.root_ ? cJSON_Duplicate(other.root_, true) : nullptr;
  }
  return *this;
}
CJsonObject::CJsonObject(CJsonObject&& other) noexcept : root_(other.root_) { other.root_ = nullptr; }
CJsonObject& CJsonObject::operator=(CJsonObject&& other) noexcept {
  if (this != &other) {
    cJSON_Delete(root_);
    root_ = other.root_;
    other.root_ = nullptr;
  }
  return *this;
}
CJsonObject::~CJsonObject() { cJSON_Delete(root_); }

CJsonObject CJsonObject::Array() { return CJsonObject(cJSON_CreateArray()); }

bool CJsonObject::IsObject() const { return cJSON_IsObject(root_); }
bool CJsonObject::IsArray() const { return cJSON_IsArray(root_); }

const cJSON* CJsonObject::Member(const std::string& key) const {
  return cJSON_IsObject(root_) ? cJSON_GetObjectItemCaseSensitive(root_, key.c_str()) : nullptr;
}

bool CJsonObject::Has(const std::string& key) const { return Member(key) != nullptr; }

bool CJsonObject::GetString(const std::string& key, std::string& out) const {
  const cJSON* item = Member(key);
  if (!cJSON_IsString(item)) return false;
  out = item->valuestring;
  return true;
}

bool CJsonObject::GetInt(const std::string& key, int& out) const {
  const cJSON* item = Member(key);
  if (!cJSON_IsNumber(item)) return false;
  out = item->valueint;
  return true;
}

bool CJsonObject::GetBool(const std::string& key, bool& out) const {
  const cJSON* item = Member(key);
  if (!cJSON_IsBool(item)) return false;
  out = cJSON_IsTrue(item);
  return true;
}

bool CJsonObject::GetChild(const std::string& key, CJsonObject& out) const {
  const cJSON* item = Member(key);
  if (!cJSON_IsObject(item) && !cJSON_IsArray(item)) return false;
  out = CJsonObject(cJSON_Duplicate(item, true));
  return out.IsValid();
}

int CJsonObject::ArraySize() const { return cJSON_IsArray(root_) ? cJSON_GetArraySize(root_) : 0; }

bool CJsonObject::GetString(int index, std::string& out) const {
  const cJSON* item = cJSON_IsArray(root_) ? cJSON_GetArrayItem(root_, index) : nullptr;
  if (!cJSON_IsString(item)) return false;
  out = item->valuestring;
  return true;
}

bool CJsonObject::GetChild(int index, CJsonObject& out) const {
  const cJSON* item = cJSON_IsArray(root_) ? cJSON_GetArrayItem(root_, index) : nullptr;
  if (!cJSON_IsObject(item) && !cJSON_IsArray(item)) return false;
  out = CJsonObject(cJSON_Duplicate(item, true));
  return out.IsValid();
}

std::vector<std::string> CJsonObject::Keys() const {
  std::vector<std::string> keys;
  if (!cJSON_IsObject(root_)) return keys;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, root_) { keys.emplace_back(item->string ? item->string : ""); }
  return keys;
}

bool CJsonObject::AddString(const std::string& key, const std::string& value) {
  return cJSON_IsObject(root_) && cJSON_AddStringToObject(root_, key.c_str(), value.c_str()) != nullptr;
}

bool CJsonObject::AddInt(const std::string& key, long long value) {
  return cJSON_IsObject(root_) &&
         cJSON_AddNumberToObject(root_, key.c_str(), static_cast<double>(value)) != nullptr;
}

bool CJsonObject::AddObject(const std::string& key, const CJsonObject& value) {
  if (!cJSON_IsObject(root_) || !value.root_) return false;
  cJSON* copy = cJSON_Duplicate(value.root_, true);
  if (!copy || !cJSON_AddItemToObject(root_, key.c_str(), copy)) {
    cJSON_Delete(copy);
    return false;
  }
  return true;
}

bool CJsonObject::AddMembersOf(const CJsonObject& other) {
  if (!cJSON_IsObject(root_) || !cJSON_IsObject(other.root_)) return false;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, other.root_) {
    cJSON* copy = cJSON_Duplicate(item, true);
    if (!copy || !cJSON_AddItemToObject(root_, item->string, copy)) {
      cJSON_Delete(copy);
      return false;
    }
  }
  return true;
}

bool CJsonObject::AppendString(const std::string& value) {
  return cJSON_IsArray(root_) && cJSON_AddItemToArray(root_, cJSON_CreateString(value.c_str()));
}

bool CJsonObject::ReplaceString(const std::string& key, const std::string& value) {
  if (!Has(key)) return false;
  cJSON* item = cJSON_CreateString(value.c_str());
  if (!item || !cJSON_ReplaceItemInObjectCaseSensitive(root_, key.c_str(), item)) {
    cJSON_Delete(item);
    return false;
  }
  return true;
}

bool CJsonObject::ReplaceObject(const std::string& key, const CJsonObject& value) {
  if (!Has(key) || !value.root_) return false;
  cJSON* copy = cJSON_Duplicate(value.root_, true);
  if (!copy || !cJSON_ReplaceItemInObjectCaseSensitive(root_, key.c_str(), copy)) {
    cJSON_Delete(copy);
    return false;
  }
  return true;
}

bool CJsonObject::SetString(const std::string& key, const std::string& value) {
  return Has(key) ? ReplaceString(key, value) : AddString(key, value);
}

std::string CJsonObject::ToString() const { return root_ ? Printed(cJSON_PrintUnformatted(root_)) : std::string(); }
std::string CJsonObject::ToFormattedString() const { return root_ ? Printed(cJSON_Print(root_)) : std::string(); }

}  // namespace tavrix
