#include "stats/upload_form.h"

#include "net/http_client.h"
#include "stats/json_object.h"

namespace tavrix {

bool IsReportAccepted(const std::string& answer) {
  CJsonObject document(answer);
  CJsonObject result;
  bool res = false;
  return document.GetChild("result", result) && result.IsObject() && result.GetBool("res", res) && res;
}

bool UploadForm(const std::string& baseUrl, const std::string& index, const std::string& json,
                const std::string& uploadType, const UploadFile* upload) {
  std::string answer;
  if (!SendReportForm(baseUrl, index, json, uploadType, upload, answer)) return false;
  return IsReportAccepted(answer);
}

}  // namespace tavrix
