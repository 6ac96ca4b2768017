// The clock guard at the sale screen: the authority's clock seen in its
// answers warns in the status bar, and an offline document with the
// terminal's clock too far off needs the supervisor.
#include <gtest/gtest.h>

#include "TerminalNFCe.h"

namespace {

enum class Supervisor { NaoPedido, Assina, Desiste };

TEST(RelogioNFCe, ContingenciaComRelogioForaPedeSupervisor)
{
    struct Caso {
        qint64 desvioSefaz;   // the authority's clock minus the machine's
        Supervisor supervisor;
        const char* aviso;    // the status bar's panel
        const char* situacao; // the sale's fiscal state after the outage
    };
    const Caso casos[] = {
        {4 * 60, Supervisor::NaoPedido, "", "CONTINGENCIA"},
        {-8 * 60, Supervisor::NaoPedido, "Relógio do PDV difere do da SEFAZ em +8 min", "CONTINGENCIA"},
        {20 * 60, Supervisor::Assina, "Relógio do PDV difere do da SEFAZ em -20 min", "CONTINGENCIA"},
        {-20 * 60, Supervisor::Desiste, "Relógio do PDV difere do da SEFAZ em +20 min", "NAO ENVIADO"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.desvioSefaz);
        TerminalNFCe t;
        t.sim->desvioRelogioSeg(c.desvioSefaz);
        // an online sale: the authority's answer tells its time
        const int online = t.vender({"1"});
        t.op.verifyDone();
        EXPECT_EQ(t.linha(online).situacao, "AUTORIZADO");
        EXPECT_EQ(t.form.tela().statusRelogio, QString::fromUtf8(c.aviso));

        t.sim->stop();
        const qint64 impressoAntes = QFileInfo(t.impressora).size();
        EXPECT_EQ(ocorrencias(t.textoImpresso(), "Documento Auxiliar da Nota Fiscal"), 1);
        const QString aviso = QString::fromUtf8(c.aviso);
        const int cup = t.vender({"1"}, [&] {
            if (c.supervisor == Supervisor::NaoPedido) return;
            t.op.expectMessage(aviso + ".\nA NFC-e em contingência sairá com a data e a hora deste PDV e precisa da "
                                       "confirmação do supervisor.",
                               mrOk, tmAdvertencia);
            if (c.supervisor == Supervisor::Assina) {
                t.fiscal();
            } else {
                t.op.expectForm<TFormAcesso>("TFormAcessoFiscal", [](TFormAcesso& f) { f.Cancelar(); })
                    .expectMessage("Tem certeza que deseja desitir da operação?", mrYes, tmConfirmacao);
                t.op.expectMessage("Venda não emitida em contingência: " + aviso +
                                       ".\nAcerte a data e a hora do PDV; a venda será emitida de novo quando o "
                                       "caixa ficar livre.",
                                   mrOk, tmAdvertencia);
            }
        });
        t.op.verifyDone();
        const auto l = t.linha(cup);
        EXPECT_EQ(l.situacao, c.situacao);
        if (c.supervisor == Supervisor::Desiste) {
            // no offline document made or printed (the drawer still opens
            // for the cash paid); the sale is due again
            EXPECT_EQ(ocorrencias(t.textoImpresso(), "Documento Auxiliar da Nota Fiscal"), 1);
            EXPECT_EQ(l.chave.mid(34, 1), "1");
            EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
            // the authority answers again: the next free state issues it online
            ASSERT_EQ(t.sim->start(t.porta), t.porta);
            t.form.comando([&] { t.form.MeuColocarCaixaLivre(); });
            t.op.verifyDone();
            EXPECT_EQ(t.linha(cup).situacao, "AUTORIZADO");
        } else {
            EXPECT_EQ(l.chave.mid(34, 1), "9");
            EXPECT_GT(QFileInfo(t.impressora).size(), impressoAntes);
        }
        t.semSegredos();
    }
}

} // namespace
