#pragma once
// libcurl transfers over TLS that present one of the store's certificates as
// the client certificate (mutual TLS): the NFC-e web services and the PIX PSP.
#include <QByteArray>
#include <curl/curl.h>

class Certificado;

// curl_global_init, once per process.
void IniciarCurl();

// CURLOPT_WRITEFUNCTION that appends the answer to the QByteArray given as
// CURLOPT_WRITEDATA.
size_t AcumularResposta(char* dados, size_t tam, size_t n, void* destino);

// Hands `cert` to the transfer's TLS context; the key goes from memory
// straight into OpenSSL and is never written anywhere. `cert` must outlive
// the transfer. `renegociacaoLegada` accepts servers without secure
// renegotiation (RFC 5746), which OpenSSL 3 refuses by default. Anything but
// CURLE_OK means this libcurl is not built on OpenSSL.
CURLcode UsarCertificadoCliente(CURL* c, const Certificado& cert, bool renegociacaoLegada = false);
