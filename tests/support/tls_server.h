// A throw-away https server for tests: serves the files of a folder on 127.0.0.1, at a port
// above 32767, with a certificate for 127.0.0.1 and localhost signed by an authority made for
// the test (openssl, installed by scripts/deps; the server is Python's own, /usr/bin/python3).
#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_folder.h"

namespace tv::test {

class TlsServer {
 public:
  // Makes the authority and the certificate, starts the server on folder and waits until it
  // accepts connections; throws std::runtime_error when it cannot.
  explicit TlsServer(const std::string& folder);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" + path.
  std::string url(const std::string& path) const;
  // The PEM file of the authority that signed the server's certificate.
  std::string caFile() const { return keys_ / "ca.pem"; }
  // The PEM file of another authority, which signed nothing the server shows.
  std::string otherCaFile() const { return keys_ / "other.pem"; }

 private:
  bool accepts() const;
  TempFolder keys_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tv::test
