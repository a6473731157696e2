// RarExtract over the libarchive extractor.
#include "archive/rar_extract.h"

namespace tv::archive {

int RarExtract(const std::string& archive, const std::string& folder, const std::string& password,
               const ExtractLimits& limits, ExtractReport* report) {
  ExtractOptions o;
  o.format = ArchiveFormat::Rar;
  o.password = password;
  o.limits = limits;
  ExtractReport r = extractArchive(archive, folder, o);
  // Only NotAnArchive maps to -1. A damaged or capped extraction still returns the files it wrote,
  // so a caller needing the cause reads report->status.
  int result = r.status == ExtractStatus::NotAnArchive ? -1 : r.filesWritten;
  if (report) *report = std::move(r);
  return result;
}

}  // namespace tv::archive
