// The Wine side of the local HTTPS stand-in (stand_in.py): where it listens,
// per-test sessions with their fault modes and canned answers, and the
// requests it recorded. The server is started and stopped by the ctest
// fixture "stand_in"; its state file lies in the build tree.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "net/endpoints.h"

namespace tavrix::test {

struct RecordedPart {
  std::string name;
  std::string filename;  // empty for a text part
  std::string text;      // contents (a file part that is no ZIP)
  size_t size = 0;
  bool isZip = false;
  std::vector<std::pair<std::string, std::string>> zipEntries;  // name, text
};

struct RecordedRequest {
  std::string host;  // listener: main, enu, ger, jpn, test, wrongca, wronghost
  std::string path;  // without the session prefix
  std::string query;
  std::string userAgent;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names
  std::string body;  // a non-multipart body
  std::vector<RecordedPart> parts;
  const RecordedPart* Part(const std::string& name) const;
  std::string Header(const std::string& lowerCaseName) const;  // empty when absent
};

// One test's own view of the server. The session id is unique, so tests
// running in parallel never see each other's requests.
class StandInSession {
 public:
  StandInSession();
  ~StandInSession();
  StandInSession(const StandInSession&) = delete;
  StandInSession& operator=(const StandInSession&) = delete;

  // False (with a test failure added) when the fixture has not started the server.
  bool ready() const { return ready_; }

  // Writes the session's configuration: {"modes": {...}, "answers": {...}}.
  void Configure(const std::string& json) const;
  // "https://localhost:<port of listener>/t/<session>" (the server listens on 127.0.0.1 only)
  std::string Base(const std::string& listener) const;
  int Port(const std::string& listener) const;
  int ClosedPort() const { return closedPort_; }
  std::string CaBundle() const { return caBundle_; }       // Wine path of the test authority
  std::string RogueCaBundle() const { return rogueCa_; }   // an authority that signed none of ours
  // Every address of WebEndpoints on this session's listeners, trusting the test authority.
  WebEndpoints Endpoints() const;

  std::vector<RecordedRequest> Requests() const;
  // The "sent" count of the huge-answer event, or -1 when the server has not logged it yet.
  long long HugeBytesSent() const;

 private:
  bool ready_ = false;
  std::string id_;
  std::wstring sessionsDir_;
  std::vector<std::pair<std::string, int>> ports_;
  int closedPort_ = 0;
  std::string caBundle_;
  std::string rogueCa_;
};

// Sets the process-wide endpoints (and optionally transfer limits) for one
// test and puts the previous ones back afterwards.
class ScopedEndpoints {
 public:
  explicit ScopedEndpoints(const WebEndpoints& endpoints);
  ~ScopedEndpoints();

 private:
  WebEndpoints previous_;
};

class ScopedTransferLimits {
 public:
  explicit ScopedTransferLimits(const TransferLimits& limits);
  ~ScopedTransferLimits();

 private:
  TransferLimits previous_;
};

// Names of an object's members in document order ("a.b" walks into objects).
std::vector<std::string> MemberNames(const std::string& json, const std::string& objectPath = "");

}  // namespace tavrix::test
