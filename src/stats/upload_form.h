// The report upload and the rule by which the statistics service accepts it.
#pragma once

#include <string>

#include "net/http_client.h"

namespace tavrix {

// Sends the report form once (see SendReportForm) and returns whether the
// service accepted it: only an answer that parses as JSON and holds an
// object "result" whose boolean "res" is true counts. The HTTP status is not
// examined.
bool UploadForm(const std::string& baseUrl, const std::string& index, const std::string& json,
                const std::string& uploadType, const UploadFile* upload);

bool IsReportAccepted(const std::string& answer);

}  // namespace tavrix
