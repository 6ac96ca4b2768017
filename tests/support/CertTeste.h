#pragma once
// Makes a self-signed A1-style certificate for tests: a PKCS#12 file plus
// its "<file>.senha" password file, valid until now + dias.
#include <QString>
#include <optional>

// In the ICP-Brasil e-CNPJ layout: the CN "NAME:CNPJ" (titular) and the CNPJ
// again in the subjectAltName otherName 2.16.76.1.3.3. `cnpjAltName` puts
// another CNPJ there, or leaves the otherName out when empty; by default it
// is the CN's suffix (none when the CN has no 14-digit suffix).
void CriarCertificadoTeste(const QString& arquivoPfx, long serial, int dias, const QString& senha,
                           const QString& titular = "LOJA DEMO LTDA:12345678000195",
                           std::optional<QString> cnpjAltName = std::nullopt);
