// The trusted authorities of https transfers (see trust.h).
#include "platform/http/trust.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/http/http.h"

namespace tv::http {

namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The bundle libcurl reads by default (the system's store), as it was built to find it.
std::string systemBundlePath() {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
  char* path = nullptr;
  if (!h || curl_easy_getinfo(h.get(), CURLINFO_CAINFO, &path) != CURLE_OK || !path) return "";
  return path;
}

// The system's bundle followed by the extra file, read once per change of the extra file.
// libcurl takes one bundle, so both go in one: the extra file adds to the store, never
// replaces it.
struct Bundle {
  std::string file;
  std::filesystem::file_time_type written{};
  std::uintmax_t size = 0;
  std::string pem;
};

std::string bundleWith(const std::string& caFile) {
  static std::mutex lock;
  static Bundle cached;
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(caFile, ec);
  const auto size = ec ? 0 : std::filesystem::file_size(caFile, ec);
  std::lock_guard<std::mutex> hold(lock);
  if (cached.file != caFile || cached.written != written || cached.size != size || cached.pem.empty()) {
    std::string extra = readWhole(caFile);
    if (extra.empty()) return "";
    std::string pem = readWhole(systemBundlePath());
    if (!pem.empty() && pem.back() != '\n') pem += '\n';
    cached = Bundle{caFile, written, size, pem + extra};
  }
  return cached.pem;
}

}  // namespace

void applyTrust(CURL* h, const std::string& caFile) {
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (caFile.empty()) return;
  const std::string pem = bundleWith(caFile);
  if (pem.empty()) return;
  curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
}

std::string caFileProblem(const std::string& caFile) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(caFile, ec)) return "names no file";
  const std::string pem = readWhole(caFile);
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return "holds no certificate in PEM form (or cannot be read)";
  return "";
}

bool certificateRefused(CURLcode result) {
  return result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE ||
         result == CURLE_SSL_ISSUER_ERROR || result == CURLE_SSL_INVALIDCERTSTATUS;
}

}  // namespace tv::http
