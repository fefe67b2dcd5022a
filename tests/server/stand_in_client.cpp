#include "stand_in_client.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "cJSON.h"
#include "support/test_env.h"

namespace tavrix::test {

namespace {

// Deleting a cJSON root frees its whole tree, so only parsed roots go into unique_json; the items
// looked up below are borrowed from it.
struct JsonDeleter {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using unique_json = std::unique_ptr<cJSON, JsonDeleter>;

// A null object, a missing member and a member that is no string all give an empty string, so
// callers can pass on a lookup's result unchecked.
std::string StringMember(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsString(item) ? std::string(item->valuestring) : std::string();
}

// Wine maps drive Z: to the Unix root by default: "/tmp/ca.pem" becomes "Z:\tmp\ca.pem".
std::string WineText(const std::string& unixPath) {
  std::string path = "Z:";
  for (char c : unixPath) path += c == '/' ? '\\' : c;
  return path;
}

// The process id keeps apart tests running at the same time, the counter sessions within one
// process. The text is plain ASCII, which lets other methods widen it character by character.
std::string NewSessionId() {
  static std::atomic<unsigned> counter{0};
  GUID guid;
  ::CoCreateGuid(&guid);
  char text[64];
  std::snprintf(text, sizeof text, "s%08lx%04x%lu-%u", static_cast<unsigned long>(guid.Data1), guid.Data2,
                static_cast<unsigned long>(::GetCurrentProcessId()), counter++);
  return text;
}

}  // namespace

// The pointer leads into parts, so it is valid only while this request lives and its parts stay
// unchanged.
const RecordedPart* RecordedRequest::Part(const std::string& name) const {
  for (const RecordedPart& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

// The comparison is exact, so the argument must be in lower case; of repeated headers the first
// one wins.
std::string RecordedRequest::Header(const std::string& lowerCaseName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerCaseName) return value;
  }
  return {};
}

StandInSession::StandInSession() : id_(NewSessionId()) {
  std::string state = ReadFileBytes(BuildPath("stand-in/state.json"));
  unique_json root(cJSON_Parse(state.c_str()));
  // On this path ready_ stays false, so the destructor deletes nothing, and ports_ stays empty, so
  // each later Port call adds a failure too.
  if (!root) {
    ADD_FAILURE() << "the stand-in server is not running (ctest fixture stand_in)";
    return;
  }
  const cJSON* ports = cJSON_GetObjectItemCaseSensitive(root.get(), "ports");
  const cJSON* port = nullptr;
  cJSON_ArrayForEach(port, ports) { ports_.emplace_back(port->string, port->valueint); }
  closedPort_ = cJSON_GetObjectItemCaseSensitive(root.get(), "closed_port")->valueint;
  caBundle_ = WineText(StringMember(root.get(), "ca"));
  rogueCa_ = WineText(StringMember(root.get(), "rogue_ca"));
  sessionsDir_ = WinePathOf(StringMember(root.get(), "sessions"));
  ready_ = true;
}

StandInSession::~StandInSession() {
  if (!ready_) return;
  std::wstring base = sessionsDir_ + L"\\" + std::wstring(id_.begin(), id_.end());
  ::DeleteFileW((base + L".json").c_str());
  ::DeleteFileW((base + L".jsonl").c_str());
}

void StandInSession::Configure(const std::string& json) const {
  WriteFileBytes(sessionsDir_ + L"\\" + std::wstring(id_.begin(), id_.end()) + L".json", json);
}

int StandInSession::Port(const std::string& listener) const {
  for (const auto& [name, port] : ports_) {
    if (name == listener) return port;
  }
  ADD_FAILURE() << "no listener " << listener;
  return 0;
}

std::string StandInSession::Base(const std::string& listener) const {
  return "https://localhost:" + std::to_string(Port(listener)) + "/t/" + id_;
}

// Each language has its own listener, so the recorded host shows which address was used. The API
// bases end in a slash, while the user info addresses are complete.
WebEndpoints StandInSession::Endpoints() const {
  WebEndpoints e;
  e.userInfoUrl = Base("main") + "/api/user/info";
  e.userInfoTestUrl = Base("test") + "/api/user/info";
  e.apiBaseEnu = Base("enu") + "/api/";
  e.apiBaseGer = Base("ger") + "/api/";
  e.apiBaseJpn = Base("jpn") + "/api/";
  e.apiBaseTest = Base("test") + "/api/";
  e.caBundle = caBundle_;
  return e;
}

std::vector<RecordedRequest> StandInSession::Requests() const {
  std::vector<RecordedRequest> requests;
  std::istringstream lines(ReadFileBytes(sessionsDir_ + L"\\" + std::wstring(id_.begin(), id_.end()) + L".jsonl"));
  std::string line;
  while (std::getline(lines, line)) {
    unique_json entry(cJSON_Parse(line.c_str()));
    // A line that does not parse, such as one still being written, is passed over, as are event
    // lines, which are not requests.
    if (!entry || cJSON_GetObjectItemCaseSensitive(entry.get(), "event")) continue;
    RecordedRequest request;
    request.host = StringMember(entry.get(), "host");
    request.path = StringMember(entry.get(), "path");
    request.query = StringMember(entry.get(), "query");
    request.body = StringMember(entry.get(), "body");
    const cJSON* headers = cJSON_GetObjectItemCaseSensitive(entry.get(), "headers");
    request.userAgent = StringMember(headers, "user-agent");
    request.contentType = StringMember(headers, "content-type");
    const cJSON* header = nullptr;
    cJSON_ArrayForEach(header, headers) {
      if (cJSON_IsString(header)) request.headers.emplace_back(header->string, header->valuestring);
    }
    const cJSON* part = nullptr;
    cJSON_ArrayForEach(part, cJSON_GetObjectItemCaseSensitive(entry.get(), "parts")) {
      RecordedPart recorded;
      recorded.name = StringMember(part, "name");
      recorded.filename = StringMember(part, "filename");
      recorded.text = StringMember(part, "text");
      // valuedouble is read because cJSON caps valueint at the int limits.
      recorded.size = static_cast<size_t>(cJSON_GetObjectItemCaseSensitive(part, "size")->valuedouble);
      const cJSON* entries = cJSON_GetObjectItemCaseSensitive(part, "zip_entries");
      // The member's presence decides, so an archive without entries still counts as a ZIP.
      recorded.isZip = entries != nullptr;
      const cJSON* zipEntry = nullptr;
      cJSON_ArrayForEach(zipEntry, entries) {
        recorded.zipEntries.emplace_back(StringMember(zipEntry, "name"), StringMember(zipEntry, "text"));
      }
      request.parts.push_back(std::move(recorded));
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

long long StandInSession::HugeBytesSent() const {
  std::istringstream lines(ReadFileBytes(sessionsDir_ + L"\\" + std::wstring(id_.begin(), id_.end()) + L".jsonl"));
  std::string line;
  while (std::getline(lines, line)) {
    unique_json entry(cJSON_Parse(line.c_str()));
    if (entry && StringMember(entry.get(), "event") == "huge_end") {
      return static_cast<long long>(cJSON_GetObjectItemCaseSensitive(entry.get(), "sent")->valuedouble);
    }
  }
  return -1;
}

// The old endpoints are saved in the initialiser, before the body replaces them. Nested objects
// must end in reverse order, or an outer setting is lost.
ScopedEndpoints::ScopedEndpoints(const WebEndpoints& endpoints) : previous_(CurrentEndpoints()) {
  SetEndpoints(endpoints);
}
ScopedEndpoints::~ScopedEndpoints() { SetEndpoints(previous_); }

ScopedTransferLimits::ScopedTransferLimits(const TransferLimits& limits) : previous_(CurrentTransferLimits()) {
  SetTransferLimits(limits);
}
ScopedTransferLimits::~ScopedTransferLimits() { SetTransferLimits(previous_); }

std::vector<std::string> MemberNames(const std::string& json, const std::string& objectPath) {
  std::vector<std::string> names;
  unique_json root(cJSON_Parse(json.c_str()));
  const cJSON* object = root.get();
  std::string rest = objectPath;
  // Each pass takes one name off the front: "a.b" looks up "a", leaves "b", looks that up and
  // leaves nothing. An empty path stays at the root, and a missing name ends the walk with null,
  // which the object check below turns into an empty list.
  while (object && !rest.empty()) {
    size_t dot = rest.find('.');
    object = cJSON_GetObjectItemCaseSensitive(object, rest.substr(0, dot).c_str());
    rest = dot == std::string::npos ? "" : rest.substr(dot + 1);
  }
  if (!cJSON_IsObject(object)) return names;
  const cJSON* member = nullptr;
  cJSON_ArrayForEach(member, object) { names.push_back(member->string); }
  return names;
}

}  // namespace tavrix::test
