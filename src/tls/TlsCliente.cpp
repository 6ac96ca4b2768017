#include "tls/TlsCliente.h"

#include "tls/CertificateStore.h"

#include <openssl/ssl.h>

#include <mutex>

namespace {

bool usarCertificado(SSL_CTX* ctx, const Certificado& cert)
{
    return SSL_CTX_use_certificate(ctx, cert.x509()) == 1 && SSL_CTX_use_PrivateKey(ctx, cert.chave()) == 1 &&
           SSL_CTX_check_private_key(ctx) == 1;
}

CURLcode contextoTls(CURL*, void* sslctx, void* parm)
{
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    return usarCertificado(ctx, *static_cast<const Certificado*>(parm)) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

CURLcode contextoTlsLegado(CURL* c, void* sslctx, void* parm)
{
    CURLcode r = contextoTls(c, sslctx, parm);
    if (r == CURLE_OK) SSL_CTX_set_options(static_cast<SSL_CTX*>(sslctx), SSL_OP_LEGACY_SERVER_CONNECT);
    return r;
}

}  // namespace

void IniciarCurl()
{
    static std::once_flag uma;
    std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t AcumularResposta(char* dados, size_t tam, size_t n, void* destino)
{
    static_cast<QByteArray*>(destino)->append(dados, qsizetype(tam * n));
    return tam * n;
}

CURLcode UsarCertificadoCliente(CURL* c, const Certificado& cert, bool renegociacaoLegada)
{
    CURLcode r = curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, renegociacaoLegada ? contextoTlsLegado : contextoTls);
    if (r != CURLE_OK) return r;
    return curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<Certificado*>(&cert));
}
