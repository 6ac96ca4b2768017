/*
 * Loads the SAT device's shared library with dlopen, resolves eight entry points by name with
 * dlsym, and wraps each in a method that checks its pointer and copies the library's answer into a
 * QByteArray. carregar always unloads first, so a failed load leaves the object empty. Five
 * functions are required at load time; AtivarSAT, AssociarAssinatura and TesteFimAFim may resolve
 * to null and fail only when called. The destructor unloads.
 */
#include "fiscal/sat/BibliotecaSAT.h"

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>

#include "fiscal/sat/ErroSAT.h"

namespace {
// The library keeps the text; we keep a copy before anything else runs.
QByteArray copia(const char* r) { return r ? QByteArray(r) : QByteArray(); }

// dlsym's address is cast to the member's function-pointer type; a missing symbol leaves the
// member null for the caller to check.
template <typename F>
void resolver(void* h, const char* nome, F& destino)
{
    destino = reinterpret_cast<F>(dlsym(h, nome));
}
}  // namespace

BibliotecaSAT::~BibliotecaSAT() { descarregar(); }

void BibliotecaSAT::descarregar()
{
    // Every pointer is reset so none points into an unmapped library; a second call does nothing
    // harmful because handle_ is already null.
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    caminho_.clear();
    ativar_ = nullptr;
    associar_ = nullptr;
    enviar_ = nullptr;
    cancelar_ = nullptr;
    consultar_ = nullptr;
    teste_ = nullptr;
    status_ = nullptr;
    numeroSessao_ = nullptr;
}

void BibliotecaSAT::carregar(const QString& caminho)
{
    // Unloading first means every throw below leaves the object unloaded, not holding the previous
    // library.
    descarregar();
    const QFileInfo info(caminho);
    if (caminho.trimmed().isEmpty() || !info.exists())
        throw ErroSAT(QStringLiteral("Biblioteca do SAT não encontrada: %1").arg(caminho), MotivoSAT::BibliotecaAusente);
    if (!info.isFile())
        throw ErroSAT(QStringLiteral("O caminho da biblioteca do SAT não é um arquivo: %1").arg(caminho),
                      MotivoSAT::BibliotecaAusente);
    // Clears any stale error so the text read after a failed dlopen belongs to this call.
    dlerror();
    // RTLD_NOW binds all of the library's own symbols now, so an incomplete file fails here
    // instead of in the middle of a sale; RTLD_LOCAL keeps its symbols out of lookups for
    // libraries loaded later.
    void* h = dlopen(QFile::encodeName(caminho).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* motivo = dlerror();
        throw ErroSAT(QStringLiteral("O arquivo %1 não é uma biblioteca do SAT válida (%2)")
                          .arg(caminho, QString::fromLocal8Bit(motivo ? motivo : "dlopen")),
                      MotivoSAT::BibliotecaInvalida);
    }
    resolver(h, "AtivarSAT", ativar_);
    resolver(h, "AssociarAssinatura", associar_);
    resolver(h, "EnviarDadosVenda", enviar_);
    resolver(h, "CancelarUltimaVenda", cancelar_);
    resolver(h, "ConsultarSAT", consultar_);
    resolver(h, "TesteFimAFim", teste_);
    resolver(h, "ConsultarStatusOperacional", status_);
    resolver(h, "ConsultarNumeroSessao", numeroSessao_);
    // what a sale, its cancellation and the status report need
    const std::pair<void*, const char*> exigidas[] = {
        {reinterpret_cast<void*>(enviar_), "EnviarDadosVenda"},
        {reinterpret_cast<void*>(cancelar_), "CancelarUltimaVenda"},
        {reinterpret_cast<void*>(consultar_), "ConsultarSAT"},
        {reinterpret_cast<void*>(status_), "ConsultarStatusOperacional"},
        {reinterpret_cast<void*>(numeroSessao_), "ConsultarNumeroSessao"},
    };
    // handle_ is not set yet, so h is closed directly; descarregar then nulls the pointers just
    // resolved. handle_ and caminho_ are set only after all five checks pass, so carregada() is
    // true only for a complete library.
    for (const auto& [f, nome] : exigidas) {
        if (!f) {
            dlclose(h);
            handle_ = nullptr;
            descarregar();
            throw ErroSAT(QStringLiteral("A biblioteca do SAT %1 não tem a função %2").arg(caminho, QLatin1String(nome)),
                          MotivoSAT::FuncaoAusente);
        }
    }
    handle_ = h;
    caminho_ = caminho;
}

void* BibliotecaSAT::exigir(void* f, const char* nome) const
{
    // The load check comes first: after descarregar every pointer is null, so an unloaded object
    // reports NaoInicializado rather than FuncaoAusente.
    if (!handle_) throw ErroSAT(QStringLiteral("Biblioteca do SAT não carregada"), MotivoSAT::NaoInicializado);
    if (!f)
        throw ErroSAT(QStringLiteral("A biblioteca do SAT %1 não tem a função %2").arg(caminho_, QLatin1String(nome)),
                      MotivoSAT::FuncaoAusente);
    return f;
}

QByteArray BibliotecaSAT::AtivarSAT(int sessao, int subComando, const QByteArray& codigo, const QByteArray& cnpj,
                                    int cUF)
{
    exigir(reinterpret_cast<void*>(ativar_), "AtivarSAT");
    // The answer is copied at once because the text belongs to the library; a null answer becomes
    // an empty QByteArray.
    return copia(ativar_(sessao, subComando, codigo.constData(), cnpj.constData(), cUF));
}

QByteArray BibliotecaSAT::AssociarAssinatura(int sessao, const QByteArray& codigo, const QByteArray& cnpjs,
                                             const QByteArray& assinatura)
{
    exigir(reinterpret_cast<void*>(associar_), "AssociarAssinatura");
    return copia(associar_(sessao, codigo.constData(), cnpjs.constData(), assinatura.constData()));
}

QByteArray BibliotecaSAT::EnviarDadosVenda(int sessao, const QByteArray& codigo, const QByteArray& dadosVenda)
{
    exigir(reinterpret_cast<void*>(enviar_), "EnviarDadosVenda");
    return copia(enviar_(sessao, codigo.constData(), dadosVenda.constData()));
}

QByteArray BibliotecaSAT::CancelarUltimaVenda(int sessao, const QByteArray& codigo, const QByteArray& chave,
                                              const QByteArray& dadosCancelamento)
{
    exigir(reinterpret_cast<void*>(cancelar_), "CancelarUltimaVenda");
    return copia(cancelar_(sessao, codigo.constData(), chave.constData(), dadosCancelamento.constData()));
}

QByteArray BibliotecaSAT::ConsultarSAT(int sessao)
{
    exigir(reinterpret_cast<void*>(consultar_), "ConsultarSAT");
    return copia(consultar_(sessao));
}

QByteArray BibliotecaSAT::TesteFimAFim(int sessao, const QByteArray& codigo, const QByteArray& dadosVenda)
{
    exigir(reinterpret_cast<void*>(teste_), "TesteFimAFim");
    return copia(teste_(sessao, codigo.constData(), dadosVenda.constData()));
}

QByteArray BibliotecaSAT::ConsultarStatusOperacional(int sessao, const QByteArray& codigo)
{
    exigir(reinterpret_cast<void*>(status_), "ConsultarStatusOperacional");
    return copia(status_(sessao, codigo.constData()));
}

QByteArray BibliotecaSAT::ConsultarNumeroSessao(int sessao, const QByteArray& codigo, int sessaoConsultada)
{
    exigir(reinterpret_cast<void*>(numeroSessao_), "ConsultarNumeroSessao");
    return copia(numeroSessao_(sessao, codigo.constData(), sessaoConsultada));
}
