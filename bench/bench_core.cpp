// Start-up, schema upgrade and query-helper overhead on the local database.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "Medir.h"
#include "Terminal.h"
#include "core/ConfigIni.h"
#include "db/Query.h"
#include "db/SchemaUpgrade.h"
#include "sale/Acesso.h"
#include "sale/TFormPrincipal.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestDb db(TestDb::Modelo::Demo);

    // start-up to "CAIXA LIVRE" in process, as the program runs it (login
    // is not part of it: the demo terminal starts with nobody to ask)
    {
        QTemporaryDir dir;
        const ConnParams p = db.tcp();
        GravarConfiguracao(dir.filePath(kArquivoConfig), SecaoConexao(p));
        {
            Connection c;
            db.conectar(c);
            c.exec("update pdv set pdvsefazambiente='H', pdvimpressoranfce='" + dir.filePath("impressora.prn") +
                   "', pdvcertnumserie=null");
            c.exec("insert into abertura (abertcod, abertinihorario, abertoperadcod) values (1, now(), 1)");
        }
        std::vector<double> t;
        for (int i = 0; i < 21; ++i) {
            Contexto ctx;
            ctx.pastaPrograma = dir.path();
            ScriptedOperator op;
            op.expectMessage("certificado", mrOk);
            // the operator's answer is instant; the login's own query is counted
            op.expectForm<TFormAcesso>("TFormAcesso", LoginOperador());
            ScopedOperatorPort porta(op);
            TDM dm(ctx);
            TFormPrincipal form(ctx, dm);
            double a = agoraMs();
            form.FormCreate();
            form.FormShow();
            form.FormActivate();
            t.push_back(agoraMs() - a);
            if (form.tela().MemoPainel != "CAIXA LIVRE") {
                std::fprintf(stderr, "start-up did not reach CAIXA LIVRE: %s\n", qPrintable(op.transcript()));
                return 1;
            }
        }
        figura("startup_ms", mediana(t), "ms");
    }

    Connection c;
    db.conectar(c);
    ValidaBanco(c);
    figura("validabanco_ms", mediana(tempos(51, [&] { ValidaBanco(c); })), "ms");

    // EncontraValor against a bare PQexecParams of the same statement,
    // interleaved so both see the same server and cache state
    const Variante chave = EncontraValor(c, "select procod, proembcod from pro order by procod limit 1", "");
    const int cod = chave[0].toInt();
    const int emb = chave[1].toInt();
    const char* bare = "select prodes from pro where procod=$1 and proembcod=$2";
    std::vector<double> tHelper, tBare;
    const QByteArray codTxt = QByteArray::number(cod), embTxt = QByteArray::number(emb);
    for (int i = 0; i < 4000; ++i) {
        double a = agoraMs();
        const char* vals[2] = {codTxt.constData(), embTxt.constData()};
        PGresult* r = PQexecParams(c.raw(), bare, 2, nullptr, vals, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
            std::fprintf(stderr, "bare lookup failed\n");
            return 1;
        }
        PQclear(r);
        double b = agoraMs();
        Variante v = EncontraValor(c, "select prodes from pro where procod=:0 and proembcod=:1", {cod, emb});
        double d = agoraMs();
        if (v.toString().isEmpty()) {
            std::fprintf(stderr, "EncontraValor lookup failed\n");
            return 1;
        }
        if (i >= 200) {  // warm-up
            tBare.push_back(b - a);
            tHelper.push_back(d - b);
        }
    }
    figura("encontravalor_bare_us", mediana(tBare) * 1000, "us");
    figura("encontravalor_us", mediana(tHelper) * 1000, "us");
    figura("encontravalor_ratio", mediana(tHelper) / mediana(tBare), "x");
    return 0;
}
