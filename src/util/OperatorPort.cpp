/*
 * Holds the process-wide operator port as a bare pointer that is set, read or required. The port
 * is not owned: whoever installs it keeps it alive while it is installed.
 */
#include "util/OperatorPort.h"

#include <stdexcept>

namespace {
OperatorPort* g_port = nullptr;
}

OperatorPort* currentOperatorPort()
{
    return g_port;
}

OperatorPort& operatorPort()
{
    // Every caller of Mensagem goes through here, so asking before setOperatorPort throws.
    if (!g_port) throw std::logic_error("nenhum operador instalado (setOperatorPort)");
    return *g_port;
}

void setOperatorPort(OperatorPort* port)
{
    g_port = port;
}

int Mensagem(const QString& texto, TTipoMensagens tipos)
{
    return operatorPort().mensagem(texto, tipos);
}
