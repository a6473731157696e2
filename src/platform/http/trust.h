// Which certificate authorities an https transfer trusts: the system's store, plus the
// authorities of Settings::caFile for servers with a private authority.
#pragma once

#include <curl/curl.h>

#include <string>

namespace tv::http {

// Sets handle h to check the server's certificate and name against the system's store and,
// when caFile is not empty, the certificates of that PEM file as well. A file that cannot be
// read adds nothing (the settings check it when they are loaded).
void applyTrust(CURL* h, const std::string& caFile);

// True for a transfer result that says the server's certificate was not trusted (unknown
// authority, wrong name, expired) or the trusted authorities could not be read.
bool certificateRefused(CURLcode result);

}  // namespace tv::http
