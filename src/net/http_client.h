// The HTTPS transfer routines every web request of the setup goes through.
// Each verifies the server's certificate chain and host name (against the
// system store, or the PEM bundle of WebEndpoints::caBundle), follows no
// redirect, and keeps the bounds of TransferLimits. Each object owns its own
// transfer handle, so different objects may be used on different threads at
// once; one object is used by one thread at a time. Nothing here throws.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrix {

// One libcurl easy handle, released with the object.
class EasyHandle;

// Receives the transfer layer's diagnostic lines ("error curl post: ...").
// The default writes them to the debugger output.
using TraceSink = std::function<void(const std::string& line)>;

// One JSON post with up to three attempts (the user-profile request).
class JsonPoster {
 public:
  JsonPoster();
  ~JsonPoster();
  JsonPoster(const JsonPoster&) = delete;
  JsonPoster& operator=(const JsonPoster&) = delete;

  // Posts `json` as "application/json" with a 20-second time-out, user agent
  // "utilities"; a failed transfer is repeated at once, three attempts in
  // all. True when a transfer completed, whatever its HTTP status; `response`
  // then holds the body of that attempt (cut at the response cap). On failure
  // errorText() is the library's text for the last attempt's result.
  bool Post(const std::string& url, const std::string& json, std::string& response);
  const std::string& errorText() const { return errorText_; }

 private:
  std::unique_ptr<EasyHandle> handle_;
  std::string errorText_;
};

// A file sent as a form part, read through a handle the caller opened (with
// read access) and holds for the call, from its start to its end: the file
// is never opened again by a name that could lead elsewhere meanwhile.
struct UploadFile {
  std::string fileName;  // the name the part carries
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// Sends the report form once to `baseUrl` + "?index=" + index: the parts
// "index" and "json_data", and, only when `upload` is given with a handle,
// "upload_type" and the file part "upload_file". True when the transfer
// completed (the HTTP status is not examined); `response` holds the body.
// Whether the server accepted the report is for the caller to decide.
bool SendReportForm(const std::string& baseUrl, const std::string& index, const std::string& json,
                    const std::string& uploadType, const UploadFile* upload, std::string& response,
                    std::string* errorText = nullptr);

struct FormField {
  std::string name;
  std::string value;  // the part's contents, or the path of the file to send when isFile
  bool isFile = false;
};

// The utility library's transfer object: a multipart form post.
class HttpClient {
 public:
  HttpClient();
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void AddFormField(const std::string& name, const std::string& value, bool isFile);
  // Sends formFields to url once. True for every completed transfer, whatever
  // the status code (a code other than 0 and 200 is traced); false with
  // errorText set when the transfer failed.
  bool PostForm();
  std::string GetErrorText() const { return errorText_; }
  void SetTraceSink(TraceSink sink) { trace_ = std::move(sink); }

  std::vector<FormField> formFields;
  long timeoutSeconds = 0;  // 0 = none of its own (the transfer bounds still hold)
  std::string url;
  std::string userAgent = "Norvane";
  std::string response;  // body of the last answer, followed by one NUL byte

 protected:
  void Trace(const std::string& line) const;

 private:
  std::unique_ptr<EasyHandle> handle_;
  std::string errorText_;
  TraceSink trace_;
};

struct Endpoint {
  std::string region;
  std::string url;
  bool usable = true;
};

struct EndpointSet {
  std::vector<Endpoint> entries;
  std::string preferredRegion;
  std::string indexValue;

  // The usable entry of preferredRegion, else the first usable one, else null.
  Endpoint* Choose();
};

// An HttpClient posting to one of the regional API hosts, with fail-over.
class ApiClient : public HttpClient {
 public:
  // Entries "ENU", "GER", "JPN" (in that order) with the API base of each
  // region + method + "/", or all three on the test host when `testHosts`.
  ApiClient(const std::string& method, const std::string& region, bool testHosts);

  void SetIndex(const std::string& value) { endpoints_.indexValue = value; }
  // Tries the chosen endpoint; on failure marks it unusable and tries the
  // next, until one succeeds (true) or none is left (false, traced
  // "Error: there is no available url").
  bool PostFormWithFailover();
  const EndpointSet& endpoints() const { return endpoints_; }

 private:
  EndpointSet endpoints_;
};

}  // namespace tavrix
