#pragma once
// TLS for the ONVIF services a camera names with an https address: the
// handshake on a socket the job connected, stoppable like the connect, with
// the camera's certificate and host name verified.
#include <string>

struct soap;

// vyr.ini [Onvif]: CAFile (PEM roots the cameras' certificates must chain
// to; empty: the system's) and AcceptOwnCertificate (1: a certificate the
// camera signed itself is taken in place of a chain; its host name and
// validity are still checked; off by default).
struct OnvifTlsSettings {
  std::string caFile;
  bool acceptOwnCertificate = false;
};

// On the job's thread, for a context that connected fd to host: makes the
// TLS handshake within timeoutMs, given up at once when wakeFd becomes
// readable. On success the context reads and writes through TLS from then on
// (it frees the session when it closes) and true is returned; else the
// context's error is set, the reason in its detail, and fd is left to the
// caller: SOAP_TCP_ERROR when the camera never finished the handshake (timed
// out, closed or reset), SOAP_SSL_ERROR when it did and was refused (its
// certificate, the protocol) or the session could not be made here.
// The camera is host:port: its TLS context (CA store, verification, its last
// session, offered again) is made once and kept. A refused certificate's
// fault text names OpenSSL's reason and the setting that would accept it.
bool OnvifTlsHandshake(soap* s, int fd, const char* host, int port, const OnvifTlsSettings& tls, int wakeFd,
                       int timeoutMs);
// How many camera TLS contexts were made (CA stores loaded) so far.
int OnvifTlsContextsMade();
