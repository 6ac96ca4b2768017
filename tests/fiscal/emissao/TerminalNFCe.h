#pragma once
// The demo terminal started up against a local authority (the SEFAZ
// simulator over real HTTPS), with the store's certificate and CSC: the
// fixture of the tests that issue NFC-e through the sale screen.
#include <QRegularExpression>
#include <memory>
#include <mutex>

#include "Terminal.h"
#include "payment/TFormPagamento.h"
#include "sefaz/CertificadosTLS.h"
#include "sefaz/SefazSimulador.h"

inline const QString kCSC = "VELMORACSC9Z8Y7X6W5V4U3T2S1R";
inline const QString kSenhaPfx = "Pfx#Senha-Secreta-77";

// The demo terminal pointed at a local authority that trusts any client
// certificate; the store has its own certificate and CSC.
struct TerminalNFCe : Terminal {
    QTemporaryDir pastaSim;
    std::unique_ptr<SefazSimulador> sim;
    std::mutex mLog;
    QStringList logSim;
    int porta = 0;

    // `controle`: the authority's control file, re-read at each request.
    explicit TerminalNFCe(const QString& controle = {})
    {
        const CertificadosTLS tls = GerarCertificadosTLS(pastaSim.path());
        OpcoesSefazSim o;
        o.arquivoControle = controle;
        o.certificado = tls.certificado;
        o.chave = tls.chave;
        sim = std::make_unique<SefazSimulador>(o);
        sim->log = [this](const QString& l) {
            std::lock_guard<std::mutex> g(mLog);
            logSim << l;
        };
        porta = sim->start();
        ApontarAutoridade(dir.path(), porta, tls.ca);
        CriarCertificadoTeste(dir.filePath("certificados/nfce.pfx"), 0xBEEF01, 365, kSenhaPfx);
        sql.exec("update pdv set pdvcertnumserie='BEEF01', pdvidcsc='000001', pdvcsc='" + kCSC + "'");
        iniciar();
        op.verifyDone();
    }

    // A sale of these codes paid in cash; returns its cupcod.
    int vender(const QStringList& codigos, const std::function<void()>& depoisDoPagamento = {})
    {
        if (form.tela().EditMensSomenteLeitura) tecla(Qt::Key_F1);
        op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
        for (const QString& c : codigos) digitar(c);
        const int cup = cupom();
        op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
            f.EditRestante = "100,00";
            f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        });
        if (depoisDoPagamento) depoisDoPagamento();
        tecla(Qt::Key_F5);
        return cup;
    }

    struct Linha {
        QString situacao, chave, protocolo, mens, xml, digval, retorno, naoAutorizado;
        int usuario = 0;
        QDateTime horario;
        int cupnum = 0;
    };
    Linha linha(int cup)
    {
        const Variante v = valor("select cupsefazsituacao, cupsefazchave, cupsefazprotocolo, cupsefazmens, "
                                 "cupsefazxml, cupsefazinfprotdigval, cupsefazxmlretorno, cupsefazxmlnaoautorizado, "
                                 "cupsefazusuparcod, cupsefazhorario, cupnum from cupom where cupcod=:0",
                                 cup);
        return {v[0].toString(), v[1].toString(), v[2].toString(), v[3].toString(), v[4].toString(),
                v[5].toString(), v[6].toString(), v[7].toString(), v[8].toInt(), v[9].toDateTime(), v[10].toInt()};
    }
    QString textoImpresso() const { return impresso().join('\n'); }

    // Neither the CSC nor the certificate's password reached the operator,
    // the screen, the paper, the sale rows or the authority's log.
    void semSegredos()
    {
        QStringList textos{form.tela().EditMens, form.tela().MemoPainel, form.tela().statusBar, textoImpresso()};
        for (const auto& p : op.prompts()) textos << p.text;
        for (const auto& s : op.statusCalls()) textos << s.linha;
        const Result r = sql_OpenQuery(sql, "select coalesce(cupsefazmens,'') || coalesce(cupsefazxml,'') || "
                                            "coalesce(cupsefazxmlretorno,'') || coalesce(cupsefazxmlnaoautorizado,'') "
                                            "from cupom");
        for (int i = 0; i < r.rows(); ++i) textos << r.value(i, 0).toString();
        {
            std::lock_guard<std::mutex> g(mLog);
            textos << logSim;
        }
        for (const QString& t : textos) {
            EXPECT_FALSE(t.contains(kCSC, Qt::CaseInsensitive)) << t.left(300).toStdString();
            EXPECT_FALSE(t.contains(kSenhaPfx)) << t.left(300).toStdString();
        }
    }
};

inline int ocorrencias(const QString& texto, const QString& trecho) { return int(texto.count(trecho)); }

// The sale row's fiscal state, each time it changes.
inline void registrarTransicoes(Connection& sql)
{
    sql.exec("create table hist_sefaz (n serial, situacao text, chave text, mens text)");
    sql.exec("create function f_hist_sefaz() returns trigger language plpgsql as $$ begin "
             "insert into hist_sefaz (situacao, chave, mens) values (new.cupsefazsituacao, new.cupsefazchave, "
             "new.cupsefazmens); return new; end $$");
    sql.exec("create trigger t_hist_sefaz after update of cupsefazsituacao on cupom for each row "
             "when (new.cupsefazsituacao is distinct from old.cupsefazsituacao or "
             "new.cupsefazmens is distinct from old.cupsefazmens) execute function f_hist_sefaz()");
}
