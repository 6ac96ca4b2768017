#pragma once
// The SAT device's library, loaded at run time from the path the terminal
// row names (pdvsatdll): the maker's, or our emulator. Every function of the
// standard set answers a NUL-terminated text owned by the library; each is
// copied at once into our own bytes.
#include <QByteArray>
#include <QString>

class BibliotecaSAT {
public:
    BibliotecaSAT() = default;
    ~BibliotecaSAT();
    BibliotecaSAT(const BibliotecaSAT&) = delete;
    BibliotecaSAT& operator=(const BibliotecaSAT&) = delete;

    // Loads the file and resolves the functions a sale needs; throws ErroSAT
    // (BibliotecaAusente, BibliotecaInvalida, FuncaoAusente).
    void carregar(const QString& caminho);
    void descarregar();
    bool carregada() const { return handle_ != nullptr; }
    const QString& caminho() const { return caminho_; }

    // The standard's functions. A function the library lacks (only the
    // optional ones can be missing) throws ErroSAT(FuncaoAusente).
    QByteArray AtivarSAT(int sessao, int subComando, const QByteArray& codigo, const QByteArray& cnpj, int cUF);
    QByteArray AssociarAssinatura(int sessao, const QByteArray& codigo, const QByteArray& cnpjs,
                                  const QByteArray& assinatura);
    QByteArray EnviarDadosVenda(int sessao, const QByteArray& codigo, const QByteArray& dadosVenda);
    QByteArray CancelarUltimaVenda(int sessao, const QByteArray& codigo, const QByteArray& chave,
                                   const QByteArray& dadosCancelamento);
    QByteArray ConsultarSAT(int sessao);
    QByteArray TesteFimAFim(int sessao, const QByteArray& codigo, const QByteArray& dadosVenda);
    QByteArray ConsultarStatusOperacional(int sessao, const QByteArray& codigo);
    QByteArray ConsultarNumeroSessao(int sessao, const QByteArray& codigo, int sessaoConsultada);

private:
    using FnSessao = const char* (*)(int);
    using FnCodigo = const char* (*)(int, const char*);
    using FnCodigoTexto = const char* (*)(int, const char*, const char*);
    using FnCodigoTextoTexto = const char* (*)(int, const char*, const char*, const char*);
    using FnAtivar = const char* (*)(int, int, const char*, const char*, int);
    using FnNumeroSessao = const char* (*)(int, const char*, int);

    void* exigir(void* f, const char* nome) const;

    void* handle_ = nullptr;
    QString caminho_;
    FnAtivar ativar_ = nullptr;
    FnCodigoTextoTexto associar_ = nullptr;
    FnCodigoTexto enviar_ = nullptr;
    FnCodigoTextoTexto cancelar_ = nullptr;
    FnSessao consultar_ = nullptr;
    FnCodigoTexto teste_ = nullptr;
    FnCodigo status_ = nullptr;
    FnNumeroSessao numeroSessao_ = nullptr;
};
