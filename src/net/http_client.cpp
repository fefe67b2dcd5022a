#include "net/http_client.h"

#include <windows.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>

#include "net/endpoints.h"

namespace tavrix {

namespace {

// libcurl's global set-up runs once, before the first transfer (its security
// packages take tens of milliseconds to load, which a window must not wait
// for at start-up), and its clean-up at process exit.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_ALL); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

CURL* NewEasyHandle() {
  static const CurlGlobal global;  // made once, even by threads that get here together
  return curl_easy_init();
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using unique_slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using unique_mime = std::unique_ptr<curl_mime, MimeDeleter>;

// Where the write callback puts the body; refuses to grow beyond `cap`.
struct BodySink {
  std::string* out;
  size_t cap;
};

// libcurl's frames carry no unwind tables on i686: nothing may be
// thrown through them. A body that cannot be kept fails the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto* sink = static_cast<BodySink*>(user);
  size_t n = size * count;
  try {
    if (sink->out->size() + n > sink->cap) {
      // Keep what fits and fail the transfer: an answer this size is not one of ours.
      sink->out->append(data, sink->cap - sink->out->size());
      return 0;
    }
    sink->out->append(data, n);
    return n;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

std::string ErrorTextOf(CURLcode code) { return curl_easy_strerror(code); }

// A file part read through its handle, at the reader's own offset (libcurl
// may rewind it to send the part again).
struct UploadReader {
  HANDLE file;
  uint64_t offset;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) noexcept {
  auto* reader = static_cast<UploadReader*>(user);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(reader->offset);
  at.OffsetHigh = static_cast<DWORD>(reader->offset >> 32);
  DWORD read = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size * count, 1u << 20));
  if (!::ReadFile(reader->file, buffer, wanted, &read, &at) && ::GetLastError() != ERROR_HANDLE_EOF) {
    return CURL_READFUNC_ABORT;
  }
  reader->offset += read;
  return read;
}

int SeekUpload(void* user, curl_off_t offset, int origin) noexcept {
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  static_cast<UploadReader*>(user)->offset = static_cast<uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

}  // namespace

class EasyHandle {
 public:
  EasyHandle() : curl_(NewEasyHandle()) {}
  ~EasyHandle() {
    if (curl_) curl_easy_cleanup(curl_);
  }
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
  CURL* get() const { return curl_; }

  // The options every routine sets the same way: certificate and host
  // checks, HTTPS only, no signals, and the bounds of TransferLimits on top
  // of the routine's own total time-out (0 = none of its own).
  void SetCommon(const std::string& url, long ownTimeoutSeconds, BodySink* sink) {
    TransferLimits limits = CurrentTransferLimits();
    WebEndpoints endpoints = CurrentEndpoints();
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!endpoints.caBundle.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, endpoints.caBundle.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    // A run's reports have a deadline: cleaning up must not wait for a
    // resolver thread stuck on a name server that never answers.
    curl_easy_setopt(curl_, CURLOPT_QUICK_EXIT, 1L);
    long total = limits.maxTotalSeconds;
    if (ownTimeoutSeconds > 0) total = std::min(ownTimeoutSeconds, total);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, total);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    sink->cap = limits.maxResponseBytes;
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, sink);
  }

 private:
  CURL* curl_;
};

// ---- JsonPoster ----------------------------------------------------------

JsonPoster::JsonPoster() : handle_(std::make_unique<EasyHandle>()) {}
JsonPoster::~JsonPoster() = default;

bool JsonPoster::Post(const std::string& url, const std::string& json, std::string& response) {
  CURL* curl = handle_->get();
  if (!curl) return false;
  BodySink sink{&response, 0};
  handle_->SetCommon(url, 20, &sink);
  unique_slist headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  if (headers) curl_slist_append(headers.get(), "charsets: utf-8");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(json.size()));
  curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "utilities");

  CURLcode code = CURLE_OK;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each attempt starts with an empty body, so that a partial answer of a
    // failed attempt never precedes the answer of the one that succeeds.
    response.clear();
    code = curl_easy_perform(curl);
    if (code == CURLE_OK) break;
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  if (code != CURLE_OK) {
    errorText_ = ErrorTextOf(code);
    return false;
  }
  return true;
}

// ---- the report form -----------------------------------------------------

bool SendReportForm(const std::string& baseUrl, const std::string& index, const std::string& json,
                    const std::string& uploadType, const UploadFile* upload, std::string& response,
                    std::string* errorText) {
  EasyHandle handle;
  CURL* curl = handle.get();
  if (!curl) return false;
  unique_mime form(curl_mime_init(curl));
  auto addText = [&](const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(form.get());
    curl_mime_name(part, name);
    curl_mime_data(part, value.data(), value.size());
  };
  addText("index", index);
  addText("json_data", json);
  LARGE_INTEGER size{};
  UploadReader reader{upload ? upload->handle : INVALID_HANDLE_VALUE, 0};
  if (upload && upload->handle != INVALID_HANDLE_VALUE && ::GetFileSizeEx(upload->handle, &size)) {
    addText("upload_type", uploadType);
    curl_mimepart* part = curl_mime_addpart(form.get());
    curl_mime_name(part, "upload_file");
    curl_mime_filename(part, upload->fileName.c_str());
    curl_mime_data_cb(part, static_cast<curl_off_t>(size.QuadPart), &ReadUpload, &SeekUpload, nullptr, &reader);
  }

  response.clear();
  BodySink sink{&response, 0};
  // The report's own limit is 20000 seconds; the transfer bounds cut it to theirs.
  handle.SetCommon(baseUrl + "?index=" + index, 20000, &sink);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);  // before the form, which it would otherwise replace
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
  CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    if (errorText) *errorText = ErrorTextOf(code);
    return false;
  }
  return true;
}

// ---- HttpClient ----------------------------------------------------------

HttpClient::HttpClient() : handle_(std::make_unique<EasyHandle>()) {}
HttpClient::~HttpClient() = default;

void HttpClient::AddFormField(const std::string& name, const std::string& value, bool isFile) {
  formFields.push_back(FormField{name, value, isFile});
}

void HttpClient::Trace(const std::string& line) const {
  if (trace_) {
    trace_(line);
  } else {
    ::OutputDebugStringA(line.c_str());
  }
}

bool HttpClient::PostForm() {
  CURL* curl = handle_->get();
  if (!curl) {
    errorText_ = ErrorTextOf(CURLE_FAILED_INIT);
    return false;
  }
  response.clear();
  BodySink sink{&response, 0};
  handle_->SetCommon(url, timeoutSeconds, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());

  unique_mime form(curl_mime_init(curl));
  for (const FormField& field : formFields) {
    curl_mimepart* part = curl_mime_addpart(form.get());
    curl_mime_name(part, field.name.c_str());
    if (field.isFile) {
      curl_mime_filedata(part, field.value.c_str());
    } else {
      curl_mime_data(part, field.value.data(), field.value.size());
    }
  }
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
  response.push_back('\0');

  char line[512];
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 0 && status != 200) {
      std::snprintf(line, sizeof line, "http status code: %ld\n", status);
      Trace(line);
    }
    return true;
  }
  errorText_ = ErrorTextOf(code);
  std::snprintf(line, sizeof line, "error curl post: %s\n", errorText_.c_str());
  Trace(line);
  return false;
}

// ---- EndpointSet and ApiClient -------------------------------------------

Endpoint* EndpointSet::Choose() {
  for (Endpoint& entry : entries) {
    if (entry.usable && entry.region == preferredRegion) return &entry;
  }
  for (Endpoint& entry : entries) {
    if (entry.usable) return &entry;
  }
  return nullptr;
}

ApiClient::ApiClient(const std::string& method, const std::string& region, bool testHosts) {
  WebEndpoints hosts = CurrentEndpoints();
  std::map<std::string, std::string> production{{"JPN", hosts.apiBaseJpn + method + "/"},
                                                {"ENU", hosts.apiBaseEnu + method + "/"},
                                                {"GER", hosts.apiBaseGer + method + "/"}};
  std::map<std::string, std::string> test{{"JPN", hosts.apiBaseTest + method + "/"},
                                          {"ENU", hosts.apiBaseTest + method + "/"},
                                          {"GER", hosts.apiBaseTest + method + "/"}};
  // The map's ascending key order gives "ENU", "GER", "JPN".
  for (const auto& [key, address] : testHosts ? test : production) {
    endpoints_.entries.push_back(Endpoint{key, address, true});
  }
  endpoints_.preferredRegion = region;
}

bool ApiClient::PostFormWithFailover() {
  for (;;) {
    Endpoint* endpoint = endpoints_.Choose();
    if (!endpoint) {
      Trace("Error: there is no available url");
      return false;
    }
    url = endpoint->url;
    if (!endpoints_.indexValue.empty()) url += "?index=" + endpoints_.indexValue;
    if (PostForm()) return true;
    endpoint->usable = false;
  }
}

}  // namespace tavrix
