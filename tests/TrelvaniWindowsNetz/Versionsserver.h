/*
 * Makes its keys and certificates with the openssl command in the constructor, binds a free
 * loopback port and answers one TLS client after another on its own thread until the destructor
 * stops it. A test builds it, checks bereit, gives the client adresse and ca, and reads anfragen
 * afterwards. The mutex guards the request list, which that thread fills and the test reads.
 */
#pragma once
// A loopback HTTPS server for the update check (Linux tests): its own CA,
// a certificate for 127.0.0.1 and localhost signed by it (or one for another
// name, or a self-signed one), one fixed answer, and the requests it saw.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/TempDir.h"

namespace {

class Versionsserver {
 public:
  enum class Zertifikat { gut, andererName, unbekannteStelle };

  Versionsserver(Zertifikat art, int status, std::string koerper) : status_(status), koerper_(std::move(koerper)) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
    const std::string d = ordner_.path();
    // True only when the command exits with 0. Each later step is joined with ok &&, so the first
    // failure skips the rest and leaves bereit_ false.
    const auto lauf = [](const std::string& befehl) { return std::system((befehl + " >/dev/null 2>&1").c_str()) == 0; };
    // The client connects to a numeric address, which needs an IP entry to match. With
    // other.example the chain is still valid and only the name is wrong.
    const std::string san = art == Zertifikat::andererName ? "DNS:other.example" : "IP:127.0.0.1,DNS:localhost";
    bool ok = lauf("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=TestCA "
                   "-keyout " + d + "/ca.key -out " + d + "/ca.pem");
    ok = ok && lauf("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=server -keyout " + d +
                    "/server.key -out " + d + "/server.csr");
    // Signed with its own key, the certificate has no link to ca.pem, so a client that trusts only
    // that file refuses it.
    const std::string signer = art == Zertifikat::unbekannteStelle
                                   ? "openssl x509 -req -in " + d + "/server.csr -signkey " + d + "/server.key"
                                   : "openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                                         "/ca.key -CAcreateserial";
    std::ofstream(d + "/ext.cnf") << "subjectAltName=" << san << "\n";
    ok = ok && lauf(signer + " -days 2 -extfile " + d + "/ext.cnf -out " + d + "/server.pem");
    bereit_ = ok && starte(d + "/server.pem", d + "/server.key");
  }
  ~Versionsserver() {
    // The flag is set before shutdown wakes the thread from accept, so its loop can end. The
    // context is freed only after the join, because the thread uses it for each connection.
    ende_ = true;
    if (lauscher_ >= 0) {
      ::shutdown(lauscher_, SHUT_RDWR);
      ::close(lauscher_);
    }
    if (faden_.joinable()) faden_.join();
    if (ctx_) SSL_CTX_free(ctx_);
  }
  bool bereit() const { return bereit_; }
  std::string ca() const { return ordner_.path() + "/ca.pem"; }
  int port() const { return port_; }
  std::string adresse(const std::string& pfad = "/feed") const {
    return "https://127.0.0.1:" + std::to_string(port_) + pfad;
  }
  // Returns a copy made under the lock, so the caller can read it while the thread goes on adding.
  std::vector<std::string> anfragen() {
    std::lock_guard<std::mutex> g(m_);
    return anfragen_;
  }

 private:
  bool starte(const std::string& zert, const std::string& schluessel) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, zert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, schluessel.c_str(), SSL_FILETYPE_PEM) != 1) {
      return false;
    }
    lauscher_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname then tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    if (::bind(lauscher_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lauscher_, 8) != 0 ||
        ::getsockname(lauscher_, reinterpret_cast<sockaddr*>(&a), &l) != 0) {
      return false;
    }
    port_ = ntohs(a.sin_port);
    // Started last, when context, socket and port are set. Clients that connect earlier wait in
    // the listen queue.
    faden_ = std::thread([this] { lauf(); });
    return true;
  }
  void lauf() {
    while (!ende_) {
      const int fd = ::accept(lauscher_, nullptr, nullptr);
      if (fd < 0) return;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      // A failed handshake skips to the cleanup below and the loop takes the next client.
      if (SSL_accept(ssl) == 1) {
        std::string anfrage;
        char puffer[4096];
        // One read may return only part of the header, so reading goes on until the blank line. A
        // body is not waited for.
        while (anfrage.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, puffer, sizeof puffer);
          if (n <= 0) break;
          anfrage.append(puffer, static_cast<size_t>(n));
        }
        if (anfrage.find("\r\n\r\n") == std::string::npos) {
          SSL_free(ssl);
          ::close(fd);
          continue;  // the client went away, e.g. after refusing the certificate
        }
        {
          // Stored before the answer is sent, so a client that has its answer will find its
          // request in the list.
          std::lock_guard<std::mutex> g(m_);
          anfragen_.push_back(anfrage);
        }
        const std::string antwort = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Type: application/json\r\n"
                                    "Content-Length: " + std::to_string(koerper_.size()) +
                                    "\r\nConnection: close\r\n\r\n" + koerper_;
        SSL_write(ssl, antwort.data(), static_cast<int>(antwort.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(fd);
    }
  }

  TestSupport::TempDir ordner_;
  const int status_;
  const std::string koerper_;
  SSL_CTX* ctx_ = nullptr;
  // -1 means no socket yet, which the destructor checks when certificate setup failed before one
  // was opened.
  int lauscher_ = -1;
  int port_ = 0;
  bool bereit_ = false;
  std::atomic<bool> ende_{false};
  std::thread faden_;
  std::mutex m_;
  std::vector<std::string> anfragen_;
};

}  // namespace
