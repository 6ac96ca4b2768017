#pragma once
// Makes a self-signed A1-style certificate for tests: a PKCS#12 file plus
// its "<file>.senha" password file, valid until now + dias.
#include <QString>

void CriarCertificadoTeste(const QString& arquivoPfx, long serial, int dias, const QString& senha,
                           const QString& titular = "LOJA DEMO LTDA:12345678000195");
