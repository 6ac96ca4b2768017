/*
 * Loads the card terminal library at run time and exposes its entry points through PGWebLib's
 * public function pointers. carregar must succeed before any pointer is called. A missing required
 * function fails the whole load. A missing optional one stays nullptr, so callers must test it
 * before calling. descarregar clears every pointer before closing the handle, so no pointer
 * outlives the library. resultado wraps iGetResult and grows its buffer until the text fits.
 */
#include "payment/tef/PGWebLib.h"

#include <dlfcn.h>

#include <QFileInfo>
#include <vector>

namespace {

// One entry of the resolution table: the exported name, the member that receives the address, and
// whether its absence fails the load.
struct Simbolo {
    const char* nome;
    void** destino;
    bool obrigatorio;
};

// Gives the address of a function-pointer member as void**, so dlsym's result can be written
// straight into the member.
template <typename F>
void** slot(F& f)
{
    return reinterpret_cast<void**>(&f);
}

}  // namespace

PGWebLib::~PGWebLib()
{
    descarregar();
}

// Clears the pointers first, then closes the handle. This keeps a library that is no longer mapped
// from being reached through a stale pointer. Safe to call when nothing is loaded.
void PGWebLib::descarregar()
{
    limparFuncoes();
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
    caminho_.clear();
}

void PGWebLib::limparFuncoes()
{
    iInit = nullptr;
    iNewTransac = nullptr;
    iAddParam = nullptr;
    iExecTransac = nullptr;
    iGetResult = nullptr;
    iConfirmation = nullptr;
    iPPEventLoop = nullptr;
    iPPAbort = nullptr;
    iPPGetCard = nullptr;
    iPPGetPIN = nullptr;
    iPPRemoveCard = nullptr;
    iIdleProc = nullptr;
    iPPGetData = nullptr;
    iPPGoOnChip = nullptr;
    iPPFinishChip = nullptr;
    iPPConfirmData = nullptr;
    iPPGenericCMD = nullptr;
    iPPPositiveConfirmation = nullptr;
    iPPTestKey = nullptr;
    iPPDisplay = nullptr;
    iPPGetUserData = nullptr;
}

bool PGWebLib::carregar(const QString& caminho, QString& erro)
{
    // Unloads any previous library first, so a failed load leaves the object unloaded rather than
    // half on the old file.
    descarregar();
    erro.clear();

    const QFileInfo info(caminho);
    if (caminho.isEmpty() || !info.exists()) {
        erro = QStringLiteral("Biblioteca do TEF não encontrada: %1").arg(caminho);
        return false;
    }
    if (!info.isFile()) {
        erro = QStringLiteral("O caminho da biblioteca do TEF não é um arquivo: %1").arg(caminho);
        return false;
    }

    // Clears any pending dlerror so the message read after a failed dlopen belongs to this call.
    dlerror();
    // RTLD_NOW resolves all of the library's own symbols here, so a broken file fails now rather
    // than mid-sale. RTLD_LOCAL keeps its symbols out of the global namespace.
    void* h = dlopen(QFile::encodeName(caminho).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* motivo = dlerror();
        erro = QStringLiteral("O arquivo %1 não é uma biblioteca do TEF válida (%2)")
                   .arg(caminho, QString::fromLocal8Bit(motivo ? motivo : "dlopen"));
        return false;
    }

    const std::vector<Simbolo> simbolos = {
        {"PW_iInit", slot(iInit), true},
        {"PW_iNewTransac", slot(iNewTransac), true},
        {"PW_iAddParam", slot(iAddParam), true},
        {"PW_iExecTransac", slot(iExecTransac), true},
        {"PW_iGetResult", slot(iGetResult), true},
        {"PW_iConfirmation", slot(iConfirmation), true},
        {"PW_iPPEventLoop", slot(iPPEventLoop), true},
        {"PW_iPPAbort", slot(iPPAbort), true},
        {"PW_iPPGetCard", slot(iPPGetCard), true},
        {"PW_iPPGetPIN", slot(iPPGetPIN), true},
        {"PW_iPPRemoveCard", slot(iPPRemoveCard), true},
        {"PW_iIdleProc", slot(iIdleProc), false},
        {"PW_iPPGetData", slot(iPPGetData), false},
        {"PW_iPPGoOnChip", slot(iPPGoOnChip), false},
        {"PW_iPPFinishChip", slot(iPPFinishChip), false},
        {"PW_iPPConfirmData", slot(iPPConfirmData), false},
        {"PW_iPPGenericCMD", slot(iPPGenericCMD), false},
        {"PW_iPPPositiveConfirmation", slot(iPPPositiveConfirmation), false},
        {"PW_iPPTestKey", slot(iPPTestKey), false},
        {"PW_iPPDisplay", slot(iPPDisplay), false},
        {"PW_iPPGetUserData", slot(iPPGetUserData), false},
    };
    for (const Simbolo& s : simbolos) {
        *s.destino = dlsym(h, s.nome);
        if (!*s.destino && s.obrigatorio) {
            erro = QStringLiteral("A biblioteca do TEF %1 não tem a função %2")
                       .arg(caminho, QString::fromLatin1(s.nome));
            // Resets the pointers already filled from this handle before closing it.
            limparFuncoes();
            dlclose(h);
            return false;
        }
    }

    handle_ = h;
    caminho_ = caminho;
    return true;
}

QString PGWebLib::resultado(uint16_t info) const
{
    if (!iGetResult)
        return {};
    // Receipts can be long; the library says when the buffer is short.
    std::vector<char> buf(128);
    // The buffer starts at 128 bytes and is multiplied by 4 after each PWRET_BUFOVFLW: 128, 512,
    // 2048, 8192, 32768, 131072, 524288. The next size, 2097152, exceeds 1<<20, which ends the
    // loop with an empty result.
    while (buf.size() <= (1u << 20)) {
        // Keeps the buffer a valid empty string even if the call writes nothing.
        buf[0] = '\0';
        const int16_t rc = iGetResult(static_cast<int16_t>(info), buf.data(), static_cast<uint32_t>(buf.size()));
        if (rc == PWRET_OK) {
            // Forces termination in case the library filled the buffer to the last byte.
            buf.back() = '\0';
            return QString::fromLatin1(buf.data());
        }
        if (rc != PWRET_BUFOVFLW)
            return {};
        buf.resize(buf.size() * 4);
    }
    return {};
}
