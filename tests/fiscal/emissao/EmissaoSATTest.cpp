// SAT issuing at the terminal against the emulator of the device library:
// the outcome in the sale row, the extract, the stored sale data sent again,
// the device's failures, the cancellation of the last sale and a sale
// closed from the sale screen.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "LojaSAT.h"
#include "fiscal/emissao/EmissaoSAT.h"
#include "fiscal/nfce/AssinaturaXml.h"
#include "fiscal/nfce/TabelasNFCe.h"
#include "fiscal/sat/ExtratoSAT.h"
#include "payment/TFormPagamento.h"


TEST(EmissaoSAT, AceitaGravaAutorizadoComOCupomEImprimeOExtrato)
{
    LojaSAT l;
    const int v = l.vendaFechada("DINHEIRO", "20.00", "123.456.789-09");
    EXPECT_TRUE(l.form.MeuImprimirSAT(v, true));
    l.op.verifyDone();

    const auto r = l.linha(v);
    EXPECT_EQ(r.situacao, "AUTORIZADO");
    ASSERT_TRUE(QRegularExpression("^CFe[0-9]{44}$").match(r.chave).hasMatch()) << r.chave.toStdString();
    DadosCFe cfe;
    cfe.SetXMLString(r.xml.toUtf8());
    EXPECT_EQ(cfe.Id, r.chave);
    EXPECT_EQ(r.digval, cfe.DigestValue);
    EXPECT_FALSE(r.digval.isEmpty());
    EXPECT_EQ(VerificarAssinaturaXml(r.xml.toUtf8(), "infCFe"), QString());
    EXPECT_TRUE(r.protocolo.isEmpty());
    EXPECT_TRUE(r.mens.startsWith("Emitido com sucesso")) << r.mens.toStdString();
    EXPECT_TRUE(r.retorno.contains("|06000|0000|")) << r.retorno.toStdString();
    EXPECT_TRUE(r.retorno.contains("|" + r.chave + "|"));
    EXPECT_EQ(r.usuario, l.ctx.CodigoOperadLogado);
    EXPECT_LE(qAbs(r.horario.secsTo(QDateTime::currentDateTime())), 60);
    // the sale data kept apart from the coupon, for every later attempt
    EXPECT_TRUE(r.naoAutorizado.startsWith("<CFe><infCFe versaoDadosEnt=\"0.07\">")) << r.naoAutorizado.toStdString();
    EXPECT_FALSE(r.naoAutorizado.contains("Id="));
    EXPECT_TRUE(r.naoAutorizado.contains("<CPF>12345678909</CPF>"));
    EXPECT_TRUE(r.naoAutorizado.contains("<infCpl>PDV: 001 Op: 1"));

    // the device's totals are the sale's
    EXPECT_EQ(cfe.vCFe, l.valor("select cuptotal from cupom where cupcod=:0", v).toDecimal());
    EXPECT_EQ(cfe.pgto.size(), 1u);
    EXPECT_EQ(cfe.pgto[0].cMP, "01");
    EXPECT_EQ(cfe.det.size(), 2u);

    const QString t = l.textoImpresso();
    for (const QString& s : {QString("CUPOM FISCAL ELETRÔNICO - SAT"), QString("Extrato No. 000001"),
                             FormatarChaveCFe(cfe.chave()), QString("CPF/CNPJ do Consumidor: 123.456.789-09"),
                             QString("Val aprox Trib Fed R$"), QString("De olho na nota")})
        EXPECT_TRUE(t.contains(s)) << s.toStdString() << "\n" << t.toStdString();
    EXPECT_EQ(l.impresso().filter("[QR:" + cfe.DadosQRCode() + "]").size(), 1) << t.toStdString();
    EXPECT_EQ(t.count("CUPOM FISCAL ELETRÔNICO - SAT"), 1);

    // reprint from the manager: the stored sale data is loaded, the
    // device's coupon is what prints
    QFile(l.impressora).remove();
    l.form.MeuCarregarSAT(v);
    l.form.emissaoSAT().ImprimirExtrato();
    EXPECT_TRUE(l.textoImpresso().contains(FormatarChaveCFe(cfe.chave())));
    EXPECT_EQ(l.sim.chamadasDe("EnviarDadosVenda").size(), 1);
}

TEST(EmissaoSAT, RejeitadaGravaOMotivoEOReenvioMandaOsMesmosDadosGuardados)
{
    LojaSAT l;
    const int v = l.vendaFechada();
    l.sim.controle({{"rejeitarProxima", QJsonObject{{"codigo", "1234"}, {"mensagem", "Rejeicao de teste"}}}});
    l.op.expectMessage("não emitido pelo SAT:\nRejeicao: 1234 - Rejeicao de teste", mrOk, tmAdvertencia);
    EXPECT_FALSE(l.form.MeuImprimirSAT(v, true));
    l.op.verifyDone();
    auto r = l.linha(v);
    EXPECT_EQ(r.situacao, "REJEITADO");
    EXPECT_EQ(r.mens, "Rejeicao: 1234 - Rejeicao de teste");
    EXPECT_TRUE(r.retorno.contains("|06010|1234|")) << r.retorno.toStdString();
    EXPECT_TRUE(r.chave.isEmpty());
    EXPECT_EQ(r.xml, r.naoAutorizado);
    EXPECT_TRUE(l.impresso().isEmpty());
    const QString enviado = r.naoAutorizado;
    const Decimal total = l.valor("select cuptotal from cupom where cupcod=:0", v).toDecimal();

    // the sale changed in the database afterwards: the resend still sends
    // what was built the first time
    l.exec("update item set itemvlven=itemvlven*10, itemvltab=itemvltab*10 where itemcupcod=:0", v);
    l.form.tela().cbExibirErroNFCe = true;
    l.sim.controle({{"rejeitarProxima", QJsonObject{{"codigo", "1999"}, {"mensagem", "De novo"}}}});
    const QString numero = l.valor("select cupnum from cupom where cupcod=:0", v).toString();
    l.op.expectMessage("--> " + numero + ": Rejeicao: 1999 - De novo", mrOk, tmAdvertencia);
    EXPECT_FALSE(l.form.MeuImprimirSAT(v, true));
    l.op.verifyDone();
    EXPECT_EQ(l.linha(v).naoAutorizado, enviado);

    EXPECT_TRUE(l.form.MeuImprimirSAT(v, true));
    r = l.linha(v);
    EXPECT_EQ(r.situacao, "AUTORIZADO");
    DadosCFe cfe;
    cfe.SetXMLString(r.xml.toUtf8());
    EXPECT_EQ(cfe.vCFe, total);
    EXPECT_EQ(r.naoAutorizado, enviado);
}

TEST(EmissaoSAT, FalhasDoDispositivoDeixamAVendaParaReenvio)
{
    struct Caso {
        const char* nome;
        QJsonObject controle;
        bool semBiblioteca;
        const char* mensagem;
        bool offline;   // the status before the sale failed
    };
    const std::vector<Caso> casos{
        {"desconectado", {{"offline", true}}, false, "06099 - Dispositivo SAT nao responde", true},
        {"ocupado", {{"ocupado", 100}}, false, "SAT em processamento", true},
        {"resposta ilegivel", {{"lixo", true}}, false, "Resposta do SAT não reconhecida", true},
        {"bloqueado", {{"bloqueado", true}}, false, "06008 - SAT bloqueado", false},
        {"sem biblioteca", {}, true, "Biblioteca do SAT não encontrada", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        LojaSAT l("H", c.semBiblioteca ? QString("/nao/existe/libsat.so") : SimSAT::biblioteca());
        const int v = l.vendaFechada();
        l.sim.controle(c.controle);
        l.form.tela().MemoPainel.clear();
        l.op.expectMessage(c.mensagem, mrOk, tmAdvertencia);
        EXPECT_FALSE(l.form.MeuImprimirSAT(v, true));
        l.op.verifyDone();
        const auto r = l.linha(v);
        EXPECT_EQ(r.situacao, "NAO ENVIADO");
        EXPECT_TRUE(r.mens.contains(c.mensagem)) << r.mens.toStdString();
        EXPECT_FALSE(r.naoAutorizado.isEmpty());
        EXPECT_TRUE(l.impresso().isEmpty());
        EXPECT_EQ(l.form.tela().MemoPainel == "SAT OFFline", c.offline) << l.form.tela().MemoPainel.toStdString();
        EXPECT_EQ(l.sim.estado()["nCFe"].toInt(), 0);

        // the device back: the same sale goes
        if (c.semBiblioteca) {
            l.exec("update pdv set pdvsatdll=:0", SimSAT::biblioteca());
            l.dm.CarregarACBR();
        }
        l.sim.controle({});
        EXPECT_TRUE(l.form.MeuImprimirSAT(v, true));
        EXPECT_EQ(l.linha(v).situacao, "AUTORIZADO");
        EXPECT_TRUE(l.textoImpresso().contains("CUPOM FISCAL ELETRÔNICO - SAT"));
    }
}

TEST(EmissaoSAT, CancelaAUltimaVendaEDepoisDoPrazoGuardaARecusa)
{
    LojaSAT l;
    const int a = l.vendaFechada();
    ASSERT_TRUE(l.form.MeuImprimirSAT(a, true));
    const QString chaveA = l.linha(a).chave;
    QFile(l.impressora).remove();

    EXPECT_TRUE(l.form.emissaoSAT().CancelarSAT(a));
    l.op.verifyDone();
    auto r = l.linha(a);
    EXPECT_EQ(r.situacao, "CANCELADO");
    EXPECT_TRUE(r.xml.contains("<CFeCanc>")) << r.xml.left(200).toStdString();
    EXPECT_TRUE(r.xml.contains("chCanc=\"" + chaveA + "\""));
    EXPECT_TRUE(r.mens.startsWith("Cupom cancelado com sucesso")) << r.mens.toStdString();
    EXPECT_TRUE(r.cancelado.isValid());
    EXPECT_LE(qAbs(r.horario.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(l.valor("select cupsta from cupom where cupcod=:0", a).toString(), "FECHADO");
    const QString t = l.textoImpresso();
    EXPECT_TRUE(t.contains("CANCELAMENTO")) << t.toStdString();
    EXPECT_TRUE(t.contains(FormatarChaveCFe(chaveA.mid(3))));
    // reprinting a cancelled sale prints its cancellation
    QFile(l.impressora).remove();
    l.form.MeuCarregarSAT(a);
    l.form.emissaoSAT().ImprimirExtrato();
    EXPECT_TRUE(l.textoImpresso().contains("DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO"));

    // 31 minutes later by the device's clock
    const int b = l.vendaFechada();
    ASSERT_TRUE(l.form.MeuImprimirSAT(b, true));
    l.sim.controle({{"relogioSegundos", 31 * 60}});
    QFile(l.impressora).remove();
    l.op.expectMessage("Cancelamento do CF-e não efetuado:\nRejeicao: 1412", mrOk, tmAdvertencia);
    EXPECT_FALSE(l.form.emissaoSAT().CancelarSAT(b));
    l.op.verifyDone();
    r = l.linha(b);
    EXPECT_EQ(r.situacao, "AUTORIZADO");
    EXPECT_TRUE(r.mens.contains("1412")) << r.mens.toStdString();
    EXPECT_TRUE(r.retorno.contains("|07007|1412|")) << r.retorno.toStdString();
    EXPECT_FALSE(r.cancelado.isValid());
    EXPECT_TRUE(l.impresso().isEmpty());
}

TEST(EmissaoSAT, EmitenteDeTesteEmHomologacaoESemConsultaDeStatusAntesDaMontagem)
{
    struct Caso {
        const char* ambiente;
        const char* cnpj;
        const char* ie;
        int consultas;
    } casos[] = {{"H", "11111111111111", "111111111111", 0}, {"P", "12345678000195", "110123453002", 1}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ambiente);
        LojaSAT l(c.ambiente);
        const int v = l.vendaFechada();
        l.form.MeuCarregarSAT(v);
        const QString dados = l.linha(v).naoAutorizado;
        EXPECT_TRUE(dados.contains(QString("<emit><CNPJ>%1</CNPJ><IE>%2</IE>").arg(c.cnpj, c.ie))) << dados.toStdString();
        EXPECT_EQ(l.sim.chamadasDe("ConsultarStatusOperacional").size(), c.consultas);
        EXPECT_EQ(l.sim.chamadas().size(), c.consultas);
        EXPECT_EQ(l.form.estadoGravado(), "DANFE");
        // an unidentified consumer still gets an empty recipient
        EXPECT_TRUE(dados.contains("<dest></dest>") || dados.contains("<dest/>")) << dados.toStdString();
        if (QString(c.ambiente) == "P") {
            EXPECT_TRUE(l.form.MeuImprimirSAT(v, false));
            EXPECT_EQ(l.linha(v).situacao, "AUTORIZADO");
            EXPECT_TRUE(l.impresso().isEmpty());
        }
    }
}

TEST(EmissaoSAT, MeiosDePagamentoDoSAT)
{
    const std::pair<const char*, const char*> tabela[] = {
        {"DINHEIRO", "01"},   {"CHEQUE", "02"},  {"CARTAO CRED", "03"}, {"POS CRED", "03"},
        {"CARTAO DEB", "04"}, {"POS DEB", "04"}, {"TICKET", "10"},      {"POS TICKET", "10"},
        {"CONVENIO", "99"},   {"VOUCHER", "99"}, {"PIX", "01"},         {"", "01"}};
    for (const auto& [findes, cMP] : tabela) EXPECT_EQ(EmissaoSAT::CodigoMeioPagamento(findes), cMP) << findes;
    // the NFC-e tells a voucher apart from an agreement
    EXPECT_EQ(TipoPagamento("VOUCHER"), "01");

    LojaSAT l;
    const int v = l.venda();
    l.item(v, 1);
    l.pag(v, "VOUCHER", "3.00");
    l.pag(v, "CONVENIO", "2.00");
    ASSERT_TRUE(l.form.MeuImprimirSAT(v, false));
    const QString dados = l.linha(v).naoAutorizado;
    EXPECT_EQ(dados.count("<cMP>99</cMP>"), 2) << dados.toStdString();
    EXPECT_EQ(l.linha(v).situacao, "AUTORIZADO");
}

TEST(EmissaoSAT, VendaFechadaPelaTelaFicaAutorizadaEImprimeOExtrato)
{
    SimSAT sim;
    Terminal t;
    t.sql.exec(SimSAT::sqlTerminal());
    // every line the tape showed (the free state clears it afterwards)
    QStringList fita;
    t.form.observer = [&] {
        for (const LinhaBobina& b : t.form.tela().MemoBobina)
            if (!fita.contains(b.texto)) fita << b.texto;
    };
    t.iniciar();
    t.op.verifyDone();
    // the device's status on the tape at activation
    EXPECT_TRUE(fita.contains("NSERIE.........: 900004019")) << fita.join('\n').toStdString();
    EXPECT_TRUE(fita.contains("STATUS_LAN.....: CONECTADO"));
    EXPECT_TRUE(fita.contains("ESTADO_OPERACAO: DESBLOQUEADO"));
    EXPECT_EQ(fita.filter(QRegularExpression("^[A-Za-z_]+\\.*: ")).size(), 17) << fita.join('\n').toStdString();

    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    t.digitar("2X7891234000026");
    const int cup = t.cupom();
    t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
        f.EditRestante = "100,00";
        f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    });
    t.tecla(Qt::Key_F5);
    t.op.verifyDone();
    EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
    const Variante r = t.valor("select cupsefazsituacao, cupsefazchave from cupom where cupcod=:0", cup);
    EXPECT_EQ(r[0].toString(), "AUTORIZADO");
    EXPECT_TRUE(QRegularExpression("^CFe[0-9]{44}$").match(r[1].toString()).hasMatch()) << r[1].toString().toStdString();
    const QString impresso = t.impresso().join('\n');
    EXPECT_TRUE(impresso.contains("CUPOM FISCAL ELETRÔNICO - SAT")) << impresso.toStdString();
    EXPECT_TRUE(impresso.contains(FormatarChaveCFe(r[1].toString().mid(3))));
    EXPECT_TRUE(QRegularExpression("Troco R\\$ +88,03").match(impresso).hasMatch()) << impresso.toStdString();
    EXPECT_FALSE(impresso.contains("Documento Auxiliar da Nota Fiscal"));

    // the device went away: at the next activation the tape says why
    sim.controle({{"offline", true}});
    fita.clear();
    t.form.MeuAtivar();
    EXPECT_TRUE(fita.contains("Dispositivo SAT nao responde (desconectado)")) << fita.join('\n').toStdString();
    EXPECT_FALSE(fita.contains("NSERIE.........: 900004019"));
}

// A coupon the device issued is the sale's whatever fails after it: the
// printer, or the database refusing the record. It is never recorded as
// not sent, and never sent again.
TEST(EmissaoSAT, CupomEmitidoNaoViraNaoEnviadoNemEEmitidoDeNovo)
{
    LojaSAT l;
    // the printer fails after the device accepted
    const int a = l.vendaFechada();
    l.dm.ACBrPosPrinter1.Desativar();
    l.dm.ACBrPosPrinter1.Porta = "RAW:/nao/existe/impressora.prn";
    EXPECT_THROW(l.form.MeuImprimirSAT(a, true), PrinterErro);
    EXPECT_EQ(l.linha(a).situacao, "AUTORIZADO");
    l.dm.ACBrPosPrinter1.Porta = "RAW:" + l.impressora;

    // the database refuses the record of the accepted coupon
    l.exec("create function f_recusa_sat() returns trigger language plpgsql as $$ begin "
           "if new.cupsefazsituacao = 'AUTORIZADO' then raise exception 'gravacao recusada pelo teste'; end if; "
           "return new; end $$");
    l.exec("create trigger t_recusa_sat before update on cupom for each row execute function f_recusa_sat()");
    const int b = l.vendaFechada();
    l.op.expectMessage("Não foi possível gravar a situação fiscal da venda", mrNo, tmConfirmacao);
    l.op.expectMessage("foi emitido pelo SAT, mas não foi gravado no banco", mrOk, tmAdvertencia);
    EXPECT_TRUE(l.form.MeuImprimirSAT(b, true));
    l.op.verifyDone();
    EXPECT_NE(l.linha(b).situacao, "AUTORIZADO");
    const QString guardado = l.ctx.caminho("sat/" + QString::number(b) + ".xml");
    ASSERT_TRUE(QFile::exists(guardado));
    EXPECT_TRUE(l.textoImpresso().contains("CUPOM FISCAL ELETRÔNICO - SAT"));
    const int envios = int(l.sim.chamadasDe("EnviarDadosVenda").size());

    // the next attempt records the coupon kept instead of sending the sale again
    l.exec("drop trigger t_recusa_sat on cupom");
    EXPECT_TRUE(l.form.MeuImprimirSAT(b, true));
    const auto r = l.linha(b);
    EXPECT_EQ(r.situacao, "AUTORIZADO");
    EXPECT_TRUE(QRegularExpression("^CFe[0-9]{44}$").match(r.chave).hasMatch());
    EXPECT_EQ(l.sim.chamadasDe("EnviarDadosVenda").size(), envios);
    EXPECT_EQ(l.sim.estado()["nCFe"].toInt(), 2);
    EXPECT_FALSE(QFile::exists(guardado));
}
