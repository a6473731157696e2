// The reference text of an upload cleanup: every file name the channel's content rows still
// mention, read by the query that the content module and the upload folder choose.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"

namespace tv::maint {

// What stands for "no rows": it matches no file name.
inline constexpr std::string_view kNoUploadedFiles = "没有上传文件\r\n";

// The statements whose first column names referenced files, in the order their values join
// the reference text: the module's query, then (software files) the DownFileName query.
// uploadFile: the request's UploadDir is "uploadfile" (letter case ignored).
std::vector<std::string> ReferenceQueries(int16_t moduleId, bool uploadFile, int32_t channel);

// True when the request value UploadDir chooses the file columns.
bool IsUploadFileDir(std::string_view uploadDir);

// The reference text or why it could not be read.
struct ReferenceText {
  bool ok = false;
  std::string text;       // each value followed by "|"; kNoUploadedFiles when the module's query gave no row
  std::string failedSql;  // the statement that failed
  std::string error;      // the engine's message
};

// Runs the statements on the site connection and joins their values. A failing statement
// stops at once: ok is false and nothing may be deleted on its account.
ReferenceText ReadReferenceText(db::Connection& site, int16_t moduleId, bool uploadFile, int32_t channel);

}  // namespace tv::maint
