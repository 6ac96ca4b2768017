// A SAT answer that never reached the sale row (lost on the way back, a
// coupon that cannot be read, the record refused) is asked to the device by
// its session number at the next attempt: the coupon it issued, or the
// cancellation it accepted, is recorded, and nothing is sent twice. Session
// numbers go on across a restart of the data module.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

#include "LojaSAT.h"
#include "fiscal/emissao/EmissaoSAT.h"
#include "fiscal/gerenciador/TFormNFCe.h"

namespace {
int sessoesAbertas(LojaSAT& l, int cup)
{
    return l.valor("select count(*) from satsessao where satsescupcod=:0 and satsesresolvida is null", cup).toInt();
}

// The device's own record: the coupons it issued and their sessions.
int emitidosPeloSAT(const LojaSAT& l) { return l.sim.estado()["nCFe"].toInt(); }
int vendasAceitas(const LojaSAT& l) { return int(l.sim.chamadasDe("EnviarDadosVenda").filter(" 06000").size()); }
}  // namespace

TEST(SessaoSAT, VendaEmitidaSemRespostaEGravadaNaProximaTentativaSemEmitirOutra)
{
    struct Caso {
        const char* nome;
        QJsonObject controle;   // the first attempt
        bool gerenciador;       // the next attempt: F8 "Enviar", else the sale screen's resend
    };
    const std::vector<Caso> casos{
        {"resposta perdida, F8", {{"perderRespostaVenda", true}, {"perderConsultas", 1}}, true},
        {"resposta perdida, tela", {{"perderRespostaVenda", true}, {"perderConsultas", 1}}, false},
        {"cupom ilegível, F8", {{"cupomIlegivel", true}, {"perderConsultas", 1}}, true},
        {"cupom ilegível, tela", {{"cupomIlegivel", true}, {"perderConsultas", 1}}, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        LojaSAT l;
        const int v = l.vendaFechada();
        l.sim.controle(c.controle);
        l.op.expectMessage("O SAT será consultado sobre esta venda antes de um novo envio", mrOk, tmAdvertencia);
        EXPECT_FALSE(l.form.MeuImprimirSAT(v, true));
        l.op.verifyDone();
        EXPECT_EQ(l.linha(v).situacao, "NAO ENVIADO");
        EXPECT_EQ(emitidosPeloSAT(l), 1);
        EXPECT_EQ(sessoesAbertas(l, v), 1);

        if (c.gerenciador) l.form.acoesSAT().imprimir(v, true);
        else EXPECT_TRUE(l.form.MeuImprimirSAT(v, true));
        l.op.verifyDone();
        const auto r = l.linha(v);
        EXPECT_EQ(r.situacao, "AUTORIZADO");
        EXPECT_TRUE(QRegularExpression("^CFe[0-9]{44}$").match(r.chave).hasMatch()) << r.chave.toStdString();
        EXPECT_EQ(r.chave.mid(3), l.sim.estado()["ultima"].toObject()["chave"].toString().right(44));
        EXPECT_TRUE(r.retorno.contains("|06000|")) << r.retorno.toStdString();
        EXPECT_EQ(emitidosPeloSAT(l), 1);
        EXPECT_EQ(vendasAceitas(l), 1);
        EXPECT_EQ(sessoesAbertas(l, v), 0);
        EXPECT_TRUE(l.textoImpresso().contains("CUPOM FISCAL ELETRÔNICO - SAT"));
    }
}

TEST(SessaoSAT, SessaoQueOSATNaoConheceDeixaAVendaSerEnviada)
{
    // the answer of the sale is lost before the device took it: offline
    LojaSAT l;
    const int v = l.vendaFechada();
    l.exec("insert into satsessao (satsesnum, satsescupcod, satsesoperacao) values (nextval('satsessao_num'), :0, "
           "'VENDA')",
           v);
    EXPECT_TRUE(l.form.MeuImprimirSAT(v, true));
    EXPECT_EQ(l.linha(v).situacao, "AUTORIZADO");
    EXPECT_EQ(emitidosPeloSAT(l), 1);
    EXPECT_EQ(sessoesAbertas(l, v), 0);

    // a device that cannot say keeps the sale from being sent again
    const int w = l.vendaFechada();
    l.sim.controle({{"perderRespostaVenda", true}, {"perderConsultas", 2}});
    l.op.expectMessage("O SAT será consultado", mrOk, tmAdvertencia);
    EXPECT_FALSE(l.form.MeuImprimirSAT(w, true));
    l.op.expectMessage("não foi possível saber do SAT o resultado do último envio", mrOk, tmAdvertencia);
    EXPECT_FALSE(l.form.MeuImprimirSAT(w, true));
    l.op.verifyDone();
    EXPECT_EQ(vendasAceitas(l), 2);
    EXPECT_EQ(emitidosPeloSAT(l), 2);
    EXPECT_TRUE(l.form.MeuImprimirSAT(w, true));
    EXPECT_EQ(l.linha(w).situacao, "AUTORIZADO");
    EXPECT_EQ(emitidosPeloSAT(l), 2);
}

TEST(SessaoSAT, CancelamentoAceitoSemRespostaEGravadoSemSegundoCancelamento)
{
    struct Caso {
        const char* nome;
        QJsonObject controle;
        bool recusarGravacao;
    };
    const std::vector<Caso> casos{
        {"resposta perdida", {{"perderRespostaCancelamento", true}, {"perderConsultas", 1}}, false},
        {"gravação recusada", {}, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        LojaSAT l;
        const int v = l.vendaFechada();
        ASSERT_TRUE(l.form.MeuImprimirSAT(v, true));
        l.sim.controle(c.controle);
        if (c.recusarGravacao) {
            l.exec("create function f_recusa_canc() returns trigger language plpgsql as $$ begin "
                   "if new.cupsefazsituacao = 'CANCELADO' then raise exception 'gravacao recusada pelo teste'; end if; "
                   "return new; end $$");
            l.exec("create trigger t_recusa_canc before update on cupom for each row execute function f_recusa_canc()");
            l.op.expectMessage("Não foi possível gravar a situação fiscal da venda", mrNo, tmConfirmacao);
            EXPECT_THROW(l.form.emissaoSAT().CancelarSAT(v), DbError);
            l.exec("drop trigger t_recusa_canc on cupom");
        } else {
            l.op.expectMessage("O SAT será consultado sobre este cancelamento", mrOk, tmAdvertencia);
            EXPECT_FALSE(l.form.emissaoSAT().CancelarSAT(v));
        }
        l.op.verifyDone();
        EXPECT_EQ(l.linha(v).situacao, "AUTORIZADO");
        EXPECT_TRUE(l.sim.estado()["ultima"].toObject()["cancelada"].toBool());
        EXPECT_EQ(sessoesAbertas(l, v), 1);

        EXPECT_TRUE(l.form.acoesSAT().cancelar(v));
        l.op.verifyDone();
        const auto r = l.linha(v);
        EXPECT_EQ(r.situacao, "CANCELADO");
        EXPECT_TRUE(r.xml.contains("<CFeCanc>")) << r.xml.left(200).toStdString();
        EXPECT_TRUE(r.cancelado.isValid());
        EXPECT_EQ(l.sim.chamadasDe("CancelarUltimaVenda").size(), 1);
        EXPECT_EQ(sessoesAbertas(l, v), 0);
    }
}

TEST(SessaoSAT, NumerosDeSessaoNaoSeRepetemDepoisDeReiniciar)
{
    LojaSAT l;
    auto sessoesDoLog = [&] {
        std::vector<int> s;
        for (const QString& linha : l.sim.chamadas()) s.push_back(linha.split(' ')[1].toInt());
        return s;
    };
    ComponenteSAT& sat = l.dm.ACBrSAT1;
    sat.Inicializar();
    for (int i = 0; i < 3; ++i) sat.ConsultarStatusOperacional();
    const int antes = int(sessoesDoLog().size());
    {
        // the data module again, as after a restart
        TDM outro{l.ctx};
        l.db.conectar(outro.FDConnection1);
        outro.ACBrSAT1.Config = sat.Config;
        outro.ACBrSAT1.OnGetcodigoDeAtivacao = sat.OnGetcodigoDeAtivacao;
        outro.ACBrSAT1.Inicializar();
        for (int i = 0; i < 3; ++i) outro.ACBrSAT1.ConsultarStatusOperacional();
    }
    const std::vector<int> s = sessoesDoLog();
    ASSERT_EQ(int(s.size()), antes + 3);
    EXPECT_EQ(std::set<int>(s.begin(), s.end()).size(), s.size());
    // the new module goes on from the last number the first one drew
    EXPECT_EQ(s[size_t(antes)], s[size_t(antes) - 1] + 1);
    for (const QString& linha : l.sim.chamadas()) EXPECT_TRUE(linha.endsWith(" 10000")) << linha.toStdString();
}
