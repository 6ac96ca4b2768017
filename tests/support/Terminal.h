#pragma once
// A terminal for scenario tests: a program folder, the demo database, a
// scripted operator, the printer on a file, and the sale screen started up
// to "CAIXA LIVRE" with the demo operator logged in and the cash session
// open.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CertTeste.h"
#include "QtPrint.h"
#include "TestDb.h"
#include "core/ConfigIni.h"
#include "devices/PosPrinter.h"
#include "sale/Acesso.h"
#include "sale/TFormPrincipal.h"
#include "util/Formatos.h"
#include "util/ScriptedOperator.h"

struct Terminal {
    TestDb db{TestDb::Modelo::Demo};
    QTemporaryDir dir;
    Contexto ctx;
    TDM dm{ctx};
    TFormPrincipal form{ctx, dm};
    ScriptedOperator op;
    ScopedOperatorPort porta{op};
    Connection sql;   // the test's own look at the database
    QString impressora;

    explicit Terminal(bool abrirCaixa = true)
    {
        ctx.pastaPrograma = dir.path();
        db.conectar(sql);
        impressora = dir.filePath("impressora.prn");
        QDir(dir.path()).mkpath("certificados");
        CriarCertificadoTeste(dir.filePath("certificados/loja.pfx"), 0xABC, 365, "senha");
        sql.exec("update pdv set pdvcertnumserie='ABC', pdvimpressoranfce='" + impressora + "'");
        if (abrirCaixa)
            sql.exec("insert into abertura (abertcod, abertpdvcod, abertpdvnum, abertinihorario, abertinifiscalcod, "
                     "abertoperadcod) select nextval('abertura_abertcod_seq'), 1, '001', now(), "
                     "(select usucod from usu where usuusuario='fiscal'), "
                     "(select usucod from usu where usuusuario='operador')");
        const ConnParams p = db.tcp();
        GravarConfiguracao(ctx.caminho(kArquivoConfig), "[Local]\nserver=" + p.server + "\nport=" + p.port +
                                                            "\nuser_name=" + p.user + "\npassword=" + p.password +
                                                            "\ndatabase=" + p.database + "\n");
    }

    static std::function<void(TFormAcesso&)> login(const QString& u, const QString& s)
    {
        return [u, s](TFormAcesso& f) {
            f.Usuario = u;
            f.Senha = s;
            f.Ok();
            if (!f.fechado()) f.Cancelar();
        };
    }

    // Start-up through the free state; the operator logs in.
    void iniciar()
    {
        op.expectForm<TFormAcesso>("TFormAcesso", login("operador", "1234"));
        form.FormCreate();
        form.FormShow();
        form.FormActivate();
    }

    // Types a line and presses Enter.
    void digitar(const QString& linha)
    {
        form.tela.EditMens = linha;
        tecla(Qt::Key_Return);
    }
    bool tecla(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        try {
            return form.FormKeyDown(key, mods);
        } catch (const EAbort&) {
            return true;
        }
    }
    // Supervisor authorisation, answered by the script.
    void fiscal() { op.expectForm<TFormAcesso>("TFormAcessoFiscal", login("fiscal", "4321")); }

    int cupom() const { return form.DM.FDQueryCup->field("cupcod").toInt(); }
    Variante valor(const QString& s, const Parametro& p = {}) { return EncontraValor(sql, s, p); }
    QStringList fita() const
    {
        QStringList l;
        for (const auto& b : form.tela.MemoBobina) l << b.texto;
        return l;
    }
    QStringList impresso() const
    {
        QFile f(impressora);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return DecodificarEscPos(f.readAll());
    }
};
